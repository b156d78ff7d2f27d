/*
 * Checks the code that finds, builds and queries version blocks, and the code that tells which
 * processor an ELF file is built for. Fixture files go through GetFileVersionInfo by path, while
 * images made or altered in memory go through BlockOf; the resulting block is then queried for its
 * fixed numbers, its first translation and the strings filed under that translation. A small PE
 * image is assembled by hand so that single header fields can be damaged at known offsets. Other
 * tests cut or overwrite whole files to check that damage yields no crash and no block larger than
 * the input.
 */
#include "TestFiles.h"
#include "platform/ExecutableImage.h"
#include "platform/VersionInfoBlock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

QString VersionText(quint32 AMostSignificant, quint32 ALeastSignificant) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(AMostSignificant >> 16)
        .arg(AMostSignificant & 0xFFFF)
        .arg(ALeastSignificant >> 16)
        .arg(ALeastSignificant & 0xFFFF);
}

QByteArray BlockOf(const QByteArray &AImage) {
    QBuffer buffer;
    // The data has to be set before the buffer is opened, because QBuffer ignores setData while it
    // is open.
    buffer.setData(AImage);
    buffer.open(QIODevice::ReadOnly);
    return ReadVersionInfoBlock(buffer);
}

TVersionInfoSource QuarvelUpdateSource(quint32 AMostSignificant, quint32 ALeastSignificant) {
    TVersionInfoSource source;
    // The same pair of numbers serves as file version and as product version, so a test needs just
    // one version to describe the whole source.
    source.Fixed = {AMostSignificant, ALeastSignificant, AMostSignificant, ALeastSignificant};
    // These two words name the string table as well: the lookups in the tests pass the same pair,
    // and its text form in the expected rows is 041604E4.
    source.Translation = {0x0416, 0x04E4};
    source.Strings = {
        {QStringLiteral("FileVersion"), VersionText(AMostSignificant, ALeastSignificant)},
        {QStringLiteral("ProductName"), QStringLiteral("QuarvelUpdate")},
        {QStringLiteral("Software"), QStringLiteral("QuarvelUpdate")}};
    return source;
}

// Writes exactly four bytes, lowest first, whatever the byte order of the machine. Nothing checks
// the range, so AOffset + 4 must not exceed the size. The non-const data() detaches the array,
// which leaves other copies of the same image unchanged.
void Put32(QByteArray &AImage, qsizetype AOffset, quint32 AValue) {
    qToLittleEndian(AValue, AImage.data() + AOffset);
}

// The parameter type decides how many bytes are written, here two. Using Put32 on a 16-bit field
// would also overwrite the field after it.
void Put16(QByteArray &AImage, qsizetype AOffset, quint16 AValue) {
    qToLittleEndian(AValue, AImage.data() + AOffset);
}

