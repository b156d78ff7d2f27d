#include "inventory/ListaAtualizacoes.h"

#include "inventory/NomeModulo.h"
#include "platform/QVError.h"
#include "platform/TIniFile.h"

#include <QRegularExpression>
#include <array>

namespace {

const QString SecaoPublicacao = QStringLiteral("Publicacao");
constexpr int UltimoPatch = 64;
const QString QuebraDeLinha = QStringLiteral("\r\n");

// The keys of every entry, made once: a list is looked up 150 times for its module names alone,
// and the list arrives from a server, so its reading stays cheap whatever it holds.
struct TChavesEntrada {
    QString Modulo;
    QString Versao;
    QString Titulo;
    QString Md5;
    QString Sha256;
    QString Tamanho;
    QString Etapa;
    QString Retorno;
    QString Compactado;
    QString CompactadoSha256;
    QString CompactadoTamanho;
};

const std::array<TChavesEntrada, TListaAtualizacoes::UltimaEntrada + 1> &ChavesEntradas() {
    static const auto chaves = [] {
        std::array<TChavesEntrada, TListaAtualizacoes::UltimaEntrada + 1> todas;
        for (int n = 1; n <= TListaAtualizacoes::UltimaEntrada; ++n) {
            const auto chave = [n](const char *ANome) {
                return QLatin1String(ANome) + QString::number(n);
            };
            todas[n] = {chave("Modulo"),
                        chave("Versao"),
                        chave("Titulo"),
                        chave("Md5"),
                        chave("Sha256"),
                        chave("Tamanho"),
                        chave("Etapa"),
                        chave("Retorno"),
                        chave("Compactado"),
                        chave("CompactadoSha256"),
                        chave("CompactadoTamanho")};
        }
        return todas;
    }();
    return chaves;
}

QString ChavePatch(const char *AChave, int N, int K) {
    return QLatin1String(AChave) + QString::number(N) + u'_' + QString::number(K);
}

bool EhSha256(const QString &ATexto) {
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    return sha256.match(ATexto).hasMatch();
}

// The signature vouches for the list, and the digest and size for each file it names; an entry
// without them is refused, with the keys named so the vendor sees what to fix.
QString LeIntegridade(const TMemIniFile &ALista, int N, TEntradaLista &AEntrada) {
    const TChavesEntrada &chaves = ChavesEntradas()[N];
    const QString digest = ALista.ReadString(SecaoAtualizacoes, chaves.Sha256, QString());
    bool isNumber = false;
    const qint64 size =
        ALista.ReadString(SecaoAtualizacoes, chaves.Tamanho, QString()).toLongLong(&isNumber);
    if (!EhSha256(digest) || !isNumber || size < 0)
        return QStringLiteral("a lista assinada não traz o SHA-256 (Sha256%1, em hexadecimal "
                              "minúsculo) e o tamanho (Tamanho%1, em bytes) do arquivo")
            .arg(N);
    AEntrada.Sha256 = digest;
    AEntrada.Tamanho = size;
    return {};
}

// A patch that is not well formed is left out, and the whole file is fetched when no other fits;
// the first missing K ends the patches, so a list cannot make a reader probe every K.
QList<TPatchLista> LePatches(const TMemIniFile &ALista, int N, const QString &AModulo) {
    QList<TPatchLista> patches;
    for (int k = 1; k <= UltimoPatch; ++k) {
        const auto valor = [&](const char *AChave) {
            return ALista.ReadString(SecaoAtualizacoes, ChavePatch(AChave, N, k), QString());
        };
        TPatchLista patch{valor("Patch"), valor("PatchBase"), valor("PatchSha256")};
        if (patch.Nome.isEmpty())
            break;
        bool isNumber = false;
        patch.Tamanho = valor("PatchTamanho").toLongLong(&isNumber);
        if (isNumber && PatchAceito(patch, AModulo))
            patches.append(patch);
    }
    return patches;
}

// A copy that is not well formed is left out, and the whole file is fetched.
std::optional<TCompactadoLista> LeCompactado(const TMemIniFile &ALista, int N,
                                             const QString &AModulo) {
    const TChavesEntrada &chaves = ChavesEntradas()[N];
    TCompactadoLista compactado{
        ALista.ReadString(SecaoAtualizacoes, chaves.Compactado, QString()),
        ALista.ReadString(SecaoAtualizacoes, chaves.CompactadoSha256, QString())};
    bool isNumber = false;
    compactado.Tamanho = ALista.ReadString(SecaoAtualizacoes, chaves.CompactadoTamanho, QString())
                             .toLongLong(&isNumber);
    if (!isNumber || !CompactadoAceito(compactado, AModulo))
        return std::nullopt;
    return compactado;
}

QString ValorPublicacao(const TMemIniFile &ALista, const char *AChave) {
    return ALista.ReadString(SecaoPublicacao, QLatin1String(AChave), QString());
}

// Both keys must be read for the publication to count: a list whose series or validity cannot
// be read has none, and what to do about that is the caller's to say. A share that cannot be
// read refuses the entries instead (RecusaEtapaPublicacao), so it is left out here.
std::optional<TPublicacao> LePublicacao(const TMemIniFile &ALista) {
    const std::optional<quint64> serie = LeSerie(ValorPublicacao(ALista, "Serie"));
    const std::optional<QDateTime> validade = LeValidade(ValorPublicacao(ALista, "Validade"));
    if (!serie || !validade)
        return std::nullopt;
    return TPublicacao{*serie, *validade, LeEtapa(ValorPublicacao(ALista, "Etapa")),
                       ValorPublicacao(ALista, "Canal")};
}

QString TextoEtapaInvalida(const QString &AChave, const QString &AValor) {
    return QStringLiteral("a etapa (%1=\"%2\") não é uma porcentagem inteira de 0 a 100")
        .arg(AChave, AValor);
}

// A share the vendor wrote and no workstation can read would send the build to all of them or to
// none; the entries it covers are refused instead, and the message names the key.
QString RecusaEtapaPublicacao(const TMemIniFile &ALista) {
    const QString etapa = ValorPublicacao(ALista, "Etapa");
    return etapa.isEmpty() || LeEtapa(etapa) ? QString()
                                             : TextoEtapaInvalida(QStringLiteral("[Publicacao] "
                                                                                 "Etapa"),
                                                                  etapa);
}

// The share and the return of an entry of a signed list. A return holds only for the series the
// list closes with: the vendor signs that this publication sends the module back, and a later
// publication that says nothing takes it forward again.
QString LeEtapaERetorno(const TMemIniFile &ALista, int N,
                        const std::optional<TPublicacao> &APublicacao, TEntradaLista &AEntrada) {
    const TChavesEntrada &chaves = ChavesEntradas()[N];
    const QString etapa = ALista.ReadString(SecaoAtualizacoes, chaves.Etapa, QString());
    if (!etapa.isEmpty()) {
        AEntrada.Etapa = LeEtapa(etapa);
        if (!AEntrada.Etapa)
            return TextoEtapaInvalida(chaves.Etapa, etapa);
    }
    const QString retorno = ALista.ReadString(SecaoAtualizacoes, chaves.Retorno, QString());
    if (retorno.isEmpty())
        return {};
    if (!APublicacao || LeSerie(retorno) != APublicacao->Serie)
        return QStringLiteral("o retorno a uma versão anterior (%1=\"%2\") não traz a série "
                              "desta publicação (%3)")
            .arg(chaves.Retorno, retorno,
                 APublicacao ? QString::number(APublicacao->Serie)
                             : QStringLiteral("[Publicacao] Serie"));
    AEntrada.Retorno = true;
    return {};
}

// Only the vendor's signature may send a module back to an older build: from a list nobody
// signed, the entry that asks for it is refused.
QString RecusaRetornoSemAssinatura(const TMemIniFile &ALista, int N) {
    const QString &chave = ChavesEntradas()[N].Retorno;
    if (ALista.ReadString(SecaoAtualizacoes, chave, QString()).isEmpty())
        return {};
    return QStringLiteral("só uma lista assinada pelo fornecedor pode devolver um módulo a uma "
                          "versão anterior (%1)")
        .arg(chave);
}

// A refused entry keeps its number, its name, its title and digest as the list gives them and
// why it is refused; what was read of its integrity, share and return does not hold.
TEntradaLista SoOQueRecusa(const TEntradaLista &AEntrada) {
    TEntradaLista recusada;
    recusada.Numero = AEntrada.Numero;
    recusada.Modulo = AEntrada.Modulo;
    recusada.Titulo = AEntrada.Titulo;
    recusada.Md5 = AEntrada.Md5;
    recusada.Recusa = AEntrada.Recusa;
    return recusada;
}

// Appends "KEY=VALUE" and its line end.
void AcrescentaChave(QString &ATexto, const QString &AChave, const QString &AValor) {
    if (AValor.contains(u'\r') || AValor.contains(u'\n'))
        throw EQVError(QStringLiteral("A chave %1 da lista de atualizações não pode ser gravada: "
                                      "o valor \"%2\" tem quebra de linha.")
                           .arg(AChave, AValor.simplified()));
    ATexto += AChave + u'=' + AValor + QuebraDeLinha;
}

void AcrescentaEntrada(QString &ATexto, const TEntradaLista &AEntrada, quint64 ASerie) {
    const auto chave = [&](const char *ANome) {
        return QLatin1String(ANome) + QString::number(AEntrada.Numero);
    };
    AcrescentaChave(ATexto, chave("Modulo"), AEntrada.Modulo);
    AcrescentaChave(ATexto, chave("Versao"), AEntrada.Versao);
    if (!AEntrada.Titulo.isEmpty())
        AcrescentaChave(ATexto, chave("Titulo"), AEntrada.Titulo);
    if (!AEntrada.Md5.isEmpty())
        AcrescentaChave(ATexto, chave("Md5"), AEntrada.Md5);
    if (!AEntrada.Sha256.isEmpty())
        AcrescentaChave(ATexto, chave("Sha256"), AEntrada.Sha256);
    if (AEntrada.Tamanho >= 0)
        AcrescentaChave(ATexto, chave("Tamanho"), QString::number(AEntrada.Tamanho));
    if (const auto &compactado = AEntrada.Compactado) {
        AcrescentaChave(ATexto, chave("Compactado"), compactado->Nome);
        AcrescentaChave(ATexto, chave("CompactadoSha256"), compactado->Sha256);
        AcrescentaChave(ATexto, chave("CompactadoTamanho"), QString::number(compactado->Tamanho));
    }
    if (AEntrada.Etapa)
        AcrescentaChave(ATexto, chave("Etapa"), QString::number(*AEntrada.Etapa));
    if (AEntrada.Retorno && ASerie == 0)
        throw EQVError(QStringLiteral("O retorno do módulo %1 a uma versão anterior não pode ser "
                                      "gravado numa lista sem a série da publicação.")
                           .arg(AEntrada.Modulo));
    if (AEntrada.Retorno)
        AcrescentaChave(ATexto, chave("Retorno"), QString::number(ASerie));
    for (qsizetype i = 0; i < AEntrada.Patches.size(); ++i) {
        const TPatchLista &patch = AEntrada.Patches[i];
        const int k = int(i + 1);
        AcrescentaChave(ATexto, ChavePatch("Patch", AEntrada.Numero, k), patch.Nome);
        AcrescentaChave(ATexto, ChavePatch("PatchBase", AEntrada.Numero, k), patch.Base);
        AcrescentaChave(ATexto, ChavePatch("PatchSha256", AEntrada.Numero, k), patch.Sha256);
        AcrescentaChave(ATexto, ChavePatch("PatchTamanho", AEntrada.Numero, k),
                        QString::number(patch.Tamanho));
    }
}

} // namespace

