#pragma once
// Seams between the widget-free operation engine and whatever presents it:
// the main window and its views, the dialogs that the dispatch talks to
// while they are open, and the firmware run that takes raw bytes during a
// transfer. Every method has a neutral default so that the command-line tool
// and tests implement only what they need.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>

// The frame around the views (CMainFrame; the command-line session).
class IOperationHost {
public:
    virtual ~IOperationHost() = default;
    // Put the device list view (CFormIdle) in the slot. The engine has
    // already set m_nViewId 0 and m_nUtilId -1.
    virtual void ShowIdleView() {}
    // Show or hide the function button pane of the utility view.
    virtual void ShowFunctionPane(bool /*shown*/) {}
    // The pane's sensing button caption ("センシング停止" while sensing).
    virtual void SetSensingButton(bool /*sensing*/) {}
    // Close the window now (the link is down or the wait ran out). Queued.
    virtual void PostClose() {}
    // GPS download mode: run the GPS download dialog modally.
    virtual void RunGpsDownloadDialog() {}
};

// The device list views (CFormIdle and CFormUtilBleConnect).
class IDeviceListView {
public:
    virtual ~IDeviceListView() = default;
    // Rebuild from the engine's USB device names (device event 1).
    virtual void vUpdateDeviceList() {}
    // Rebuild from the engine's BLE devices (device event 2).
    virtual void vUpdateDeviceScanList() {}
    // The band of row `index` is in use with serial number `sn`.
    virtual void MarkRowInUse(int /*index*/, const QString & /*sn*/) {}
    // The link of row `index` was closed or lost.
    virtual void UnmarkRow(int /*index*/) {}
    // BLE link of row `index` lost: forget a pending selection, unmark.
    virtual void OnBleLinkLost(int index) { UnmarkRow(index); }
};

// The mode dialog (CDlgModeSelect) while it is open.
class IModeDialogHook {
public:
    virtual ~IModeDialogHook() = default;
    virtual void PostModeChanged() = 0; // WM_MODE_CHANGED: close with OK
};

// The reconnecting dialog (CDlgConnecting) while it is open.
class IConnectingDialogHook {
public:
    virtual ~IConnectingDialogHook() = default;
    virtual void PostConnectResult(int result) = 0; // WM_CONNECT_RESULT
};

// The notification dialog while it exists.
class INotifyDialogHook {
public:
    virtual ~INotifyDialogHook() = default;
    virtual bool IsOpen() const { return true; }
    virtual void PostNotifyMode(uint8_t /*modeByte*/) {}          // WM_NOTIFY_MODE
    virtual void AddNotification(const uint8_t * /*record18*/) {} // a stored notification
};

// The firmware update view while its transfer runs: it takes every received
// block and every device event before the engine looks at them.
class IRawReceiver {
public:
    virtual ~IRawReceiver() = default;
    virtual void OnRawData(const uint8_t * /*bytes*/, int /*count*/) {}
    virtual void OnRawDevEvent(int /*event*/, qintptr /*detail*/) {}
    virtual void OnRawPortError(int /*port*/, int /*error*/) {}
};
