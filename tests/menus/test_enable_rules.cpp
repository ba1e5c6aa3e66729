// The enable rules of the menu commands and function buttons, one situation
// per row: which ids are enabled (every other id of the list is disabled).
#include "control/menu_rules.h"

#include <QList>
#include <QSet>
#include <gtest/gtest.h>

using namespace wd::menu;

namespace {

// The table test walks this list, so an id that is missing here is not checked at all, even when a
// row names it as enabled. Add a new command here as well as to the rows.
const QList<int> kAllIds = {
    ID_INTERFACE_SELECT, ID_APP_EXIT,       ID_PARAM_SET,        ID_PARAM_GET,    ID_PARAM_PWI_SET, ID_PARAM_PWI_GET,
    ID_PARAM_SYS_SET,    ID_PARAM_SYS_GET,  ID_ADMIN_PSW_SET,    ID_DATA_GET,     ID_DATA_ERASE,    ID_UTILITY,
    ID_BLE_DATA,         ID_RAS_DATA,       ID_NOTIFY,           ID_APP_ABOUT,    ID_MODE_SELECT,   ID_RESET_ADMIN_PSW,
    IDC_BTN_SET_TIME,    IDC_BTN_FW_UPDATE, IDC_BTN_SENSOR_CAL,  IDC_BTN_RESET,   IDC_BTN_SET_SN,   IDC_BTN_SET_TAG,
    IDC_BTN_SET_TAG_EX,  IDC_BTN_SET_MODE,  IDC_BTN_BLE_CONNECT, IDC_BTN_SENSING, ID_DATA_PLOT, ID_DATA_ARCHIVE};

// Expected in every row, including those with no device, a busy band or an older system.
const QSet<int> kAlways = {ID_ADMIN_PSW_SET, ID_RESET_ADMIN_PSW, ID_APP_ABOUT, ID_APP_EXIT, ID_DATA_PLOT, ID_DATA_ARCHIVE};
// These go on and off together in the rows. ID_DATA_GET and ID_BLE_DATA are left out because they
// depend on the interface, so rows add them one by one.
const QSet<int> kParamAndData = {ID_PARAM_SET,     ID_PARAM_GET,     ID_DATA_ERASE,    ID_UTILITY,      ID_RAS_DATA,
                                 ID_PARAM_SYS_SET, ID_PARAM_SYS_GET, ID_PARAM_PWI_SET, ID_PARAM_PWI_GET};
// Kept apart from kParamAndData because the two part ways while the band sends: these buttons stay
// enabled and the parameter and data commands do not.
const QSet<int> kUtilButtons = {IDC_BTN_SET_TIME, IDC_BTN_FW_UPDATE, IDC_BTN_SENSOR_CAL, IDC_BTN_RESET,
                                IDC_BTN_SET_SN,   IDC_BTN_SET_TAG,   IDC_BTN_SET_MODE,   IDC_BTN_SET_TAG_EX};

// Baseline of an idle USB band. COM index 0 is a valid selection; -1 means none, as the "no
// device, USB" row shows.
EnableInputs Usb()
{
    EnableInputs in;
    in.nInterface = 0;
    in.nDevInterface = 1;
    in.nActiveComIndex = 0;
    in.nBleIndex = -1;
    return in;
}

// Baseline of an idle Bluetooth band: 3 gives manager interface 3, any other value gives 2. Both
// indexes are set, so a row can clear nBleIndex alone and leave the active one in place.
EnableInputs Ble(int nInterface)
{
    EnableInputs in;
    in.nInterface = nInterface;
    in.nDevInterface = nInterface == 3 ? 3 : 2;
    in.nActiveBleIndex = 1;
    in.nBleIndex = 1;
    return in;
}

// Takes the inputs by value, so f edits a copy and each row starts from a fresh baseline with just
// its own change.
template <typename F>
EnableInputs With(EnableInputs in, F f)
{
    f(in);
    return in;
}

// The enabled set must be complete: an id of kAllIds that is not in it is expected to be disabled.
struct Row {
    const char *name;
    EnableInputs in;
    QSet<int> enabled;
};

} // namespace