int TListaAtualizacoes::EtapaDe(const TEntradaLista &AEntrada) const {
    if (AEntrada.Etapa)
        return *AEntrada.Etapa;
    return Publicacao && Publicacao->Etapa ? *Publicacao->Etapa : 100;
}

bool TEntradaLista::Pacote() const {
    return Modulo.endsWith(QLatin1String(".bpl"), Qt::CaseInsensitive);
}

namespace {

// The name of a patch or a compressed copy is a file beside the module on the servers and in the
// work folder.
bool NomeAoLadoDoModulo(const QString &ANome, const QString &AModulo) {
    static const QRegularExpression nome(QStringLiteral("^[^/\\\\\\x00-\\x1f\\x7f]+\\.zst$"));
    return nome.match(ANome).hasMatch() && ANome.startsWith(AModulo + u'.');
}

} // namespace

bool PatchAceito(const TPatchLista &APatch, const QString &AModulo) {
    return NomeAoLadoDoModulo(APatch.Nome, AModulo) && EhSha256(APatch.Base) &&
           EhSha256(APatch.Sha256) && APatch.Tamanho > 0;
}

bool CompactadoAceito(const TCompactadoLista &ACompactado, const QString &AModulo) {
    return NomeAoLadoDoModulo(ACompactado.Nome, AModulo) && EhSha256(ACompactado.Sha256) &&
           ACompactado.Tamanho > 0;
}

