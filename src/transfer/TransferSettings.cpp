#include "TransferSettings.h"

#include "QVError.h"
#include "TIniFile.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

const QString Section = QStringLiteral("Servidores");

QString MissingSetting(const QString &AKey) {
    return QStringLiteral("A configuração \"%1\" da seção [%2] de QuarvelUpdate.ini não está "
                          "preenchida.")
        .arg(AKey, Section);
}

// The password file must be readable by its owner only, as ssh asks of a private key.
QString ReadPasswordFile(const QString &APath, QString &AProblem) {
    struct stat status {};
    if (stat(QFile::encodeName(APath).constData(), &status) != 0) {
        AProblem = QStringLiteral("O arquivo de senha do FTP \"%1\" não existe.").arg(APath);
        return {};
    }
    if (status.st_mode & (S_IRWXG | S_IRWXO)) {
        AProblem = QStringLiteral("O arquivo de senha do FTP \"%1\" pode ser lido por outros "
                                  "usuários (permissões %2); deixe-o legível só pelo dono "
                                  "(chmod 600) para que seja usado.")
                       .arg(APath)
                       .arg(status.st_mode & 0777, 3, 8, QChar(u'0'));
        return {};
    }
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        AProblem = QStringLiteral("Não foi possível ler o arquivo de senha do FTP \"%1\": %2")
                       .arg(APath, file.errorString());
        return {};
    }
    return QString::fromUtf8(file.readLine()).remove(u'\r').remove(u'\n');
}

} // namespace

TTransferSettings LoadTransferSettings(const QString &AWorkFolder, const QString &ASettingsFile) {
    const TIniFile ini(AWorkFolder + ASettingsFile);
    TTransferSettings settings;
    settings.Ftp.Host = ini.ReadString(Section, QStringLiteral("HostFtp"), QString());
    settings.Ftp.Port = ini.ReadInteger(Section, QStringLiteral("PortaFtp"), 21);
    settings.Ftp.User = ini.ReadString(Section, QStringLiteral("UsuarioFtp"), QString());
    settings.HostWeb = ini.ReadString(Section, QStringLiteral("HostWeb"), QString());

    const QByteArray fromEnvironment = qgetenv("QV_FTP_PASSWORD");
    if (!fromEnvironment.isEmpty()) {
        settings.Ftp.Password = QString::fromUtf8(fromEnvironment);
        return settings;
    }
    const QString passwordFile =
        ini.ReadString(Section, QStringLiteral("ArquivoSenhaFtp"), QString());
    if (passwordFile.isEmpty())
        settings.PasswordProblem = MissingSetting(QStringLiteral("ArquivoSenhaFtp")) +
                                   QStringLiteral(" (ou defina QV_FTP_PASSWORD)");
    else
        settings.Ftp.Password = ReadPasswordFile(
            QFileInfo(passwordFile).isAbsolute() ? passwordFile : AWorkFolder + passwordFile,
            settings.PasswordProblem);
    return settings;
}

void TTransferSettings::RequireFtp() const {
    if (Ftp.Host.isEmpty())
        throw EQVError(MissingSetting(QStringLiteral("HostFtp")));
    if (Ftp.User.isEmpty())
        throw EQVError(MissingSetting(QStringLiteral("UsuarioFtp")));
    if (!PasswordProblem.isEmpty())
        throw EQVError(PasswordProblem);
}

void TTransferSettings::RequireWeb() const {
    if (HostWeb.isEmpty())
        throw EQVError(MissingSetting(QStringLiteral("HostWeb")));
}
