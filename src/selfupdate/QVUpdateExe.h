#pragma once

#include "QVTypes.h"
#include "UpdateNotice.h"

#include <QCoreApplication>
#include <QObject>
#include <memory>

class TSQLConnection;

// Keeps the newest build of each of the suite's executables in the version table QV_VERSOES
// (one row per system): saves an executable there when its build is newer than the row, and
// replaces an executable by the row's build when the row is newer. The caller opens and closes
// the connection; every statement commits by itself.
class TQVUpdateExe : public QObject {
    Q_OBJECT

public:
    // AOwnExecutable is the running program's own executable, which AppForUpdate falls back to.
    explicit TQVUpdateExe(QObject *AOwner = nullptr,
                          const QString &AOwnExecutable = QCoreApplication::applicationFilePath());
    ~TQVUpdateExe() override;

    TSQLConnection *DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(TSQLConnection *AValue) { FDatabaseName = AValue; }
    TQVSystemas Sistema() const { return FSistema; }
    void SetSistema(TQVSystemas AValue) { FSistema = AValue; }
    QString GetAppForUpdate();
    // Stores AValue when a file is there, else the running program's executable, and sets
    // Sistema to that executable's system.
    void SetAppForUpdate(const QString &AValue);
    // True when the table holds a newer build than AppForUpdate.
    bool GetIsUpdate();
    void SetIsUpdate(bool AValue) { FIsUpdate = AValue; }
    // In automatic mode every box closes itself after 30 seconds.
    void SetAutomatic(bool AAutomatic) { FAutomatic = AAutomatic; }

    static TQVSystemas GetSistemaEmExecucao(const QString &AExeName);
    TFileVersionNumber VersionMyApplication();
    // The version recorded for Sistema, 0.0.0.0 without a row. Raises EConvertError when the
    // recorded text is not four integers joined by dots.
    TFileVersionNumber VersionOnDB();
    static QString FormatVersion(const TFileVersionNumber &AVersion);
    // Records AppForUpdate when it is newer than the row of Sistema. Errors of the comparison
    // reach the caller; a failed store is shown in a box.
    void SaveMyAppInDB();
    // Replaces AppForUpdate by the row's build when that is newer: shows the notice, writes the
    // build beside the executable, swaps the two, starts the new build and asks the application
    // to end.
    void LoadAppOfDB();
    static QString GetMd5FromFile(const QString &AFileName);

signals:
    // Every box's text, as it is shown.
    void MessageShown(const QString &AText);
    // The new build is about to start: the running instance must give up its claim, so that the
    // new build is not taken for a second start.
    void NewBuildStarting();
    // The new build could not be started; the running build goes on.
    void NewBuildNotStarted();

private:
    bool CheckDatabaseName();
    static bool IsNewerVersion(const TFileVersionNumber &A, const TFileVersionNumber &B);
    bool MyAppIsNewer();
    bool DBIsNewer();
    bool ExistsOnDB();
    void ShowUpdateForm(const QString &AExisting, const QString &AFound);
    bool ReplaceMyApplication();
    void ShowMessage(const QString &AText);
    QString SelectVersao() const;

    std::unique_ptr<TUpdateNotice> FInternalForm;
    TSQLConnection *FDatabaseName = nullptr;
    TQVSystemas FSistema = TQVSystemas::qvsFinanceiro;
    QString FAppForUpdate;
    bool FIsUpdate = false;
    QString FOwnExecutable;
    bool FAutomatic = false;
};

// A version text read strictly: four signed decimal integers joined by dots.
TFileVersionNumber ParseVersionText(const QString &AText);
