/*
 * Builds the shared look of the windows from fixed pixel sizes. The widgets are created under the
 * parent passed in, which deletes them, while the font and the pixmap are returned by value.
 */
#include "app/Aparencia.h"

#include <QPainter>

QFont TahomaFont(int APixels, bool ABold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(APixels);
    font.setBold(ABold);
    return font;
}

QPixmap Logo() {
    // The disc's box starts at (4, 2) and is 51 wide, so its centre is (29.5, 27.5), the middle of
    // 59 x 55; the letter centred in the whole pixmap therefore falls in the middle of the disc.
    QPixmap logo(59, 55);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 128, 255));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 2, 51, 51);
    // Text is drawn with the pen, which was off for the disc.
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("Q"));
    return logo;
}

QToolButton *PictureButton(const QString &ACaption, QStyle::StandardPixmap APicture, int AWidth,
                           QWidget *AParent) {
    auto *button = new QToolButton(AParent);
    button->setText(ACaption);
    // The icon comes from the parent's style, so the parent must not be null.
    button->setIcon(AParent->style()->standardIcon(APicture));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(AWidth, 50);
    button->setFont(TahomaFont(11, true));
    return button;
}

QProgressBar *Gauge(QWidget *AParent) {
    auto *gauge = new QProgressBar(AParent);
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setFixedHeight(16);
    gauge->setTextVisible(true);
    gauge->setAlignment(Qt::AlignCenter);
    gauge->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: rgb(204, 228, 255); }"));
    return gauge;
}
