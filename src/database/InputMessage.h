#pragma once

#include "database/FirebirdApi.h"
#include "database/SQLConnection.h"

#include <QByteArray>
#include <QList>

// The input message of one statement: its layout, described to the server as the kinds of the
// values we send (text, integer, blob), and its buffer. The server converts text to the column's
// type, as "15.12.2026" to a date. A blob value is streamed from its file into a new blob of the
// statement's transaction, in segments.
class TInputMessage {
public:
    TInputMessage(Firebird::IMaster *AMaster, Firebird::IAttachment *AAttachment,
                  Firebird::ITransaction *ATransaction, Firebird::IStatement *AStatement,
                  const QList<TSQLParam> &AValues);

    Firebird::IMessageMetadata *Metadata() const { return FMetadata.get(); }
    void *Buffer() { return FBuffer.data(); }

private:
    static void Describe(Firebird::ThrowStatusWrapper *AStatus,
                         Firebird::IMetadataBuilder *ABuilder, unsigned AIndex,
                         const TSQLParam &AValue);
    void Fill(unsigned AIndex, const TSQLParam &AValue);
    ISC_QUAD WriteBlob(const QString &AFileName);

    Firebird::IMaster *FMaster;
    Firebird::IAttachment *FAttachment;
    Firebird::ITransaction *FTransaction;
    TFbPtr<Firebird::IMessageMetadata> FMetadata;
    QByteArray FBuffer;
};
