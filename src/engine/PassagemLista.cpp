#include "engine/PassagemLista.h"

#include "inventory/NomeModulo.h"
#include "inventory/QVTypes.h"

#include <QRegularExpression>

namespace {

QString Key(const char *AName, int N) {
    return QLatin1String(AName) + QString::number(N);
}

// Module files are named without regard to case: the local list gives a file's spelling on disk,
// which may differ from the server's.
QString ModuleKey(const QString &AModulo) {
    return AModulo.toCaseFolded();
}

QHash<QString, QString> VersoesPorModulo(const TMemIniFile &AIniLocal) {
    QHash<QString, QString> versions;
    for (int n = 1; n <= TPassagemLista::UltimaEntrada; ++n) {
        const QString name =
            ModuleKey(AIniLocal.ReadString(SecaoAtualizacoes, Key("Modulo", n), QString()));
        if (!name.isEmpty() && !versions.contains(name))
            versions.insert(name,
                            AIniLocal.ReadString(SecaoAtualizacoes, Key("Versao", n), QString()));
    }
    return versions;
}

} // namespace

TPassagemLista::TPassagemLista(const QString &AListaLocal, const QString &AListaRemota,
                               const QStringList &AArquivosProprios, bool AAssinada)
    : FVersoesLocais(VersoesPorModulo(TMemIniFile(AListaLocal))), FIniRemota(AListaRemota),
      FArquivosProprios(AArquivosProprios), FAssinada(AAssinada) {}

TEntradaLista TPassagemLista::Entrada(int N) {
    TEntradaLista entrada;
    entrada.Modulo = FIniRemota.ReadString(SecaoAtualizacoes, Key("Modulo", N), QString());
    if (entrada.Modulo.isEmpty())
        return entrada;
    entrada.Recusa = MotivoNomeRecusado(entrada.Modulo, FArquivosProprios);
    if (entrada.Recusa.isEmpty() && FAssinada)
        entrada.Recusa = LeIntegridade(N, entrada);
    if (!entrada.Recusa.isEmpty())
        return entrada;
    entrada.Pacote = entrada.Modulo.endsWith(QLatin1String(".bpl"), Qt::CaseInsensitive);
    const auto local = FVersoesLocais.constFind(ModuleKey(entrada.Modulo));
    const bool installed = local != FVersoesLocais.cend();
    if (installed)
        entrada.VersaoLocal = *local;
    FVersaoRemota = FIniRemota.ReadString(SecaoAtualizacoes, Key("Versao", N), FVersaoRemota);
    entrada.VersaoRemota = FVersaoRemota;
    entrada.Selecionada =
        ParseVersionLenient(entrada.VersaoRemota) > ParseVersionLenient(entrada.VersaoLocal) ||
        !installed;
    return entrada;
}

// The signature vouches for the list, and the digest and size for each file it names.
QString TPassagemLista::LeIntegridade(int N, TEntradaLista &AEntrada) const {
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    const QString digest = FIniRemota.ReadString(SecaoAtualizacoes, Key("Sha256", N), QString());
    bool isNumber = false;
    const qint64 size = FIniRemota.ReadString(SecaoAtualizacoes, Key("Tamanho", N), QString())
                            .toLongLong(&isNumber);
    if (!sha256.match(digest).hasMatch() || !isNumber || size < 0)
        return QStringLiteral("a lista assinada não traz o SHA-256 (Sha256%1, em hexadecimal "
                              "minúsculo) e o tamanho (Tamanho%1, em bytes) do arquivo")
            .arg(N);
    AEntrada.Sha256 = digest;
    AEntrada.Tamanho = size;
    return {};
}

QString TPassagemLista::Md5(int N) const {
    return FIniRemota.ReadString(SecaoAtualizacoes, Key("Md5", N), QString());
}
