#include "QVTypes.h"

#include "ExecutableImage.h"
#include "VersionInfoBlock.h"

#include <utility>

TFileVersionNumber GetFileVersionNumber(const QString &AFileName) {
    std::optional<TFixedFileInfo> fixed = QueryFixedFileInfo(GetFileVersionInfo(AFileName));
    if (!fixed)
        return {};
    return {qint32(fixed->FileVersionMS >> 16), qint32(fixed->FileVersionMS & 0xFFFF),
            qint32(fixed->FileVersionLS >> 16), qint32(fixed->FileVersionLS & 0xFFFF)};
}

QString FormatVersion(const TFileVersionNumber &AVersion) {
    return QString::asprintf("%d.%d.%d.%d", AVersion.MajorVersion, AVersion.MinorVersion,
                             AVersion.Release, AVersion.Build);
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
    return qvsEstoque;
}

TQVSystemas GetSistemaFromFile(const QString &AFileName) {
    return SistemaFromSoftware(GetSoftwareFromFile(AFileName));
}
