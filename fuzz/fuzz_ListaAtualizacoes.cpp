// Feeds arbitrary bytes to the update list's reader, as an unsigned or a signed list, as a server
// may send any bytes in the list's place. What it gives must hold together: entries
// numbered 1 to 150 in order, a refused entry without digest, size or patch, no digest, size or
// patch from an unsigned list, only patches the list may give. And the writer's text of what was
// read must read back to the same entries and series, since the vendor's tool reads a list and
// writes it again; the writer may refuse only a value that holds a line break.

#include "inventory/ListaAtualizacoes.h"
#include "platform/QVError.h"

namespace {

const QStringList Reservados = {QStringLiteral("QuarvelUpdate.exe")};

void Falha() {
    __builtin_trap();
}

void VerificaEntradas(const TListaAtualizacoes &ALista, bool AAssinada) {
    int anterior = 0;
    for (const TEntradaLista &entrada : ALista.Entradas) {
        if (entrada.Numero <= anterior || entrada.Numero > TListaAtualizacoes::UltimaEntrada ||
            entrada.Modulo.isEmpty())
            Falha();
        anterior = entrada.Numero;
        const bool semIntegridade =
            entrada.Sha256.isEmpty() && entrada.Tamanho == -1 && entrada.Patches.isEmpty();
        if ((!entrada.Recusa.isEmpty() || !AAssinada) && !semIntegridade)
            Falha();
        if (entrada.Recusa.isEmpty() && AAssinada &&
            (entrada.Sha256.size() != 64 || entrada.Tamanho < 0))
            Falha();
        for (const TPatchLista &patch : entrada.Patches)
            if (!PatchAceito(patch, entrada.Modulo))
                Falha();
    }
}

bool TemQuebraDeLinha(const QString &AValor) {
    return AValor.contains(u'\r') || AValor.contains(u'\n');
}

// What the writer refused: some value of the list holds a line break.
bool TemValorComQuebra(const TListaAtualizacoes &ALista) {
    for (const TEntradaLista &entrada : ALista.Entradas)
        for (const QString *valor :
             {&entrada.Modulo, &entrada.Versao, &entrada.Titulo, &entrada.Md5, &entrada.Sha256})
            if (TemQuebraDeLinha(*valor))
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray conteudo(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    // The lowest bit of the first byte chooses how the list is read, so that each input is read
    // once and the run stays fast: the "[" that begins most lists reads it as signed, the form
    // with the most rules (digests, sizes, patches).
    const bool assinada = ASize == 0 || (AData[0] & 1) != 0;
    const TListaAtualizacoes lista = LeListaAtualizacoes(conteudo, assinada, Reservados);
    VerificaEntradas(lista, assinada);
    QByteArray texto;
    try {
        texto = TextoListaAtualizacoes(lista);
    } catch (const EQVError &) {
        if (!TemValorComQuebra(lista))
            Falha();
        return 0;
    }
    const TListaAtualizacoes relida = LeListaAtualizacoes(texto, assinada, Reservados);
    if (relida.Entradas != lista.Entradas)
        Falha();
    // The validity is written to the second, and one beyond the year 9999 in UTC cannot be
    // written as a date the reader takes; the series is always kept.
    if (lista.Publicacao && relida.Publicacao &&
        relida.Publicacao->Serie != lista.Publicacao->Serie)
        Falha();
    return 0;
}
