/*
 * Finds the version block inside an executable by walking its headers with bounds-checked reads,
 * and tells which platform an ELF file is built for. A file given by name is opened as a regular
 * file first; the PE walk then gets the first try, and the ELF walk runs only when that yields an
 * empty block. Both walks share one reader that answers nullopt for a range outside the file, so a
 * broken offset ends the search with an empty result. In both, the header fields must be filled
 * before the lookups that depend on them.
 */
#include "platform/ExecutableImage.h"

#include "platform/QVError.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QtEndian>
#include <optional>
#include <unistd.h>

namespace {

// A VS_VERSIONINFO block states its length in 16 bits, so nothing beyond this belongs to it.
constexpr quint64 MaxVersionInfoSize = 0xFFFF;

// Reads of checked extent: a read that does not lie wholly inside the file gives nothing.
class TImageReader {
public:
    // The size is taken once, here, and the device is kept by reference, so it must outlive the
    // reader.
    explicit TImageReader(QIODevice &AImage) : FImage(AImage), FSize(quint64(AImage.size())) {}

    std::optional<QByteArray> Read(quint64 AOffset, quint64 ALength) const {
        // Comparing with FSize - AOffset avoids a sum that could wrap, and the first test keeps
        // that subtraction from going below zero. In a file of 100 bytes, offset 90 with length 20
        // is refused because 20 > 10. The buffer is thus never larger than the file.
        if (AOffset > FSize || ALength > FSize - AOffset || !FImage.seek(qint64(AOffset)))
            return std::nullopt;
        QByteArray bytes = FImage.read(qint64(ALength));
        // A short read counts as no read, so a caller may index up to the length it asked for.
        if (quint64(bytes.size()) != ALength)
            return std::nullopt;
        return bytes;
    }

private:
    QIODevice &FImage;
    quint64 FSize;
};

// Does no bounds check: the caller must already hold AOffset plus the size of T bytes. The offset
// need not be aligned.
template <typename T> T At(const QByteArray &ABytes, qsizetype AOffset) {
    return qFromLittleEndian<T>(ABytes.constData() + AOffset);
}

// PE: DOS header, "PE\0\0", COFF header, optional header with the data directories, section
// table; the resource directory is three levels deep (type, name, language).
class TPeImage {
public:
    explicit TPeImage(const TImageReader &AReader) : FReader(AReader) {}

    QByteArray VersionInfo() {
        if (!ReadHeaders())
            return {};
        // Each step passes a nullopt on to the next, so one test after the third level covers a
        // failure at any of them.
        std::optional<quint32> names = SubdirectoryOf(FindTypeEntry(RtVersion));
        std::optional<quint32> languages = SubdirectoryOf(FirstEntry(names));
        std::optional<quint32> dataEntry = LeafOf(FirstEntry(languages));
        if (!dataEntry)
            return {};
        // The data entry's own offset is relative to the resource directory, but the address
        // stored in it is relative to the loaded image and has to go through FileOffsetOf.
        std::optional<QByteArray> entry = FReader.Read(FResourceBase + *dataEntry, 8);
        if (!entry)
            return {};
        // The cap comes before the lookup, so the section needs to hold only the capped length: a
        // stated size of 0x20000 is looked up and read as 0xFFFF.
        quint64 size = std::min<quint64>(At<quint32>(*entry, 4), MaxVersionInfoSize);
        std::optional<quint64> offset = FileOffsetOf(At<quint32>(*entry, 0), size);
        return offset ? FReader.Read(*offset, size).value_or(QByteArray()) : QByteArray();
    }

private:
    static constexpr quint32 RtVersion = 16;
    static constexpr quint32 SubdirectoryFlag = 0x80000000;
    static constexpr quint64 SectionHeaderSize = 40;

