/*
 * Checks how LoadTransferSettings turns QuarvelUpdate.ini, the QV_FTP_PASSWORD variable and the
 * password file into settings, and which of those settings RequireFtp and RequireFilesUrl refuse.
 * Loading must not throw even for values that cannot be used; their problem comes out later, as an
 * exception from the Require call. A test function writes the ini into one temporary folder, loads
 * it, compares the fields and, where a request could be refused, makes the Require call and
 * compares the message. The rows come from the matching _data functions, and init and cleanup run
 * around each row because the folder and the environment are shared.
 */
#include "TestFiles.h"
#include "platform/QVError.h"
#include "transfer/TransferSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends with a line break and has no section after [Servidores], so a test can append lines and
// they still belong to that section. It leaves out PortaFtp and Tls: rows that expect port 21 or
// TLS off with this text depend on that.
const QByteArray CompleteSettings = "[Servidores]\r\nHostFtp=ftp.quarvel.com.br\r\n"
                                    "UsuarioFtp=cliente\r\nArquivoSenhaFtp=senha.ftp\r\n"
                                    "HostWeb=www.quarvel.com.br\r\n";

} // namespace

// One object serves all rows, and Qt Test calls a _data function on it before that function's rows
// run. The folder's path is therefore already known there, and expected messages and paths can be
// built from Work().
class TestTransferSettings : public QObject {
    Q_OBJECT

private:
    // Created with the test object and deleted with it, not per row. The ini stays from one row to
    // the next, so a test has to write its own before loading.
    QTemporaryDir FFolder;

    // The slash at the end is needed because file names are appended to the result directly.
    QString Work() const { return FFolder.path() + u'/'; }

    // Sets the permissions after the content is written, so the file ends with the row's
    // permissions whatever the umask gave it. By default a failed QVERIFY returns from this helper
    // alone: the row is marked as failed, but its test function goes on.
    void WriteFile(const QString &AName, const QByteArray &AContent,
                   QFile::Permissions APermissions) {
        QVERIFY(WriteFileContent(Work() + AName, AContent));
        QVERIFY(QFile::setPermissions(Work() + AName, APermissions));
    }

    // Whatever a row left at the password file's names.
    void RemovePasswordFiles() {
        // Results are ignored because usually some of these names don't exist. Removing a link
        // leaves its target in place, so senha-real.ftp has a removal of its own. QFile::remove
        // does not take away a folder, hence the rmdir, which works because the folder row leaves
        // its folder empty.
        QFile::remove(Work() + QStringLiteral("senha.ftp"));
        QDir(Work()).rmdir(QStringLiteral("senha.ftp"));
        QFile::remove(Work() + QStringLiteral("senha-real.ftp"));
    }

    // The password and the problem that the settings report, checked against the row's.
    void CheckPassword(const QString &APassword, const QString &AProblem) {
        // Loaded outside the try block: an exception here is a failure of the row, not the refusal
        // it expects.
        const TTransferSettings settings = LoadTransferSettings(Work());
        // A refused file must also leave the password empty, so the rows with a problem expect an
        // empty string here.
        QCOMPARE(settings.Ftp.Password, APassword);
        try {
            settings.RequireFtp();
            QVERIFY2(AProblem.isEmpty(), "the settings were accepted");
        } catch (const EQVError &error) {
            // The emptiness test is needed because any string contains the empty one; without it,
            // a refusal in a row that expects acceptance would pass.
            QVERIFY2(!AProblem.isEmpty() && error.Message().contains(AProblem),
                     qPrintable(error.Message()));
            // The passwords in the rows' files start with "Senh4", so this finds a message that
            // repeats the password or its beginning, for example the part before a CR in
            // "Senh4\rTeste".
            QVERIFY(!error.Message().contains(QStringLiteral("Senh4")));
        }
    }

private slots:
    // Runs before each row. A link left at senha.ftp would send the next row's content to another
    // file, a folder would block the write, and the "missing" row needs the name to be free.
    void init() { RemovePasswordFiles(); }
    // The variable belongs to the whole process and wins over the file, so one left set would
    // decide the password of later rows. Qt Test calls this after a failed row as well.
    void cleanup() { qunsetenv("QV_FTP_PASSWORD"); }

