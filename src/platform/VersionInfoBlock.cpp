/*
 * Reads and builds the tree of length-prefixed nodes that forms a Windows version resource. A
 * query walks down from the root at offset 0, one key per level, and gets a node whose offsets
 * point into the caller's block, from which it decodes the value. Building goes the other way,
 * from the leaves up, because a node's length word covers its finished children. Both directions
 * share the four-byte alignment and the layout of the fixed information, so a change to one must
 * be matched in the other.
 */
#include "platform/VersionInfoBlock.h"

#include <QtEndian>

namespace {

constexpr quint32 FixedFileInfoSignature = 0xFEEF04BD;
constexpr qsizetype FixedFileInfoSize = 52;
constexpr qsizetype NodeHeaderSize = 6;
constexpr quint16 BinaryValue = 0;
constexpr quint16 TextValue = 1;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
qsizetype AlignedTo4(qsizetype AOffset) {
    return (AOffset + 3) & ~qsizetype(3);
}

// Does no bounds check: the caller must have established that two bytes exist at the offset.
quint16 Word(const QByteArray &ABlock, qsizetype AOffset) {
    return qFromLittleEndian<quint16>(ABlock.constData() + AOffset);
}

quint32 DoubleWord(const QByteArray &ABlock, qsizetype AOffset) {
    return qFromLittleEndian<quint32>(ABlock.constData() + AOffset);
}

// Text stored as UTF-16 little-endian between two offsets, read word by word because a hostile
// block may place it at any offset.
QString Utf16Text(const QByteArray &ABlock, qsizetype AStart, qsizetype AEnd) {
    QString text;
    // An odd byte left at the end is dropped.
    for (qsizetype at = AStart; at + 2 <= AEnd; at += 2)
        text.append(QChar(Word(ABlock, at)));
    return text;
}

// One node of the block (wLength, wValueLength, wType, key, value, children), its extent checked
// against the extent of its parent.
struct TNode {
    QString Key;
    // Offsets count from the start of the block, not of the node; equal value offsets mean an
    // empty value.
    qsizetype ValueStart = 0;
    qsizetype ValueEnd = 0;
    qsizetype ChildrenStart = 0;
    qsizetype End = 0;
};

std::optional<TNode> ReadNode(const QByteArray &ABlock, qsizetype AStart, qsizetype ALimit) {
    // The header must fit before its three words are read.
    if (AStart + NodeHeaderSize > ALimit)
        return std::nullopt;
    TNode node;
    node.End = AStart + Word(ABlock, AStart);
    quint16 valueLength = Word(ABlock, AStart + 2);
    quint16 type = Word(ABlock, AStart + 4);
    // A length below the header's six bytes is refused, which also guarantees that FindChild moves
    // forward with every child and its loop ends.
    if (node.End < AStart + NodeHeaderSize || node.End > ALimit)
        return std::nullopt;

    qsizetype keyEnd = AStart + NodeHeaderSize;
    while (keyEnd + 2 <= node.End && Word(ABlock, keyEnd) != 0)
        keyEnd += 2;
    // The key's terminating zero must lie inside the node, or the node is refused.
    if (keyEnd + 2 > node.End)
        return std::nullopt;
    node.Key = Utf16Text(ABlock, AStart + NodeHeaderSize, keyEnd);

    // A two-letter key in a node at 0 ends at 10, its terminator at 12, so the value starts at 12.
    // The clamp matters when a node ends right after its key, where alignment could step past End.
    node.ValueStart = std::min(AlignedTo4(keyEnd + 2), node.End);
    // A text value's length counts UTF-16 units, a binary one's counts bytes. A length that is too
    // large is cut to the node's end rather than refused.
    qsizetype valueBytes = type == TextValue ? qsizetype(valueLength) * 2 : valueLength;
    node.ValueEnd = std::min(node.ValueStart + valueBytes, node.End);
    node.ChildrenStart = std::min(AlignedTo4(node.ValueEnd), node.End);
    return node;
}

std::optional<TNode> FindChild(const QByteArray &ABlock, const TNode &AParent,
                               const QString &AKey) {
    qsizetype start = AParent.ChildrenStart;
    // The walk stops at the parent's end or at the first malformed child, so siblings after a
    // malformed one are not found. Alignment may carry start past the parent's end; ReadNode then
    // returns nothing.
    while (std::optional<TNode> child = ReadNode(ABlock, start, AParent.End)) {
        if (child->Key.compare(AKey, Qt::CaseInsensitive) == 0)
            return child;
        start = AlignedTo4(child->End);
    }
    return std::nullopt;
}

std::optional<TNode> FindPath(const QByteArray &ABlock, std::initializer_list<QString> APath) {
    std::optional<TNode> node = ReadNode(ABlock, 0, ABlock.size());
    // The root's key must match exactly, while the keys below it match in any case.
    if (!node || node->Key != QLatin1String("VS_VERSION_INFO"))
        return std::nullopt;
    // An empty path yields the root itself. Each level takes the first child of that name and does
    // not go back to try a later one.
    for (const QString &key : APath) {
        node = FindChild(ABlock, *node, key);
        if (!node)
            return std::nullopt;
    }
    return node;
}

QByteArray Utf16Bytes(const QString &AText) {
    QByteArray bytes;
    for (QChar character : AText) {
        char pair[2];
        qToLittleEndian<quint16>(character.unicode(), pair);
        bytes.append(pair, 2);
    }
    // The terminating zero is part of the bytes, so an empty text still gives two.
    return bytes.append(2, '\0');
}

void AppendWord(QByteArray &ABytes, quint16 AValue) {
    char pair[2];
    qToLittleEndian(AValue, pair);
    ABytes.append(pair, 2);
}

void AppendDoubleWord(QByteArray &ABytes, quint32 AValue) {
    char quad[4];
    qToLittleEndian(AValue, quad);
    ABytes.append(quad, 4);
}

void PadTo4(QByteArray &ABytes) {
    ABytes.append(AlignedTo4(ABytes.size()) - ABytes.size(), '\0');
}

// A node as a resource compiler writes it: wLength counts the node without the padding after
// its last child, and every value and child starts on a four-byte boundary.
QByteArray BuildNode(const QString &AKey, quint16 AType, const QByteArray &AValue,
                     quint16 AValueLength, const QList<QByteArray> &AChildren) {
    // The header is reserved as zeros and filled in last, once the size is known.
    QByteArray node(NodeHeaderSize, '\0');
    node += Utf16Bytes(AKey);
    PadTo4(node);
    node += AValue;
    for (const QByteArray &child : AChildren) {
        // Padding goes before a child, never after the last, which keeps it out of the length.
        // Aligning within the node is enough, since the node itself will be placed on a four-byte
        // boundary of its parent.
        PadTo4(node);
        node += child;
    }
    qToLittleEndian<quint16>(quint16(node.size()), node.data());
    qToLittleEndian<quint16>(AValueLength, node.data() + 2);
    qToLittleEndian<quint16>(AType, node.data() + 4);
    return node;
}

QByteArray BuildFixedFileInfo(const TFixedFileInfo &AFixed) {
    const quint32 structureVersion = 0x00010000, flagsMask = 0x3F, windowsNt32 = 0x00040004,
                  application = 1;
    QByteArray value;
    // Thirteen words of four bytes make up FixedFileInfoSize, 52. The file version lands at
    // offsets 8 and 12 and the product version at 16 and 20, where QueryFixedFileInfo reads them.
    for (quint32 word : {FixedFileInfoSignature, structureVersion, AFixed.FileVersionMS,
                         AFixed.FileVersionLS, AFixed.ProductVersionMS, AFixed.ProductVersionLS,
                         flagsMask, 0u, windowsNt32, application, 0u, 0u, 0u})
        AppendDoubleWord(value, word);
    return value;
}

} // namespace

