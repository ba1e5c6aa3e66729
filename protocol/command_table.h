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

// The commands the program sends, by name. The older set is used for the
// clock, the serial number, reset and mode change only.
namespace cmd {
constexpr uint8_t SetClock = 0x07;
constexpr uint8_t SetSerialNo = 0x0B;
constexpr uint8_t GetSerialNo = 0x0C; // the connection check
constexpr uint8_t ResetSoftware = 0x0F;
constexpr uint8_t ChangeMode = 0x10;
constexpr uint8_t SetUserParam = 0x21;
constexpr uint8_t GetUserParam = 0x22;
constexpr uint8_t GetStorageInfo = 0x23;
constexpr uint8_t GetStorageContent = 0x24;
constexpr uint8_t GetStorageEnd = 0x25;
constexpr uint8_t EraseStorage = 0x26;
constexpr uint8_t SetAdvertiseId = 0x27;
constexpr uint8_t StartSensing = 0x28;
constexpr uint8_t StopSensing = 0x29;
constexpr uint8_t SendSensingData = 0x2A;
constexpr uint8_t SetTag = 0x2B;
constexpr uint8_t GetTagAndAdvertiseId = 0x2C;
constexpr uint8_t SetSysParam = 0x2D;
constexpr uint8_t GetSysParam = 0x2E;
constexpr uint8_t SetCalData = 0x2F;
constexpr uint8_t GetCalData = 0x30;
constexpr uint8_t SetModeParam = 0x31;
constexpr uint8_t GetModeParam = 0x32;
constexpr uint8_t GetRasInfo = 0x33;
constexpr uint8_t GetRasContent = 0x34;
constexpr uint8_t GetRasEnd = 0x35;
constexpr uint8_t EraseRas = 0x36;
constexpr uint8_t SetPwiParam = 0x37;
constexpr uint8_t GetPwiParam = 0x38;
constexpr uint8_t GpsFileAddress = 0x39;
constexpr uint8_t GpsFileData = 0x3A;
constexpr uint8_t GpsStartUpdate = 0x3B;
} // namespace cmd

// The acknowledgements, by name: each is its command's code plus 0x40.
namespace ack {
constexpr uint8_t SetClock = AckCodeFor(cmd::SetClock);
constexpr uint8_t SetSerialNo = AckCodeFor(cmd::SetSerialNo);
constexpr uint8_t GetSerialNo = AckCodeFor(cmd::GetSerialNo);
constexpr uint8_t ResetSoftware = AckCodeFor(cmd::ResetSoftware);
constexpr uint8_t ChangeMode = AckCodeFor(cmd::ChangeMode);
constexpr uint8_t EndOld = kAckEndOld;
constexpr uint8_t SetUserParam = AckCodeFor(cmd::SetUserParam);
constexpr uint8_t GetUserParam = AckCodeFor(cmd::GetUserParam);
constexpr uint8_t GetStorageInfo = AckCodeFor(cmd::GetStorageInfo);
constexpr uint8_t GetStorageContent = AckCodeFor(cmd::GetStorageContent);
constexpr uint8_t GetStorageEnd = AckCodeFor(cmd::GetStorageEnd);
constexpr uint8_t EraseStorage = AckCodeFor(cmd::EraseStorage);
constexpr uint8_t SetAdvertiseId = AckCodeFor(cmd::SetAdvertiseId);
constexpr uint8_t StartSensing = AckCodeFor(cmd::StartSensing);
constexpr uint8_t StopSensing = AckCodeFor(cmd::StopSensing);
constexpr uint8_t SensingData = AckCodeFor(cmd::SendSensingData);
constexpr uint8_t SetTag = AckCodeFor(cmd::SetTag);
constexpr uint8_t GetTagAndAdvertiseId = AckCodeFor(cmd::GetTagAndAdvertiseId);
constexpr uint8_t SetSysParam = AckCodeFor(cmd::SetSysParam);
constexpr uint8_t GetSysParam = AckCodeFor(cmd::GetSysParam);
constexpr uint8_t SetCalData = AckCodeFor(cmd::SetCalData);
constexpr uint8_t GetCalData = AckCodeFor(cmd::GetCalData);
constexpr uint8_t SetModeParam = AckCodeFor(cmd::SetModeParam);
constexpr uint8_t GetModeParam = AckCodeFor(cmd::GetModeParam);
constexpr uint8_t GetRasInfo = AckCodeFor(cmd::GetRasInfo);
constexpr uint8_t GetRasContent = AckCodeFor(cmd::GetRasContent);
constexpr uint8_t GetRasEnd = AckCodeFor(cmd::GetRasEnd);
constexpr uint8_t EraseRas = AckCodeFor(cmd::EraseRas);
constexpr uint8_t SetPwiParam = AckCodeFor(cmd::SetPwiParam);
constexpr uint8_t GetPwiParam = AckCodeFor(cmd::GetPwiParam);
constexpr uint8_t GpsFileAddress = AckCodeFor(cmd::GpsFileAddress);
constexpr uint8_t GpsFileData = AckCodeFor(cmd::GpsFileData);
constexpr uint8_t GpsStartUpdate = AckCodeFor(cmd::GpsStartUpdate);
constexpr uint8_t EndNew = kAckEndNew;
} // namespace ack

// Name of a command code for the send log line; "" for codes without one.
const char *CommandLogName(uint32_t code);
// Name of an acknowledgement code for the receive log line; "" for codes
// without one.
const char *AckLogName(uint32_t code);
} // namespace wd::protocol
