/*
 * Drives external commands to make test keys and sign files with them. The key pair comes first:
 * both signing functions take the secret key path from the structure it returns. Failing to make a
 * key ends the test program, while a failed signing returns false to the caller.
 */
#include "MinisignTool.h"

#include "TestFiles.h"

#include <QProcess>
#include <QStringList>

TChaveDeTeste NovaChaveMinisign(const QString &AFolder, const QString &ANome) {
    const QString prefix = AFolder + u'/' + ANome;
    QProcess minisign;
    // Without a password (-W) the command has nothing to prompt for; -f lets it replace an
    // existing pair of that name.
    minisign.start(QStringLiteral("minisign"),
                   {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
                    QStringLiteral("-p"), prefix + QStringLiteral(".pub"), QStringLiteral("-s"),
                    prefix + QStringLiteral(".sec")});
    if (!minisign.waitForFinished(30000) || minisign.exitCode() != 0)
        qFatal("minisign could not make a key: %s", minisign.readAllStandardError().constData());
    // "untrusted comment: minisign public key <id>", then the key itself.
    const QList<QByteArray> lines = FileContent(prefix + QStringLiteral(".pub")).split('\n');
    // Takes what follows the last space. An id of 14 digits then gets two zeros in front to make
    // 16.
    const QByteArray id = lines.value(0).mid(lines.value(0).lastIndexOf(' ') + 1);
    return {QString::fromLatin1(lines.value(1).trimmed()),
            QString::fromLatin1(id).rightJustified(16, u'0'), prefix + QStringLiteral(".sec")};
}

bool AssinaComMinisign(const QString &AFile, const TChaveDeTeste &AChave,
                       const QString &AComentario, bool ALegado) {
    QStringList arguments{QStringLiteral("-S"),
                          QStringLiteral("-s"),
                          AChave.ArquivoSecreto,
                          QStringLiteral("-m"),
                          AFile,
                          QStringLiteral("-t"),
                          AComentario};
    if (ALegado)
        arguments.append(QStringLiteral("-l"));
    QProcess minisign;
    minisign.start(QStringLiteral("minisign"), arguments);
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    return minisign.waitForFinished(30000) && minisign.exitStatus() == QProcess::NormalExit &&
           minisign.exitCode() == 0;
}

bool AssinaBuild(const QString &AFile, const TChaveDeTeste &AChave, const QString &ASaida) {
    QProcess command;
    command.setStandardOutputFile(QProcess::nullDevice());
    // Started through bash, the script needs no execute permission.
    command.start(QStringLiteral("bash"),
                  {QStringLiteral(QV_ASSINAR_BUILD), QStringLiteral("--chave"),
                   AChave.ArquivoSecreto, AFile, ASaida});
    return command.waitForFinished(30000) && command.exitStatus() == QProcess::NormalExit &&
           command.exitCode() == 0;
}