    // Must succeed before any other lookup: it sets the section count and table that FileOffsetOf
    // uses, then the resource base that the directory reads use.
    bool ReadHeaders() {
        std::optional<QByteArray> dos = FReader.Read(0, 64);
        if (!dos || !dos->startsWith("MZ"))
            return false;
        quint64 pe = At<quint32>(*dos, 0x3C);
        std::optional<QByteArray> coff = FReader.Read(pe, 24);
        if (!coff || !coff->startsWith(QByteArray("PE\0\0", 4)))
            return false;
        FSectionCount = At<quint16>(*coff, 6);
        quint16 optionalSize = At<quint16>(*coff, 20);
        // The section table starts right after the optional header, whose length varies: pe 0x80
        // and optionalSize 0xF0 put it at 0x80 + 0x18 + 0xF0 = 0x188.
        FSectionTable = pe + 24 + optionalSize;

        std::optional<QByteArray> optional = FReader.Read(pe + 24, optionalSize);
        if (!optional || optional->size() < 2)
            return false;
        quint16 magic = At<quint16>(*optional, 0);
        // PE32 (0x10B) and PE32+ (0x20B) place the data directories at different offsets. The
        // resource one is the third, 8 bytes each, so it lies at 112 or 128. The 4 bytes before
        // the directories hold their count, which must reach 3. For another magic the negative
        // value is tested first, before anything is read with it.
        qsizetype directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : -1;
        const qsizetype resourceDirectory = directories + 2 * 8;
        if (directories < 0 || optional->size() < resourceDirectory + 8 ||
            At<quint32>(*optional, directories - 4) < 3)
            return false;
        // The 16 bytes asked for are the header of the root resource directory.
        std::optional<quint64> base = FileOffsetOf(At<quint32>(*optional, resourceDirectory), 16);
        FResourceBase = base.value_or(0);
        return base.has_value();
    }

    // Maps an address in the loaded image to a file offset, provided the whole range lies in the
    // bytes one section has in the file. With address 0x1000, raw size 0x200 and raw offset 0x400,
    // ARva 0x1010 gives 0x410, and ALength may be at most 0x1F0.
    std::optional<quint64> FileOffsetOf(quint32 ARva, quint64 ALength) const {
        for (quint32 i = 0; i < FSectionCount; ++i) {
            std::optional<QByteArray> section =
                FReader.Read(FSectionTable + i * SectionHeaderSize, SectionHeaderSize);
            if (!section)
                return std::nullopt;
            quint64 address = At<quint32>(*section, 12);
            quint64 rawSize = At<quint32>(*section, 16);
            quint64 rawOffset = At<quint32>(*section, 20);
            // The first comparison guards the unsigned subtractions that follow from wrapping.
            if (ARva >= address && ARva - address < rawSize &&
                ALength <= rawSize - (ARva - address))
                return rawOffset + (ARva - address);
        }
        return std::nullopt;
    }

    // A directory's entries: named ones first, then those with a numeric id.
    struct TDirectory {
        quint64 Entries;
        quint32 Named;
        quint32 Total;
    };

    // Offsets are relative to the resource base. Both counts are 16 bits wide, so their sum fits
    // Total and bounds the loop over the entries.
    std::optional<TDirectory> Directory(std::optional<quint32> AOffset) const {
        if (!AOffset)
            return std::nullopt;
        std::optional<QByteArray> header = FReader.Read(FResourceBase + *AOffset, 16);
        if (!header)
            return std::nullopt;
        quint32 named = At<quint16>(*header, 12);
        return TDirectory{FResourceBase + *AOffset + 16, named, named + At<quint16>(*header, 14)};
    }

    // An entry as its name or id and its offset to a subdirectory or a data entry.
    std::optional<QByteArray> Entry(const TDirectory &ADirectory, quint32 AIndex) const {
        return FReader.Read(ADirectory.Entries + quint64(AIndex) * 8, 8);
    }

