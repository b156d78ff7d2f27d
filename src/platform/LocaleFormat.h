#pragma once

#include <QChar>
#include <QLocale>

// The separators a locale puts between the fields of a date and of a time ("/" and ":" under a
// Brazilian locale), for texts whose field order is fixed but whose separators follow the user.
QChar DateSeparator(const QLocale &ALocale);
QChar TimeSeparator(const QLocale &ALocale);
