#include "engine/MetricasExecucao.h"

#include "inventory/ListaAtualizacoes.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"
#include "platform/SharedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <functional>

namespace {

const QByteArray UltimaBoa = "quarvelupdate_execucao_boa_fim_timestamp_seconds";
// Far more than the file this program writes; a larger one is not read whole.
constexpr qint64 LeituraMaxima = 64 * 1024;

// The end of the last good run as the file about to be replaced gives it; 0 when none is known.
// The metrics file itself keeps the value between runs rather than a state file of its own: it
// is the one place the value is shown, so the two can never disagree, and nothing is added to
// the work folder. A file lost (the folder emptied, PastaMetricas changed) makes the value 0, on
// which an alert on the last good run fires: the safe side.
quint64 UltimaBoaAnterior(const QString &AArquivo) {
    // Only a regular file: opening a pipe planted at the name would wait for a writer.
    QFile anterior(AArquivo);
    if (!QFileInfo(AArquivo).isFile() || !anterior.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray inicio = UltimaBoa + ' ';
    for (const QByteArray &linha : anterior.read(LeituraMaxima).split('\n'))
        if (linha.startsWith(inicio))
            return linha.mid(inicio.size()).trimmed().toULongLong();
    return 0;
}

void Acrescenta(QByteArray &ATexto, const QByteArray &ANome, const QString &AAjuda,
                quint64 AValor) {
    ATexto += "# HELP " + ANome + ' ' + AAjuda.toUtf8() + '\n';
    ATexto += "# TYPE " + ANome + " gauge\n";
    ATexto += ANome + ' ' + QByteArray::number(AValor) + '\n';
}

// Every kind is written, 0 when none failed of it, so that a rule on one kind always has a series.
void AcrescentaPorTipo(QByteArray &ATexto, const QMap<TTipoFalha, quint64> &APorTipo) {
    const QByteArray nome = "quarvelupdate_modulos_falhos_por_tipo";
    ATexto += "# HELP " + nome +
              " Módulos que a última execução automática não conseguiu instalar, pelo tipo da "
              "falha.\n";
    ATexto += "# TYPE " + nome + " gauge\n";
    for (const TTipoFalha tipo : {TTipoFalha::Configuracao, TTipoFalha::Transferencia,
                                  TTipoFalha::ListaRecusada, TTipoFalha::Integridade,
                                  TTipoFalha::Arquivo, TTipoFalha::Banco, TTipoFalha::Interrompida})
        ATexto += nome + "{tipo=\"" + NomeTipoFalha(tipo).toUtf8() + "\"} " +
                  QByteArray::number(APorTipo.value(tipo)) + '\n';
}

// A label's value as the text format escapes it: a version is the vendor's text.
QByteArray ValorRotulo(const QString &AValor) {
    QByteArray valor = AValor.toUtf8();
    valor.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return '"' + valor + '"';
}

// A staged build's share, whether this workstation drew a number inside it, and whether it is in
// the share but not installed: the fleet's sum of the last, above 0 for long, is a stage that is
// stuck, which the vendor's monitoring may halt.
void AcrescentaEtapas(QByteArray &ATexto, const TResumoExecucao &AResumo) {
    if (AResumo.Etapas().isEmpty())
        return;
    const auto serie = [&](const QByteArray &ANome, const QString &AAjuda,
                           const std::function<int(const TEtapaModulo &)> &AValor) {
        ATexto += "# HELP " + ANome + ' ' + AAjuda.toUtf8() + '\n';
        ATexto += "# TYPE " + ANome + " gauge\n";
        for (const TEtapaModulo &etapa : AResumo.Etapas())
            ATexto += ANome + "{modulo=" + ValorRotulo(etapa.Modulo) +
                      ",versao=" + ValorRotulo(etapa.Versao) + "} " +
                      QByteArray::number(AValor(etapa)) + '\n';
    };
    serie("quarvelupdate_etapa_percentual",
          QStringLiteral("Porcentagem das estações a que a lista assinada manda a versão do "
                         "módulo nesta etapa da publicação."),
          [](const TEtapaModulo &AEtapa) { return AEtapa.Percentual; });
    serie("quarvelupdate_etapa_incluida",
          QStringLiteral("1 quando o sorteio desta estação caiu dentro da etapa, 0 quando a "
                         "versão aguarda uma etapa seguinte."),
          [](const TEtapaModulo &AEtapa) { return int(AEtapa.Incluida); });
    serie("quarvelupdate_etapa_pendente",
          QStringLiteral("1 quando a estação está na etapa e a última execução automática não "
                         "instalou a versão."),
          [&](const TEtapaModulo &AEtapa) { return int(AResumo.EtapaPendente(AEtapa)); });
}

} // namespace

const QString TMetricasExecucao::NomeArquivo = QStringLiteral("quarvelupdate.prom");

void TMetricasExecucao::DefineLista(const TListaAceita &ALista) {
    TLista lista;
    lista.Assinada = ALista.Assinada;
    if (ALista.Assinada)
        if (const auto publicacao = LeListaAtualizacoes(ALista.Texto, true, {}).Publicacao)
            lista.Serie = publicacao->Serie;
    FLista = lista;
}

QByteArray TMetricasExecucao::Texto(const TResumoExecucao &AResumo, TDesfecho ADesfecho,
                                    const QDateTime &AFim, quint64 AUltimaBoa) const {
    quint64 instalados = 0;
    quint64 falhos = 0;
    quint64 bytesRede = 0;
    QMap<TTipoFalha, quint64> porTipo;
    for (const TItemResumo &item : AResumo.Itens()) {
        instalados += item.Resultado == TItemResumo::Instalado;
        falhos += item.Resultado == TItemResumo::Falhou;
        bytesRede += item.BytesRede;
        if (item.Resultado == TItemResumo::Falhou)
            ++porTipo[item.TipoFalha];
    }
    const quint64 fim = quint64(AFim.toSecsSinceEpoch());
    QByteArray texto;
    Acrescenta(texto, "quarvelupdate_execucao_fim_timestamp_seconds",
               QStringLiteral("Fim da última execução automática, em segundos desde "
                              "1970-01-01 UTC."),
               fim);
    Acrescenta(texto, "quarvelupdate_execucao_codigo_saida",
               QStringLiteral("Código de saída da última execução automática: 0 atualizado, 1 "
                              "módulos com falha, 2 verificação incompleta, 3 partida falhou."),
               quint64(ADesfecho));
    Acrescenta(texto, "quarvelupdate_modulos_instalados",
               QStringLiteral("Módulos que a última execução automática instalou."), instalados);
    Acrescenta(texto, "quarvelupdate_modulos_falhos",
               QStringLiteral("Módulos que a última execução automática não conseguiu instalar."),
               falhos);
    AcrescentaPorTipo(texto, porTipo);
    Acrescenta(texto, "quarvelupdate_rede_bytes",
               QStringLiteral("Bytes dos módulos que a última execução automática trouxe pela "
                              "rede."),
               bytesRede);
    Acrescenta(texto, UltimaBoa,
               QStringLiteral("Fim da última execução automática que terminou com código 0, em "
                              "segundos desde 1970-01-01 UTC; 0 quando nenhuma é conhecida."),
               ADesfecho == TDesfecho::Concluido ? fim : AUltimaBoa);
    AcrescentaEtapas(texto, AResumo);
    // A run whose check went over no list tells nothing of one.
    if (FLista) {
        Acrescenta(texto, "quarvelupdate_lista_assinada",
                   QStringLiteral("1 quando a lista de atualizações da última verificação veio "
                                  "assinada pelo fornecedor, 0 quando não."),
                   FLista->Assinada);
        Acrescenta(texto, "quarvelupdate_lista_serie",
                   QStringLiteral("Série ([Publicacao] Serie) da lista assinada da última "
                                  "verificação; 0 quando a lista não era assinada."),
                   FLista->Serie);
    }
    return texto;
}

void TMetricasExecucao::Grava(const QString &APasta, const TResumoExecucao &AResumo,
                              TDesfecho ADesfecho, const QDateTime &AFim) const {
    const QString arquivo = QDir(APasta).filePath(NomeArquivo);
    try {
        if (const QString alheia = SharedFolderFault(APasta, NomeArquivo); !alheia.isEmpty())
            throw EQVError(alheia);
        // Others may read it (the collector runs under an account of its own); only the
        // updater writes it.
        SaveFileAtomically(arquivo, Texto(AResumo, ADesfecho, AFim, UltimaBoaAnterior(arquivo)),
                           0644);
    } catch (const EQVError &error) {
        throw EQVError(QStringLiteral("As métricas da execução não foram gravadas na pasta "
                                      "\"%1\" (PastaMetricas da seção [Monitoramento] de "
                                      "QuarvelUpdate.ini). %2")
                           .arg(APasta, error.Message()));
    }
}
