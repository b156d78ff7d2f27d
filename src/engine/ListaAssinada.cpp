#include "engine/ListaAssinada.h"

#include "inventory/Publicacao.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace {

const QString SecaoPublicacao = QStringLiteral("Publicacao");

} // namespace

const QString TListaAssinada::NomeEstado = QStringLiteral("publicacao-aceita.json");

TListaAssinada::TListaAssinada(const QString &AWorkFolder)
    : FEstado(AWorkFolder + NomeEstado),
      FChaves(LeChavesMinisign(TIniFile(AWorkFolder + QStringLiteral("QuarvelUpdate.ini"))
                                   .ReadString(QStringLiteral("Seguranca"),
                                               QStringLiteral("ChavePublica"), QString()))) {}

QString TListaAssinada::Recusa(const QString &AMotivo) {
    return QStringLiteral("A lista de atualizações foi recusada: %1").arg(AMotivo);
}

void TListaAssinada::Aceita(const QByteArray &ALista, const QByteArray &AAssinatura,
                            const QDateTime &AAgora) const {
    try {
        VerificaAssinaturaMinisign(ALista, AAssinatura, FChaves);
    } catch (const EAssinaturaRecusada &error) {
        throw EQVError(Recusa(error.Message()));
    }
    // Only a list whose signature holds is read: its series and validity are the vendor's.
    const TMemIniFile lista(ALista);
    const QString textoSerie = lista.ReadString(SecaoPublicacao, QStringLiteral("Serie"), {});
    const std::optional<quint64> serie = LeSerie(textoSerie);
    if (SerieLongaDemais(textoSerie))
        throw EQVError(Recusa(QStringLiteral("a série %1 dela tem mais de %2 dígitos, o máximo de "
                                             "uma série; aceitá-la faria toda lista seguinte "
                                             "parecer antiga.")
                                  .arg(textoSerie)
                                  .arg(SerieDigitosMaximo)));
    if (!serie)
        throw EQVError(Recusa(QStringLiteral("ela não traz a série da publicação ([Publicacao] "
                                             "Serie) como um número inteiro positivo.")));
    const quint64 aceita = SerieAceita();
    if (*serie < aceita)
        throw EQVError(Recusa(QStringLiteral("a série %1 dela é anterior à série %2, já aceita "
                                             "por esta instalação; uma lista antiga foi enviada "
                                             "de novo.")
                                  .arg(*serie)
                                  .arg(aceita)));
    const std::optional<QDateTime> validade =
        LeValidade(lista.ReadString(SecaoPublicacao, QStringLiteral("Validade"), {}));
    if (!validade)
        throw EQVError(Recusa(QStringLiteral("ela não traz a validade da publicação "
                                             "([Publicacao] Validade) como data e hora UTC no "
                                             "formato ISO 8601.")));
    if (*validade < AAgora)
        throw EQVError(Recusa(QStringLiteral("a validade dela terminou em %1 (UTC); o servidor "
                                             "não traz uma publicação recente.")
                                  .arg(TextoUtc(*validade))));
    if (*serie > aceita)
        RegistraSerie(*serie);
}

quint64 TListaAssinada::SerieAceita() const {
    QFile estado(FEstado);
    if (!estado.exists())
        return 0;
    const QJsonObject json = estado.open(QIODevice::ReadOnly)
                                 ? QJsonDocument::fromJson(estado.read(64 * 1024)).object()
                                 : QJsonObject();
    const QString textoSerie = json.value(QStringLiteral("serie")).toString();
    // Builds that took any series may have accepted one no list can follow; it is forgotten so
    // the next genuine list is accepted and recorded instead.
    if (SerieLongaDemais(textoSerie))
        return 0;
    const std::optional<quint64> serie = LeSerie(textoSerie);
    if (!serie)
        throw EQVError(Recusa(QStringLiteral("o arquivo \"%1\", que guarda a última série aceita, "
                                             "não pôde ser lido ou está corrompido; apague-o "
                                             "para aceitar a lista recebida.")
                                  .arg(FEstado)));
    return *serie;
}

void TListaAssinada::RegistraSerie(quint64 ASerie) const {
    const QJsonObject json{{QStringLiteral("serie"), QString::number(ASerie)},
                           {QStringLiteral("aceitaEm"), TextoUtc(QDateTime::currentDateTimeUtc())}};
    SaveFileAtomically(FEstado, QJsonDocument(json).toJson());
}
