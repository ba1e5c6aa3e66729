/*
 * Keeps a per-user directory of small text files, each describing one serial device, and turns
 * those files into a device list. ReadVirtualDevices checks the directory's owner, parses each
 * file, then checks the device path the file names. The writer and the remover share one rule for
 * file names, so both reach the same file. Only LogSkippedOnce holds state between calls, a
 * mutex-guarded set of reasons already logged; the rest works from its arguments, the environment
 * and the file system. EnsureVirtualDeviceDirectory has to succeed before a first write, because
 * WriteVirtualDeviceFile does not create the directory.
 */
#include "transport/virtual_devices.h"

#include "app/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wd {
namespace {

constexpr qint64 kMaxDeviceFileSize = 4096; // a real file holds four short lines
constexpr int kMaxNameLength = 128;
constexpr int kMaxPathLength = 1024;
const QString kSuffix = QStringLiteral(".device");

// The file format is line based, so a line break inside a name would start a new key line. The two
// Unicode separators are tested by themselves because they are not in the control category.
bool HasControlCharacters(const QString &s)
{
    for (QChar c : s) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

std::optional<uint16_t> ParseHex4(const QString &s)
{
    // The length and digit tests come first because toUInt alone is more lenient: "0x1f" has four
    // characters and could convert, but its 'x' is refused here. Four digits give at most ffff, so
    // the cast to 16 bits loses nothing.
    if (s.size() != 4)
        return std::nullopt;
    for (QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    bool ok = false;
    const uint v = s.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

// A plain file name for the directory: no separators, no hidden or relative
// names; ".device" appended when missing.
std::optional<QString> NormalisedFileName(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') || fileName.startsWith(u'.') ||
        HasControlCharacters(fileName))
        return std::nullopt;
    // "band1" becomes "band1.device", while "band1.device" stays as it is. The suffix test is
    // case-sensitive, as on the reading side the suffix is what selects a file.
    return fileName.endsWith(kSuffix) ? fileName : fileName + kSuffix;
}

// The directory is read every enumeration tick; a bad file is worth one log
// line (again when its content changes), not one every 1.5 seconds.
void LogSkippedOnce(const QString &filePath, const QString &why)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QFileInfo info(filePath);
    // Modification time and size stand in for the content, and the reason is part of the key, so a
    // file that fails in a new way is logged again.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(filePath)
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size())
                            .arg(why);
    QMutexLocker lock(&mutex);
    if (reported.contains(key))
        return;
    // Bounds the memory used in a long run. After the reset, entries that are still bad are logged
    // once more.
    if (reported.size() > 1000)
        reported.clear();
    reported.insert(key);
    LogPrintf("Virtual device entry %s skipped: %s\r\n", qPrintable(filePath), qPrintable(why));
}

bool MakeDirectory0700(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    // An existing entry counts as success whatever its type; the caller's check of the finished
    // directory decides whether it can be used.
    return errno == EEXIST;
}

} // namespace

// Both texts are filled in by one arg call, so a name containing "%2" is kept literally. The name
// "Band" with the path /dev/pts/7 gives "Band (7)".
QString VirtualDevice::FriendlyName() const { return QStringLiteral("%1 (%2)").arg(name, QFileInfo(path).fileName()); }

