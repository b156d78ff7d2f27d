#include "app/uPrincipal.h"

#include "inventory/ArquivosVersoes.h"
#include "engine/InstalacaoModulo.h"
#include "inventory/NomeModulo.h"
#include "platform/QVError.h"
#include "platform/TIniFile.h"
#include "transfer/TransferFigures.h"
#include "transfer/TransferSettings.h"
#include "app/X11Windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace {

const QString ListaLocal = QStringLiteral("versoes.qvs");
const QString ListaRemota = QStringLiteral("atualizacoes.qvs");
const QString Section = QStringLiteral("Atualizacoes");
const QString PastaModulos = QStringLiteral("/hospitalar/executaveis");
const QString PastaPacotes = QStringLiteral("/hospitalar/executaveis/bpl");
const QString PastaAppUpdt = QStringLiteral("AppUpdt");
const QString VerificandoText =
    QStringLiteral("Verificando se existem atualizações disponíveis...");
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
constexpr int LastEntry = 150;
// A full list of the catalogue is about 20 KB; a larger one is not a list of this server's.
constexpr quint64 ListaRemotaMaxBytes = 1024 * 1024;

QFont TahomaFont(int APixels, bool ABold = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(APixels);
    font.setBold(ABold);
    return font;
}

// The banner's logo: the suite's mark drawn here, so the program carries no picture file.
QPixmap Logo() {
    QPixmap logo(59, 55);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 128, 255));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 2, 51, 51);
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("Q"));
    return logo;
}

QToolButton *PictureButton(const QString &ACaption, QStyle::StandardPixmap APicture, int AWidth,
                           QWidget *AParent) {
    auto *button = new QToolButton(AParent);
    button->setText(ACaption);
    button->setIcon(AParent->style()->standardIcon(APicture));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(AWidth, 50);
    button->setFont(TahomaFont(11, true));
    return button;
}

QProgressBar *Gauge(QWidget *AParent) {
    auto *gauge = new QProgressBar(AParent);
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setFixedHeight(16);
    gauge->setTextVisible(true);
    gauge->setAlignment(Qt::AlignCenter);
    gauge->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: rgb(204, 228, 255); }"));
    return gauge;
}

QString Kb(quint32 AKb) {
    return QLocale().toString(AKb) + QStringLiteral(" Kb");
}

// A failure that a whole new transfer may mend: bytes that do not match the list, or more bytes
// than the file has. A cut connection, a time-out or a cancel would end the same way again.
bool ValeBaixarInteiro(const EQVError &AError) {
    const auto *transfer = dynamic_cast<const ETransferError *>(&AError);
    return !transfer || transfer->Kind() == ETransferError::TooLarge;
}

bool IsTransferFailure(const EQVError &AError, ETransferError::TKind AKind) {
    const auto *transfer = dynamic_cast<const ETransferError *>(&AError);
    return transfer && transfer->Kind() == AKind;
}

// The local list's version of each module, by file name: the catalogue numbers the local list,
// and a server's list may number the same module otherwise.
TVersoesLocais VersoesPorModulo(const TMemIniFile &AIniLocal) {
    TVersoesLocais versions;
    for (int n = 1; n <= LastEntry; ++n) {
        const QString name =
            AIniLocal.ReadString(Section, QStringLiteral("Modulo%1").arg(n), QString());
        if (!name.isEmpty() && !versions.contains(name))
            versions.insert(
                name, AIniLocal.ReadString(Section, QStringLiteral("Versao%1").arg(n), QString()));
    }
    return versions;
}

bool IsPackage(const QString &AFileName) {
    const qsizetype dot = AFileName.lastIndexOf(u'.');
    return dot >= 0 && AFileName.mid(dot).toLower() == QLatin1String(".bpl");
}

} // namespace

