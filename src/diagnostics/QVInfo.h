#pragma once

#include <QLocale>
#include <QObject>
#include <QString>

// A byte count as text: "Gb" is 1,024,000,000 bytes, "Mb" 1,024,000 and "Kb" 1024, with two
// decimals and the locale's decimal separator; below 1024, the whole number of bytes.
QString TextoTamanho(qint64 ABytes, const QLocale &ALocale = QLocale());

// The value of a key of an os-release file ("NAME", "VERSION_ID"), unquoted; empty when missing.
QString OsReleaseValue(const QByteArray &AContent, const QByteArray &AKey);

// What the program tells about the machine it runs on. Each property is computed from the
// operating system when it is read; an unavailable source gives an empty text (or the fallback
// of its property), never an error. Assigning a property only stores the text.
class TQVInfo : public QObject {
    Q_OBJECT

public:
    explicit TQVInfo(QObject *AOwner = nullptr);

    QString GetMac() const;
    QString GetComputerName() const;
    QString GetIPAddress() const;
    QString GetUserName() const;
    QString GetTotalMemory() const;
    QString GetProcessorName() const;
    QString GetWindowsVersion() const;
    QString GetHardDiskSize() const;
    QString GetHardDiskSerial() const;
    QString GetHardDiskIdeSerial() const;

    void SetMac(const QString &AValue) { FMac = AValue; }
    void SetComputerName(const QString &AValue) { FComputerName = AValue; }
    void SetIPAddress(const QString &AValue) { FIPAddress = AValue; }
    void SetUserName(const QString &AValue) { FUserName = AValue; }
    void SetTotalMemory(const QString &AValue) { FTotalMemory = AValue; }
    void SetProcessorName(const QString &AValue) { FProcessorName = AValue; }
    void SetWindowsVersion(const QString &AValue) { FWindowsVersion = AValue; }
    void SetHardDiskSize(const QString &AValue) { FHardDiskSize = AValue; }
    void SetHardDiskSerial(const QString &AValue) { FHardDiskSerial = AValue; }
    void SetHardDiskIdeSerial(const QString &AValue) { FHardDiskIdeSerial = AValue; }

private:
    QString FProcessorName;
    QString FIPAddress;
    QString FUserName;
    QString FMac;
    QString FWindowsVersion;
    QString FTotalMemory;
    QString FComputerName;
    QString FHardDiskSize;
    QString FHardDiskSerial;
    QString FHardDiskIdeSerial;
};
