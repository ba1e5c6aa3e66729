#pragma once
// The texts a firmware update shows: its result texts by result index (a
// failure type t gives index t + 1, a package result r index r + 1), the
// status lines and the end message.
#include <QString>

#include "app/language.h"

namespace wd::fw {

// Failure types of a run (package results 3-8 are failure types too).
enum DfuFailure : int {
    kFailCrc = 9,         // "DFU Error CheckSum!"
    kFailUnknownAck = 10, // "DFU Unknown Ack!"
    kFailAckTimeout = 11, // "DFU Ack Timeout!"
    kFailAckError = 15,   // "DFU Ack Error!"
};
// Result index of a lost link or a port error.
inline constexpr int kResultPlugOut = 13; // "DFU Device PlugOut!"
// Result index of a run the user stopped ("中断").
inline constexpr int kResultStopped = 20;

// The text of a result index; empty for indexes without one.
QString DfuResultText(int resultIndex);

// "FWアップデート成功 [ 01 M 05 S ]" or "FWアップデート失敗 [ 00 M 20 S ] DFU Ack Timeout!".
QString DfuEndMessage(bool success, qint64 elapsedMs, int resultIndex);

// Status lines of the view (translated where they are shown).
inline constexpr wd::TrText kStatusDfuInit{QT_TRANSLATE_NOOP("WrenDesk", "DFU初期化...")};
inline constexpr wd::TrText kStatusInitPacket{QT_TRANSLATE_NOOP("WrenDesk", "InitPacketファイル送信中...")};
inline constexpr wd::TrText kStatusImage{QT_TRANSLATE_NOOP("WrenDesk", "バイナリファイル送信中...")};
inline constexpr wd::TrText kStatusDone{QT_TRANSLATE_NOOP("WrenDesk", "DFU完了!")};

// Texts of the update button's own checks.
inline constexpr wd::TrText kTextChooseFirst{QT_TRANSLATE_NOOP(
    "WrenDesk", "アップデート用のファームウェアを選択してから、「アップデート」をクリックしてください。")};
inline const QString kTextFileNotFound = QStringLiteral("DFU File not found!");
inline const QString kTextFileDataError = QStringLiteral("DFU File Data Error!");

} // namespace wd::fw
