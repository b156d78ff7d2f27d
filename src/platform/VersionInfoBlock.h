#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>
#include <optional>

// The fixed part of a VS_VERSIONINFO block: versions as two 32-bit words each, major and minor in
// the most significant word, release and build in the least significant one.
struct TFixedFileInfo {
    quint32 FileVersionMS = 0;
    quint32 FileVersionLS = 0;
    quint32 ProductVersionMS = 0;
    quint32 ProductVersionLS = 0;
};

struct TTranslation {
    quint16 Language = 0;
    quint16 CodePage = 0;
};

// What a resource compiler is given to write one VS_VERSIONINFO block.
struct TVersionInfoSource {
    TFixedFileInfo Fixed;
    TTranslation Translation;
    QList<QPair<QString, QString>> Strings;
};

// Lookups in a VS_VERSIONINFO block, the counterparts of VerQueryValue for "\",
// "\VarFileInfo\Translation" and "\StringFileInfo\<language><code page>\<name>". The block is
// untrusted: any inconsistency gives "not found".
std::optional<TFixedFileInfo> QueryFixedFileInfo(const QByteArray &ABlock);
std::optional<TTranslation> QueryFirstTranslation(const QByteArray &ABlock);
std::optional<QString> QueryString(const QByteArray &ABlock, TTranslation ATranslation,
                                   const QString &AName);

// The name of a string table: language and code page as four upper-case hexadecimal digits each.
QString StringTableName(TTranslation ATranslation);

// Writes the block exactly as a Windows resource compiler lays it out.
QByteArray BuildVersionInfoBlock(const TVersionInfoSource &ASource);
