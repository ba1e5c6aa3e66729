#pragma once
// The band's own side of the frame format, written for the band and kept
// apart from the host's codec on purpose: a layout or checksum fault made on
// one side shows as a refused frame on the other instead of agreeing with it.
//
//   offset 0      start byte: 0x7E from the host, 0x7D from the band
//   offset 1..2   L, little-endian: the code byte plus the payload
//   offset 3      command or acknowledgement code
//   offset 4      payload, L - 1 bytes
//   offset L + 3  16-bit sum of the code and payload bytes, little-endian
// No stuffing and no terminator: the length alone finds a frame's end.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace wd::sim::wire {

constexpr uint8_t kHostStart = 0x7E;
constexpr uint8_t kBandStart = 0x7D;
constexpr size_t kOverhead = 6; // start, length, code, checksum
// The payload of every command without parameters.
constexpr char kHostId[8] = {'W', 'r', 'e', 'n', 'D', 'k', 'P', 'C'};
constexpr uint8_t kAckOffset = 0x40;

// Sum of the code byte and the payload bytes, modulo 65536.
uint16_t Sum(uint8_t code, const uint8_t *payload, size_t n);

// A whole frame with the band's start byte.
QByteArray BandFrame(uint8_t code, const uint8_t *payload, size_t n);

// True when `p` holds exactly the host identifier.
bool IsHostId(const uint8_t *p, size_t n);

} // namespace wd::sim::wire
