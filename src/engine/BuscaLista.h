#pragma once

#include "engine/Configuracoes.h"
#include "engine/Operacao.h"
#include "engine/Progresso.h"
#include "engine/SessaoTransferencia.h"

#include <QByteArray>
#include <memory>

// The update list as it was accepted: its content, which the check and the run read, and
// whether it came signed.
struct TListaAceita {
    QByteArray Texto;
    bool Assinada = false;
};

// How the fetch ended: the list accepted, or why not.
struct TResultadoBusca {
    TFalha Falha;
    TListaAceita Lista;
};

// Fetches the update list from the FTP server and, when the settings name the vendor's keys, its
// signature beside it, and accepts the list only when it passes every check. Both arrive beside
// the record of the list ("atualizacoes.qvs" in the work folder), which an accepted list
// replaces whole, so that a transfer cut or a process killed midway never leaves half a list;
// what a refused or stopped fetch brought is removed. Each transfer has two minutes: a server
// that trickles the list just above the least speed a download may keep would otherwise hold a
// check for a quarter of an hour.
class TBuscaLista : public TOperacao {
    Q_OBJECT

public:
    static const QString NomeLista;

    TBuscaLista(TSessaoTransferencia &ASessao, const TConfiguracoes &AConfiguracoes,
                const QString &APastaTrabalho, QObject *AParent = nullptr);
    ~TBuscaLista() override;

    void Inicia();

signals:
    void Progresso(const TProgresso &AProgresso);
    void TransferenciaInterrompida();
    void Concluida(const TResultadoBusca &AResultado);

private:
    // The failure of a download, naming the server the files come from.
    using TFalhaDownload = TFalha (*)(const ETransferError &, const QString &AServidor);
    void Baixa(const QString &ANomeRemoto, const QString &AArquivoLocal, quint64 ABytesMaximos,
               void (TBuscaLista::*ADepois)(), TFalhaDownload AFalha);
    void ListaBaixada();
    void Confere();
    void Recusa(const TFalha &AFalha);

    TSessaoTransferencia &FSessao;
    const TConfiguracoes &FConfiguracoes;
    QString FRegistro;
    QString FTemporario;
    QString FAssinatura;
    TEmCurso<TFileGet> FDownload;
    bool FEncerrada = false;
};
