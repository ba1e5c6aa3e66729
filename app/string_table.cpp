#include "app/string_table.h"

#include <QHash>

namespace wd {
namespace {

struct Entry {
    int id;
    const char *text; // UTF-8
};

constexpr Entry kStrings[] = {
    // Startup
    {100, "OLE の初期化に失敗しました。OLE ライブラリのバージョンが正しいことを確認してください。"},
    {165, "プログラムはすでに実行中です"},
    // Function button pane captions (the ids are the buttons' command ids)
    {101, "時刻設定"},
    {102, "FWアップデート"},
    {103, "センサ校正値書き込み"},
    {104, "リセット"},
    {105, "シリアル番号設定"},
    {106, "Bluetooth接続／切断"},
    {107, "センシング開始"},
    {108, "ユーティリティ"},
    {118, "センシング停止"},
    {168, "TAG設定"},
    {189, "Mode設定"},
    {191, "Advertise ID設定"},
    // Data download and erase questions
    {109, "取得完了しました。シリアル番号%sであるWR2のデータを削除しますか？"},
    {115, "シリアル番号%sであるWR2のデータを削除しますか？"},
    // Device list
    {110, "接続"},
    {111, "切断"},
    {112, "PCと接続するデバイスがない"},
    {113, "接続するデバイスを選択してください"},
    {114, "%s と接続中..."},
    {120, "スキャン"},
    // Reset question
    {117, "WR2をリセットしますか？"},
    // Bluetooth data logging menu item
    {121, "Bluetooth送信データ取得開始"},
    {122, "Bluetooth送信データ取得停止"},
    // Band status texts
    {123, "電池残量不足であるため、ご利用できません。充電してからご利用ください。"},
    {124, "ストレージフルであるため、データを削除してから、センシング機能をご利用ください。"},
    {126, "チェックサムエラー!"},
    {129, "データトータルチェックサムエラー!"},
    {130, "OK!"},
    {131, "コマンドエラー!"},
    {132, "引数エラー!"},
    {133, "パラメータエラー!"},
    {134, "この機能は現在のモードでは利用できません。"},
    {135, "不明なエラー!"},
    {194, "Save file error."},
    // Status lines and progress texts
    {149, "データ削除中..."},
    {150, "データ削除完了!"},
    {153, "FWリセット中..."},
    {156, "中断中..."},
    {157, "接続中..."},
    {158, "スキャン中..."},
    {161, "WR2にデータがストレージされていません。"},
    // Firmware, agent, connection
    {164, "アップデート用のファームウェアを選択してから、「アップデート」をクリックしてください。"},
    {166, "センサ校正値書き込み完了しました。"},
    {171, "プロキシを起動できませんでした。"},
    {172, "Time out for connecting!"},
    {174, "Bluetoothデバイスが見つかりませんでした。パソコンとWR2のBluetoothがオンになっていることをご確認ください。"},
    // Passwords
    {190, "パスワードエラー"},
    // GPS download mode
    {195, "GPS FWを更新するとすべての記録データが消去されます。まずデータをバックアップして、更新を確定してください。"},
    // Menu item texts, by command id
    {32771, "インターフェース選択"},
    {32772, "使用者用パラメータ設定"},
    {32773, "使用者用パラメータ取得"},
    {32774, "データ取得"},
    {32775, "データ削除"},
    {32776, "ユーティリティ"},
    {32777, "Bluetooth送信データ取得開始"},
    {32784, "Mode Select"},
    {32786, "RAS収集・消去"},
    {32792, "通知"},
    {32794, "管理者用パラメータ設定"},
    {32797, "管理者用パラメータ取得"},
    {32799, "管理者用パスワード設定"},
    {32800, "Reset Admin PSW"},
    {32801, "身体作業強度パラメータ設定"},
    {32802, "身体作業強度パラメータ取得"},
    {57664, "バージョン情報"},
    {57665, "閉じる"},
    // Application title: caption of every message box
    {IDS_APP_TITLE, "WR2 パラメータ設定ツール"},
};

const QHash<int, QString> &Table()
{
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        for (const Entry &e : kStrings)
            t.insert(e.id, QString::fromUtf8(e.text));
        return t;
    }();
    return table;
}

} // namespace

QString LoadString(int id) { return Table().value(id); }
bool HasString(int id) { return Table().contains(id); }

} // namespace wd
