#include "engine/ListaAssinada.h"

#include "inventory/Publicacao.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <optional>

namespace {

const QString SecaoPublicacao = QStringLiteral("Publicacao");
const QString SecaoSeguranca = QStringLiteral("Seguranca");
const QString ChavePublica = QStringLiteral("ChavePublica");
const QString ChaveCanal = QStringLiteral("Canal");

// The letters and digits of a name, lower-case and without accents.
QString NomeSimplificado(const QString &ANome) {
    QString simplificado;
    for (const QChar caractere : ANome.normalized(QString::NormalizationForm_D))
        if (caractere.isLetterOrNumber())
            simplificado.append(caractere.toLower());
    return simplificado;
}

// A text read as Latin-1 and, when an editor wrote UTF-8, as that, simplified.
QStringList Simplificados(const QString &ATexto) {
    return {NomeSimplificado(ATexto), NomeSimplificado(QString::fromUtf8(ATexto.toLatin1()))};
}

// A section meant as [Seguranca].
bool SecaoDeSeguranca(const QString &ANome) {
    return Simplificados(ANome).contains(SecaoSeguranca.toLower());
}

const QString ArquivoConfiguracoes = QStringLiteral("QuarvelUpdate.ini");

[[noreturn]] void Inutilizavel(const QString &AMensagem) {
    throw EQVError(AMensagem);
}

// What the [Seguranca] section gives: the vendor's keys and the channel this workstation follows.
struct TSeguranca {
    QString Chaves;
    QString Canal = CanalPrincipal;
};

// The value of the setting of a line of the section, once per setting: a second line of one
// would be hidden by the first.
void LeConfiguracao(const QString &ALinha, QMap<QString, QString> &AValores) {
    const qsizetype igual = ALinha.indexOf(u'=');
    if (igual <= 0)
        Inutilizavel(QStringLiteral("A linha \"%2\" da seção [Seguranca] de %1 não é uma "
                                    "configuração; escreva ChavePublica= seguida da chave "
                                    "pública do fornecedor.")
                         .arg(ArquivoConfiguracoes, ALinha));
    const QString digitada = ALinha.first(igual).trimmed();
    QString chave;
    for (const QString &conhecida : {ChavePublica, ChaveCanal})
        if (digitada.compare(conhecida, Qt::CaseInsensitive) == 0)
            chave = conhecida;
    if (chave.isEmpty())
        Inutilizavel(QStringLiteral("A configuração \"%2\" da seção [Seguranca] de %1 não "
                                    "existe; a seção traz só ChavePublica, com a chave pública "
                                    "do fornecedor, e Canal, o canal de publicação que a estação "
                                    "segue.")
                         .arg(ArquivoConfiguracoes, digitada));
    if (AValores.contains(chave))
        Inutilizavel(QStringLiteral("A configuração %2 aparece mais de uma vez na seção "
                                    "[Seguranca] de %1, e só a primeira seria lida; deixe uma "
                                    "só.")
                         .arg(ArquivoConfiguracoes, chave));
    AValores.insert(chave, ALinha.sliced(igual + 1).trimmed());
}

// A channel that no list can name would refuse every list; one left empty would take the main
// channel's lists on a workstation meant for another.
QString LeCanal(const QMap<QString, QString> &AValores) {
    const auto canal = AValores.constFind(ChaveCanal);
    if (canal == AValores.cend())
        return CanalPrincipal;
    if (!CanalValido(*canal))
        Inutilizavel(QStringLiteral("A configuração Canal da seção [Seguranca] de %1 traz "
                                    "\"%2\", que não é o nome de um canal: use letras minúsculas "
                                    "sem acento, algarismos, \"-\" e \"_\", como o fornecedor "
                                    "o escreve, ou apague a configuração para seguir o canal "
                                    "\"%3\".")
                         .arg(ArquivoConfiguracoes, *canal, CanalPrincipal));
    return *canal;
}

TSeguranca LeSecaoSeguranca(const TIniSecao &ASecao) {
    QMap<QString, QString> valores;
    for (const QString &linha : ASecao.Linhas)
        LeConfiguracao(linha, valores);
    const auto chaves = valores.constFind(ChavePublica);
    if (chaves == valores.cend())
        Inutilizavel(QStringLiteral("A seção [Seguranca] de %1 não traz a configuração "
                                    "ChavePublica; preencha-a com a chave pública do fornecedor "
                                    "(a segunda linha do arquivo .pub) ou apague a seção.")
                         .arg(ArquivoConfiguracoes));
    if (chaves->isEmpty())
        Inutilizavel(QStringLiteral("A configuração ChavePublica da seção [Seguranca] de %1 está "
                                    "vazia; preencha-a com a chave pública do fornecedor (a "
                                    "segunda linha do arquivo .pub).")
                         .arg(ArquivoConfiguracoes));
    return {*chaves, LeCanal(valores)};
}

QString OndeEsta(const TIniSecao &ASecao) {
    return ASecao.Nome.isEmpty() ? QStringLiteral("antes da primeira seção")
                                 : QStringLiteral("na seção [%1]").arg(ASecao.Nome);
}

// A key whose name says it holds a public key, in Portuguese or English, whatever its case,
// accents, blanks or punctuation: ChavePublica, "Chave Pública", PublicKey, public_key.
bool NomeDeChavePublica(const QString &AChave) {
    static const QRegularExpression nome(QStringLiteral("chaves?publicas?|publickeys?|pubkeys?"));
    for (const QString &simplificado : Simplificados(AChave))
        if (nome.match(simplificado).hasMatch())
            return true;
    return false;
}

// A line as written, for a message: a line break or another control character in it becomes a
// blank, and every other character stays, the invisible ones too.
QString LinhaVisivel(QString ALinha) {
    for (QChar &caractere : ALinha)
        if (caractere.category() == QChar::Other_Control)
            caractere = u' ';
    return ALinha;
}

// A line of another section that was meant for [Seguranca]: a public key where the reader never
// looks for it (an English [Security] with PublicKey, a key in the section before), or the
// section's header with an invisible character (a no-break space, a byte-order mark, a lone CR)
// that keeps the reader from taking it for one, so that the key after it falls into the section
// before.
void RecusaSegurancaFora(const TIniSecao &ASecao) {
    static const QRegularExpression cabecalho(QStringLiteral("\\[([^\\]]*)\\]"));
    for (const QString &linha : ASecao.Linhas) {
        const QString chave = linha.section(u'=', 0, 0).trimmed();
        if (linha.contains(u'=') && NomeDeChavePublica(chave))
            Inutilizavel(QStringLiteral("A configuração \"%2\" de %1 está %3, onde o atualizador "
                                        "não a lê; a chave pública do fornecedor vai na "
                                        "configuração ChavePublica da seção [Seguranca].")
                             .arg(ArquivoConfiguracoes, chave, OndeEsta(ASecao)));
        for (auto trecho = cabecalho.globalMatch(linha); trecho.hasNext();)
            if (SecaoDeSeguranca(trecho.next().captured(1)))
                Inutilizavel(QStringLiteral("A linha \"%2\" de %1 (%3) traz [Seguranca] com "
                                            "outros caracteres na mesma linha, e o atualizador não "
                                            "a lê como o início da seção; escreva [Seguranca] "
                                            "sozinho numa linha.")
                                 .arg(ArquivoConfiguracoes, LinhaVisivel(linha), OndeEsta(ASecao)));
    }
}

// The settings' [Seguranca] section; no keys when there is none. Raises EQVError naming the
// section or the setting that makes it unusable.
TSeguranca LeSeguranca(const QList<TIniSecao> &ASecoes) {
    QList<TIniSecao> secoes;
    for (const TIniSecao &secao : ASecoes) {
        if (!SecaoDeSeguranca(secao.Nome)) {
            RecusaSegurancaFora(secao);
            continue;
        }
        if (secao.Nome.compare(SecaoSeguranca, Qt::CaseInsensitive) != 0)
            Inutilizavel(QStringLiteral("A seção [%2] de %1 não é lida pelo atualizador, que "
                                        "espera o nome [Seguranca] (sem acento nem espaços); "
                                        "corrija o nome da seção.")
                             .arg(ArquivoConfiguracoes, secao.Nome));
        secoes.append(secao);
    }
    if (secoes.isEmpty())
        return {};
    // The reader takes the first section only: whatever a later one holds would go unread.
    if (secoes.size() > 1)
        Inutilizavel(QStringLiteral("A seção [Seguranca] aparece %2 vezes em %1, e só a primeira "
                                    "seria lida; deixe uma seção [Seguranca] só, com a "
                                    "configuração ChavePublica.")
                         .arg(ArquivoConfiguracoes, QString::number(secoes.size())));
    return LeSecaoSeguranca(secoes.first());
}

} // namespace

