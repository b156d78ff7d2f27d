#pragma once

#include <QString>

// Counts how often any process opens one file, through the kernel's inotify: no stand-in for the
// file and no hook in the program that opens it. The file's folder is watched, so that an open of
// a copy renamed over the file counts as well. Two opens with no close between them (the file
// held open twice at once) count as one: the kernel folds alike events that follow each other.
class TContadorAberturas {
public:
    explicit TContadorAberturas(const QString &AArquivo);
    ~TContadorAberturas();
    TContadorAberturas(const TContadorAberturas &) = delete;
    TContadorAberturas &operator=(const TContadorAberturas &) = delete;

    // False when the kernel refused the watch; nothing is counted then.
    bool Observando() const { return FWatch >= 0; }
    // The opens of the file since the previous call (since the watch began, on the first call);
    // -1 when the kernel's queue overflowed and opens were lost.
    int Contagem();

private:
    int FDescriptor = -1;
    int FWatch = -1;
    QByteArray FNome;
};
