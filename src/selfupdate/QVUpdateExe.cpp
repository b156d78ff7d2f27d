#include "selfupdate/QVUpdateExe.h"

#include "database/SQLConnection.h"
#include "database/SQLDataSet.h"
#include "inventory/FileDigest.h"
#include "platform/ExecutableImage.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <cerrno>
#include <cstdio>

namespace {

const QString NoDatabaseText =
    QStringLiteral("Voce deve indicar o DatabaseName para acesso ao banco de dados");

QString DotDate(const QDate &ADate) {
    return ADate.toString(QStringLiteral("dd.MM.yyyy"));
}

void RemoveFile(const QString &AFileName) {
    QFile file(AFileName);
    if (QFileInfo(AFileName).isFile() && !file.remove())
        throw EFileError(AFileName, QStringLiteral("Não foi possível apagar o arquivo \"%1\": %2")
                                        .arg(AFileName, file.errorString()));
}

// rename() and not QFile::rename, which copies the file through a link that leads nowhere when
// one stands at the new name; rename() replaces the link itself.
void RenameFile(const QString &AFrom, const QString &ATo) {
    if (std::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) != 0)
        throw EFileError(
            AFrom, QStringLiteral("Não foi possível renomear o arquivo \"%1\" para \"%2\": %3")
                       .arg(AFrom, ATo, qt_error_string(errno)));
}

[[noreturn]] void FailToWrite(const QString &AFileName, const QString &AReason) {
    throw EFileError(
        AFileName,
        QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(AFileName, AReason));
}

// The build goes to a regular file of its own, never through a link at its name; a build that
// cannot be written whole is removed, so that no part of it is ever started.
void WriteFetchedBuild(TSQLDataSet &ARow, const QString &AFileName) {
    TOutputFile output(AFileName, TOutputFile::Truncate);
    try {
        // Opened on the handle the file has no name, so its errors are named here; unbuffered,
        // so that a failed write ends the reading at once.
        QFile file;
        if (!file.open(output.Handle(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::DontCloseHandle))
            FailToWrite(AFileName, file.errorString());
        try {
            ARow.ReadBlob(QStringLiteral("EXECUTAVEL"), file);
        } catch (const EFileError &) {
            FailToWrite(AFileName, file.errorString());
        }
        output.Finish();
    } catch (...) {
        output.Discard();
        QFile::remove(AFileName);
        throw;
    }
}

// A build of the updater that the vendor signed: the build's bytes, then the minisign signature
// file made over them, the signature's length as 4 bytes little-endian and this mark.
const QByteArray MarcaAssinatura = QByteArrayLiteral("QVMINSIG");
constexpr qsizetype TamanhoDoComprimento = 4;
// A minisign signature file takes a few hundred bytes.
constexpr quint32 AssinaturaMaxBytes = 64 * 1024;
// The updater's build takes a few MiB; a signed build is read whole to be verified, so a row far
// larger than any build is refused before it is written out.
constexpr qint64 BuildAssinadoMaxBytes = qint64(256) << 20;

// A build that the vendor's keys or its version keep out; the message is a clause that fits after
// "foi recusada: " and ends with a full stop.
class EBuildRecusada : public EQVError {
public:
    using EQVError::EQVError;
};

struct TBuildAssinado {
    QByteArray Build;
    QByteArray Assinatura;
};

TBuildAssinado SeparaAssinatura(const QByteArray &AConteudo) {
    const qsizetype fimDaAssinatura =
        AConteudo.size() - MarcaAssinatura.size() - TamanhoDoComprimento;
    if (!AConteudo.endsWith(MarcaAssinatura) || fimDaAssinatura < 0)
        throw EBuildRecusada(
            QStringLiteral("ela não traz a assinatura do fornecedor (o arquivo não "
                           "termina com uma assinatura do minisign e a marca "
                           "QVMINSIG)."));
    const quint32 tamanho = qFromLittleEndian<quint32>(AConteudo.constData() + fimDaAssinatura);
    if (tamanho > AssinaturaMaxBytes || qsizetype(tamanho) > fimDaAssinatura)
        throw EBuildRecusada(QStringLiteral("o tamanho de assinatura antes da marca QVMINSIG, %1 "
                                            "bytes, não é o de uma assinatura do minisign que "
                                            "caiba no arquivo.")
                                 .arg(tamanho));
    return {AConteudo.first(fimDaAssinatura - tamanho),
            AConteudo.sliced(fimDaAssinatura - tamanho, tamanho)};
}

// Raises EBuildRecusada unless the file is a build signed by one of AChaves.
void VerificaBuildAssinado(const QString &AFileName, const QList<TChaveMinisign> &AChaves) {
    const TBuildAssinado assinado = SeparaAssinatura(ReadWholeFile(AFileName));
    try {
        VerificaAssinaturaMinisign(assinado.Build, assinado.Assinatura, AChaves);
    } catch (const EAssinaturaRecusada &error) {
        throw EBuildRecusada(error.Message());
    }
}

} // namespace

