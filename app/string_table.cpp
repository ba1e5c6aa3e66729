/*
 * Looks up the program's texts by number. The texts sit in a constant array that is copied once
 * into a hash, and LoadString, StringIds and HasString all read that hash. Only the Japanese
 * source text is kept; LoadString passes it through Tr on every call, so no translated text is
 * held here. After the first use the hash is not changed again.
 */
#include "app/string_table.h"

#include <QHash>
#include <algorithm>

#include "app/language.h"

namespace wd {
namespace {

// Holds a bare pointer, which is enough because the texts are string literals and live as long as
// the program.
struct Entry {
    int id;
    const char *text; // UTF-8, Japanese: translated when it is looked up
};

// QT_TRANSLATE_NOOP leaves the literal as it is and only marks it for Qt's translation tools under
// the context "WrenDesk", so a text added without it would not be collected for translation. The
// order of the rows does not matter for a lookup, but each id must be used once. Several texts,
// such as 109, 114 and 115, contain %s: LoadString does not fill it in, so the caller has to, and
// a translation must keep it.
constexpr Entry kStrings[] = {
    // Startup
    {100,
     QT_TRANSLATE_NOOP("WrenDesk",
                       "OLE の初期化に失敗しました。OLE ライブラリのバージョンが正しいことを確認してください。")},
    {165, QT_TRANSLATE_NOOP("WrenDesk", "プログラムはすでに実行中です")},
    // Function button pane captions (the ids are the buttons' command ids)
    {101, QT_TRANSLATE_NOOP("WrenDesk", "時刻設定")},
    {102, QT_TRANSLATE_NOOP("WrenDesk", "FWアップデート")},
    {103, QT_TRANSLATE_NOOP("WrenDesk", "センサ校正値書き込み")},
    {104, QT_TRANSLATE_NOOP("WrenDesk", "リセット")},
    {105, QT_TRANSLATE_NOOP("WrenDesk", "シリアル番号設定")},
    {106, QT_TRANSLATE_NOOP("WrenDesk", "Bluetooth接続／切断")},
    {107, QT_TRANSLATE_NOOP("WrenDesk", "センシング開始")},
    {108, QT_TRANSLATE_NOOP("WrenDesk", "ユーティリティ")},
    {118, QT_TRANSLATE_NOOP("WrenDesk", "センシング停止")},
    {168, QT_TRANSLATE_NOOP("WrenDesk", "TAG設定")},
    {189, QT_TRANSLATE_NOOP("WrenDesk", "Mode設定")},
    {191, QT_TRANSLATE_NOOP("WrenDesk", "Advertise ID設定")},
    // Data download and erase questions
    {109, QT_TRANSLATE_NOOP("WrenDesk", "取得完了しました。シリアル番号%sであるWR2のデータを削除しますか？")},
    {115, QT_TRANSLATE_NOOP("WrenDesk", "シリアル番号%sであるWR2のデータを削除しますか？")},
    // Device list
    {110, QT_TRANSLATE_NOOP("WrenDesk", "接続")},
    {111, QT_TRANSLATE_NOOP("WrenDesk", "切断")},
    {112, QT_TRANSLATE_NOOP("WrenDesk", "PCと接続するデバイスがない")},
    {113, QT_TRANSLATE_NOOP("WrenDesk", "接続するデバイスを選択してください")},
    {114, QT_TRANSLATE_NOOP("WrenDesk", "%s と接続中...")},
    {120, QT_TRANSLATE_NOOP("WrenDesk", "スキャン")},
    // Reset question
    {117, QT_TRANSLATE_NOOP("WrenDesk", "WR2をリセットしますか？")},
    // Bluetooth data logging menu item
    {121, QT_TRANSLATE_NOOP("WrenDesk", "Bluetooth送信データ取得開始")},
    {122, QT_TRANSLATE_NOOP("WrenDesk", "Bluetooth送信データ取得停止")},
    // Band status texts
    {123, QT_TRANSLATE_NOOP("WrenDesk", "電池残量不足であるため、ご利用できません。充電してからご利用ください。")},
    {124,
     QT_TRANSLATE_NOOP("WrenDesk", "ストレージフルであるため、データを削除してから、センシング機能をご利用ください。")},
    {126, QT_TRANSLATE_NOOP("WrenDesk", "チェックサムエラー!")},
    {129, QT_TRANSLATE_NOOP("WrenDesk", "データトータルチェックサムエラー!")},
    {130, QT_TRANSLATE_NOOP("WrenDesk", "OK!")},
    {131, QT_TRANSLATE_NOOP("WrenDesk", "コマンドエラー!")},
    {132, QT_TRANSLATE_NOOP("WrenDesk", "引数エラー!")},
    {133, QT_TRANSLATE_NOOP("WrenDesk", "パラメータエラー!")},
    {134, QT_TRANSLATE_NOOP("WrenDesk", "この機能は現在のモードでは利用できません。")},
    {135, QT_TRANSLATE_NOOP("WrenDesk", "不明なエラー!")},
    {194, QT_TRANSLATE_NOOP("WrenDesk", "Save file error.")},
    // Status lines and progress texts
    {149, QT_TRANSLATE_NOOP("WrenDesk", "データ削除中...")},
    {150, QT_TRANSLATE_NOOP("WrenDesk", "データ削除完了!")},
    {153, QT_TRANSLATE_NOOP("WrenDesk", "FWリセット中...")},
    {156, QT_TRANSLATE_NOOP("WrenDesk", "中断中...")},
    {157, QT_TRANSLATE_NOOP("WrenDesk", "接続中...")},
    {158, QT_TRANSLATE_NOOP("WrenDesk", "スキャン中...")},
    {161, QT_TRANSLATE_NOOP("WrenDesk", "WR2にデータがストレージされていません。")},
    // Firmware, agent, connection
    {164,
     QT_TRANSLATE_NOOP("WrenDesk",
                       "アップデート用のファームウェアを選択してから、「アップデート」をクリックしてください。")},
    {166, QT_TRANSLATE_NOOP("WrenDesk", "センサ校正値書き込み完了しました。")},
    {171, QT_TRANSLATE_NOOP("WrenDesk", "プロキシを起動できませんでした。")},
    {172, QT_TRANSLATE_NOOP("WrenDesk", "Time out for connecting!")},
    {174,
     QT_TRANSLATE_NOOP(
         "WrenDesk",
         "Bluetoothデバイスが見つかりませんでした。パソコンとWR2のBluetoothがオンになっていることをご確認ください。")},
    // Passwords
    {190, QT_TRANSLATE_NOOP("WrenDesk", "パスワードエラー")},
    // GPS download mode
    {195,
     QT_TRANSLATE_NOOP(
         "WrenDesk",
         "GPS FWを更新するとすべての記録データが消去されます。まずデータをバックアップして、更新を確定してください。")},
    // Menu item texts, by command id
    {32771, QT_TRANSLATE_NOOP("WrenDesk", "インターフェース選択")},
    {32772, QT_TRANSLATE_NOOP("WrenDesk", "使用者用パラメータ設定")},
    {32773, QT_TRANSLATE_NOOP("WrenDesk", "使用者用パラメータ取得")},
    {32774, QT_TRANSLATE_NOOP("WrenDesk", "データ取得")},
    {32775, QT_TRANSLATE_NOOP("WrenDesk", "データ削除")},
    {32776, QT_TRANSLATE_NOOP("WrenDesk", "ユーティリティ")},
    {32777, QT_TRANSLATE_NOOP("WrenDesk", "Bluetooth送信データ取得開始")},
    {32784, QT_TRANSLATE_NOOP("WrenDesk", "Mode Select")},
    {32786, QT_TRANSLATE_NOOP("WrenDesk", "RAS収集・消去")},
    {32792, QT_TRANSLATE_NOOP("WrenDesk", "通知")},
    {32794, QT_TRANSLATE_NOOP("WrenDesk", "管理者用パラメータ設定")},
    {32797, QT_TRANSLATE_NOOP("WrenDesk", "管理者用パラメータ取得")},
    {32799, QT_TRANSLATE_NOOP("WrenDesk", "管理者用パスワード設定")},
    {32800, QT_TRANSLATE_NOOP("WrenDesk", "Reset Admin PSW")},
    {32801, QT_TRANSLATE_NOOP("WrenDesk", "身体作業強度パラメータ設定")},
    {32802, QT_TRANSLATE_NOOP("WrenDesk", "身体作業強度パラメータ取得")},
    {57664, QT_TRANSLATE_NOOP("WrenDesk", "バージョン情報")},
    {57665, QT_TRANSLATE_NOOP("WrenDesk", "閉じる")},
    // Application title: caption of every message box
    {IDS_APP_TITLE, QT_TRANSLATE_NOOP("WrenDesk", "WR2 パラメータ設定ツール")},
};

// The hash is built on the first call, not at program start, so code that runs during static
// initialisation can already look up a text. C++ guarantees that the static local is initialised
// once even when several threads arrive together; afterwards they only read it.
const QHash<int, const char *> &Table()
{
    static const QHash<int, const char *> table = [] {
        QHash<int, const char *> t;
        // insert replaces an existing key, so if two rows shared an id the later one would win
        // without any error.
        for (const Entry &e : kStrings)
            t.insert(e.id, e.text);
        return t;
    }();
    return table;
}

} // namespace

// An unknown id gives a null QString, not an error. A caller such as MessageBoxById would then
// pass on an empty text, so use HasString where the difference matters.
QString LoadString(int id)
{
    const char *text = Table().value(id, nullptr);
    return text ? Tr(text) : QString();
}

QList<int> StringIds()
{
    // QHash returns its keys in no defined order, so they are sorted to give callers a stable,
    // ascending list: 100 comes first, then 101, although 165 is the second row of the array.
    QList<int> ids = Table().keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}
// Tells whether the id has a row, without translating anything.
bool HasString(int id) { return Table().contains(id); }

} // namespace wd
