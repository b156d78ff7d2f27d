#pragma once

#include "engine/Plano.h"
#include "service/ServicoAtualizacao.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>
#include <sys/types.h>

// The service's face on the system bus (ProtocoloServico): every account may watch its signals
// and read its state; only the members of the group the settings name may start a check or a
// run, or stop one, as the bus daemon tells the caller's account. A request is answered once
// that is known, without waiting in the event loop. The service ends after a while with no work
// under way and no client that started one still on the bus (the bus starts it again when asked).
class TAdaptadorServico : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "br.com.quarvel.QuarvelUpdate")

public:
    TAdaptadorServico(TServicoAtualizacao &AServico, const QDBusConnection &ABarramento,
                      QObject *AParent = nullptr);

    // Takes the service's name and path on the bus; raises EQVError when it cannot.
    void Publica();

public slots:
    Q_SCRIPTABLE void Verifica();
    Q_SCRIPTABLE void Atualiza();
    Q_SCRIPTABLE void ExecutaAutomatico();
    Q_SCRIPTABLE void Fecha();
    Q_SCRIPTABLE int Estado() const;

signals:
    Q_SCRIPTABLE void EstadoAlterado(int AEstado);
    Q_SCRIPTABLE void Erro(int ATipo, const QString &ATexto);
    Q_SCRIPTABLE void MensagemExibida(const QString &ATexto);
    Q_SCRIPTABLE void Informacao(const QString &ATexto);
    Q_SCRIPTABLE void RotulosLimpos();
    Q_SCRIPTABLE void VerificacaoIniciada();
    Q_SCRIPTABLE void Verificando(const QString &AModulo);
    Q_SCRIPTABLE void ListaLimpa();
    Q_SCRIPTABLE void ModuloListado(int ALinha, const QString &AModulo, const QString &AVersaoLocal,
                                    const QString &AVersaoRemota, qlonglong ATamanho);
    Q_SCRIPTABLE void VerificacaoEncerrada(bool ACompleta, int ALinhas, uint AKbTotal,
                                           const QList<TEtapaModulo> &AAguardando);
    Q_SCRIPTABLE void ExecucaoIniciada(int ALinhas);
    Q_SCRIPTABLE void FechandoModulos();
    Q_SCRIPTABLE void ModuloAtualizado(int ALinha, int AFeitos);
    Q_SCRIPTABLE void ExecucaoEncerrada(bool ACompleta, int AFalhas, int AItens, bool AHaAviso,
                                        const QString &AAviso);
    Q_SCRIPTABLE void Progresso(const QString &AArquivo, qlonglong ARecebidos, qulonglong ATamanho,
                                qlonglong AMilissegundos);
    Q_SCRIPTABLE void TransferenciaInterrompida();
    Q_SCRIPTABLE void Encerrado(int ACodigo);
    Q_SCRIPTABLE void ErroNaoTratado(const QString &AClasse, const QString &ATexto);
    Q_SCRIPTABLE void AvisoAtualizacao(const QString &AExistente, const QString &AEncontrada);
    Q_SCRIPTABLE void Mensagem(const QString &ATexto, bool AAutomatica);

private:
    enum class TPedido { Verificacao, Execucao, Automatica, Fechamento };

    void Relata();
    // Asks the bus daemon for the caller's account, then answers the request.
    void Pede(TPedido APedido);
    QDBusMessage Resposta(const QDBusMessage &AChamada, uid_t AConta, TPedido APedido);
    void Atende(TPedido APedido);
    void VigiaOcioso();

    TServicoAtualizacao &FServico;
    QDBusConnection FBarramento;
    QString FPastaTrabalho;
    // The clients that started work, which may still ask for the run of their check.
    QDBusServiceWatcher FClientes;
    QTimer FOcioso;
};
