#pragma once

#include "EngineFixture.h"
#include "MinisignTool.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringList>

// What the tests of signed publications share: the vendor's modules and list as the vendor tool
// writes them, published with the list's signature on the test FTP server (or its FTPS twin), and
// the settings that trust the vendor's keys.

inline const QString ModulesFolder = QStringLiteral("/hospitalar/executaveis");
inline const QString ListName = QStringLiteral("atualizacoes.qvs");
inline const QString SignatureName = QStringLiteral("atualizacoes.qvs.minisig");
inline const QString FutureValidity = QStringLiteral("2099-01-01T00:00:00Z");

// A module of a list: its name, version and the bytes the list vouches for.
struct TModulo {
    QString Nome;
    QString Versao;
    QByteArray Conteudo;
};

QByteArray Hex(const QByteArray &AContent, QCryptographicHash::Algorithm AAlgorithm);

// The list as the vendor tool writes it: an entry per module with its digests and size, and the
// publication's series and validity; then the lines given for the modules' section and for the
// publication's.
QByteArray Lista(const QList<TModulo> &AModulos, quint64 ASerie,
                 const QString &AValidade = FutureValidity, const QByteArray &AModulosMais = {},
                 const QByteArray &APublicacaoMais = {});

// A file of the update folder (or its packages' folder) on the test FTP server, or on the FTPS
// server (ATls).
void PublishOn(bool ATls, const QString &ADirectory, const QString &AName,
               const QByteArray &AContent);
void PublishModule(const QString &AName, const QByteArray &AContent, bool ATls = false);
// Where the test FTP server keeps a published executable.
QString PublishedPath(const QString &AName);

// The list, written to AVendorFolder and signed there with AChave, published with its signature.
bool PublishSigned(const QString &AVendorFolder, const QByteArray &AList,
                   const TChaveDeTeste &AChave, bool ALegado = false, bool ATls = false);

// The settings of the work folder name the keys given, as a hospital's administrator writes them.
bool TrustKeys(const QString &AWork, const QStringList &AKeys);

// An automatic run of the work folder's updater, to its end.
bool RunAutomatically(TRecordedEngine &AEngine);

// What a check or a run leaves besides what it installs: downloads under way and signatures.
QStringList Leftovers(const QString &AWork);
