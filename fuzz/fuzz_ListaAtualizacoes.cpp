// Feeds arbitrary bytes to the update list reader as the check uses it: every entry's module name,
// version and digest looked up in memory, and each name judged. Each lookup must give what the
// INI rules give when they read the text itself: the first [Atualizacoes] section, its first line
// of the key (names without regard to case), the value trimmed.

#include "inventory/NomeModulo.h"
#include "platform/TIniFile.h"

#include <QHash>

namespace {

const QString Secao = QStringLiteral("Atualizacoes");
// No value holds a line break, so this default tells a missing key from any value.
const QString Ausente = QStringLiteral("\n");
const QStringList Reservados = {QStringLiteral("QuarvelUpdate")};

// A key the check looks up, and its name case-folded to find it among the expected values.
struct TChave {
    QString Nome;
    QString Dobrada;
};

struct TEntrada {
    TChave Modulo;
    TChave Versao;
    TChave Md5;
};

TChave Chave(const char *ANome, int ANumero) {
    const QString nome = QString::fromLatin1(ANome) + QString::number(ANumero);
    return {nome, nome.toCaseFolded()};
}

QList<TEntrada> Entradas() {
    QList<TEntrada> entradas;
    for (int n = 1; n <= 150; ++n)
        entradas.append({Chave("Modulo", n), Chave("Versao", n), Chave("Md5", n)});
    return entradas;
}

// The value of each key of the list's section, read from the text in one pass; keyed by the name
// case-folded, and only a key's first line counts. The section's lines come from the rules'
// reader of whole sections; TMemIniFile's lookup plays no part in it.
QHash<QString, QString> ValoresDaSecao(const QByteArray &AConteudo) {
    QHash<QString, QString> valores;
    for (const QString &linha : IniSectionValues(AConteudo, Secao.toUpper())) {
        const qsizetype igual = linha.indexOf(u'=');
        const QString chave = linha.first(igual).trimmed().toCaseFolded();
        if (!valores.contains(chave))
            valores.insert(chave, linha.sliced(igual + 1).trimmed());
    }
    return valores;
}

// The value the list gives the key, once it is checked against the text's.
QString Consultado(const TMemIniFile &ALista, const QHash<QString, QString> &AEsperados,
                   const TChave &AChave) {
    const QString valor = ALista.ReadString(Secao, AChave.Nome, Ausente);
    if (valor != AEsperados.value(AChave.Dobrada, Ausente))
        __builtin_trap();
    return valor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    static const QList<TEntrada> entradas = Entradas();
    const QByteArray content(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const TMemIniFile list(content);
    const QHash<QString, QString> esperados = ValoresDaSecao(content);
    for (const TEntrada &entrada : entradas) {
        const QString modulo = Consultado(list, esperados, entrada.Modulo);
        Consultado(list, esperados, entrada.Versao);
        Consultado(list, esperados, entrada.Md5);
        MotivoNomeRecusado(modulo == Ausente ? QString() : modulo, Reservados);
    }
    return 0;
}