    // Starts after the named entries, because their first field locates a name and could equal
    // AType by chance. With 2 named and 3 numbered entries it looks at indexes 2 to 4.
    std::optional<quint32> FindTypeEntry(quint32 AType) const {
        std::optional<TDirectory> types = Directory(0);
        for (quint32 i = types ? types->Named : 0; types && i < types->Total; ++i) {
            std::optional<QByteArray> entry = Entry(*types, i);
            if (!entry)
                return std::nullopt;
            if (At<quint32>(*entry, 0) == AType)
                return At<quint32>(*entry, 4);
        }
        return std::nullopt;
    }

    // Takes entry 0 whether it has a name or an id; an empty directory gives nullopt.
    std::optional<quint32> FirstEntry(std::optional<quint32> ADirectoryOffset) const {
        std::optional<TDirectory> directory = Directory(ADirectoryOffset);
        if (!directory || directory->Total == 0)
            return std::nullopt;
        std::optional<QByteArray> entry = Entry(*directory, 0);
        return entry ? std::optional<quint32>(At<quint32>(*entry, 4)) : std::nullopt;
    }

    // The high bit tells a subdirectory from a data entry: 0x80000030 becomes 0x30, while 0x30 is
    // refused here and accepted by LeafOf.
    static std::optional<quint32> SubdirectoryOf(std::optional<quint32> AEntryOffset) {
        if (!AEntryOffset || !(*AEntryOffset & SubdirectoryFlag))
            return std::nullopt;
        return *AEntryOffset & ~SubdirectoryFlag;
    }

    static std::optional<quint32> LeafOf(std::optional<quint32> AEntryOffset) {
        if (!AEntryOffset || (*AEntryOffset & SubdirectoryFlag))
            return std::nullopt;
        return AEntryOffset;
    }

    const TImageReader &FReader;
    quint32 FSectionCount = 0;
    quint64 FSectionTable = 0;
    // A file offset, not an image address.
    quint64 FResourceBase = 0;
};

// ELF: the section header table and its string table give the section named ".qvversion".
class TElfImage {
public:
    explicit TElfImage(const TImageReader &AReader) : FReader(AReader) {}

    // Only little-endian files go on, since At decodes in that order. FIs64 has to be set before
    // Section is called, which picks its field offsets by it.
    QByteArray VersionInfo() {
        std::optional<QByteArray> ident = FReader.Read(0, 16);
        if (!ident ||
            !ident->startsWith("\x7F"
                               "ELF") ||
            ident->at(5) != LittleEndian)
            return {};
        FIs64 = ident->at(4) == Class64;
        if (!FIs64 && ident->at(4) != Class32)
            return {};
        std::optional<QByteArray> header = FReader.Read(0, FIs64 ? 64 : 52);
        if (!header)
            return {};
        FSectionTable = FIs64 ? At<quint64>(*header, 0x28) : At<quint32>(*header, 0x20);
        FEntrySize = At<quint16>(*header, FIs64 ? 0x3A : 0x2E);
        quint16 count = At<quint16>(*header, FIs64 ? 0x3C : 0x30);
        // The header gives the index of the section that holds the section names; when it cannot
        // be read, the loop does not run.
        std::optional<TSection> names = Section(At<quint16>(*header, FIs64 ? 0x3E : 0x32));
        for (quint16 i = 0; names && i < count; ++i) {
            std::optional<TSection> section = Section(i);
            if (!section)
                return {};
            // A NoBits section occupies no bytes in the file, so its offset and size describe
            // nothing that could be read.
            if (section->Type != NoBits && IsNamed(*names, section->Name, SectionName))
                return FReader.Read(section->Offset, std::min(section->Size, MaxVersionInfoSize))
                    .value_or(QByteArray());
        }
        return {};
    }

private:
    static constexpr char LittleEndian = 1;
    static constexpr char Class32 = 1;
    static constexpr char Class64 = 2;
    static constexpr quint32 NoBits = 8;
    static constexpr QByteArrayView SectionName = ".qvversion";

    struct TSection {
        quint32 Name;
        quint32 Type;
        quint64 Offset;
        quint64 Size;
    };

