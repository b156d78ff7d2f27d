/*
 * Turns a Firebird status into one line of text and ties a transaction to the life of a C++
 * object. FTransaction tells whether there is still something to roll back: the constructor sets
 * it, a successful Commit clears it.
 */
#include "database/FirebirdApi.h"

#include <QByteArray>

using namespace Firebird;

QString FbErrorMessage(IMaster *AMaster, const IStatus *AStatus) {
    QByteArray text(4096, '\0');
    const unsigned length = AMaster->getUtilInterface()->formatStatus(
        text.data(), unsigned(text.size()), const_cast<IStatus *>(AStatus));
    // The length is capped at the buffer's size, so a longer message is cut at 4096 bytes.
    text.truncate(int(qMin<unsigned>(length, unsigned(text.size()))));
    return QString::fromLocal8Bit(text).simplified();
}

namespace {

// Read committed, seeing the newest committed version, waiting on locks: what the suite's
// connection settings ask for.
const unsigned char ReadCommittedWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                           isc_tpb_rec_version, isc_tpb_wait};

} // namespace

TFbTransaction::TFbTransaction(IMaster *AMaster, IAttachment *AAttachment) : FMaster(AMaster) {
    FTransaction = FbCall(AMaster, [&](ThrowStatusWrapper *AStatus) {
        return AAttachment->startTransaction(AStatus, sizeof ReadCommittedWait, ReadCommittedWait);
    });
}

TFbTransaction::~TFbTransaction() {
    if (!FTransaction)
        return;
    EndOrRelease(FMaster, FTransaction,
                 [](ITransaction *ATransaction, CheckStatusWrapper *AStatus) {
                     ATransaction->rollback(AStatus);
                 });
}

void TFbTransaction::Commit() {
    FbCall(FMaster, [&](ThrowStatusWrapper *AStatus) { FTransaction->commit(AStatus); });
    // Reached only if the commit did not throw; after a failed one the pointer stays set and the
    // destructor rolls back.
    FTransaction = nullptr;
}
