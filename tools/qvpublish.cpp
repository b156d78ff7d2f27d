// The vendor's side of an update: writes the update list "atualizacoes.qvs" of a folder of
// module files (.exe and .bpl), an entry for each file of the suite's catalogue that is there,
// numbered by its catalogue position, with its version from its version resource, its title, its
// MD5 and SHA-256 digests and its size, and then the publication's series and validity. Files the
// catalogue does not name are not published.
//   qvpublish [--serie N] [--validade DATA] [--etapa [MODULE=]PERCENT]... [--retorno MODULE]...
//             [--canal NAME] FOLDER
// The series defaults to the UTC time as yyyyMMddHHmmss, so that it grows with every
// publication; the validity to 30 days after now. --etapa gives the share of workstations that
// take the publication's builds now (0 halts them), or with MODULE= the share of one module;
// --retorno lets the module's build in the folder replace a newer one the workstations have (the
// vendor sends it back); --canal names the channel the list is for (default: none, the vendor's
// main channel).
//   qvpublish --patches FILE FOLDER
// adds to the list the folder already has (written as above) the patches made from earlier builds
// of its modules: FILE gives one a line, the entry's number N, the SHA-256 of the build the patch
// applies to and the patch file's path, separated by tabs. Each patch is listed under its file's
// name, with the SHA-256 and size of the file, after the entry's TamanhoN and its earlier
// patches; the list keeps its series and validity. Nothing is written when a line cannot be
// listed as the updaters would take it.
//   qvpublish --compactados FILE FOLDER
// adds the compressed copies of the modules likewise: FILE gives one a line, the entry's number N
// and the copy's path, separated by a tab, and each is listed as CompactadoN under its file's
// name, with CompactadoSha256N and CompactadoTamanhoN, right after the entry's TamanhoN. Both
// options may be given at once.
//   qvpublish --confere-patch BASE PATCH MODULE
// applies PATCH to BASE with the updaters' own applier and ends with 0 only when the result is
// MODULE byte for byte, so that scripts/publish lists no patch the updaters would refuse (a window
// above their limit, a base too large) or apply into another file.

#include "inventory/AplicacaoPatch.h"
#include "inventory/ArquivosVersoes.h"
#include "inventory/FileDigest.h"
#include "inventory/ListaAtualizacoes.h"
#include "inventory/SistemasQuarvel.h"
#include "platform/QVError.h"
#include "platform/SafeFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

const char *const Usage =
    "Uso: qvpublish [--serie N] [--validade DATA] [--etapa [MODULO=]PORCENTAGEM]"
    "... [--retorno MODULO]... [--canal NOME] PASTA\n"
    "     qvpublish [--patches ARQUIVO] [--compactados ARQUIVO] PASTA\n"
    "     qvpublish --confere-patch BASE PATCH MODULO";
const QString ListFileName = QStringLiteral("atualizacoes.qvs");
constexpr int DefaultValidityDays = 30;

// A command line that cannot be followed.
class EUsage : public EQVError {
public:
    using EQVError::EQVError;
};

struct TOptions {
    QString Folder;
    TPublicacao Publicacao;
    // The shares of single modules, by the module's name as given.
    QList<std::pair<QString, int>> ModuleShares;
    QStringList Returns;
    // The files of the patches and of the compressed copies to add to the folder's list; both
    // empty when the list is written.
    QString Patches;
    QString Copies;

    bool AddsToList() const { return !Patches.isEmpty() || !Copies.isEmpty(); }
};

quint64 ParseSeries(const QString &AText) {
    const std::optional<quint64> series = LeSerie(AText);
    if (SerieLongaDemais(AText))
        throw EUsage(QStringLiteral("A série \"%1\" tem mais de %2 dígitos: as estações "
                                    "recusariam a lista. A série padrão, a data e hora UTC "
                                    "como aaaaMMddhhmmss, tem %2.")
                         .arg(AText)
                         .arg(SerieDigitosMaximo));
    if (!series)
        throw EUsage(QStringLiteral("A série \"%1\" não é um número inteiro positivo.").arg(AText));
    return *series;
}