TfrmPrincipalQuarvelUpdate::TfrmPrincipalQuarvelUpdate(const QStringList &AArguments,
                                                       const QString &AExecutable)
    : QVCprInfPrincipal(nullptr, AExecutable), QVUpdtExeUpdate(nullptr, AExecutable),
      FExecutable(AExecutable), ApplicationEvtPrincipal(AExecutable), ftpCliPrincipal(IcsLogger1),
      HttpCli1(IcsLogger1) {
    FAutoUpdate = AArguments.size() > 1 && AArguments[1].toLower() == QLatin1String("auto");
    BuildWindow();
    CreateConnection();
    // The suite finds its windows by class, and this one must never pass for a module's. Qt
    // names the class of an application's windows after the application when it creates the
    // first one, so the window is created here under the name of its class.
    const QString applicationName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("TfrmPrincipalQuarvelUpdate"));
    winId();
    QCoreApplication::setApplicationName(applicationName);
    tmrUpdate.setSingleShot(true);
    tmrUpdate.setInterval(1000);
    connect(&tmrUpdate, &QTimer::timeout, this, &TfrmPrincipalQuarvelUpdate::tmrUpdateTimer);
    connect(btnAtualizar, &QToolButton::clicked, this,
            &TfrmPrincipalQuarvelUpdate::btnAtualizarClick);
    connect(btnAtualizaStatus, &QToolButton::clicked, this,
            &TfrmPrincipalQuarvelUpdate::btnAtualizaStatusClick);
    connect(btnFechar, &QToolButton::clicked, this, &TfrmPrincipalQuarvelUpdate::btnFecharClick);
}

