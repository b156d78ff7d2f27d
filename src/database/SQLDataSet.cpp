/*
 * Runs a query, fetches one row into a raw message buffer and serves its columns from there. The
 * constructor does all the fetching; afterwards the output metadata gives the offsets at which
 * FieldData and IsNull look into FRow. Blob columns hold only an identifier in the row, so
 * OpenBlob turns it into a handle within the same transaction, and the three blob methods start
 * from that handle. A missing row and a null blob both read as empty.
 */
#include "database/SQLDataSet.h"

#include <QFileDevice>
#include <QtEndian>
#include <algorithm>

using namespace Firebird;

namespace {

// The first column is read as text whatever its type, converted by the server; a blob stays a
// blob, to be read in segments.
constexpr unsigned FirstFieldBytes = 1024;

// Takes over the caller's reference to AOutput and returns one reference, either to the same
// object or to its replacement.
IMessageMetadata *FirstFieldAsText(ThrowStatusWrapper *AStatus, IMessageMetadata *AOutput) {
    if (AOutput->getCount(AStatus) == 0 || AOutput->getType(AStatus, 0) == SQL_BLOB)
        return AOutput;
    TFbPtr<IMetadataBuilder> builder(AOutput->getBuilder(AStatus));
    // A varying field is a two-byte length followed by the text, the layout FirstFieldText relies
    // on.
    builder->setType(AStatus, 0, SQL_VARYING);
    builder->setLength(AStatus, 0, FirstFieldBytes);
    IMessageMetadata *converted = builder->getMetadata(AStatus);
    AOutput->release();
    return converted;
}

} // namespace

TSQLDataSet::TSQLDataSet(IMaster *AMaster, IAttachment *AAttachment, const QString &ASql)
    : FMaster(AMaster), FAttachment(AAttachment), FTransaction(AMaster, AAttachment) {
    const QByteArray sql = ASql.toUtf8();
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        FStatement.reset(FAttachment->prepare(AStatus, FTransaction.Get(), 0, sql.constData(),
                                              SQL_DIALECT_V6,
                                              IStatement::PREPARE_PREFETCH_METADATA));
        // The cursor is opened with this same metadata, so the row arrives in exactly the layout
        // whose length sizes FRow and whose offsets are used later.
        FOutput.reset(FirstFieldAsText(AStatus, FStatement->getOutputMetadata(AStatus)));
        FRow.fill('\0', int(FOutput->getMessageLength(AStatus)));
        FResultSet.reset(FStatement->openCursor(AStatus, FTransaction.Get(), nullptr, nullptr,
                                                FOutput.get(), 0));
        // The only fetch: further rows are not read, and an empty result leaves FHasRow false.
        FHasRow = FResultSet->fetchNext(AStatus, FRow.data()) == IStatus::RESULT_OK;
    });
}

QString TSQLDataSet::FirstFieldText() const {
    const unsigned type = FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        // A result without columns is treated like a blob, which avoids asking for the type of a
        // column 0 that does not exist and ends in an empty text below.
        return FOutput->getCount(AStatus) == 0 ? SQL_BLOB : FOutput->getType(AStatus, 0);
    });
    if (!FHasRow || type == SQL_BLOB || IsNull(0))
        return QString();
    const unsigned char *field = FieldData(0);
    // The bytes 03 00 41 42 43 give length 3 and, from the third byte on, "ABC".
    const quint16 length = qFromLittleEndian<quint16>(field);
    return QString::fromUtf8(reinterpret_cast<const char *>(field + 2), length);
}

unsigned TSQLDataSet::FieldIndex(const QString &AFieldName) const {
    return FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        // The comparison uses the column's field name, not an alias given in the query.
        const unsigned count = FOutput->getCount(AStatus);
        for (unsigned i = 0; i < count; ++i)
            if (AFieldName.compare(QLatin1String(FOutput->getField(AStatus, i)),
                                   Qt::CaseInsensitive) == 0)
                return i;
        throw EDatabaseError(
            QStringLiteral("O resultado da consulta não tem a coluna %1.").arg(AFieldName));
    });
}

bool TSQLDataSet::IsNull(unsigned AIndex) const {
    const unsigned offset = FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        return FOutput->getNullOffset(AStatus, AIndex);
    });
    // Each column has a two-byte null indicator apart from its data; any value but zero means
    // null.
    return qFromLittleEndian<qint16>(FRow.constData() + offset) != 0;
}

