#pragma once

#include "database/DatabaseParams.h"

#include <QCoreApplication>
#include <QObject>

// The stored connection parameters of the suite's three databases, in "connections.ini" beside
// the executable (sections "qvs", "sus" and "cih"). A database's record is read from the file at
// each access until it names a server version; from then on the same record is returned for the
// life of the component, whatever happens to the file.
class TQVCprInfo : public QObject {
    Q_OBJECT

public:
    explicit TQVCprInfo(QObject *AOwner = nullptr,
                        const QString &AExecutable = QCoreApplication::applicationFilePath());

    TDatabaseParams GetdatabaseQuarvel();
    TDatabaseParams GetdatabaseSUS();
    TDatabaseParams GetdatabaseCIH();
    void SetdatabaseQuarvel(const TDatabaseParams &AValue) { fgetDatabaseQuarvel = AValue; }
    void SetdatabaseSUS(const TDatabaseParams &AValue) { fgetDatabaseSUS = AValue; }
    void SetdatabaseCIH(const TDatabaseParams &AValue) { fgetDatabaseCIH = AValue; }

    // Writes "qvs" from dbQuarvel, and "sus" and "cih" only from records that name a server
    // version; other keys and sections of the file stay as they are.
    void SetDatabases(const TDatabaseParams &dbQuarvel, const TDatabaseParams &dbSUS,
                      const TDatabaseParams &dbCIH);

private:
    TDatabaseParams ReadDatabase(const QString &ASection) const;
    TDatabaseParams Kept(TDatabaseParams &ARecord, const QString &ASection);
    QString FileName() const;

    QString FExecutable;
    TDatabaseParams fgetDatabaseCIH;
    TDatabaseParams fgetDatabaseSUS;
    TDatabaseParams fgetDatabaseQuarvel;
};