void TfrmPrincipalQuarvelUpdate::BuildWindow() {
    setWindowTitle(QStringLiteral("Atualizador Automático de Módulos da Quarvel"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setFixedSize(480, 519);
    setFont(TahomaFont(11));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(4);

    auto *Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(58);
    Panel1->setAutoFillBackground(true);
    Panel1->setPalette(QPalette(Qt::black, Qt::white));
    auto *banner = new QHBoxLayout(Panel1);
    banner->setContentsMargins(4, 1, 4, 1);
    auto *Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(59, 55);
    Image1->setScaledContents(true);
    Image1->setPixmap(Logo());
    auto *Label1 = new QLabel(QStringLiteral("Quarvel - Softwares Hospitalares"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bannerFont(QStringLiteral("Arial"));
    bannerFont.setPixelSize(20);
    bannerFont.setBold(true);
    Label1->setFont(bannerFont);
    Label1->setStyleSheet(QStringLiteral("color: rgb(0, 128, 255);"));
    Label1->setAlignment(Qt::AlignCenter);
    banner->addWidget(Image1);
    banner->addWidget(Label1, 1);
    layout->addWidget(Panel1);

    auto *central = new QVBoxLayout;
    central->setContentsMargins(6, 0, 6, 0);
    lblTotalBytes = new QLabel(this);
    lblTotalBytes->setObjectName(QStringLiteral("lblTotalBytes"));
    lblTotalBytes->setFont(TahomaFont(13, true));
    lblTotalBytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    central->addWidget(lblTotalBytes);

    lblListandoAtalizacoes =
        new QLabel(QStringLiteral("Aguarde, conectando-se ao servidor Quarvel"), this);
    lblListandoAtalizacoes->setObjectName(QStringLiteral("lblListandoAtalizacoes"));
    lblListandoAtalizacoes->setFont(TahomaFont(11, true));
    lblListandoAtalizacoes->setAlignment(Qt::AlignCenter);
    lblListandoAtalizacoes->setWordWrap(true);
    lstModulos = new QTreeWidget(this);
    lstModulos->setObjectName(QStringLiteral("lstModulos"));
    lstModulos->setHeaderLabels({QStringLiteral("Módulo"), QStringLiteral("Versão Atual"),
                                 QStringLiteral("Nova Versão"), QStringLiteral("Tamanho")});
    lstModulos->setRootIsDecorated(false);
    lstModulos->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstModulos->setSortingEnabled(false);
    lstModulos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstModulos->setFont(TahomaFont(11, true));
    lstModulos->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lstModulos->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    lstModulos->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    lstModulos->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    lstModulos->hide();
    // The list, when shown, covers the status text in the same place.
    auto *middle = new QGridLayout;
    middle->addWidget(lblListandoAtalizacoes, 0, 0);
    middle->addWidget(lstModulos, 0, 0);
    central->addLayout(middle, 1);

    mmoLog = new QPlainTextEdit(this);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setReadOnly(true);
    mmoLog->setFixedHeight(89);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    central->addWidget(mmoLog);
    layout->addLayout(central, 1);

    pnlNomeModulo = new QWidget(this);
    pnlNomeModulo->setObjectName(QStringLiteral("pnlNomeModulo"));
    pnlNomeModulo->setFixedHeight(83);
    auto *transfer = new QVBoxLayout(pnlNomeModulo);
    transfer->setContentsMargins(6, 0, 6, 0);
    transfer->setSpacing(1);
    lblNomeModulo = new QLabel(pnlNomeModulo);
    lblNomeModulo->setObjectName(QStringLiteral("lblNomeModulo"));
    lblNomeModulo->setFont(TahomaFont(19, true));
    lblNomeModulo->setAlignment(Qt::AlignCenter);
    lblStatus = new QLabel(pnlNomeModulo);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblContador = new QLabel(pnlNomeModulo);
    lblContador->setObjectName(QStringLiteral("lblContador"));
    Gauge1 = Gauge(pnlNomeModulo);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge2 = Gauge(pnlNomeModulo);
    Gauge2->setObjectName(QStringLiteral("Gauge2"));
    for (QWidget *part : {static_cast<QWidget *>(lblNomeModulo), static_cast<QWidget *>(lblStatus),
                          static_cast<QWidget *>(lblContador), static_cast<QWidget *>(Gauge1),
                          static_cast<QWidget *>(Gauge2)})
        transfer->addWidget(part);
    pnlNomeModulo->hide();
    layout->addWidget(pnlNomeModulo);

    auto *Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(Bevel1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(1, 0, 1, 0);
    btnAtualizar =
        PictureButton(QStringLiteral("&Atualizar agora"), QStyle::SP_ArrowDown, 245, this);
    btnAtualizar->setObjectName(QStringLiteral("btnAtualizar"));
    btnAtualizar->setEnabled(false);
    btnAtualizaStatus =
        PictureButton(QStringLiteral("Atualiza Status"), QStyle::SP_BrowserReload, 124, this);
    btnAtualizaStatus->setObjectName(QStringLiteral("btnAtualizaStatus"));
    btnFechar = PictureButton(QStringLiteral("&Fechar"), QStyle::SP_DialogCloseButton, 109, this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    buttons->addWidget(btnAtualizar);
    buttons->addWidget(btnAtualizaStatus);
    buttons->addWidget(btnFechar);
    layout->addLayout(buttons);

    lblRodape = new QLabel(this);
    lblRodape->setObjectName(QStringLiteral("lblRodape"));
    layout->addWidget(lblRodape);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmPrincipalQuarvelUpdate::~TfrmPrincipalQuarvelUpdate() {
    if (auto *application = dynamic_cast<TQVApplication *>(QCoreApplication::instance()))
        application->SetExceptionHandler({});
}

void TfrmPrincipalQuarvelUpdate::FormCreate() {
    ApplicationEvtPrincipal.SetAutomatic(FAutoUpdate);
    if (auto *application = dynamic_cast<TQVApplication *>(QCoreApplication::instance()))
        application->SetExceptionHandler([this](QObject *ASender, const std::exception &AError) {
            ApplicationEvtPrincipal.HandleException(ASender, AError);
        });
    try {
        if (ConectaBanco()) {
            SalvaAppNoBanco(FExecutable);
            CarregaAppDoBanco(FExecutable);
        }
        gsPastaLocal = RetornaPastaAplicacao();
        LimpaLabels();
        CriaArquivoVersoes();
        btnAtualizaStatusClick();
    } catch (...) {
        // An unattended start that fails ends once the error is reported, rather than leave a
        // window that nobody will close.
        if (FAutoUpdate)
            btnFecharClick();
        throw;
    }
}

QString TfrmPrincipalQuarvelUpdate::RetornaPastaAplicacao() {
    if (FPathApplicacao.trimmed().isEmpty())
        FPathApplicacao = QFileInfo(FExecutable).absolutePath() + u'/';
    return FPathApplicacao;
}

QString TfrmPrincipalQuarvelUpdate::RetornaArquivoLocal() {
    if (FPathgsArquivoLocal.trimmed().isEmpty())
        FPathgsArquivoLocal = RetornaPastaAplicacao() + ListaLocal;
    return FPathgsArquivoLocal;
}

QString TfrmPrincipalQuarvelUpdate::RetornaArquivoRemoto() {
    if (FPathgsArquivoRemoto.trimmed().isEmpty())
        FPathgsArquivoRemoto = RetornaPastaAplicacao() + ListaRemota;
    return FPathgsArquivoRemoto;
}

void TfrmPrincipalQuarvelUpdate::CriaArquivoVersoes() {
    TArquivosVersoes(RetornaPastaAplicacao(), ListaLocal).CriarVersaoArquivos(false);
}

void TfrmPrincipalQuarvelUpdate::LimpaLabels() {
    for (QLabel *label : {lblStatus, lblContador, lblNomeModulo, lblTotalBytes})
        label->clear();
    pnlNomeModulo->hide();
    lstModulos->hide();
}

void TfrmPrincipalQuarvelUpdate::TrazParaFrente() {
    showNormal();
    raise();
    activateWindow();
}

void TfrmPrincipalQuarvelUpdate::btnAtualizaStatusClick() {
    tmrUpdate.start();
}

void TfrmPrincipalQuarvelUpdate::btnAtualizarClick() {
    AtualizaModulos();
}

void TfrmPrincipalQuarvelUpdate::AtualizaModulos() {
    FRunning = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btnAtualizar->setEnabled(false);
    pnlNomeModulo->show();
    btnFechar->setEnabled(false);
    btnAtualizaStatus->setEnabled(false);
    Gauge2->setRange(0, lstModulos->topLevelItemCount());
    Gauge2->setValue(0);
    lblListandoAtalizacoes->setText(QStringLiteral("Fechando os  módulos abertos"));
    try {
        FecharModulosAbertos();
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
    }
    try {
        QStringList targets;
        if (PassaPelasEntradas(targets)) {
            QFile::remove(gsPastaLocal + ListaRemota);
            SetStatusText(QStringLiteral("Todos os módulos listados foram atualizados com sucesso"),
                          Blue);
            LimpaLabels();
            PosAtualizacao();
            RemoveTemporariosOrfaos({gsPastaLocal, gsPastaLocal + PastaAppUpdt}, targets);
        }
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
    }
    btnAtualizar->setEnabled(true);
    pnlNomeModulo->hide();
    btnFechar->setEnabled(true);
    btnAtualizaStatus->setEnabled(true);
    QApplication::restoreOverrideCursor();
    FRunning = false;
    if (FAutoUpdate)
        btnFecharClick();
}

// One pass over the remote list, selecting as the check did: the k-th entry taken belongs to the
// k-th row. False when the pass ended early; ATargets gets the targets of the entries taken.
bool TfrmPrincipalQuarvelUpdate::PassaPelasEntradas(QStringList &ATargets) {
    const TVersoesLocais versoesLocais = VersoesPorModulo(TMemIniFile(gsPastaLocal + ListaLocal));
    const TMemIniFile IniRemota(gsPastaLocal + ListaRemota);
    QDir(gsPastaLocal).mkdir(PastaAppUpdt);
    IniciaPassagem();
    Tamanho_Arquivo = 1;
    int count = 0;
    for (int n = 1; n <= LastEntry; ++n) {
        if (!SelecionaEntrada(n, versoesLocais, IniRemota, false))
            continue;
        ++count;
        if (count > lstModulos->topLevelItemCount()) {
            AddErrorLine(QStringLiteral("O módulo %1 não está na lista verificada; clique em "
                                        "\"Atualiza Status\" para verificar de novo.")
                             .arg(Modulo));
            return false;
        }
        AtualizaEntrada(n, count, IniRemota);
        ATargets.append(QFileInfo(sArqLocal).absoluteFilePath());
    }
    return true;
}

// One selected entry: download beside the target, check, put in place, tick, record.
void TfrmPrincipalQuarvelUpdate::AtualizaEntrada(int N, int ACount, const TMemIniFile &AIniRemota) {
    QTreeWidgetItem *row = lstModulos->topLevelItem(ACount - 1);
    const QString md5 = AIniRemota.ReadString(Section, QStringLiteral("Md5%1").arg(N), QString());
    const bool package = IsPackage(Modulo);
    // The file in the folder decides, not the list's numbering, which a server may change: an
    // installed executable is never overwritten in place while the suite may be running it.
    const bool installed = QFileInfo::exists(gsPastaLocal + Modulo);
    sArqRemota = Modulo;
    if (!package && installed) {
        NotificaReceptor();
        sArqLocal = gsPastaLocal + PastaAppUpdt + u'/' + Modulo;
    } else {
        sArqLocal = gsPastaLocal + Modulo;
    }
    try {
        if (!package && installed)
            ExigePastaAppUpdt();
        Tamanho_Arquivo = quint32(TamanhoArquivoRemoto(Modulo, package));
        const QString temporary = ArquivoTemporario(sArqLocal);
        // A link planted in place of a partial download is not continued through.
        if (QFileInfo(temporary).isSymLink())
            QFile::remove(temporary);
        const bool resumed = QFileInfo(temporary).size() > 0;
        try {
            BaixaArquivoFtp(sArqRemota, temporary, package, true);
            InstalaArquivo(temporary, sArqLocal, md5, Modulo);
        } catch (const EQVError &error) {
            // A continued file may carry bytes of an older build, or the server may have sent
            // the whole file after the part already here: fetch it whole, once.
            if (!resumed || !ValeBaixarInteiro(error))
                throw;
            BaixaArquivoFtp(sArqRemota, temporary, package, false);
            InstalaArquivo(temporary, sArqLocal, md5, Modulo);
        }
        row->setCheckState(0, Qt::Checked);
        lstModulos->setCurrentItem(row);
        Gauge2->setValue(ACount);
        if (!package)
            SalvaAppNoBanco(sArqLocal);
        QCoreApplication::processEvents();
        GravaArquivoVersoes(Section, QStringLiteral("Versao%1").arg(N), VersaoRemota);
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
    }
}

void TfrmPrincipalQuarvelUpdate::ExigePastaAppUpdt() const {
    const QFileInfo folder(gsPastaLocal + PastaAppUpdt);
    if (folder.isSymLink() || !folder.isDir())
        throw EFileError(folder.filePath(),
                         QStringLiteral("\"%1\" não é uma pasta (é um link simbólico ou um "
                                        "arquivo); o módulo %2 não foi baixado.")
                             .arg(folder.filePath(), Modulo));
}

void TfrmPrincipalQuarvelUpdate::GravaArquivoVersoes(const QString &ASecao, const QString &AChave,
                                                     const QString &AValor) {
    TIniFile(RetornaArquivoLocal()).WriteString(ASecao, AChave, AValor);
}

void TfrmPrincipalQuarvelUpdate::PosAtualizacao() {
    const TIniFile IniLocal(RetornaArquivoLocal());
    const QString aviso =
        IniLocal.ReadString(QStringLiteral("PosAtualizacao"), QStringLiteral("Aviso"), QString());
    if (!aviso.isEmpty())
        mmoLog->appendPlainText(
            QStringLiteral("Ocorreu o seguinte erro durante a atualização do módulo:\r\n'%1'")
                .arg(aviso));
}

void TfrmPrincipalQuarvelUpdate::btnFecharClick() {
    close();
}

void TfrmPrincipalQuarvelUpdate::closeEvent(QCloseEvent *AEvent) {
    FormCloseQuery();
    AEvent->accept();
}

void TfrmPrincipalQuarvelUpdate::FormCloseQuery() {
    // A transfer under way ends at once; its caller sees it fail as cancelled.
    ftpCliPrincipal.Cancel();
    HttpCli1.Cancel();
    QFile::remove(RetornaArquivoRemoto());
}

void TfrmPrincipalQuarvelUpdate::FecharModulosAbertos(int ALimitSeconds) {
    TX11Windows windows;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const QList<quint32> open = windows.FindWindowsByClass(QStringLiteral("TfrmPrincipal"));
        if (open.isEmpty())
            return;
        if (timer.hasExpired(qint64(ALimitSeconds) * 1000)) {
            QStringList titles;
            for (quint32 window : open)
                titles.append(QStringLiteral("\"%1\"").arg(windows.WindowTitle(window)));
            throw EQVError(QStringLiteral("Estes módulos continuam abertos depois de %1 segundos e "
                                          "podem impedir a atualização: %2.")
                               .arg(ALimitSeconds)
                               .arg(titles.join(QStringLiteral(", "))));
        }
        for (quint32 window : open)
            windows.PostMessage(window, TX11Windows::WmUser + 1, 1, 1);
        QThread::msleep(500);
    }
}

void TfrmPrincipalQuarvelUpdate::NotificaReceptor() {
    TX11Windows windows;
    const QList<quint32> receivers =
        windows.FindWindowsByClass(QStringLiteral("TReceptMainForm0001"));
    if (!receivers.isEmpty())
        windows.SendMessage(receivers.first(), TX11Windows::WmUser + 1, 0, 0, 10000);
}

void TfrmPrincipalQuarvelUpdate::AddErrorLine(const QString &AMessage) {
    mmoLog->appendPlainText(QStringLiteral("[Erro]: %1").arg(AMessage));
}

void TfrmPrincipalQuarvelUpdate::SetStatusText(const QString &AText, const QColor &AColor) {
    lblListandoAtalizacoes->setText(AText);
    lblListandoAtalizacoes->setStyleSheet(QStringLiteral("color: %1;").arg(AColor.name()));
}

void TfrmPrincipalQuarvelUpdate::tmrUpdateTimer() {
    tmrUpdate.stop();
    // A tick that falls due while a run works through the list leaves the list alone.
    if (FRunning)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QToolButton *button : {btnAtualizar, btnAtualizaStatus, btnFechar})
        button->setEnabled(false);
    try {
        kbTotalDown = 0;
        SetStatusText(VerificandoText, Blue);
        QThread::msleep(500);
        repaint();
        BaixaListaAtualizacoes();
        CriaArquivoVersoes();
        VerificaAtualizacoes();
    } catch (...) {
        EndOfCheckCycle();
        throw;
    }
    EndOfCheckCycle();
}

void TfrmPrincipalQuarvelUpdate::EndOfCheckCycle() {
    QApplication::restoreOverrideCursor();
    btnAtualizaStatus->setEnabled(true);
    btnFechar->setEnabled(true);
    if (!FAutoUpdate)
        return;
    // An unattended check that lists nothing ends too: a window left open would wait for a
    // click, and every later start would only hand it its arguments.
    if (lstModulos->topLevelItemCount() > 0)
        btnAtualizarClick();
    else
        btnFecharClick();
}

void TfrmPrincipalQuarvelUpdate::VerificaAtualizacoes() {
    if (!BaixaListaAtualizacoes())
        return;
    const TVersoesLocais versoesLocais = VersoesPorModulo(TMemIniFile(RetornaArquivoLocal()));
    const TMemIniFile IniRemota(RetornaArquivoRemoto());
    IniciaPassagem();
    try {
        lstModulos->clear();
        for (int n = 1; n <= LastEntry; ++n) {
            if (!SelecionaEntrada(n, versoesLocais, IniRemota, true))
                continue;
            const quint32 size = quint32(TamanhoArquivoRemoto(Modulo, IsPackage(Modulo)) / 1024);
            Tamanho_Arquivo = size;
            IncluiDownloads(ModuloEmAtualizacao, VersaoLocal, VersaoRemota, size);
            kbTotalDown += size;
        }
        if (lstModulos->topLevelItemCount() == 0) {
            lstModulos->hide();
            SetStatusText(QStringLiteral("Não há atualizações disponíveis"), Red);
            QFile::remove(gsPastaLocal + ListaRemota);
        } else {
            lstModulos->show();
            btnAtualizar->setEnabled(true);
            lblTotalBytes->setText(QStringLiteral("Total de bytes à baixar: ") + Kb(kbTotalDown));
        }
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
    }
}

// The selection that the check and the run share: entry N is taken when its remote version is
// newer than the local one or the module is not installed.
bool TfrmPrincipalQuarvelUpdate::SelecionaEntrada(int N, const TVersoesLocais &AVersoesLocais,
                                                  const TMemIniFile &AIniRemota, bool AShowStatus) {
    const QString moduloKey = QStringLiteral("Modulo%1").arg(N);
    const QString versaoKey = QStringLiteral("Versao%1").arg(N);
    const QString remoto = AIniRemota.ReadString(Section, moduloKey, QString());
    if (remoto.isEmpty())
        return false;
    const QString motivo = MotivoNomeRecusado(remoto, FArquivosProprios);
    if (!motivo.isEmpty()) {
        // The check reports it; the run that follows passes over the same list.
        if (AShowStatus)
            AddErrorLine(QStringLiteral("A entrada %1=\"%2\" da lista de atualizações foi "
                                        "ignorada: %3.")
                             .arg(moduloKey, remoto.simplified(), motivo));
        return false;
    }
    Modulo = remoto;
    ModuloEmAtualizacao = Modulo;
    if (AShowStatus) {
        lblListandoAtalizacoes->setText(VerificandoText +
                                        QStringLiteral("\r\nVerificando módulos: %1.").arg(Modulo));
        lblListandoAtalizacoes->repaint();
    }
    const bool installed = AVersoesLocais.contains(remoto);
    VersaoLocal = AVersoesLocais.value(remoto);
    VersaoRemota = AIniRemota.ReadString(Section, versaoKey, VersaoRemota);
    return VersaoMaisNova(ConverteVersao(VersaoRemota), ConverteVersao(VersaoLocal)) || !installed;
}

void TfrmPrincipalQuarvelUpdate::IniciaPassagem() {
    FServidorWebSemResposta = false;
    FArquivosProprios = {QFileInfo(FExecutable).fileName()};
    const QString passwordFile = LoadTransferSettings(RetornaPastaAplicacao()).PasswordFile;
    if (!passwordFile.isEmpty() &&
        QFileInfo(passwordFile).absolutePath() == QDir(RetornaPastaAplicacao()).absolutePath())
        FArquivosProprios.append(QFileInfo(passwordFile).fileName());
}

void TfrmPrincipalQuarvelUpdate::IncluiDownloads(const QString &AModulo,
                                                 const QString &AVersaoAtual,
                                                 const QString &AVersaoRemota, quint32 ATamanho) {
    auto *row =
        new QTreeWidgetItem(lstModulos, {AModulo, AVersaoAtual, AVersaoRemota, Kb(ATamanho)});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    row->setTextAlignment(1, Qt::AlignCenter);
    row->setTextAlignment(2, Qt::AlignCenter);
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
}

TFileVersionNumber TfrmPrincipalQuarvelUpdate::ConverteVersao(const QString &AVersao) {
    QString rest = AVersao;
    auto takePart = [&rest] {
        const qsizetype dot = rest.indexOf(u'.');
        const int part = rest.left(std::max<qsizetype>(dot, 0)).toInt();
        rest.remove(0, dot + 1);
        return part;
    };
    TFileVersionNumber version;
    version.MajorVersion = takePart();
    version.MinorVersion = takePart();
    version.Release = takePart();
    version.Build = rest.toInt();
    return version;
}

bool TfrmPrincipalQuarvelUpdate::VersaoMaisNova(const TFileVersionNumber &ARemota,
                                                const TFileVersionNumber &ALocal) {
    const auto parts = [](const TFileVersionNumber &AVersion) {
        return std::tuple(AVersion.MajorVersion, AVersion.MinorVersion, AVersion.Release,
                          AVersion.Build);
    };
    return parts(ARemota) > parts(ALocal);
}

bool TfrmPrincipalQuarvelUpdate::BaixaArquivoFtp(const QString &ARemoteName,
                                                 const QString &ALocalPath, bool AIsPackage,
                                                 bool AResume, quint64 AMaxBytes) {
    STime = QDateTime::currentDateTime();
    Tempo_Medio = 0;
    const TTransferSettings settings = LoadTransferSettings(RetornaPastaAplicacao());
    settings.RequireFtp();
    const quint64 size = ftpCliPrincipal.Get(
        settings.Ftp, AIsPackage ? PastaPacotes : PastaModulos, ARemoteName, ALocalPath,
        [this](qint64 AReceived, quint64 AReportedSize) {
            Tamanho_Arquivo = quint32(AReportedSize);
            ftpCliPrincipalProgress64(AReceived);
        },
        AResume,
        AMaxBytes > 0 ? std::min(AMaxBytes, settings.MaxDownloadBytes) : settings.MaxDownloadBytes);
    Tamanho_Arquivo = quint32(size);
    return true;
}

qint64 TfrmPrincipalQuarvelUpdate::TamanhoArquivoRemoto(const QString &AFileName, bool AIsPackage) {
    if (FServidorWebSemResposta)
        return 0;
    try {
        const TTransferSettings settings = LoadTransferSettings(RetornaPastaAplicacao());
        settings.RequireWeb();
        const QString url =
            QStringLiteral("http://%1/site/downloads/sistemas/%2%3")
                .arg(settings.HostWeb, AIsPackage ? QStringLiteral("bpl/") : QString(), AFileName);
        return TamanhoAnunciado(
            HttpCli1.Head(url, [this](qint64 ALength) { HttpCli1DocData(ALength); }));
    } catch (const EQVError &error) {
        // A silent server would cost its time-out once per module.
        FServidorWebSemResposta = IsTransferFailure(error, ETransferError::TimedOut);
        AddErrorLine(FServidorWebSemResposta
                         ? error.Message() + QStringLiteral(" Os tamanhos dos demais módulos não "
                                                            "serão consultados desta vez.")
                         : error.Message());
        return 0;
    }
}

// The list arrives beside its local copy and replaces it whole, so a transfer cut or a process
// killed midway never leaves half a list to be read.
bool TfrmPrincipalQuarvelUpdate::BaixaListaAtualizacoes() {
    const QString temporary = ArquivoTemporario(RetornaArquivoRemoto());
    try {
        BaixaArquivoFtp(ListaRemota, temporary, false, false, ListaRemotaMaxBytes);
        SubstituiArquivo(temporary, RetornaArquivoRemoto(),
                         QStringLiteral("gravar a lista de atualizações"));
        return true;
    } catch (const EQVError &error) {
        QFile::remove(temporary);
        AddErrorLine(IsTransferFailure(error, ETransferError::TooLarge)
                         ? QStringLiteral("A lista de atualizações \"%1\" do servidor FTP passa "
                                          "de %2 bytes e foi recusada.")
                               .arg(ListaRemota)
                               .arg(ListaRemotaMaxBytes)
                         : error.Message());
        return false;
    }
}

void TfrmPrincipalQuarvelUpdate::ftpCliPrincipalProgress64(qint64 ACount) {
    btnAtualizar->setEnabled(false);
    btnFechar->setEnabled(false);
    ShowProgress(ACount, true);
    repaint();
}

void TfrmPrincipalQuarvelUpdate::HttpCli1DocData(qint64 ALength) {
    countReceived += ALength;
    ShowProgress(countReceived, false);
    QCoreApplication::processEvents();
}

void TfrmPrincipalQuarvelUpdate::ShowProgress(qint64 AReceived, bool AFtp) {
    const TTransferFigures figures = CalculaProgresso(
        Tamanho_Arquivo, AReceived, STime.msecsTo(QDateTime::currentDateTime()), Tempo_Medio);
    Tempo_Medio = figures.TempoMedio;
    lblContador->setText(figures.Contador);
    lblStatus->setText(figures.Status);
    lblNomeModulo->setText(ModuloEmAtualizacao);
    if (Gauge1->value() != figures.Percentual)
        Gauge1->setValue(figures.Percentual);
    if (AFtp)
        lblRodape->setText(figures.Rodape);
}
