#pragma once

#include "inventory/Descompactacao.h"
#include "platform/ArquivoLocal.h"

// A module patch is a zstd frame written by "zstd --patch-from=BASE NEW" (with long-distance
// matching): the new build compressed against the base build it is applied to.

// The largest window a patch may ask for, as a power of two: 2^27 bytes (128 MiB) is what the
// publishing tool's "--long=27" gives, and it bounds the memory the updater spends on a patch.
constexpr int JanelaPatchLogMaximo = JanelaZstdLogMaximo;

// Applies the patch file APatch to the base file ABase and writes the result into ADestino,
// replaced from its start. The base must be a regular file (a link, a device or a pipe at its
// name is refused before it is read) of at most 2^JanelaPatchLogMaximo bytes, and it is read into
// memory, never mapped, so that another program that changes it meanwhile cannot end the
// process; the patch is streamed in blocks. The result stops at ATamanhoResultado bytes, the
// module's size from the list. The frame's checksum is checked when it carries one; a base, patch
// or result that cannot be read or written, a patch that is not one frame of zstd, is cut short,
// asks for a window above 2^JanelaPatchLogMaximo, does not fit the base or gives more than
// ATamanhoResultado bytes raise EFileError naming the file, and ADestino is removed. The caller
// compares the result with what the list gives for the module: a frame without checksum applied
// to another base may end well.
void AplicaPatch(const TArquivoLocal &ABase, const TArquivoLocal &APatch,
                 const TArquivoLocal &ADestino, qint64 ATamanhoResultado);
