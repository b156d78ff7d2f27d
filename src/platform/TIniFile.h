#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>
#include <unordered_map>

// INI file shared with other programs of the suite. Every call reads the file afresh, so no file
// stays open between calls. A write changes or adds one line and keeps every other byte of the
// file, and replaces the file atomically. Text is Latin-1; new lines end in CR LF.
// A section as the file holds it: its name as written (trimmed, without the brackets) and its
// lines that are neither blank nor comments (";"), trimmed, in file order. Both are the text the
// administrator wrote: decoded as UTF-8 when the whole file is valid UTF-8 (as editors write it),
// else as Latin-1, so that a message quoting them shows what the editor shows.
struct TIniSecao {
    QString Nome;
    QStringList Linhas;
};

class TIniFile {
public:
    explicit TIniFile(const QString &AFileName);

    const QString &FileName() const { return FFileName; }

    QString ReadString(const QString &ASection, const QString &AIdent,
                       const QString &ADefault) const;
    int ReadInteger(const QString &ASection, const QString &AIdent, int ADefault) const;
    // The section has the key, whatever its value, also an empty one.
    bool ValueExists(const QString &ASection, const QString &AIdent) const;
    // The "key=value" lines of the section, trimmed, in file order; empty when the section is
    // missing. Raises EFileError when the file does not exist or cannot be read.
    QStringList ReadSectionValues(const QString &ASection) const;
    // Every section of the file in file order, those whose names repeat too, for settings that
    // must not be hidden by an earlier section of the same name. A missing file has none; raises
    // EFileError when the file cannot be read.
    QList<TIniSecao> ReadSections() const;

    void WriteString(const QString &ASection, const QString &AIdent, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AIdent, int AValue);

private:
    QString FFileName;
};

// An INI file read once into memory, for files whose keys are looked up many times (the version
// lists): the rules of TIniFile, each lookup without file access and without a scan of the text.
// A missing or unreadable file reads as empty.
class TMemIniFile {
public:
    explicit TMemIniFile(const QString &AFileName);
    explicit TMemIniFile(const QByteArray &AContent);

    QString ReadString(const QString &ASection, const QString &AIdent,
                       const QString &ADefault) const;

    // Names are Latin-1 bytes of the content, matched without regard to case; a lookup's name
    // is the caller's text. Both hash alike when they match.
    // Not noexcept: the standard library then keeps each name's hash, instead of computing it
    // again every time the table grows.
    struct TNameHash {
        using is_transparent = void;
        size_t operator()(QByteArrayView AName) const;
        size_t operator()(QStringView AName) const;
    };
    struct TNameEqual {
        using is_transparent = void;
        bool operator()(QByteArrayView A, QByteArrayView B) const noexcept;
        bool operator()(QByteArrayView A, QStringView B) const noexcept;
        bool operator()(QStringView A, QByteArrayView B) const noexcept;
    };

private:
    // Names and values are views of FContent, so reading a large list allocates little.
    using TSection = std::unordered_map<QByteArrayView, QByteArrayView, TNameHash, TNameEqual>;
    QByteArray FContent;
    std::unordered_map<QByteArrayView, TSection, TNameHash, TNameEqual> FSections;
};

// The content of an INI file, read once: empty when the file is missing (or a link leads
// nowhere), nothing when it cannot be read (anything but a regular file, or no permission).
std::optional<QByteArray> IniFileContent(const QString &AFileName);

// The INI rules applied to a file's content. The value of the key, trimmed, when the section has
// it; only the first matching section and the first matching key count.
std::optional<QString> IniTextValue(const QByteArray &AContent, const QString &ASection,
                                    const QString &AIdent);
// The "key=value" lines of the first matching section.
QStringList IniSectionValues(const QByteArray &AContent, const QString &ASection);
// Every section of the content (see TIniFile::ReadSections); lines before the first are no
// section's.
// Lines before the first section header form a section without a name.
QList<TIniSecao> IniSections(const QByteArray &AContent);
// The content with the key set to the value: its line replaced in place, or a line added at the
// end of its section, or the section added at the end. Names and value hold no line break.
QByteArray IniTextWithValue(QByteArray AContent, const QString &ASection, const QString &AIdent,
                            const QString &AValue);