QDateTime ParseValidity(const QString &AText, const QDateTime &ANow) {
    const std::optional<QDateTime> validity = LeValidade(AText);
    if (!validity)
        throw EUsage(QStringLiteral("A validade \"%1\" não é uma data e hora ISO 8601 com fuso "
                                    "horário, como 2027-01-14T18:30:00Z ou "
                                    "2027-01-14T15:30:00-03:00.")
                         .arg(AText));
    // The list writes the validity in UTC to the second, in four-digit years: a later moment
    // would be written as a date no updater reads.
    if (!LeValidade(TextoUtc(*validity)))
        throw EUsage(QStringLiteral("A validade \"%1\" passa do ano 9999 em UTC: as estações "
                                    "recusariam a lista.")
                         .arg(AText));
    if (*validity <= ANow)
        throw EUsage(QStringLiteral("A validade \"%1\" já passou: as estações recusariam a lista.")
                         .arg(AText));
    return *validity;
}

int ParseShare(const QString &AText) {
    const std::optional<int> share = LeEtapa(AText);
    if (!share)
        throw EUsage(
            QStringLiteral("A etapa \"%1\" não é uma porcentagem inteira de 0 a 100.").arg(AText));
    return *share;
}

// "--etapa PERCENT" is the publication's share, "--etapa MODULE=PERCENT" one module's.
void ParseShares(const QStringList &AValues, TOptions &AOptions) {
    for (const QString &value : AValues) {
        const qsizetype equals = value.lastIndexOf(u'=');
        if (equals < 0)
            AOptions.Publicacao.Etapa = ParseShare(value);
        else
            AOptions.ModuleShares.append(
                {value.first(equals), ParseShare(value.sliced(equals + 1))});
    }
}

QString ParseChannel(const QString &AText) {
    if (!CanalValido(AText))
        throw EUsage(QStringLiteral("O canal \"%1\" não serve: use letras minúsculas sem acento, "
                                    "algarismos, \"-\" e \"_\", começando por letra ou "
                                    "algarismo, até 32 caracteres.")
                         .arg(AText));
    return AText;
}

// The option as it was typed: the parser names it without its dashes.
QString TypedOption(const QStringList &AArguments, const QString &AName) {
    const QString longOption = QStringLiteral("--") + AName;
    for (const QString &argument : AArguments)
        if (argument == longOption || argument.startsWith(longOption + u'='))
            return longOption;
    return QStringLiteral("-") + AName;
}

