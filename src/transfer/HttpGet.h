#pragma once

#include "transfer/FileGet.h"
#include "transfer/HttpClient.h"

#include <memory>

// One retrieval of a file from a web server, a CDN or an object store (GET, redirections
// followed up to 5 times, never to a protocol other than http and https): 15 seconds without
// anything arriving fail it, and so does a minute that brings less than 1 KiB/s. A resumed
// download asks for the rest with a range request; a server that ignores the range sends the
// whole file, which then replaces the part. A part that the server will not continue (416, or a
// range other than the one asked for) is removed and the retrieval fails as ResumeRefused.
class THttpGet : public TFileGet {
    Q_OBJECT

public:
    ~THttpGet() override;

    void Cancel() override;
    void SetDeadline(int ASeconds) override;
    quint64 Fetched() const override;

private:
    friend class THttpClient;
    class TPrivate;
    explicit THttpGet(std::unique_ptr<TPrivate> APrivate, QObject *AParent);
    std::unique_ptr<TPrivate> d;
};
