#pragma once
// The texts a firmware update shows: its result texts by result index (a
// failure type t gives index t + 1, a package result r index r + 1), the
// status lines and the end message.
#include <QString>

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

// The text of a result index; empty for indexes without one.
QString DfuResultText(int resultIndex);

// "FWアップデート成功 [ 01 M 05 S ]" or "FWアップデート失敗 [ 00 M 20 S ] DFU Ack Timeout!".
QString DfuEndMessage(bool success, qint64 elapsedMs, int resultIndex);

// Status lines of the view.
inline const QString kStatusDfuInit = QStringLiteral("DFU初期化...");
inline const QString kStatusInitPacket = QStringLiteral("InitPacketファイル送信中...");
inline const QString kStatusImage = QStringLiteral("バイナリファイル送信中...");
inline const QString kStatusDone = QStringLiteral("DFU完了!");

// Texts of the update button's own checks.
inline const QString kTextChooseFirst =
    QStringLiteral("アップデート用のファームウェアを選択してから、「アップデート」をクリックしてください。");
inline const QString kTextFileNotFound = QStringLiteral("DFU File not found!");
inline const QString kTextFileDataError = QStringLiteral("DFU File Data Error!");

} // namespace wd::fw
