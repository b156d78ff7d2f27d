// The vendor's side of an update: writes the update list "atualizacoes.qvs" of a folder of
// module files (.exe and .bpl), an entry for each file of the suite's catalogue that is there,
// numbered by its catalogue position, with its version from its version resource, its title, its
// MD5 and SHA-256 digests and its size, and then the publication's series and validity. Files the
// catalogue does not name are not published.
//   qvpublish [--serie N] [--validade DATA] FOLDER
// The series defaults to the UTC time as yyyyMMddHHmmss, so that it grows with every
// publication; the validity to 30 days after now.

#include "inventory/ArquivosVersoes.h"
#include "platform/QVError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char *const Usage = "Uso: qvpublish [--serie N] [--validade DATA] PASTA";
constexpr int DefaultValidityDays = 30;

// A command line that cannot be followed.
class EUsage : public EQVError {
public:
    using EQVError::EQVError;
};

struct TOptions {
    QString Folder;
    TPublicacao Publicacao;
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
    if (*validity <= ANow)
        throw EUsage(QStringLiteral("A validade \"%1\" já passou: as estações recusariam a lista.")
                         .arg(AText));
    return *validity;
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
    parser.addOptions({series, validity});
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

    const QDateTime now = QDateTime::currentDateTimeUtc();
    TOptions options;
    options.Folder = QDir(folders.constFirst()).absolutePath() + u'/';
    options.Publicacao.Serie =
        ParseSeries(parser.isSet(series) ? parser.value(series)
                                         : now.toString(QStringLiteral("yyyyMMddHHmmss")));
    options.Publicacao.Validade = parser.isSet(validity)
                                      ? ParseValidity(parser.value(validity), now)
                                      : now.addDays(DefaultValidityDays);
    return options;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    TOptions options;
    try {
        options = ParseOptions(QCoreApplication::arguments());
    } catch (const EUsage &error) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(error.Message()), Usage);
        return 2;
    }
    // The writer also lists the catalogue entries without a file, in the current folder; that
    // list means nothing to a vendor.
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    try {
        TArquivosVersoes(options.Folder, QStringLiteral("atualizacoes.qvs"))
            .CriarListaPublicacao(options.Publicacao);
    } catch (const EQVError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    std::printf("%satualizacoes.qvs\n", qPrintable(options.Folder));
    return 0;
}