TQVUpdateExe::TQVUpdateExe(QObject *AOwner, const QString &AOwnExecutable)
    : QObject(AOwner), FOwnExecutable(AOwnExecutable) {}

TQVUpdateExe::~TQVUpdateExe() = default;

QString TQVUpdateExe::GetAppForUpdate() {
    if (FAppForUpdate.trimmed().isEmpty())
        FAppForUpdate = FOwnExecutable;
    return FAppForUpdate;
}

void TQVUpdateExe::SetAppForUpdate(const QString &AValue) {
    FAppForUpdate = QFileInfo(AValue).isFile() ? AValue : FOwnExecutable;
    FSistema = GetSistemaEmExecucao(FAppForUpdate);
}

TQVSystemas TQVUpdateExe::GetSistemaEmExecucao(const QString &AExeName) {
    return GetSistemaFromFile(AExeName);
}

TFileVersionNumber TQVUpdateExe::VersionMyApplication() {
    return GetFileVersionNumber(GetAppForUpdate());
}

QString TQVUpdateExe::FormatVersion(const TFileVersionNumber &AVersion) {
    return ::FormatVersion(AVersion);
}

QString TQVUpdateExe::GetMd5FromFile(const QString &AFileName) {
    return ::GetMd5FromFile(AFileName);
}

void TQVUpdateExe::ShowMessage(const QString &AText) {
    emit MessageShown(AText);
    if (FReports)
        FReports->ShowMessage(AText, FAutomatic);
}

bool TQVUpdateExe::CheckDatabaseName() {
    if (FDatabaseName)
        return true;
    ShowMessage(NoDatabaseText);
    return false;
}

QString TQVUpdateExe::SelectVersao() const {
    return QStringLiteral("SELECT VERSAO FROM QV_VERSOES WHERE SOFTWARE = %1").arg(int(FSistema));
}

TFileVersionNumber TQVUpdateExe::VersionOnDB() {
    if (!CheckDatabaseName())
        return {};
    std::unique_ptr<TSQLDataSet> row = FDatabaseName->OpenQuery(SelectVersao());
    return row->IsEmpty() ? TFileVersionNumber() : ParseVersionStrict(row->FirstFieldText());
}

bool TQVUpdateExe::ExistsOnDB() {
    return !FDatabaseName->OpenQuery(SelectVersao())->IsEmpty();
}

bool TQVUpdateExe::IsOwnExecutable() {
    const QString own = QFileInfo(FOwnExecutable).canonicalFilePath();
    return !own.isEmpty() && QFileInfo(GetAppForUpdate()).canonicalFilePath() == own;
}