    std::optional<TSection> Section(quint16 AIndex) const {
        // An entry must reach the end of the last field read below: 0x20 + 8 = 0x28 in 64 bits,
        // 0x14 + 4 = 0x18 in 32. A larger entry size is accepted and used as the stride.
        if (FEntrySize < (FIs64 ? 0x28 : 0x18))
            return std::nullopt;
        std::optional<QByteArray> entry =
            FReader.Read(FSectionTable + quint64(AIndex) * FEntrySize, FEntrySize);
        if (!entry)
            return std::nullopt;
        if (FIs64)
            return TSection{At<quint32>(*entry, 0), At<quint32>(*entry, 4),
                            At<quint64>(*entry, 0x18), At<quint64>(*entry, 0x20)};
        return TSection{At<quint32>(*entry, 0), At<quint32>(*entry, 4), At<quint32>(*entry, 0x10),
                        At<quint32>(*entry, 0x14)};
    }

    bool IsNamed(const TSection &ANames, quint32 ANameOffset, QByteArrayView AName) const {
        // The terminating NUL is compared too, 11 bytes for ".qvversion", so a longer name that
        // merely begins with it does not match.
        quint64 length = quint64(AName.size()) + 1;
        if (ANameOffset > ANames.Size || length > ANames.Size - ANameOffset)
            return false;
        std::optional<QByteArray> name = FReader.Read(ANames.Offset + ANameOffset, length);
        return name && name->chopped(1) == AName && name->back() == '\0';
    }

    const TImageReader &FReader;
    bool FIs64 = false;
    quint64 FSectionTable = 0;
    quint16 FEntrySize = 0;
};

// Opens the image for reading when it is a regular file: a pipe at a module's name would block
// the reader, and a link may lead out of the work folder.
bool OpenImage(QFile &AFile, const QString &AFileName) {
    int handle = -1;
    // A name that is no regular file raises and a missing one returns -1; callers get false for
    // both.
    try {
        handle = OpenRegularFile(AFileName);
    } catch (const EFileError &) {
        return false;
    }
    if (handle < 0)
        return false;
    // Once opened, the QFile closes the descriptor itself; when opening fails, it is closed here.
    if (AFile.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    close(handle);
    return false;
}

} // namespace

QByteArray ReadVersionInfoBlock(QIODevice &AImage) {
    TImageReader reader(AImage);
    // A PE file without a version resource also reaches the ELF walk, which stops at the
    // signature.
    QByteArray block = TPeImage(reader).VersionInfo();
    return block.isEmpty() ? TElfImage(reader).VersionInfo() : block;
}

QByteArray GetFileVersionInfo(const QString &AFileName) {
    QFile file;
    if (!OpenImage(file, AFileName))
        return {};
    return ReadVersionInfoBlock(file);
}

QByteArray ElfTargetOfHeader(const QByteArray &AHeader) {
    constexpr quint16 Executable = 2;
    constexpr quint16 SharedObject = 3;
    if (AHeader.size() < ElfTargetHeaderSize || !AHeader.startsWith("\x7F"
                                                                    "ELF"))
        return {};
    // Byte 5 states the byte order, 2 being big-endian, so the type is decoded in the file's own
    // order: 02 00 and 00 02 both give 2.
    const quint16 type = AHeader.at(5) == 2 ? qFromBigEndian<quint16>(AHeader.constData() + 16)
                                            : At<quint16>(AHeader, 16);
    // Position-independent executables carry the shared object type, so both types are accepted.
    if (type != Executable && type != SharedObject)
        return {};
    // The machine bytes stay in file order; the byte order is part of the answer, so equal answers
    // still mean the same machine. A little-endian x86-64 file gives 02 01 3E 00.
    return AHeader.mid(4, 2) + AHeader.mid(18, 2);
}

QByteArray ElfTarget(const QString &AFileName) {
    QFile file;
    if (!OpenImage(file, AFileName))
        return {};
    // A file shorter than the header gives a short read, which the size test turns into an empty
    // answer.
    return ElfTargetOfHeader(file.read(ElfTargetHeaderSize));
}