// A PE32+ file reduced to what the reader walks: headers, one ".rsrc" section at RVA 0x1000
// and file offset 0x200 holding the three directory levels, the data entry and the block.
namespace Pe {
// Offsets of the fields that the tests damage, which must agree with the layout Image writes. The
// optional header starts at 0x58 and its data directories 112 bytes later, at 0xC8; the resource
// directory is the third, at eight bytes each, hence 0xD8. The section header starts at 0x148, so
// RawSize is 0x148 + 16 and RawPointer 0x148 + 20. From TypeEntry on, the offsets lie in the
// section data at 0x200.
constexpr qsizetype LfaNew = 0x3C, Signature = 0x40, SectionCount = 0x46, Magic = 0x58,
                    ResourceRva = 0xD8, RawSize = 0x158, RawPointer = 0x15C, TypeEntry = 0x214,
                    NameIdCount = 0x226, LanguageEntry = 0x244, DataRva = 0x248, DataSize = 0x24C;

QByteArray Image(const QByteArray &ABlock) {
    // The section data is 0x58 bytes of directories and data entry followed by the block, so the
    // block starts at file offset 0x258 and ends with the file.
    const qsizetype raw = 0x200, rawSize = 0x58 + ABlock.size();
    QByteArray image(raw + rawSize, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, LfaNew, Signature);
    // The explicit length keeps the two zero bytes of the signature, which a plain C string would
    // lose, and replacing four bytes by four leaves the later offsets where they are.
    image.replace(Signature, 4, QByteArray("PE\0\0", 4));
    Put16(image, Signature + 4, 0x8664);
    Put16(image, SectionCount, 1);
    // The size of the optional header decides where the section table is looked for: 0x58 + 240 is
    // 0x148, where the single section header is written below.
    Put16(image, Signature + 20, 240);
    Put16(image, Magic, 0x20B);
    // The number of data directories present. It has to be above two for the resource directory,
    // index 2, to count as existing.
    Put32(image, Magic + 108, 16);
    Put32(image, ResourceRva, 0x1000);
    Put32(image, ResourceRva + 4, quint32(rawSize));
    image.replace(0x148, 5, ".rsrc");
    Put32(image, 0x148 + 8, quint32(rawSize));
    Put32(image, 0x148 + 12, 0x1000);
    Put32(image, RawSize, quint32(rawSize));
    Put32(image, RawPointer, raw);
    // The high bit of an entry's offset says that it leads to another directory, not to a data
    // entry. The remaining bits count from the start of the resource section, so 0x18 means file
    // offset 0x218.
    const quint32 subdirectory = 0x80000000;
    Put16(image, raw + 14, 1);
    // Type 16 is the version resource; the next level holds the name 1 and the last one the
    // language 0x0416.
    Put32(image, raw + 16, 16);
    Put32(image, TypeEntry, subdirectory | 0x18);
    Put16(image, NameIdCount, 1);
    Put32(image, raw + 0x18 + 16, 1);
    Put32(image, raw + 0x18 + 20, subdirectory | 0x30);
    Put16(image, raw + 0x30 + 14, 1);
    Put32(image, raw + 0x30 + 16, 0x0416);
    // Without the high bit this is the leaf of the tree: 0x200 + 0x48 is 0x248, where the data
    // entry with DataRva and DataSize begins.
    Put32(image, LanguageEntry, 0x48);
    // Unlike the directory offsets, this is an address in the loaded image. The reader has to map
    // it through the section: 0x1058 - 0x1000 + 0x200 gives file offset 0x258.
    Put32(image, DataRva, 0x1000 + 0x58);
    Put32(image, DataSize, quint32(ABlock.size()));
    image.replace(raw + 0x58, ABlock.size(), ABlock);
    return image;
}
} // namespace Pe

namespace Elf32 {
// Fields of the 32-bit ELF header: the file offset of the section table, four bytes wide, then the
// size of one table entry and the index of the section that holds the section names, two bytes
// each.
constexpr qsizetype SectionTable = 0x20, EntrySize = 0x2E, NamesIndex = 0x32;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows, and
// the slot of the same name without the suffix runs once for each row.
class TestVersionResource : public QObject {
    Q_OBJECT

private slots:
    void readsFilesOfOtherTools_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("productVersion");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("software");

