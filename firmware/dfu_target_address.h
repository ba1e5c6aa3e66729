#pragma once
// Where a band's bootloader shows up over Bluetooth: at the band's own
// address plus one in its last byte (lower case), named "DfuTarg".
#include <QString>

namespace wd::fw {

// Used when no band is selected in the Bluetooth list.
inline const QString kDfuFallbackAddress = QStringLiteral("c6a1b2c3d4e6");

// Lower-cases the address and adds one to its last two hexadecimal digits:
// the last digit goes '9' -> 'a', 'f' -> '0' with a carry into the digit
// before it, which goes '9' -> 'a', 'f' -> '0' (no further carry),
// otherwise + 1. An empty address gives the fallback.
QString DfuTargetAddress(const QString &bandAddress);

} // namespace wd::fw
