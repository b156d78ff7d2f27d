#include "TIniFile.h"

#include "QVError.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <optional>

namespace {

const QByteArray LineBreak = "\r\n";

// One line of the file as byte offsets, so that a write can keep every other byte as it was.
struct TIniLine {
    qsizetype Start;
    qsizetype End;  // end of the text, before the line break
    qsizetype Next; // start of the next line
};

QList<TIniLine> SplitLines(const QByteArray &AContent) {
    QList<TIniLine> lines;
    qsizetype start = 0;
    while (start < AContent.size()) {
        qsizetype newline = AContent.indexOf('\n', start);
        if (newline < 0) {
            lines.append({start, AContent.size(), AContent.size()});
            break;
        }
        qsizetype end = newline > start && AContent[newline - 1] == '\r' ? newline - 1 : newline;
        lines.append({start, end, newline + 1});
        start = newline + 1;
    }
    return lines;
}

QString LineText(const QByteArray &AContent, const TIniLine &ALine) {
    return QString::fromLatin1(AContent.mid(ALine.Start, ALine.End - ALine.Start)).trimmed();
}

std::optional<QString> SectionName(const QString &AText) {
    if (!AText.startsWith(u'['))
        return std::nullopt;
    qsizetype close = AText.indexOf(u']');
    return AText.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

struct TKeyValue {
    QString Key;
    QString Value;
};

std::optional<TKeyValue> KeyValue(const QString &AText) {
    qsizetype equals = AText.indexOf(u'=');
    if (equals <= 0 || AText.startsWith(u';'))
        return std::nullopt;
    return TKeyValue{AText.left(equals).trimmed(), AText.mid(equals + 1).trimmed()};
}

bool SameName(const QString &A, const QString &B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Where a key stands in the file: its section, its line and the last non-blank line of the
// section, after which a new key of that section goes. Only the first matching section and the
// first matching key count.
struct TKeyLocation {
    qsizetype SectionLine = -1;
    qsizetype KeyLine = -1;
    qsizetype LastLineOfSection = -1;
    QString Key;
    QString Value;
};

TKeyLocation Locate(const QByteArray &AContent, const QList<TIniLine> &ALines,
                    const QString &ASection, const QString &AIdent) {
    TKeyLocation location;
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        QString text = LineText(AContent, ALines[i]);
        if (std::optional<QString> section = SectionName(text)) {
            if (location.SectionLine >= 0)
                break;
            if (SameName(*section, ASection))
                location.SectionLine = location.LastLineOfSection = i;
            continue;
        }
        if (location.SectionLine < 0 || text.isEmpty())
            continue;
        location.LastLineOfSection = i;
        std::optional<TKeyValue> pair = KeyValue(text);
        if (location.KeyLine < 0 && pair && SameName(pair->Key, AIdent)) {
            location.KeyLine = i;
            location.Key = pair->Key;
            location.Value = pair->Value;
        }
    }
    return location;
}

std::optional<QByteArray> ReadContent(const QString &AFileName) {
    QFile file(AFileName);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void RequireSingleLine(const QString &AText, const QString &AFileName) {
    if (AText.contains(u'\r') || AText.contains(u'\n'))
        throw EFileError(AFileName,
                         QStringLiteral("Não foi possível gravar em \"%1\": o texto \"%2\" tem "
                                        "quebra de linha e não cabe numa linha do arquivo.")
                             .arg(AFileName, AText.simplified()));
}

} // namespace

std::optional<QString> IniTextValue(const QByteArray &AContent, const QString &ASection,
                                    const QString &AIdent) {
    TKeyLocation location = Locate(AContent, SplitLines(AContent), ASection, AIdent);
    return location.KeyLine < 0 ? std::nullopt : std::optional<QString>(location.Value);
}

QStringList IniSectionValues(const QByteArray &AContent, const QString &ASection) {
    QStringList values;
    bool inSection = false;
    for (const TIniLine &line : SplitLines(AContent)) {
        QString text = LineText(AContent, line);
        if (std::optional<QString> section = SectionName(text)) {
            if (inSection)
                break;
            inSection = SameName(*section, ASection);
        } else if (inSection && KeyValue(text)) {
            values.append(text);
        }
    }
    return values;
}

QByteArray IniTextWithValue(QByteArray AContent, const QString &ASection, const QString &AIdent,
                            const QString &AValue) {
    const QByteArray value = AValue.trimmed().toLatin1();
    QList<TIniLine> lines = SplitLines(AContent);
    TKeyLocation location = Locate(AContent, lines, ASection, AIdent.trimmed());

    if (location.KeyLine >= 0) {
        const TIniLine &line = lines[location.KeyLine];
        return AContent.replace(line.Start, line.End - line.Start,
                                location.Key.toLatin1() + '=' + value);
    }
    const QByteArray keyLine = AIdent.trimmed().toLatin1() + '=' + value;
    if (location.SectionLine >= 0) {
        const TIniLine &last = lines[location.LastLineOfSection];
        QByteArray insertion = keyLine + LineBreak;
        if (last.Next == last.End)
            insertion.prepend(LineBreak);
        return AContent.insert(last.Next, insertion);
    }
    if (!AContent.isEmpty() && !AContent.endsWith('\n'))
        AContent += LineBreak;
    if (!AContent.isEmpty())
        AContent += LineBreak;
    return AContent + '[' + ASection.trimmed().toLatin1() + ']' + LineBreak + keyLine + LineBreak;
}

TIniFile::TIniFile(const QString &AFileName) : FFileName(AFileName) {}

QString TIniFile::ReadString(const QString &ASection, const QString &AIdent,
                             const QString &ADefault) const {
    QByteArray content = ReadContent(FFileName).value_or(QByteArray());
    return IniTextValue(content, ASection, AIdent).value_or(ADefault);
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AIdent, int ADefault) const {
    bool isNumber = false;
    int value = ReadString(ASection, AIdent, QString()).toInt(&isNumber, 10);
    return isNumber ? value : ADefault;
}

QStringList TIniFile::ReadSectionValues(const QString &ASection) const {
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(FFileName, QStringLiteral("Não foi possível ler o arquivo \"%1\": %2")
                                        .arg(FFileName, file.errorString()));
    return IniSectionValues(file.readAll(), ASection);
}

void TIniFile::WriteString(const QString &ASection, const QString &AIdent, const QString &AValue) {
    for (const QString &text : {ASection, AIdent, AValue})
        RequireSingleLine(text, FFileName);
    std::optional<QByteArray> content = ReadContent(FFileName);
    if (!content)
        throw EFileError(FFileName, QStringLiteral("Não foi possível ler o arquivo \"%1\" para "
                                                   "gravar nele; nada foi alterado.")
                                        .arg(FFileName));
    SaveFileAtomically(FFileName, IniTextWithValue(*content, ASection, AIdent, AValue));
}

void TIniFile::WriteInteger(const QString &ASection, const QString &AIdent, int AValue) {
    WriteString(ASection, AIdent, QString::number(AValue));
}

void SaveFileAtomically(const QString &AFileName, const QByteArray &AContent) {
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(AContent) != AContent.size() ||
        !file.commit())
        throw EFileError(AFileName,
                         QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                             .arg(QFileInfo(AFileName).absoluteFilePath(), file.errorString()));
}
