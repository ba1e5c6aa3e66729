#pragma once
// The user-visible texts of the operation control and device list, by the
// string ids the program's log and documentation use for them.
#include <QString>

namespace wd::control {
enum TextId : int {
    kStrSensingStart = 107, // "センシング開始"
    kStrEraseAfterDownload = 109, // "取得完了しました。シリアル番号%sであるWR2のデータを削除しますか？"
    kStrConnect = 110,       // "接続"
    kStrDisconnect = 111,    // "切断"
    kStrNoDevice = 112,      // "PCと接続するデバイスがない"
    kStrSelectDevice = 113,  // "接続するデバイスを選択してください"
    kStrConnectedTo = 114,   // "%s と接続中..."
    kStrEraseQuestion = 115, // "シリアル番号%sであるWR2のデータを削除しますか？"
    kStrResetQuestion = 117, // "WR2をリセットしますか？"
    kStrSensingStop = 118,   // "センシング停止"
    kStrScan = 120,          // "スキャン"
    kStrBatteryLow = 123,
    kStrStorageFull = 124,
    kStrChecksumError = 126,
    kStrDataTotalError = 129,
    kStrOk = 130,
    kStrCommandError = 131,
    kStrArgumentError = 132,
    kStrParameterError = 133,
    kStrNotInThisMode = 134,
    kStrUnknownError = 135,
    kStrNoStoredData = 161,
    kStrCalibrationWritten = 166,
    kStrNoBleDevice = 174,
    kStrSaveFileError = 194,
};

// The string-table text of `id`; empty for an id the table does not hold.
QString Text(int id);

// The reset question: string 117, and on a second line that the reset is
// followed by erasing everything the band has stored.
QString ResetQuestionText();
} // namespace wd::control
