#pragma once

#include "engine/ConsultaTamanho.h"
#include "engine/Operacao.h"
#include "engine/PassagemLista.h"
#include "engine/SessaoTransferencia.h"

#include <QList>
#include <memory>

// The status text of a check under way.
inline const QString TextoVerificando =
    QStringLiteral("Verificando se existem atualizações disponíveis...");

// A module that the check listed, as its row shows it.
struct TModuloListado {
    QString Modulo;
    QString VersaoAtual;
    QString NovaVersao;
    quint32 TamanhoKb = 0;
};

// The check: a pass over the accepted list that lists the modules whose remote version is newer
// or which are not installed, each with the size the download web server announces for it.
// Entries are judged one after the other; a selected one waits for its size query.
class TVerificacao : public TOperacao {
    Q_OBJECT

public:
    TVerificacao(TSessaoTransferencia &ASessao, std::unique_ptr<TPassagemLista> APassagem,
                 QObject *AParent = nullptr);
    ~TVerificacao() override;

    void Inicia();

signals:
    void Status(const QString &ATexto);
    // A refused entry or a size that could not be had.
    void Erro(const QString &AMensagem);
    void ModuloListado(const TModuloListado &AModulo);
    // Exactly one of these ends the check: it went over the whole list (the rows listed and the
    // total to download), or it could not.
    void Concluida(const QList<TModuloListado> &AListados, quint32 AKbTotal);
    void Falhou(const QString &AMensagem);

private:
    void VerificaEntradas(int ADesde);
    void IncluiDownloads(const TEntradaLista &AEntrada, qint64 ATamanho);

    TSessaoTransferencia &FSessao;
    std::unique_ptr<TPassagemLista> FPassagem;
    std::unique_ptr<TConsultaTamanho> FConsulta;
    QList<TModuloListado> FListados;
    quint32 FKbTotal = 0;
};