TOptions ParseOptions(const QStringList &AArguments) {
    QCommandLineParser parser;
    const QCommandLineOption series(QStringLiteral("serie"), QString(), QStringLiteral("N"));
    const QCommandLineOption validity(QStringLiteral("validade"), QString(),
                                      QStringLiteral("DATA"));
    const QCommandLineOption patches(QStringLiteral("patches"), QString(),
                                     QStringLiteral("ARQUIVO"));
    const QCommandLineOption share(QStringLiteral("etapa"), QString(), QStringLiteral("ETAPA"));
    const QCommandLineOption rollback(QStringLiteral("retorno"), QString(),
                                      QStringLiteral("MODULO"));
    const QCommandLineOption channel(QStringLiteral("canal"), QString(), QStringLiteral("NOME"));
    const QCommandLineOption copies(QStringLiteral("compactados"), QString(),
                                    QStringLiteral("ARQUIVO"));
    parser.addOptions({series, validity, patches, share, rollback, channel, copies});
    parser.addPositionalArgument(QStringLiteral("PASTA"), QString());
    if (!parser.parse(AArguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            throw EUsage(
                QStringLiteral("A opção \"%1\" não existe.")
                    .arg(TypedOption(AArguments, parser.unknownOptionNames().constFirst())));
        // The parser asks for a value only of an option that ends the command line.
        throw EUsage(QStringLiteral("A opção \"%1\" precisa de um valor.").arg(AArguments.last()));
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.isEmpty())
        throw EUsage(QStringLiteral("Falta a pasta dos módulos a publicar."));
    if (folders.size() > 1)
        throw EUsage(QStringLiteral("Só uma pasta de módulos é publicada de cada vez, e foram "
                                    "dadas %1.")
                         .arg(folders.size()));

    TOptions options;
    options.Folder = QDir(folders.constFirst()).absolutePath() + u'/';
    if (parser.isSet(patches) || parser.isSet(copies)) {
        // The list already closes with its publication, which its signature will cover.
        const QString adding = TypedOption(
            AArguments, (parser.isSet(patches) ? patches : copies).names().constFirst());
        for (const QCommandLineOption &closing : {series, validity, share, rollback, channel})
            if (parser.isSet(closing))
                throw EUsage(
                    QStringLiteral("A opção \"%1\" não vale com \"%2\": a lista "
                                   "mantém a série e a validade com que foi escrita.")
                        .arg(TypedOption(AArguments, closing.names().constFirst()), adding));
        if (parser.isSet(patches))
            options.Patches = QFileInfo(parser.value(patches)).absoluteFilePath();
        if (parser.isSet(copies))
            options.Copies = QFileInfo(parser.value(copies)).absoluteFilePath();
        return options;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    options.Publicacao.Serie =
        ParseSeries(parser.isSet(series) ? parser.value(series)
                                         : now.toString(QStringLiteral("yyyyMMddHHmmss")));
    options.Publicacao.Validade = parser.isSet(validity)
                                      ? ParseValidity(parser.value(validity), now)
                                      : now.addDays(DefaultValidityDays);
    ParseShares(parser.values(share), options);
    options.Returns = parser.values(rollback);
    if (parser.isSet(channel))
        options.Publicacao.Canal = ParseChannel(parser.value(channel));
    return options;
}

// One line of the file of patches or of compressed copies.
struct TPedido {
    int Linha = 0;
    int Numero = 0;
    // The SHA-256 of the build a patch applies to; empty for a copy.
    QString Base;
    QString Caminho;
};

// What the lines of a file of requests hold, in the words of its messages.
struct TFormatoPedidos {
    // Whether a line gives the base's SHA-256 between the number and the path.
    bool ComBase;
    const char *Arquivo;
    const char *Campos;
};

const TFormatoPedidos FormatoPatches{true, "arquivo de patches",
                                     "o número da entrada, o SHA-256 da base e o caminho do patch "
                                     "separados por tabulações"};
const TFormatoPedidos FormatoCompactados{false, "arquivo de cópias compactadas",
                                         "o número da entrada e o caminho da cópia compactada "
                                         "separados por uma tabulação"};

QString LineStart(const TPedido &ARequest, const TFormatoPedidos &AFormat,
                  const QString &AFileName) {
    return QStringLiteral("A linha %1 do %2 \"%3\"")
        .arg(ARequest.Linha)
        .arg(QString::fromUtf8(AFormat.Arquivo), AFileName);
}

QList<TPedido> ReadRequests(const QString &AFileName, const TFormatoPedidos &AFormat) {
    const QStringList lines = QString::fromUtf8(ReadWholeFile(AFileName)).split(u'\n');
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    const int pathField = AFormat.ComBase ? 2 : 1;
    QList<TPedido> requests;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty() && i == lines.size() - 1)
            break;
        const QStringList fields = lines[i].split(u'\t');
        TPedido request{int(i + 1), 0, AFormat.ComBase ? fields.value(1) : QString(),
                        fields.mid(pathField).join(u'\t')};
        bool isNumber = false;
        request.Numero = fields.constFirst().toInt(&isNumber);
        if (fields.size() <= pathField || !isNumber || request.Caminho.isEmpty())
            throw EQVError(QStringLiteral("%1 não traz %2.")
                               .arg(LineStart(request, AFormat, AFileName),
                                    QString::fromUtf8(AFormat.Campos)));
        if (AFormat.ComBase && !sha256.match(request.Base).hasMatch())
            throw EQVError(QStringLiteral("%1 dá como base \"%2\", que não é um SHA-256 em "
                                          "hexadecimal minúsculo.")
                               .arg(LineStart(request, AFormat, AFileName), request.Base));
        requests.append(request);
    }
    return requests;
}

// The name, SHA-256 and size of a patch or copy file; an empty one is refused.
TDigestosArquivo ListedFile(const QString &APath, const QString &AWhat) {
    const auto digests = GetDigestsFromFile(APath, TDigestos::Sha256);
    if (digests.Tamanho == 0)
        throw EQVError(
            QStringLiteral("%1 \"%2\" está vazio.").arg(AWhat, QDir::toNativeSeparators(APath)));
    return digests;
}

