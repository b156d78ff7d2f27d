#pragma once

#include "database/SQLConnection.h"
#include "inventory/QVTypes.h"
#include "trust/Minisign.h"

#include <QCoreApplication>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class TSQLConnection;

// What the self-update shows and asks of the application, which decides how: a window and boxes
// on a display, lines of the log without one.
class TQVUpdateExeReports {
public:
    virtual ~TQVUpdateExeReports() = default;
    // The notice that the updater is about to replace itself, from AExisting to AFound; returns
    // once the notice has been shown its time.
    virtual void ShowUpdateNotice(const QString &AExisting, const QString &AFound) = 0;
    // A message for the user; in automatic mode a box closes itself after 30 seconds.
    virtual void ShowMessage(const QString &AText, bool AAutomatic) = 0;
    // The new build runs: the application must end.
    virtual void RequestQuit() = 0;
};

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
    // In automatic mode every box closes itself after 30 seconds, and a new build that replaces
    // the running one starts in automatic mode too.
    void SetAutomatic(bool AAutomatic) { FAutomatic = AAutomatic; }
    // Where notices, messages and the request to end go; without one they are only signalled.
    void SetReports(TQVUpdateExeReports *AReports) { FReports = AReports; }
    // The vendor's public keys, read when a build is saved or loaded. With keys, a build is
    // taken from the table, or saved into it, only when signed by one of them (the build
    // followed by its minisign signature, the signature's length and "QVMINSIG"), and taken
    // only when its own version is newer than the running one. A reader that raises EQVError
    // (settings present but unusable) lets no build in. Without a reader, or with no key, builds
    // are taken as they are.
    void DefineChavesPublicas(std::function<QList<TChaveMinisign>()> ALeitor) {
        FChavesPublicas = std::move(ALeitor);
    }

    static TQVSystemas GetSistemaEmExecucao(const QString &AExeName);
    TFileVersionNumber VersionMyApplication();
    // The version recorded for Sistema, 0.0.0.0 without a row. Raises EConvertError when the
    // recorded text is not four integers joined by dots.
    TFileVersionNumber VersionOnDB();
    static QString FormatVersion(const TFileVersionNumber &AVersion);
    // Records AppForUpdate when it is newer than the row of Sistema. Errors of the comparison
    // reach the caller; a failed store is shown in a box, and its error returned. The running
    // program never takes the place of a build of another platform, which the suite's updaters
    // there install; TraceLine says why.
    std::optional<QString> SaveMyAppInDB();
    // Replaces AppForUpdate by the row's build when that is newer: shows the notice, writes the
    // build beside the executable, swaps the two, starts the new build (with "auto" in automatic
    // mode) and asks the application to end. A build of another platform for the running
    // program is no update here: nothing is shown, and TraceLine says why it was left alone. A
    // build that the vendor's keys refuse is written nowhere: BuildRecusada says why.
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
    // A line for the transfers' protocol trace, saying why something was left alone.
    void TraceLine(const QString &ALine);
    // The row's build was refused (AMensagem, one sentence that says why); the running build
    // goes on. AVersao is the refused build's own version when it has one, else the row's.
    void BuildRecusada(const QString &AMensagem, const QString &AVersao);
    // The row's build, newer and accepted, could not be put in place (AMensagem, the text of the
    // box just shown); the running build goes on. AVersao is the row's version.
    void BuildNaoInstalada(const QString &AMensagem, const QString &AVersao);

private:
    bool CheckDatabaseName();
    bool MyAppIsNewer();
    bool DBIsNewer();
    bool ExistsOnDB();
    // Writes the row of Sistema, updated when there is one, else inserted; the error when not.
    std::optional<QString> StoreRow(const QList<TSQLParam> &AParams);
    bool IsOwnExecutable();
    bool RowHoldsBuildOfAnotherPlatform();
    // Traces that the row of Sistema, a build of another platform, was left alone, and AOutcome.
    void TraceLeftAlone(const QString &AOutcome);
    void ShowUpdateForm(const QString &AExisting, const QString &AFound);
    bool ReplaceMyApplication();
    // The keys a build must be signed with; empty when none is required.
    QList<TChaveMinisign> ChavesExigidas() const;
    // Writes the row's build to AFileName; false when the row holds none. A build larger than
    // AMaxBytes, when that is positive, is refused before anything is written.
    bool FetchBuild(const QString &AFileName, qint64 AMaxBytes = 0);
    // The version of the signed build in AFileName. Raises EQVError telling why when the
    // signature or the version refuses it.
    TFileVersionNumber CheckSignedBuild(const QString &AFileName,
                                        const QList<TChaveMinisign> &AChaves);
    // Whether AppForUpdate may go into the table: with keys, the running program's own file only
    // when signed.
    bool OwnBuildMayBeSaved();
    // Reports the row's build as refused for AMotivo and removes what was fetched of it.
    void RefuseBuild(const QString &AMotivo, const QString &AFetched);
    QStringList NewBuildArguments() const;
    void ShowMessage(const QString &AText);
    QString SelectVersao() const;

    TQVUpdateExeReports *FReports = nullptr;
    TSQLConnection *FDatabaseName = nullptr;
    TQVSystemas FSistema = TQVSystemas::qvsFinanceiro;
    QString FAppForUpdate;
    bool FIsUpdate = false;
    QString FOwnExecutable;
    bool FAutomatic = false;
    std::function<QList<TChaveMinisign>()> FChavesPublicas;
};
