#pragma once

#include "database/QVCprInfo.h"
#include "database/SQLConnection.h"
#include "engine/Configuracoes.h"
#include "engine/ResumoExecucao.h"
#include "selfupdate/QVUpdateExe.h"

#include <QObject>

// The suite's database as the updater uses it: the connection, set up from the suite's settings
// before each opening, and the version table, where each executable the updater installs is
// recorded and from where a newer build of the updater itself is taken at start-up. An
// installation whose database is not set up records nothing.
class TBancoSuite : public QObject {
    Q_OBJECT

public:
    // AExecutavel is the updater's own executable; its folder is the work folder.
    TBancoSuite(bool AAutoUpdate, TQVUpdateExeReports &AAvisos, const QString &AExecutavel,
                QObject *AParent = nullptr);

    TQVUpdateExe &AtualizadorExe() { return QVUpdtExeUpdate; }
    // A new build of the updater was started and carries the run on.
    bool Substituido() const { return FSubstituido; }

    // The vendor's keys that a build must be signed with, from the settings read last.
    void DefineChaves(const TConfiguracoes &AConfiguracoes);
    // The start-up's self-update: the running build is recorded when it is newer than the
    // table's, and replaced when the table holds a newer one. True when a new build was started.
    bool AtualizaAtualizador();
    // Records an installed executable when its build is newer than the table's; false when the
    // installation has no database to record in. Raises EQVError when the connection cannot be
    // opened or the record cannot be made.
    bool SalvaAppNoBanco(const QString &AExecutavel);

signals:
    void Erro(const QString &AMensagem);
    // The text of a box the self-update showed.
    void MensagemExibida(const QString &ATexto);
    // A box for the user.
    void Informacao(const QString &ATexto);
    void LinhaRastro(const QString &ALinha);
    // The table's build of the updater was refused, or could not be put in place (told already
    // by a box): a module not installed, for the summary.
    void BuildRecusada(const TItemResumo &AItem);
    void BuildNaoInstalada(const TItemResumo &AItem);

private:
    void CreateConnection();
    void SQLCnPrincipalBeforeConnect(TSQLConnection *AOrigem);
    bool ConectaBanco();
    bool CarregaAppDoBanco(const QString &AExecutavel);
    TItemResumo ItemDoAtualizador(const QString &AMensagem, const QString &AVersao,
                                  TTipoFalha ATipo);

    bool FAutoUpdate;
    QString FExecutavel;
    QString gsPastaLocal;
    bool FSubstituido = false;
    TSQLConnection SQLCnPrincipal;
    TQVCprInfo QVCprInfPrincipal;
    TQVUpdateExe QVUpdtExeUpdate;
};
