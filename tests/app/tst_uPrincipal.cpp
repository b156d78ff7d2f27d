// The window shows what the engine tells: the rows of a check, the status text in its colour, the
// buttons a check and a run allow, the figures of a download and the engine's log; its close
// stops the engine, and in automatic mode it closes by itself at the end.

#include "TestFiles.h"
#include "TestServers.h"
#include "WindowFixture.h"
#include "app/SingleInstance.h"
#include "platform/X11Windows.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Modules = QStringLiteral("/hospitalar/executaveis");
const QString VerificandoText =
    QStringLiteral("Verificando se existem atualizações disponíveis...");

QStringList RowTexts(const QTreeWidget *AList) {
    QStringList rows;
    for (int i = 0; i < AList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = AList->topLevelItem(i);
        rows.append(QStringList{row->text(0), row->text(1), row->text(2), row->text(3)}.join(u'|'));
    }
    return rows;
}

// The buttons "Atualizar agora", "Atualiza Status" and "Fechar": "x" enabled, "-" not.
QString Buttons(const TfrmPrincipalQuarvelUpdate &AWindow) {
    QString buttons;
    for (const QToolButton *button :
         {AWindow.btnAtualizar, AWindow.btnAtualizaStatus, AWindow.btnFechar})
        buttons += button->isEnabled() ? u'x' : u'-';
    return buttons;
}

const QByteArray ListWithUpdates = "[Atualizacoes]\r\n"
                                   "Modulo1=QuarvelUpdate.exe\r\nVersao1=1.0.0.10\r\n\r\n"
                                   "Modulo3=QVInternacao.exe\r\nVersao3=2.4.0.118\r\n\r\n"
                                   "Modulo5=QVFinanceiro.exe\r\nVersao5=1.0.0.0\r\n\r\n"
                                   "Modulo6=..\\x.exe\r\nVersao6=9.0.0.0\r\n";
const QByteArray ListWithoutUpdates =
    "[Atualizacoes]\r\nModulo3=QVInternacao.exe\r\nVersao3=2.4.0.118\r\n";

// Where the window is closed.
enum class TMomento { AfterTheCheck, DuringTheCheck, DuringARun };

} // namespace

Q_DECLARE_METATYPE(TMomento)

class TestPrincipal : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    QString FWork;

    QString Work(const QString &AName) const { return FWork + AName; }
    QString Executable() const { return Work(QStringLiteral("QuarvelUpdate")); }

    // A module on the update server, 3 MiB, and a list that names it.
    QByteArray PublishOneModule(const QString &AName) {
        const QByteArray build = RandomContent(3 << 20);
        Publish(Modules, AName, build);
        PublishRemoteList("[Atualizacoes]\r\nModulo1=" + AName.toLatin1() +
                          "\r\nVersao1=1.0.0.0\r\nMd51=" + Md5Hex(build) + "\r\n");
        return build;
    }

