#pragma once

#include "selfupdate/QVUpdateExe.h"

// The self-update's reports on a display: the notice window, shown modally until it closes
// itself, and message boxes.
class TAvisosJanela : public TQVUpdateExeReports {
public:
    void ShowUpdateNotice(const QString &AExisting, const QString &AFound) override;
    void ShowMessage(const QString &AText, bool AAutomatic) override;
    void RequestQuit() override;
};

// The self-update's reports in a run without a display: the notice is a line on standard error,
// where the engine's log already carries the messages.
class TAvisosSemTela : public TQVUpdateExeReports {
public:
    void ShowUpdateNotice(const QString &AExisting, const QString &AFound) override;
    void ShowMessage(const QString &AText, bool AAutomatic) override;
    void RequestQuit() override;
};
