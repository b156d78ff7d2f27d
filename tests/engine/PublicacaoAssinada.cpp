/*
 * Builds an update list, signs it and publishes it with its modules on the FTP server or its TLS
 * twin. Lista() makes the text, PublishSigned() writes, signs and uploads it, and PublishModule()
 * uploads the modules. TrustKeys() then extends the settings, which must exist by then, before
 * RunAutomatically() drives an engine to its request to close.
 */
#include "PublicacaoAssinada.h"

#include "TestFiles.h"
#include "TestServers.h"

#include <QDir>
#include <QTest>

namespace {

const QString PackagesFolder = QStringLiteral("/hospitalar/executaveis/bpl");

} // namespace

QByteArray Hex(const QByteArray &AContent, QCryptographicHash::Algorithm AAlgorithm) {
    return QCryptographicHash::hash(AContent, AAlgorithm).toHex();
}

// Entries count from 1, so the first module has Modulo1, Versao1 and so on. The MD5 is written in
// capitals and the SHA-256 in small letters.
QByteArray Lista(const QList<TModulo> &AModulos, quint64 ASerie, const QString &AValidade,
                 const QByteArray &AModulosMais, const QByteArray &APublicacaoMais) {
    QByteArray text = "[Atualizacoes]\r\n";
    for (int n = 1; n <= AModulos.size(); ++n) {
        const TModulo &modulo = AModulos[n - 1];
        const QByteArray key = QByteArray::number(n);
        text += "Modulo" + key + '=' + modulo.Nome.toLatin1() + "\r\nVersao" + key + '=' +
                modulo.Versao.toLatin1() + "\r\nTitulo" + key + "=Teste\r\nMd5" + key + '=' +
                Hex(modulo.Conteudo, QCryptographicHash::Md5).toUpper() + "\r\nSha256" + key + '=' +
                Hex(modulo.Conteudo, QCryptographicHash::Sha256) + "\r\nTamanho" + key + '=' +
                QByteArray::number(modulo.Conteudo.size()) + "\r\n\r\n";
    }
    // AModulosMais stands before the [Publicacao] header, so its lines still belong to
    // [Atualizacoes]; both extra texts must bring their own line ends.
    return text + AModulosMais + "[Publicacao]\r\nSerie=" + QByteArray::number(ASerie) +
           "\r\nValidade=" + AValidade.toLatin1() + "\r\n" + APublicacaoMais;
}

void PublishOn(bool ATls, const QString &ADirectory, const QString &AName,
               const QByteArray &AContent) {
    (ATls ? PublishTls : Publish)(ADirectory, AName, AContent);
}

void PublishModule(const QString &AName, const QByteArray &AContent, bool ATls) {
    PublishOn(ATls, AName.endsWith(QLatin1String(".bpl")) ? PackagesFolder : ModulesFolder, AName,
              AContent);
}

QString PublishedPath(const QString &AName) {
    return QStringLiteral(QV_SERVER_STATE "ftp-root") + ModulesFolder + u'/' + AName;
}

bool PublishSigned(const QString &AVendorFolder, const QByteArray &AList,
                   const TChaveDeTeste &AChave, bool ALegado, bool ATls) {
    const QString list = AVendorFolder + ListName;
    // The signature is made over the file on disk, which holds the same bytes that are published.
    // When writing or signing fails, nothing is uploaded.
    if (!WriteFileContent(list, AList) ||
        !AssinaComMinisign(list, AChave, QStringLiteral("lista de testes"), ALegado))
        return false;
    PublishOn(ATls, ModulesFolder, ListName, AList);
    PublishOn(ATls, ModulesFolder, SignatureName, FileContent(list + QStringLiteral(".minisig")));
    return true;
}

bool TrustKeys(const QString &AWork, const QStringList &AKeys) {
    const QString settings = AWork + QStringLiteral("QuarvelUpdate.ini");
    return WriteFileContent(settings, FileContent(settings) + "\r\n[Seguranca]\r\nChavePublica=" +
                                          AKeys.join(QStringLiteral(", ")).toLatin1() + "\r\n");
}

bool RunAutomatically(TRecordedEngine &AEngine) {
    AEngine.Engine.Inicia();
    // CloseRequests is compared with 0, not with an earlier count, so each run needs a new engine,
    // built for automatic updating.
    return QTest::qWaitFor([&] { return AEngine.CloseRequests > 0; }, 60000);
}

QStringList Leftovers(const QString &AWork) {
    // Hidden files count, but subfolders are not searched.
    return QDir(AWork).entryList({QStringLiteral("*.qvparcial"), QStringLiteral("*.minisig")},
                                 QDir::Files | QDir::Hidden);
}
