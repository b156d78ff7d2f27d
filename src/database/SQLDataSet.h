#pragma once

#include "database/FirebirdApi.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The result of a query, positioned on its first row, with the transaction that reads it; both
// end when the data set is destroyed. Blobs are read in segments, never whole into memory.
class TSQLDataSet {
public:
    TSQLDataSet(Firebird::IMaster *AMaster, Firebird::IAttachment *AAttachment,
                const QString &ASql);

    bool IsEmpty() const { return !FHasRow; }
    // The first column of the first row as text; empty when it is null.
    QString FirstFieldText() const;
    // The size in bytes of a blob column of the first row; 0 when it is null.
    qint64 BlobSize(const QString &AFieldName);
    // Copies a blob column of the first row into ATarget. Raises EFileError when a write fails.
    void ReadBlob(const QString &AFieldName, QIODevice &ATarget);
    // At most AMaxBytes first bytes of a blob column of the first row, read without the rest;
    // empty when it is null.
    QByteArray BlobHead(const QString &AFieldName, qsizetype AMaxBytes);

private:
    unsigned FieldIndex(const QString &AFieldName) const;
    bool IsNull(unsigned AIndex) const;
    const unsigned char *FieldData(unsigned AIndex) const;

    TFbPtr<Firebird::IBlob> OpenBlob(const QString &AFieldName);

    Firebird::IMaster *FMaster;
    Firebird::IAttachment *FAttachment;
    // Released in the reverse order: the cursor, its statement, then the transaction.
    TFbTransaction FTransaction;
    TFbPtr<Firebird::IStatement> FStatement;
    TFbPtr<Firebird::IMessageMetadata> FOutput;
    TFbPtr<Firebird::IResultSet> FResultSet;
    QByteArray FRow;
    bool FHasRow = false;
};
