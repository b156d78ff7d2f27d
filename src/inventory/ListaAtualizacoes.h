#pragma once

#include "inventory/Publicacao.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The update list "atualizacoes.qvs" and the local list "versoes.qvs" as values: the one reader
// and the one writer of their module entries, integrity keys and patch keys, shared by the
// updater and the vendor's tools. A list is an INI text of section [Atualizacoes] with, for entry
// N (1 to 150), ModuloN, VersaoN, TituloN, Md5N and, in a list the vendor signs, Sha256N
// (lower-case hexadecimal) and TamanhoN (bytes), the compressed copy CompactadoN,
// CompactadoSha256N, CompactadoTamanhoN, and the patches PatchN_K, PatchBaseN_K, PatchSha256N_K,
// PatchTamanhoN_K for K from 1; a signed list may also give EtapaN, the share of
// workstations that take the entry's build now, and RetornoN, the publication's series, which
// lets the entry's build replace a newer one (the vendor sends the module back); then the section
// [Publicacao] with Serie and Validade and, when given, Etapa (the share of the whole
// publication) and Canal.

// The section of both lists that holds the modules.
inline const QString SecaoAtualizacoes = QStringLiteral("Atualizacoes");

// A patch a signed list gives for a module: applied to the installed build whose SHA-256 is
// Base, it gives the module's new build. Nome lies beside the module on the servers.
struct TPatchLista {
    QString Nome;
    QString Base;
    QString Sha256;
    qint64 Tamanho = 0;

    bool operator==(const TPatchLista &) const = default;
};

// The compressed copy a signed list gives for a module: the module's build compressed by zstd, one
// frame that decompresses into the module's bytes. Nome lies beside the module on the servers.
struct TCompactadoLista {
    QString Nome;
    QString Sha256;
    qint64 Tamanho = 0;

    bool operator==(const TCompactadoLista &) const = default;
};

// One entry of the list, as read.
struct TEntradaLista {
    // N of ModuloN.
    int Numero = 0;
    QString Modulo;
    // Why the entry is refused (its name, or a signed list without its digest and size); empty
    // when it names a module the updater may take. A refused entry has no digest, size or patch.
    QString Recusa;
    // VersaoN; an entry without one takes the version of the last entry before it that was not
    // refused, as the suite's lists have always been read. A refused entry keeps only its own.
    QString Versao;
    QString Titulo;
    QString Md5;
    // From a signed list: the file's SHA-256 and size; empty and -1 otherwise.
    QString Sha256;
    qint64 Tamanho = -1;
    // The well-formed compressed copy of a signed list; none otherwise.
    std::optional<TCompactadoLista> Compactado;
    // The well-formed patches of a signed list, up to the first K that is missing.
    QList<TPatchLista> Patches;
    // EtapaN of a signed list: the share of workstations that take this build now; none when
    // the publication's share holds.
    std::optional<int> Etapa;
    // A signed list sends the module back to this build, though the installed one is newer.
    bool Retorno = false;

    // A package (".bpl", any case), which has a folder of its own on the servers.
    bool Pacote() const;
    bool operator==(const TEntradaLista &) const = default;
};

// The entries of the list.
struct TListaAtualizacoes {
    static constexpr int UltimaEntrada = 150;

    // In the order of N; entries the list does not have are not there.
    QList<TEntradaLista> Entradas;
    // The section [Publicacao], when the list has it and both its keys can be read.
    std::optional<TPublicacao> Publicacao;
    // The places of the catalogue the list has gone through. The local list has always given each
    // place its own lines, closed by a blank line: places 1 to Lugares are written so, a place
    // without an entry as a blank line alone. An entry past them (the one whose file failed while
    // the list was being gathered) is written without that line. The reader gives 0, since blank
    // lines mean nothing to it.
    int Lugares = 0;

    // The share of workstations, 0 to 100, that take AEntrada's build now: the entry's own, else
    // the publication's, else all of them.
    int EtapaDe(const TEntradaLista &AEntrada) const;
    bool operator==(const TListaAtualizacoes &) const = default;
};

// Reads the list. AArquivosProprios are the updater's own files, which no entry may name. A
// signed list (AAssinada) must give each entry's SHA-256 and size, and only its compressed
// copies, patches and shares are read. An entry is refused when its share, or the publication's,
// is not a whole percentage, and when it asks to send the module back without the publication's
// series or in a list nobody signed.
TListaAtualizacoes LeListaAtualizacoes(const QByteArray &AConteudo, bool AAssinada,
                                       const QStringList &AArquivosProprios);

// Whether the list may give APatch for the module AModulo: a name beside the module (the
// module's name, a dot, no separator or control character, ".zst"), its base and SHA-256 in
// lower-case hexadecimal and a size above 0. The reader leaves out the others.
bool PatchAceito(const TPatchLista &APatch, const QString &AModulo);

// Whether the list may give ACompactado for the module AModulo: a name beside the module as a
// patch's, its SHA-256 in lower-case hexadecimal and a size above 0. The reader leaves out the
// others, and the whole file is fetched.
bool CompactadoAceito(const TCompactadoLista &ACompactado, const QString &AModulo);

// The text of the list, in ISO-8859-1 with CR LF line ends: each entry's keys in the order
// Modulo, Versao, Titulo, Md5, Sha256, Tamanho, its compressed copy (Compactado,
// CompactadoSha256, CompactadoTamanho), Etapa, Retorno and its patches (an empty Titulo, Md5 or
// Sha256, a Tamanho of -1, no copy, no share and no return left out; Versao always written, since a
// missing one would take the version of the entry before), blank lines as Lugares says, then
// [Publicacao] when given; a return names the publication's series. Raises EQVError when a value
// holds a line break, which would end its key and start another.
QByteArray TextoListaAtualizacoes(const TListaAtualizacoes &ALista);
