/*
 * Runs the fetch as a chain of steps: Inicia downloads the list, ListaBaixada adds the signature
 * when the channel demands one, and Confere checks what came and puts the list in place. Baixa
 * carries both downloads and is told which step follows and how to word a failure. Whatever goes
 * wrong ends in Recusa, and both ends set FEncerrada before emitting Concluida. The session and
 * the settings are held by reference, so they must outlive the object.
 */
#include "engine/BuscaLista.h"

#include "engine/InstalacaoModulo.h"
#include "platform/SafeFile.h"

#include <QFile>

namespace {

// A full list of the catalogue is about 20 KB; a larger one is not a list of this server's.
constexpr quint64 ListaMaxBytes = 1024 * 1024;
// The vendor's minisign signature of the list lies beside it; it takes a few hundred bytes.
const QString ExtensaoAssinatura = QStringLiteral(".minisig");
constexpr quint64 AssinaturaMaxBytes = 64 * 1024;
constexpr int PrazoSegundos = 120;

// Only an oversized list counts as a refused one; other errors keep the kind and message the
// transfer gave them.
TFalha FalhaDaLista(const ETransferError &AErro, const QString &AServidor) {
    if (AErro.Kind() == TTransferFailure::TooLarge)
        return {TTipoFalha::ListaRecusada,
                QStringLiteral("A lista de atualizações \"%1\" do %2 passa de %3 bytes e foi "
                               "recusada.")
                    .arg(TBuscaLista::NomeLista, AServidor)
                    .arg(ListaMaxBytes)};
    return {TipoFalha(AErro), AErro.Message()};
}

// A list whose signature is missing or is no signature is refused, not taken unchecked.
TFalha FalhaDaAssinatura(const ETransferError &AErro, const QString &AServidor) {
    // A file failure here means a refused list, while the same failure of the list itself stays a
    // transfer error.
    if (AErro.Kind() == TTransferFailure::File)
        return {TTipoFalha::ListaRecusada,
                TListaAssinada::Recusa(
                    QStringLiteral("o %1 não tem a assinatura \"%2\" ao lado dela.")
                        .arg(AServidor, TBuscaLista::NomeLista + ExtensaoAssinatura))};
    if (AErro.Kind() == TTransferFailure::TooLarge)
        return {TTipoFalha::ListaRecusada,
                TListaAssinada::Recusa(
                    QStringLiteral("a assinatura \"%1\" do %2 passa de %3 bytes; não é uma "
                                   "assinatura do minisign.")
                        .arg(TBuscaLista::NomeLista + ExtensaoAssinatura, AServidor)
                        .arg(AssinaturaMaxBytes))};
    return {TipoFalha(AErro), AErro.Message()};
}

} // namespace

const QString TBuscaLista::NomeLista = QStringLiteral("atualizacoes.qvs");

// FRegistro must stay declared before the two temporary names, which are built from it: members
// are initialised in the order of their declaration.
TBuscaLista::TBuscaLista(TSessaoTransferencia &ASessao, const TConfiguracoes &AConfiguracoes,
                         const QString &APastaTrabalho, QObject *AParent)
    : TOperacao(AParent), FSessao(ASessao), FConfiguracoes(AConfiguracoes),
      FRegistro(APastaTrabalho + NomeLista), FTemporario(ArquivoTemporario(FRegistro)),
      FAssinatura(ArquivoTemporario(FRegistro + ExtensaoAssinatura)) {}

// Whatever a stopped fetch had brought goes. One that ended has handled its files already, and
// the check's next fetch may be writing to the same names by the time this one is deleted.
TBuscaLista::~TBuscaLista() {
    if (FEncerrada)
        return;
    // The download stops before its files are removed, so that it does not go on writing to them.
    FDownload.Para();
    QFile::remove(FTemporario);
    QFile::remove(FAssinatura);
}

