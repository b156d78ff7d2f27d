/*
 * Checks the reader and the writer of the update list, a text in the INI style with an
 * [Atualizacoes] section of numbered keys and an optional [Publicacao] section. The reader's rows
 * go from bytes to expected entries, the writer's rows from a list to exact bytes, and the round
 * trip joins the two in both directions. Small builders make entries and key lines, so a row shows
 * just what sets it apart. A signed list and an unsigned one follow different rules, hence the
 * flag beside the text in the reader's rows. Refused entries stay in the result with their reason,
 * which the rows compare word for word.
 */
#include "inventory/ListaAtualizacoes.h"
#include "platform/QVError.h"

#include <QTest>

// What a failed comparison prints: every field of the entry.
char *toString(const TEntradaLista &AEntrada) {
    // QCOMPARE finds this overload by argument-dependent lookup, which does not search the unnamed
    // namespace below, so it has to stay outside it. Digests are cut to 4 characters, enough here
    // because each test digest repeats one letter of its own.
    QStringList patches;
    for (const TPatchLista &patch : AEntrada.Patches)
        patches.append(QStringLiteral("%1 base %2 sha %3 (%4)")
                           .arg(patch.Nome, patch.Base.left(4), patch.Sha256.left(4))
                           .arg(patch.Tamanho));
    // An entry without a compressed copy prints "nenhum"; testing the optional first keeps it from
    // being dereferenced while empty.
    const QString compactado = AEntrada.Compactado ? QStringLiteral("%1 sha %2 (%3)")
                                                         .arg(AEntrada.Compactado->Nome,
                                                              AEntrada.Compactado->Sha256.left(4))
                                                         .arg(AEntrada.Compactado->Tamanho)
                                                   : QStringLiteral("nenhum");
    // QTest::toString returns a newly allocated text that the test framework deletes after
    // printing it. Texts are passed together in one arg call, so a "%" inside one of them is not
    // taken for a placeholder of another.
    return QTest::toString(QStringLiteral("%1 %2 recusa \"%3\" versao \"%4\" titulo \"%5\" md5 "
                                          "\"%6\" sha \"%7\" tamanho %8 patches [%9] "
                                          "compactado %10")
                               .arg(AEntrada.Numero)
                               .arg(AEntrada.Modulo, AEntrada.Recusa, AEntrada.Versao,
                                    AEntrada.Titulo, AEntrada.Md5, AEntrada.Sha256)
                               .arg(AEntrada.Tamanho)
                               .arg(patches.join(QStringLiteral("; ")), compactado));
}

namespace {

// The updater's own file names, handed to the reader so that it refuses entries that would replace
// them.
const QStringList Proprios{QStringLiteral("QuarvelUpdate.exe"), QStringLiteral("QuarvelUpdate")};
// 64 lower-case hexadecimal digits, the form the reader accepts. Each constant repeats a different
// letter, so swapping two digests makes a comparison fail.
const QString ShaA = QString(64, u'a');
const QString ShaB = QString(64, u'b');
const QString ShaC = QString(64, u'c');
const QString ShaD = QString(64, u'd');
// The single placeholder appears twice, and one arg call fills both: arg(3) gives Sha2563 and
// Tamanho3.
const QString RecusaIntegridade =
    QStringLiteral("a lista assinada não traz o SHA-256 (Sha256%1, em hexadecimal minúsculo) e o "
                   "tamanho (Tamanho%1, em bytes) do arquivo");

// The lines of a list as the file holds them.
QByteArray Texto(const QStringList &ALinhas) {
    // Every line, the last one included, ends in CR LF. Latin-1 gives one byte to each accented
    // letter, so the reader is tested on that encoding and not on UTF-8.
    return (ALinhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
}

// Fields without a parameter keep the type's defaults, which is also what the reader must leave in
// an entry of an unsigned list.
TEntradaLista Entrada(int ANumero, const QString &AModulo, const QString &AVersao,
                      const QString &ATitulo = {}, const QString &AMd5 = {}) {
    TEntradaLista entrada;
    entrada.Numero = ANumero;
    entrada.Modulo = AModulo;
    entrada.Versao = AVersao;
    entrada.Titulo = ATitulo;
    entrada.Md5 = AMd5;
    return entrada;
}

// Works on its own copy, as the two other wrappers do, so calls can be nested around Entrada
// without altering a shared entry.
TEntradaLista Recusada(TEntradaLista AEntrada, const QString &ARecusa) {
    AEntrada.Recusa = ARecusa;
    return AEntrada;
}

// Adds what the reader takes only from a signed list. Patches must be given in the order of their
// numbers, since the lists are compared in order.
TEntradaLista Assinada(TEntradaLista AEntrada, const QString &ASha256, qint64 ATamanho,
                       const QList<TPatchLista> &APatches = {}) {
    AEntrada.Sha256 = ASha256;
    AEntrada.Tamanho = ATamanho;
    AEntrada.Patches = APatches;
    return AEntrada;
}

// The four keys of patch N_K.
QStringList ChavesPatch(int N, int K, const QString &ANome, const QString &ABase,
                        const QString &ASha256, const QString &ATamanho) {
    // The size is a text so that rows can write malformed ones. For N = 1 and K = 4 the suffix is
    // "1_4=", which gives Patch1_4, PatchBase1_4, PatchSha2561_4 and PatchTamanho1_4.
    const QString sufixo = QStringLiteral("%1_%2=").arg(N).arg(K);
    return {QStringLiteral("Patch") + sufixo + ANome, QStringLiteral("PatchBase") + sufixo + ABase,
            QStringLiteral("PatchSha256") + sufixo + ASha256,
            QStringLiteral("PatchTamanho") + sufixo + ATamanho};
}

// Sets the optional copy; entries that don't pass through here have none.
TEntradaLista ComCompactado(TEntradaLista AEntrada, const TCompactadoLista &ACompactado) {
    AEntrada.Compactado = ACompactado;
    return AEntrada;
}

// The three keys of entry N's compressed copy.
QStringList ChavesCompactado(int N, const QString &ANome, const QString &ASha256,
                             const QString &ATamanho) {
    // The entry's number follows the key name directly, so entry 2 has CompactadoSha2562, where
    // the last 2 is the number.
    return {QStringLiteral("Compactado%1=").arg(N) + ANome,
            QStringLiteral("CompactadoSha256%1=").arg(N) + ASha256,
            QStringLiteral("CompactadoTamanho%1=").arg(N) + ATamanho};
}

// Converts the validity to UTC, so a text with an offset and the same instant ending in Z build
// equal values. Members left empty, such as the share and the channel, are set by the rows that
// need them.
TPublicacao Publicacao(quint64 ASerie, const QString &AValidade) {
    return {ASerie, QDateTime::fromString(AValidade, Qt::ISODate).toUTC(), {}, {}};
}

} // namespace

// The slots share no state: each row builds its own list, so rows can be added or moved freely.
class TestListaAtualizacoes : public QObject {
    Q_OBJECT

private slots:
    void readsTheEntries_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<bool>("assinada");
        QTest::addColumn<QList<TEntradaLista>>("esperadas");

