#pragma once

// What the connection and its result sets share of the Firebird client's interfaces: ownership
// of its reference-counted objects and the translation of its errors into the program's own.

#include "platform/QVError.h"

#include <firebird/Interface.h>
#include <memory>
#include <utility>

// Reference-counted objects are released, the others (parameter builders) disposed of.
struct TFbReleaser {
    template <class T> void operator()(T *AObject) const {
        if constexpr (requires { AObject->release(); })
            AObject->release();
        else
            AObject->dispose();
    }
};
template <class T> using TFbPtr = std::unique_ptr<T, TFbReleaser>;

// Blob segments are at most 65535 bytes: the client truncates longer writes without a word, and
// a larger read buffer breaks the connection.
constexpr unsigned FbSegmentSize = 65535;

// Firebird's own message for a failed call, on one line.
QString FbErrorMessage(Firebird::IMaster *AMaster, const Firebird::IStatus *AStatus);

// Runs ACall with a status that throws, and turns Firebird's exception into EDatabaseError.
template <class TCall> auto FbCall(Firebird::IMaster *AMaster, TCall &&ACall) {
    Firebird::ThrowStatusWrapper status(AMaster->getStatus());
    struct TDisposer {
        Firebird::ThrowStatusWrapper &Status;
        ~TDisposer() { Status.dispose(); }
    } disposer{status};
    try {
        return std::forward<TCall>(ACall)(&status);
    } catch (const Firebird::FbException &error) {
        throw EDatabaseError(FbErrorMessage(AMaster, error.getStatus()));
    }
}

// Ends an object with AEnd (a rollback, a detach), which releases it when it succeeds; when it
// fails (a broken connection) the object is released here, so nothing is left behind.
template <class T, class TEnd>
void EndOrRelease(Firebird::IMaster *AMaster, T *AObject, TEnd AEnd) {
    Firebird::CheckStatusWrapper status(AMaster->getStatus());
    AEnd(AObject, &status);
    if (status.getState() & Firebird::IStatus::STATE_ERRORS)
        AObject->release();
    status.dispose();
}

// A transaction that is rolled back unless it was committed, so an error path never leaves one
// open on the server.
class TFbTransaction {
public:
    TFbTransaction(Firebird::IMaster *AMaster, Firebird::IAttachment *AAttachment);
    ~TFbTransaction();
    TFbTransaction(const TFbTransaction &) = delete;
    TFbTransaction &operator=(const TFbTransaction &) = delete;

    Firebird::ITransaction *Get() const { return FTransaction; }
    void Commit();

private:
    Firebird::IMaster *FMaster;
    Firebird::ITransaction *FTransaction = nullptr;
};