// Most rows change a single input of a baseline, so a failing row points at the rule for that
// input. The sets are joined with QSet's +, a union, so an id named twice does no harm. For the
// idle USB band that makes 6 + 9 + 8 + 3 = 26 enabled ids, and the other 4 of the 30 (ID_BLE_DATA,
// ID_NOTIFY, IDC_BTN_BLE_CONNECT, IDC_BTN_SENSING) must be disabled.
TEST(EnableRules, Table)
{
    const Row rows[] = {
        {"USB band idle", Usb(),
         kAlways + kParamAndData + kUtilButtons + QSet<int>{ID_DATA_GET, ID_INTERFACE_SELECT, ID_MODE_SELECT}},
        // "データ取得" is USB only; Bluetooth adds the logging, notification,
        // connect and sensing functions.
        {"dongle band idle", Ble(2),
         kAlways + kParamAndData + kUtilButtons +
             QSet<int>{ID_BLE_DATA, ID_NOTIFY, ID_INTERFACE_SELECT, ID_MODE_SELECT, IDC_BTN_BLE_CONNECT,
                       IDC_BTN_SENSING}},
        {"agent band idle", Ble(3),
         kAlways + kParamAndData + kUtilButtons +
             QSet<int>{ID_BLE_DATA, ID_NOTIFY, ID_INTERFACE_SELECT, ID_MODE_SELECT, IDC_BTN_BLE_CONNECT,
                       IDC_BTN_SENSING}},
        // Over the dongle, a link without the main window's row is not usable.
        {"dongle link without m_nBleIndex", With(Ble(2), [](auto &in) { in.nBleIndex = -1; }),
         kAlways + QSet<int>{ID_NOTIFY, ID_INTERFACE_SELECT, IDC_BTN_BLE_CONNECT}},
        {"agent link without m_nBleIndex", With(Ble(3), [](auto &in) { in.nBleIndex = -1; }),
         kAlways + kParamAndData + kUtilButtons +
             QSet<int>{ID_BLE_DATA, ID_NOTIFY, ID_INTERFACE_SELECT, ID_MODE_SELECT, IDC_BTN_BLE_CONNECT,
                       IDC_BTN_SENSING}},
        // While the band sends, only the logging item (to stop it) and the
        // pane's buttons stay.
        {"agent band sending", With(Ble(3), [](auto &in) { in.bBleSending = true; }),
         kAlways + kUtilButtons +
             QSet<int>{ID_BLE_DATA, ID_NOTIFY, ID_MODE_SELECT, IDC_BTN_BLE_CONNECT, IDC_BTN_SENSING}},
        {"agent sensing", With(Ble(3), [](auto &in) { in.bSensing = true; }),
         kAlways + QSet<int>{ID_NOTIFY, ID_MODE_SELECT, IDC_BTN_SENSING}},
        {"USB busy", With(Usb(), [](auto &in) { in.bBusy = true; }), kAlways + QSet<int>{ID_MODE_SELECT}},
        {"dongle busy", With(Ble(2), [](auto &in) { in.bBusy = true; }),
         kAlways + QSet<int>{ID_MODE_SELECT, ID_NOTIFY}},
        {"no device, USB", With(Usb(), [](auto &in) { in.nActiveComIndex = -1; }),
         kAlways + QSet<int>{ID_INTERFACE_SELECT}},
        {"no device manager", EnableInputs{}, kAlways + QSet<int>{ID_INTERFACE_SELECT}},
        // The device manager's interface decides which index counts.
        {"USB selection, COM index set but manager on the dongle", With(Usb(), [](auto &in) { in.nDevInterface = 2; }),
         kAlways + QSet<int>{ID_INTERFACE_SELECT}},
        {"older system", With(EnableInputs{}, [](auto &in) { in.nOsVersion = 16; }), kAlways},
        {"Bluetooth without a transport", With(EnableInputs{}, [](auto &in) { in.nInterface = 1; }),
         kAlways + QSet<int>{ID_INTERFACE_SELECT, ID_NOTIFY}},
    };
    // EXPECT_EQ does not stop the test, so one run reports every mismatch, each with its row name
    // and id.
    for (const Row &row : rows) {
        for (int id : kAllIds)
            EXPECT_EQ(IsEnabled(id, row.in), row.enabled.contains(id)) << row.name << ": id " << id;
    }
}
