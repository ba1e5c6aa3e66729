#pragma once
// Finding serial devices, kept apart from the device manager's link work.
//
// A full enumeration walks sysfs for every tty of the system (thousands of
// system calls through QSerialPortInfo) and reads the virtual device
// directory. The device manager needs the answer every 1500 ms and at once
// when something is plugged in or removed, so CPortEnumeration keeps the last
// answer and rebuilds a part only when that part may have changed:
//
//  - system ports: rebuilt when udev's monitor reports a tty added or removed.
//    Without a running udev (containers, or a build without libudev) there is
//    nothing to listen to, and every call walks sysfs as before.
//  - virtual devices: re-read when the directory watch reports a change or
//    the directory's path changed; otherwise each kept entry is only checked
//    to be still a character device of this user (one stat per entry).
//
// Arrival and removal also emit presenceChanged(), so the owner can check
// presence at once instead of at its next tick.
//
// Threads: a CPortEnumeration (its udev monitor, its notifier, its watch) is
// made, used and destroyed on one thread, its device manager's. Several may
// run at once on different threads (wrendesk-cli --all, a device manager per
// band's thread); EnumeratePresentPorts() may be called from any thread. The
// system walk is one at a time in the process, as libudev writes state of its
// own that all its contexts share.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QFileSystemWatcher;

// One serial device as the enumeration sees it.
struct ComPortEntry {
    QString strFriendlyName; // "<description> (<port name>)"
    QString strLocation;     // system location, what is opened
    QString strHardwareId;   // "USB\VID_xxxx&PID_xxxx", empty when unknown

    bool operator==(const ComPortEntry &) const = default;
};

// Every present serial device, enumerated in full: the system's ports, then
// the virtual devices of the virtual device directory in file-name order.
QList<ComPortEntry> EnumeratePresentPorts();

// The hardware-ID filter rule: the (upper-case) filter must occur in the
// upper-cased hardware ID at a position after the first character.
bool HardwareIdMatches(const QString &hardwareId, const QString &filter);

// The port number of a friendly name: the decimal number after "COM" in the
// part after the first "(" (trailing ")" removed); failing that, the digits
// ending that part ("ttyACM1" -> 1); else 0.
int PortNumberFromFriendlyName(const QString &friendlyName);

class CPortEnumeration : public QObject {
    Q_OBJECT
public:
    explicit CPortEnumeration(QObject *parent = nullptr);
    ~CPortEnumeration() override;

    // The present ports, in the order of EnumeratePresentPorts().
    QList<ComPortEntry> PresentPorts();

    // The presence check of an open port: is the device with this friendly
    // name and location still there? Without udev this looks at that one
    // device only, instead of walking every port of the system.
    bool IsPresent(const QString &friendlyName, const QString &location);

    // True while udev's monitor reports tty arrivals and removals (the system
    // part is then not walked again until one comes).
    bool WatchesSystemPorts() const { return m_pUdev != nullptr; }

    // How many full walks of the system ports were made (for tests).
    int SystemWalks() const { return m_nSystemWalks; }

signals:
    // A device may have arrived or gone; coalesced to one per event-loop pass.
    void presenceChanged();

private:
    void RefreshSystemPorts();
    void RefreshVirtualPorts();
    void WatchVirtualDirectory(const QString &dir);
    void NoteChange(bool system, bool virtualDir);
    bool VirtualCacheStillValid() const;

    struct Udev;
    std::unique_ptr<Udev> m_pUdev;
    QFileSystemWatcher *m_pWatcher = nullptr;
    QString m_strWatchedDir;

    QList<ComPortEntry> m_SystemPorts;
    QList<ComPortEntry> m_VirtualPorts;
    QByteArray m_VirtualSignature; // the directory's listing when last read
    QString m_strVirtualDir;
    bool m_bSystemValid = false;
    bool m_bVirtualValid = false;
    bool m_bChangePosted = false;
    int m_nSystemWalks = 0;
};
