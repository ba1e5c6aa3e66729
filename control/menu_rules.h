#pragma once
// Command ids of the main menu and of the function button pane, and the rules
// that enable them. Widget-free so the rules can be checked on their own.
#include <QString>
#include <cstdint>

namespace wd::menu {

// Main menu commands.
enum Command : int {
    ID_INTERFACE_SELECT = 32771,
    ID_APP_EXIT = 57665,
    ID_PARAM_SET = 32772,
    ID_PARAM_GET = 32773,
    ID_PARAM_PWI_SET = 32801,
    ID_PARAM_PWI_GET = 32802,
    ID_PARAM_SYS_SET = 32794,
    ID_PARAM_SYS_GET = 32797,
    ID_ADMIN_PSW_SET = 32799,
    ID_DATA_GET = 32774,
    ID_DATA_ERASE = 32775,
    ID_UTILITY = 32776,
    ID_BLE_DATA = 32777,
    ID_RAS_DATA = 32786,
    ID_NOTIFY = 32792,
    ID_DATA_PLOT = 32803, // plot of a downloaded 1-second data file: needs no band
    ID_DATA_ARCHIVE = 32804, // the archive of every download: needs no band
    ID_APP_ABOUT = 57664,
    ID_MODE_SELECT = 32784,
    ID_RESET_ADMIN_PSW = 32800,
};

// Function buttons of the utility pane.
enum Button : int {
    IDC_BTN_SET_TIME = 101,
    IDC_BTN_FW_UPDATE = 102,
    IDC_BTN_SENSOR_CAL = 103,
    IDC_BTN_RESET = 104,
    IDC_BTN_SET_SN = 105,
    IDC_BTN_SET_TAG = 168,
    IDC_BTN_SET_TAG_EX = 191,
    IDC_BTN_SET_MODE = 189,
    IDC_BTN_BLE_CONNECT = 106,
    IDC_BTN_SENSING = 107,
};

// String ids of the texts that change at run time.
inline constexpr int IDS_UTILITY_PANE = 108;
inline constexpr int IDS_SENSING_START = 107;
inline constexpr int IDS_SENSING_STOP = 118;
inline constexpr int IDS_BLE_DATA_START = 121;
inline constexpr int IDS_BLE_DATA_STOP = 122;

// Everything the enable rules look at, gathered once per refresh.
struct EnableInputs {
    int nInterface = -1;      // the application's selection (m_nInterface)
    int nDevInterface = 0;    // the device manager's own code: 0 none, 1 USB, 2 dongle, 3 agent
    int nActiveComIndex = -1; // the device manager's active COM index
    int nActiveBleIndex = -1; // the device manager's active BLE index
    int nBleIndex = -1;       // the main window's m_nBleIndex
    bool bBusy = false;
    bool bBleSending = false;
    bool bSensing = false;
    int nOsVersion = 17;
};

// A band is in use: over USB its COM index is set, over the dongle or the
// agent its BLE index.
bool DeviceActive(const EnableInputs &in);
// Bluetooth data logging or real-time sensing runs.
bool Streaming(const EnableInputs &in);
// Whether the menu command or function button `id` can be chosen now. Ids the
// rules do not name are always enabled.
bool IsEnabled(int id, const EnableInputs &in);

} // namespace wd::menu