private slots:
    void initTestCase() { UseTestSettingsWithoutDisplay(); }

    void init() { FWork = SmallInstallation(FRoot); }

    void cleanup() { QFile::remove(QStringLiteral(QV_SERVER_STATE "ftp-faults")); }

    // The rows of a check, their texts and alignment, the total, the buttons and the log.
    void rowsShown() {
        PublishRemoteList(ListWithUpdates);
        TRecordedEngine engine(Executable());
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        QVERIFY(StartAndCheck(window));

        QCOMPARE(RowTexts(window.lstModulos), (QStringList{"QuarvelUpdate.exe|1.0.0.9|1.0.0.10|"
                                                           "2.000 Kb",
                                                           "QVFinanceiro.exe||1.0.0.0|2.000 Kb"}));
        for (int i = 0; i < window.lstModulos->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = window.lstModulos->topLevelItem(i);
            QCOMPARE(row->checkState(0), Qt::Unchecked);
            QCOMPARE(row->textAlignment(1), int(Qt::AlignCenter));
            QCOMPARE(row->textAlignment(2), int(Qt::AlignCenter));
            QCOMPARE(row->textAlignment(3), int(Qt::AlignRight | Qt::AlignVCenter));
        }
        QVERIFY(window.lstModulos->isVisible());
        QCOMPARE(window.lblTotalBytes->text(), QStringLiteral("Total de bytes à baixar: 4.000 Kb"));
        QCOMPARE(Buttons(window), QStringLiteral("xxx"));
        QCOMPARE(window.mmoLog->toPlainText(),
                 QStringLiteral("[Erro]: A entrada Modulo6=\"..\\x.exe\" da lista de atualizações "
                                "foi ignorada: não é um nome simples de arquivo."));
        QCOMPARE(window.lblListandoAtalizacoes->text(),
                 VerificandoText + QStringLiteral("\r\nVerificando módulos: QVFinanceiro.exe."));
    }

    // The status text in its colour, and what the window offers, after a check that listed
    // nothing and after one that could not fetch the list.
    void statusShown_data() {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::newRow("nothing to update") << false << "Não há atualizações disponíveis"
                                           << "color: #ff0000;";
        QTest::newRow("server down") << true << VerificandoText << "color: #0000ff;";
    }

    void statusShown() {
        QFETCH(bool, serverDown);
        QFETCH(QString, text);
        QFETCH(QString, style);
        PublishRemoteList(ListWithoutUpdates);
        if (serverDown)
            QVERIFY(WriteServerSettings(FWork, ClosedPort()));
        TRecordedEngine engine(Executable());
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        QVERIFY(StartAndCheck(window));

        QCOMPARE(window.lblListandoAtalizacoes->text(), text);
        QCOMPARE(window.lblListandoAtalizacoes->styleSheet(), style);
        QVERIFY(window.lstModulos->isHidden());
        QCOMPARE(Buttons(window), QStringLiteral("-xx"));
        QCOMPARE(window.mmoLog->toPlainText(), engine.LogText());
        QCOMPARE(engine.Log.size(), serverDown ? 2 : 0);
    }

    // A check waits with every button off and the wait cursor; at its end the check and the
    // close are offered again, and the update when it listed something.
    void buttonsOfACheck() {
        PublishRemoteList(ListWithUpdates);
        TRecordedEngine engine(Executable());
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        QString atStart;
        Qt::CursorShape cursorAtStart = Qt::ArrowCursor;
        connect(&engine.Engine, &TMotorAtualizacao::VerificacaoIniciada, this, [&] {
            atStart = Buttons(window);
            cursorAtStart = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                           : Qt::ArrowCursor;
        });
        QVERIFY(StartAndCheck(window));
        QCOMPARE(atStart, QStringLiteral("---"));
        QCOMPARE(cursorAtStart, Qt::WaitCursor);
        QCOMPARE(Buttons(window), QStringLiteral("xxx"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // A run: every button off, the transfer panel shown; after the download the labels and
    // gauges show its figures and the row is ticked; at the end the panel goes and the buttons
    // come back.
    void runShown() {
        const QString name = QStringLiteral("QVEnfermagem.exe");
        PublishOneModule(name);
        TRecordedEngine engine(Executable());
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        QVERIFY(StartAndCheck(window));
        QStringList atStart;
        connect(&engine.Engine, &TMotorAtualizacao::ExecucaoIniciada, this, [&] {
            atStart = QStringList{
                Buttons(window), window.pnlNomeModulo->isVisible() ? "panel" : "no panel",
                QString::number(window.Gauge2->maximum()), QString::number(window.Gauge2->value())};
        });
        QStringList afterDownload;
        QString rateAfterDownload;
        connect(&engine.Engine, &TMotorAtualizacao::ModuloAtualizado, this, [&] {
            afterDownload = QStringList{
                Buttons(window),
                window.lblNomeModulo->text(),
                window.lblContador->text(),
                window.lblRodape->text(),
                QString::number(window.Gauge1->value()),
                QString::number(window.Gauge2->value()),
                window.lstModulos->topLevelItem(0)->checkState(0) == Qt::Checked ? "ticked"
                                                                                 : "not ticked",
                window.lstModulos->currentItem() == window.lstModulos->topLevelItem(0)
                    ? "current"
                    : "not current"};
            rateAfterDownload = window.lblStatus->text();
        });
        QSignalSpy ended(&engine.Engine, &TMotorAtualizacao::ExecucaoEncerrada);
        window.btnAtualizar->click();
        QVERIFY(ended.wait(60000));

        QCOMPARE(atStart, (QStringList{"---", "panel", "1", "0"}));
        QCOMPARE(afterDownload,
                 (QStringList{"---", name, "Transmitidos: 3.072 Kb de 3.072 Kb; Restam: 0 Kb",
                              "3.145.728,00 - 100,00 - 100,00", "100", "1", "ticked", "current"}));
        QVERIFY2(QRegularExpression(QStringLiteral("^Taxa de transferência: \\d+,\\d\\d Kb/s; "
                                                   "Tempo de download \\d\\d:\\d\\d:\\d\\d$"))
                     .match(rateAfterDownload)
                     .hasMatch(),
                 qPrintable(rateAfterDownload));
        QCOMPARE(Buttons(window), QStringLiteral("xxx"));
        QVERIFY(window.pnlNomeModulo->isHidden());
        QVERIFY(window.lstModulos->isHidden());
        for (const QLabel *label :
             {window.lblNomeModulo, window.lblContador, window.lblStatus, window.lblTotalBytes})
            QCOMPARE(label->text(), QString());
        QCOMPARE(window.lblListandoAtalizacoes->text(),
                 QStringLiteral("Todos os módulos listados foram atualizados com sucesso"));
        QCOMPARE(window.lblListandoAtalizacoes->styleSheet(), QStringLiteral("color: #0000ff;"));
        QCOMPARE(window.mmoLog->toPlainText(), QString());
        QVERIFY(!QApplication::overrideCursor());
    }

    // The figures of a transfer show once its size is known, never "0 Kb de 0 Kb"; a transfer
    // cut midway leaves no figure it never reached, in the labels, the gauge or the footer.
    void figuresOnlyOfAKnownSize_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<bool>("installed");
        QTest::newRow("a whole download") << QByteArray() << true;
        QTest::newRow("a connection cut midway") << QByteArray("cut") << false;
    }

    void figuresOnlyOfAKnownSize() {
        QFETCH(QByteArray, fault);
        QFETCH(bool, installed);
        const QString name = QStringLiteral("QVEnfermagem.exe");
        PublishOneModule(name);
        if (!fault.isEmpty())
            QVERIFY(WriteFileContent(QStringLiteral(QV_SERVER_STATE "ftp-faults"),
                                     name.toLatin1() + ' ' + fault + '\n'));
        TRecordedEngine engine(Executable());
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        QVERIFY(StartAndCheck(window));
        QStringList counters;
        connect(&window.Textos(), &TTextosMotor::Figuras, this,
                [&](const TFigurasProgresso &AFigures) { counters.append(AFigures.Contador); });
        QSignalSpy ended(&engine.Engine, &TMotorAtualizacao::ExecucaoEncerrada);
        window.btnAtualizar->click();
        QVERIFY(ended.wait(60000));

        QVERIFY(!counters.isEmpty());
        for (const QString &counter : counters)
            QVERIFY2(!counter.contains(QLatin1String("de 0 Kb")), qPrintable(counter));
        for (const TProgresso &report : engine.Progress)
            QCOMPARE_GT(report.Tamanho, quint64(0));
        QCOMPARE(engine.Ticked.size(), installed ? 1 : 0);
        if (!installed) {
            for (const QLabel *label : {window.lblContador, window.lblStatus, window.lblRodape})
                QCOMPARE(label->text(), QString());
            QCOMPARE(window.Gauge1->value(), 0);
        }
    }

    // However the window is closed, the engine stops: nothing is under way, the remote list and
    // partial files are gone, and nothing follows.
    void closeStopsTheEngine_data() {
        QTest::addColumn<TMomento>("moment");
        QTest::newRow("close button after the check") << TMomento::AfterTheCheck;
        QTest::newRow("close event during the check") << TMomento::DuringTheCheck;
        QTest::newRow("close event during a run") << TMomento::DuringARun;
    }

    void closeStopsTheEngine() {
        QFETCH(TMomento, moment);
        const QString name = QStringLiteral("slow_QVEnfermagem.exe");
        PublishOneModule(name);
        if (moment == TMomento::DuringTheCheck)
            QVERIFY(WriteFileContent(QStringLiteral(QV_SERVER_STATE "ftp-faults"),
                                     "atualizacoes.qvs drip\n"));
        TRecordedEngine engine(Executable());
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        if (moment == TMomento::DuringTheCheck) {
            window.show();
            window.FormCreate();
            QVERIFY(QTest::qWaitFor(
                [&] { return QFile::exists(Work(QStringLiteral("atualizacoes.qvs.qvparcial"))); },
                20000));
            window.close();
        } else {
            QVERIFY(StartAndCheck(window));
            if (moment == TMomento::DuringARun) {
                window.btnAtualizar->click();
                QVERIFY(QTest::qWaitFor(
                    [&] { return QFileInfo(Work(name + QStringLiteral(".qvparcial"))).size() > 0; },
                    20000));
                window.close();
            } else {
                window.btnFechar->click();
            }
        }
        QVERIFY(!window.isVisible());
        QVERIFY(!engine.Engine.Ocupado());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
        QCOMPARE(QDir(FWork).entryList({QStringLiteral("*.qvparcial")}, QDir::Files),
                 QStringList());
        QVERIFY(!QFile::exists(Work(name)));
        const int ticked = int(engine.Ticked.size());
        QTest::qWait(2000);
        QCOMPARE(engine.Ticked.size(), ticked);
        QCOMPARE(engine.LogText(), QString());
    }

    // In automatic mode the window closes by itself once the check lists nothing, or after the
    // run that follows it.
    void automaticModeClosesTheWindow_data() {
        QTest::addColumn<bool>("listsSomething");
        QTest::newRow("nothing listed") << false;
        QTest::newRow("after the run") << true;
    }

    void automaticModeClosesTheWindow() {
        QFETCH(bool, listsSomething);
        const QString name = QStringLiteral("QVEnfermagem.exe");
        const QByteArray build = listsSomething ? PublishOneModule(name) : QByteArray("<missing>");
        if (!listsSomething)
            PublishRemoteList(ListWithoutUpdates);
        TRecordedEngine engine(Executable(), true);
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        window.FormCreate();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
        QCOMPARE(engine.CloseRequests, 1);
        QCOMPARE(engine.RunsEnded, listsSomething ? 1 : 0);
        QCOMPARE(window.lstModulos->topLevelItemCount(), listsSomething ? 1 : 0);
        QCOMPARE(FileContent(Work(name)), build);
        QVERIFY(!engine.Engine.Ocupado());
        QVERIFY(!QFile::exists(Work(QStringLiteral("atualizacoes.qvs"))));
    }

    // The first argument "auto", in any case, makes the updater end by itself after a check that
    // lists nothing, with or without a display; anything else leaves its window open.
    void automaticArgument_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("endsByItself");
        QTest::newRow("auto") << QStringList{"auto"} << false << true;
        QTest::newRow("AUTO") << QStringList{"AUTO"} << false << true;
        QTest::newRow("Auto on a display") << QStringList{"Auto"} << true << true;
        QTest::newRow("second argument") << QStringList{"x", "auto"} << false << false;
        QTest::newRow("longer word") << QStringList{"automatico"} << false << false;
        QTest::newRow("none") << QStringList{} << false << false;
    }

    void automaticArgument() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(bool, endsByItself);
        PublishRemoteList(ListWithoutUpdates);
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Executable()));
        if (display)
            QVERIFY(UseTestDisplay());
        QProcess updater;
        StartUpdaterWith(updater, FWork, arguments);
        qunsetenv("DISPLAY");
        QVERIFY(updater.waitForStarted(10000));
        if (endsByItself) {
            QVERIFY(updater.waitForFinished(30000));
            QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
            QCOMPARE(updater.exitCode(), 0);
            return;
        }
        // The check has ended when the list, fetched twice, is gone again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return FileContent(Work(QStringLiteral("updateLogger.log")))
                               .count("RETR atualizacoes.qvs") == 2 &&
                       !QFile::exists(Work(QStringLiteral("atualizacoes.qvs")));
            },
            30000));
        QVERIFY(!updater.waitForFinished(3000));
        updater.kill();
        updater.waitForFinished(5000);
    }

    // On X11 the window's title, as window managers show it, is its own and nothing more.
    void titleOnX11() {
        PublishRemoteList(ListWithoutUpdates);
        QVERIFY(QFile::copy(QStringLiteral(QV_PROGRAM), Executable()));
        QVERIFY(UseTestDisplay());
        QProcess updater;
        StartUpdaterWith(updater, FWork, {}, QStringLiteral("xcb"));
        TX11Windows display;
        qunsetenv("DISPLAY");
        const auto title = [&display] {
            const QList<quint32> windows =
                display.FindWindowsByClass(QStringLiteral("TfrmPrincipalQuarvelUpdate"));
            return windows.isEmpty() ? QString() : display.WindowTitle(windows[0]);
        };
        // The window is named a moment after it is created.
        QTRY_COMPARE_WITH_TIMEOUT(
            title(), QStringLiteral("Atualizador Automático de Módulos da Quarvel"), 20000);
        updater.kill();
        updater.waitForFinished(5000);
    }

    // A later start of the updater brings the window up, also from minimised.
    void secondStartRaisesTheWindow() {
        TRecordedEngine engine(Executable());
        TfrmPrincipalQuarvelUpdate window(engine.Engine);
        TSingleInstance first(Executable());
        QVERIFY(first.Claim({}) == TSingleInstance::Primeira);
        connect(&first, &TSingleInstance::ArgumentsReceived, &window,
                &TfrmPrincipalQuarvelUpdate::TrazParaFrente);
        window.showMinimized();
        QVERIFY(TSingleInstance(Executable()).Claim({QStringLiteral("QuarvelUpdate")}) ==
                TSingleInstance::Entregue);
        QTRY_VERIFY(window.isVisible() && !window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

QTEST_MAIN(TestPrincipal)
#include "tst_uPrincipal.moc"