    // An empty environment column means that the variable is not set. The mode is an octal number
    // applied to senha.ftp, which holds "Senh4Teste" as its first line in all rows. The problem is
    // a fragment of the expected message, and empty means that the settings are accepted.
    void ftpSettings_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<int>("passwordMode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");

        const QString unsafeEnvironment =
            QStringLiteral("A senha do FTP em QV_FTP_PASSWORD contém uma quebra de linha (CR ou "
                           "LF) ou um caractere nulo, que não pode fazer parte da senha.");
        QTest::newRow("password file of its owner")
            << CompleteSettings << QByteArray() << 0600 << "Senh4Teste"
            << "";
        // Mode 0644 would get the file refused if it were consulted, so acceptance shows that the
        // variable makes the file's state irrelevant.
        QTest::newRow("environment wins over the file")
            << CompleteSettings << QByteArray("0utr4Senha") << 0644 << "0utr4Senha"
            << "";
        // The file is usable in this row and the next, yet the password stays empty: a bad
        // variable is reported, with no fall back to the file. The CR at the end in the next row
        // is not trimmed away either.
        QTest::newRow("environment with a LF")
            << CompleteSettings << QByteArray("Senh4\nTeste") << 0600 << "" << unsafeEnvironment;
        QTest::newRow("environment with a CR")
            << CompleteSettings << QByteArray("Senh4Teste\r") << 0600 << "" << unsafeEnvironment;
        QTest::newRow("file readable by others")
            << CompleteSettings << QByteArray() << 0644 << ""
            << "pode ser lido por outros usuários (permissões 644)";
        QTest::newRow("file readable by the group")
            << CompleteSettings << QByteArray() << 0640 << ""
            << "(permissões 640)";
        // The password is still loaded when another setting is missing, so "x" is expected along
        // with the complaint about the host. The quotes in the fragment require the setting's
        // exact name in the message.
        QTest::newRow("no host") << QByteArray("[Servidores]\r\nUsuarioFtp=cliente\r\n")
                                 << QByteArray("x") << 0600 << "x"
                                 << "\"HostFtp\"";
        QTest::newRow("no account")
            << QByteArray("[servidores]\r\nhostftp=ftp\r\n") << QByteArray("x") << 0600 << "x"
            << "\"UsuarioFtp\"";
        QTest::newRow("no password file named")
            << QByteArray("[Servidores]\r\nHostFtp=ftp\r\nUsuarioFtp=cliente\r\n") << QByteArray()
            << 0600 << ""
            << "\"ArquivoSenhaFtp\"";
    }

    void ftpSettings() {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, environment);
        QFETCH(int, passwordMode);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        WriteFile(QStringLiteral("QuarvelUpdate.ini"), ini, QFile::ReadOwner | QFile::WriteOwner);
        // Translates the octal mode into Qt's flags. For 0640, the 0600 bits give read and write
        // to the owner, 040 gives read to the group, and 004 gives nothing because 0640 & 004 is
        // 0. Other bits, such as write for the group, are not carried over, so a row that needs
        // them needs another term here.
        WriteFile(QStringLiteral("senha.ftp"), "Senh4Teste\r\nsegunda linha\r\n",
                  QFile::Permissions(QFileDevice::Permission(
                      (passwordMode & 0600 ? QFile::ReadOwner | QFile::WriteOwner : 0) |
                      (passwordMode & 040 ? QFile::ReadGroup : 0) |
                      (passwordMode & 004 ? QFile::ReadOther : 0))));
        if (!environment.isEmpty())
            qputenv("QV_FTP_PASSWORD", environment);

        const TTransferSettings settings = LoadTransferSettings(Work());
        QCOMPARE(settings.Ftp.Password, password);
        try {
            settings.RequireFtp();
            QVERIFY2(problem.isEmpty(), "the settings were accepted");
            // Reached in accepted rows alone. Those use CompleteSettings, so the host and the
            // account are fixed here instead of being columns; 21 is the port when PortaFtp is
            // absent.
            QCOMPARE(settings.Ftp.Host, QStringLiteral("ftp.quarvel.com.br"));
            QCOMPARE(settings.Ftp.Port, 21);
            QCOMPARE(settings.Ftp.User, QStringLiteral("cliente"));
        } catch (const EQVError &error) {
            QVERIFY2(!problem.isEmpty() && error.Message().contains(problem),
                     qPrintable(error.Message()));
            QVERIFY(!error.Message().contains(QStringLiteral("Senh4")));
        }
    }

    // The password is the file's first line. The file must be a regular file of the user who
    // runs the updater (or of root) that only its owner may read; a link leads only to such a
    // file.
    void passwordFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");

        // A negative owner means that the file keeps the user who created it, the one running the
        // test.
        const int runner = -1;
        // Messages name the configured path even when it is a link, so the link rows also expect
        // senha.ftp and not senha-real.ftp.
        const QString path = Work() + QStringLiteral("senha.ftp");
        const QString unsafeLine =
            QStringLiteral("A primeira linha do arquivo de senha do FTP \"%1\" contém um "
                           "caractere CR ou nulo, que não pode fazer parte da senha.")
                .arg(path);
        // The uid 65534 is written out in the text and must equal the owner column of the rows
        // that use it. The two arg calls fill the markers from the lowest number up: the path goes
        // to %1, then the effective uid to %2.
        const QString otherOwner =
            QStringLiteral("O arquivo de senha do FTP \"%1\" pertence a outro usuário (uid "
                           "65534); ele deve pertencer ao usuário que executa o atualizador (uid "
                           "%2) ou ao root.")
                .arg(path)
                .arg(geteuid());
        QTest::newRow("lines ended by CR LF")
            << "file" << QByteArray("Senh4Teste\r\nsegunda linha\r\n") << 0600 << runner
            << "Senh4Teste"
            << "";
        QTest::newRow("lines ended by LF")
            << "file" << QByteArray("Senh4Teste\nsegunda linha\n") << 0600 << runner << "Senh4Teste"
            << "";
        QTest::newRow("no line break")
            << "file" << QByteArray("Senh4Teste") << 0600 << runner << "Senh4Teste"
            << "";
        QTest::newRow("CR inside the line")
            << "file" << QByteArray("Senh4\rTeste\r\n") << 0600 << runner << "" << unsafeLine;
        // One CR before the LF counts as part of the line break. The other remains in the line and
        // makes it unusable, so the line is not stripped of all its CRs.
        QTest::newRow("two CRs before the LF")
            << "file" << QByteArray("Senh4Teste\r\r\n") << 0600 << runner << "" << unsafeLine;
        // The length is needed because the constructor would otherwise stop at the NUL and keep
        // just "Senh4". It counts 5 characters, the NUL, 5 more and the LF: 12.
        QTest::newRow("NUL inside the line")
            << "file" << QByteArray("Senh4\0Teste\n", 12) << 0600 << runner << "" << unsafeLine;
        QTest::newRow("file of another user")
            << "file" << QByteArray("Senh4Teste\n") << 0600 << 65534 << "" << otherOwner;
        QTest::newRow("link to a file of its owner")
            << "link" << QByteArray("Senh4Teste\n") << 0600 << runner << "Senh4Teste"
            << "";
        // The mode is given to the target, and 640 in the message shows that the target's
        // permissions are judged, not those of the link.
        QTest::newRow("link to a file the group may read")
            << "link" << QByteArray("Senh4Teste\n") << 0640 << runner << ""
            << QStringLiteral("O arquivo de senha do FTP \"%1\" pode ser lido por outros "
                              "usuários (permissões 640); deixe-o legível só pelo dono (chmod "
                              "600) para que seja usado.")
                   .arg(path);
        QTest::newRow("link to a file of another user")
            << "link" << QByteArray("Senh4Teste\n") << 0600 << 65534 << "" << otherOwner;
        // The mode and the content are not used for a folder or a missing file; they just fill the
        // columns.
        QTest::newRow("folder") << "folder" << QByteArray() << 0700 << runner << ""
                                << QStringLiteral("O arquivo de senha do FTP \"%1\" não é um "
                                                  "arquivo comum.")
                                       .arg(path);
        QTest::newRow("missing")
            << "missing" << QByteArray() << 0600 << runner << ""
            << QStringLiteral("O arquivo de senha do FTP \"%1\" não existe.").arg(path);
    }

    void passwordFile() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(int, owner);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        WriteFile(QStringLiteral("QuarvelUpdate.ini"), CompleteSettings,
                  QFile::ReadOwner | QFile::WriteOwner);
        // The real file, which receives the content, the mode and the owner. In a link row it has
        // another name, and senha.ftp becomes the link to it.
        const QString file =
            Work() + (kind == QLatin1String("link") ? QStringLiteral("senha-real.ftp")
                                                    : QStringLiteral("senha.ftp"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(Work()).mkdir(QStringLiteral("senha.ftp")));
        if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
            QVERIFY(WriteFileContent(file, content));
            // Uses chmod so that the octal number in the row is exactly the file's mode, with no
            // translation into Qt's flags.
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        }
        // The target is given without a folder. The system resolves it from the folder that holds
        // the link, so the test's current folder doesn't matter.
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(QStringLiteral("senha-real.ftp"),
                                Work() + QStringLiteral("senha.ftp")));
        if (owner >= 0) {
            // Skips just the current row, so the other rows still run for an ordinary user. The
            // rows with an owner are checked only when the test runs as root.
            if (geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            // A group of -1 tells chown to leave the group as it is.
            QCOMPARE(::chown(QFile::encodeName(file).constData(), uid_t(owner), gid_t(-1)), 0);
        }
        CheckPassword(password, problem);
    }

    // Only an absent, empty or 0 value leaves TLS off; "implicito" (any case, with or without its
    // accent) asks for implicit FTPS, whose port is 990 unless PortaFtp names another. The
    // authorities' file is relative to the work folder unless absolute. The FTP server carries
    // the same settings.
    void tls_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("implicit");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("caFile");
        QTest::newRow("absent") << QByteArray() << false << false << 21 << "";
        QTest::newRow("on, system's store") << QByteArray("Tls=1\r\n") << true << false << 21 << "";
        // The authorities' file is resolved to its full path even with TLS off. No row creates
        // that file, since loading is expected to give the path whether or not it exists.
        QTest::newRow("off") << QByteArray("Tls=0\r\nArquivoCa=ca.pem\r\n") << false << false << 21
                             << Work() + "ca.pem";
        QTest::newRow("empty") << QByteArray("Tls=\r\n") << false << false << 21 << "";
        QTest::newRow("on, file in the work folder, other case")
            << QByteArray("tls=1\r\narquivoca=certificados/ca.pem\r\n") << true << false << 21
            << Work() + "certificados/ca.pem";
        QTest::newRow("on, absolute file")
            << QByteArray("Tls=1\r\nArquivoCa=/etc/quarvel/ca.pem\r\n") << true << false << 21
            << "/etc/quarvel/ca.pem";
        QTest::newRow("a value that is not 0")
            << QByteArray("Tls=sim\r\n") << true << false << 21 << "";
        QTest::newRow("implicit FTPS")
            << QByteArray("Tls=implicito\r\n") << true << true << 990 << "";
        // In Latin-1 the accented letter is the single byte 0xED, and in the UTF-8 row below it is
        // the pair C3 AD; both must be understood. The spaces around the value must be ignored
        // too.
        QTest::newRow("implicit FTPS, accent in Latin-1 and case, port of its own")
            << QString::fromUtf8("Tls= Implícito \r\nPortaFtp=2990\r\n").toLatin1() << true << true
            << 2990 << "";
        // The literal is split because "c" is a hexadecimal digit: written in one piece, \xad
        // would take in the "c" of "cito" and form a different, too large escape.
        QTest::newRow("implicit FTPS, accent in UTF-8") << QByteArray("Tls=impl\xc3\xad"
                                                                      "cito\r\n")
                                                        << true << true << 990 << "";
        // An empty PortaFtp counts as absent, not as port 0.
        QTest::newRow("explicit FTPS keeps port 21 with PortaFtp absent")
            << QByteArray("Tls=1\r\nPortaFtp=\r\n") << true << false << 21 << "";
    }

    void tls() {
        QFETCH(QByteArray, lines);
        QFETCH(bool, active);
        QFETCH(bool, implicit);
        QFETCH(int, port);
        QFETCH(QString, caFile);
        WriteFile(QStringLiteral("QuarvelUpdate.ini"), CompleteSettings + lines,
                  QFile::ReadOwner | QFile::WriteOwner);
        const TTransferSettings settings = LoadTransferSettings(Work());
        QCOMPARE(settings.Tls.Enabled, active);
        QCOMPARE(settings.Tls.Implicit, implicit);
        QCOMPARE(settings.Tls.ArquivoCa, caFile);
        // The FTP server has a Tls of its own, compared separately so that a value that reaches
        // one and not the other is noticed.
        QCOMPARE(settings.Ftp.Tls.Enabled, active);
        QCOMPARE(settings.Ftp.Tls.Implicit, implicit);
        QCOMPARE(settings.Ftp.Tls.ArquivoCa, caFile);
        QCOMPARE(settings.Ftp.Port, port);
    }

    // HostFtp written as an address: "ftps://" is implicit FTPS (port 990 unless the address or
    // PortaFtp names another), "ftp://" FTP in clear or explicit FTPS as Tls says; a prefix or a
    // port that contradicts the other settings, or an address that names more than a server,
    // stops every FTP request with a message that names both settings. %1 stands for the host
    // setting's start in the message.
    void ftpAddress_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("implicit");
        QTest::addColumn<QString>("problem");
        QTest::newRow("ftps:// alone") << "ftps://ftp.quarvel.com.br" << QByteArray()
                                       << "ftp.quarvel.com.br" << 990 << true << true << "";
        QTest::newRow("ftps:// with its port, in capitals, with Tls=implicito")
            << "FTPS://ftp.quarvel.com.br:2990" << QByteArray("Tls=implicito\r\n")
            << "ftp.quarvel.com.br" << 2990 << true << true << "";
        // A lone slash after the port is accepted, unlike the folder in the last row, and the same
        // port given twice is no contradiction.
        QTest::newRow("ftps:// and the same port in PortaFtp")
            << "ftps://10.0.0.5:990/" << QByteArray("PortaFtp=990\r\n") << "10.0.0.5" << 990 << true
            << true << "";
        QTest::newRow("ftp:// in clear") << "ftp://ftp.quarvel.com.br" << QByteArray()
                                         << "ftp.quarvel.com.br" << 21 << false << false << "";
        QTest::newRow("ftp:// with explicit FTPS and PortaFtp")
            << "ftp://ftp.quarvel.com.br" << QByteArray("Tls=1\r\nPortaFtp=2121\r\n")
            << "ftp.quarvel.com.br" << 2121 << true << false << "";
        QTest::newRow("ftps:// against explicit FTPS")
            << "ftps://ftp.quarvel.com.br" << QByteArray("Tls=1\r\n") << "ftp.quarvel.com.br" << 990
            << true << true
            << "%1 pede FTPS implícito (ftps://), mas Tls=1 pede FTPS explícito (AUTH TLS); use "
               "Tls=implicito, ou retire Tls, para o FTPS implícito, ou escreva ftp:// no lugar de "
               "ftps:// para o explícito.";
        QTest::newRow("ftps:// against TLS off")
            << "ftps://ftp.quarvel.com.br" << QByteArray("Tls=0\r\n") << "ftp.quarvel.com.br" << 990
            << true << true
            << "%1 pede FTPS implícito (ftps://), mas Tls=0 desliga o TLS; use Tls=implicito, ou "
               "retire Tls, para o FTPS implícito, ou escreva o host sem ftps:// para o FTP sem "
               "TLS.";
        QTest::newRow("ftp:// against implicit FTPS")
            << "ftp://ftp.quarvel.com.br" << QByteArray("Tls=implicito\r\n") << "ftp.quarvel.com.br"
            << 990 << true << true
            << "%1 usa ftp://, que é o FTP sem TLS ou com FTPS explícito, mas Tls=implicito pede "
               "FTPS implícito; escreva ftps:// no lugar de ftp://, ou use Tls=1 para o FTPS "
               "explícito.";
        // The port in the address wins over PortaFtp in the loaded value, 990 over 21, although
        // RequireFtp then refuses the pair.
        QTest::newRow("port against PortaFtp")
            << "ftps://ftp.quarvel.com.br:990" << QByteArray("PortaFtp=21\r\n")
            << "ftp.quarvel.com.br" << 990 << true << true
            << "%1 dá a porta 990, e PortaFtp dá 21; deixe só uma das duas.";
        const QString notAServer = QStringLiteral(
            "%1 não é um nome de servidor FTP como ftp.exemplo.com.br, ftp://ftp.exemplo.com.br "
            "ou ftps://ftp.exemplo.com.br:990 (FTPS implícito), sem usuário, pasta nem consulta; "
            "nada foi enviado.");
        QTest::newRow("another protocol")
            << "https://ftp.quarvel.com.br" << QByteArray() << "https://ftp.quarvel.com.br" << 21
            << false << false << notAServer;
        QTest::newRow("a user in the address")
            << "ftps://cliente@ftp.quarvel.com.br" << QByteArray()
            << "ftps://cliente@ftp.quarvel.com.br" << 21 << false << false << notAServer;
        QTest::newRow("a folder in the address")
            << "ftp://ftp.quarvel.com.br/hospitalar" << QByteArray()
            << "ftp://ftp.quarvel.com.br/hospitalar" << 21 << false << false << notAServer;
    }

    void ftpAddress() {
        QFETCH(QString, host);
        QFETCH(QByteArray, lines);
        QFETCH(QString, name);
        QFETCH(int, port);
        QFETCH(bool, active);
        QFETCH(bool, implicit);
        QFETCH(QString, problem);
        // This ini names no password file, so without the variable RequireFtp would have a missing
        // password to complain about and the accepted rows would fail.
        qputenv("QV_FTP_PASSWORD", "Senh4");
        WriteFile(QStringLiteral("QuarvelUpdate.ini"),
                  "[Servidores]\r\nHostFtp=" + host.toLatin1() + "\r\nUsuarioFtp=cliente\r\n" +
                      lines,
                  QFile::ReadOwner | QFile::WriteOwner);
        const TTransferSettings settings = LoadTransferSettings(Work());
        QCOMPARE(settings.Ftp.Host, name);
        QCOMPARE(settings.Ftp.Port, port);
        QCOMPARE(settings.Ftp.Tls.Enabled, active);
        QCOMPARE(settings.Ftp.Tls.Implicit, implicit);
        QCOMPARE(settings.Tls.Implicit, implicit);
        try {
            settings.RequireFtp();
            // Reached when nothing was thrown. A null QString equals an empty one, so accepted
            // rows pass, and in the others the failure prints the message that was expected.
            QCOMPARE(QString(), problem);
        } catch (const ETransferError &error) {
            QCOMPARE(error.Kind(), TTransferFailure::Settings);
            QCOMPARE(error.Message(),
                     QString(problem).arg(QStringLiteral("A configuração \"HostFtp\" da seção "
                                                         "[Servidores] de QuarvelUpdate.ini "
                                                         "(\"%1\")")
                                              .arg(host)));
        }
    }

    void maxDownloadBytes_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<quint64>("bytes");
        // The default limit, 2 × 1024 × 1024 × 1024 bytes. It is also the expected result for
        // zero, negative and unreadable values, so a bad limit neither removes the limit nor
        // blocks downloads.
        QTest::newRow("missing") << QByteArray() << quint64(2147483648);
        QTest::newRow("one MiB") << QByteArray("TamanhoMaximoDownload=1048576") << quint64(1048576);
        // Larger than 4294967295, the highest 32-bit value; a limit read through a 32-bit type
        // would not come back as 5000000000.
        QTest::newRow("beyond 32 bits, other case")
            << QByteArray("tamanhomaximodownload=5000000000") << quint64(5000000000);
        QTest::newRow("zero") << QByteArray("TamanhoMaximoDownload=0") << quint64(2147483648);
        QTest::newRow("negative") << QByteArray("TamanhoMaximoDownload=-5") << quint64(2147483648);
        // The number is not read up to the first letter: "10MB" gives the default, not 10 bytes.
        QTest::newRow("with a unit")
            << QByteArray("TamanhoMaximoDownload=10MB") << quint64(2147483648);
        QTest::newRow("empty") << QByteArray("TamanhoMaximoDownload=") << quint64(2147483648);
    }

    void maxDownloadBytes() {
        QFETCH(QByteArray, line);
        QFETCH(quint64, bytes);
        // Rows carry their line without a line break, which is added here; the "missing" row just
        // gets a blank line.
        WriteFile(QStringLiteral("QuarvelUpdate.ini"), CompleteSettings + line + "\r\n",
                  QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(LoadTransferSettings(Work()).MaxDownloadBytes, bytes);
    }

    void webServerOfTheFiles_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("signedList");
        QTest::addColumn<QString>("problem");
        const QString invalid =
            QStringLiteral("A configuração \"UrlArquivos\" da seção [Servidores] de "
                           "QuarvelUpdate.ini (\"%1\") não é um endereço http ou https válido, "
                           "sem usuário, senha ou consulta.");
        const QString badProxy =
            QStringLiteral("A configuração \"Proxy\" da seção [Servidores] de QuarvelUpdate.ini "
                           "(\"%1\") não é um endereço de proxy como "
                           "http://proxy.hospital:3128, sem usuário nem senha; nada foi enviado.");
        QTest::newRow("https") << QByteArray("UrlArquivos=https://cdn.example/quarvel/") << false
                               << "";
        QTest::newRow("https with a proxy")
            << QByteArray("UrlArquivos=https://cdn.example/q\r\nProxy=http://proxy.hospital:3128")
            << false << "";
        QTest::newRow("http, signed list")
            << QByteArray("UrlArquivos=http://espelho.hospital/quarvel/") << true << "";
        // The same address as in the row above, so the signedList argument alone makes the
        // difference between acceptance and refusal.
        QTest::newRow("http, list not signed")
            << QByteArray("UrlArquivos=http://espelho.hospital/quarvel/") << false
            << QStringLiteral("A configuração \"UrlArquivos\" da seção [Servidores] de "
                              "QuarvelUpdate.ini (\"http://espelho.hospital/quarvel/\") usa "
                              "http sem criptografia, que só é aceito quando a lista de "
                              "atualizações precisa ser assinada (ChavePublica na seção "
                              "[Seguranca]); use um endereço https.");
        // This row and the next three pass true for the signed list, so the refusal comes from the
        // address itself and not from the rule about unencrypted http.
        QTest::newRow("ftp") << QByteArray("UrlArquivos=ftp://ftp.quarvel.com.br/") << true
                             << invalid.arg("ftp://ftp.quarvel.com.br/");
        QTest::newRow("no host") << QByteArray("UrlArquivos=https:///quarvel/") << true
                                 << invalid.arg("https:///quarvel/");
        QTest::newRow("with a password") << QByteArray("UrlArquivos=https://user:pw@cdn.example/")
                                         << true << invalid.arg("https://user:pw@cdn.example/");
        QTest::newRow("with a query") << QByteArray("UrlArquivos=https://cdn.example/?a=1") << true
                                      << invalid.arg("https://cdn.example/?a=1");
        // The files' address is valid in the proxy rows, so the complaint can come only from
        // Proxy: RequireFilesUrl checks both settings.
        QTest::newRow("proxy without scheme")
            << QByteArray("UrlArquivos=https://cdn.example/\r\nProxy=proxy.hospital:3128") << false
            << badProxy.arg("proxy.hospital:3128");
        QTest::newRow("socks proxy")
            << QByteArray("UrlArquivos=https://cdn.example/\r\nProxy=socks5://proxy:1080") << false
            << badProxy.arg("socks5://proxy:1080");
        QTest::newRow("proxy with credentials")
            << QByteArray("UrlArquivos=https://cdn.example/\r\nProxy=http://u:p@proxy:3128")
            << false << badProxy.arg("http://u:p@proxy:3128");
    }

    // A setting that cannot be used stops every request instead of letting it go elsewhere: in
    // clear, around the proxy, or to the FTP server.
    void webServerOfTheFiles() {
        QFETCH(QByteArray, lines);
        QFETCH(bool, signedList);
        QFETCH(QString, problem);
        WriteFile(QStringLiteral("QuarvelUpdate.ini"), CompleteSettings + lines + "\r\n",
                  QFile::ReadOwner | QFile::WriteOwner);
        const TTransferSettings settings = LoadTransferSettings(Work());
        QVERIFY(settings.FilesOverHttp());
        try {
            // Whether the list must be signed is told by the caller; the ini written here has no
            // [Seguranca] section.
            settings.RequireFilesUrl(signedList);
            QCOMPARE(QString(), problem);
        } catch (const ETransferError &error) {
            QCOMPARE(error.Kind(), TTransferFailure::Settings);
            QCOMPARE(error.Message(), problem);
        }
    }
};

// Provides a main with a QCoreApplication, so the test runs without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTransferSettings)
#include "tst_TransferSettings.moc"
