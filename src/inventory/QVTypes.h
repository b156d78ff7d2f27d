#pragma once

#include <QString>
#include <QtGlobal>

// The suite's systems. The ordinal is stored in the version table's SOFTWARE column, so a member
// keeps its number for good.
enum TQVSystemas : quint8 {
    qvsFinanceiro,
    qvsEstoque,
    qvsInternacao,
    qvsAmbulatorio,
    qvsFatConvenios,
    qvsFatSUS,
    qvsLaudo,
    qvsPresEletro,
    qvsInternacaoNovo,
    qvsFinanceiroNovo,
    qvsProntoAtendimento,
    qvsRaioX,
    qvsImobilizado,
    qvsUpload,
    qvsSoftwareUpdate,
    qvsDatabaseUpdate,
    qvsIntegral,
    qvsHospitalar,
    qvsEnfermagem
};

// The file version of an executable or package, as the fixed part of its version resource gives
// it; each number is 0 to 65535 there.
struct TFileVersionNumber {
    qint32 MajorVersion = 0;
    qint32 MinorVersion = 0;
    qint32 Release = 0;
    qint32 Build = 0;

    // Field by field, from the major version to the build.
    friend auto operator<=>(const TFileVersionNumber &, const TFileVersionNumber &) = default;
};

// The two readings of a version text share their pieces: the text before each of the first three
// dots and, for the build, all that follows the third; a text with fewer dots gives empty pieces
// first ("7" is the build 7).

// The update lists' reading: a piece that does not read as a number (blanks around it allowed)
// counts as 0, so an empty or
// garbled version reads as 0.0.0.0 and any published version is newer.
TFileVersionNumber ParseVersionLenient(const QString &AText);

// The version table's reading: every piece must be a decimal integer, with no blank and no "+";
// raises EConvertError ("'x' não é um valor inteiro válido") otherwise.
TFileVersionNumber ParseVersionStrict(const QString &AText);

// The file version from the file's version resource; 0.0.0.0 when it has none.
TFileVersionNumber GetFileVersionNumber(const QString &AFileName);

// "%d.%d.%d.%d".
QString FormatVersion(const TFileVersionNumber &AVersion);

// The "Software" string of the file's version resource under its first translation, upper-cased
// and trimmed; empty when the file, the resource, the translation or the string is missing.
QString GetSoftwareFromFile(const QString &AFileName);

// The system a "Software" string names; anything that is not exactly one of the keys gives
// qvsEstoque.
TQVSystemas SistemaFromSoftware(const QString &ASoftware);

// The system the executable belongs to, by its version resource alone.
TQVSystemas GetSistemaFromFile(const QString &AFileName);
