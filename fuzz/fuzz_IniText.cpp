// Feeds arbitrary text to the INI rules. The first line names a value; the rest is the file's
// content. A value written under a key must read back, whatever the content around it.

#include "platform/TIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray input(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const qsizetype newline = input.indexOf('\n');
    const QString value =
        QString::fromLatin1(newline < 0 ? input : input.left(newline)).remove(u'\r');
    const QByteArray content = newline < 0 ? QByteArray() : input.mid(newline + 1);

    for (const char *section : {"Atualizacoes", "qvs", "DADOS"})
        for (const char *ident : {"Modulo1", "Versao1", "host"})
            IniTextValue(content, QString::fromLatin1(section), QString::fromLatin1(ident));

    const QByteArray written =
        IniTextWithValue(content, QStringLiteral("Atualizacoes"), QStringLiteral("Versao7"), value);
    if (IniTextValue(written, QStringLiteral("atualizacoes"), QStringLiteral("VERSAO7")) !=
        value.trimmed())
        __builtin_trap();
    return 0;
}