const QString TListaAssinada::NomeEstado = QStringLiteral("publicacao-aceita.json");

TListaAssinada::TListaAssinada(const QString &AWorkFolder,
                               const std::optional<QByteArray> &AConfiguracoes)
    : FEstado(AWorkFolder + NomeEstado) {
    if (!AConfiguracoes)
        throw EFileError(AWorkFolder + ArquivoConfiguracoes,
                         QStringLiteral("Não foi possível ler o arquivo \"%1\".")
                             .arg(AWorkFolder + ArquivoConfiguracoes));
    const TSeguranca seguranca = LeSeguranca(IniSections(*AConfiguracoes));
    FChaves = LeChavesMinisign(seguranca.Chaves);
    FCanal = seguranca.Canal;
}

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
    VerificaCanal(lista);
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

// A list names its channel in [Publicacao], which the signature covers; one that names none is
// of the main channel, as every list was before channels.
void TListaAssinada::VerificaCanal(const TMemIniFile &ALista) const {
    const QString canal = ALista.ReadString(SecaoPublicacao, ChaveCanal, QString());
    const QString daLista = canal.isEmpty() ? CanalPrincipal : canal;
    if (daLista != FCanal)
        throw EQVError(Recusa(QStringLiteral("ela foi publicada para o canal \"%1\", e esta "
                                             "estação segue o canal \"%2\" (Canal da seção "
                                             "[Seguranca] de %3); o servidor traz a publicação de "
                                             "outro canal.")
                                  .arg(daLista.simplified(), FCanal, ArquivoConfiguracoes)));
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
