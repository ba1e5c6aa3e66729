#pragma once
// The band's frame: start byte, 16-bit length (code + payload), code, payload,
// 16-bit checksum of code and payload. Little-endian, no escaping.
#include <cstddef>
#include <cstdint>

namespace wd::frame {
constexpr uint8_t kHostStart = 0x7E;   // host -> band
constexpr uint8_t kDeviceStart = 0x7D; // band -> host
constexpr int kHeaderSize = 4;         // start, length (2), code
constexpr int kOverhead = 6;           // header + checksum
constexpr int kMaxPayload = 16388;     // largest payload a length field may announce
constexpr char kHostId[8] = {'W', 'r', 'e', 'n', 'D', 'k', 'P', 'C'};

// Sum of the bytes as unsigned 8-bit values, modulo 65536.
uint16_t Checksum(uint8_t code, const uint8_t *payload, size_t len, uint16_t seed = 0);

// Writes a complete frame into `out` (room for len + 6 bytes) and returns its
// length. The payload may already sit at out + 4 (frames built in place).
size_t Encode(uint8_t *out, uint8_t start, uint8_t code, const uint8_t *payload, size_t len);
} // namespace wd::frame
