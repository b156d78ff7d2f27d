#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// INI file shared with other programs of the suite. Every call reads the file afresh, so no file
// stays open between calls. A write changes or adds one line and keeps every other byte of the
// file, and replaces the file atomically. Text is Latin-1; new lines end in CR LF.
class TIniFile {
public:
    explicit TIniFile(const QString &AFileName);

    const QString &FileName() const { return FFileName; }

    QString ReadString(const QString &ASection, const QString &AIdent,
                       const QString &ADefault) const;
    int ReadInteger(const QString &ASection, const QString &AIdent, int ADefault) const;
    // The "key=value" lines of the section, trimmed, in file order; empty when the section is
    // missing. Raises EFileError when the file does not exist or cannot be read.
    QStringList ReadSectionValues(const QString &ASection) const;

    void WriteString(const QString &ASection, const QString &AIdent, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AIdent, int AValue);

private:
    QString FFileName;
};

// Replaces the whole content of a file atomically: a reader sees the old or the new content,
// never a part. Raises EFileError naming the file when it cannot be written.
void SaveFileAtomically(const QString &AFileName, const QByteArray &AContent);

// The INI rules applied to a file's content. The value of the key, trimmed, when the section has
// it; only the first matching section and the first matching key count.
std::optional<QString> IniTextValue(const QByteArray &AContent, const QString &ASection,
                                    const QString &AIdent);
// The "key=value" lines of the first matching section.
QStringList IniSectionValues(const QByteArray &AContent, const QString &ASection);
// The content with the key set to the value: its line replaced in place, or a line added at the
// end of its section, or the section added at the end. Names and value hold no line break.
QByteArray IniTextWithValue(QByteArray AContent, const QString &ASection, const QString &AIdent,
                            const QString &AValue);
