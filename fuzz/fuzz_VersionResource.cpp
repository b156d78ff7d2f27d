// Feeds arbitrary bytes to the version resource reader as an executable file and as a
// VS_VERSIONINFO block. Any crash, hang or oversized allocation is a finding.

#include "platform/ExecutableImage.h"
#include "platform/VersionInfoBlock.h"

#include <QBuffer>

namespace {

void QueryEverything(const QByteArray &ABlock) {
    QueryFixedFileInfo(ABlock);
    if (std::optional<TTranslation> translation = QueryFirstTranslation(ABlock))
        QueryString(ABlock, *translation, QStringLiteral("Software"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QByteArray input(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    QBuffer image;
    image.setData(input);
    image.open(QIODevice::ReadOnly);
    const QByteArray block = ReadVersionInfoBlock(image);
    if (block.size() > input.size())
        __builtin_trap();
    QueryEverything(block);
    QueryEverything(input);
    return 0;
}