// The suite's updaters of every platform share the row of their system, so the row of the
// running program may hold a build that only runs elsewhere: another machine's ELF file, a PE
// file of Windows, anything that is no ELF executable at all. A row without a build holds none.
bool TQVUpdateExe::RowHoldsBuildOfAnotherPlatform() {
    if (!IsOwnExecutable())
        return false;
    const QString field = QStringLiteral("EXECUTAVEL");
    std::unique_ptr<TSQLDataSet> row = FDatabaseName->OpenQuery(
        QStringLiteral("SELECT EXECUTAVEL FROM QV_VERSOES WHERE SOFTWARE = %1").arg(int(FSistema)));
    if (row->IsEmpty() || row->BlobSize(field) <= 0)
        return false;
    const QByteArray target = ElfTargetOfHeader(row->BlobHead(field, ElfTargetHeaderSize));
    return target.isEmpty() || target != ElfTarget(FOwnExecutable);
}

void TQVUpdateExe::TraceLeftAlone(const QString &AOutcome) {
    emit TraceLine(
        QStringLiteral("A versão %1 do atualizador no banco de dados (sistema %2) é de "
                       "outra plataforma; %3")
            .arg(FormatVersion(VersionOnDB()), QString::number(int(FSistema)), AOutcome));
}

bool TQVUpdateExe::MyAppIsNewer() {
    const TFileVersionNumber onDB = VersionOnDB();
    return VersionMyApplication() > onDB;
}

bool TQVUpdateExe::DBIsNewer() {
    const TFileVersionNumber mine = VersionMyApplication();
    return VersionOnDB() > mine;
}

bool TQVUpdateExe::GetIsUpdate() {
    FIsUpdate = false;
    if (CheckDatabaseName())
        FIsUpdate = DBIsNewer();
    return FIsUpdate;
}

std::optional<QString> TQVUpdateExe::SaveMyAppInDB() {
    if (!CheckDatabaseName() || !MyAppIsNewer())
        return std::nullopt;
    if (RowHoldsBuildOfAnotherPlatform()) {
        TraceLeftAlone(QStringLiteral("ela foi mantida, e a versão %1 em uso aqui não foi "
                                      "gravada no lugar dela.")
                           .arg(FormatVersion(VersionMyApplication())));
        return std::nullopt;
    }
    if (!OwnBuildMayBeSaved())
        return std::nullopt;
    const QString application = GetAppForUpdate();
    // The content goes to the server straight from the file, in segments; a file that cannot be
    // read is the caller's error, as the comparison's are.
    QFile file(application);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(application, QStringLiteral("Não foi possível ler o arquivo \"%1\": %2")
                                          .arg(application, file.errorString()));
    file.close();
    const QList<TSQLParam> params = {
        {QStringLiteral("DATA_ATUALIZACAO"), TSQLParam::TKind::String,
         DotDate(QDate::currentDate())},
        {QStringLiteral("VERSAO"), TSQLParam::TKind::String, FormatVersion(VersionMyApplication())},
        {QStringLiteral("NOME"), TSQLParam::TKind::String, QFileInfo(application).fileName()},
        {QStringLiteral("MD5"), TSQLParam::TKind::String, GetMd5FromFile(application)},
        {QStringLiteral("EXECUTAVEL"), TSQLParam::TKind::Blob, application},
        {QStringLiteral("SOFTWARE"), TSQLParam::TKind::Integer, int(FSistema)}};
    std::optional<QString> falha = StoreRow(params);
    // Workstations that update at the same time look, find no row, and insert: the one that
    // comes second made no record of its own, but the row is there now, and it is updated when
    // this build is still newer than what it holds.
    if (falha && ExistsOnDB())
        falha = MyAppIsNewer() ? StoreRow(params) : std::nullopt;
    if (falha)
        ShowMessage(QStringLiteral("Ocorreu um erro durante o salvamento do executável no banco "
                                   "de dados\r\nErro : %1")
                        .arg(*falha));
    return falha;
}

