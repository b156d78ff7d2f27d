/*
 * Builds the updater's window and ties it to the engine: button clicks go straight to TMotor, and
 * what comes back arrives as signals, from the engine itself or through FTextos, which puts its
 * figures and states into words. A check lists one row per module and then opens the update
 * button; a run ticks those rows by their number, so the list has to keep the order of arrival.
 * Check and run each push a wait cursor that their end signal, or the close, must take off again.
 * The list and the status text share one place, so showing or hiding the list decides which of
 * them is seen.
 */
#include "app/uPrincipal.h"

#include "app/Aparencia.h"
#include "diagnostics/MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Writes the number with the digit grouping of the default locale: 1536 reads "1.536 Kb" under
// Brazilian Portuguese.
QString Kb(quint32 AKb) {
    return QLocale().toString(AKb) + QStringLiteral(" Kb");
}

} // namespace

TfrmPrincipalQuarvelUpdate::TfrmPrincipalQuarvelUpdate(TMotor &AMotor)
    : FMotor(AMotor), FTextos(AMotor) {
    // Must come before ShowEngine, which connects the widget pointers that are set only here.
    BuildWindow();
    // The suite finds its windows by class, and this one must never pass for a module's. Qt
    // names the class of an application's windows after the application when it creates the
    // first one, so the window is created here under the name of its class.
    const QString applicationName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("TfrmPrincipalQuarvelUpdate"));
    // Asking for the window's id makes Qt create the native window at once, while the borrowed
    // name is in force. Left to the first show, creation would happen after the real name is back.
    winId();
    QCoreApplication::setApplicationName(applicationName);
    ShowEngine();
}

