#include "engine/Verificacao.h"

TVerificacao::TVerificacao(TSessaoTransferencia &ASessao, std::unique_ptr<TPassagemLista> APassagem,
                           QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FPassagem(std::move(APassagem)) {}

TVerificacao::~TVerificacao() = default;

void TVerificacao::Inicia() {
    Depois([this] { VerificaEntradas(1); });
}

void TVerificacao::VerificaEntradas(int ADesde) {
    try {
        for (int n = ADesde; n <= TPassagemLista::UltimaEntrada; ++n) {
            const TEntradaLista entrada = FPassagem->Entrada(n);
            if (entrada.Modulo.isEmpty())
                continue;
            if (!entrada.Recusa.isEmpty()) {
                emit Erro(QStringLiteral("A entrada Modulo%1=\"%2\" da lista de atualizações foi "
                                         "ignorada: %3.")
                              .arg(n)
                              .arg(entrada.Modulo.simplified(), entrada.Recusa));
                continue;
            }
            emit Status(TextoVerificando +
                        QStringLiteral("\r\nVerificando módulos: %1.").arg(entrada.Modulo));
            if (!entrada.Selecionada)
                continue;
            FConsulta = std::make_unique<TConsultaTamanho>(
                FSessao, entrada.Modulo, entrada.Pacote,
                ConteudoArquivo(entrada.Sha256, FPassagem->Md5(n)), entrada.Tamanho);
            Acompanha(FConsulta.get());
            connect(FConsulta.get(), &TConsultaTamanho::Concluida, this,
                    [this, entrada, n](qint64 ATamanho, const QString &AFalha) {
                        FConsulta.release()->deleteLater();
                        Passo([&] {
                            if (!AFalha.isEmpty())
                                emit Erro(AFalha);
                            IncluiDownloads(entrada, ATamanho);
                            VerificaEntradas(n + 1);
                        });
                    });
            return FConsulta->Inicia();
        }
    } catch (const EQVError &error) {
        return emit Falhou(error.Message());
    }
    emit Concluida(FListados, FKbTotal);
}

void TVerificacao::IncluiDownloads(const TEntradaLista &AEntrada, qint64 ATamanho) {
    const quint32 kb = quint32(ATamanho / 1024);
    FListados.append({AEntrada.Modulo, AEntrada.VersaoLocal, AEntrada.VersaoRemota, kb});
    FKbTotal += kb;
    emit ModuloListado(FListados.last());
}
