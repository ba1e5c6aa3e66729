/*
 * Judges the status byte of an acknowledgement and picks the text and icon for its message box.
 * The ack code matters as well as the status: it sets the expected length and changes the meaning
 * of some values. String id 0 means there is nothing to show, and StatusText passes that on as an
 * empty string.
 */
#include "protocol/status_text.h"

#include "app/message_box.h"
#include "app/string_table.h"
#include "protocol/command_table.h"
#include "protocol/device_link.h"

namespace wd::protocol {
int StatusLength(uint32_t ackCode) { return ackCode < kAckEndOld ? 1 : 5; }

bool IsErrorAck(uint32_t ackCode, const uint8_t *payload, int32_t length)
{
    // The exact length separates a status from data: below kAckEndOld, a two-byte reply starting
    // with 5 is no error.
    return payload && length == StatusLength(ackCode) && payload[0] != 0;
}

bool IsErrorAck(const AckRecord &ack) { return IsErrorAck(ack.nCode, ack.pData, ack.nLength); }

bool IsStatusOnlyRefusal(uint32_t ackCode, const uint8_t *payload, int32_t length)
{
    switch (ackCode) {
    case ack::ResetSoftware:
    case ack::StartSensing:
    case ack::GpsFileAddress:
    // Any non-empty length counts here, so a refusal is caught even when its length differs from
    // StatusLength.
    case ack::GpsFileData: return payload && length > 0 && payload[0] != 0;
    default: return false;
    }
}

bool IsEraseNotFinished(uint8_t status, uint32_t ackCode)
{
    return status == kStatusEraseNotFinished && (ackCode == ack::EraseStorage || ackCode == ack::EraseRas);
}

int StatusStringId(uint8_t status, uint32_t ackCode)
{
    switch (status) {
    case kStatusOk: return ackCode == ack::SetCalData ? IDS_CALIBRATION_WRITTEN : IDS_OK;
    case kStatusCommandError:
        // On the general results the operation simply returns to idle.
        return (ackCode == kAckEndOld || ackCode == kAckEndNew) ? 0 : IDS_COMMAND_ERROR;
    case kStatusArgumentError: return IDS_ARGUMENT_ERROR;
    case kStatusParameterError: return IDS_PARAMETER_ERROR;
    case kStatusChecksumError: return IDS_CHECKSUM_ERROR;
    case kStatusNotInThisMode: return IDS_NOT_IN_THIS_MODE;
    case kStatusStorageFull: return IDS_STORAGE_FULL;
    case kStatusBatteryLow: return IDS_BATTERY_LOW;
    case kStatusSaveFileError: return IDS_SAVE_FILE_ERROR;
    default:
        // An unfinished erase gets no text; the same status under another code ends as the unknown
        // error.
        if (IsEraseNotFinished(status, ackCode))
            return 0;
        return IDS_UNKNOWN_ERROR;
    }
}

QString StatusText(uint8_t status, uint32_t ackCode)
{
    const int id = StatusStringId(status, ackCode);
    return id ? wd::LoadString(id) : QString();
}

unsigned StatusBoxStyle(uint8_t status)
{
    return wd::MB_OK | (status == kStatusOk ? wd::MB_ICONINFORMATION : wd::MB_ICONSTOP);
}

} // namespace wd::protocol