std::optional<QString> TQVUpdateExe::StoreRow(const QList<TSQLParam> &AParams) {
    try {
        FDatabaseName->ExecuteStatement(
            ExistsOnDB()
                ? QStringLiteral("UPDATE QV_VERSOES SET DATA_ATUALIZACAO = "
                                 ":DATA_ATUALIZACAO,VERSAO=:VERSAO,NOME=:NOME,MD5=:MD5,"
                                 "EXECUTAVEL=:EXECUTAVEL WHERE SOFTWARE = :SOFTWARE")
                : QStringLiteral("INSERT INTO QV_VERSOES(DATA_ATUALIZACAO,VERSAO,NOME,MD5,"
                                 "EXECUTAVEL,SOFTWARE)VALUES(:DATA_ATUALIZACAO,:VERSAO,:NOME,:MD5,"
                                 ":EXECUTAVEL,:SOFTWARE)"),
            AParams);
    } catch (const EQVError &error) {
        return error.Message();
    }
    return std::nullopt;
}

void TQVUpdateExe::LoadAppOfDB() {
    if (!CheckDatabaseName() || !DBIsNewer())
        return;
    if (RowHoldsBuildOfAnotherPlatform()) {
        TraceLeftAlone(
            QStringLiteral("ela não foi instalada, e a versão %1 em uso aqui foi mantida.")
                .arg(FormatVersion(VersionMyApplication())));
        return;
    }
    bool updated = false;
    const QString fetched = GetAppForUpdate() + u'_';
    try {
        const QString existing = FormatVersion(VersionMyApplication());
        const QList<TChaveMinisign> chaves = ChavesExigidas();
        if (chaves.isEmpty()) {
            ShowUpdateForm(existing, FormatVersion(VersionOnDB()));
            updated = FetchBuild(fetched) && ReplaceMyApplication();
        } else if (FetchBuild(fetched, BuildAssinadoMaxBytes)) {
            // The notice names a version only once the vendor's signature vouches for it.
            const TFileVersionNumber found = CheckSignedBuild(fetched, chaves);
            ShowUpdateForm(existing, FormatVersion(found));
            updated = ReplaceMyApplication();
        }
    } catch (const EBuildRecusada &refusal) {
        RefuseBuild(refusal.Message(), fetched);
    } catch (const EQVError &error) {
        const QString message =
            QStringLiteral("Ocorreu um erro durante o carregamento da nova versão \r\nErro : %1")
                .arg(error.Message());
        ShowMessage(message);
        emit BuildNaoInstalada(message, FormatVersion(VersionOnDB()));
    }
    if (updated && FReports)
        FReports->RequestQuit();
}

QList<TChaveMinisign> TQVUpdateExe::ChavesExigidas() const {
    if (!FChavesPublicas)
        return {};
    try {
        return FChavesPublicas();
    } catch (const EBuildRecusada &) {
        throw;
    } catch (const EQVError &error) {
        throw EBuildRecusada(
            QStringLiteral("as chaves públicas do fornecedor não puderam ser lidas. %1")
                .arg(error.Message()));
    }
}

bool TQVUpdateExe::FetchBuild(const QString &AFileName, qint64 AMaxBytes) {
    std::unique_ptr<TSQLDataSet> row = FDatabaseName->OpenQuery(
        QStringLiteral("SELECT * FROM QV_VERSOES WHERE SOFTWARE = %1").arg(int(FSistema)));
    const qint64 size = row->IsEmpty() ? 0 : row->BlobSize(QStringLiteral("EXECUTAVEL"));
    if (size <= 0)
        return false;
    if (AMaxBytes > 0 && size > AMaxBytes)
        throw EBuildRecusada(QStringLiteral("o programa gravado tem %1 bytes, mais que os %2 que "
                                            "um atualizador pode ter; ele não foi baixado.")
                                 .arg(size)
                                 .arg(AMaxBytes));
    WriteFetchedBuild(*row, AFileName);
    return true;
}

