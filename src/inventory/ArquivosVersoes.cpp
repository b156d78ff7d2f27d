#include "inventory/ArquivosVersoes.h"

#include "inventory/FileDigest.h"
#include "inventory/ListaAtualizacoes.h"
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

} // namespace

TArquivosVersoes::TArquivosVersoes(const QString &WorkPath, const QString &FileName)
    : FPathQuarvel(WorkPath), FFileNameVersion(WorkPath + FileName) {}

QStringList TArquivosVersoes::CriarVersaoArquivos(bool WithMd5) {
    return WriteList(WithMd5 ? std::optional(TDigestos::Md5) : std::nullopt, std::nullopt);
}

QStringList TArquivosVersoes::CriarListaPublicacao(const TPublicacao &APublicacao) {
    return WriteList(TDigestos::Md5ESha256, APublicacao);
}

QStringList TArquivosVersoes::WriteList(std::optional<TDigestos> ADigests,
                                        const std::optional<TPublicacao> &APublicacao) {
    TListaAtualizacoes list;
    QStringList errorLines;
    QStringList warnings;
    auto saveBoth = [&] {
        SaveFileAtomically(FFileNameVersion, TextoListaAtualizacoes(list));
        SaveFileAtomically(ErrorListFileName, ListFileContent(errorLines));
    };
    try {
        AddEntries(list, errorLines, warnings, ADigests);
    } catch (...) {
        saveBoth();
        throw;
    }
    list.Publicacao = APublicacao;
    saveBoth();
    return warnings;
}

void TArquivosVersoes::AddEntries(TListaAtualizacoes &AList, QStringList &AErrorLines,
                                  QStringList &AWarnings, std::optional<TDigestos> ADigests) const {
    if (!QFileInfo(FPathQuarvel).isDir())
        return;
    const TArquivosDaPasta files(FPathQuarvel);
    TSistemasQuarvel catalogue;
    const QStringList names = CatalogueLines(catalogue.GetSistemas());
    const QStringList titles = CatalogueLines(catalogue.GetTitle());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int n = int(i + 1);
        QString ambiguity;
        const QString fileName = ModuleFileName(files, names[i], &ambiguity);
        // A package the catalogue numbers twice is one set of files, told of once.
        if (!ambiguity.isEmpty() && !AWarnings.contains(ambiguity))
            AWarnings.append(ambiguity);
        if (fileName.isEmpty()) {
            AErrorLines.append(QStringLiteral("Arquivo nao encontrado %1").arg(names[i]));
        } else {
            const QString path = FPathQuarvel + u'/' + fileName;
            TEntradaLista entry;
            entry.Numero = n;
            entry.Modulo = fileName;
            entry.Versao = FormatVersion(doGetFileVersionInfo(path));
            entry.Titulo = titles[i];
            // Listed before its digests are read: a file that cannot be read to the end still
            // shows in the list saved on the way out, which tells where the pass stopped.
            AList.Entradas.append(entry);
            if (ADigests) {
                const auto digests = GetDigestsFromFile(path, *ADigests);
                TEntradaLista &listed = AList.Entradas.last();
                listed.Md5 = digests.Md5;
                // The size comes with the SHA-256, from the same read of the file.
                if (!digests.Sha256.isEmpty()) {
                    listed.Sha256 = digests.Sha256;
                    listed.Tamanho = digests.Tamanho;
                }
            }
        }
        AList.Lugares = n;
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
