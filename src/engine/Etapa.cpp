/*
 * Gives a workstation a repeatable draw for staged builds. IdentidadeEstacao and ChaveDasEtapas
 * supply the two inputs that SorteioEtapa hashes, and NaEtapa compares the number with a build's
 * share. Changing either input, even the order of the staged entries, changes the draw.
 */
#include "engine/Etapa.h"

#include "platform/QVError.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <array>

namespace {

constexpr int BytesIdentidade = 16;

// Another program may have put a link or a pipe at the name; it holds no identity, and the
// identity made instead replaces it.
QByteArray IdentidadeGuardada(const QString &AArquivo) {
    int descritor = -1;
    try {
        descritor = OpenRegularFile(AArquivo);
    } catch (const EQVError &) {
        return {};
    }
    QFile arquivo;
    if (descritor < 0 ||
        !arquivo.open(descritor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    // Reads the 32 digits and up to two characters of line ending; a longer text fails the check
    // below.
    const QByteArray texto = arquivo.read(BytesIdentidade * 2 + 2).trimmed();
    const QByteArray identidade = QByteArray::fromHex(texto);
    // fromHex skips characters that are not digits, so the text must also survive the way back:
    // "zz" before 32 digits decodes to 16 bytes but is refused.
    return identidade.size() == BytesIdentidade && identidade.toHex() == texto.toLower()
               ? identidade
               : QByteArray();
}

} // namespace

QByteArray IdentidadeEstacao(const QString &APastaTrabalho) {
    const QString arquivo = APastaTrabalho + NomeIdentidadeEstacao;
    QByteArray identidade = IdentidadeGuardada(arquivo);
    if (!identidade.isEmpty())
        return identidade;
    std::array<quint32, BytesIdentidade / sizeof(quint32)> aleatorio{};
    QRandomGenerator::system()->fillRange(aleatorio.data(), qsizetype(aleatorio.size()));
    identidade = QByteArray(reinterpret_cast<const char *>(aleatorio.data()), BytesIdentidade);
    // Saved before it is returned, so no draw rests on an identity the next check could not find.
    SaveFileAtomically(arquivo, identidade.toHex() + '\n');
    return identidade;
}

QByteArray ChaveDasEtapas(const TListaAtualizacoes &ALista) {
    QByteArray chave;
    for (const TEntradaLista &entrada : ALista.Entradas)
        if (entrada.Recusa.isEmpty() && ALista.EtapaDe(entrada) < 100)
            chave +=
                entrada.Modulo.toCaseFolded().toUtf8() + '\n' + entrada.Sha256.toLatin1() + '\n';
    return chave;
}

int SorteioEtapa(const QByteArray &AIdentidade, const QByteArray &AChave) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(AIdentidade);
    hash.addData(AChave);
    // Reading the first eight bytes in a fixed order gives the same draw on any processor. A
    // number ending in 6789 draws 6789: taken at 70 %, not at 50 %.
    const quint64 numero = qFromBigEndian<quint64>(hash.result().constData());
    return int(numero % 10000);
}
