// A small program that carries a version resource, for the self-replacement tests: started, it
// writes its version, then each of its arguments after a space, into the file named by
// QV_PROBE_MARKER, so a test sees which build ran and how it was started.
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    const char *marker = std::getenv("QV_PROBE_MARKER");
    if (!marker)
        return 1;
    std::FILE *file = std::fopen(marker, "w");
    if (!file)
        return 1;
    std::fputs(QV_PROBE_VERSION, file);
    for (int i = 1; i < argc; ++i) {
        std::fputc(' ', file);
        std::fputs(argv[i], file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
