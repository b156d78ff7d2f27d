#include "platform/LocaleFormat.h"

namespace {

// The first character of a format that is not part of a field.
QChar SeparatorOf(const QString &AFormat, QChar ADefault) {
    for (QChar character : AFormat)
        if (!character.isLetter())
            return character;
    return ADefault;
}

} // namespace

QChar DateSeparator(const QLocale &ALocale) {
    return SeparatorOf(ALocale.dateFormat(QLocale::ShortFormat), u'/');
}

QChar TimeSeparator(const QLocale &ALocale) {
    return SeparatorOf(ALocale.timeFormat(QLocale::ShortFormat), u':');
}
