#pragma once

#include <QProcess>
#include <QString>

// Another process that holds an exclusive lock on a file for as long as this object lives, as a
// program writing the file would.
class TExclusiveLock {
public:
    explicit TExclusiveLock(const QString &AFileName);
    ~TExclusiveLock();
    bool IsHeld() const { return FHeld; }

private:
    QProcess FHolder;
    bool FHeld = false;
};