        // Entries keep their written numbers. Key names match in any case and the spaces around
        // the name and value are dropped, as modulo2 and VERSAO2 show. An empty Modulo3 makes no
        // entry, even with a version beside it.
        QTest::newRow("entries 1, 2 and 5, numbers missing between")
            << Texto({"[Atualizacoes]", "Modulo1=QVInternacao.exe", "Versao1=2.4.0.118",
                      "Titulo1=Internação", "Md51=0123456789ABCDEF0123456789ABCDEF", "",
                      "modulo2 = QVPkgBase.bpl ", "VERSAO2=1.0.0.0", "", "Modulo3=", "Versao3=9",
                      "Modulo5=QVFinanceiro.exe", "Versao5=3.1.0.7"})
            << false
            << QList<TEntradaLista>{Entrada(1, "QVInternacao.exe", "2.4.0.118", "Internação",
                                            "0123456789ABCDEF0123456789ABCDEF"),
                                    Entrada(2, "QVPkgBase.bpl", "1.0.0.0"),
                                    Entrada(5, "QVFinanceiro.exe", "3.1.0.7")};
        // The accepted numbers go from 1 to 150: 150 is read, while 151 and 0 are passed over
        // without a refusal.
        QTest::newRow("entries past 150 are not read")
            << Texto({"[Atualizacoes]", "Modulo150=QVUltimo.exe", "Versao150=1.0",
                      "Modulo151=QVAlem.exe", "Versao151=2.0", "Modulo0=QVZero.exe"})
            << false << QList<TEntradaLista>{Entrada(150, "QVUltimo.exe", "1.0")};
        // The first Modulo1 of the first [Atualizacoes] wins. The same key in [Outra], its
        // repetition, and the second section with Modulo2 all have no effect.
        QTest::newRow("only the first section and the first key of a name")
            << Texto({"[Outra]", "Modulo1=QVOutra.exe", "[Atualizacoes]", "Modulo1=QVPrimeiro.exe",
                      "Modulo1=QVSegundo.exe", "[Atualizacoes]", "Modulo2=QVTerceiro.exe"})
            << false << QList<TEntradaLista>{Entrada(1, "QVPrimeiro.exe", "")};
        QTest::newRow("version carried over from the entry before")
            << Texto({"[Atualizacoes]", "Modulo1=QVA.exe", "Versao1=2.0.0.1", "Modulo2=QVB.exe",
                      "Modulo4=QVC.exe", "Versao4=", "Modulo6=QVD.exe"})
            << false
            << QList<TEntradaLista>{Entrada(1, "QVA.exe", "2.0.0.1"),
                                    Entrada(2, "QVB.exe", "2.0.0.1"), Entrada(4, "QVC.exe", ""),
                                    Entrada(6, "QVD.exe", "")};
        // A refused entry gives no version to the next, and keeps its own only as written.
        QTest::newRow("version carried over a refused entry")
            << Texto({"[Atualizacoes]", "Modulo1=QVA.exe", "Versao1=1.5", "Modulo2=..\\x.exe",
                      "Versao2=9.9", "Titulo2=Fora", "Modulo3=QVB.exe", "Modulo4=sub/x.exe",
                      "Modulo5=QVC.exe"})
            << false
            << QList<TEntradaLista>{
                   Entrada(1, "QVA.exe", "1.5"),
                   Recusada(Entrada(2, "..\\x.exe", "9.9", "Fora"),
                            "não é um nome simples de arquivo"),
                   Entrada(3, "QVB.exe", "1.5"),
                   Recusada(Entrada(4, "sub/x.exe", ""), "não é um nome simples de arquivo"),
                   Entrada(5, "QVC.exe", "1.5")};
        // Entries 1 to 3 lack a digest too, yet the reason given is the name, so the name is
        // judged first. The updater's name is matched in any case, and a colon makes a name not
        // simple. Entry 4 gets an empty version because the 9 belongs to a refused entry.
        QTest::newRow("names refused")
            << Texto({"[Atualizacoes]", "Modulo1=quarvelupdate.EXE", "Versao1=9",
                      "Modulo2=QVLib.dll", "Modulo3=C:x.exe", "Modulo4=QVBom.bpl",
                      "Sha2564=" + ShaA, "Tamanho4=10"})
            << true
            << QList<TEntradaLista>{
                   Recusada(Entrada(1, "quarvelupdate.EXE", "9"),
                            "é um arquivo do próprio atualizador"),
                   Recusada(Entrada(2, "QVLib.dll", ""),
                            "só arquivos .exe e .bpl são módulos do sistema"),
                   Recusada(Entrada(3, "C:x.exe", ""), "não é um nome simples de arquivo"),
                   Assinada(Entrada(4, "QVBom.bpl", ""), ShaA, 10)};
        // One defect per entry: 1 has no digest, 2 no size, 3 an upper-case digest, 4 a negative
        // size and 5 text after the number. Entry 6 has size 0, which is valid: an empty file is
        // not a missing size. Entry 5 shows an empty version because the refused entry 4 passes
        // nothing on.
        QTest::newRow("signed list without a digest or size")
            << Texto({"[Atualizacoes]",  "Modulo1=QVA.exe",
                      "Versao1=1",       "Tamanho1=10",
                      "Modulo2=QVB.exe", "Versao2=2",
                      "Sha2562=" + ShaA, "Modulo3=QVC.exe",
                      "Versao3=3",       "Sha2563=" + ShaA.toUpper(),
                      "Tamanho3=10",     "Modulo4=QVD.exe",
                      "Versao4=4",       "Sha2564=" + ShaA,
                      "Tamanho4=-1",     "Modulo5=QVE.exe",
                      "Sha2565=" + ShaA, "Tamanho5=10 bytes",
                      "Modulo6=QVF.exe", "Sha2566=" + ShaB,
                      "Tamanho6=0"})
            << true
            << QList<TEntradaLista>{Recusada(Entrada(1, "QVA.exe", "1"), RecusaIntegridade.arg(1)),
                                    Recusada(Entrada(2, "QVB.exe", "2"), RecusaIntegridade.arg(2)),
                                    Recusada(Entrada(3, "QVC.exe", "3"), RecusaIntegridade.arg(3)),
                                    Recusada(Entrada(4, "QVD.exe", "4"), RecusaIntegridade.arg(4)),
                                    Recusada(Entrada(5, "QVE.exe", ""), RecusaIntegridade.arg(5)),
                                    Assinada(Entrada(6, "QVF.exe", ""), ShaB, 0)};
        // The keys are well formed, so only the missing signature can explain their absence from
        // the result. The entry itself is still accepted.
        QTest::newRow("unsigned list: digest, size and patches not read")
            << Texto(QStringList{"[Atualizacoes]", "Modulo1=QVA.exe", "Versao1=1",
                                 "Sha2561=" + ShaA, "Tamanho1=10"}
                     << ChavesPatch(1, 1, "QVA.exe.p.zst", ShaB, ShaC, "5"))
            << false << QList<TEntradaLista>{Entrada(1, "QVA.exe", "1")};
        // The two patches that must survive; their numbers are not kept, only their order.
        const TPatchLista primeiro{"QVA.exe.1.zst", ShaB, ShaC, 5};
        const TPatchLista quarto{"QVA.exe.4.zst", ShaD, ShaC, 7};
        // Entry 1 itself is valid, so what is lost from it is lost for the patch's own defect.
        QStringList patches{"[Atualizacoes]", "Modulo1=QVA.exe", "Versao1=1", "Sha2561=" + ShaA,
                            "Tamanho1=10"};
        // The defects by number: 2 is named after another module, 3 has an upper-case base, 5 has
        // size 0, 6 has a digest of 63 digits, 7 has a slash, 8 does not end in .zst and 9 has no
        // size. Each is skipped and the search goes on. There is no patch 10, which ends the
        // search, so the well-formed 11 is not reached.
        patches << ChavesPatch(1, 1, "QVA.exe.1.zst", ShaB, ShaC, "5")
                << ChavesPatch(1, 2, "QVB.exe.2.zst", ShaB, ShaC, "5")
                << ChavesPatch(1, 3, "QVA.exe.3.zst", ShaB.toUpper(), ShaC, "5")
                << ChavesPatch(1, 4, "QVA.exe.4.zst", ShaD, ShaC, "7")
                << ChavesPatch(1, 5, "QVA.exe.5.zst", ShaB, ShaC, "0")
                << ChavesPatch(1, 6, "QVA.exe.6.zst", ShaB, ShaC.left(63), "5")
                << ChavesPatch(1, 7, "QVA.exe.x/y.zst", ShaB, ShaC, "5")
                << ChavesPatch(1, 8, "QVA.exe.8.zip", ShaB, ShaC, "5")
                << ChavesPatch(1, 9, "QVA.exe.9.zst", ShaB, ShaC, "")
                << ChavesPatch(1, 11, "QVA.exe.11.zst", ShaB, ShaC, "5")
                << QStringList{"Modulo2=QVB.exe", "Versao2=2"}
                << ChavesPatch(2, 1, "QVB.exe.1.zst", ShaB, ShaC, "5");
        // Entry 2 has a well-formed patch but no digest of its own, so it is refused whole and its
        // patch is not kept.
        QTest::newRow("patches: malformed ones left out, up to the first missing")
            << Texto(patches) << true
            << QList<TEntradaLista>{
                   Assinada(Entrada(1, "QVA.exe", "1"), ShaA, 10, {primeiro, quarto}),
                   Recusada(Entrada(2, "QVB.exe", "2"), RecusaIntegridade.arg(2))};
        // Each entry gives one copy; a malformed one is left out, and the whole file is fetched.
        QStringList compactados{"[Atualizacoes]"};
        // One module for each case of compressed copy below, in the same order; the last is a
        // .bpl, so that both extensions occur.
        const QStringList nomes{"QVA.exe", "QVB.exe", "QVC.exe", "QVD.exe",
                                "QVE.exe", "QVF.exe", "QVG.bpl"};
        // Entry numbers start at 1, so name i belongs to entry i + 1. Each entry gets a valid
        // digest and size 10, leaving only the compressed copy's keys to differ.
        for (qsizetype i = 0; i < nomes.size(); ++i)
            compactados << QStringLiteral("Modulo%1=").arg(i + 1) + nomes[i]
                        << QStringLiteral("Versao%1=1").arg(i + 1)
                        << QStringLiteral("Sha256%1=").arg(i + 1) + ShaA
                        << QStringLiteral("Tamanho%1=10").arg(i + 1);
        // Copies 1 and 7 are accepted, with and without a part between the module's name and .zst.
        // Of the others, 2 bears another module's name, 3 has an upper-case digest, 4 has size 0,
        // 5 has a slash and 6 has no size.
        compactados << ChavesCompactado(1, "QVA.exe.aaaa.zst", ShaB, "4")
                    << ChavesCompactado(2, "QVA.exe.aaaa.zst", ShaB, "4")
                    << ChavesCompactado(3, "QVC.exe.zst", ShaB.toUpper(), "4")
                    << ChavesCompactado(4, "QVD.exe.zst", ShaB, "0")
                    << ChavesCompactado(5, "QVE.exe.x/y.zst", ShaB, "4")
                    << ChavesCompactado(6, "QVF.exe.zst", ShaB, "")
                    << ChavesCompactado(7, "QVG.bpl.zst", ShaB, "12");
        // The expected entry when the copy is dropped: the module stays accepted with its own
        // digest and size.
        const auto semCompactado = [](int N, const QString &ANome) {
            return Assinada(Entrada(N, ANome, "1"), ShaA, 10);
        };
        // Copy 7 has 12 bytes for a module of 10 and is still kept.
        QTest::newRow("compressed copies: malformed ones left out")
            << Texto(compactados) << true
            << QList<TEntradaLista>{
                   ComCompactado(semCompactado(1, "QVA.exe"), {"QVA.exe.aaaa.zst", ShaB, 4}),
                   semCompactado(2, "QVB.exe"), semCompactado(3, "QVC.exe"),
                   semCompactado(4, "QVD.exe"), semCompactado(5, "QVE.exe"),
                   semCompactado(6, "QVF.exe"),
                   // Larger than the module: the decompression bounds what it writes, not the
                   // list.
                   ComCompactado(semCompactado(7, "QVG.bpl"), {"QVG.bpl.zst", ShaB, 12})};
        // Counterpart of the row on unsigned patches: a well-formed copy is ignored without
        // refusing the entry.
        QTest::newRow("unsigned list: compressed copy not read")
            << Texto(QStringList{"[Atualizacoes]", "Modulo1=QVA.exe", "Versao1=1",
                                 "Sha2561=" + ShaA, "Tamanho1=10"}
                     << ChavesCompactado(1, "QVA.exe.aaaa.zst", ShaB, "4"))
            << false << QList<TEntradaLista>{Entrada(1, "QVA.exe", "1")};
        // The list is signed, but the entry has no digest or size of its own, and the copy's
        // digest does not make up for them.
        QTest::newRow("refused entry: compressed copy not read")
            << Texto(QStringList{"[Atualizacoes]", "Modulo1=QVA.exe", "Versao1=1"}
                     << ChavesCompactado(1, "QVA.exe.aaaa.zst", ShaB, "4"))
            << true
            << QList<TEntradaLista>{Recusada(Entrada(1, "QVA.exe", "1"), RecusaIntegridade.arg(1))};
    }

