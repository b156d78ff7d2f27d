#include "ContadorAberturas.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

TContadorAberturas::TContadorAberturas(const QString &AArquivo)
    : FNome(QFile::encodeName(QFileInfo(AArquivo).fileName())) {
    FDescriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The kernel folds an event into the one before it when both are alike and unread, so opens
    // one after another would count as one: the closes between them keep them apart.
    if (FDescriptor >= 0)
        FWatch = inotify_add_watch(
            FDescriptor, QFile::encodeName(QFileInfo(AArquivo).absolutePath()).constData(),
            IN_OPEN | IN_CLOSE);
}

TContadorAberturas::~TContadorAberturas() {
    if (FDescriptor >= 0)
        close(FDescriptor);
}

int TContadorAberturas::Contagem() {
    if (!Observando())
        return -1;
    int aberturas = 0;
    bool perdidas = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t lidos = read(FDescriptor, buffer, sizeof buffer);
        if (lidos < 0 && errno == EINTR)
            continue;
        // EAGAIN: every event the kernel queued so far has been read.
        if (lidos <= 0)
            break;
        for (ssize_t posicao = 0; posicao < lidos;) {
            const auto *evento = reinterpret_cast<const inotify_event *>(buffer + posicao);
            perdidas = perdidas || (evento->mask & IN_Q_OVERFLOW);
            // The watched folder's own opens come without a name.
            if ((evento->mask & IN_OPEN) && evento->len > 0 &&
                std::strcmp(evento->name, FNome.constData()) == 0)
                ++aberturas;
            posicao += qsizetype(sizeof(inotify_event)) + evento->len;
        }
    }
    return perdidas ? -1 : aberturas;
}
