/*
 * Lays out a frame around its payload and closes it with the checksum.
 */
#include "protocol/frame_codec.h"
#include <cstring>
#include "protocol/byte_block_ops.h"

namespace wd::frame {
uint16_t Checksum(uint8_t code, const uint8_t *payload, size_t len, uint16_t seed)
{
    return static_cast<uint16_t>(static_cast<uint64_t>(seed) + code + wd::bytes::Sum(payload, len));
}

size_t Encode(uint8_t *out, uint8_t start, uint8_t code, const uint8_t *payload, size_t len)
{
    // Counts the code byte too: 300 payload bytes give 301, stored as 0x2D, 0x01.
    const uint16_t l = static_cast<uint16_t>(len + 1);
    out[0] = start;
    out[1] = static_cast<uint8_t>(l & 0xFF);
    out[2] = static_cast<uint8_t>(l >> 8);
    out[3] = code;
    if (len && out + 4 != payload)
        std::memmove(out + 4, payload, len);
    // Sums the copy in out, because the move may have overwritten an overlapping source.
    const uint16_t cs = Checksum(code, out + 4, len);
    out[4 + len] = static_cast<uint8_t>(cs & 0xFF);
    out[5 + len] = static_cast<uint8_t>(cs >> 8);
    return len + kOverhead;
}
} // namespace wd::frame
