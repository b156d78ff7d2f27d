#include "engine/Plano.h"

#include "inventory/NomeModulo.h"
#include "inventory/QVTypes.h"
#include "inventory/SistemasQuarvel.h"
#include "platform/QVError.h"
#include "platform/TIniFile.h"

#include <QFileInfo>

namespace {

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

quint32 TPlano::KbTotal() const {
    quint32 total = 0;
    for (const TItemPlano &item : Itens)
        total += item.TamanhoKb();
    return total;
}

QList<TEtapaModulo> TPlano::Aguardando() const {
    QList<TEtapaModulo> aguardando;
    for (const TEtapaModulo &etapa : Etapas)
        if (!etapa.Incluida)
            aguardando.append(etapa);
    return aguardando;
}

TInstalacao::TInstalacao(const QString &APastaTrabalho, const QByteArray &AListaLocal)
    : FPasta(APastaTrabalho), FNumerosCatalogo(NumerosCatalogo()) {
    const TMemIniFile local(AListaLocal);
    for (int n = 1; n <= TListaAtualizacoes::UltimaEntrada; ++n) {
        const auto valor = [&](const char *AChave) {
            return local.ReadString(SecaoAtualizacoes, QLatin1String(AChave) + QString::number(n),
                                    QString());
        };
        const QString name = ModuleKey(valor("Modulo"));
        if (!name.isEmpty() && !FEntradasLocais.contains(name))
            FEntradasLocais.insert(name, {n, valor("Versao")});
    }
}

// The file in the folder decides, not the list's numbering, which a server may change: an
// installed file is replaced under its own spelling, and an installed executable waits in
// AppUpdt/.
TItemPlano TInstalacao::ItemBase(const TEntradaLista &AEntrada) const {
    TItemPlano item;
    item.Numero = AEntrada.Numero;
    item.Modulo = AEntrada.Modulo;
    item.VersaoRemota = AEntrada.Versao;
    item.Pacote = AEntrada.Pacote();
    item.Md5 = AEntrada.Md5;
    item.Integridade = {AEntrada.Sha256, AEntrada.Tamanho};
    item.Patches = AEntrada.Patches;
    item.Compactado = AEntrada.Compactado;
    const auto local = FEntradasLocais.constFind(ModuleKey(AEntrada.Modulo));
    if (local != FEntradasLocais.cend()) {
        item.VersaoLocal = local->Versao;
        item.NumeroLocal = local->Numero;
    } else {
        item.NumeroLocal =
            FNumerosCatalogo.value(ModuleKey(QFileInfo(AEntrada.Modulo).completeBaseName()));
    }
    QString nomeLocal = ExistingSpelling(FPasta, item.Modulo);
    item.Instalado = !nomeLocal.isEmpty();
    if (!item.Instalado)
        nomeLocal = item.Modulo;
    item.Destino = !item.Pacote && item.Instalado ? FPasta + PastaAppUpdt + u'/' + nomeLocal
                                                  : FPasta + nomeLocal;
    if (item.Instalado)
        item.ArqInstalado = FPasta + nomeLocal;
    return item;
}

// The suite moves the new build out of AppUpdt/ only when it starts again, and until then the
// local list still gives the installed build's version: without this, every run would fetch the
// same build into AppUpdt/ again. A build in place whose record in the database is still due is
// recorded without being fetched again.
std::optional<TItemPlano> TInstalacao::Item(const TEntradaLista &AEntrada) const {
    TItemPlano item = ItemBase(AEntrada);
    const bool listadaLocalmente = FEntradasLocais.contains(ModuleKey(AEntrada.Modulo));
    const auto remota = ParseVersionLenient(item.VersaoRemota);
    const auto local = ParseVersionLenient(item.VersaoLocal);
    item.Retorno = AEntrada.Retorno && listadaLocalmente && remota < local;
    const bool devida = remota > local || !listadaLocalmente || item.Retorno;
    if (devida && (item.Pacote || !item.Instalado || !EhABuildDaLista(item.Destino, item)))
        return item;
    // The build is in place: in AppUpdt/, or in the work folder when it was not installed.
    if (!devida)
        item.Destino = item.ArqInstalado.isEmpty() ? item.Destino : item.ArqInstalado;
    if (!item.Registravel() || !QFileInfo::exists(MarcaRegistroPendente(item.Destino)) ||
        (!devida && !EhABuildDaLista(item.Destino, item)))
        return std::nullopt;
    item.Acao = TAcaoItem::Registra;
    return item;
}

// A file there that cannot be read, or of another size or digest, is fetched again, as the run
// always did.
bool TInstalacao::EhABuildDaLista(const QString &APath, const TItemPlano &AItem) {
    const QFileInfo pasta(QFileInfo(APath).absolutePath());
    const QFileInfo arquivo(APath);
    if (pasta.isSymLink() || arquivo.isSymLink() || !arquivo.isFile())
        return false;
    try {
        return MotivoArquivoRecusado(APath, AItem.Md5, AItem.Integridade).isEmpty();
    } catch (const EQVError &) {
        return false;
    }
}

QString MarcaRegistroPendente(const QString &ADestino) {
    return ADestino + QStringLiteral(".qvregistro");
}
