#include "engine/SessaoTransferencia.h"

#include <algorithm>

namespace {

const QString PastaModulos = QStringLiteral("/hospitalar/executaveis");
const QString PastaPacotes = QStringLiteral("/hospitalar/executaveis/bpl");

} // namespace

TSessaoTransferencia::TSessaoTransferencia(const TTransferSettings &AConfiguracao,
                                           TProtocolTrace &ARastro)
    : FConfiguracao(AConfiguracao), FClienteFtp(ARastro), FClienteHttp(ARastro) {}

TFileGet *TSessaoTransferencia::BaixaArquivo(const QString &ANomeRemoto,
                                             const QString &AArquivoLocal, bool APacote,
                                             bool AContinua, std::optional<quint64> ABytesMaximos) {
    FConfiguracao.RequireFtp();
    FEnviou = true;
    return FClienteFtp.Get(FConfiguracao.Ftp, APacote ? PastaPacotes : PastaModulos, ANomeRemoto,
                           AArquivoLocal, AContinua,
                           std::min(ABytesMaximos.value_or(FConfiguracao.MaxDownloadBytes),
                                    FConfiguracao.MaxDownloadBytes));
}

THttpHead *TSessaoTransferencia::TamanhoArquivoRemoto(const QString &AArquivo, bool APacote) {
    FConfiguracao.RequireWeb();
    FEnviou = true;
    const QString url =
        QStringLiteral("%1://%2/site/downloads/sistemas/%3%4")
            .arg(FConfiguracao.Tls.Ativo ? QStringLiteral("https") : QStringLiteral("http"),
                 FConfiguracao.HostWeb, APacote ? QStringLiteral("bpl/") : QString(), AArquivo);
    return FClienteHttp.Head(url, FConfiguracao.Tls);
}