        // File names are appended directly to these prefixes, so the macros must be string
        // literals that end with a separator.
        const QString pe = QStringLiteral(QV_PE_FIXTURES);
        const QString elf = QStringLiteral(QV_ELF_FIXTURES);
        // Stands for an absent value in the expected columns; the test turns an empty optional
        // into the same text, so both cases go through one comparison.
        const QString none = QStringLiteral("<none>");
        const QString own = QStringLiteral(QV_PROJECT_VERSION);
        QTest::newRow("PE32+ executable") << pe + "qvinternacao.exe"
                                          << "2.4.0.118"
                                          << "3.0.0.1"
                                          << "041604E4"
                                          << " qvinternacao ";
        QTest::newRow("PE32+ package") << pe + "cpr.bpl"
                                       << "2.4.0.118"
                                       << "5.6.7.8"
                                       << "041604E4"
                                       << "CPR";
        QTest::newRow("PE32 executable, largest numbers") << pe + "entrada.exe"
                                                          << "65535.0.65535.1"
                                                          << "1.0.0.0"
                                                          << "041604E4"
                                                          << "ENTRADA";
        QTest::newRow("translation 0409 04B0") << pe + "ingles.exe"
                                               << "7.0.0.3"
                                               << "7.0.0.3"
                                               << "040904B0"
                                               << "QVUPLOAD";
        // Both words use their four hexadecimal digits here, whereas the other translations need a
        // leading zero: 0x0409 has to be printed as 0409 to name its string table.
        QTest::newRow("translation above 0FFF") << pe + "altalingua.exe"
                                                << "7.0.0.4"
                                                << "7.0.0.4"
                                                << "1009FDE9"
                                                << "QVENFERMAGEM";
        // The block announces a translation under which no Software string is found. The fixed
        // numbers and the translation itself must still be read.
        QTest::newRow("translation without its table") << pe + "tabelatrocada.exe"
                                                       << "7.0.0.5"
                                                       << "7.0.0.5"
                                                       << "040904B0" << none;
        QTest::newRow("no Software string") << pe + "semsoftware.exe"
                                            << "7.0.0.6"
                                            << "7.0.0.6"
                                            << "041604E4" << none;
        QTest::newRow("no translation table") << pe + "semtraducao.bpl"
                                              << "3.1.4.1"
                                              << "3.1.4.1" << none << none;
        QTest::newRow("resources without version")
            << pe + "semversao.exe" << none << none << none << none;
        QTest::newRow("text file")
            << QStringLiteral(QV_TEXT_FIXTURE) << none << none << none << none;
        QTest::newRow("missing path") << pe + "missing.exe" << none << none << none << none;
        QTest::newRow("a folder") << pe << none << none << none << none;
        // Taken from the project's own build, so these rows follow the project version instead of
        // a fixed number.
        QTest::newRow("the built program") << QStringLiteral(QV_PROGRAM) << own << own << "041604E4"
                                           << "QuarvelUpdate";
        QTest::newRow("the built program, stripped")
            << elf + "QuarvelUpdate.stripped" << own << own << "041604E4"
            << "QuarvelUpdate";
        QTest::newRow("ELF32 object written by objcopy")
            << elf + "qvversion32.o" << own << own << "041604E4"
            << "QuarvelUpdate";
    }

    void readsFilesOfOtherTools() {
        QFETCH(QString, path);
        QFETCH(QString, fileVersion);
        QFETCH(QString, productVersion);
        QFETCH(QString, translation);
        QFETCH(QString, software);

        // For a file that is missing, is a folder or carries no version, the rows expect this
        // block to answer the queries below with nothing, not to raise an error.
        const QByteArray block = GetFileVersionInfo(path);
        std::optional<TFixedFileInfo> fixed = QueryFixedFileInfo(block);
        QCOMPARE(fixed ? VersionText(fixed->FileVersionMS, fixed->FileVersionLS) : "<none>",
                 fileVersion);
        QCOMPARE(fixed ? VersionText(fixed->ProductVersionMS, fixed->ProductVersionLS) : "<none>",
                 productVersion);
        std::optional<TTranslation> first = QueryFirstTranslation(block);
        QCOMPARE(first ? StringTableName(*first) : "<none>", translation);
        // A string can be looked up only under a translation, so without one the query is skipped
        // and the value counts as absent.
        std::optional<QString> value =
            first ? QueryString(block, *first, QStringLiteral("Software")) : std::nullopt;
        QCOMPARE(value.value_or(QStringLiteral("<none>")), software);
    }

    // The program writes its block as the resource compiler writes the same source.
    void writesWhatTheResourceCompilerWrites() {
        const QByteArray compiled =
            GetFileVersionInfo(QStringLiteral(QV_PE_FIXTURES "quarvelupdate.exe"));
        // The first two bytes of the block are read below, which requires that there are some.
        QVERIFY(!compiled.isEmpty());
        // The block's first word is its own length. Cutting there drops whatever the resource
        // section holds after the block, and hexadecimal text makes a difference readable in the
        // failure report.
        QCOMPARE(BuildVersionInfoBlock(QuarvelUpdateSource(0x00010000, 0x00000001)).toHex(),
                 compiled.left(qFromLittleEndian<quint16>(compiled.constData())).toHex());
    }

    void hostileImages_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("found");

