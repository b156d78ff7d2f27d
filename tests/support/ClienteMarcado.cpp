// Put where the Firebird client might be looked for, it leaves a mark when it is loaded: an empty
// file at the path in QV_MARCA_CLIENTE. It is no Firebird client, so a test also sees what the
// updater makes of it.

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void DeixaMarca() {
    const char *mark = std::getenv("QV_MARCA_CLIENTE");
    if (!mark)
        return;
    if (std::FILE *file = std::fopen(mark, "w"))
        std::fclose(file);
}

} // namespace
