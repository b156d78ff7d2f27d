#include "platform/TIniFile.h"

#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QList>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <optional>

namespace {

const QByteArray LineBreak = "\r\n";

// One line of the file as byte offsets, so that a write can keep every other byte as it was.
struct TIniLine {
    qsizetype Start;
    qsizetype End;  // end of the text, before the line break
    qsizetype Next; // start of the next line
};

// A UTF-8 byte-order mark (some editors write one) is not part of the first line; a write keeps it.
qsizetype ByteOrderMarkSize(const QByteArray &AContent) {
    return AContent.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

QList<TIniLine> SplitLines(const QByteArray &AContent) {
    QList<TIniLine> lines;
    qsizetype start = ByteOrderMarkSize(AContent);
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

// The blanks of Latin-1 text, as QString::trimmed() takes them.
bool IsBlank(char AByte) {
    const auto byte = uchar(AByte);
    return byte == ' ' || (byte >= '\t' && byte <= '\r') || byte == 0x85 || byte == 0xA0;
}

QByteArrayView Trimmed(QByteArrayView AText) {
    while (!AText.isEmpty() && IsBlank(AText.front()))
        AText = AText.sliced(1);
    while (!AText.isEmpty() && IsBlank(AText.back()))
        AText.chop(1);
    return AText;
}

// The text of a line as bytes of the content: no line is copied to be looked at, which keeps a
// large list cheap to read.
QByteArrayView LineText(const QByteArray &AContent, const TIniLine &ALine) {
    return Trimmed(QByteArrayView(AContent).sliced(ALine.Start, ALine.End - ALine.Start));
}

std::optional<QByteArrayView> SectionName(QByteArrayView AText) {
    if (!AText.startsWith('['))
        return std::nullopt;
    const qsizetype close = AText.indexOf(']');
    return Trimmed(close < 0 ? AText.sliced(1) : AText.sliced(1, close - 1));
}

struct TKeyValue {
    QByteArrayView Key;
    QByteArrayView Value;
};

std::optional<TKeyValue> KeyValue(QByteArrayView AText) {
    const qsizetype equals = AText.indexOf('=');
    if (equals <= 0 || AText.startsWith(';'))
        return std::nullopt;
    return TKeyValue{Trimmed(AText.first(equals)), Trimmed(AText.sliced(equals + 1))};
}

QString Text(QByteArrayView ABytes) {
    return QString::fromLatin1(ABytes);
}

// Whether the content is UTF-8 as a whole, as an administrator's editor may have written it;
// plain ASCII is too.
bool IsValidUtf8(const QByteArray &AContent) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    static_cast<void>(QString(decoder.decode(AContent)));
    return !decoder.hasError();
}

// A trimmed view of UTF-8 content given back the last bytes of its last character that the
// Latin-1 blanks took: a no-break space is C2 A0, and A0 alone is a blank in Latin-1. The bytes
// after the view are the content's own.
QByteArrayView WholeCharacters(QByteArrayView ATrimmed) {
    const char *end = ATrimmed.data() + ATrimmed.size();
    while (!ATrimmed.isEmpty() && (uchar(*end) & 0xC0) == 0x80)
        ++end;
    return {ATrimmed.data(), end};
}

bool SameName(QByteArrayView AName, const QString &AOther) {
    return QLatin1StringView(AName).compare(AOther, Qt::CaseInsensitive) == 0;
}

// Where a key stands in the file: its section, its line and the last non-blank line of the
// section, after which a new key of that section goes. Only the first matching section and the
// first matching key count.
struct TKeyLocation {
    qsizetype SectionLine = -1;
    qsizetype KeyLine = -1;
    qsizetype LastLineOfSection = -1;
    QByteArrayView Key;
    QByteArrayView Value;
};

TKeyLocation Locate(const QByteArray &AContent, const QList<TIniLine> &ALines,
                    const QString &ASection, const QString &AIdent) {
    TKeyLocation location;
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        const QByteArrayView text = LineText(AContent, ALines[i]);
        if (std::optional<QByteArrayView> section = SectionName(text)) {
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

void RequireSingleLine(const QString &AText, const QString &AFileName) {
    if (AText.contains(u'\r') || AText.contains(u'\n'))
        throw EFileError(AFileName,
                         QStringLiteral("Não foi possível gravar em \"%1\": o texto \"%2\" tem "
                                        "quebra de linha e não cabe numa linha do arquivo.")
                             .arg(AFileName, AText.simplified()));
}

} // namespace

// Anything but a regular file cannot be read: a pipe would block the reader.
std::optional<QByteArray> IniFileContent(const QString &AFileName) {
    const QFileInfo info(AFileName);
    if (!info.exists())
        return QByteArray();
    QFile file(AFileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QString> IniTextValue(const QByteArray &AContent, const QString &ASection,
                                    const QString &AIdent) {
    TKeyLocation location = Locate(AContent, SplitLines(AContent), ASection, AIdent);
    return location.KeyLine < 0 ? std::nullopt : std::optional<QString>(Text(location.Value));
}

QStringList IniSectionValues(const QByteArray &AContent, const QString &ASection) {
    QStringList values;
    bool inSection = false;
    for (const TIniLine &line : SplitLines(AContent)) {
        const QByteArrayView text = LineText(AContent, line);
        if (std::optional<QByteArrayView> section = SectionName(text)) {
            if (inSection)
                break;
            inSection = SameName(*section, ASection);
        } else if (inSection && KeyValue(text)) {
            values.append(Text(text));
        }
    }
    return values;
}

QList<TIniSecao> IniSections(const QByteArray &AContent) {
    const bool utf8 = IsValidUtf8(AContent);
    const auto asWritten = [utf8](QByteArrayView AText) {
        return utf8 ? QString::fromUtf8(WholeCharacters(AText)) : Text(AText);
    };
    QList<TIniSecao> sections;
    for (const TIniLine &line : SplitLines(AContent)) {
        const QByteArrayView text = LineText(AContent, line);
        if (std::optional<QByteArrayView> section = SectionName(text)) {
            sections.append({asWritten(*section), {}});
        } else if (!text.isEmpty() && !text.startsWith(';')) {
            if (sections.isEmpty())
                sections.append(TIniSecao{});
            sections.last().Linhas.append(asWritten(text));
        }
    }
    return sections;
}

QByteArray IniTextWithValue(QByteArray AContent, const QString &ASection, const QString &AIdent,
                            const QString &AValue) {
    const QByteArray value = AValue.trimmed().toLatin1();
    QList<TIniLine> lines = SplitLines(AContent);
    TKeyLocation location = Locate(AContent, lines, ASection, AIdent.trimmed());

    if (location.KeyLine >= 0) {
        const TIniLine &line = lines[location.KeyLine];
        return AContent.replace(line.Start, line.End - line.Start,
                                location.Key.toByteArray() + '=' + value);
    }
    const QByteArray keyLine = AIdent.trimmed().toLatin1() + '=' + value;
    if (location.SectionLine >= 0) {
        const TIniLine &last = lines[location.LastLineOfSection];
        QByteArray insertion = keyLine + LineBreak;
        if (last.Next == last.End)
            insertion.prepend(LineBreak);
        return AContent.insert(last.Next, insertion);
    }
    const bool onlyMark = AContent.size() == ByteOrderMarkSize(AContent);
    if (!onlyMark && !AContent.endsWith('\n'))
        AContent += LineBreak;
    if (!onlyMark)
        AContent += LineBreak;
    return AContent + '[' + ASection.trimmed().toLatin1() + ']' + LineBreak + keyLine + LineBreak;
}

TMemIniFile::TMemIniFile(const QString &AFileName)
    : TMemIniFile(IniFileContent(AFileName).value_or(QByteArray())) {}

TMemIniFile::TMemIniFile(const QByteArray &AContent) : FContent(AContent) {
    // Only the first section of a name and the first key of a name in it count, as for TIniFile.
    TSection *current = nullptr;
    for (const TIniLine &line : SplitLines(FContent)) {
        const QByteArrayView text = LineText(FContent, line);
        if (std::optional<QByteArrayView> section = SectionName(text)) {
            const auto [place, isNew] = FSections.try_emplace(*section);
            current = isNew ? &place->second : nullptr;
        } else if (current && !text.isEmpty()) {
            if (std::optional<TKeyValue> pair = KeyValue(text))
                current->try_emplace(pair->Key, pair->Value);
        }
    }
}

QString TMemIniFile::ReadString(const QString &ASection, const QString &AIdent,
                                const QString &ADefault) const {
    const auto section = FSections.find(QStringView(ASection));
    if (section == FSections.cend())
        return ADefault;
    const auto value = section->second.find(QStringView(AIdent));
    return value == section->second.cend() ? ADefault : Text(value->second);
}

namespace {

// The name case-folded, hashed with the process's random seed: names that a hostile list makes
// up cannot be chosen to collide, which would turn every insertion into a walk of one bucket.
template <typename TCharacters> size_t FoldedHash(const TCharacters &AName) {
    // Sized once and filled in place: every lookup hashes its name, so no growth check per unit.
    QVarLengthArray<char16_t, 128> folded(AName.size());
    char16_t *next = folded.data();
    for (auto character : AName) {
        const char16_t unit = QChar(character).unicode();
        // Names are mostly ASCII, whose folding needs no table.
        *next++ = unit < 0x80 ? char16_t(unit >= 'A' && unit <= 'Z' ? unit + 32 : unit)
                              : char16_t(QChar::toCaseFolded(char32_t(unit)));
    }
    return qHash(QStringView(folded.constData(), folded.size()), QHashSeed::globalSeed());
}

} // namespace

size_t TMemIniFile::TNameHash::operator()(QByteArrayView AName) const {
    return FoldedHash(QLatin1StringView(AName));
}

size_t TMemIniFile::TNameHash::operator()(QStringView AName) const {
    return FoldedHash(AName);
}

bool TMemIniFile::TNameEqual::operator()(QByteArrayView A, QByteArrayView B) const noexcept {
    return QLatin1StringView(A).compare(QLatin1StringView(B), Qt::CaseInsensitive) == 0;
}

bool TMemIniFile::TNameEqual::operator()(QByteArrayView A, QStringView B) const noexcept {
    return QLatin1StringView(A).compare(B, Qt::CaseInsensitive) == 0;
}

bool TMemIniFile::TNameEqual::operator()(QStringView A, QByteArrayView B) const noexcept {
    return (*this)(B, A);
}

TIniFile::TIniFile(const QString &AFileName) : FFileName(AFileName) {}

QString TIniFile::ReadString(const QString &ASection, const QString &AIdent,
                             const QString &ADefault) const {
    QByteArray content = IniFileContent(FFileName).value_or(QByteArray());
    return IniTextValue(content, ASection, AIdent).value_or(ADefault);
}

bool TIniFile::ValueExists(const QString &ASection, const QString &AIdent) const {
    return IniTextValue(IniFileContent(FFileName).value_or(QByteArray()), ASection, AIdent)
        .has_value();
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

QList<TIniSecao> TIniFile::ReadSections() const {
    const std::optional<QByteArray> content = IniFileContent(FFileName);
    if (!content)
        throw EFileError(FFileName,
                         QStringLiteral("Não foi possível ler o arquivo \"%1\".").arg(FFileName));
    return IniSections(*content);
}

void TIniFile::WriteString(const QString &ASection, const QString &AIdent, const QString &AValue) {
    for (const QString &text : {ASection, AIdent, AValue})
        RequireSingleLine(text, FFileName);
    std::optional<QByteArray> content = IniFileContent(FFileName);
    if (!content)
        throw EFileError(FFileName, QStringLiteral("Não foi possível ler o arquivo \"%1\" para "
                                                   "gravar nele; nada foi alterado.")
                                        .arg(FFileName));
    SaveFileAtomically(FFileName, IniTextWithValue(*content, ASection, AIdent, AValue));
}

void TIniFile::WriteInteger(const QString &ASection, const QString &AIdent, int AValue) {
    WriteString(ASection, AIdent, QString::number(AValue));
}
