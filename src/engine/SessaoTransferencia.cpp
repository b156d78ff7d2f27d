#include "engine/SessaoTransferencia.h"

#include <algorithm>

namespace {

const QString PastaModulos = QStringLiteral("/hospitalar/executaveis");
const QString PastaPacotes = QStringLiteral("/hospitalar/executaveis/bpl");

} // namespace

TSessaoTransferencia::TSessaoTransferencia(const TTransferSettings &ASettings,
                                           TProtocolTrace &ATrace)
    : FSettings(ASettings), FFtp(ATrace), FHttp(ATrace) {}

TFtpGet *TSessaoTransferencia::BaixaArquivoFtp(const QString &ARemoteName,
                                               const QString &ALocalPath, bool AIsPackage,
                                               bool AResume, std::optional<quint64> AMaxBytes) {
    FSettings.RequireFtp();
    FEnviou = true;
    return FFtp.Get(
        FSettings.Ftp, AIsPackage ? PastaPacotes : PastaModulos, ARemoteName, ALocalPath, AResume,
        std::min(AMaxBytes.value_or(FSettings.MaxDownloadBytes), FSettings.MaxDownloadBytes));
}

THttpHead *TSessaoTransferencia::TamanhoArquivoRemoto(const QString &AFileName, bool AIsPackage) {
    FSettings.RequireWeb();
    FEnviou = true;
    const QString url =
        QStringLiteral("%1://%2/site/downloads/sistemas/%3%4")
            .arg(FSettings.Tls.Ativo ? QStringLiteral("https") : QStringLiteral("http"),
                 FSettings.HostWeb, AIsPackage ? QStringLiteral("bpl/") : QString(), AFileName);
    return FHttp.Head(url, FSettings.Tls);
}