        const QByteArray block = BuildVersionInfoBlock(QuarvelUpdateSource(0x00020004, 118));
        const QByteArray pe = Pe::Image(block);
        // The image comes in by value, so each row damages a copy of its own and the intact image
        // stays available for the next row.
        auto patched32 = [](QByteArray AImage, qsizetype AOffset, quint32 AValue) {
            Put32(AImage, AOffset, AValue);
            return AImage;
        };
        auto patched16 = [](QByteArray AImage, qsizetype AOffset, quint16 AValue) {
            Put16(AImage, AOffset, AValue);
            return AImage;
        };
        QTest::newRow("intact") << pe << true;
        QTest::newRow("PE header past the end") << patched32(pe, Pe::LfaNew, 0x7FFFFFFF) << false;
        QTest::newRow("no PE signature") << patched32(pe, Pe::Signature, 0) << false;
        QTest::newRow("unknown optional header") << patched16(pe, Pe::Magic, 0x107) << false;
        // The one real section comes first in the table, so the block must be found although 65535
        // sections are claimed and the file has no room for them.
        QTest::newRow("section count lying") << patched16(pe, Pe::SectionCount, 0xFFFF) << true;
        QTest::newRow("resources past the end")
            << patched32(pe, Pe::ResourceRva, 0x7FFFF000) << false;
        // The data entry still gives the true place and size of the block, so an overstated
        // section size alone must not hide it. The next row moves the section data itself, and
        // then nothing can be found.
        QTest::newRow("section larger than the file")
            << patched32(pe, Pe::RawSize, 0xFFFFFFF0) << true;
        QTest::newRow("section data past the end")
            << patched32(pe, Pe::RawPointer, 0xFFFFFF00) << false;
        // Offset 0 with the directory bit set leads from the type level to the root again, so no
        // data entry is ever reached by that path.
        QTest::newRow("type entry points to the root")
            << patched32(pe, Pe::TypeEntry, 0x80000000) << false;
        // The last level should lead to a data entry. Here it leads back to the directory at 0x18,
        // whose entry leads to the last level again, a cycle the reader has to break.
        QTest::newRow("language entry points back up")
            << patched32(pe, Pe::LanguageEntry, 0x80000018) << false;
        QTest::newRow("entry count lying") << patched16(pe, Pe::NameIdCount, 0xFFFF) << true;
        QTest::newRow("data larger than the file")
            << patched32(pe, Pe::DataSize, 0xFFFFFFFF) << false;
        QTest::newRow("data past the end") << patched32(pe, Pe::DataRva, 0x7FFFFFFF) << false;
        // The bytes up to 0x258 are kept and the block after them claims a length of 65535, more
        // than the data entry grants it.
        QTest::newRow("block length lying")
            << pe.left(0x258) + patched16(block, 0, 0xFFFF) << false;

