#pragma once

#include "platform/TIniFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The section of both lists that holds the modules.
inline const QString SecaoAtualizacoes = QStringLiteral("Atualizacoes");
// The subfolder of the work folder where the new build of an installed executable waits until
// the suite moves it into place.
inline const QString PastaAppUpdt = QStringLiteral("AppUpdt");

// A patch that a signed list gives for a module: applied to the installed build whose SHA-256
// is Base, it gives the module's new build. Nome lies beside the module on the servers.
struct TPatchLista {
    QString Nome;
    QString Base;
    QString Sha256;
    qint64 Tamanho = 0;
};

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
    // The remote version is newer than the local one, or the module is not installed; and, for
    // an installed executable, the build in AppUpdt/ is not already the one the list gives.
    bool Selecionada = false;
    // From a signed list: the file's SHA-256 (lower-case hexadecimal) and size in bytes; empty
    // and -1 otherwise.
    QString Sha256;
    qint64 Tamanho = -1;
    // The patches a signed list gives for the module (PatchN_K, PatchBaseN_K, PatchSha256N_K,
    // PatchTamanhoN_K for K from 1); an unsigned list's are not read.
    QList<TPatchLista> Patches;
};

// One pass over the remote list, by the check or by the run: both lists read once, and each
// entry judged alike by both. The local list gives each module's version by file name, without
// regard to case: the catalogue numbers the local list, and a server's list may number the same
// module otherwise and spell its name otherwise. The work folder is the local list's folder.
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

    // The new build of the installed executable already waits in AppUpdt/: its size and
    // digests are those the entry gives.
    bool JaAguardaEmAppUpdt(int N, const TEntradaLista &AEntrada) const;

    // The well-formed patches of entry N, up to the first K that is missing; one that is not
    // well formed is left out, and the whole file is fetched when no other fits.
    QList<TPatchLista> LePatches(int N, const QString &AModulo) const;

    // Why the entry of a signed list is refused, or empty when it gives its digest and size,
    // which go into AEntrada.
    QString LeIntegridade(int N, TEntradaLista &AEntrada) const;

    // Keyed by the case-folded file name.
    QHash<QString, TEntradaLocal> FEntradasLocais;
    // The catalogue's place of each module, keyed by the case-folded name without extension.
    QHash<QString, int> FNumerosCatalogo;
    // The work folder, ending with "/".
    QString FPasta;
    TMemIniFile FIniRemota;
    QStringList FArquivosProprios;
    bool FAssinada;
    QString FVersaoRemota;
};