    void readsTheEntries() {
        QFETCH(QByteArray, conteudo);
        QFETCH(bool, assinada);
        QFETCH(QList<TEntradaLista>, esperadas);
        // The comparison covers order and refusals as well as values, and a list with an extra
        // entry fails too.
        const TListaAtualizacoes lista = LeListaAtualizacoes(conteudo, assinada, Proprios);
        QCOMPARE(lista.Entradas, esperadas);
        // The number of places matters only to the writer, so the reader leaves it at 0. No row of
        // this slot has a [Publicacao] section, hence the empty publication.
        QCOMPARE(lista.Lugares, 0);
        QVERIFY(!lista.Publicacao);
    }

    void readsThePublication_data() {
        QTest::addColumn<QStringList>("secao");
        QTest::addColumn<bool>("lida");
        QTest::addColumn<quint64>("serie");
        QTest::addColumn<QString>("validade");
        // A series of 14 digits is the longest one accepted in these rows; it needs a 64-bit
        // number.
        QTest::newRow("UTC") << QStringList{"Serie=20261215183000", "Validade=2027-01-14T18:30:00Z"}
                             << true << quint64(20261215183000) << "2027-01-14T18:30:00Z";
        // Leading zeros are allowed, so 0042 is 42, and 15:30 at -03:00 is 18:30 in UTC. Key names
        // match in any case here too.
        QTest::newRow("offset, in UTC")
            << QStringList{"serie=0042", "VALIDADE=2027-01-14T15:30:00-03:00"} << true
            << quint64(42) << "2027-01-14T18:30:00Z";
        // In this row and those below, the publication is dropped whole for one bad or missing
        // key; the 0 and the empty text only fill the columns and are not compared.
        QTest::newRow("series not a number")
            << QStringList{"Serie=7a", "Validade=2027-01-14T18:30:00Z"} << false << quint64(0)
            << "";
        // 15 digits, one more than the accepted series above, though the number would fit in 64
        // bits.
        QTest::newRow("series too long")
            << QStringList{"Serie=100000000000000", "Validade=2027-01-14T18:30:00Z"} << false
            << quint64(0) << "";
        // Without a zone the instant would depend on each workstation's clock settings, so it is
        // not accepted.
        QTest::newRow("validity without a zone")
            << QStringList{"Serie=7", "Validade=2027-01-14T18:30:00"} << false << quint64(0) << "";
        QTest::newRow("no validity") << QStringList{"Serie=7"} << false << quint64(0) << "";
    }