        const QByteArray elf = FileContent(QStringLiteral(QV_ELF_FIXTURES "qvversion32.o"));
        QTest::newRow("ELF32 intact") << elf << true;
        QTest::newRow("ELF section table past the end")
            << patched32(elf, Elf32::SectionTable, 0xFFFFFFF0) << false;
        QTest::newRow("ELF section entries too small")
            << patched16(elf, Elf32::EntrySize, 4) << false;
        QTest::newRow("ELF names section out of range")
            << patched16(elf, Elf32::NamesIndex, 0xFFF0) << false;
    }

    void hostileImages() {
        QFETCH(QByteArray, image);
        QFETCH(bool, found);
        const QByteArray block = BlockOf(image);
        // Holds for the rows that find a block too: a size claimed inside the image must not
        // produce more bytes than the image has.
        QVERIFY(block.size() <= image.size());
        std::optional<TFixedFileInfo> fixed = QueryFixedFileInfo(block);
        QCOMPARE(fixed.has_value(), found);
        // The key was written as Software and is asked for in lower case, so this also checks that
        // letter case does not matter in a lookup.
        if (found)
            QCOMPARE(QueryString(block, {0x0416, 0x04E4}, QStringLiteral("software")),
                     QStringLiteral("QuarvelUpdate"));
    }

    // Cut anywhere, a file gives either its whole block or none.
    void truncatedFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("PE32+") << QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe");
        QTest::newRow("PE32") << QStringLiteral(QV_PE_FIXTURES "entrada.exe");
        QTest::newRow("ELF32") << QStringLiteral(QV_ELF_FIXTURES "qvversion32.o");
    }

    void truncatedFiles() {
        QFETCH(QString, path);
        const QByteArray image = FileContent(path);
        const QByteArray whole = BlockOf(image);
        QVERIFY(!whole.isEmpty());
        // The full length is left out, since it was read just above. A cut behind the block may
        // still give the whole of it; a cut inside must give nothing.
        for (qsizetype length = 0; length < image.size(); ++length) {
            const QByteArray block = BlockOf(image.left(length));
            QVERIFY2(block.isEmpty() || block == whole, qPrintable(QString::number(length)));
        }
    }

    // Any word of a real file overwritten with a hostile value: no crash, no block larger than
    // the file (the sanitizers watch the reads).
    void overwrittenWords() {
        const QByteArray image = FileContent(QStringLiteral(QV_PE_FIXTURES "cpr.bpl"));
        QVERIFY(!image.isEmpty());
        // Steps of two bytes reach words that are aligned to two but not to four, and the bound
        // keeps Put32 inside the array. The offset itself is among the values, which makes a field
        // point at its own position.
        for (qsizetype offset = 0; offset + 4 <= image.size(); offset += 2)
            for (quint32 value : {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, quint32(offset)}) {
                QByteArray hostile = image;
                Put32(hostile, offset, value);
                const QByteArray block = BlockOf(hostile);
                QVERIFY(block.size() <= hostile.size());
                // The answers are discarded, because a damaged block may hold any numbers; the
                // queries run just to exercise their reads.
                QueryFixedFileInfo(block);
                if (std::optional<TTranslation> first = QueryFirstTranslation(block))
                    QueryString(block, *first, QStringLiteral("Software"));
            }
    }

    // What an executable is built for, told from its first bytes as from its file: the built
    // program runs where its tests run; another processor's build, an object, a Windows build,
    // a text and a cut header do not.
    void elfTarget_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("runsHere");

        const QByteArray program = FileContent(QStringLiteral(QV_PROGRAM));
        QByteArray otherMachine = program.left(ElfTargetHeaderSize);
        // Byte 18 is the low byte of the machine field in the ELF header. Flipping one bit changes
        // it whatever the build machine is, for example from 0x3E to 0xBE.
        otherMachine[18] = char(otherMachine.at(18) ^ 0x80);
        QTest::newRow("the built program's header")
            << program.left(ElfTargetHeaderSize) << true << true;
        QTest::newRow("the built program, whole") << program << true << true;
        QTest::newRow("the built program, stripped")
            << FileContent(QStringLiteral(QV_ELF_FIXTURES "QuarvelUpdate.stripped")) << true
            << true;
        QTest::newRow("another processor") << otherMachine << true << false;
        // One byte less than the required header must give no target, even though the machine
        // field is already complete.
        QTest::newRow("header cut short")
            << program.left(ElfTargetHeaderSize - 1) << false << false;
        QTest::newRow("ELF32 object")
            << FileContent(QStringLiteral(QV_ELF_FIXTURES "qvversion32.o")) << false << false;
        QTest::newRow("PE32+ executable")
            << FileContent(QStringLiteral(QV_PE_FIXTURES "qvinternacao.exe")) << false << false;
        QTest::newRow("text") << FileContent(QStringLiteral(QV_TEXT_FIXTURE)) << false << false;
    }

    void elfTarget() {
        QFETCH(QByteArray, head);
        QFETCH(bool, executable);
        QFETCH(bool, runsHere);
        const QByteArray target = ElfTargetOfHeader(head);
        QCOMPARE(!target.isEmpty(), executable);
        // The running test program serves as the reference for this platform. An empty target
        // differs from it, so files that are no executable also count as not running here.
        QCOMPARE(target == ElfTarget(QCoreApplication::applicationFilePath()), runsHere);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("imagem"));
        // The same bytes are written to a file so that the path-based function is held to the same
        // answer, including the empty one.
        QVERIFY(WriteFileContent(file, head));
        QCOMPARE(ElfTarget(file), target);
    }

    void truncatedBlocks() {
        const QByteArray block = BuildVersionInfoBlock(QuarvelUpdateSource(0x00010000, 1));
        // Even a cut that spares the fixed numbers or the translation must be refused, since the
        // length in the block's first word no longer matches the bytes present.
        for (qsizetype length = 0; length < block.size(); ++length) {
            const QByteArray cut = block.left(length);
            QVERIFY(!QueryFixedFileInfo(cut));
            QVERIFY(!QueryFirstTranslation(cut));
            QVERIFY(!QueryString(cut, {0x0416, 0x04E4}, QStringLiteral("Software")));
        }
    }
};

// Creates a QCoreApplication without a display, which elfTarget needs to learn the path of the
// test program. The generated moc code is included afterwards because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestVersionResource)
#include "tst_VersionResource.moc"
