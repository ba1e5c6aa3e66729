/*
 * Builds the band's outgoing frames byte by byte, with a trailer from Sum, and recognises the
 * host's identifier.
 */
#include "sim/wire.h"

#include <cstring>

namespace wd::sim::wire {

uint16_t Sum(uint8_t code, const uint8_t *payload, size_t n)
{
    uint32_t sum = code;
    for (size_t i = 0; i < n; ++i)
        sum += payload[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

QByteArray BandFrame(uint8_t code, const uint8_t *payload, size_t n)
{
    // L counts the code byte too: a 3-byte payload gives L = 4, sent as 04 00, in a frame of 9
    // bytes.
    const size_t l = n + 1;
    QByteArray f;
    f.reserve(static_cast<qsizetype>(n + kOverhead));
    f.append(static_cast<char>(kBandStart));
    f.append(static_cast<char>(l & 0xFF));
    f.append(static_cast<char>((l >> 8) & 0xFF));
    f.append(static_cast<char>(code));
    if (n)
        f.append(reinterpret_cast<const char *>(payload), static_cast<qsizetype>(n));
    const uint16_t sum = Sum(code, payload, n);
    f.append(static_cast<char>(sum & 0xFF));
    f.append(static_cast<char>(sum >> 8));
    return f;
}

bool IsHostId(const uint8_t *p, size_t n)
{
    // The length is compared first, so memcmp never reads past a shorter payload.
    return n == sizeof kHostId && std::memcmp(p, kHostId, sizeof kHostId) == 0;
}

} // namespace wd::sim::wire