    void readsThePublication() {
        QFETCH(QStringList, secao);
        QFETCH(bool, lida);
        QFETCH(quint64, serie);
        QFETCH(QString, validade);
        // The entry has no digest and is refused, which must not keep the publication from being
        // read.
        const TListaAtualizacoes lista = LeListaAtualizacoes(
            Texto(QStringList{"[Atualizacoes]", "Modulo1=QVA.exe", "", "[Publicacao]"} << secao),
            true, Proprios);
        QCOMPARE(lista.Publicacao.has_value(), lida);
        // The optional may be dereferenced only when it holds a value, and rows that expect none
        // stop here.
        if (lida) {
            QCOMPARE(lista.Publicacao->Serie, serie);
            QCOMPARE(TextoUtc(lista.Publicacao->Validade), validade);
        }
    }

    // The share each entry takes (its own, else the publication's, else 100) and whether the
    // signed list sends it back; an entry whose share or return cannot hold is refused, named.
    void readsStagesAndReturns_data() {
        // Two columns carry raw key lines, one set for each section; the last three say what must
        // come of them.
        QTest::addColumn<QStringList>("entrada");
        QTest::addColumn<QStringList>("publicacao");
        QTest::addColumn<bool>("assinada");
        QTest::addColumn<QString>("recusa");
        QTest::addColumn<int>("etapa");
        QTest::addColumn<bool>("retorno");
        // A valid base for most rows. The return key is checked against its series, 7.
        const QStringList publicacao{"Serie=7", "Validade=2099-01-14T18:30:00Z"};
        QTest::newRow("no share: every workstation")
            << QStringList{} << publicacao << true << "" << 100 << false;
        QTest::newRow("publication's share")
            << QStringList{} << (publicacao + QStringList{"Etapa=5"}) << true << "" << 5 << false;
        // Both shares are valid and the entry's 50 wins over the 5, whichever is smaller.
        QTest::newRow("entry's share over the publication's")
            << QStringList{"Etapa1=50"} << (publicacao + QStringList{"Etapa=5"}) << true << "" << 50
            << false;
        // 000 reads as the number 0, which is a real share and not an absent one: otherwise the
        // result would be 100.
        QTest::newRow("halt") << QStringList{"Etapa1=000"} << publicacao << true << "" << 0
                              << false;
        // Compared as numbers: 0007 equals the publication's series 7.
        QTest::newRow("return for this series")
            << QStringList{"Retorno1=0007"} << publicacao << true << "" << 100 << true;
        // Neither the entry's 5 nor the publication's 0 counts without a signature, so the result
        // is 100 and there is no refusal.
        QTest::newRow("unsigned list: share not read")
            << QStringList{"Etapa1=5"} << (publicacao + QStringList{"Etapa=0"}) << false << ""
            << 100 << false;
        // The refusal quotes the value as written. The share expected is 100 because the refused
        // entry keeps none and the publication has none.
        QTest::newRow("share above 100")
            << QStringList{"Etapa1=101"} << publicacao << true
            << "a etapa (Etapa1=\"101\") não é uma porcentagem inteira de 0 a 100" << 100 << false;
        // Only digits are taken, so a sign is refused even though the number would be in range.
        QTest::newRow("share with a sign")
            << QStringList{"Etapa1=+5"} << publicacao << true
            << "a etapa (Etapa1=\"+5\") não é uma porcentagem inteira de 0 a 100" << 100 << false;
        // The entry writes no share of its own, yet it is refused for the one it would inherit,
        // and the text names the section where the bad value is.
        QTest::newRow("publication's share with a fraction")
            << QStringList{} << (publicacao + QStringList{"Etapa=2.5"}) << true
            << "a etapa ([Publicacao] Etapa=\"2.5\") não é uma porcentagem inteira de 0 a 100"
            << 100 << false;
        // Tying the return to the series keeps a key left over from an earlier list from sending
        // the module back again.
        QTest::newRow("return of another series")
            << QStringList{"Retorno1=6"} << publicacao << true
            << "o retorno a uma versão anterior (Retorno1=\"6\") não traz a série desta "
               "publicação (7)"
            << 100 << false;
        // With no series to compare against, the return is refused, and the text names the absent
        // key instead of a number.
        QTest::newRow("return without a publication")
            << QStringList{"Retorno1=7"} << QStringList{} << true
            << "o retorno a uma versão anterior (Retorno1=\"7\") não traz a série desta "
               "publicação ([Publicacao] Serie)"
            << 100 << false;
        // Unlike a share, which an unsigned list may carry without effect, a return there refuses
        // the entry.
        QTest::newRow("return in an unsigned list")
            << QStringList{"Retorno1=7"} << publicacao << false
            << "só uma lista assinada pelo fornecedor pode devolver um módulo a uma versão "
               "anterior (Retorno1)"
            << 100 << false;
    }

