#pragma once
// The operating-system version code (m_nOsVersion). The program takes only
// one decision on it: 17 or more means a current system, on which the
// Bluetooth interfaces, the interface selection and the agent link are offered.
#include <cstdint>

namespace wd {

// What the two version queries of a Windows system report.
struct OsVersionFacts {
    // The true version query (it sees through compatibility shims).
    bool trueQueryOk = false;
    int trueMajor = 0, trueMinor = 0;
    // The compatibility query used when the true one gives neither 6.3 nor 10.0.
    bool compatQueryOk = false;
    int major = 0, minor = 0;
    bool ntPlatform = true;  // false: the Windows 95 family
    bool workstation = true; // false: a server product
    bool is64Bit = false;
    bool serverR2 = false;
};

inline constexpr int32_t kOsVersionCurrent = 17;

// Maps the reported versions to the code: true NT 6.3 -> 16, NT 10.0 -> 17;
// otherwise from the compatibility query: 4.0 -> 1 (NT) or 2 (95 family),
// 4.10 -> 3, 4.90 -> 4, 5.0 -> 5, 5.1 -> 6, 5.2 -> 7 (64-bit workstation) or
// 8 / 9 (server, 9 with the R2 flag), 6.0 -> 10 / 11 (server),
// 6.1 -> 13 / 12 (server), 6.2 -> 15 / 14 (server), others 0; failed query 18.
int32_t OsVersionCode(const OsVersionFacts &facts);

// The code of the system the program runs on. Linux and macOS are current
// systems and report 17.
int32_t CurrentOsVersionCode();

} // namespace wd
