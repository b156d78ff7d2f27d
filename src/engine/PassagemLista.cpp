#include "engine/PassagemLista.h"

#include "inventory/NomeModulo.h"
#include "inventory/QVTypes.h"
#include "inventory/SistemasQuarvel.h"

#include <QFileInfo>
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

// The catalogue gives names without extension, one a line; a package may be there twice.
QHash<QString, int> NumerosCatalogo() {
    QHash<QString, int> numbers;
    const QStringList names = TSistemasQuarvel().GetSistemas().split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty() && !numbers.contains(ModuleKey(names[i])))
            numbers.insert(ModuleKey(names[i]), int(i + 1));
    return numbers;
}

} // namespace

QHash<QString, TPassagemLista::TEntradaLocal>
TPassagemLista::EntradasLocais(const TMemIniFile &AIniLocal) {
    QHash<QString, TEntradaLocal> entries;
    for (int n = 1; n <= UltimaEntrada; ++n) {
        const QString name =
            ModuleKey(AIniLocal.ReadString(SecaoAtualizacoes, Key("Modulo", n), QString()));
        if (!name.isEmpty() && !entries.contains(name))
            entries.insert(
                name, {n, AIniLocal.ReadString(SecaoAtualizacoes, Key("Versao", n), QString())});
    }
    return entries;
}

TPassagemLista::TPassagemLista(const QString &AListaLocal, const QByteArray &AListaRemota,
                               const QStringList &AArquivosProprios, bool AAssinada)
    : FEntradasLocais(EntradasLocais(TMemIniFile(AListaLocal))),
      FNumerosCatalogo(NumerosCatalogo()), FIniRemota(AListaRemota),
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
    const auto local = FEntradasLocais.constFind(ModuleKey(entrada.Modulo));
    const bool installed = local != FEntradasLocais.cend();
    if (installed) {
        entrada.VersaoLocal = local->Versao;
        entrada.NumeroLocal = local->Numero;
    } else {
        entrada.NumeroLocal =
            FNumerosCatalogo.value(ModuleKey(QFileInfo(entrada.Modulo).completeBaseName()));
    }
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
