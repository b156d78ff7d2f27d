// Feeds arbitrary bytes to the update list reader as the check uses it: every entry's module name,
// version and digest looked up in memory, and each name judged. Each lookup must give what the
// INI rules give when they read the text itself.

#include "inventory/NomeModulo.h"
#include "platform/TIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray content(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const TMemIniFile list(content);
    const QString absent = QStringLiteral("<absent>");
    for (int n = 1; n <= 150; ++n) {
        for (const char *key : {"Modulo", "Versao", "Md5"}) {
            const QString ident = QString::fromLatin1(key) + QString::number(n);
            const QString value = list.ReadString(QStringLiteral("Atualizacoes"), ident, absent);
            if (value != IniTextValue(content, QStringLiteral("atualizacoes"), ident.toUpper())
                             .value_or(absent))
                __builtin_trap();
        }
        MotivoNomeRecusado(
            list.ReadString(QStringLiteral("Atualizacoes"), QStringLiteral("Modulo%1").arg(n), {}),
            {QStringLiteral("QuarvelUpdate")});
    }
    return 0;
}
