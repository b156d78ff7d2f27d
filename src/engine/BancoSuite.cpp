#include "engine/BancoSuite.h"

#include "platform/QVError.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace {

const QString DriverSettingsFile = QStringLiteral("dbxqvs.ini");
const QString ConnectionSection = QStringLiteral("FBCONNECTION");
const QString ClientLibraryFile = QStringLiteral("libfbclient.so.2");
// The suite's own programs read their database driver from the driver settings, which they share
// with the updater; this program talks to the client library itself and loads no driver.
const QString SuiteDriverLibrary = QStringLiteral("dbxfb.dll");
const QString AdministratorPasswordVariable = QStringLiteral("QV_SYSDBA_PASSWORD");

// The driver settings hold the database password in clear: a new file is readable by its owner
// only. An existing file keeps its permissions, since other programs of the suite read it; one
// reached through a link is read through it, and the first write puts a regular file in the
// link's place. A link that leads nowhere is replaced by a new private file.
void CreatePrivateFile(const QString &AArquivo) {
    if (QFileInfo::exists(AArquivo))
        return;
    // Opened at its end, so that a file another program creates meanwhile stays as it is.
    TOutputFile file(AArquivo, TOutputFile::Append, S_IRUSR | S_IWUSR);
    file.Finish();
}

} // namespace

TBancoSuite::TBancoSuite(bool AAutoUpdate, TQVUpdateExeReports &AAvisos, const QString &AExecutavel,
                         QObject *AParent)
    : QObject(AParent), FAutoUpdate(AAutoUpdate), FExecutavel(AExecutavel),
      gsPastaLocal(FolderOf(AExecutavel)), QVCprInfPrincipal(nullptr, AExecutavel),
      QVUpdtExeUpdate(nullptr, AExecutavel) {
    QVUpdtExeUpdate.SetReports(&AAvisos);
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::NewBuildStarting, this,
            [this] { FSubstituido = true; });
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::NewBuildNotStarted, this,
            [this] { FSubstituido = false; });
    CreateConnection();
}

void TBancoSuite::CreateConnection() {
    SQLCnPrincipal.ConnectionName = ConnectionSection;
    SQLCnPrincipal.DriverName = QStringLiteral("Firebird");
    SQLCnPrincipal.GetDriverFunc = QStringLiteral("getSQLDriverINTERBASE");
    // The work folder's copy by its absolute path from the start, so that it is the one taken
    // even when the set-up before connecting cannot write dbxqvs.ini.
    SQLCnPrincipal.VendorLib = gsPastaLocal + ClientLibraryFile;
    SQLCnPrincipal.LoginPrompt = false;
    SQLCnPrincipal.Params = {QStringLiteral("DriverName=Firebird"),
                             QStringLiteral("Database=database.gdb"),
                             QStringLiteral("RoleName=RoleName"),
                             QStringLiteral("User_Name=sysdba"),
                             QStringLiteral("Password=") +
                                 qEnvironmentVariable(qPrintable(AdministratorPasswordVariable)),
                             QStringLiteral("ServerCharSet="),
                             QStringLiteral("SQLDialect=3"),
                             QStringLiteral("ErrorResourceFile="),
                             QStringLiteral("LocaleCode=0000"),
                             QStringLiteral("BlobSize=-1"),
                             QStringLiteral("CommitRetain=False"),
                             QStringLiteral("WaitOnLocks=True"),
                             QStringLiteral("IsolationLevel=ReadCommitted"),
                             QStringLiteral("Trim Char=False")};
    SQLCnPrincipal.BeforeConnect = [this](TSQLConnection *AOrigem) {
        SQLCnPrincipalBeforeConnect(AOrigem);
    };

    QVUpdtExeUpdate.SetDatabaseName(&SQLCnPrincipal);
    QVUpdtExeUpdate.SetSistema(qvsSoftwareUpdate);
    QVUpdtExeUpdate.SetAutomatic(FAutoUpdate);
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::MessageShown, this, &TBancoSuite::MensagemExibida);
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::TraceLine, this, &TBancoSuite::LinhaRastro);
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::BuildRecusada, this,
            [this](const QString &AMensagem, const QString &AVersao) {
                emit BuildRecusada(ItemDoAtualizador(AMensagem, AVersao, TTipoFalha::Integridade));
            });
    connect(&QVUpdtExeUpdate, &TQVUpdateExe::BuildNaoInstalada, this,
            [this](const QString &AMensagem, const QString &AVersao) {
                // The box's text breaks its line; the summary keeps it on one.
                emit BuildNaoInstalada(
                    ItemDoAtualizador(AMensagem.simplified(), AVersao, TTipoFalha::Arquivo));
            });
}

