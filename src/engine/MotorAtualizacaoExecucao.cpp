// The update run: the modules the check listed are fetched, checked, put in place and recorded,
// one after the other.

#include "engine/InstalacaoModulo.h"
#include "engine/ModulosAbertos.h"
#include "engine/MotorAtualizacao.h"
#include "engine/PassagemLista.h"
#include "inventory/NomeModulo.h"
#include "platform/TIniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString PastaAppUpdt = QStringLiteral("AppUpdt");

// A failure that a whole new transfer may mend: bytes that do not match the list, more bytes
// than the file has, or a server that will not continue the part held. A cut connection, a
// time-out or a cancel would end the same way again.
bool ValeBaixarInteiro(const EQVError &AError) {
    const auto *transfer = dynamic_cast<const ETransferError *>(&AError);
    return !transfer || transfer->Kind() == TTransferFailure::TooLarge ||
           transfer->Kind() == TTransferFailure::ResumeRefused;
}

// A server that sends more than the signed list gives for a file is stopped there.
QString FalhaDoDownload(const QString &AModulo, qint64 ATamanhoAssinado, const EQVError &AError) {
    const auto *transfer = dynamic_cast<const ETransferError *>(&AError);
    if (ATamanhoAssinado < 0 || !transfer || transfer->Kind() != TTransferFailure::TooLarge)
        return AError.Message();
    return QStringLiteral("O módulo %1 não foi instalado: o servidor FTP enviou mais do que os %2 "
                          "bytes que a lista de atualizações assinada traz para ele; a "
                          "transferência foi interrompida e o arquivo baixado, descartado.")
        .arg(AModulo)
        .arg(ATamanhoAssinado);
}

QList<TItemResumo> ItensDoResumo(const QList<TModuloListado> &AListados) {
    QList<TItemResumo> itens;
    for (const TModuloListado &listado : AListados) {
        TItemResumo item;
        item.Modulo = listado.Modulo;
        item.VersaoInstalada = listado.VersaoAtual;
        item.NovaVersao = listado.NovaVersao;
        itens.append(item);
    }
    return itens;
}

// The run reads the list on disk again: the k-th entry it takes must be the k-th row's module.
QString ListaMudou(const QString &AModulo) {
    return QStringLiteral("A lista de atualizações mudou depois da verificação e não traz mais o "
                          "módulo %1 como antes; clique em \"Atualiza Status\" para verificar de "
                          "novo.")
        .arg(AModulo);
}

} // namespace

void TMotorAtualizacao::AtualizaModulos() {
    Passo([this] {
        if (Ocupado())
            return;
        FRunning = true;
        FResumo.DefineItens(ItensDoResumo(FListados));
        emit ExecucaoIniciada(int(FListados.size()));
        emit StatusAlterado(QStringLiteral("Fechando os  módulos abertos"));
        auto *fechamento = new TFechamentoModulos();
        Inicia(fechamento);
        connect(fechamento, &TFechamentoModulos::Concluido, this, [this] {
            Encerra();
            Passo([this] { PassaPelasEntradas(); });
        });
        connect(fechamento, &TFechamentoModulos::Falhou, this, [this](const QString &AMensagem) {
            Encerra();
            Passo([&] {
                AddErrorLine(AMensagem);
                PassaPelasEntradas();
            });
        });
        fechamento->Inicia();
    });
}

// One pass over the remote list, selecting as the check did: the k-th entry taken belongs to the
// k-th row.
void TMotorAtualizacao::PassaPelasEntradas() {
    try {
        IniciaPassagem();
        QDir(gsPastaLocal).mkdir(PastaAppUpdt);
        Tamanho_Arquivo = 1;
        FAlvos.clear();
        FFalhas = 0;
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
        return EndOfRun(false);
    }
    AtualizaProxima(1, 0);
}

