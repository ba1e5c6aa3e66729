#pragma once
// How a simulated band announces its pseudo-terminal: one small
// "<name>.device" file of key=value lines (name, path, vid, pid as four
// hexadecimal digits) in the device directory, which WrenDesk reads like a
// list of USB ports. The directory is $WRENDESK_DEVICE_DIR when set, else
// $XDG_RUNTIME_DIR/wrendesk/devices, else /tmp/wrendesk-<uid>/devices.
#include <QString>

#include <cstdint>

namespace wd::sim {

QString DeviceDirectoryPath();
// Creates every missing part of the directory with mode 0700; returns its
// path, or an empty string when it cannot be made or is not this user's.
QString EnsureDeviceDirectory();
// Writes `dir/<fileName>.device` at once (a reader never sees half of it).
bool WriteDeviceFile(const QString &dir, const QString &fileName, const QString &name, const QString &path,
                     uint16_t vid, uint16_t pid);
bool RemoveDeviceFile(const QString &dir, const QString &fileName);

} // namespace wd::sim