    void readsStagesAndReturns() {
        QFETCH(QStringList, entrada);
        QFETCH(QStringList, publicacao);
        QFETCH(bool, assinada);
        QFETCH(QString, recusa);
        QFETCH(int, etapa);
        QFETCH(bool, retorno);
        // The base entry is valid in a signed list, so a refusal can come only from the added
        // lines. They go in before the [Publicacao] header, because keys belong to the section
        // they follow.
        const TListaAtualizacoes lista =
            LeListaAtualizacoes(Texto(QStringList{"[Atualizacoes]", "Modulo1=QVA.exe", "Versao1=2",
                                                  "Sha2561=" + ShaA, "Tamanho1=10"}
                                      << entrada << "[Publicacao]" << publicacao),
                                assinada, Proprios);
        // A refused entry still counts as one; checking the size first also keeps constFirst from
        // running on an empty list.
        QCOMPARE(lista.Entradas.size(), 1);
        const TEntradaLista &lida = lista.Entradas.constFirst();
        QCOMPARE(lida.Recusa, recusa);
        // The effective share is asked of the list and not of the entry, since it may come from
        // the publication.
        QCOMPARE(lista.EtapaDe(lida), etapa);
        QCOMPARE(lida.Retorno, retorno);
        // A refused entry vouches for nothing: no digest, size, share or return.
        if (!recusa.isEmpty()) {
            // The text did hold a valid digest and the size 10, so these values show that the
            // reader clears them on refusal. A size of -1 means none, as 0 is a valid size.
            QCOMPARE(lida.Sha256, QString());
            QCOMPARE(lida.Tamanho, -1);
            QVERIFY(!lida.Etapa);
        }
    }

