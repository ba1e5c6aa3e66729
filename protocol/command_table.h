#pragma once
// The band's command and acknowledgement codes with the names the protocol
// log shows after "**". There are two generations of codes: the older set
// (0x01-0x12, acknowledged by 0x41-0x53) still carries the clock, the serial
// number, reset and mode change; the newer set (0x21-0x3B, acknowledged by
// 0x61-0x7C) carries everything else. An acknowledgement code is the command
// code plus 0x40; 0x53 and 0x7C are general "operation ended" results.
#include <cstdint>

namespace wd::protocol {
constexpr uint8_t kAckOffset = 0x40;
constexpr uint8_t kAckEndOld = 0x53;
constexpr uint8_t kAckEndNew = 0x7C;
// Content frames whose payload bytes count in the running data total.
constexpr uint8_t kAckStorageDataContent = 0x64;
constexpr uint8_t kAckSystemLogContent = 0x74;

constexpr uint8_t AckCodeFor(uint8_t command) { return static_cast<uint8_t>(command + kAckOffset); }

// Name of a command code for the send log line; "" for codes without one.
const char *CommandLogName(uint32_t code);
// Name of an acknowledgement code for the receive log line; "" for codes
// without one.
const char *AckLogName(uint32_t code);
} // namespace wd::protocol
