#pragma once
// Virtual device files: how a simulated band (wr2sim, or a test peer) makes
// itself known to the device manager. A band without a USB descriptor writes
// one `<anything>.device` file into a private directory; the device manager
// lists it like a USB port while the file and the serial device it names
// both exist.
//
// File format, one `key=value` per line (unknown keys ignored):
//   name=<shown as the description>
//   path=<serial device to open, e.g. /dev/pts/7>
//   vid=<four hexadecimal digits>
//   pid=<four hexadecimal digits>
//
// Everything read from the directory is outside input: entries that are
// malformed, oversized, not regular files, or that name something other than
// a character device are skipped and logged, never opened.
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace wd {

struct VirtualDevice {
    QString fileName; // the *.device file's own name (no directory)
    QString name;     // description
    QString path;     // serial device to open
    uint16_t vid = 0;
    uint16_t pid = 0;

    // "<name> (<last part of path>)", the way a real port is shown.
    QString FriendlyName() const;
    // "USB\VID_xxxx&PID_xxxx" with upper-case hex digits, as for a real port.
    QString HardwareId() const;
};

// The directory's path by the fixed rule: $WRENDESK_DEVICE_DIR when set, else
// $XDG_RUNTIME_DIR/wrendesk/devices, else /tmp/wrendesk-<uid>/devices.
// Does not touch the file system.
QString VirtualDeviceDirectoryPath();

// Resolves the directory and creates any missing part of it with mode 0700.
// Returns the path when the directory is usable (see IsTrustedDeviceDirectory),
// else an empty string (and logs why).
QString EnsureVirtualDeviceDirectory();

// True when `dir` is a real directory (not a symbolic link) owned by the
// effective user. A directory owned by someone else is never read.
bool IsTrustedDeviceDirectory(const QString &dir);

// Parses one device file. Returns nothing for a file that is not a small
// regular file, lacks a key, has a malformed vid/pid, a name with control
// characters, or a path that is not an absolute path; the reason goes to
// `whySkipped` when given, else to the log. Does not check that the path
// exists.
std::optional<VirtualDevice> ParseVirtualDeviceFile(const QString &filePath, QString *whySkipped = nullptr);

// True when `path` currently names a character device.
bool IsCharacterDevice(const QString &path);

// Every present device in `dir`, in file-name order: files that parse and
// whose path is a character device owned by the effective user. An untrusted or missing directory yields
// an empty list. A skipped file is logged once, not on every enumeration.
QList<VirtualDevice> ReadVirtualDevices(const QString &dir);

// Writes (or replaces) `dir/fileName` atomically: the content goes to a
// temporary file in the same directory which is then renamed over the target,
// so a reader sees either the old file, the new one, or none - never half of
// one. `fileName` gets ".device" appended when it lacks it; a name with a
// directory separator, or starting with '.', is refused. `name` and `path`
// must not contain control characters. Returns false on any failure.
bool WriteVirtualDeviceFile(const QString &dir, const QString &fileName, const QString &name, const QString &path,
                            uint16_t vid, uint16_t pid);

// Removes `dir/fileName` (".device" appended as above). True when the file
// is gone afterwards (including when it was never there).
bool RemoveVirtualDeviceFile(const QString &dir, const QString &fileName);

} // namespace wd