TListaAtualizacoes LeListaAtualizacoes(const QByteArray &AConteudo, bool AAssinada,
                                       const QStringList &AArquivosProprios) {
    const TMemIniFile lista(AConteudo);
    TListaAtualizacoes resultado;
    resultado.Publicacao = LePublicacao(lista);
    // Only the vendor's signature stages a build: a list nobody signed goes to every workstation.
    if (resultado.Publicacao && !AAssinada)
        resultado.Publicacao->Etapa.reset();
    const QString recusaEtapa = AAssinada ? RecusaEtapaPublicacao(lista) : QString();
    // The version an entry without one takes; only entries that are not refused give it.
    QString versao;
    for (int n = 1; n <= TListaAtualizacoes::UltimaEntrada; ++n) {
        const TChavesEntrada &chaves = ChavesEntradas()[n];
        TEntradaLista entrada;
        entrada.Modulo = lista.ReadString(SecaoAtualizacoes, chaves.Modulo, QString());
        if (entrada.Modulo.isEmpty())
            continue;
        entrada.Numero = n;
        entrada.Titulo = lista.ReadString(SecaoAtualizacoes, chaves.Titulo, QString());
        entrada.Md5 = lista.ReadString(SecaoAtualizacoes, chaves.Md5, QString());
        entrada.Recusa = MotivoNomeRecusado(entrada.Modulo, AArquivosProprios);
        if (entrada.Recusa.isEmpty() && AAssinada)
            entrada.Recusa = LeIntegridade(lista, n, entrada);
        if (entrada.Recusa.isEmpty())
            entrada.Recusa = AAssinada ? LeEtapaERetorno(lista, n, resultado.Publicacao, entrada)
                                       : RecusaRetornoSemAssinatura(lista, n);
        if (entrada.Recusa.isEmpty())
            entrada.Recusa = recusaEtapa;
        if (entrada.Recusa.isEmpty()) {
            versao = lista.ReadString(SecaoAtualizacoes, chaves.Versao, versao);
            entrada.Versao = versao;
            if (AAssinada) {
                entrada.Compactado = LeCompactado(lista, n, entrada.Modulo);
                entrada.Patches = LePatches(lista, n, entrada.Modulo);
            }
        } else {
            entrada = SoOQueRecusa(entrada);
            entrada.Versao = lista.ReadString(SecaoAtualizacoes, chaves.Versao, QString());
        }
        resultado.Entradas.append(entrada);
    }
    return resultado;
}