QString NameRefused(const QString &AWhat, const QString &AName, const TEntradaLista &AEntry) {
    return QStringLiteral("%1 \"%2\" não pode ser dado à entrada %3: as estações só aceitam um "
                          "nome que seja o do módulo \"%4\", um ponto, sem separador nem "
                          "caractere de controle, e \".zst\" no fim.")
        .arg(AWhat, AName)
        .arg(AEntry.Numero)
        .arg(AEntry.Modulo);
}

// The patch of a request as the list gives it, checked as the updaters check it.
TPatchLista ListedPatch(const TPedido &ARequest, const TEntradaLista &AEntry) {
    const QString what = QStringLiteral("O patch");
    const auto digests = ListedFile(ARequest.Caminho, what);
    const TPatchLista patch{QFileInfo(ARequest.Caminho).fileName(), ARequest.Base, digests.Sha256,
                            digests.Tamanho};
    if (!PatchAceito(patch, AEntry.Modulo))
        throw EQVError(NameRefused(what, patch.Nome, AEntry));
    return patch;
}

// The compressed copy of a request as the list gives it, checked as the updaters check it.
TCompactadoLista ListedCopy(const TPedido &ARequest, const TEntradaLista &AEntry) {
    const QString what = QStringLiteral("O arquivo compactado");
    const auto digests = ListedFile(ARequest.Caminho, what);
    const TCompactadoLista copy{QFileInfo(ARequest.Caminho).fileName(), digests.Sha256,
                                digests.Tamanho};
    if (!CompactadoAceito(copy, AEntry.Modulo))
        throw EQVError(NameRefused(what, copy.Nome, AEntry));
    if (AEntry.Compactado)
        throw EQVError(QStringLiteral("A entrada %1 recebeu duas cópias compactadas, \"%2\" e "
                                      "\"%3\"; a lista dá uma só a cada módulo.")
                           .arg(AEntry.Numero)
                           .arg(AEntry.Compactado->Nome, copy.Nome));
    return copy;
}

// The list was written from the catalogue, with a blank line for each of its places; it is
// written again so, so that the patches are the only change.
int CataloguePlaces() {
    return int(TSistemasQuarvel().GetSistemas().count(QStringLiteral("\r\n")));
}

TEntradaLista &EntryOf(TListaAtualizacoes &AList, const QString &AModule, const QString &AOption) {
    for (TEntradaLista &entry : AList.Entradas)
        if (entry.Modulo.compare(AModule, Qt::CaseInsensitive) == 0)
            return entry;
    throw EQVError(QStringLiteral("O módulo \"%1\" de \"%2\" não está na pasta publicada.")
                       .arg(AModule, AOption));
}

// The shares of single modules and the returns, given to the entries of the list just written.
void MarkEntries(const TOptions &AOptions) {
    if (AOptions.ModuleShares.isEmpty() && AOptions.Returns.isEmpty())
        return;
    const QString listPath = AOptions.Folder + ListFileName;
    TListaAtualizacoes list = LeListaAtualizacoes(ReadWholeFile(listPath), true, {});
    for (const auto &[module, share] : AOptions.ModuleShares)
        EntryOf(list, module, QStringLiteral("--etapa")).Etapa = share;
    for (const QString &module : AOptions.Returns)
        EntryOf(list, module, QStringLiteral("--retorno")).Retorno = true;
    list.Lugares = CataloguePlaces();
    SaveFileAtomically(listPath, TextoListaAtualizacoes(list));
}

// The entry of the list a request names.
TEntradaLista &RequestedEntry(TListaAtualizacoes &AList, const TPedido &ARequest,
                              const TFormatoPedidos &AFormat, const QString &AFileName,
                              const QString &AListPath) {
    for (TEntradaLista &entry : AList.Entradas)
        if (entry.Numero == ARequest.Numero)
            return entry;
    throw EQVError(QStringLiteral("%1 dá %2 à entrada %3, que a lista \"%4\" não tem.")
                       .arg(LineStart(ARequest, AFormat, AFileName),
                            AFormat.ComBase ? QStringLiteral("um patch")
                                            : QStringLiteral("uma cópia compactada"))
                       .arg(ARequest.Numero)
                       .arg(AListPath));
}

