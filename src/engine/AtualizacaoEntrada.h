#pragma once

#include "engine/ConsultaTamanho.h"
#include "engine/ModulosAbertos.h"
#include "engine/MontagemModulo.h"
#include "engine/Operacao.h"
#include "engine/Plano.h"
#include "engine/Progresso.h"
#include "engine/SessaoTransferencia.h"

#include <functional>
#include <memory>

// Fetches one module of the plan and puts it in place: the suite's resident window is told first
// when an installed executable is fetched; the download comes beside the target, continuing a
// part a former run left, and only a file that matches the list takes the target's place.
// Destroying it stops the download and removes what it had brought.
class TAtualizacaoEntrada : public TOperacao {
    Q_OBJECT

public:
    // The module's files are named relative to the checked folders APastas (by their paths
    // without them); ARecusaAppUpdt says why AppUpdt/ could not be had, when it could not, and
    // then an installed executable is not fetched.
    TAtualizacaoEntrada(TSessaoTransferencia &ASessao, const TItemPlano &AItem,
                        const TPastasVerificadas &APastas = {}, const QString &ARecusaAppUpdt = {},
                        QObject *AParent = nullptr);
    ~TAtualizacaoEntrada() override;

    void Inicia();

signals:
    // A size that could not be had, or a patch or compressed copy that could not be used; the
    // download goes on without it.
    void Erro(const TFalha &AFalha);
    void Progresso(const TProgresso &AProgresso);
    // A transfer failed: what it had shown no longer holds.
    void TransferenciaInterrompida();
    void Concluida(const TResultadoEntrada &AResultado);

private:
    void NotificaReceptor();
    void Obtem();
    void ObtemCompactado();
    // Installs the module from AMontagem's file; marks AUsado in the result when it did, and goes
    // on with ASenao when it did not.
    void Monta(TMontagemModulo *AMontagem, bool TResultadoEntrada::*AUsado,
               const std::function<void()> &ASenao);
    void ConsultaTamanho();
    void PreparaDownload(qint64 ATamanho);
    void BaixaEInstala(bool AContinua);
    void Instala(bool AContinua);
    void DownloadFalhou(const ETransferError &AErro, bool AContinua);
    // A continued file may carry bytes of an older build, or the server may have sent the whole
    // file after the part already here: it is fetched whole, once. Otherwise the entry ends.
    void TentaInteiro(bool AContinua, bool AValeTentar, const TFalha &AFalha);
    void Conclui(const TFalha &AFalha = {});

    TSessaoTransferencia &FSessao;
    TItemPlano FItem;
    TArquivoLocal FDestino;
    TArquivoLocal FBase;
    QString FRecusaAppUpdt;
    TArquivoLocal FTemporario;
    // The download under way continues a part that was already there.
    bool FContinuado = false;
    TResultadoEntrada FResultado;
    TEmCurso<TAvisoReceptor> FAviso;
    TEmCurso<TConsultaTamanho> FConsulta;
    TEmCurso<TMontagemModulo> FMontagem;
    TEmCurso<TFileGet> FDownload;
};
