/*
 * Decides from an EnableInputs snapshot alone which commands and buttons can be chosen. The
 * functions keep no state, so equal inputs give equal answers, and IsEnabled combines the small
 * predicates for each id.
 */
#include "control/menu_rules.h"

#include "app/app_core.h"

namespace wd::menu {

bool DeviceActive(const EnableInputs &in)
{
    // Looks at the index that belongs to the interface in use. With nDevInterface 2 and
    // nActiveBleIndex 0 the result is true even if nActiveComIndex is -1.
    if (in.nDevInterface == 1)
        return in.nActiveComIndex != -1;
    if (in.nDevInterface == 2 || in.nDevInterface == 3)
        return in.nActiveBleIndex != -1;
    return false;
}

bool Streaming(const EnableInputs &in) { return in.bBleSending || in.bSensing; }

namespace {
// Over the dongle a band is only usable once the main window knows its row.
bool DongleWithoutBand(const EnableInputs &in) { return in.nInterface == kSelectDongle && in.nBleIndex == -1; }
// A range test, so it relies on the order of the selection constants.
bool Bluetooth(const EnableInputs &in) { return in.nInterface >= kSelectBluetooth && in.nInterface <= kSelectAgent; }
} // namespace

bool IsEnabled(int id, const EnableInputs &in)
{
    const bool active = DeviceActive(in);
    switch (id) {
    case ID_PARAM_SET:
    case ID_PARAM_GET:
    case ID_DATA_ERASE:
    case ID_UTILITY:
    case ID_RAS_DATA:
    case ID_PARAM_SYS_SET:
    case ID_PARAM_SYS_GET:
    case ID_PARAM_PWI_SET:
    case ID_PARAM_PWI_GET: return !Streaming(in) && !in.bBusy && active && !DongleWithoutBand(in);
    case ID_DATA_GET:
        // Stored data is downloaded over USB only.
        return !Streaming(in) && !in.bBusy && in.nInterface == kSelectUsb && active;
    // bBleSending is deliberately not tested: the same command stops the logging, so it must stay
    // available.
    case ID_BLE_DATA: return !in.bSensing && !in.bBusy && Bluetooth(in) && active && !DongleWithoutBand(in);
    case ID_INTERFACE_SELECT: return in.nOsVersion >= 17 && !Streaming(in) && !in.bBusy;
    case ID_MODE_SELECT: return active && !DongleWithoutBand(in);
    case ID_NOTIFY: return Bluetooth(in);
    case IDC_BTN_SET_TIME:
    case IDC_BTN_FW_UPDATE:
    case IDC_BTN_SENSOR_CAL:
    case IDC_BTN_RESET:
    case IDC_BTN_SET_SN:
    case IDC_BTN_SET_TAG:
    case IDC_BTN_SET_MODE:
    case IDC_BTN_SET_TAG_EX: return !in.bSensing && !in.bBusy && active && !DongleWithoutBand(in);
    case IDC_BTN_BLE_CONNECT: return !in.bSensing && !in.bBusy && active && Bluetooth(in);
    case IDC_BTN_SENSING:
        // bSensing is left out for the same reason; the button also stops sensing.
        return !in.bBusy && active &&
            (in.nInterface == kSelectBluetooth || in.nInterface == kSelectAgent ||
             (in.nInterface == kSelectDongle && in.nBleIndex != -1));
    default: // 32799, 32800, 32803, 32804, 57664, 57665
        return true;
    }
}

} // namespace wd::menu
