/*
 * Packs a statement's values into the one buffer that Firebird reads them from. The constructor
 * works in two passes: Describe sets the type and length of each value, the finished layout gives
 * the buffer's size and offsets, and Fill then writes each value at its offset. The two must agree
 * on each kind. Blobs are sent to the server during Fill, and the buffer holds only their ids.
 */
#include "database/InputMessage.h"

#include <QFile>
#include <QtEndian>

using namespace Firebird;

TInputMessage::TInputMessage(IMaster *AMaster, IAttachment *AAttachment, ITransaction *ATransaction,
                             IStatement *AStatement, const QList<TSQLParam> &AValues)
    : FMaster(AMaster), FAttachment(AAttachment), FTransaction(ATransaction) {
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        TFbPtr<IMessageMetadata> described(AStatement->getInputMetadata(AStatus));
        TFbPtr<IMetadataBuilder> builder(described->getBuilder(AStatus));
        for (unsigned i = 0; i < unsigned(AValues.size()); ++i)
            Describe(AStatus, builder.get(), i, AValues[i]);
        FMetadata.reset(builder->getMetadata(AStatus));
        // The size is known only once all the values are described, as each text's length is part
        // of the layout.
        FBuffer.fill('\0', int(FMetadata->getMessageLength(AStatus)));
    });
    for (unsigned i = 0; i < unsigned(AValues.size()); ++i)
        Fill(i, AValues[i]);
}

void TInputMessage::Describe(ThrowStatusWrapper *AStatus, IMetadataBuilder *ABuilder,
                             unsigned AIndex, const TSQLParam &AValue) {
    switch (AValue.Kind) {
    case TSQLParam::TKind::String:
        ABuilder->setType(AStatus, AIndex, SQL_VARYING);
        // Lengths count UTF-8 bytes, not characters: "ção" needs 5. An empty text is still
        // described with length 1.
        ABuilder->setLength(AStatus, AIndex,
                            unsigned(qMax(1, int(AValue.Value.toString().toUtf8().size()))));
        break;
    case TSQLParam::TKind::Integer:
        ABuilder->setType(AStatus, AIndex, SQL_LONG);
        ABuilder->setScale(AStatus, AIndex, 0);
        break;
    case TSQLParam::TKind::Blob:
        ABuilder->setType(AStatus, AIndex, SQL_BLOB);
        ABuilder->setSubType(AStatus, AIndex, 0);
        break;
    }
}

void TInputMessage::Fill(unsigned AIndex, const TSQLParam &AValue) {
    unsigned char *field = nullptr;
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        field = reinterpret_cast<unsigned char *>(FBuffer.data()) +
                FMetadata->getOffset(AStatus, AIndex);
        // Zero in the null indicator means that the value is present; no value is sent as NULL.
        qToLittleEndian<qint16>(0, FBuffer.data() + FMetadata->getNullOffset(AStatus, AIndex));
    });
    switch (AValue.Kind) {
    case TSQLParam::TKind::String: {
        const QByteArray text = AValue.Value.toString().toUtf8();
        // A varying text is a two-byte length followed by its bytes, so "ção" is written as 5 and
        // then 5 bytes.
        qToLittleEndian<quint16>(quint16(text.size()), field);
        memcpy(field + 2, text.constData(), size_t(text.size()));
        break;
    }
    case TSQLParam::TKind::Integer:
        qToLittleEndian<qint32>(AValue.Value.toInt(), field);
        break;
    case TSQLParam::TKind::Blob: {
        const ISC_QUAD id = WriteBlob(AValue.Value.toString());
        memcpy(field, &id, sizeof id);
        break;
    }
    }
}

ISC_QUAD TInputMessage::WriteBlob(const QString &AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(AFileName, QStringLiteral("Não foi possível ler o arquivo \"%1\": %2")
                                        .arg(AFileName, file.errorString()));
    ISC_QUAD id{};
    TFbPtr<IBlob> blob(FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        return FAttachment->createBlob(AStatus, FTransaction, &id, 0, nullptr);
    }));
    QByteArray segment(int(FbSegmentSize), '\0');
    // A file of 70000 bytes goes as segments of 65535 and 4465; an empty file gives a blob without
    // segments.
    for (;;) {
        const qint64 read = file.read(segment.data(), segment.size());
        if (read < 0)
            throw EFileError(AFileName, QStringLiteral("Não foi possível ler o arquivo \"%1\": %2")
                                            .arg(AFileName, file.errorString()));
        if (read == 0)
            break;
        FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
            blob->putSegment(AStatus, unsigned(read), segment.constData());
        });
    }
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) { blob->close(AStatus); });
    // A successful close has already released the blob, so the pointer lets go of it without a
    // second release. If an earlier step throws, the pointer still releases it.
    blob.release();
    return id;
}
