#include "transport/port_enumeration.h"

#include "app/log.h"
#include "transport/virtual_devices.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifdef WD_HAVE_LIBUDEV
#include <libudev.h>
#endif

bool HardwareIdMatches(const QString &hardwareId, const QString &filter)
{
    if (filter.isEmpty())
        return false;
    // Position 0 does not count: the filter must follow a bus prefix.
    return hardwareId.toUpper().indexOf(filter.toUpper()) > 0;
}

int PortNumberFromFriendlyName(const QString &friendlyName)
{
    const qsizetype open = friendlyName.indexOf(u'(');
    if (open < 0)
        return 0;
    QString part = friendlyName.mid(open + 1);
    while (part.endsWith(u')'))
        part.chop(1);
    static const QRegularExpression comNumber(QStringLiteral("COM(\\d{1,6})"));
    static const QRegularExpression trailingNumber(QStringLiteral("(\\d{1,6})$"));
    QRegularExpressionMatch m = comNumber.match(part);
    if (!m.hasMatch())
        m = trailingNumber.match(part);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

namespace {

QList<ComPortEntry> WalkSystemPorts()
{
    QList<ComPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        ComPortEntry e;
        e.strFriendlyName = QStringLiteral("%1 (%2)").arg(info.description(), info.portName());
        e.strLocation = info.systemLocation();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            e.strHardwareId = QStringLiteral("USB\\VID_%1&PID_%2")
                                  .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                  .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                  .toUpper();
        ports.append(e);
    }
    return ports;
}

QList<ComPortEntry> SystemPorts()
{
    // One walk at a time in the process: every device manager (one per band
    // under wrendesk-cli --all, each on its band's thread) walks the system
    // ports, and libudev, which the walk runs on, keeps process-wide state
    // (its hash tables' key) that it writes without a lock of its own.
    //
    // Callers that arrive while a walk runs share the next walk: it begins
    // after each of them asked, so every caller gets ports at least as new as
    // its call, and four bands starting together cost two walks, not four in
    // a row.
    struct Walks {
        std::mutex mutex;
        std::condition_variable done;
        quint64 started = 0;  // walks begun
        quint64 finished = 0; // the newest walk ended (walks end in order)
        bool running = false;
        QList<ComPortEntry> ports; // the newest walk's result
    };
    static Walks walks;
    std::unique_lock lock(walks.mutex);
    // The first walk that begins after this call.
    const quint64 needed = walks.started + 1;
    while (walks.finished < needed) {
        if (walks.running) {
            walks.done.wait(lock);
            continue;
        }
        walks.running = true;
        const quint64 mine = ++walks.started;
        lock.unlock();
        QList<ComPortEntry> ports = WalkSystemPorts();
        lock.lock();
        walks.ports = std::move(ports);
        walks.finished = mine;
        walks.running = false;
        walks.done.notify_all();
    }
    return walks.ports;
}

QList<ComPortEntry> VirtualPorts(const QString &dir)
{
    QList<ComPortEntry> ports;
    for (const wd::VirtualDevice &dev : wd::ReadVirtualDevices(dir)) {
        ComPortEntry e;
        e.strFriendlyName = dev.FriendlyName();
        e.strLocation = dev.path;
        e.strHardwareId = dev.HardwareId();
        ports.append(e);
    }
    return ports;
}

// A character device of this user: what a listed virtual device must stay.
bool IsOwnCharacterDevice(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

QList<ComPortEntry> EnumeratePresentPorts() { return SystemPorts() + VirtualPorts(wd::VirtualDeviceDirectoryPath()); }

// ---------------------------------------------------------------------------
// udev's monitor: "add" and "remove" of tty devices, read when its socket is
// readable. Only used while udev runs (its control socket exists); a monitor
// opened without a running udev would stay silent and hide every arrival.

struct CPortEnumeration::Udev {
#ifdef WD_HAVE_LIBUDEV
    udev *pContext = nullptr;
    udev_monitor *pMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> pNotifier;

    ~Udev()
    {
        pNotifier.reset();
        if (pMonitor)
            udev_monitor_unref(pMonitor);
        if (pContext)
            udev_unref(pContext);
    }

    static std::unique_ptr<Udev> Open()
    {
        if (::access("/run/udev/control", F_OK) != 0)
            return nullptr;
        auto u = std::make_unique<Udev>();
        u->pContext = udev_new();
        if (!u->pContext)
            return nullptr;
        u->pMonitor = udev_monitor_new_from_netlink(u->pContext, "udev");
        if (!u->pMonitor || udev_monitor_filter_add_match_subsystem_devtype(u->pMonitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(u->pMonitor) < 0)
            return nullptr;
        const int fd = udev_monitor_get_fd(u->pMonitor);
        if (fd < 0)
            return nullptr;
        u->pNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        return u;
    }

    // Reads every waiting event (the socket does not block); true when one
    // was an arrival or a removal.
    bool Drain()
    {
        bool changed = false;
        while (udev_device *dev = udev_monitor_receive_device(pMonitor)) {
            const char *action = udev_device_get_action(dev);
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
                changed = true;
            udev_device_unref(dev);
        }
        return changed;
    }
#else
    static std::unique_ptr<Udev> Open() { return nullptr; }
#endif
};

// ---------------------------------------------------------------------------

CPortEnumeration::CPortEnumeration(QObject *parent) : QObject(parent), m_pUdev(Udev::Open())
{
#ifdef WD_HAVE_LIBUDEV
    if (m_pUdev)
        connect(m_pUdev->pNotifier.get(), &QSocketNotifier::activated, this, [this] {
            if (m_pUdev->Drain())
                NoteChange(true, false);
        });
#endif
    m_pWatcher = new QFileSystemWatcher(this);
    connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { NoteChange(false, true); });
}

CPortEnumeration::~CPortEnumeration() = default;

void CPortEnumeration::NoteChange(bool system, bool virtualDir)
{
    if (system)
        m_bSystemValid = false;
    if (virtualDir)
        m_bVirtualValid = false;
    // A plug-in is a burst of events (device, interface, tty, file rename):
    // one presence check after the burst is enough.
    if (m_bChangePosted)
        return;
    m_bChangePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bChangePosted = false;
            emit presenceChanged();
        },
        Qt::QueuedConnection);
}

