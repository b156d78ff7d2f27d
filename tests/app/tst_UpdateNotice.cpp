#include "BoxWatcher.h"
#include "app/AvisosAtualizacao.h"
#include "app/UpdateNotice.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QColor Navy(0, 0, 128);

// The colour in the middle of the animation's block.
QColor BlockColour(const QImage &AImage, int ABlock) {
    const int blockWidth = AImage.width() / 10;
    return AImage.pixelColor(ABlock * blockWidth + blockWidth / 2, AImage.height() / 2);
}

} // namespace

class TestUpdateNotice : public QObject {
    Q_OBJECT

private slots:
    // A frameless modal window of 478 by 147 pixels in the middle of the screen, with its texts.
    void layout() {
        TUpdateNotice notice(QStringLiteral("1.0.0.5"), QStringLiteral("1.0.0.6"));
        QCOMPARE(notice.size(), QSize(478, 147));
        QVERIFY(notice.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(notice.isModal());
        QCOMPARE(notice.geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
        QCOMPARE(notice.FInternalLabelTopo->text(),
                 QStringLiteral("Atualização de módulos Quarvel"));
        QCOMPARE(notice.FInternalLabelInfo->text(),
                 QStringLiteral("Os sistema está sendo atualizado...\n\rAguarde enquanto o mesmo "
                                "fecha automaticamente..."));
        QCOMPARE(
            notice.FInternalLabelVersion->text(),
            QStringLiteral("Versão existente: [ 1.0.0.5 ]      Versão encontrada: [ 1.0.0.6 ]"));
        QCOMPARE(notice.FInternalPanelTopo->height(), 41);
    }

    // Shown, the notice closes itself at the fourth tick of its timer.
    void closesItselfAtTheFourthTick() {
        TUpdateNotice notice(QStringLiteral("1.0.0.5"), QStringLiteral("1.0.0.6"));
        QSignalSpy ticks(notice.FInternalTimer, &QTimer::timeout);
        QCOMPARE(notice.exec(), int(QDialog::Accepted));
        QCOMPARE(ticks.count(), 4);
        QCOMPARE(notice.FInternalCounter, quint16(3));
        QVERIFY(!notice.FInternalTimer->isActive());
        QVERIFY(!notice.isVisible());
    }

    // A bright block runs from left to right over ten frames and starts again.
    void animation() {
        TBusyAnimation animation;
        int last = animation.Frame();
        bool startedAgain = false;
        QTRY_VERIFY([&] {
            startedAgain = startedAgain || animation.Frame() < last;
            last = animation.Frame();
            return startedAgain;
        }());
        const int frame = animation.Frame();
        const QImage image = animation.grab().toImage();
        for (int block = 0; block < 10; ++block) {
            const int behind = (frame - block + 10) % 10;
            QCOMPARE(BlockColour(image, block), behind == 0   ? Navy
                                                : behind == 1 ? QColor(80, 80, 190)
                                                              : QColor(200, 200, 230));
        }
    }

    // On a display the notice is shown its time and the messages are information boxes.
    void windowReports() {
        TBoxWatcher watcher;
        TAvisosJanela reports;
        reports.ShowUpdateNotice(QStringLiteral("1.0.0.5"), QStringLiteral("1.0.0.6"));
        QCOMPARE(watcher.Notices,
                 QStringList(QStringLiteral(
                     "Versão existente: [ 1.0.0.5 ]      Versão encontrada: [ 1.0.0.6 ]")));
        QVERIFY(!QApplication::activeModalWidget());
        reports.ShowMessage(QStringLiteral("Ocorreu um erro\r\nErro : falha"), false);
        QCOMPARE(watcher.Boxes, QStringList(QStringLiteral("Ocorreu um erro\r\nErro : falha")));
    }

    // Without a display the notice is a dated line on standard error, and no window appears.
    void reportsWithoutDisplay() {
        TBoxWatcher watcher;
        TAvisosSemTela reports;
        QByteArray written;
        {
            TStandardErrorCapture standardError;
            reports.ShowUpdateNotice(QStringLiteral("1.0.0.5"), QStringLiteral("1.0.0.6"));
            reports.ShowMessage(QStringLiteral("Voce deve indicar o DatabaseName"), true);
            written = standardError.Text();
        }
        // The message reaches standard error as a line of the engine's log, not twice.
        QVERIFY2(QRegularExpression(QStringLiteral("^.+ \\d{1,2}:\\d{2}:\\d{2} : Atualizando o "
                                                   "atualizador da versão 1\\.0\\.0\\.5 para a "
                                                   "versão 1\\.0\\.0\\.6\n$"))
                     .match(QString::fromLocal8Bit(written))
                     .hasMatch(),
                 written.constData());
        QCOMPARE(watcher.Notices, QStringList());
        QCOMPARE(watcher.Boxes, QStringList());
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // The request to end holds also when it comes before the event loop runs, as a self-update
    // at start-up does.
    void requestQuitBeforeTheLoopRuns_data() {
        QTest::addColumn<bool>("display");
        QTest::newRow("display") << true;
        QTest::newRow("no display") << false;
    }

    void requestQuitBeforeTheLoopRuns() {
        QFETCH(bool, display);
        std::unique_ptr<TQVUpdateExeReports> reports;
        if (display)
            reports = std::make_unique<TAvisosJanela>();
        else
            reports = std::make_unique<TAvisosSemTela>();
        reports->RequestQuit();
        // Ends a loop that the request did not end, so that a failure does not hang the test.
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        fallback.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

QTEST_MAIN(TestUpdateNotice)
#include "tst_UpdateNotice.moc"
