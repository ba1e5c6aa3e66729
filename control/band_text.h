#pragma once
// Texts exchanged with the band: zero-terminated fields in the local 8-bit
// encoding (serial number, tag, the GPS progress text).
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wd::control {

// Text that the band sent, up to its first zero byte or `max` bytes.
inline QString BandText(const uint8_t *p, int max)
{
    int n = 0;
    while (n < max && p[n] != 0)
        ++n;
    return QString::fromLocal8Bit(reinterpret_cast<const char *>(p), n);
}

// Text for the band in the local 8-bit encoding, cut to its field and
// zero-padded (the views limit the input, so the cut is a last guard).
inline void PutBandText(uint8_t *out, int field, const QString &text)
{
    QByteArray bytes = text.toLocal8Bit();
    std::memcpy(out, bytes.constData(), std::min<int>(field, bytes.size()));
}

} // namespace wd::control
