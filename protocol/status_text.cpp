#include "protocol/status_text.h"

#include "app/message_box.h"
#include "protocol/command_table.h"
#include "protocol/device_link.h"

namespace wd::protocol {
int StatusLength(uint32_t ackCode)
{
    return ackCode < kAckEndOld ? 1 : 5;
}

bool IsErrorAck(uint32_t ackCode, const uint8_t *payload, int32_t length)
{
    return payload && length == StatusLength(ackCode) && payload[0] != 0;
}

bool IsErrorAck(const AckRecord &ack)
{
    return IsErrorAck(ack.nCode, ack.pData, ack.nLength);
}

bool IsEraseNotFinished(uint8_t status, uint32_t ackCode)
{
    return status == kStatusEraseNotFinished && (ackCode == 0x66 || ackCode == 0x76);
}

int StatusStringId(uint8_t status, uint32_t ackCode)
{
    switch (status) {
    case kStatusOk:
        return ackCode == 0x6F ? IDS_CALIBRATION_WRITTEN : IDS_OK;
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
        if (IsEraseNotFinished(status, ackCode))
            return 0;
        return IDS_UNKNOWN_ERROR;
    }
}

QString StatusText(uint8_t status, uint32_t ackCode)
{
    return ProtocolStringText(StatusStringId(status, ackCode));
}

unsigned StatusBoxStyle(uint8_t status)
{
    return wd::MB_OK | (status == kStatusOk ? wd::MB_ICONINFORMATION : wd::MB_ICONSTOP);
}

QString ProtocolStringText(int stringId)
{
    switch (stringId) {
    case IDS_BATTERY_LOW:
        return QStringLiteral("電池残量不足であるため、ご利用できません。充電してからご利用ください。");
    case IDS_STORAGE_FULL:
        return QStringLiteral("ストレージフルであるため、データを削除してから、センシング機能をご利用ください。");
    case IDS_CHECKSUM_ERROR: return QStringLiteral("チェックサムエラー!");
    case IDS_DATA_TOTAL_ERROR: return QStringLiteral("データトータルチェックサムエラー!");
    case IDS_OK: return QStringLiteral("OK!");
    case IDS_COMMAND_ERROR: return QStringLiteral("コマンドエラー!");
    case IDS_ARGUMENT_ERROR: return QStringLiteral("引数エラー!");
    case IDS_PARAMETER_ERROR: return QStringLiteral("パラメータエラー!");
    case IDS_NOT_IN_THIS_MODE: return QStringLiteral("この機能は現在のモードでは利用できません。");
    case IDS_UNKNOWN_ERROR: return QStringLiteral("不明なエラー!");
    case IDS_CALIBRATION_WRITTEN: return QStringLiteral("センサ校正値書き込み完了しました。");
    case IDS_SAVE_FILE_ERROR: return QStringLiteral("Save file error.");
    default: return {};
    }
}
} // namespace wd::protocol