// Creates the widgets from top to bottom and leaves the window in its waiting state: list and
// transfer panel hidden, update button off. Nothing here talks to the engine.
void TfrmPrincipalQuarvelUpdate::BuildWindow() {
    setWindowTitle(QStringLiteral("Atualizador Automático de Módulos da Quarvel"));
    // CustomizeWindowHint drops the default decorations, so only the title and the close button
    // asked for here remain, with nothing to minimise or maximise a window of fixed size.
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
    // The two-colour palette takes the button colour first and the window colour second, so the
    // banner is filled with white. The fill needs setAutoFillBackground, as a child widget
    // otherwise lets its parent show through.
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
    // Rows must stay in the order of arrival, because MarkInstalled finds them by number.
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
    // The casts give the braced list a single element type; with labels and gauges mixed, the loop
    // would not compile.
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
    // Stays off until a check ends with rows to install; see ShowCheckedList.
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

    // Needs the size fixed above. The centre of 480 by 519 is (239, 259), so on a free area of
    // 1920 by 1040 at the origin, whose centre is (959, 519), the window moves to (720, 260).
    // Without a screen the position is left to the system.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Makes every connection once, for the life of the window. Those that end in a lambda name the
// window as their context, so Qt drops them when it is destroyed.
void TfrmPrincipalQuarvelUpdate::ShowEngine() {
    TMotor *motor = &FMotor;
    connect(btnAtualizar, &QToolButton::clicked, motor, &TMotor::AtualizaModulos);
    connect(btnAtualizaStatus, &QToolButton::clicked, motor, &TMotor::VerificaDeNovo);
    connect(btnFechar, &QToolButton::clicked, this, &QWidget::close);
    // The engine's request takes the same way as the button and the title bar, through closeEvent,
    // so the engine is told to stop in each case.
    connect(motor, &TMotor::FecharSolicitado, this, &QWidget::close);
    connect(&FTextos, &TTextosMotor::Status, lblListandoAtalizacoes, &QLabel::setText);
    connect(&FTextos, &TTextosMotor::StatusColorido, this,
            &TfrmPrincipalQuarvelUpdate::SetStatusText);
    connect(&FTextos, &TTextosMotor::LinhaLog, mmoLog, &QPlainTextEdit::appendPlainText);
    connect(motor, &TMotor::Informacao, this, [motor](const QString &AText) {
        // AutoUpdate is asked when the message arrives, not when the connection is made.
        ShowMessageBox(QMessageBox::Information, AText, motor->AutoUpdate());
    });
    connect(motor, &TMotor::RotulosLimpos, this, &TfrmPrincipalQuarvelUpdate::LimpaLabels);
    // The matching SetBusy(false) is in ShowCheckedList, so each check that starts has to report
    // its end, unless the close cuts it short.
    connect(motor, &TMotor::VerificacaoIniciada, this, [this] { SetBusy(true); });
    // The rows are appended, so the old ones must be gone before a new check lists its first, or
    // the row numbers would no longer fit.
    connect(motor, &TMotor::ListaLimpa, lstModulos, &QTreeWidget::clear);
    connect(motor, &TMotor::ModuloListado, this, &TfrmPrincipalQuarvelUpdate::IncluiDownloads);
    connect(motor, &TMotor::VerificacaoEncerrada, this,
            &TfrmPrincipalQuarvelUpdate::ShowCheckedList);
    connect(motor, &TMotor::ExecucaoIniciada, this, &TfrmPrincipalQuarvelUpdate::ShowRunStart);
    connect(motor, &TMotor::ModuloAtualizado, this, &TfrmPrincipalQuarvelUpdate::MarkInstalled);
    connect(motor, &TMotor::ExecucaoEncerrada, this, &TfrmPrincipalQuarvelUpdate::ShowRunEnd);
    connect(&FTextos, &TTextosMotor::Figuras, this, &TfrmPrincipalQuarvelUpdate::ShowProgress);
    connect(&FTextos, &TTextosMotor::FigurasLimpas, this,
            &TfrmPrincipalQuarvelUpdate::ClearProgress);
}

void TfrmPrincipalQuarvelUpdate::closeEvent(QCloseEvent *AEvent) {
    // A check or a run stopped by the close tells no end of its own.
    if (FMotor.Ocupado())
        QApplication::restoreOverrideCursor();
    // Comes after the question to Ocupado, which has to be answered while the work is still under
    // way. The title bar can close the window even when btnFechar is off, so this point is reached
    // in the middle of a check or run too.
    FMotor.Fecha();
    AEvent->accept();
}

// showNormal brings the window back from the minimised state, raise puts it above the others and
// activateWindow asks for the keyboard focus, which the window system may refuse.
void TfrmPrincipalQuarvelUpdate::TrazParaFrente() {
    showNormal();
    raise();
    activateWindow();
}

// Azul gives blue and any other value red. The style sheet stays on the label, so a text that
// arrives later by the plain Status signal keeps the last colour.
void TfrmPrincipalQuarvelUpdate::SetStatusText(const QString &AText, TCorStatus AColor) {
    lblListandoAtalizacoes->setText(AText);
    lblListandoAtalizacoes->setStyleSheet(AColor == TCorStatus::Azul
                                              ? QStringLiteral("color: #0000ff;")
                                              : QStringLiteral("color: #ff0000;"));
}

// Serves both the engine's RotulosLimpos and the end of a complete run. It hides the list without
// emptying it and leaves the status text alone, which then shows in the list's place.
void TfrmPrincipalQuarvelUpdate::LimpaLabels() {
    for (QLabel *label : {lblStatus, lblContador, lblNomeModulo, lblTotalBytes})
        label->clear();
    pnlNomeModulo->hide();
    lstModulos->hide();
}

// The row number is ignored because the row is appended: the first call makes row 0, the second
// row 1, and MarkInstalled counts on that. The tree owns the row from its construction and deletes
// it when the list is cleared.
void TfrmPrincipalQuarvelUpdate::IncluiDownloads(int, const TItemPlano &AItem) {
    auto *row = new QTreeWidgetItem(
        lstModulos, {AItem.Modulo, AItem.VersaoLocal, AItem.VersaoRemota, Kb(AItem.TamanhoKb())});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // An item shows a check box only once it has a check state, so the empty box is set here and
    // MarkInstalled ticks it.
    row->setCheckState(0, Qt::Unchecked);
    row->setTextAlignment(1, Qt::AlignCenter);
    row->setTextAlignment(2, Qt::AlignCenter);
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
}

// A check that could not go over the list leaves the window as it was; the check and the close
// are offered again.
void TfrmPrincipalQuarvelUpdate::ShowCheckedList(const TFimVerificacao &AFim) {
    // Runs before the early returns, so a failed check and an empty one also give back the cursor
    // and the buttons.
    SetBusy(false);
    if (!AFim.Completa)
        return;
    // With nothing to install the status text must be seen, and the update button stays off as
    // SetBusy(true) left it.
    if (AFim.Linhas == 0) {
        lstModulos->hide();
        return;
    }
    lstModulos->show();
    btnAtualizar->setEnabled(true);
    lblTotalBytes->setText(QStringLiteral("Total de bytes à baixar: ") + Kb(AFim.KbTotal));
}

// A check waits with every button off; at its end the check and the close are offered again.
void TfrmPrincipalQuarvelUpdate::SetBusy(bool ABusy) {
    if (ABusy) {
        // Override cursors form a stack: each call with true needs exactly one with false, or the
        // wait cursor would outlive the check.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        for (QToolButton *button : {btnAtualizar, btnAtualizaStatus, btnFechar})
            button->setEnabled(false);
        return;
    }
    QApplication::restoreOverrideCursor();
    // The update button is left out on purpose of the pair, since only ShowCheckedList knows
    // whether there are rows to install.
    btnAtualizaStatus->setEnabled(true);
    btnFechar->setEnabled(true);
}

// Pushes a wait cursor of its own, which ShowRunEnd takes off, and locks the three buttons for the
// length of the run.
void TfrmPrincipalQuarvelUpdate::ShowRunStart(int ARows) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btnAtualizar->setEnabled(false);
    pnlNomeModulo->show();
    btnFechar->setEnabled(false);
    btnAtualizaStatus->setEnabled(false);
    // Gauge2 counts modules, not bytes: with 3 rows, two installed modules put it at 2 of 3. The
    // value is set back to 0 because a new range keeps an old value that still fits, such as 2
    // from the run before.
    Gauge2->setRange(0, ARows);
    Gauge2->setValue(0);
}

