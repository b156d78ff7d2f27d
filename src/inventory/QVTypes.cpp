/*
 * Turns version resources and version texts into comparable numbers, and a resource's "Software"
 * string into one of the suite's systems. Both version readings split the text the same way and
 * differ only in the function that reads a piece. The path from file to system goes through
 * GetSoftwareFromFile, whose upper-casing and trimming the exact key comparison in
 * SistemaFromSoftware depends on.
 */
#include "inventory/QVTypes.h"

#include "platform/ExecutableImage.h"
#include "platform/QVError.h"
#include "platform/VersionInfoBlock.h"

#include <algorithm>
#include <array>
#include <utility>

TFileVersionNumber GetFileVersionNumber(const QString &AFileName) {
    std::optional<TFixedFileInfo> fixed = QueryFixedFileInfo(GetFileVersionInfo(AFileName));
    if (!fixed)
        return {};
    // Each 32-bit half packs two numbers, the high word first: FileVersionMS 0x0002000A is major
    // 2, minor 10.
    return {qint32(fixed->FileVersionMS >> 16), qint32(fixed->FileVersionMS & 0xFFFF),
            qint32(fixed->FileVersionLS >> 16), qint32(fixed->FileVersionLS & 0xFFFF)};
}

QString FormatVersion(const TFileVersionNumber &AVersion) {
    return QString::asprintf("%d.%d.%d.%d", AVersion.MajorVersion, AVersion.MinorVersion,
                             AVersion.Release, AVersion.Build);
}

namespace {

// The version's four pieces, as the readings share them.
std::array<QString, 4> VersionPieces(const QString &AText) {
    QString rest = AText;
    std::array<QString, 4> pieces;
    for (int n = 0; n < 3; ++n) {
        const qsizetype dot = rest.indexOf(u'.');
        // Without a dot, indexOf gives -1: the piece is empty and the removal below takes 0
        // characters, so the text stays whole for the build. "1.2" thus becomes "1", "", "", "2",
        // and "1.2.3.4.5" leaves "4.5" as the build.
        pieces[n] = rest.left(std::max<qsizetype>(dot, 0));
        rest.remove(0, dot + 1);
    }
    pieces[3] = rest;
    return pieces;
}

int StrictInteger(const QString &APiece) {
    bool isNumber = false;
    const int value = APiece.toInt(&isNumber, 10);
    // toInt alone would accept surrounding blanks and a leading "+", so both are tested apart. A
    // leading "-" passes, and an empty piece raises the error.
    if (!isNumber || APiece.trimmed() != APiece || APiece.startsWith(u'+'))
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(APiece));
    return value;
}

// Braced initialisation evaluates from left to right, so with StrictInteger the error names the
// first bad piece.
TFileVersionNumber ParseVersion(const QString &AText, int (*AReadPiece)(const QString &)) {
    const std::array<QString, 4> pieces = VersionPieces(AText);
    return {AReadPiece(pieces[0]), AReadPiece(pieces[1]), AReadPiece(pieces[2]),
            AReadPiece(pieces[3])};
}

} // namespace

TFileVersionNumber ParseVersionLenient(const QString &AText) {
    // toInt gives 0 on failure, overflow included, so a bad piece never spoils the others:
    // "1.x.3.4" reads as 1.0.3.4.
    return ParseVersion(AText, [](const QString &APiece) { return APiece.toInt(); });
}

TFileVersionNumber ParseVersionStrict(const QString &AText) {
    return ParseVersion(AText, &StrictInteger);
}

QString GetSoftwareFromFile(const QString &AFileName) {
    QByteArray block = GetFileVersionInfo(AFileName);
    std::optional<TTranslation> translation = QueryFirstTranslation(block);
    if (!translation)
        return {};
    return QueryString(block, *translation, QStringLiteral("Software"))
        .value_or(QString())
        .toUpper()
        .trimmed();
}

TQVSystemas SistemaFromSoftware(const QString &ASoftware) {
    // Keys must be in upper case to match what GetSoftwareFromFile returns. Two keys may share a
    // system, as FINANCEIRO and CPR do.
    static const std::pair<QLatin1String, TQVSystemas> Keys[] = {
        {QLatin1String("FINANCEIRO"), qvsFinanceiro},
        {QLatin1String("ESTOQUE"), qvsEstoque},
        {QLatin1String("ENTRADA"), qvsInternacao},
        {QLatin1String("LAUDOS"), qvsLaudo},
        {QLatin1String("CPR"), qvsFinanceiro},
        {QLatin1String("QVINTERNACAO"), qvsInternacaoNovo},
        {QLatin1String("QVFINANCEIRO"), qvsFinanceiroNovo},
        {QLatin1String("PRONTOATENDIMENTO"), qvsProntoAtendimento},
        {QLatin1String("QVFATURAMENTO"), qvsFatConvenios},
        {QLatin1String("RAIOX"), qvsRaioX},
        {QLatin1String("IMOBILIZADO"), qvsImobilizado},
        {QLatin1String("QVUPLOAD"), qvsUpload},
        {QLatin1String("QUARVELUPDATE"), qvsSoftwareUpdate},
        {QLatin1String("QVDATABASEUPDATE"), qvsDatabaseUpdate},
        {QLatin1String("QVINTEGRAL"), qvsIntegral},
        {QLatin1String("QVHOSPITALAR"), qvsHospitalar},
        {QLatin1String("QVENFERMAGEM"), qvsEnfermagem},
    };
    for (const auto &[key, sistema] : Keys)
        if (ASoftware == key)
            return sistema;
    // An unknown or empty string ends here, so a caller cannot tell a file without a version
    // resource from one marked ESTOQUE.
    return qvsEstoque;
}

TQVSystemas GetSistemaFromFile(const QString &AFileName) {
    return SistemaFromSoftware(GetSoftwareFromFile(AFileName));
}