std::optional<TFixedFileInfo> QueryFixedFileInfo(const QByteArray &ABlock) {
    std::optional<TNode> root = FindPath(ABlock, {});
    // The size test must come first, since DoubleWord reads without checking.
    if (!root || root->ValueEnd - root->ValueStart < FixedFileInfoSize ||
        DoubleWord(ABlock, root->ValueStart) != FixedFileInfoSignature)
        return std::nullopt;
    qsizetype at = root->ValueStart;
    return TFixedFileInfo{DoubleWord(ABlock, at + 8), DoubleWord(ABlock, at + 12),
                          DoubleWord(ABlock, at + 16), DoubleWord(ABlock, at + 20)};
}

std::optional<TTranslation> QueryFirstTranslation(const QByteArray &ABlock) {
    std::optional<TNode> node =
        FindPath(ABlock, {QStringLiteral("VarFileInfo"), QStringLiteral("Translation")});
    // One language and code page pair takes four bytes; further pairs in the value are ignored.
    if (!node || node->ValueEnd - node->ValueStart < 4)
        return std::nullopt;
    return TTranslation{Word(ABlock, node->ValueStart), Word(ABlock, node->ValueStart + 2)};
}

std::optional<QString> QueryString(const QByteArray &ABlock, TTranslation ATranslation,
                                   const QString &AName) {
    std::optional<TNode> node =
        FindPath(ABlock, {QStringLiteral("StringFileInfo"), StringTableName(ATranslation), AName});
    if (!node)
        return std::nullopt;
    QString text = Utf16Text(ABlock, node->ValueStart, node->ValueEnd);
    // Cuts at the first zero; without one, indexOf gives -1 and left returns the whole text.
    return text.left(text.indexOf(QChar(0)));
}

QString StringTableName(TTranslation ATranslation) {
    // Language 0x0409 with code page 1252 (0x04E4) gives "040904E4".
    return QString::asprintf("%04X%04X", ATranslation.Language, ATranslation.CodePage);
}

QByteArray BuildVersionInfoBlock(const TVersionInfoSource &ASource) {
    QList<QByteArray> strings;
    // The length counts units with the terminator: "1.0" is stored as 8 bytes with length 4, which
    // ReadNode doubles back to 8.
    for (const auto &[name, value] : ASource.Strings)
        strings.append(
            BuildNode(name, TextValue, Utf16Bytes(value), quint16(value.size() + 1), {}));
    QByteArray table = BuildNode(StringTableName(ASource.Translation), TextValue, {}, 0, strings);
    QByteArray stringFileInfo =
        BuildNode(QStringLiteral("StringFileInfo"), TextValue, {}, 0, {table});

    QByteArray translation;
    AppendWord(translation, ASource.Translation.Language);
    AppendWord(translation, ASource.Translation.CodePage);
    // This node is binary, so its length of 4 is in bytes.
    QByteArray var = BuildNode(QStringLiteral("Translation"), BinaryValue, translation, 4, {});
    QByteArray varFileInfo = BuildNode(QStringLiteral("VarFileInfo"), TextValue, {}, 0, {var});

    return BuildNode(QStringLiteral("VS_VERSION_INFO"), BinaryValue,
                     BuildFixedFileInfo(ASource.Fixed), FixedFileInfoSize,
                     {stringFileInfo, varFileInfo});
}
