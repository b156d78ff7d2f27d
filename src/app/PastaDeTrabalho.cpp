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
    if (tamanho <= 0 || size_t(tamanho) >= sizeof(caminho))
        return {};
    const QString executavel = QFile::decodeName(QByteArray(caminho, tamanho));
    return executavel.left(qMax(executavel.lastIndexOf(u'/'), 1));
}

} // namespace

QString RecusaContaAlheia(const QString &APastaTrabalho) {
    const TExamePasta exame = ExaminaPasta(APastaTrabalho);
    if (exame.Defeito != TDefeitoPasta::OutroDono)
        return {};
    return QStringLiteral("A pasta de trabalho \"%1\" pertence à conta %2, e o atualizador foi "
                          "iniciado pela conta %3: só a conta da instalação trabalha nessa pasta, "
                          "e nada foi lido nem gravado. Rode o atualizador como %2 ou, na "
                          "instalação feita pelo pacote, use a janela do atualizador, que pede a "
                          "atualização ao serviço do atualizador.")
        .arg(APastaTrabalho, NomeConta(exame.Dono), NomeConta(geteuid()));
}

std::optional<int> RecusaPastaDeTrabalho() {
    const QString pasta = PastaDoExecutavel();
    if (pasta.isEmpty())
        return std::nullopt;
    if (const QString recusa = RecusaContaAlheia(pasta); !recusa.isEmpty()) {
        WriteDatedLine(recusa);
        return CodigoContaAlheia;
    }
    if (const TExamePasta exame = ExaminaPasta(pasta); exame.Defeito != TDefeitoPasta::Nenhum) {
        WriteDatedLine(exame.Texto);
        return int(TDesfecho::PartidaFalhou);
    }
    return std::nullopt;
}
