#include "QVError.h"
#include "TestFiles.h"
#include "TransferSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTransferSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;

    QString Work() const { return FFolder.path() + u'/'; }

    void WriteFile(const QString &AName, const QByteArray &AContent,
                   QFile::Permissions APermissions) {
        QVERIFY(WriteFileContent(Work() + AName, AContent));
        QVERIFY(QFile::setPermissions(Work() + AName, APermissions));
    }

private slots:
    void cleanup() { qunsetenv("QV_FTP_PASSWORD"); }

    void ftpSettings_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<int>("passwordMode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");

        const QByteArray complete = "[Servidores]\r\nHostFtp=ftp.quarvel.com.br\r\n"
                                    "UsuarioFtp=cliente\r\nArquivoSenhaFtp=senha.ftp\r\n"
                                    "HostWeb=www.quarvel.com.br\r\n";
        QTest::newRow("password file of its owner")
            << complete << QByteArray() << 0600 << "Senh4Teste"
            << "";
        QTest::newRow("environment wins over the file")
            << complete << QByteArray("0utr4Senha") << 0644 << "0utr4Senha"
            << "";
        QTest::newRow("file readable by others")
            << complete << QByteArray() << 0644 << ""
            << "pode ser lido por outros usuários (permissões 644)";
        QTest::newRow("file readable by the group") << complete << QByteArray() << 0640 << ""
                                                    << "(permissões 640)";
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
            QCOMPARE(settings.Ftp.Host, QStringLiteral("ftp.quarvel.com.br"));
            QCOMPARE(settings.Ftp.Port, 21);
            QCOMPARE(settings.Ftp.User, QStringLiteral("cliente"));
        } catch (const EQVError &error) {
            QVERIFY2(!problem.isEmpty() && error.Message().contains(problem),
                     qPrintable(error.Message()));
            QVERIFY(!error.Message().contains(QStringLiteral("Senh4Teste")));
        }
    }
};

QTEST_GUILESS_MAIN(TestTransferSettings)
#include "tst_TransferSettings.moc"