// A complete run hides the list and the transfer, so that the status shows.
void TfrmPrincipalQuarvelUpdate::ShowRunEnd(const TResultadoExecucao &AResultado) {
    if (AResultado.Completa)
        LimpaLabels();
    btnAtualizar->setEnabled(true);
    // After an incomplete run only the transfer panel goes; the list stays, with ticks on the rows
    // that were installed.
    pnlNomeModulo->hide();
    btnFechar->setEnabled(true);
    btnAtualizaStatus->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

// ARow must be the number of a listed row, since topLevelItem gives null outside the list and the
// result is used at once. AFeitos is the count of modules done, which need not follow from the row
// number.
void TfrmPrincipalQuarvelUpdate::MarkInstalled(int ARow, int AFeitos) {
    QTreeWidgetItem *row = lstModulos->topLevelItem(ARow);
    row->setCheckState(0, Qt::Checked);
    // Selects the row and scrolls the list to it, so a long list follows the run.
    lstModulos->setCurrentItem(row);
    Gauge2->setValue(AFeitos);
}

void TfrmPrincipalQuarvelUpdate::ShowProgress(const TFigurasProgresso &AFigures,
                                              const QString &AModulo) {
    lblContador->setText(AFigures.Contador);
    lblStatus->setText(AFigures.Status);
    lblNomeModulo->setText(AModulo);
    // Several reports in a row can carry the same percentage while the texts differ, so the gauge
    // is touched only when its figure changes.
    if (Gauge1->value() != AFigures.Percentual)
        Gauge1->setValue(AFigures.Percentual);
    lblRodape->setText(AFigures.Rodape);
    // Repeated with each report, so a transfer keeps both buttons off whatever state they were in
    // before; ShowRunEnd turns them on again.
    btnAtualizar->setEnabled(false);
    btnFechar->setEnabled(false);
}

// A transfer that failed leaves no figure that it never reached.
void TfrmPrincipalQuarvelUpdate::ClearProgress() {
    // The module's name and Gauge2 stay, since the modules already installed still count.
    for (QLabel *label : {lblContador, lblStatus, lblRodape})
        label->clear();
    Gauge1->setValue(0);
}