QByteArray TextoListaAtualizacoes(const TListaAtualizacoes &ALista) {
    QString texto = u'[' + SecaoAtualizacoes + u']' + QuebraDeLinha;
    // The places already closed by their blank line.
    int fechados = 0;
    const auto fechaAte = [&](int ALugar) {
        for (; fechados < std::min(ALugar, ALista.Lugares); ++fechados)
            texto += QuebraDeLinha;
    };
    for (const TEntradaLista &entrada : ALista.Entradas) {
        fechaAte(entrada.Numero - 1);
        AcrescentaEntrada(texto, entrada,
                          ALista.Publicacao ? ALista.Publicacao->Serie : quint64(0));
        fechaAte(entrada.Numero);
    }
    fechaAte(ALista.Lugares);
    if (ALista.Publicacao) {
        texto += u'[' + SecaoPublicacao + u']' + QuebraDeLinha;
        AcrescentaChave(texto, QStringLiteral("Serie"), QString::number(ALista.Publicacao->Serie));
        AcrescentaChave(texto, QStringLiteral("Validade"), TextoUtc(ALista.Publicacao->Validade));
        if (ALista.Publicacao->Etapa)
            AcrescentaChave(texto, QStringLiteral("Etapa"),
                            QString::number(*ALista.Publicacao->Etapa));
        if (!ALista.Publicacao->Canal.isEmpty())
            AcrescentaChave(texto, QStringLiteral("Canal"), ALista.Publicacao->Canal);
    }
    return texto.toLatin1();
}
