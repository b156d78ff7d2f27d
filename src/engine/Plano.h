#pragma once

#include "engine/InstalacaoModulo.h"
#include "engine/Operacao.h"
#include "inventory/ListaAtualizacoes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The subfolder of the work folder where the new build of an installed executable waits until
// the suite moves it into place.
inline const QString PastaAppUpdt = QStringLiteral("AppUpdt");
// The local version list of the work folder.
inline const QString NomeListaLocal = QStringLiteral("versoes.qvs");

// What the run does for a module of the plan.
enum class TAcaoItem {
    // Fetches the list's build and puts it in place.
    Baixa,
    // The list's build is in place already, but its record in the suite's database failed or
    // never came: only the record is due.
    Registra,
};

// One module of the plan: everything the run needs to install it, as the check decided it. The
// window's rows, the run summary and the metrics are views of these.
struct TItemPlano {
    // N of the module's entry in the update list.
    int Numero = 0;
    // The module's own entry in the local list, where its new version is recorded: the entry
    // that names it, else its place in the catalogue; 0 when it has neither.
    int NumeroLocal = 0;
    QString Modulo;
    // Empty when the module is not installed.
    QString VersaoLocal;
    QString VersaoRemota;
    bool Pacote = false;
    bool Instalado = false;
    QString Md5;
    // What a signed list vouches for: the file's SHA-256 and size; empty and -1 otherwise.
    TIntegridade Integridade;
    QList<TPatchLista> Patches;
    // The compressed copy a signed list gives, fetched instead of the whole file.
    std::optional<TCompactadoLista> Compactado;
    // Where the module goes: its own file in the work folder, or AppUpdt/ for an installed
    // executable, under the spelling the folder already uses.
    QString Destino;
    // The installed file, the base a patch applies to; empty when the module is not installed.
    QString ArqInstalado;
    TAcaoItem Acao = TAcaoItem::Baixa;
    // The vendor's signed list sends the module back to this build, older than the installed one.
    bool Retorno = false;
    // The share of workstations the build is staged to, when it is below 100 %; this
    // workstation is in it.
    std::optional<int> Etapa;
    // The bytes to download, as the check learned them (0 when it could not): with a signed
    // list, those of the patch, the compressed copy or the whole file that the run fetches.
    qint64 Tamanho = 0;

    quint32 TamanhoKb() const { return quint32(Tamanho / 1024); }
    // The module's record in the suite's database is due after it is in place.
    bool Registravel() const { return !Pacote; }
};

// A build the list stages to a share of the workstations, which this workstation would take:
// whether it drew a number inside the share.
struct TEtapaModulo {
    QString Modulo;
    QString Versao;
    int Percentual = 100;
    bool Incluida = false;

    bool operator==(const TEtapaModulo &) const = default;
};

// What the check decided and the run carries out: the modules to install, in the order of the
// list's entries, which is the order of the window's rows; and the staged builds this
// workstation would take, those outside its draw waiting for a later stage.
struct TPlano {
    QList<TItemPlano> Itens;
    QList<TEtapaModulo> Etapas;

    QList<TEtapaModulo> Aguardando() const;
    quint32 KbTotal() const;
};

// What fetching a module brought: the bytes the module's file holds, the bytes that crossed the
// network for it (a resumed part, fetched by an earlier run, aside), whether a patch or the
// compressed copy made it, and why it was not installed.
struct TResultadoEntrada {
    TFalha Falha;
    qint64 Bytes = 0;
    quint64 BytesRede = 0;
    bool Patch = false;
    bool Compactado = false;
};

// What became of one module of the plan: what fetching it brought and why it failed, whether
// its file is in place (the record in the database may still have failed), and how long it took.
struct TDesfechoItem {
    TResultadoEntrada Entrada;
    bool NoLugar = false;
    double Segundos = 0;

    bool Instalado() const { return !Entrada.Falha.Houve(); }
};

// The installation as the plan sees it: the local list, read once, and the files of the work
// folder. The local list gives each module's version by file name, without regard to case: the
// catalogue numbers the local list, and a server's list may number the same module otherwise
// and spell its name otherwise.
class TInstalacao {
public:
    // APastaTrabalho ends with "/"; AListaLocal is the content of the local version list.
    TInstalacao(const QString &APastaTrabalho, const QByteArray &AListaLocal);

    // The plan's item for an entry that is not refused: the remote version is newer than the
    // local one, or the module is not installed, or the signed list sends the module back to an
    // older build, and the list's build does not already wait in place; or it waits there with
    // its record in the database still due. None when the module is current.
    std::optional<TItemPlano> Item(const TEntradaLista &AEntrada) const;

private:
    struct TEntradaLocal {
        int Numero = 0;
        QString Versao;
    };

    TItemPlano ItemBase(const TEntradaLista &AEntrada) const;
    // The list's build is the file at APath: its size and digests are those the item gives.
    static bool EhABuildDaLista(const QString &APath, const TItemPlano &AItem);

    QString FPasta;
    // Keyed by the case-folded file name.
    QHash<QString, TEntradaLocal> FEntradasLocais;
    // The catalogue's place of each module, keyed by the case-folded name without extension.
    QHash<QString, int> FNumerosCatalogo;
};

// The mark left beside a module's file from the moment it is put in place until its record in
// the suite's database is made, so that a record that failed, or a run stopped between the two,
// is made by a later run without fetching the file again.
QString MarcaRegistroPendente(const QString &ADestino);
