#pragma once
// The band's four kinds of stored measurement records and its system (RAS)
// log, as the download, erase and RAS walks address them.
#include <cstdint>

#include "protocol/command_table.h"
#include "protocol/status_text.h"

namespace wd::data {

constexpr int kKindCount = 4;

struct KindInfo {
    uint8_t code;          // kind code in the payload of 0x24, 0x25 and 0x26
    const char *csvSuffix; // file name ending
    int recordSize;        // bytes per record
    int marker;            // first byte of a valid record, -1 when the kind has none
    const char *rawPrefix; // prefix of the raw copy file
    int eraseSteps;        // erase steps counted per kind when "EraseAllFlag" is set
    const char *closeLog;  // diagnostic line written when the kind's file is closed
};

// Indexed by the walk position 0..3 (1-second, 96-millisecond, 1-minute, user).
// Kind code 3 is the RAS log and never appears in this walk.
inline constexpr KindInfo kKinds[kKindCount] = {
    {0, "_1s.csv", 40, 0xA6, "data1s", 29, "CFormDataLog::vClose1SDataCsvFile\r\n"},
    {1, "_96ms.csv", 52, 0xD6, "data32ms", 450, "CFormDataLog::vClose96MSDataCsvFile\r\n"},
    {2, "_1m.csv", 40, 0xA6, "data1m", 5, "CFormDataLog::vClose1MDataCsvFile\r\n"},
    {4, "_user.csv", 8, -1, "datauser", 5, "CFormDataLog::vCloseUserDataCsvFile\r\n"},
};

// The RAS log: kind code 3 of the LOG commands, 8-byte records without marker.
constexpr uint8_t kRasKindCode = 3;
constexpr int kRasRecordSize = 8;
constexpr int kRasEraseSteps = 5;

// Command and acknowledgement codes of the stored-data exchange: the
// protocol's table is the one place they are written.
namespace cmd {
using namespace wd::protocol::cmd;
constexpr uint8_t AckOffset = wd::protocol::kAckOffset;
} // namespace cmd

// Status byte of an erase acknowledgement while the band has more to erase.
constexpr uint8_t kEraseMore = wd::protocol::kStatusEraseNotFinished;

// String ids of the texts this module shows.
namespace str {
constexpr int EraseAfterDownloadQuestion = 109; // "取得完了しました。シリアル番号%sであるWR2のデータを削除しますか？"
constexpr int EraseQuestion = 115;  // "シリアル番号%sであるWR2のデータを削除しますか？"
constexpr int DataTotalError = 129; // "データトータルチェックサムエラー!"
constexpr int NoStoredData = 161;   // "WR2にデータがストレージされていません。"
} // namespace str

} // namespace wd::data