TFileVersionNumber TQVUpdateExe::CheckSignedBuild(const QString &AFileName,
                                                  const QList<TChaveMinisign> &AChaves) {
    VerificaBuildAssinado(AFileName, AChaves);
    // The signed bytes come first, so the version resource read from the file is the vendor's.
    const TFileVersionNumber found = GetFileVersionNumber(AFileName);
    if (!(found > VersionMyApplication()))
        throw EBuildRecusada(QStringLiteral("o programa gravado traz a versão %1, que não é mais "
                                            "nova que a versão em uso.")
                                 .arg(FormatVersion(found)));
    return found;
}

// Nothing of a refused build stays on disk; the running build carries on.
void TQVUpdateExe::RefuseBuild(const QString &AMotivo, const QString &AFetched) {
    const TFileVersionNumber own =
        QFileInfo::exists(AFetched) ? GetFileVersionNumber(AFetched) : TFileVersionNumber();
    QFile::remove(AFetched);
    const QString announced = FormatVersion(VersionOnDB());
    emit BuildRecusada(
        QStringLiteral("A versão %1 do atualizador gravada no banco de dados (QV_VERSOES, sistema "
                       "%2) foi recusada: %3 A versão %4 em uso continua.")
            .arg(announced, QString::number(int(FSistema)), AMotivo,
                 FormatVersion(VersionMyApplication())),
        own == TFileVersionNumber() ? announced : FormatVersion(own));
}

// A build of the updater without the vendor's signature in the table would be refused by every
// workstation that requires one. The modules that a run records came through the signed list.
bool TQVUpdateExe::OwnBuildMayBeSaved() {
    if (!IsOwnExecutable())
        return true;
    try {
        const QList<TChaveMinisign> chaves = ChavesExigidas();
        if (!chaves.isEmpty())
            VerificaBuildAssinado(GetAppForUpdate(), chaves);
        return true;
    } catch (const EBuildRecusada &refusal) {
        emit TraceLine(QStringLiteral("A versão %1 em uso aqui não foi gravada no banco de dados "
                                      "(sistema %2), pois as chaves públicas configuradas exigem "
                                      "a assinatura do fornecedor: %3")
                           .arg(FormatVersion(VersionMyApplication()),
                                QString::number(int(FSistema)), refusal.Message()));
        return false;
    }
}

void TQVUpdateExe::ShowUpdateForm(const QString &AExisting, const QString &AFound) {
    if (FReports)
        FReports->ShowUpdateNotice(AExisting, AFound);
}

// A build replaced during an unattended run carries the run on and ends by itself, as the
// build it replaces would have.
QStringList TQVUpdateExe::NewBuildArguments() const {
    return FAutomatic ? QStringList{QStringLiteral("auto")} : QStringList{};
}

bool TQVUpdateExe::ReplaceMyApplication() {
    const QString application = GetAppForUpdate();
    const QString fetched = application + u'_';
    const QString backup = application + QStringLiteral(".bkp");

    // A build that cannot run here would leave the suite without an updater.
    const QByteArray target = ElfTarget(FOwnExecutable);
    if (target.isEmpty() || ElfTarget(fetched) != target) {
        QFile::remove(fetched);
        throw EQVError(QStringLiteral("A versão encontrada no banco de dados não é um programa "
                                      "desta plataforma e deste processador; \"%1\" foi mantido.")
                           .arg(application));
    }
    if (!QFile::setPermissions(fetched, QFile::permissions(application)))
        throw EFileError(fetched, QStringLiteral("Não foi possível dar ao arquivo \"%1\" as "
                                                 "permissões de \"%2\".")
                                      .arg(fetched, application));
    RemoveFile(backup);
    RenameFile(application, backup);
    try {
        RenameFile(fetched, application);
    } catch (const EFileError &) {
        RenameFile(backup, application);
        throw;
    }
    if (!QFileInfo::exists(application))
        return false;

    emit NewBuildStarting();
    if (QProcess::startDetached(application, NewBuildArguments()))
        return true;
    // The previous build goes back to its path; the fetched one waits beside it.
    QFile::rename(application, fetched);
    QFile::rename(backup, application);
    emit NewBuildNotStarted();
    return false;
}
