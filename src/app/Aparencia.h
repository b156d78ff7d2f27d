#pragma once

#include <QFont>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

// The suite's look, as its windows share it: fonts, the banner's logo, picture buttons, gauges.

QFont TahomaFont(int APixels, bool ABold = false);
// The banner's logo: the suite's mark drawn here, so the program carries no picture file.
QPixmap Logo();
QToolButton *PictureButton(const QString &ACaption, QStyle::StandardPixmap APicture, int AWidth,
                           QWidget *AParent);
QProgressBar *Gauge(QWidget *AParent);
