#include "inventory/ArquivosVersoes.h"

#include "inventory/FileDigest.h"
#include "inventory/NomeModulo.h"
#include "inventory/SistemasQuarvel.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString ErrorListFileName = QStringLiteral("_updateError.log");
const QString LineBreak = QStringLiteral("\r\n");

QStringList CatalogueLines(const QString &AText) {
    QStringList lines = AText.split(LineBreak);
    lines.removeLast();
    return lines;
}

QByteArray ListFileContent(const QStringList &ALines) {
    QString text;
    for (const QString &line : ALines)
        text += line + LineBreak;
    return text.toLatin1();
}

// The file of a catalogue entry in the folder as it is spelled there, the executable before the
// package; empty when neither is there. AAmbiguity tells of the spellings of the file taken.
QString ModuleFileName(const TArquivosDaPasta &AFiles, const QString &AName, QString *AAmbiguity) {
    for (const char *extension : {".exe", ".bpl"}) {
        const QString fileName =
            AFiles.ExistingSpelling(AName + QLatin1String(extension), AAmbiguity);
        if (!fileName.isEmpty())
            return fileName;
    }
    return {};
}

// The digests of entry N that were computed, the size with the SHA-256.
void AppendDigests(QStringList &ALines, qsizetype N, const TDigestsArquivo &ADigests) {
    ALines.append(QStringLiteral("Md5%1=%2").arg(N).arg(ADigests.Md5));
    if (ADigests.Sha256.isEmpty())
        return;
    ALines.append(QStringLiteral("Sha256%1=%2").arg(N).arg(ADigests.Sha256));
    ALines.append(QStringLiteral("Tamanho%1=%2").arg(N).arg(ADigests.Tamanho));
}

} // namespace

TArquivosVersoes::TArquivosVersoes(const QString &WorkPath, const QString &FileName)
    : FPathQuarvel(WorkPath), FFileNameVersion(WorkPath + FileName) {}

QStringList TArquivosVersoes::CriarVersaoArquivos(bool WithMd5) {
    return WriteList(WithMd5 ? std::optional(TDigestos::Md5) : std::nullopt, {});
}

QStringList TArquivosVersoes::CriarListaPublicacao(const TPublicacao &APublicacao) {
    return WriteList(TDigestos::Md5ESha256,
                     {QStringLiteral("[Publicacao]"),
                      QStringLiteral("Serie=%1").arg(APublicacao.Serie),
                      QStringLiteral("Validade=%1").arg(TextoUtc(APublicacao.Validade))});
}

QStringList TArquivosVersoes::WriteList(std::optional<TDigestos> ADigests,
                                        const QStringList &ATrailer) {
    QStringList listLines{QStringLiteral("[Atualizacoes]")};
    QStringList errorLines;
    QStringList warnings;
    auto saveBoth = [&] {
        SaveFileAtomically(FFileNameVersion, ListFileContent(listLines));
        SaveFileAtomically(ErrorListFileName, ListFileContent(errorLines));
    };
    try {
        AddEntries(listLines, errorLines, warnings, ADigests);
    } catch (...) {
        saveBoth();
        throw;
    }
    listLines.append(ATrailer);
    saveBoth();
    return warnings;
}

void TArquivosVersoes::AddEntries(QStringList &AListLines, QStringList &AErrorLines,
                                  QStringList &AWarnings, std::optional<TDigestos> ADigests) const {
    if (!QFileInfo(FPathQuarvel).isDir())
        return;
    const TArquivosDaPasta files(FPathQuarvel);
    TSistemasQuarvel catalogue;
    const QStringList names = CatalogueLines(catalogue.GetSistemas());
    const QStringList titles = CatalogueLines(catalogue.GetTitle());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const qsizetype n = i + 1;
        QString ambiguity;
        const QString fileName = ModuleFileName(files, names[i], &ambiguity);
        // A package the catalogue numbers twice is one set of files, told of once.
        if (!ambiguity.isEmpty() && !AWarnings.contains(ambiguity))
            AWarnings.append(ambiguity);
        if (fileName.isEmpty()) {
            AErrorLines.append(QStringLiteral("Arquivo nao encontrado %1").arg(names[i]));
        } else {
            const QString path = FPathQuarvel + u'/' + fileName;
            AListLines.append(QStringLiteral("Modulo%1=%2").arg(n).arg(fileName));
            AListLines.append(QStringLiteral("Versao%1=%2")
                                  .arg(n)
                                  .arg(FormatVersion(doGetFileVersionInfo(path))));
            AListLines.append(QStringLiteral("Titulo%1=%2").arg(n).arg(titles[i]));
            if (ADigests)
                AppendDigests(AListLines, n, GetDigestsFromFile(path, *ADigests));
        }
        AListLines.append(QString());
    }
}

TFileVersionNumber TArquivosVersoes::doGetFileVersionInfo(const QString &FileName) const {
    return GetFileVersionNumber(FileName);
}

QString TArquivosVersoes::getFileList(const QString &Extension) const {
    if (Extension.isEmpty())
        return getFileList(QStringLiteral("*.exe")) + getFileList(QStringLiteral("*.bpl"));
    QString list;
    const QStringList entries =
        QDir(FPathQuarvel)
            .entryList({Extension}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &entry : entries)
        list += FPathQuarvel + entry + LineBreak;
    return list;
}