const unsigned char *TSQLDataSet::FieldData(unsigned AIndex) const {
    const unsigned offset = FbCall(
        FMaster, [&](ThrowStatusWrapper *AStatus) { return FOutput->getOffset(AStatus, AIndex); });
    return reinterpret_cast<const unsigned char *>(FRow.constData()) + offset;
}

TFbPtr<IBlob> TSQLDataSet::OpenBlob(const QString &AFieldName) {
    // Looked up before the row is checked, so an unknown column raises an error even when the
    // result is empty.
    const unsigned index = FieldIndex(AFieldName);
    if (!FHasRow || IsNull(index))
        return nullptr;
    ISC_QUAD id;
    // Copied bytewise, so nothing depends on how the field is aligned inside the row buffer.
    memcpy(&id, FieldData(index), sizeof id);
    return TFbPtr<IBlob>(FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        return FAttachment->openBlob(AStatus, FTransaction.Get(), &id, 0, nullptr);
    }));
}

qint64 TSQLDataSet::BlobSize(const QString &AFieldName) {
    TFbPtr<IBlob> blob = OpenBlob(AFieldName);
    if (!blob)
        return 0;
    const unsigned char item = isc_info_blob_total_length;
    unsigned char answer[16] = {};
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
        blob->getInfo(AStatus, 1, &item, sizeof answer, answer);
    });
    // The answer is the item, a two-byte length and a little-endian number of that length.
    const quint16 length = qFromLittleEndian<quint16>(answer + 1);
    if (answer[0] != item || length > 8)
        throw EDatabaseError(
            QStringLiteral("O servidor não informou o tamanho do campo %1.").arg(AFieldName));
    qint64 size = 0;
    // Runs from the highest byte down: for the two bytes 2C 01 it takes 1 first, then 1 * 256 + 44
    // = 300.
    for (int i = length - 1; i >= 0; --i)
        size = (size << 8) | answer[3 + i];
    return size;
}

void TSQLDataSet::ReadBlob(const QString &AFieldName, QIODevice &ATarget) {
    TFbPtr<IBlob> blob = OpenBlob(AFieldName);
    if (!blob)
        return;
    QByteArray segment(int(FbSegmentSize), '\0');
    for (;;) {
        unsigned received = 0;
        const int result = FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
            return blob->getSegment(AStatus, FbSegmentSize, segment.data(), &received);
        });
        // A segment longer than the buffer comes in parts with a different result code, so every
        // result but this one brings bytes to write.
        if (result == IStatus::RESULT_NO_DATA)
            return;
        // A short write counts as a failure too. The error carries a file name only when the
        // target is a file.
        if (ATarget.write(segment.constData(), received) != qint64(received)) {
            const auto *file = qobject_cast<QFileDevice *>(&ATarget);
            const QString fileName = file ? file->fileName() : QString();
            throw EFileError(fileName,
                             QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                                 .arg(fileName, ATarget.errorString()));
        }
    }
}

QByteArray TSQLDataSet::BlobHead(const QString &AFieldName, qsizetype AMaxBytes) {
    TFbPtr<IBlob> blob = OpenBlob(AFieldName);
    if (!blob)
        return {};
    QByteArray head(AMaxBytes, '\0');
    qsizetype filled = 0;
    // With AMaxBytes 10 and segments of 4 and 20 bytes, the first call brings 4 and the second
    // asks for the 6 still wanted, provided FbSegmentSize is no smaller than that.
    while (filled < AMaxBytes) {
        // A buffer shorter than the segment takes its first part; the next call the rest.
        const unsigned wanted = unsigned(std::min<qsizetype>(AMaxBytes - filled, FbSegmentSize));
        unsigned received = 0;
        const int result = FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) {
            return blob->getSegment(AStatus, wanted, head.data() + filled, &received);
        });
        if (result == IStatus::RESULT_NO_DATA)
            break;
        filled += received;
    }
    // Closed here, not left to the end of the transaction, as the rest of it is never read.
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) { blob->close(AStatus); });
    // A successful close has already given up the blob's reference, so the pointer is let go
    // without releasing it again. If close throws, this is not reached and the pointer still owns
    // the blob.
    blob.release();
    head.truncate(filled);
    return head;
}