void CPortEnumeration::WatchVirtualDirectory(const QString &dir)
{
    if (dir == m_strWatchedDir)
        return;
    if (!m_strWatchedDir.isEmpty())
        m_pWatcher->removePath(m_strWatchedDir);
    m_strWatchedDir.clear();
    if (!dir.isEmpty() && m_pWatcher->addPath(dir))
        m_strWatchedDir = dir;
}

bool CPortEnumeration::VirtualCacheStillValid() const
{
    for (const ComPortEntry &e : m_VirtualPorts)
        if (!IsOwnCharacterDevice(e.strLocation))
            return false;
    return true;
}

QList<ComPortEntry> CPortEnumeration::PresentPorts()
{
    RefreshSystemPorts();
    RefreshVirtualPorts();
    return m_SystemPorts + m_VirtualPorts;
}

bool CPortEnumeration::IsPresent(const QString &friendlyName, const QString &location)
{
    auto same = [&](const ComPortEntry &p) { return p.strFriendlyName == friendlyName && p.strLocation == location; };
    // A device that was listed from the virtual device directory is present
    // exactly while it is still listed there.
    const bool wasVirtual = std::any_of(m_VirtualPorts.cbegin(), m_VirtualPorts.cend(), same);
    RefreshVirtualPorts();
    if (std::any_of(m_VirtualPorts.cbegin(), m_VirtualPorts.cend(), same))
        return true;
    if (wasVirtual)
        return false;
    if (m_pUdev) {
        RefreshSystemPorts();
        return std::any_of(m_SystemPorts.cbegin(), m_SystemPorts.cend(), same);
    }
    // Without udev a full walk would be the only way to see the whole list,
    // and it costs thousands of system calls on every tick of a transfer.
    // The open port is still there while its device node and its sysfs
    // entry with a device behind it are.
    const QString name = location.section(u'/', -1);
    struct stat st {};
    return !name.isEmpty() && ::stat(QFile::encodeName(location).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
        ::access(QFile::encodeName(QStringLiteral("/sys/class/tty/%1/device").arg(name)).constData(), F_OK) == 0;
}

void CPortEnumeration::RefreshSystemPorts()
{
    if (!m_bSystemValid || !m_pUdev) {
        m_SystemPorts = SystemPorts();
        ++m_nSystemWalks;
        m_bSystemValid = m_pUdev != nullptr;
    }
}

void CPortEnumeration::RefreshVirtualPorts()
{

    // The directory is small: its listing and the state of every entry are
    // compared with the last read, and the files are parsed again only when
    // something differs. The watch only makes the check come early; a change
    // it cannot see (a file rewritten in place, a terminal that went away)
    // is still found here.
    const QString dir = wd::VirtualDeviceDirectoryPath();
    WatchVirtualDirectory(dir);
    QByteArray signature;
    int deviceFiles = -1;
    struct stat st {};
    const QByteArray dirBytes = QFile::encodeName(dir);
    if (::lstat(dirBytes.constData(), &st) == 0) {
        signature.append(reinterpret_cast<const char *>(&st.st_ino), sizeof st.st_ino);
        signature.append(reinterpret_cast<const char *>(&st.st_uid), sizeof st.st_uid);
        signature.append(reinterpret_cast<const char *>(&st.st_mode), sizeof st.st_mode);
        if (DIR *d = ::opendir(dirBytes.constData())) {
            QList<QByteArray> entries;
            deviceFiles = 0;
            while (const dirent *ent = ::readdir(d)) {
                if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0)
                    continue;
                QByteArray entry(ent->d_name);
                if (ent->d_name[0] != '.' && entry.endsWith(".device"))
                    ++deviceFiles;
                struct stat fst {};
                if (::fstatat(::dirfd(d), ent->d_name, &fst, AT_SYMLINK_NOFOLLOW) == 0) {
                    entry.append(reinterpret_cast<const char *>(&fst.st_ino), sizeof fst.st_ino);
                    entry.append(reinterpret_cast<const char *>(&fst.st_size), sizeof fst.st_size);
                    entry.append(reinterpret_cast<const char *>(&fst.st_mtim), sizeof fst.st_mtim);
                    entry.append(reinterpret_cast<const char *>(&fst.st_mode), sizeof fst.st_mode);
                }
                entries.append(entry);
            }
            ::closedir(d);
            std::sort(entries.begin(), entries.end());
            for (const QByteArray &e : entries)
                signature.append(e).append('\0');
        }
    }
    if (!m_bVirtualValid || signature != m_VirtualSignature || dir != m_strVirtualDir || !VirtualCacheStillValid()) {
        m_VirtualPorts = VirtualPorts(dir);
        m_VirtualSignature = signature;
        m_strVirtualDir = dir;
        // A file that was skipped (malformed, or naming a terminal that is
        // not there yet) may become valid without the directory changing:
        // such a directory is read in full every time, as before.
        m_bVirtualValid = deviceFiles == m_VirtualPorts.size();
    }
}