void TMotorAtualizacao::AtualizaProxima(int AFrom, int ACount) {
    for (int n = AFrom; n <= TPassagemLista::UltimaEntrada; ++n) {
        const TEntradaLista entrada = FPassagem->Entrada(n);
        if (entrada.Modulo.isEmpty() || !entrada.Recusa.isEmpty())
            continue;
        ModuloEmAtualizacao = entrada.Modulo;
        if (!entrada.Selecionada)
            continue;
        if (ACount >= FListados.size()) {
            AddErrorLine(QStringLiteral("O módulo %1 não está na lista verificada; clique em "
                                        "\"Atualiza Status\" para verificar de novo.")
                             .arg(entrada.Modulo));
            return EndOfRun(false);
        }
        if (entrada.Modulo != FListados[ACount].Modulo) {
            AddErrorLine(ListaMudou(FListados[ACount].Modulo));
            return EndOfRun(false);
        }
        TItemExecucao item;
        item.N = n;
        item.Linha = ACount;
        item.Modulo = entrada.Modulo;
        item.VersaoRemota = entrada.VersaoRemota;
        item.Md5 = FPassagem->Md5(n);
        item.Integridade = {entrada.Sha256, entrada.Tamanho};
        item.Pacote = entrada.Pacote;
        // The file in the folder decides, not the list's numbering, which a server may change:
        // an installed executable is never overwritten in place while the suite may run it.
        // An installed file is replaced under its own spelling; the check reported files whose
        // names differ only in case.
        item.NomeLocal = ExistingSpelling(gsPastaLocal, item.Modulo);
        item.Instalado = !item.NomeLocal.isEmpty();
        if (!item.Instalado)
            item.NomeLocal = item.Modulo;
        item.ArqLocal = !item.Pacote && item.Instalado
                            ? gsPastaLocal + PastaAppUpdt + u'/' + item.NomeLocal
                            : gsPastaLocal + item.NomeLocal;
        FRelogioItem.start();
        FBytesItem = 0;
        FAlvos.append(QFileInfo(item.ArqLocal).absoluteFilePath());
        if (!item.Pacote && item.Instalado)
            NotificaReceptor([this, item] { AtualizaEntrada(item); });
        else
            AtualizaEntrada(item);
        return;
    }
    // An automatic run follows its check at once, so a row left over was taken out of the list
    // since; by hand, a run started again after a complete one finds its rows installed.
    if (FAutoUpdate && ACount < FListados.size()) {
        AddErrorLine(ListaMudou(FListados[ACount].Modulo));
        return EndOfRun(false);
    }
    EndOfRun(true);
}

// One selected entry: download beside the target, check, put in place, tick, record.
void TMotorAtualizacao::AtualizaEntrada(const TItemExecucao &AItem) {
    try {
        if (!AItem.Pacote && AItem.Instalado)
            ExigePastaAppUpdt(AItem.Modulo);
    } catch (const EQVError &error) {
        return EntradaFalhou(AItem, error.Message());
    }
    TamanhoArquivoRemoto(AItem.Modulo, AItem.Pacote, [this, AItem](qint64 ASize) {
        Tamanho_Arquivo = quint32(ASize);
        const QString temporary = ArquivoTemporario(AItem.ArqLocal);
        // A link planted in place of a partial download is not continued through.
        if (QFileInfo(temporary).isSymLink())
            QFile::remove(temporary);
        // A part at least as long as the whole file is of another build: continuing it would
        // ask the server for bytes past the end. A signed list knows the size best.
        const qint64 size = AItem.Integridade.Tamanho >= 0 ? AItem.Integridade.Tamanho : ASize;
        if (size > 0 && QFileInfo(temporary).size() >= size)
            QFile::remove(temporary);
        TItemExecucao item = AItem;
        item.Continuado = QFileInfo(temporary).size() > 0;
        BaixaEInstala(item, true);
    });
}

void TMotorAtualizacao::BaixaEInstala(const TItemExecucao &AItem, bool AResume) {
    const QString temporary = ArquivoTemporario(AItem.ArqLocal);
    const auto failed = [this, AItem, AResume](const EQVError &AError) {
        // A continued file may carry bytes of an older build, or the server may have sent the
        // whole file after the part already here: fetch it whole, once.
        if (AResume && AItem.Continuado && ValeBaixarInteiro(AError))
            return BaixaEInstala(AItem, false);
        EntradaFalhou(AItem, FalhaDoDownload(AItem.Modulo, AItem.Integridade.Tamanho, AError));
    };
    BaixaArquivoFtp(
        AItem.Modulo, temporary, AItem.Pacote, AResume,
        AItem.Integridade.Tamanho >= 0 ? std::optional(quint64(AItem.Integridade.Tamanho))
                                       : std::nullopt,
        0,
        [this, AItem, temporary, failed] {
            try {
                InstalaArquivo(temporary, AItem.ArqLocal, AItem.Md5, AItem.Modulo,
                               AItem.Integridade);
            } catch (const EQVError &error) {
                return failed(error);
            }
            EntradaInstalada(AItem);
        },
        failed);
}