    // What the writer gives the reader reads back as it was, for lists the reader can give.
    void roundTrip_data() {
        QTest::addColumn<TListaAtualizacoes>("lista");
        QTest::addColumn<bool>("assinada");

        // No entries, no publication and no places: the smallest list must also be readable again.
        QTest::newRow("empty") << TListaAtualizacoes{} << false;
        QTest::newRow("local list, accents, gaps, empty version")
            << TListaAtualizacoes{{Entrada(1, "QVInternacao.exe", "2.4.0.118",
                                           "Internação - prontuário", "ABCDEF"),
                                   Entrada(3, "QVPkgBase.BPL", ""),
                                   Entrada(150, "QVÚltimo.exe", "1.0", "Título")},
                                  std::nullopt,
                                  0}
            << false;
        // A refusal is not stored in the text: the reader works it out again from the name, so the
        // reasons here must match its own. Entry 2 has an empty version and must not come back
        // with 1.0.
        QTest::newRow("refused entries keep their own version")
            << TListaAtualizacoes{{Entrada(1, "QVA.exe", "1.0"),
                                   Recusada(Entrada(2, "sub/x.exe", "", "Fora"),
                                            "não é um nome simples de arquivo"),
                                   Recusada(Entrada(3, "QuarvelUpdate.exe", "9.9"),
                                            "é um arquivo do próprio atualizador"),
                                   Entrada(4, "QVB.exe", "1.0")},
                                  std::nullopt,
                                  0}
            << false;
        // Entry 5 has no digest, and the writer must not make one up, or the entry would come back
        // accepted. Entry 7 shows that size 0 is written and not taken for a missing one.
        QTest::newRow("signed, with patches and publication")
            << TListaAtualizacoes{{Assinada(Entrada(2, "QVA.exe", "1.0", "A", "00FF"), ShaA, 2560,
                                            {{"QVA.exe.1.zst", ShaB, ShaC, 300},
                                             {"QVA.exe.2.zst", ShaD, ShaB, 1}}),
                                   Recusada(Entrada(5, "QVB.bpl", "2.0"), RecusaIntegridade.arg(5)),
                                   Assinada(Entrada(7, "QVC.bpl", "3.0"), ShaC, 0)},
                                  Publicacao(20261215183000, "2027-01-14T18:30:00Z"),
                                  0}
            << true;
        TEntradaLista etapa = Assinada(Entrada(1, "QVA.exe", "1.0"), ShaA, 10);
        // A share of 0 beside a publication's share of 5: if the writer took 0 for absent, the
        // entry would come back without a share of its own.
        etapa.Etapa = 0;
        TEntradaLista retorno = Assinada(Entrada(2, "QVB.exe", "0.9"), ShaB, 20);
        // The entry holds only a yes or no. The reader accepts a return only with the
        // publication's series, so the writer has to put 42 in the key for this entry to come
        // back.
        retorno.Retorno = true;
        TPublicacao publicacao = Publicacao(42, "2027-01-14T18:30:00Z");
        publicacao.Etapa = 5;
        publicacao.Canal = QStringLiteral("beta");
        QTest::newRow("staged, sent back, of a channel")
            << TListaAtualizacoes{{etapa, retorno}, publicacao, 0} << true;
        // One entry with compressed copy, share and patch together, to show that none of these
        // groups of keys disturbs another.
        TEntradaLista tudo = ComCompactado(Assinada(Entrada(3, "QVC.exe", "2.0"), ShaC, 5000,
                                                    {{"QVC.exe.1-2.zst", ShaA, ShaB, 30}}),
                                           {"QVC.exe.cccc.zst", ShaD, 1700});
        tudo.Etapa = 50;
        QTest::newRow("compressed copies beside a share and patches")
            << TListaAtualizacoes{{ComCompactado(Assinada(Entrada(1, "QVA.bpl", "1.0"), ShaA, 10),
                                                 {"QVA.bpl.aaaa.zst", ShaB, 9}),
                                   tudo},
                                  Publicacao(42, "2027-01-14T18:30:00Z"),
                                  0}
            << true;
    }

