#pragma once

#include "platform/TIniFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The section of both lists that holds the modules.
inline const QString SecaoAtualizacoes = QStringLiteral("Atualizacoes");

// One entry of the remote list as a pass over it sees it.
struct TEntradaLista {
    // The name as the list gives it; empty when the list has no entry N.
    QString Modulo;
    // Why the name is refused; empty when it is a module's name.
    QString Recusa;
    QString VersaoLocal;
    QString VersaoRemota;
    // The number of the module's own entry in the local list, where its version is recorded: the
    // entry that names it, else its place in the catalogue; 0 when it has neither.
    int NumeroLocal = 0;
    // A package (".bpl", any case), which has a folder of its own on the servers.
    bool Pacote = false;
    // The remote version is newer than the local one, or the module is not installed.
    bool Selecionada = false;
    // From a signed list: the file's SHA-256 (lower-case hexadecimal) and size in bytes; empty
    // and -1 otherwise.
    QString Sha256;
    qint64 Tamanho = -1;
};

// One pass over the remote list, by the check or by the run: both lists read once, and each
// entry judged alike by both. The local list gives each module's version by file name, without
// regard to case: the catalogue numbers the local list, and a server's list may number the same
// module otherwise and spell its name otherwise.
class TPassagemLista {
public:
    static constexpr int UltimaEntrada = 150;

    // AListaRemota is the content of the remote list as it was accepted. AArquivosProprios are
    // the updater's own files, which no entry may name. A signed list (AAssinada) must give each
    // entry's SHA-256 and size; an entry without them is refused.
    TPassagemLista(const QString &AListaLocal, const QByteArray &AListaRemota,
                   const QStringList &AArquivosProprios, bool AAssinada = false);

    // Entry N of the remote list. An entry without a version takes the version of the entry
    // read before it, as the suite's lists have always been read.
    TEntradaLista Entrada(int N);
    QString Md5(int N) const;

private:
    struct TEntradaLocal {
        int Numero = 0;
        QString Versao;
    };
    static QHash<QString, TEntradaLocal> EntradasLocais(const TMemIniFile &AIniLocal);

    // Why the entry of a signed list is refused, or empty when it gives its digest and size,
    // which go into AEntrada.
    QString LeIntegridade(int N, TEntradaLista &AEntrada) const;

    // Keyed by the case-folded file name.
    QHash<QString, TEntradaLocal> FEntradasLocais;
    // The catalogue's place of each module, keyed by the case-folded name without extension.
    QHash<QString, int> FNumerosCatalogo;
    TMemIniFile FIniRemota;
    QStringList FArquivosProprios;
    bool FAssinada;
    QString FVersaoRemota;
};
