/*
 * Finds the running executable's folder through /proc and has it examined, turning a defect into a
 * log line and an exit code.
 */
#include "app/PastaDeTrabalho.h"

#include "diagnostics/AutomaticRunLog.h"
#include "engine/ResumoExecucao.h"
#include "platform/PastaVerificada.h"

#include <QFile>
#include <unistd.h>

namespace {

// The executable's folder as the program names it everywhere (its resolved path).
QString PastaDoExecutavel() {
    char caminho[4096];
    const ssize_t tamanho = readlink("/proc/self/exe", caminho, sizeof(caminho));
    // readlink cuts a long path without an error, so a full buffer counts as failure.
    if (tamanho <= 0 || size_t(tamanho) >= sizeof(caminho))
        return {};
    const QString executavel = QFile::decodeName(QByteArray(caminho, tamanho));
    // "/opt/x" gives "/opt"; for "/x" the minimum of 1 keeps the root's slash.
    return executavel.left(qMax(executavel.lastIndexOf(u'/'), 1));
}

} // namespace

std::optional<int> RecusaPastaDeTrabalho() {
    const QString pasta = PastaDoExecutavel();
    if (pasta.isEmpty())
        return std::nullopt;
    if (const TExamePasta exame = ExaminaPasta(pasta); exame.Defeito != TDefeitoPasta::Nenhum) {
        WriteDatedLine(exame.Texto);
        return int(TDesfecho::PartidaFalhou);
    }
    return std::nullopt;
}