    void roundTrip() {
        QFETCH(TListaAtualizacoes, lista);
        QFETCH(bool, assinada);
        // The refusals are not passed to the writer separately; it gets the list alone.
        const QByteArray texto = TextoListaAtualizacoes(lista);
        // The reader needs the same own names as in the other slots, or the entry for the
        // updater's file would come back accepted.
        QCOMPARE(LeListaAtualizacoes(texto, assinada, Proprios), lista);
        // The second writing must repeat the bytes, which also catches a difference that the
        // comparison of lists might not cover.
        QCOMPARE(TextoListaAtualizacoes(LeListaAtualizacoes(texto, assinada, Proprios)), texto);
    }

    void writesTheBytes_data() {
        QTest::addColumn<TListaAtualizacoes>("lista");
        QTest::addColumn<QByteArray>("esperado");

        // Entries 1 and 3 in a list of 5 places. The blank lines are one after entry 1, one for
        // the empty place 2, one after entry 3 and one each for places 4 and 5.
        const TListaAtualizacoes local{
            {Entrada(1, "QVInternacao.exe", "2.4.0.118", "Internação"),
             Entrada(3, "QVPkgBase.bpl", "1.0.0.0", "Pacote Básico", "00FF")},
            std::nullopt,
            5};
        QTest::newRow("local list, a blank line for each place")
            << local
            << QByteArray("[Atualizacoes]\r\nModulo1=QVInternacao.exe\r\nVersao1=2.4.0.118\r\n"
                          "Titulo1=Interna\xe7\xe3o\r\n\r\n\r\nModulo3=QVPkgBase.bpl\r\n"
                          "Versao3=1.0.0.0\r\nTitulo3=Pacote B\xe1sico\r\nMd53=00FF\r\n\r\n\r\n"
                          "\r\n");
        // With 2 places, entry 3 lies past them: it is written in full, but without a blank line
        // after it.
        TListaAtualizacoes interrompida = local;
        interrompida.Lugares = 2;
        QTest::newRow("entry past the places, without its blank line")
            << interrompida
            << QByteArray("[Atualizacoes]\r\nModulo1=QVInternacao.exe\r\nVersao1=2.4.0.118\r\n"
                          "Titulo1=Interna\xe7\xe3o\r\n\r\n\r\nModulo3=QVPkgBase.bpl\r\n"
                          "Versao3=1.0.0.0\r\nTitulo3=Pacote B\xe1sico\r\nMd53=00FF\r\n");
        // Place 1 is empty and gives the first blank line. An empty version is still written,
        // while an empty title has no key. The validity, 22:15:30 at -03:00, comes out as 01:15:30
        // of the next day in UTC.
        QTest::newRow("published, patch keys after the size")
            << TListaAtualizacoes{{Assinada(Entrada(2, "QVA.exe", "", "", "00FF"), ShaA, 2560,
                                            {{"QVA.exe.1.zst", ShaB, ShaC, 300}})},
                                  Publicacao(7, "2027-03-01T22:15:30-03:00"),
                                  2}
            << ("[Atualizacoes]\r\n\r\nModulo2=QVA.exe\r\nVersao2=\r\nMd52=00FF\r\nSha2562=" +
                ShaA.toLatin1() + "\r\nTamanho2=2560\r\nPatch2_1=QVA.exe.1.zst\r\nPatchBase2_1=" +
                ShaB.toLatin1() + "\r\nPatchSha2562_1=" + ShaC.toLatin1() +
                "\r\nPatchTamanho2_1=300\r\n\r\n[Publicacao]\r\nSerie=7\r\n"
                "Validade=2027-03-02T01:15:30Z\r\n");
        // The share is set afterwards so that its place is fixed too: size, compressed copy,
        // share, then patches.
        TEntradaLista compactado =
            ComCompactado(Assinada(Entrada(2, "QVA.exe", "", "", "00FF"), ShaA, 2560,
                                   {{"QVA.exe.1.zst", ShaB, ShaC, 300}}),
                          {"QVA.exe.aaaaaaaaaaaaaaaa.zst", ShaD, 900});
        compactado.Etapa = 5;
        // With 0 places there are no blank lines at all, not even before [Publicacao].
        QTest::newRow("compressed copy right after the size")
            << TListaAtualizacoes{{compactado}, Publicacao(7, "2027-03-01T22:15:30-03:00"), 0}
            << ("[Atualizacoes]\r\nModulo2=QVA.exe\r\nVersao2=\r\nMd52=00FF\r\nSha2562=" +
                ShaA.toLatin1() +
                "\r\nTamanho2=2560\r\nCompactado2=QVA.exe.aaaaaaaaaaaaaaaa.zst\r\n"
                "CompactadoSha2562=" +
                ShaD.toLatin1() +
                "\r\nCompactadoTamanho2=900\r\nEtapa2=5\r\nPatch2_1=QVA.exe.1.zst\r\nPatchBase2_"
                "1=" +
                ShaB.toLatin1() + "\r\nPatchSha2562_1=" + ShaC.toLatin1() +
                "\r\nPatchTamanho2_1=300\r\n[Publicacao]\r\nSerie=7\r\n"
                "Validade=2027-03-02T01:15:30Z\r\n");
    }

