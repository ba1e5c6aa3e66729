#pragma once
// CViewRouter: which view of the main window presents the band's events.
// The band session states what happened to the band (a device list changed,
// a row is in use or let go, the operation is over); the router holds the
// window's view ids and decides, by the view in front, what that view does
// with it. It is free of widgets, so the engine tests drive it with a
// recording presenter; CMainFrame owns one and presents through it.
//
// Everything runs on the user-interface thread, inside the session's signals
// (direct connections), so the views change in the order the engine acts.
#include <QObject>
#include <QString>

#include "app/view_ids.h"
#include "control/transfer_consumer.h"

class CBandSession;

// The device list views (CFormIdle and CFormUtilBleConnect).
class IDeviceListView {
public:
    virtual ~IDeviceListView() = default;
    // Rebuild from the session's USB device names (device event 1).
    virtual void vUpdateDeviceList() {}
    // Rebuild from the session's BLE devices (device event 2).
    virtual void vUpdateDeviceScanList() {}
    // The band of row `index` is in use with serial number `sn`.
    virtual void MarkRowInUse(int /*index*/, const QString & /*sn*/) {}
    // The link of row `index` was closed or lost.
    virtual void UnmarkRow(int /*index*/) {}
    // BLE link of row `index` lost: forget a pending selection, unmark.
    virtual void OnBleLinkLost(int index) { UnmarkRow(index); }
};

// What the router needs of the window.
class IViewPresenter {
public:
    virtual ~IViewPresenter() = default;
    // Put the device list view (CFormIdle) in the slot; the router has set
    // the ids to 0 / -1 already.
    virtual void ShowIdleView() = 0;
    // Show or hide the function button pane of the utility view.
    virtual void ShowFunctionPane(bool shown) = 0;
    // The device list view in the slot, or nullptr.
    virtual IDeviceListView *ListView() const = 0;
};

// The transfer a view in the window's slot runs; None for the other views.
constexpr TransferKind TransferKindOfView(int viewId, int utilId)
{
    switch (viewId) {
    case kViewDataLog: return TransferKind::StoredDataDownload;
    case kViewDataErase: return TransferKind::StoredDataErase;
    case kViewRasData: return TransferKind::RasLog;
    case kViewBleData: return TransferKind::BleDataLogging;
    case kViewUtility:
        return utilId == kUtilReset   ? TransferKind::ResetErase
            : utilId == kUtilFwUpdate ? TransferKind::Firmware
            : utilId == kUtilSensing  ? TransferKind::LiveSensing
                                      : TransferKind::None;
    default: return TransferKind::None;
    }
}

class CViewRouter : public QObject {
    Q_OBJECT
public:
    CViewRouter(CBandSession &session, IViewPresenter &presenter, QObject *parent = nullptr);

    // The ids of the view in the slot (names as the logs use them).
    int ViewId() const { return m_nViewId; }
    int UtilId() const { return m_nUtilId; }
    void SetViewIds(int viewId, int utilId);
    bool IsIdleViewShown() const { return m_nViewId == kViewIdle; }
    bool IsBleConnectViewShown() const { return m_nViewId == kViewUtility && m_nUtilId == kUtilBleConnect; }
    bool IsUtilityShown() const { return m_nViewId == kViewUtility; }
    bool IsViewShown(int viewId, int utilId = kUtilNone) const
    {
        return m_nViewId == viewId && (viewId != kViewUtility || m_nUtilId == utilId);
    }
    // A device list is in front (where rows are marked and lists rebuilt).
    bool IsListShown() const { return IsIdleViewShown() || IsBleConnectViewShown(); }

    // Switch back to the device list: the session ends the view's work (a
    // running transfer is cut short, the streaming state goes back to idle),
    // then the ids become 0 / -1 and the idle view is shown.
    void ReturnToIdleView();

private:
    void OnBackToList();
    void OnDeviceListChanged(bool bleList);
    void OnBandInUse(int row, const QString &serial);
    void OnBandReleased(int row);
    void OnBleLinkLost(int row);
    void OnBandConnected(int row);

    CBandSession &m_Session;
    IViewPresenter &m_Presenter;
    int m_nViewId = kViewIdle;
    int m_nUtilId = kUtilNone;
};
