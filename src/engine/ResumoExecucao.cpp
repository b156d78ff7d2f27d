/*
 * Holds one result row for each module of the plan and renders the rows, with the staged builds,
 * as the JSON run summary. DefinePlano lays the rows out in plan order, Encerra completes a row by
 * its index as its module ends, and Json reads the rows in whatever state they are, so a module
 * not yet ended still appears in the file.
 */
#include "engine/ResumoExecucao.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Local time with its offset from UTC, so that files collected from a whole fleet compare.
QString Instante(const QDateTime &ATime) {
    // Qt::ISODate writes no offset for a plain local time, hence the conversion to a fixed offset
    // first: 10:00 at three hours behind UTC ends in "10:00:00-03:00".
    return ATime.toOffsetFromUtc(ATime.offsetFromUtc()).toString(Qt::ISODate);
}

// With no default case, a compiler can warn when an enumerator is added without its text; the
// empty return is left for values outside those listed.
QString TextoDesfecho(TDesfecho ADesfecho) {
    switch (ADesfecho) {
    case TDesfecho::Concluido:
        return QStringLiteral("atualizado");
    case TDesfecho::ItensFalharam:
        return QStringLiteral("itens-com-falha");
    case TDesfecho::VerificacaoIncompleta:
        return QStringLiteral("verificacao-incompleta");
    case TDesfecho::PartidaFalhou:
        return QStringLiteral("partida-falhou");
    }
    return {};
}

QString TextoResultado(TItemResumo::TResultado AResultado) {
    switch (AResultado) {
    case TItemResumo::Instalado:
        return QStringLiteral("instalado");
    case TItemResumo::Falhou:
        return QStringLiteral("falhou");
    case TItemResumo::Pendente:
        return QStringLiteral("interrompido");
    }
    return {};
}

// An absent text stays in the object as null, so every item has the same keys and a reader need
// not tell an empty string from a missing one.
QJsonValue TextoOuNulo(const QString &AText) {
    return AText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(AText);
}

// BytesRede is cast because QJsonValue has no constructor for an unsigned 64-bit integer. Seconds
// are rounded to milliseconds: 1.23456 becomes 1235 and then 1.235.
QJsonObject ObjetoItem(const TItemResumo &AItem) {
    return {{QStringLiteral("modulo"), AItem.Modulo},
            {QStringLiteral("versaoInstalada"), TextoOuNulo(AItem.VersaoInstalada)},
            {QStringLiteral("novaVersao"), AItem.NovaVersao},
            {QStringLiteral("resultado"), TextoResultado(AItem.Resultado)},
            {QStringLiteral("destino"), TextoOuNulo(AItem.Destino)},
            {QStringLiteral("erro"), TextoOuNulo(AItem.Erro)},
            {QStringLiteral("tipoFalha"), TextoOuNulo(NomeTipoFalha(AItem.TipoFalha))},
            {QStringLiteral("bytes"), AItem.Bytes},
            {QStringLiteral("bytesRede"), qint64(AItem.BytesRede)},
            {QStringLiteral("patch"), AItem.Patch},
            {QStringLiteral("compactado"), AItem.Compactado},
            {QStringLiteral("retorno"), AItem.Retorno},
            {QStringLiteral("segundos"), qRound(AItem.Segundos * 1000) / 1000.0}};
}

QJsonObject ObjetoEtapa(const TEtapaModulo &AEtapa) {
    return {{QStringLiteral("modulo"), AEtapa.Modulo},
            {QStringLiteral("versao"), AEtapa.Versao},
            {QStringLiteral("etapa"), AEtapa.Percentual},
            {QStringLiteral("naEtapa"), AEtapa.Incluida}};
}

} // namespace

const QString TResumoExecucao::NomeArquivo = QStringLiteral("ultima-execucao.json");

TResumoExecucao::TResumoExecucao(const QDateTime &AInicio) : FInicio(AInicio) {}

// Starts the rows afresh, so a second call discards the results that Encerra stored. The row order
// must match APlano.Itens, as Encerra relies on the index.
void TResumoExecucao::DefinePlano(const TPlano &APlano) {
    FItens.clear();
    for (const TItemPlano &itemPlano : APlano.Itens) {
        TItemResumo item;
        item.Modulo = itemPlano.Modulo;
        item.VersaoInstalada = itemPlano.VersaoLocal;
        item.NovaVersao = itemPlano.VersaoRemota;
        item.Retorno = itemPlano.Retorno;
        FItens.append(item);
    }
    FEtapas = APlano.Etapas;
}

// Name and version must both match exactly. If the stage gives version 2.0 and the module's row
// brings 1.9, no row matches and the build is still pending; once a row with 2.0 is Instalado, it
// is not.
bool TResumoExecucao::EtapaPendente(const TEtapaModulo &AEtapa) const {
    if (!AEtapa.Incluida)
        return false;
    for (const TItemResumo &item : FItens)
        if (item.Modulo == AEtapa.Modulo && item.NovaVersao == AEtapa.Versao)
            return item.Resultado != TItemResumo::Instalado;
    return true;
}

// ALinha is the module's index in the plan given to DefinePlano and must be within range, since
// the list's operator[] does no check in a release build.
void TResumoExecucao::Encerra(int ALinha, const TItemPlano &AItem, const TDesfechoItem &ADesfecho) {
    TItemResumo &item = FItens[ALinha];
    const TFalha &falha = ADesfecho.Entrada.Falha;
    item.Resultado = falha.Houve() ? TItemResumo::Falhou : TItemResumo::Instalado;
    // This depends on NoLugar and not on the result: a module whose file is in place but whose
    // database record failed is Falhou and still shows its destination.
    if (ADesfecho.NoLugar)
        item.Destino = QFileInfo(AItem.Destino).absoluteFilePath();
    item.Erro = falha.Texto;
    item.TipoFalha = falha.Tipo;
    item.Bytes = ADesfecho.Entrada.Bytes;
    item.BytesRede = ADesfecho.Entrada.BytesRede;
    item.Patch = ADesfecho.Entrada.Patch;
    item.Compactado = ADesfecho.Entrada.Compactado;
    item.Segundos = ADesfecho.Segundos;
}

QByteArray TResumoExecucao::Json(TDesfecho ADesfecho, const QString &AErro,
                                 const QDateTime &AFim) const {
    QJsonArray itens;
    for (const TItemResumo &item : Itens())
        itens.append(ObjetoItem(item));
    QJsonArray etapas;
    for (const TEtapaModulo &etapa : FEtapas)
        etapas.append(ObjetoEtapa(etapa));
    // The exit code and its text come from the same ADesfecho, so they cannot disagree.
    // QJsonObject sorts its keys, so the order here is not the order in the file.
    const QJsonObject resumo{{QStringLiteral("inicio"), Instante(FInicio)},
                             {QStringLiteral("fim"), Instante(AFim)},
                             {QStringLiteral("codigoSaida"), int(ADesfecho)},
                             {QStringLiteral("desfecho"), TextoDesfecho(ADesfecho)},
                             {QStringLiteral("erro"), TextoOuNulo(AErro)},
                             {QStringLiteral("itens"), itens},
                             {QStringLiteral("etapas"), etapas}};
    return QJsonDocument(resumo).toJson(QJsonDocument::Indented);
}

void TResumoExecucao::Grava(const QString &AFolder, TDesfecho ADesfecho, const QString &AErro,
                            const QDateTime &AFim) const {
    // The JSON text is complete before the save begins, so the file's content never depends on
    // rows changing during the write.
    SaveFileAtomically(QDir(AFolder).filePath(NomeArquivo), Json(ADesfecho, AErro, AFim));
}
