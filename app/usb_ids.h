#pragma once
// USB vendor and product IDs the configuration falls back to when
// [SystemInfo] does not name others (hexadecimal text, as in the file).
// The installed udev rule that lets the logged-in user open these serial
// ports is generated from this file (packaging/CMakeLists.txt reads it), so
// keep one `inline constexpr char kDefault...[] = "XXXX";` per line.

namespace wd {

// The band over USB (a CDC ACM serial port).
inline constexpr char kDefaultDeviceVid[] = "1915";
inline constexpr char kDefaultDevicePid[] = "521A";
// The BLE dongle (a USB-to-UART bridge).
inline constexpr char kDefaultDongleVid[] = "10C4";
inline constexpr char kDefaultDonglePid[] = "EA60";
// The band while its DFU bootloader runs.
inline constexpr char kDefaultDfuVid[] = "1915";
inline constexpr char kDefaultDfuPid[] = "521F";

} // namespace wd
