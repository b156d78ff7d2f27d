// A small program that carries a version resource, for the self-replacement tests: started, it
// writes its version into the file named by QV_PROBE_MARKER, so a test sees which build ran.
#include <cstdio>
#include <cstdlib>

int main() {
    const char *marker = std::getenv("QV_PROBE_MARKER");
    if (!marker)
        return 1;
    std::FILE *file = std::fopen(marker, "w");
    if (!file)
        return 1;
    std::fputs(QV_PROBE_VERSION, file);
    return std::fclose(file) == 0 ? 0 : 1;
}
