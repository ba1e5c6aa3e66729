#pragma once
// Status codes that the band reports in the first payload byte of an
// acknowledgement, the rule that tells an error report from a reply, and the
// text the user is shown for each status (with its string-table id).
#include <QString>
#include <cstdint>

struct AckRecord;

namespace wd::protocol {
// Statuses with a meaning of their own.
constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusCommandError = 1;
constexpr uint8_t kStatusArgumentError = 2;
constexpr uint8_t kStatusParameterError = 3;
constexpr uint8_t kStatusChecksumError = 4;
constexpr uint8_t kStatusNotInThisMode = 5;
constexpr uint8_t kStatusStorageFull = 6;
constexpr uint8_t kStatusBatteryLow = 7;
constexpr uint8_t kStatusSaveFileError = 9;
constexpr uint8_t kStatusEraseNotFinished = 16; // erase acknowledgements only

// String-table ids (app/string_table) of the texts shown for the statuses.
constexpr int IDS_BATTERY_LOW = 123;
constexpr int IDS_STORAGE_FULL = 124;
constexpr int IDS_CHECKSUM_ERROR = 126;
constexpr int IDS_DATA_TOTAL_ERROR = 129;
constexpr int IDS_OK = 130;
constexpr int IDS_COMMAND_ERROR = 131;
constexpr int IDS_ARGUMENT_ERROR = 132;
constexpr int IDS_PARAMETER_ERROR = 133;
constexpr int IDS_NOT_IN_THIS_MODE = 134;
constexpr int IDS_UNKNOWN_ERROR = 135;
constexpr int IDS_CALIBRATION_WRITTEN = 166;
constexpr int IDS_SAVE_FILE_ERROR = 194;

// Length of a status-only payload: one byte for the older acknowledgements
// (below 0x53), five for 0x53 and the newer set.
int StatusLength(uint32_t ackCode);

// An acknowledgement is an error report when its payload is exactly a status
// payload and the status byte is not 0. Any other length is a reply.
bool IsErrorAck(uint32_t ackCode, const uint8_t *payload, int32_t length);
bool IsErrorAck(const AckRecord &ack);

// A refusal in a reply that carries nothing but its status, whatever the
// reply's length: the reset (0x4F), the start of sensing (0x68) and the GPS
// address and block replies (0x79, 0x7A). Acting on such a reply as a success
// would erase after a refused reset or write GPS blocks the band turned down.
bool IsStatusOnlyRefusal(uint32_t ackCode, const uint8_t *payload, int32_t length);

// True for the erase acknowledgements (0x66, 0x76) reporting that the band
// has more to erase: the erase command is sent again and nothing is shown.
bool IsEraseNotFinished(uint8_t status, uint32_t ackCode);

// String id shown for `status` after acknowledgement `ackCode`, or 0 when
// nothing is shown (status 1 on a general end-of-operation acknowledgement,
// status 16 on an erase acknowledgement).
int StatusStringId(uint8_t status, uint32_t ackCode = 0);
// The string-table text of StatusStringId; empty when nothing is shown.
QString StatusText(uint8_t status, uint32_t ackCode = 0);
// Message-box style: information icon for success, error icon otherwise.
unsigned StatusBoxStyle(uint8_t status);
} // namespace wd::protocol
