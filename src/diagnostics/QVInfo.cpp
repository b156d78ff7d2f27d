/*
 * Collects facts about the Linux machine from procfs, sysfs, the C library and a disk ioctl, and
 * turns each into display text. The getters read no stored field and need no order among
 * themselves, so two calls can differ when the system changes in between. Text sources go through
 * one bounded file reader whose empty result flows on as an empty value, and byte counts go
 * through TextoTamanho. The hardware serial takes the longest path: pick a disk, ask it for its
 * ATA identity, then fall back to sysfs.
 */
#include "diagnostics/QVInfo.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/hdreg.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int ComputerNameLength = 15;
constexpr int IdeSerialLength = 20;

// Reads at most 1 MiB instead of relying on the file's size, which procfs reports as zero. A file
// that cannot be opened looks the same as an empty one.
QByteArray ReadSmallFile(const QString &AFileName) {
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

// The first disk the kernel lists, leaving out virtual block devices.
QString FirstDisk() {
    const QStringList disks =
        QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Loop and RAM disks have no "device" entry in sysfs, so its presence marks a disk backed by a
    // device. Sorting by name keeps the choice stable while the set of disks is unchanged.
    for (const QString &disk : disks)
        if (QFileInfo::exists(QStringLiteral("/sys/block/%1/device").arg(disk)))
            return disk;
    return {};
}

// The serial number from the disk's ATA identification data, which the kernel hands over in
// reading order.
QString IdentifySerial(const QString &ADisk) {
    const int device = open(qPrintable(QStringLiteral("/dev/") + ADisk), O_RDONLY | O_NONBLOCK);
    if (device < 0)
        return {};
    hd_driveid identity{};
    const bool identified = ioctl(device, HDIO_GET_IDENTITY, &identity) == 0;
    // Closed before the result is examined, so the failure return does not leak the descriptor.
    close(device);
    if (!identified)
        return {};
    // The field has no terminating null, so the length is passed explicitly; the padding blanks
    // stay in the text.
    return QString::fromLatin1(reinterpret_cast<const char *>(identity.serial_no), IdeSerialLength);
}

// Disks that are not ATA (virtio, NVMe, SCSI) publish their serial number in sysfs; it is
// padded to the 20 characters of the identification data.
QString SysfsSerial(const QString &ADisk) {
    for (const QString &path :
         {QStringLiteral("/sys/block/%1/serial"), QStringLiteral("/sys/block/%1/device/serial")}) {
        const QString serial = QString::fromLatin1(ReadSmallFile(path.arg(ADisk))).trimmed();
        if (!serial.isEmpty())
            return serial.left(IdeSerialLength).leftJustified(IdeSerialLength);
    }
    return {};
}

} // namespace

QString TextoTamanho(qint64 ABytes, const QLocale &ALocale) {
    QLocale locale(ALocale);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const struct {
        qint64 Unit;
        const char *Name;
    } units[] = {{1024000000, " Gb"}, {1024000, " Mb"}, {1024, " Kb"}};
    // Units run from largest to smallest, so the first that fits wins: 1536 gives 1.50 Kb with a
    // point as separator, while 1023999 is still below the Mb unit and gives 1000.00 Kb.
    for (const auto &unit : units)
        if (ABytes >= unit.Unit)
            return locale.toString(double(ABytes) / double(unit.Unit), 'f', 2) +
                   QLatin1String(unit.Name);
    return QString::number(ABytes) + QLatin1String(" bytes");
}

QString OsReleaseValue(const QByteArray &AContent, const QByteArray &AKey) {
    for (const QByteArray &line : AContent.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // Including the equals sign keeps VERSION from matching a VERSION_ID line, and matching at
        // the start keeps NAME from matching PRETTY_NAME. The first match wins.
        if (!trimmed.startsWith(AKey + '='))
            continue;
        QByteArray value = trimmed.mid(AKey.size() + 1);
        // The length check keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value).replace(QLatin1String("\\"), QString());
    }
    return {};
}

TQVInfo::TQVInfo(QObject *AOwner) : QObject(AOwner) {}

QString TQVInfo::GetWindowsVersion() const {
    const QByteArray release = ReadSmallFile(QStringLiteral("/etc/os-release"));
    return QStringLiteral("%1 (%2)").arg(OsReleaseValue(release, "NAME"),
                                         OsReleaseValue(release, "VERSION_ID"));
}

QString TQVInfo::GetComputerName() const {
    char name[256] = {};
    // The last byte is held back and stays zero, because a truncated host name may come without a
    // terminator.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name).left(ComputerNameLength);
}

QString TQVInfo::GetUserName() const {
    const passwd *user = getpwuid(getuid());
    return user ? QString::fromLocal8Bit(user->pw_name).trimmed() : QString();
}

// The address is whatever the machine's own host name resolves to, so a hosts file that maps the
// name to loopback yields a loopback address.
QString TQVInfo::GetIPAddress() const {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

QString TQVInfo::GetMac() const {
    ifaddrs *interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return {};
    QString mac;
    for (const ifaddrs *entry = interfaces; entry && mac.isEmpty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
        const QByteArray address(reinterpret_cast<const char *>(link->sll_addr),
                                 std::min<int>(link->sll_halen, sizeof link->sll_addr));
        // Skips all-zero addresses such as loopback's, and empty ones too, since zero is not less
        // than zero. The loop ends at the first address accepted.
        if (address.count('\0') < address.size())
            mac = QString::fromLatin1(address.toHex('-').toUpper());
    }
    freeifaddrs(interfaces);
    return mac;
}

QString TQVInfo::GetTotalMemory() const {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // Widened before multiplying, so the product does not overflow where long has 32 bits; an
    // unknown value becomes "0 bytes".
    return TextoTamanho(pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0);
}

QString TQVInfo::GetProcessorName() const {
    for (const QByteArray &line : ReadSmallFile(QStringLiteral("/proc/cpuinfo")).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == "model name")
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

QString TQVInfo::GetHardDiskSize() const {
    struct statvfs root {};
    if (statvfs("/", &root) != 0)
        return QStringLiteral("Total: %1 Livre: %2").arg(-1).arg(-1);
    // Block counts are in units of f_frsize, not f_bsize. The free figure uses f_bavail, which
    // leaves out blocks reserved for the superuser.
    return QStringLiteral("Total: %1 Livre: %2")
        .arg(TextoTamanho(qint64(root.f_blocks) * qint64(root.f_frsize)),
             TextoTamanho(qint64(root.f_bavail) * qint64(root.f_frsize)));
}

QString TQVInfo::GetHardDiskSerial() const {
    struct statvfs root {};
    if (statvfs("/", &root) != 0)
        return {};
    // This identifies the root file system, not the drive: the low 32 bits of its id as eight hex
    // digits, so 0x1A2B gives 00001A2B.
    return QString::asprintf("%8.8X", quint32(root.f_fsid));
}

QString TQVInfo::GetHardDiskIdeSerial() const {
    const QString disk = FirstDisk();
    if (disk.isEmpty())
        return {};
    const QString serial = IdentifySerial(disk);
    return serial.isEmpty() ? SysfsSerial(disk) : serial;
}
