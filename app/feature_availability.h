#pragma once
// Functions whose view or link is not built yet. Choosing one says so in a
// message box and changes nothing: no command goes to the band, no busy flag
// is set, no view or interface changes. A branch that builds one of them
// drops its line from kNotBuiltYet (feature_availability.cpp); nothing else
// needs to change.
#include "app/language.h"

namespace wd {

enum class Feature {
    BleDataView,     // "Bluetooth送信データ取得" (main view 10)
    NotifyList,      // "通知"
    UtilSetTime,     // "時刻設定" (utility view 0)
    UtilFwUpdate,    // "FWアップデート" (utility view 1)
    UtilReset,       // "リセット" (utility view 3)
    UtilSetSn,       // "シリアル番号設定" (utility view 4)
    UtilSetTag,      // "TAG設定" (utility view 5)
    UtilSetTagEx,    // "Advertise ID設定" (utility view 6)
    UtilSensing,     // "センシング" (utility view 8)
    DongleInterface, // Bluetooth through the USB dongle (interface 2)
    AgentInterface,  // Bluetooth through the agent (interface 3)
};

// The text of the box shown for a function that is not built yet.
inline constexpr char kNotAvailableYetText[] = QT_TRANSLATE_NOOP("WrenDesk", "この機能はまだ使用できません。");

bool IsFeatureAvailable(Feature feature);

// True when the feature is available; otherwise shows the box and returns
// false.
bool RequireFeature(Feature feature);

// Tests that drive the dispatch of functions whose views are not built yet
// switch the guard off for their run.
void SetUnbuiltFeaturesAllowed(bool allowed);

} // namespace wd
