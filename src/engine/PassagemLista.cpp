#include "engine/PassagemLista.h"

#include "engine/InstalacaoModulo.h"
#include "inventory/NomeModulo.h"
#include "inventory/QVTypes.h"
#include "inventory/SistemasQuarvel.h"
#include "platform/QVError.h"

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
      FNumerosCatalogo(NumerosCatalogo()), FPasta(QFileInfo(AListaLocal).absolutePath() + u'/'),
      FIniRemota(AListaRemota), FArquivosProprios(AArquivosProprios), FAssinada(AAssinada) {}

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
    if (entrada.Selecionada && !entrada.Pacote)
        entrada.Selecionada = !JaAguardaEmAppUpdt(N, entrada);
    return entrada;
}

// The suite moves the new build into place only when it starts again, and until then the local
// list still gives the installed build's version: without this, every run would fetch the same
// build into AppUpdt/ again. A file there that cannot be read, or of another size or digest, is
// fetched again, as the run always did.
bool TPassagemLista::JaAguardaEmAppUpdt(int N, const TEntradaLista &AEntrada) const {
    const QString nomeLocal = ExistingSpelling(FPasta, AEntrada.Modulo);
    if (nomeLocal.isEmpty())
        return false;
    const QFileInfo pasta(FPasta + PastaAppUpdt);
    const QFileInfo arquivo(pasta.filePath() + u'/' + nomeLocal);
    if (pasta.isSymLink() || arquivo.isSymLink() || !arquivo.isFile())
        return false;
    try {
        return MotivoArquivoRecusado(arquivo.filePath(), Md5(N),
                                     {AEntrada.Sha256, AEntrada.Tamanho})
            .isEmpty();
    } catch (const EQVError &) {
        return false;
    }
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
    AEntrada.Patches = LePatches(N, AEntrada.Modulo);
    return {};
}

// A patch's name is a file beside the module: the module's name, a dot, no separator or control
// character, and ".zst".
QList<TPatchLista> TPassagemLista::LePatches(int N, const QString &AModulo) const {
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    static const QRegularExpression nome(QStringLiteral("^[^/\\\\\\x00-\\x1f\\x7f]+\\.zst$"));
    static constexpr int UltimoPatch = 64;
    QList<TPatchLista> patches;
    for (int k = 1; k <= UltimoPatch; ++k) {
        const auto valor = [&](const char *AChave) {
            return FIniRemota.ReadString(SecaoAtualizacoes,
                                         Key(AChave, N) + u'_' + QString::number(k), QString());
        };
        TPatchLista patch{valor("Patch"), valor("PatchBase"), valor("PatchSha256")};
        if (patch.Nome.isEmpty())
            break;
        bool isNumber = false;
        patch.Tamanho = valor("PatchTamanho").toLongLong(&isNumber);
        if (nome.match(patch.Nome).hasMatch() && patch.Nome.startsWith(AModulo + u'.') &&
            sha256.match(patch.Base).hasMatch() && sha256.match(patch.Sha256).hasMatch() &&
            isNumber && patch.Tamanho > 0)
            patches.append(patch);
    }
    return patches;
}

QString TPassagemLista::Md5(int N) const {
    return FIniRemota.ReadString(SecaoAtualizacoes, Key("Md5", N), QString());
}