void TBuscaLista::Inicia() {
    // Without a channel no list could be accepted, so the server is not asked. The later steps
    // dereference Canal without testing it and rely on this check.
    if (!FConfiguracoes.Canal)
        return Depois([this] {
            Recusa({TTipoFalha::Configuracao, FConfiguracoes.ProblemaSeguranca});
        });
    Baixa(NomeLista, FTemporario, ListaMaxBytes, &TBuscaLista::ListaBaixada, FalhaDaLista);
}

// ADepois is the step that follows a complete download and AFalha words a failed one: the list
// goes on to ListaBaixada, its signature to Confere.
void TBuscaLista::Baixa(const QString &ANomeRemoto, const QString &AArquivoLocal,
                        quint64 ABytesMaximos, void (TBuscaLista::*ADepois)(),
                        TFalhaDownload AFalha) {
    TFileGet *download = nullptr;
    try {
        download = FDownload.Inicia(
            FSessao.BaixaArquivo(ANomeRemoto, AArquivoLocal, false, false, ABytesMaximos));
    } catch (const ETransferError &error) {
        // The failure is worded inside the handler and copied into the step, because the exception
        // is gone once the handler ends.
        const TFalha falha = AFalha(error, FSessao.NomeServidor());
        return Depois([this, falha] { Recusa(falha); });
    }
    download->SetDeadline(PrazoSegundos);
    // Shared with the progress handler, which keeps the measurement alive after Baixa returns.
    auto medicao = std::make_shared<TMedicaoTransferencia>(ANomeRemoto);
    connect(download, &TFileGet::Progress, this,
            [this, medicao](qint64 ARecebidos, quint64 ATamanhoInformado) {
                if (const auto progresso = medicao->Relata(ARecebidos, ATamanhoInformado))
                    emit Progresso(*progresso);
            });
    connect(download, &TFileGet::Finished, this, [this, ADepois](quint64) {
        // Released before the next step runs, since ListaBaixada may start the signature's
        // download in the same FDownload.
        FDownload.Solta();
        Passo([this, ADepois] { (this->*ADepois)(); });
    });
    connect(download, &TFileGet::Failed, this, [this, AFalha](const ETransferError &AErro) {
        FDownload.Solta();
        // The step holds AErro by reference, so it has to run before this handler returns.
        Passo([&] {
            emit TransferenciaInterrompida();
            Recusa(AFalha(AErro, FSessao.NomeServidor()));
        });
    });
}

void TBuscaLista::ListaBaixada() {
    if (!FConfiguracoes.Canal->Exigida())
        return Confere();
    Baixa(NomeLista + ExtensaoAssinatura, FAssinatura, AssinaturaMaxBytes, &TBuscaLista::Confere,
          FalhaDaAssinatura);
}

void TBuscaLista::Confere() {
    TListaAceita lista;
    lista.Assinada = FConfiguracoes.Canal->Exigida();
    try {
        // The bytes read here are the ones checked and handed on in the result, so what the
        // listener gets is what was accepted, whatever happens to the file later.
        lista.Texto = ReadWholeFile(FTemporario);
        if (lista.Assinada)
            FConfiguracoes.Canal->Aceita(lista.Texto, ReadWholeFile(FAssinatura));
        QFile::remove(FAssinatura);
        // Comes last, so that a list refused by any check above leaves the earlier record as it
        // was.
        SubstituiArquivo(FTemporario, FRegistro, QStringLiteral("gravar a lista de atualizações"));
    } catch (const EFileError &error) {
        return Recusa({TTipoFalha::Arquivo, error.Message()});
    } catch (const EQVError &error) {
        return Recusa({TTipoFalha::ListaRecusada, error.Message()});
    }
    // Set before the signal: a listener may delete this object on Concluida, and the destructor
    // must then leave the files alone.
    FEncerrada = true;
    Encerra([&] { emit Concluida({{}, lista}); });
}

// Either file may not have been fetched yet; removing a missing one merely returns false.
void TBuscaLista::Recusa(const TFalha &AFalha) {
    QFile::remove(FTemporario);
    QFile::remove(FAssinatura);
    FEncerrada = true;
    Encerra([&] { emit Concluida({AFalha, {}}); });
}