// A build from the database passes the keys that the update list passes.
void TBancoSuite::DefineChaves(const TConfiguracoes &AConfiguracoes) {
    QVUpdtExeUpdate.DefineChavesPublicas([AConfiguracoes] { return AConfiguracoes.Chaves(); });
}

bool TBancoSuite::AtualizaAtualizador() {
    if (ConectaBanco()) {
        // A record that fails does not keep a newer build of the table from being taken.
        try {
            SalvaAppNoBanco(FExecutavel);
        } catch (const EQVError &error) {
            emit Erro(error.Message());
        }
        CarregaAppDoBanco(FExecutavel);
    }
    return FSubstituido;
}

// A build of the updater that did not go in is a module not installed: the run that follows
// cannot end as complete.
TItemResumo TBancoSuite::ItemDoAtualizador(const QString &AMensagem, const QString &AVersao,
                                           TTipoFalha ATipo) {
    TItemResumo item;
    item.Modulo = QFileInfo(FExecutavel).fileName();
    item.VersaoInstalada = TQVUpdateExe::FormatVersion(QVUpdtExeUpdate.VersionMyApplication());
    item.NovaVersao = AVersao;
    item.Resultado = TItemResumo::Falhou;
    item.Erro = AMensagem;
    item.TipoFalha = ATipo;
    return item;
}

void TBancoSuite::SQLCnPrincipalBeforeConnect(TSQLConnection *AOrigem) {
    try {
        const QString &folder = gsPastaLocal;
        const QString settings = folder + DriverSettingsFile;
        const TDatabaseParams database = QVCprInfPrincipal.GetdatabaseQuarvel();
        CreatePrivateFile(settings);
        TIniFile ini(settings);
        const QString section = QStringLiteral("DADOS");
        ini.WriteString(section, QStringLiteral("USERNAME"), database.user);
        ini.WriteString(section, QStringLiteral("PASSWORD"), database.password);
        ini.WriteString(section, QStringLiteral("DRIVERNAME"), QStringLiteral("firebird"));
        ini.WriteString(section, QStringLiteral("LIBRARYNAME"), folder + SuiteDriverLibrary);
        ini.WriteString(section, QStringLiteral("VENDORLIB"), folder + ClientLibraryFile);
        ini.WriteString(section, QStringLiteral("GETDRIVERFUNC"),
                        QStringLiteral("getsqldriverinterbase"));
        ini.WriteString(section, QStringLiteral("SERVERCHARSET"), database.charset);

        AOrigem->ConnectionName = ConnectionSection;
        AOrigem->LoadParamsOnConnect = false;
        AOrigem->LoginPrompt = false;
        AOrigem->LoadParamsFromIniSection(settings, ConnectionSection);
        AOrigem->DriverName = QStringLiteral("FIREBIRD");
        AOrigem->VendorLib = folder + ClientLibraryFile;
        AOrigem->SetParamValue(QStringLiteral("Database"), QStringLiteral("%1/%2:%3")
                                                               .arg(database.host)
                                                               .arg(database.portNumber)
                                                               .arg(database.path));
    } catch (const EQVError &) {
        emit Informacao(QStringLiteral("Não foi possivel conectar! Nenhum servidor disponível..."));
    }
}

bool TBancoSuite::ConectaBanco() {
    if (QVCprInfPrincipal.GetdatabaseQuarvel().serverVersion == tsvUnknown)
        return false;
    try {
        SQLCnPrincipal.Open();
        return true;
    } catch (const EQVError &error) {
        emit Erro(error.Message());
        return false;
    }
}

bool TBancoSuite::SalvaAppNoBanco(const QString &AExecutavel) {
    // An installation whose suite database is not set up records nothing, as at start-up.
    if (QVCprInfPrincipal.GetdatabaseQuarvel().serverVersion == tsvUnknown)
        return false;
    QVUpdtExeUpdate.SetAppForUpdate(AExecutavel);
    SQLCnPrincipal.Open();
    if (const std::optional<QString> falha = QVUpdtExeUpdate.SaveMyAppInDB())
        throw EQVError(*falha);
    SQLCnPrincipal.Close();
    return true;
}

bool TBancoSuite::CarregaAppDoBanco(const QString &AExecutavel) {
    QVUpdtExeUpdate.SetAppForUpdate(AExecutavel);
    try {
        SQLCnPrincipal.Open();
        QVUpdtExeUpdate.LoadAppOfDB();
        SQLCnPrincipal.Close();
        return true;
    } catch (const EQVError &error) {
        emit Erro(error.Message());
        return false;
    }
}
