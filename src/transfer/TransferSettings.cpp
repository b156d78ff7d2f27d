#include "transfer/TransferSettings.h"

#include "platform/QVError.h"
#include "platform/TIniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Section = QStringLiteral("Servidores");

// AAlternative, when there is one, follows in parentheses before the full stop.
QString MissingSetting(const QString &AKey, const QString &AAlternative = {}) {
    return QStringLiteral("A configuração \"%1\" da seção [%2] de QuarvelUpdate.ini não está "
                          "preenchida%3.")
        .arg(AKey, Section,
             AAlternative.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(AAlternative));
}

QString SystemError(int AErrno) {
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

// The password goes into the PASS command line, which a line break or a NUL would end early.
bool FitsInCommand(const QByteArray &APassword) {
    return !APassword.contains('\r') && !APassword.contains('\n') && !APassword.contains('\0');
}

// A descriptor closed on every way out.
class TReadHandle {
public:
    explicit TReadHandle(const QString &APath)
        : FHandle(::open(QFile::encodeName(APath).constData(),
                         // O_NONBLOCK: a pipe planted there is refused at once instead of
                         // waiting for a writer.
                         O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    ~TReadHandle() {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TReadHandle(const TReadHandle &) = delete;
    TReadHandle &operator=(const TReadHandle &) = delete;

    int Value() const { return FHandle; }

private:
    int FHandle;
};

// The file must be a regular file of the user who runs the updater (or of root) that only its
// owner may read, as ssh asks of a private key. It is checked through the descriptor it is read
// from, so the file checked is the file read, wherever a link at its name leads.
QString PasswordFileProblem(int AHandle, const QString &APath) {
    struct stat status {};
    if (::fstat(AHandle, &status) != 0)
        return QStringLiteral("Não foi possível ler o arquivo de senha do FTP \"%1\": %2")
            .arg(APath, SystemError(errno));
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("O arquivo de senha do FTP \"%1\" não é um arquivo comum.")
            .arg(APath);
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return QStringLiteral("O arquivo de senha do FTP \"%1\" pertence a outro usuário (uid %2); "
                              "ele deve pertencer ao usuário que executa o atualizador (uid %3) "
                              "ou ao root.")
            .arg(APath)
            .arg(status.st_uid)
            .arg(::geteuid());
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("O arquivo de senha do FTP \"%1\" pode ser lido por outros "
                              "usuários (permissões %2); deixe-o legível só pelo dono "
                              "(chmod 600) para que seja usado.")
            .arg(APath)
            .arg(status.st_mode & 0777, 3, 8, QChar(u'0'));
    return {};
}

// The bytes up to the first LF, or to the end of the file.
std::optional<QByteArray> FirstLine(int AHandle) {
    QByteArray line;
    char block[4096];
    for (;;) {
        const ssize_t count = ::read(AHandle, block, sizeof block);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        const qsizetype end = QByteArrayView(block, count).indexOf('\n');
        line.append(block, end < 0 ? count : end);
        if (count == 0 || end >= 0)
            return line;
    }
}

QString ReadPasswordFile(const QString &APath, QString &AProblem) {
    const TReadHandle file(APath);
    if (file.Value() < 0) {
        AProblem = errno == ENOENT
                       ? QStringLiteral("O arquivo de senha do FTP \"%1\" não existe.").arg(APath)
                       : QStringLiteral("Não foi possível ler o arquivo de senha do FTP \"%1\": %2")
                             .arg(APath, SystemError(errno));
        return {};
    }
    AProblem = PasswordFileProblem(file.Value(), APath);
    if (!AProblem.isEmpty())
        return {};
    std::optional<QByteArray> line = FirstLine(file.Value());
    if (!line) {
        AProblem = QStringLiteral("Não foi possível ler o arquivo de senha do FTP \"%1\": %2")
                       .arg(APath, SystemError(errno));
        return {};
    }
    // A line ended by CR LF, as a Windows editor writes it, loses its CR; any other CR is part
    // of the line, and the password cannot hold it.
    if (line->endsWith('\r'))
        line->chop(1);
    if (!FitsInCommand(*line)) {
        AProblem = QStringLiteral("A primeira linha do arquivo de senha do FTP \"%1\" contém um "
                                  "caractere CR ou nulo, que não pode fazer parte da senha.")
                       .arg(APath);
        return {};
    }
    return QString::fromUtf8(*line);
}

void ReadPassword(const TMemIniFile &AIni, const QString &AWorkFolder,
                  TTransferSettings &ASettings) {
    const QString passwordFile =
        AIni.ReadString(Section, QStringLiteral("ArquivoSenhaFtp"), QString());
    if (!passwordFile.isEmpty())
        ASettings.PasswordFile =
            QFileInfo(passwordFile).isAbsolute() ? passwordFile : AWorkFolder + passwordFile;
    const QByteArray fromEnvironment = qgetenv("QV_FTP_PASSWORD");
    if (!fromEnvironment.isEmpty()) {
        if (FitsInCommand(fromEnvironment))
            ASettings.Ftp.Password = QString::fromUtf8(fromEnvironment);
        else
            ASettings.PasswordProblem =
                QStringLiteral("A senha do FTP em QV_FTP_PASSWORD contém uma quebra de linha "
                               "(CR ou LF) ou um caractere nulo, que não pode fazer parte da "
                               "senha.");
        return;
    }
    if (ASettings.PasswordFile.isEmpty())
        ASettings.PasswordProblem = MissingSetting(QStringLiteral("ArquivoSenhaFtp"),
                                                   QStringLiteral("ou defina QV_FTP_PASSWORD"));
    else
        ASettings.Ftp.Password =
            ReadPasswordFile(ASettings.PasswordFile, ASettings.PasswordProblem);
}

// ReadInteger is 32 bits wide; a download limit may be larger.
quint64 ReadMaxDownloadBytes(const TMemIniFile &AIni) {
    bool isNumber = false;
    const quint64 bytes =
        AIni.ReadString(Section, QStringLiteral("TamanhoMaximoDownload"), QString())
            .toULongLong(&isNumber);
    return isNumber && bytes > 0 ? bytes : DefaultMaxDownloadBytes;
}

// The file is read as Latin-1, while an administrator's editor may have written the accent in
// UTF-8: the caller tries both readings.
bool NamesImplicit(const QString &AValue) {
    return AValue.compare(QLatin1String("implicito"), Qt::CaseInsensitive) == 0 ||
           AValue.compare(QStringLiteral("implícito"), Qt::CaseInsensitive) == 0;
}

// Only an absent, empty or 0 value leaves TLS off; "implicito" asks for implicit FTPS.
TTlsSettings ReadTls(const TMemIniFile &AIni, const QString &AWorkFolder) {
    TTlsSettings tls;
    const QString active = AIni.ReadString(Section, QStringLiteral("Tls"), QString()).trimmed();
    tls.Enabled = !active.isEmpty() && active != QLatin1String("0");
    tls.Implicit = NamesImplicit(active) || NamesImplicit(QString::fromUtf8(active.toLatin1()));
    const QString caFile = AIni.ReadString(Section, QStringLiteral("ArquivoCa"), QString());
    if (!caFile.isEmpty())
        tls.ArquivoCa = QFileInfo(caFile).isAbsolute() ? caFile : AWorkFolder + caFile;
    return tls;
}

// As TIniFile::ReadInteger reads it.
int ReadInteger(const TMemIniFile &AIni, const QString &AIdent, int ADefault) {
    bool isNumber = false;
    const int value = AIni.ReadString(Section, AIdent, QString()).toInt(&isNumber, 10);
    return isNumber ? value : ADefault;
}

// A proxy that cannot be used stops every web request rather than let it go around the proxy.
void RequireProxy(const QString &AProxy) {
    if (AProxy.isEmpty())
        return;
    const QUrl url(AProxy, QUrl::StrictMode);
    if (url.isValid() && url.scheme().toLower() == QLatin1String("http") && !url.host().isEmpty() &&
        url.userInfo().isEmpty() && url.path().remove(u'/').isEmpty() && !url.hasQuery() &&
        !url.hasFragment())
        return;
    throw ETransferError(TTransferFailure::Settings, CURLE_OK,
                         QStringLiteral("A configuração \"Proxy\" da seção [%1] de "
                                        "QuarvelUpdate.ini (\"%2\") não é um endereço de proxy "
                                        "como http://proxy.hospital:3128, sem usuário nem "
                                        "senha; nada foi enviado.")
                             .arg(Section, AProxy));
}

// HostFtp as the administrator wrote it, in the words of a message.
QString HostSetting(const QString &AHost) {
    return QStringLiteral("A configuração \"HostFtp\" da seção [%1] de QuarvelUpdate.ini (\"%2\")")
        .arg(Section, AHost);
}

// The port a HostFtp address names, when it names one and PortaFtp does not contradict it; a
// problem otherwise.
std::optional<int> AddressPort(const QUrl &AUrl, const TMemIniFile &AIni, const QString &AHost,
                               QString &AProblem) {
    const int port = AUrl.port(-1);
    const int setting = ReadInteger(AIni, QStringLiteral("PortaFtp"), -1);
    if (port < 0)
        return setting < 0 ? std::nullopt : std::optional(setting);
    if (setting >= 0 && setting != port)
        AProblem = HostSetting(AHost) +
                   QStringLiteral(" dá a porta %1, e PortaFtp dá %2; deixe só uma das duas.")
                       .arg(port)
                       .arg(setting);
    return port;
}

// Why the protocol of HostFtp contradicts the Tls setting (ATls as written); empty when it
// does not. "ftps://" is implicit FTPS, which Tls may leave unsaid; "ftp://" is FTP in clear or
// explicit FTPS, as Tls says.
QString ProtocolContradiction(bool AImplicitPrefix, const QString &ATls,
                              const TTlsSettings &ASettings, const QString &AHost) {
    if (AImplicitPrefix && !ATls.isEmpty() && !ASettings.Implicit)
        return HostSetting(AHost) +
               (ASettings.Enabled
                    ? QStringLiteral(" pede FTPS implícito (ftps://), mas Tls=%1 pede FTPS "
                                     "explícito (AUTH TLS); use Tls=implicito, ou retire Tls, "
                                     "para o FTPS implícito, ou escreva ftp:// no lugar de "
                                     "ftps:// para o explícito.")
                    : QStringLiteral(" pede FTPS implícito (ftps://), mas Tls=%1 desliga o TLS; "
                                     "use Tls=implicito, ou retire Tls, para o FTPS implícito, "
                                     "ou escreva o host sem ftps:// para o FTP sem TLS."))
                   .arg(ATls);
    if (!AImplicitPrefix && ASettings.Implicit)
        return HostSetting(AHost) +
               QStringLiteral(" usa ftp://, que é o FTP sem TLS ou com FTPS explícito, mas "
                              "Tls=%1 pede FTPS implícito; escreva ftps:// no lugar de ftp://, "
                              "ou use Tls=1 para o FTPS explícito.")
                   .arg(ATls);
    return {};
}

// HostFtp may name the protocol and the port as an address does: "ftps://name[:port]" is
// implicit FTPS, as Tls=implicito is, and "ftp://name[:port]" FTP in clear or explicit FTPS as
// Tls says. A prefix that contradicts Tls, another protocol, or a user, folder or query in the
// address is a problem that stops every FTP request, since guessing would send the password
// where the administrator did not mean it to go.
void ReadFtpAddress(const TMemIniFile &AIni, TTransferSettings &ASettings) {
    const QString host = ASettings.Ftp.Host;
    const qsizetype separator = host.indexOf(QLatin1String("://"));
    if (separator < 0)
        return;
    const QUrl url(host, QUrl::StrictMode);
    const QString scheme = host.first(separator).toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !url.path().remove(u'/').isEmpty() || url.hasQuery() || url.hasFragment() ||
        (scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps"))) {
        ASettings.HostProblem =
            HostSetting(host) +
            QStringLiteral(" não é um nome de servidor FTP como "
                           "ftp.exemplo.com.br, ftp://ftp.exemplo.com.br ou "
                           "ftps://ftp.exemplo.com.br:990 (FTPS implícito), "
                           "sem usuário, pasta nem consulta; nada foi enviado.");
        return;
    }
    const bool implicitPrefix = scheme == QLatin1String("ftps");
    const QString tls = AIni.ReadString(Section, QStringLiteral("Tls"), QString()).trimmed();
    ASettings.HostProblem = ProtocolContradiction(implicitPrefix, tls, ASettings.Tls, host);
    if (implicitPrefix)
        ASettings.Tls.Enabled = ASettings.Tls.Implicit = true;
    ASettings.Ftp.Host = url.host();
    QString portProblem;
    const std::optional<int> port = AddressPort(url, AIni, host, portProblem);
    if (ASettings.HostProblem.isEmpty())
        ASettings.HostProblem = portProblem;
    ASettings.Ftp.Port = port.value_or(ASettings.Tls.Implicit ? 990 : 21);
}

} // namespace

TTransferSettings LoadTransferSettings(const QString &AWorkFolder, const QByteArray &AContent) {
    const TMemIniFile ini(AContent);
    TTransferSettings settings;
    settings.Ftp.Host = ini.ReadString(Section, QStringLiteral("HostFtp"), QString());
    settings.Ftp.User = ini.ReadString(Section, QStringLiteral("UsuarioFtp"), QString());
    settings.HostWeb = ini.ReadString(Section, QStringLiteral("HostWeb"), QString());
    settings.FilesUrl = ini.ReadString(Section, QStringLiteral("UrlArquivos"), QString()).trimmed();
    settings.Proxy = ini.ReadString(Section, QStringLiteral("Proxy"), QString()).trimmed();
    settings.MaxDownloadBytes = ReadMaxDownloadBytes(ini);
    settings.Tls = ReadTls(ini, AWorkFolder);
    // Implicit FTPS has a port of its own.
    settings.Ftp.Port =
        ReadInteger(ini, QStringLiteral("PortaFtp"), settings.Tls.Implicit ? 990 : 21);
    ReadFtpAddress(ini, settings);
    settings.Ftp.Tls = settings.Tls;
    ReadPassword(ini, AWorkFolder, settings);
    return settings;
}

TTransferSettings LoadTransferSettings(const QString &AWorkFolder, const QString &ASettingsFile) {
    return LoadTransferSettings(AWorkFolder,
                                IniFileContent(AWorkFolder + ASettingsFile).value_or(QByteArray()));
}

void TTransferSettings::RequireFtp() const {
    if (Ftp.Host.isEmpty())
        throw ETransferError(TTransferFailure::Settings, CURLE_OK,
                             MissingSetting(QStringLiteral("HostFtp")));
    if (!HostProblem.isEmpty())
        throw ETransferError(TTransferFailure::Settings, CURLE_OK, HostProblem);
    if (Ftp.User.isEmpty())
        throw ETransferError(TTransferFailure::Settings, CURLE_OK,
                             MissingSetting(QStringLiteral("UsuarioFtp")));
    if (!PasswordProblem.isEmpty())
        throw ETransferError(TTransferFailure::Settings, CURLE_OK, PasswordProblem);
}

void TTransferSettings::RequireWeb() const {
    if (HostWeb.isEmpty())
        throw ETransferError(TTransferFailure::Settings, CURLE_OK,
                             MissingSetting(QStringLiteral("HostWeb")));
    RequireProxy(Proxy);
}

void TTransferSettings::RequireFilesUrl(bool ASignedList) const {
    const QUrl url(FilesUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw ETransferError(TTransferFailure::Settings, CURLE_OK,
                             QStringLiteral("A configuração \"UrlArquivos\" da seção [%1] de "
                                            "QuarvelUpdate.ini (\"%2\") não é um endereço http "
                                            "ou https válido, sem usuário, senha ou consulta.")
                                 .arg(Section, FilesUrl));
    if (scheme == QLatin1String("http") && !ASignedList)
        throw ETransferError(
            TTransferFailure::Settings, CURLE_OK,
            QStringLiteral("A configuração \"UrlArquivos\" da seção [%1] de QuarvelUpdate.ini "
                           "(\"%2\") usa http sem criptografia, que só é aceito quando a lista "
                           "de atualizações precisa ser assinada (ChavePublica na seção "
                           "[Seguranca]); use um endereço https.")
                .arg(Section, FilesUrl));
    RequireProxy(Proxy);
}