QString VirtualDevice::HardwareId() const
{
    // Each number is padded to four hexadecimal digits: vid 0x4b and pid 0x12 give
    // "USB\VID_004B&PID_0012".
    return QStringLiteral("USB\\VID_%1&PID_%2")
        .arg(vid, 4, 16, QLatin1Char('0'))
        .arg(pid, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString VirtualDeviceDirectoryPath()
{
    const QString explicitDir = qEnvironmentVariable("WRENDESK_DEVICE_DIR");
    // A variable set to an empty string counts as unset. cleanPath also drops a trailing slash,
    // which matters because lstat on "link/" would follow the link instead of reporting it.
    if (!explicitDir.isEmpty())
        return QDir::cleanPath(explicitDir);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir::cleanPath(runtime + QStringLiteral("/wrendesk/devices"));
    return QStringLiteral("/tmp/wrendesk-%1/devices").arg(::geteuid());
}

bool IsTrustedDeviceDirectory(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    struct stat st {};
    // lstat describes the entry itself, so a symbolic link fails the S_ISDIR test even when it
    // leads to a directory of this user.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

QString EnsureVirtualDeviceDirectory()
{
    const QString dir = VirtualDeviceDirectoryPath();
    // Create each missing component with 0700 so that no other user can
    // place a device file on the way (QDir::mkpath would use the umask).
    const QStringList parts = dir.split(u'/', Qt::SkipEmptyParts);
    // An absolute path grows from the root as "/run", "/run/user" and so on; a relative "a/b"
    // grows as "./a", "./a/b".
    QString current = dir.startsWith(u'/') ? QString() : QStringLiteral(".");
    for (const QString &part : parts) {
        current += u'/' + part;
        if (!MakeDirectory0700(QFile::encodeName(current))) {
            LogPrintf("Virtual device directory %s cannot be created (errno %d)\r\n", qPrintable(current), errno);
            return {};
        }
    }
    // Runs after the loop because mkdir also accepts components that already existed, and one of
    // those may be a link or belong to someone else.
    if (!IsTrustedDeviceDirectory(dir)) {
        LogPrintf("Virtual device directory %s ignored: not a directory owned by this user\r\n", qPrintable(dir));
        return {};
    }
    return dir;
}

bool IsCharacterDevice(const QString &path)
{
    struct stat st {};
    // stat follows links, so a symbolic link to a terminal counts as the terminal.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISCHR(st.st_mode);
}

// Works in three stages: open and check the file, read it with a size limit, then collect the keys
// and validate them together. Each failure leaves through the skip lambda, so a caller gets either
// a complete device or nothing plus a reason.
std::optional<VirtualDevice> ParseVirtualDeviceFile(const QString &filePath, QString *whySkipped)
{
    const QByteArray native = QFile::encodeName(filePath);
    auto skip = [&](const char *why) -> std::optional<VirtualDevice> {
        if (whySkipped)
            *whySkipped = QString::fromLatin1(why);
        else
            LogPrintf("Virtual device file %s skipped: %s\r\n", native.constData(), why);
        return std::nullopt;
    };
    // O_NONBLOCK so that a FIFO placed under a device name cannot hang us;
    // the fstat below then refuses it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return skip("cannot be opened as a regular file");
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the file read, even
    // if the name is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDeviceFileSize) {
        ::close(fd);
        return skip("not a small regular file");
    }
    QByteArray content;
    // The one extra byte reveals a file that grew after fstat: a total of 4097 means too large,
    // while exactly 4096 is accepted.
    content.resize(kMaxDeviceFileSize + 1);
    qint64 total = 0;
    while (total <= kMaxDeviceFileSize) {
        const ssize_t n = ::read(fd, content.data() + total, content.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    if (total > kMaxDeviceFileSize)
        return skip("too large");
    content.truncate(total);

    VirtualDevice dev;
    dev.fileName = QFileInfo(filePath).fileName();
    // These flags tell a missing key from an empty value: "name=" counts as present and is refused
    // later as unusable.
    bool haveName = false, havePath = false;
    std::optional<uint16_t> vid, pid;
    // Invalid UTF-8 turns into replacement characters here, which the name and path checks below
    // refuse.
    const QString text = QString::fromUtf8(content);
    for (const QString &rawLine : text.split(u'\n')) {
        QString line = rawLine;
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without '=' or with nothing before it. Only the first '=' splits, so
        // "path=/dev/a=b" keeps "/dev/a=b". When a key is repeated, the last value wins.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("name")) {
            dev.name = value;
            haveName = true;
        } else if (key == QLatin1String("path")) {
            dev.path = value;
            havePath = true;
        } else if (key == QLatin1String("vid")) {
            vid = ParseHex4(value);
            if (!vid)
                return skip("malformed vid");
        } else if (key == QLatin1String("pid")) {
            pid = ParseHex4(value);
            if (!pid)
                return skip("malformed pid");
        }
    }
    if (!haveName || !havePath || !vid || !pid)
        return skip("name, path, vid or pid missing");
    if (dev.name.isEmpty() || dev.name.size() > kMaxNameLength || HasControlCharacters(dev.name) ||
        dev.name.contains(QChar::ReplacementCharacter))
        return skip("unusable name");
    if (!dev.path.startsWith(u'/') || dev.path.size() > kMaxPathLength || HasControlCharacters(dev.path) ||
        dev.path.contains(QChar::ReplacementCharacter))
        return skip("unusable path");
    dev.vid = *vid;
    dev.pid = *pid;
    return dev;
}

QList<VirtualDevice> ReadVirtualDevices(const QString &dir)
{
    QList<VirtualDevice> devices;
    if (!IsTrustedDeviceDirectory(dir)) {
        // A directory that does not exist is normal and stays silent. The link test is needed as
        // well because exists() follows links and reports a dangling one as absent.
        if (QFileInfo::exists(dir) || QFileInfo(dir).isSymLink())
            LogSkippedOnce(dir, QStringLiteral("not a directory owned by this user"));
        return devices;
    }
    const QDir d(dir);
    // QDir::System brings in FIFOs and dangling links too, so they reach the parser and get a
    // logged reason instead of being passed over.
    const QStringList files =
        d.entryList({QStringLiteral("*.device")}, QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &file : files) {
        QString why;
        // Passing &why keeps the parser from logging by itself; otherwise each enumeration would
        // repeat the line.
        const auto dev = ParseVirtualDeviceFile(d.filePath(file), &why);
        if (!dev) {
            LogSkippedOnce(d.filePath(file), why);
            continue;
        }
        // Absent path: the device is simply not present (not worth a log line
        // on every enumeration tick). Present but not a character device:
        // never opened.
        if (!QFileInfo::exists(dev->path))
            continue;
        if (!IsCharacterDevice(dev->path)) {
            LogSkippedOnce(d.filePath(file), QStringLiteral("%1 is not a character device").arg(dev->path));
            continue;
        }
        // A simulator's pseudo-terminal belongs to the user who made it. A
        // file left behind by a crashed simulator may name a terminal number
        // that the system has since handed to someone else: never open that.
        struct stat st {};
        if (::stat(QFile::encodeName(dev->path).constData(), &st) != 0 || st.st_uid != ::geteuid()) {
            LogSkippedOnce(d.filePath(file), QStringLiteral("%1 belongs to another user").arg(dev->path));
            continue;
        }
        devices.append(*dev);
    }
    return devices;
}

bool WriteVirtualDeviceFile(const QString &dir, const QString &fileName, const QString &name, const QString &path,
                            uint16_t vid, uint16_t pid)
{
    const auto target = NormalisedFileName(fileName);
    if (!target || name.isEmpty() || HasControlCharacters(name) || path.isEmpty() || HasControlCharacters(path))
        return false;
    QSaveFile file(QDir(dir).filePath(*target));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // One substitution pass: a name or path holding "%1" must stay as it is,
    // not take the place of the numbers that follow.
    const auto hex4 = [](uint16_t v) { return QString::number(v, 16).rightJustified(4, u'0'); };
    const QString content = QStringLiteral("name=%1\npath=%2\nvid=%3\npid=%4\n").arg(name, path, hex4(vid), hex4(pid));
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        // After a short write the temporary file is discarded and an existing target keeps its old
        // content.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool RemoveVirtualDeviceFile(const QString &dir, const QString &fileName)
{
    const auto target = NormalisedFileName(fileName);
    if (!target)
        return false;
    const QString full = QDir(dir).filePath(*target);
    if (QFile::remove(full))
        return true;
    // remove() also fails when there was nothing to remove, so the result depends on what is left.
    // The link test catches a dangling link, which exists() would miss.
    return !QFileInfo::exists(full) && !QFileInfo(full).isSymLink();
}

} // namespace wd
