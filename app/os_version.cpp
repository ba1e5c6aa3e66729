/*
 * Turns a reported Windows version into one small code. CurrentOsVersionCode gathers the facts and
 * OsVersionCode maps them without asking the system itself, so a mapping can be tried for a system
 * other than the running one. Outside Windows the mapping is skipped and a constant is returned.
 */
#include "app/os_version.h"

#include <QOperatingSystemVersion>
#include <QSysInfo>

namespace wd {

int32_t OsVersionCode(const OsVersionFacts &f)
{
    if (f.trueQueryOk) {
        if (f.trueMajor == 6 && f.trueMinor == 3)
            return 16;
        if (f.trueMajor == 10 && f.trueMinor == 0)
            return 17;
    }
    if (!f.compatQueryOk)
        return 18;
    // The minor number gets two digits: 6.1 becomes 601 and 4.90 becomes 490.
    const int v = f.major * 100 + f.minor;
    switch (v) {
    case 400: return f.ntPlatform ? 1 : 2;
    case 410: return 3;
    case 490: return 4;
    case 500: return 5;
    case 501: return 6;
    case 502:
        if (f.workstation && f.is64Bit)
            return 7;
        // A 32-bit workstation reporting 5.2 also lands here and gets 8 unless serverR2 is set.
        return f.serverR2 ? 9 : 8;
    case 600: return f.workstation ? 10 : 11;
    case 601: return f.workstation ? 13 : 12;
    case 602: return f.workstation ? 15 : 14;
    default: return 0;
    }
}

int32_t CurrentOsVersionCode()
{
#ifdef Q_OS_WIN
    // Qt reads the true version numbers; the compatibility answer is the same.
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    OsVersionFacts f;
    // A major number of 0 counts as both queries failing, which yields 18.
    f.trueQueryOk = f.compatQueryOk = v.majorVersion() > 0;
    f.trueMajor = f.major = v.majorVersion();
    f.trueMinor = f.minor = v.minorVersion();
    f.workstation = !QSysInfo::productType().contains(QLatin1String("server"), Qt::CaseInsensitive);
    f.is64Bit = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
    // Windows 11 still reports NT 10.0.
    return OsVersionCode(f);
#else
    return kOsVersionCurrent;
#endif
}

} // namespace wd