// The patches and the compressed copies, added to the list the folder already has.
void AddToList(const TOptions &AOptions) {
    const QString listPath = AOptions.Folder + ListFileName;
    TListaAtualizacoes list = LeListaAtualizacoes(ReadWholeFile(listPath), true, {});
    if (!list.Publicacao)
        throw EQVError(QStringLiteral("A lista \"%1\" não traz a série e a validade da publicação "
                                      "([Publicacao]); escreva-a de novo com qvpublish.")
                           .arg(listPath));
    for (const TEntradaLista &entry : list.Entradas)
        if (!entry.Recusa.isEmpty())
            throw EQVError(QStringLiteral("A entrada %1 da lista \"%2\" seria recusada pelas "
                                          "estações: %3.")
                               .arg(entry.Numero)
                               .arg(listPath, entry.Recusa));
    if (!AOptions.Patches.isEmpty())
        for (const TPedido &request : ReadRequests(AOptions.Patches, FormatoPatches)) {
            TEntradaLista &entry =
                RequestedEntry(list, request, FormatoPatches, AOptions.Patches, listPath);
            entry.Patches.append(ListedPatch(request, entry));
        }
    if (!AOptions.Copies.isEmpty())
        for (const TPedido &request : ReadRequests(AOptions.Copies, FormatoCompactados)) {
            TEntradaLista &entry =
                RequestedEntry(list, request, FormatoCompactados, AOptions.Copies, listPath);
            entry.Compactado = ListedCopy(request, entry);
        }
    list.Lugares = CataloguePlaces();
    SaveFileAtomically(listPath, TextoListaAtualizacoes(list));
}

// The patch's result, applied as the updaters apply it, compared with the module; raises EQVError
// saying why the updaters would not install the module from it.
void ConferePatch(const QString &ABase, const QString &APatch, const QString &AModule) {
    const TDigestosArquivo module = GetDigestsFromFile(AModule, TDigestos::Sha256);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw EQVError(QStringLiteral("Não foi possível criar uma pasta temporária: %1")
                           .arg(scratch.errorString()));
    const QString result = scratch.filePath(QStringLiteral("resultado"));
    AplicaPatch(ABase, APatch, result, module.Tamanho);
    const TDigestosArquivo applied = GetDigestsFromFile(result, TDigestos::Sha256);
    if (applied.Tamanho != module.Tamanho || applied.Sha256 != module.Sha256)
        throw EQVError(QStringLiteral("O patch \"%1\" aplicado sobre \"%2\" não dá o módulo "
                                      "\"%3\": as estações o recusariam.")
                           .arg(APatch, ABase, AModule));
}

// "--confere-patch BASE PATCH MODULE": the exit code, 0 when the patch gives the module.
int RunConferePatch(const QStringList &AArguments) {
    if (AArguments.size() != 3) {
        std::fprintf(stderr,
                     "A opção \"--confere-patch\" precisa da base, do patch e do módulo.\n%s\n",
                     Usage);
        return 2;
    }
    try {
        ConferePatch(AArguments.at(0), AArguments.at(1), AArguments.at(2));
    } catch (const EQVError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QStringLiteral("--confere-patch"))
        return RunConferePatch(arguments.mid(2));
    TOptions options;
    try {
        options = ParseOptions(arguments);
    } catch (const EUsage &error) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(error.Message()), Usage);
        return 2;
    }
    try {
        if (options.AddsToList()) {
            AddToList(options);
        } else {
            // The writer also lists the catalogue entries without a file, in the current folder;
            // that list means nothing to a vendor.
            QTemporaryDir scratch;
            if (!scratch.isValid() || !QDir::setCurrent(scratch.path()))
                throw EQVError(QStringLiteral("Não foi possível criar uma pasta temporária: %1")
                                   .arg(scratch.errorString()));
            TArquivosVersoes(options.Folder, ListFileName).CriarListaPublicacao(options.Publicacao);
            MarkEntries(options);
        }
    } catch (const EQVError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    std::printf("%s\n", qPrintable(options.Folder + ListFileName));
    return 0;
}
