#include "control/control_texts.h"

#include <QHash>

namespace wd::control {
QString Text(int id)
{
    static const QHash<int, QString> texts = {
        {kStrSensingStart, QStringLiteral("センシング開始")},
        {kStrEraseAfterDownload, QStringLiteral("取得完了しました。シリアル番号%sであるWR2のデータを削除しますか？")},
        {kStrConnect, QStringLiteral("接続")},
        {kStrDisconnect, QStringLiteral("切断")},
        {kStrNoDevice, QStringLiteral("PCと接続するデバイスがない")},
        {kStrSelectDevice, QStringLiteral("接続するデバイスを選択してください")},
        {kStrConnectedTo, QStringLiteral("%s と接続中...")},
        {kStrEraseQuestion, QStringLiteral("シリアル番号%sであるWR2のデータを削除しますか？")},
        {kStrResetQuestion, QStringLiteral("WR2をリセットしますか？")},
        {kStrSensingStop, QStringLiteral("センシング停止")},
        {kStrScan, QStringLiteral("スキャン")},
        {kStrBatteryLow, QStringLiteral("電池残量不足であるため、ご利用できません。充電してからご利用ください。")},
        {kStrStorageFull, QStringLiteral("ストレージフルであるため、データを削除してから、センシング機能をご利用ください。")},
        {kStrChecksumError, QStringLiteral("チェックサムエラー!")},
        {kStrDataTotalError, QStringLiteral("データトータルチェックサムエラー!")},
        {kStrOk, QStringLiteral("OK!")},
        {kStrCommandError, QStringLiteral("コマンドエラー!")},
        {kStrArgumentError, QStringLiteral("引数エラー!")},
        {kStrParameterError, QStringLiteral("パラメータエラー!")},
        {kStrNotInThisMode, QStringLiteral("この機能は現在のモードでは利用できません。")},
        {kStrUnknownError, QStringLiteral("不明なエラー!")},
        {kStrNoStoredData, QStringLiteral("WR2にデータがストレージされていません。")},
        {kStrCalibrationWritten, QStringLiteral("センサ校正値書き込み完了しました。")},
        {kStrNoBleDevice, QStringLiteral("Bluetoothデバイスが見つかりませんでした。パソコンとWR2のBluetoothがオンになっていることをご確認ください。")},
        {kStrSaveFileError, QStringLiteral("Save file error.")},
    };
    return texts.value(id);
}
} // namespace wd::control