// The module is in place once it is ticked, so the entry does not count as failed when its
// record in the database or in the local list fails afterwards: that failure has its own line,
// and the user is not told that a module installed was not.
void TMotorAtualizacao::EntradaInstalada(const TItemExecucao &AItem) {
    EncerraItemDoResumo(AItem, TItemResumo::Instalado, {});
    emit ModuloAtualizado(AItem.Linha, AItem.Linha + 1);
    try {
        if (!AItem.Pacote)
            SalvaAppNoBanco(AItem.ArqLocal);
        GravaArquivoVersoes(SecaoAtualizacoes, QStringLiteral("Versao%1").arg(AItem.N),
                            AItem.VersaoRemota);
    } catch (const EQVError &error) {
        AddErrorLine(error.Message());
    }
    AtualizaProxima(AItem.N + 1, AItem.Linha + 1);
}

void TMotorAtualizacao::EntradaFalhou(const TItemExecucao &AItem, const QString &AMessage) {
    EncerraItemDoResumo(AItem, TItemResumo::Falhou, AMessage);
    AddErrorLine(AMessage);
    ++FFalhas;
    AtualizaProxima(AItem.N + 1, AItem.Linha + 1);
}

void TMotorAtualizacao::EndOfRun(bool APassCompleted) {
    if (APassCompleted) {
        try {
            // The next check fetches the list again, so it goes even when entries failed; their
            // partial files stay, as targets of this pass, for the next run to continue.
            QFile::remove(RetornaArquivoRemoto());
            const bool semFalhas = FFalhas == 0;
            emit StatusColorido(
                semFalhas
                    ? QStringLiteral("Todos os módulos listados foram atualizados com sucesso")
                    : QStringLiteral("%1 de %2 módulos listados não foram atualizados; os "
                                     "motivos estão no log.")
                          .arg(FFalhas)
                          .arg(FListados.size()),
                semFalhas ? TCorStatus::Azul : TCorStatus::Vermelho);
            LimpaLabels();
            // The notice is meant for after an update that went through.
            if (semFalhas)
                PosAtualizacao();
            RemoveTemporariosOrfaos({gsPastaLocal, gsPastaLocal + PastaAppUpdt}, FAlvos);
        } catch (const EQVError &error) {
            AddErrorLine(error.Message());
        }
    }
    FRunning = false;
    emit ExecucaoEncerrada();
    if (FAutoUpdate)
        Termina(APassCompleted && FFalhas == 0 ? TDesfecho::Concluido : TDesfecho::ItensFalharam);
}

void TMotorAtualizacao::EncerraItemDoResumo(const TItemExecucao &AItem,
                                            TItemResumo::TResultado AResultado,
                                            const QString &AErro) {
    TItemResumo &resumo = FResumo.Item(AItem.Linha);
    resumo.Resultado = AResultado;
    if (AResultado == TItemResumo::Instalado)
        resumo.Destino = QFileInfo(AItem.ArqLocal).absoluteFilePath();
    resumo.Erro = AErro;
    resumo.Bytes = FBytesItem;
    resumo.Segundos = FRelogioItem.elapsed() / 1000.0;
}

void TMotorAtualizacao::NotificaReceptor(TDepois AThen) {
    auto *aviso = new TAvisoReceptor();
    Inicia(aviso);
    connect(aviso, &TAvisoReceptor::Concluido, this, [this, AThen] {
        Encerra();
        Passo(AThen);
    });
    aviso->Inicia();
}

void TMotorAtualizacao::ExigePastaAppUpdt(const QString &AModulo) const {
    const QFileInfo folder(gsPastaLocal + PastaAppUpdt);
    if (folder.isSymLink() || !folder.isDir())
        throw EFileError(folder.filePath(),
                         QStringLiteral("\"%1\" não é uma pasta (é um link simbólico ou um "
                                        "arquivo); o módulo %2 não foi baixado.")
                             .arg(folder.filePath(), AModulo));
}

void TMotorAtualizacao::GravaArquivoVersoes(const QString &ASecao, const QString &AChave,
                                            const QString &AValor) {
    TIniFile(RetornaArquivoLocal()).WriteString(ASecao, AChave, AValor);
}

void TMotorAtualizacao::PosAtualizacao() {
    const TIniFile IniLocal(RetornaArquivoLocal());
    const QString secao = QStringLiteral("PosAtualizacao");
    const QString chave = QStringLiteral("Aviso");
    // A notice without text is a notice all the same: a program of the suite wrote it.
    if (IniLocal.ValueExists(secao, chave))
        emit LinhaLog(
            QStringLiteral("Ocorreu o seguinte erro durante a atualização do módulo:\r\n'%1'")
                .arg(IniLocal.ReadString(secao, chave, QString())));
}
