/*
 * Reads and writes the connection settings of three databases, one section each, in
 * connections.ini in the executable's folder. Each getter goes through Kept, which reads its
 * section on first use and then answers from the record held in the object. The server version
 * doubles as the mark of a loaded record: while it is tsvUnknown, the next call reads the file
 * again.
 */
#include "database/QVCprInfo.h"

#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

#include <QFileInfo>

namespace {

bool HasText(const QString &AText) {
    return !AText.trimmed().isEmpty();
}

void WriteSection(TIniFile &AIni, const QString &ASection, const TDatabaseParams &ARecord) {
    AIni.WriteInteger(ASection, QStringLiteral("serverType"), ARecord.serverType);
    AIni.WriteString(ASection, QStringLiteral("host"), ARecord.host);
    AIni.WriteInteger(ASection, QStringLiteral("portNumber"), ARecord.portNumber);
    AIni.WriteString(ASection, QStringLiteral("path"), ARecord.path);
    AIni.WriteString(ASection, QStringLiteral("user"), ARecord.user);
    AIni.WriteString(ASection, QStringLiteral("password"), ARecord.password);
    AIni.WriteString(ASection, QStringLiteral("charset"), ARecord.charset);
    AIni.WriteInteger(ASection, QStringLiteral("databaseServerVersion"), ARecord.serverVersion);
}

} // namespace

TQVCprInfo::TQVCprInfo(QObject *AOwner, const QString &AExecutable)
    : QObject(AOwner), FExecutable(AExecutable) {}

QString TQVCprInfo::FileName() const {
    return FolderOf(FExecutable) + QStringLiteral("connections.ini");
}

// Without the file the record keeps its defaults, port 0 included; 3050 applies only when the file
// exists but lacks the key.
TDatabaseParams TQVCprInfo::ReadDatabase(const QString &ASection) const {
    TDatabaseParams record;
    record.isConfigured = QFileInfo::exists(FileName());
    if (!record.isConfigured)
        return record;
    const TIniFile ini(FileName());
    record.serverType = TTypeServer(ini.ReadInteger(ASection, QStringLiteral("serverType"), 0));
    record.host = ini.ReadString(ASection, QStringLiteral("host"), QString());
    record.portNumber = ini.ReadInteger(ASection, QStringLiteral("portNumber"), 3050);
    record.path = ini.ReadString(ASection, QStringLiteral("path"), QString());
    record.user = ini.ReadString(ASection, QStringLiteral("user"), QString());
    record.password = ini.ReadString(ASection, QStringLiteral("password"), QString());
    record.charset = ini.ReadString(ASection, QStringLiteral("charset"), QString());
    // The stored number is the enum's ordinal: 2 gives tsvFirebird25, and a missing key gives 0,
    // tsvUnknown.
    record.serverVersion = TDatabaseServerVersion(
        ini.ReadInteger(ASection, QStringLiteral("databaseServerVersion"), 0));
    // From here the flag means complete, not merely that the file exists. Text of spaces alone
    // counts as missing; server type and port are not tested, as both have usable defaults.
    record.isConfigured = HasText(record.host) && HasText(record.path) && HasText(record.user) &&
                          HasText(record.password) && HasText(record.charset) &&
                          record.serverVersion != tsvUnknown;
    return record;
}

// ARecord is the object's own field, changed in place. Once its version is known, later changes to
// the file are not read, even if the record is otherwise incomplete.
TDatabaseParams TQVCprInfo::Kept(TDatabaseParams &ARecord, const QString &ASection) {
    if (ARecord.serverVersion == tsvUnknown)
        ARecord = ReadDatabase(ASection);
    return ARecord;
}

TDatabaseParams TQVCprInfo::GetdatabaseQuarvel() {
    return Kept(fgetDatabaseQuarvel, QStringLiteral("qvs"));
}

TDatabaseParams TQVCprInfo::GetdatabaseSUS() {
    return Kept(fgetDatabaseSUS, QStringLiteral("sus"));
}

TDatabaseParams TQVCprInfo::GetdatabaseCIH() {
    return Kept(fgetDatabaseCIH, QStringLiteral("cih"));
}

void TQVCprInfo::SetDatabases(const TDatabaseParams &dbQuarvel, const TDatabaseParams &dbSUS,
                              const TDatabaseParams &dbCIH) {
    // The first section is written in any case; the other two only with a known version, so an
    // unset record does not overwrite stored settings.
    TIniFile ini(FileName());
    WriteSection(ini, QStringLiteral("qvs"), dbQuarvel);
    if (dbSUS.serverVersion != tsvUnknown)
        WriteSection(ini, QStringLiteral("sus"), dbSUS);
    if (dbCIH.serverVersion != tsvUnknown)
        WriteSection(ini, QStringLiteral("cih"), dbCIH);
}
