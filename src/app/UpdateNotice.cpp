/*
 * Shows a frameless modal notice with the existing and the found version, and closes it after a
 * fixed number of timer ticks, whatever the update is doing. Two independent timers drive it: the
 * animation's moves the bright block from construction on, while the dialog's starts on showing
 * and counts towards accept(). Both need a running event loop.
 */
#include "app/UpdateNotice.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Both the number of blocks and the number of steps in a cycle, so at 100 ms a step the bright
// block crosses the row in one second.
constexpr int FrameCount = 10;
constexpr int FrameMilliseconds = 100;
constexpr int TickMilliseconds = 1000;
// The tick that finds the counter at this value closes the notice: counting from 0, three ticks
// raise it to 3 and the fourth closes, after about four seconds.
constexpr int LastTick = 3;
const QColor Navy(0, 0, 128);

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed pixel heights of
// the notice.
QFont TahomaFont(int APixels, bool ABold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(APixels);
    font.setBold(ABold);
    return font;
}

} // namespace

TBusyAnimation::TBusyAnimation(QWidget *AParent) : QWidget(AParent) {
    setFixedSize(100, 30);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % FrameCount;
        update();
    });
    FTimer.start(FrameMilliseconds);
}

// A row of ten blocks with a bright one running from left to right.
void TBusyAnimation::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    const int blockWidth = width() / FrameCount;
    for (int block = 0; block < FrameCount; ++block) {
        // How many steps ago the bright block was here. Adding FrameCount keeps the remainder from
        // going negative: at frame 0, block 9 gives (0 - 9 + 10) % 10 = 1, so the trail stays at
        // the right end after the wrap.
        const int distance = (FFrame - block + FrameCount) % FrameCount;
        painter.setBrush(distance == 0   ? Navy
                         : distance == 1 ? QColor(80, 80, 190)
                                         : QColor(200, 200, 230));
        // At a width of 100 each block has 10 pixels and paints 8, which leaves a gap of 2 between
        // neighbours.
        painter.drawRect(block * blockWidth + 1, 8, blockWidth - 2, height() - 16);
    }
}

TUpdateNotice::TUpdateNotice(const QString &AExisting, const QString &AFound)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FInternalForm"));
    setFixedSize(478, 147);
    setModal(true);

    FInternalPanel = new QFrame(this);
    FInternalPanel->setObjectName(QStringLiteral("FInternalPanel"));
    FInternalPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FInternalPanel->setAutoFillBackground(true);
    // The two colours are the button's and the window's: the second is the background, painted
    // because of the auto fill, and Qt derives the text colour from it.
    FInternalPanel->setPalette(QPalette(Qt::black, Qt::white));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(FInternalPanel);

    FInternalPanelTopo = new QFrame(FInternalPanel);
    FInternalPanelTopo->setObjectName(QStringLiteral("FInternalPanelTopo"));
    FInternalPanelTopo->setFixedHeight(41);
    FInternalPanelTopo->setAutoFillBackground(true);
    FInternalPanelTopo->setPalette(QPalette(Qt::white, Navy));
    FInternalLabelTopo =
        new QLabel(QStringLiteral("Atualização de módulos Quarvel"), FInternalPanelTopo);
    FInternalLabelTopo->setObjectName(QStringLiteral("FInternalLabelTopo"));
    FInternalLabelTopo->setFont(TahomaFont(16, true));
    FInternalLabelTopo->setAlignment(Qt::AlignCenter);
    auto *band = new QVBoxLayout(FInternalPanelTopo);
    band->setContentsMargins(0, 0, 0, 0);
    band->addWidget(FInternalLabelTopo);

    FInternalLabelInfo = new QLabel(QStringLiteral("Os sistema está sendo atualizado...\n\r"
                                                   "Aguarde enquanto o mesmo fecha "
                                                   "automaticamente..."),
                                    FInternalPanel);
    FInternalLabelInfo->setObjectName(QStringLiteral("FInternalLabelInfo"));
    FInternalLabelInfo->setFont(TahomaFont(13, false));
    FInternalLabelInfo->setFixedHeight(39);
    FInternalLabelInfo->setAlignment(Qt::AlignCenter);

    FInternalImage = new TBusyAnimation(FInternalPanel);
    FInternalImage->setObjectName(QStringLiteral("FInternalImage"));

    FInternalLabelVersion =
        new QLabel(QStringLiteral("Versão existente: [ %1 ]      Versão encontrada: [ %2 ]")
                       .arg(AExisting, AFound),
                   FInternalPanel);
    FInternalLabelVersion->setObjectName(QStringLiteral("FInternalLabelVersion"));
    // A bold copy of the dialog's own font, unlike the two Tahoma labels above.
    QFont bold = font();
    bold.setBold(true);
    FInternalLabelVersion->setFont(bold);
    FInternalLabelVersion->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(FInternalPanel);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(FInternalPanelTopo);
    layout->addWidget(FInternalLabelInfo);
    // The stretch gives this row the spare height, and the alignment centres the fixed-size
    // animation in it.
    layout->addWidget(FInternalImage, 1, Qt::AlignCenter);
    layout->addWidget(FInternalLabelVersion);

    FInternalTimer = new QTimer(this);
    FInternalTimer->setInterval(TickMilliseconds);
    connect(FInternalTimer, &QTimer::timeout, this, &TUpdateNotice::InternalTimerTimer);

    // Needs the fixed size set above, since rect() gives the half to subtract: on a 1920 by 1080
    // screen at the origin, (959, 539) less (238, 73) puts the corner at (721, 466). With no
    // screen the position is left alone.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Starting the count here keeps the time between construction and showing out of it.
void TUpdateNotice::showEvent(QShowEvent *AEvent) {
    QDialog::showEvent(AEvent);
    FInternalTimer->start();
}

void TUpdateNotice::InternalTimerTimer() {
    if (FInternalCounter == LastTick) {
        // accept() hides the dialog without destroying it, so a timer left running would go on
        // calling accept() every second.
        FInternalTimer->stop();
        accept();
        return;
    }
    ++FInternalCounter;
}
