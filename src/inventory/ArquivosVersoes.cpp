#include "ArquivosVersoes.h"

#include "ExecutableImage.h"
#include "FileDigest.h"
#include "SistemasQuarvel.h"
#include "TIniFile.h"
#include "VersionInfoBlock.h"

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

} // namespace

TArquivosVersoes::TArquivosVersoes(const QString &WorkPath, const QString &FileName)
    : FPathQuarvel(WorkPath), FFileNameVersion(WorkPath + FileName) {}

void TArquivosVersoes::CriarVersaoArquivos(bool WithMd5) {
    QStringList listLines{QStringLiteral("[Atualizacoes]")};
    QStringList errorLines;
    auto saveBoth = [&] {
        SaveFileAtomically(FFileNameVersion, ListFileContent(listLines));
        SaveFileAtomically(ErrorListFileName, ListFileContent(errorLines));
    };
    try {
        AddEntries(listLines, errorLines, WithMd5);
    } catch (...) {
        saveBoth();
        throw;
    }
    saveBoth();
}

void TArquivosVersoes::AddEntries(QStringList &AListLines, QStringList &AErrorLines,
                                  bool AWithMd5) const {
    if (!QFileInfo(FPathQuarvel).isDir())
        return;
    TSistemasQuarvel catalogue;
    const QStringList names = CatalogueLines(catalogue.GetSistemas());
    const QStringList titles = CatalogueLines(catalogue.GetTitle());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const qsizetype n = i + 1;
        QString fileName;
        for (const char *extension : {".exe", ".bpl"}) {
            if (QFileInfo(FPathQuarvel + u'/' + names[i] + QLatin1String(extension)).isFile()) {
                fileName = names[i] + QLatin1String(extension);
                break;
            }
        }
        if (fileName.isEmpty()) {
            AErrorLines.append(QStringLiteral("Arquivo nao encontrado %1").arg(names[i]));
        } else {
            const QString path = FPathQuarvel + u'/' + fileName;
            const TFileVersionNumber version = doGetFileVersionInfo(path);
            AListLines.append(QStringLiteral("Modulo%1=%2").arg(n).arg(fileName));
            AListLines.append(QStringLiteral("Versao%1=%2.%3.%4.%5")
                                  .arg(n)
                                  .arg(version.MajorVersion)
                                  .arg(version.MinorVersion)
                                  .arg(version.Release)
                                  .arg(version.Build));
            AListLines.append(QStringLiteral("Titulo%1=%2").arg(n).arg(titles[i]));
            if (AWithMd5)
                AListLines.append(QStringLiteral("Md5%1=%2").arg(n).arg(GetMd5FromFile(path)));
        }
        AListLines.append(QString());
    }
}

TFileVersionNumber TArquivosVersoes::doGetFileVersionInfo(const QString &FileName) const {
    std::optional<TFixedFileInfo> fixed = QueryFixedFileInfo(GetFileVersionInfo(FileName));
    if (!fixed)
        return {};
    return {qint32(fixed->FileVersionMS >> 16), qint32(fixed->FileVersionMS & 0xFFFF),
            qint32(fixed->FileVersionLS >> 16), qint32(fixed->FileVersionLS & 0xFFFF)};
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
