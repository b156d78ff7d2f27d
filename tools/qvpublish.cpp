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
    "     qvpublish --patches ARQUIVO PASTA\n"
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
    // The file of the patches to add to the folder's list; empty when the list is written.
    QString Patches;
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
    parser.addOptions({series, validity, patches, share, rollback, channel});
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
    if (parser.isSet(patches)) {
        // The list already closes with its publication, which its signature will cover.
        for (const QCommandLineOption &closing : {series, validity, share, rollback, channel})
            if (parser.isSet(closing))
                throw EUsage(QStringLiteral("A opção \"%1\" não vale com \"--patches\": a lista "
                                            "mantém a série e a validade com que foi escrita.")
                                 .arg(TypedOption(AArguments, closing.names().constFirst())));
        options.Patches = QFileInfo(parser.value(patches)).absoluteFilePath();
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

// One line of the patches file.
struct TPatchPedido {
    int Linha = 0;
    int Numero = 0;
    QString Base;
    QString Caminho;
};

QList<TPatchPedido> ReadPatchRequests(const QString &AFileName) {
    const QStringList lines = QString::fromUtf8(ReadWholeFile(AFileName)).split(u'\n');
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    QList<TPatchPedido> requests;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = int(i + 1);
        if (lines[i].isEmpty() && i == lines.size() - 1)
            break;
        const QStringList fields = lines[i].split(u'\t');
        TPatchPedido request{lineNumber, 0, fields.value(1), fields.mid(2).join(u'\t')};
        bool isNumber = false;
        request.Numero = fields.constFirst().toInt(&isNumber);
        if (fields.size() < 3 || !isNumber || request.Caminho.isEmpty())
            throw EQVError(QStringLiteral("A linha %1 do arquivo de patches \"%2\" não traz o "
                                          "número da entrada, o SHA-256 da base e o caminho do "
                                          "patch separados por tabulações.")
                               .arg(lineNumber)
                               .arg(AFileName));
        if (!sha256.match(request.Base).hasMatch())
            throw EQVError(QStringLiteral("A linha %1 do arquivo de patches \"%2\" dá como base "
                                          "\"%3\", que não é um SHA-256 em hexadecimal minúsculo.")
                               .arg(lineNumber)
                               .arg(AFileName, request.Base));
        requests.append(request);
    }
    return requests;
}

// The patch of a request as the list gives it, checked as the updaters check it.
TPatchLista ListedPatch(const TPatchPedido &ARequest, const TEntradaLista &AEntry) {
    const auto digests = GetDigestsFromFile(ARequest.Caminho, TDigestos::Sha256);
    const TPatchLista patch{QFileInfo(ARequest.Caminho).fileName(), ARequest.Base, digests.Sha256,
                            digests.Tamanho};
    if (patch.Tamanho == 0)
        throw EQVError(QStringLiteral("O patch \"%1\" está vazio.")
                           .arg(QDir::toNativeSeparators(ARequest.Caminho)));
    if (!PatchAceito(patch, AEntry.Modulo))
        throw EQVError(QStringLiteral("O patch \"%1\" não pode ser dado à entrada %2: as "
                                      "estações só aceitam um nome que seja o do módulo \"%3\", "
                                      "um ponto, sem separador nem caractere de controle, e "
                                      "\".zst\" no fim.")
                           .arg(patch.Nome)
                           .arg(AEntry.Numero)
                           .arg(AEntry.Modulo));
    return patch;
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

void AddPatches(const TOptions &AOptions) {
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
    for (const TPatchPedido &request : ReadPatchRequests(AOptions.Patches)) {
        const auto entry = std::find_if(
            list.Entradas.begin(), list.Entradas.end(),
            [&](const TEntradaLista &AEntry) { return AEntry.Numero == request.Numero; });
        if (entry == list.Entradas.end())
            throw EQVError(QStringLiteral("A linha %1 do arquivo de patches \"%2\" dá um patch à "
                                          "entrada %3, que a lista \"%4\" não tem.")
                               .arg(request.Linha)
                               .arg(AOptions.Patches)
                               .arg(request.Numero)
                               .arg(listPath));
        entry->Patches.append(ListedPatch(request, *entry));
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
        if (!options.Patches.isEmpty()) {
            AddPatches(options);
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
