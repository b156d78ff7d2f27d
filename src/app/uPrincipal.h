#pragma once

#include "app/TextosMotor.h"
#include "engine/Motor.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

// The updater's one window: it shows what the engine tells and hands it the clicks and the close
// request. Closing the window stops whatever the engine has under way.
class TfrmPrincipalQuarvelUpdate : public QWidget {
    Q_OBJECT

public:
    explicit TfrmPrincipalQuarvelUpdate(TMotor &AMotor);

    TMotor &Motor() { return FMotor; }
    // The engine's states and outcomes in words, as this window shows them.
    TTextosMotor &Textos() { return FTextos; }
    // The engine's start-up, shown here.
    void FormCreate() { FMotor.Inicia(); }
    // Another start of the updater asked for this window: it comes to the front.
    void TrazParaFrente();

    QLabel *lblTotalBytes;
    QLabel *lblListandoAtalizacoes;
    QTreeWidget *lstModulos;
    QPlainTextEdit *mmoLog;
    QWidget *pnlNomeModulo;
    QLabel *lblNomeModulo;
    QLabel *lblStatus;
    QLabel *lblContador;
    QProgressBar *Gauge1;
    QProgressBar *Gauge2;
    QToolButton *btnAtualizar;
    QToolButton *btnAtualizaStatus;
    QToolButton *btnFechar;
    QLabel *lblRodape;

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void BuildWindow();
    void ShowEngine();
    void SetStatusText(const QString &AText, TCorStatus AColor);
    void LimpaLabels();
    void IncluiDownloads(int ALinha, const TItemPlano &AItem);
    void ShowCheckedList(const TFimVerificacao &AFim);
    void SetBusy(bool ABusy);
    void ShowRunStart(int ARows);
    void ShowRunEnd(const TResultadoExecucao &AResultado);
    void MarkInstalled(int ARow, int AFeitos);
    void ShowProgress(const TFigurasProgresso &AFigures, const QString &AModulo);
    void ClearProgress();

    TMotor &FMotor;
    TTextosMotor FTextos;
};