    void writesTheBytes() {
        QFETCH(TListaAtualizacoes, lista);
        QFETCH(QByteArray, esperado);
        // Compares bytes and not lists, so a change in key order, line ends or encoding fails even
        // when the reader would accept it.
        QCOMPARE(TextoListaAtualizacoes(lista), esperado);
    }

    // A line break in a value would end its key and start another the vendor never wrote.
    void valueWithALineBreak_data() {
        QTest::addColumn<TEntradaLista>("entrada");
        QTest::addColumn<QString>("mensagem");
        // The first placeholder takes the key and the second the value, in which a line break is
        // shown as a space so that the message stays on one line.
        const QString mensagem = QStringLiteral("A chave %1 da lista de atualizações não pode ser "
                                                "gravada: o valor \"%2\" tem quebra de linha.");
        // Written as it is, this title would add a Modulo5 key naming the updater's own file. The
        // CR LF pair becomes one space in the message.
        QTest::newRow("title") << Entrada(4, "QVA.exe", "1", "A\r\nModulo5=QuarvelUpdate.exe")
                               << mensagem.arg("Titulo4", "A Modulo5=QuarvelUpdate.exe");
        // A carriage return alone counts as a line break as well; the patch row below does the
        // same for a line feed alone.
        QTest::newRow("module, a carriage return alone")
            << Entrada(1, "QVA.exe\rx", "1") << mensagem.arg("Modulo1", "QVA.exe x");
        QTest::newRow("patch name")
            << Assinada(Entrada(2, "QVA.exe", "1"), ShaA, 1, {{"QVA.exe.\n.zst", ShaB, ShaC, 1}})
            << mensagem.arg("Patch2_1", "QVA.exe. .zst");
        // File names of copies and patches go through the same check as the entry's own texts,
        // each reported under its numbered key.
        QTest::newRow("compressed copy's name")
            << ComCompactado(Assinada(Entrada(2, "QVA.exe", "1"), ShaA, 1),
                             {"QVA.exe.\r.zst", ShaB, 1})
            << mensagem.arg("Compactado2", "QVA.exe. .zst");
    }

    void valueWithALineBreak() {
        QFETCH(TEntradaLista, entrada);
        QFETCH(QString, mensagem);
        try {
            // The result is not used: the call must throw instead of returning a text with the
            // break removed or kept.
            TextoListaAtualizacoes({{entrada}, std::nullopt, 0});
            QFAIL("the list was written");
        } catch (const EQVError &error) {
            // The whole message is compared, so the key named must be the one that holds the bad
            // value.
            QCOMPARE(error.Message(), mensagem);
        }
    }
};

// Provides a main with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestListaAtualizacoes)
#include "tst_ListaAtualizacoes.moc"
