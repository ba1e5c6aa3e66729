#pragma once
// CDeviceWnd: the device manager. A QObject without any visible part that
// owns the serial port, the COM and BLE device lists and the BLE links, and
// knows which interface is in use and what the band is doing
// (m_DeviceFuncState). It finds bands (USB) or BLE dongles by hardware ID
// every 1500 ms (timer 102), at once when it is set up, and whenever the
// system reports a device arriving or going away; it runs timeouts every
// 1000 ms (timer 121), opens ports, routes received bytes, and reports every
// change to its owner (the main window) as device events.
//
// Its window messages are member functions here: a message "posted to
// itself" is a queued call of the handler, one posted to the main window a
// queued call on IProtocolOwner, a sent one a direct call.
#include "protocol/device_link.h"
#include "transport/ble_link.h"
#include "transport/link_step.h"
#include "transport/port_enumeration.h"
#include "transport/serial_port.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class CDeviceWnd : public QObject, public IDeviceManager, public IBleLinkHost, public CSerialPort::IOwner {
    Q_OBJECT
public:
    static constexpr int kTimerFindDevices = 102; // 1500 ms
    static constexpr int kTimerTimeouts = 121;    // 1000 ms
    static constexpr int kFindDevicesPeriodMs = 1500;
    static constexpr int kTimeoutsPeriodMs = 1000;

    // The steps of an interface change (WM_DEV_CHANGE_IF), by the numbers the
    // log shows ("Change IF step 2 ..."). Each step that has to wait for the
    // link to go down goes on with the next number once it has.
    enum ChangeIfStep : int {
        kChangeIfIdle = 0,       // no interface change runs
        kChangeIfDropBle = 1,    // the band's Bluetooth link is disconnected
        kChangeIfClosePort = 2,  // the agent stops; the open port is closed
        kChangeIfSwitchOver = 3, // the new interface takes over
    };
    static constexpr ChangeIfStep NextChangeIfStep(ChangeIfStep step)
    {
        return static_cast<ChangeIfStep>(static_cast<int>(step) + 1);
    }

    static constexpr const QString &kNusTxUuid = wd::ble::kNusTxUuid;
    static constexpr const QString &kNusRxUuid = wd::ble::kNusRxUuid;
    static constexpr const QString &kDfuCharUuid = wd::ble::kDfuCharUuid;
    static constexpr const QString &kNormalPrefix = wd::ble::kNormalPrefix; // "WRN"
    static constexpr const QString &kDfuPrefix = wd::ble::kDfuPrefix;       // "DfuTarg"

    explicit CDeviceWnd(IProtocolOwner *owner, QObject *parent = nullptr);
    ~CDeviceWnd() override;

    // ---- IDeviceManager ----
    void SetupForProtocol(int interfaceType, IFrameSink *sink) override;
    void Send(const uint8_t *bytes, int count) override;
    void SendQueued(const uint8_t *bytes, int count) override;
    int GetInterface() const override { return m_nInterface; }
    QStringList ComDeviceList() const override { return m_ComDevList; }
    QList<BleDeviceInfo> BleDeviceList() const override { return m_BleDevList; }
    int ActiveComIndex() const override { return m_nComActiveIndex; }
    int ActiveBleIndex() const override { return m_nBleActiveIndex; }
    void SetPendingComIndex(int index) override { m_nComPendingIndex = index; }
    void SetPendingBleIndex(int index) override { m_nBlePendingIndex = index; }
    void SetConnectingBleIndex(int index) override { m_nBleConnectingIndex = index; }
    // 0 success, 1 bad index, 2 the port cannot be opened.
    ComResult OpenComDevice(int index) override;
    // 0 success, 1 bad index, 3 no port open.
    ComResult CloseComDevice(int index) override;
    void PostDevRequest(int request, int index) override;
    bool IsComPortOpen() const override { return m_nOpenPort != -1 || m_nComActiveIndex >= 0; }
    void ClearBleDevList() override;
    void SetExitFlag(bool exiting) override { m_bExitFlag = exiting; }
    int GetDevFuncState() const override { return m_DeviceFuncState; }
    // Any other number than a DevFuncState's is kept as it is (and logged).
    void SetDevFuncState(int state) override;
    void ResetKeepingInterface() override;
    void ChangeInterface(int targetInterface, const QString &filter) override;
    void SetBleNamePrefix(const QString &prefix) override { m_strBlePrefix = prefix; }
    void SetCharUuids(const QString &tx, const QString &rx) override;
    void SetDfuTargetAddress(const QString &address) override { m_strDfuTargetAddress = address; }
    void RestoreNormalBleSearch() override;
    void DropBleLinkAndRescan() override;
    bool IsBootloaderEntry(int index) const override;
    ComResult ConnectBootloader(int index) override;
    void LeaveBootloader() override;

    // ---- IBleLinkHost (what the dongle and agent links see) ----
    LinkStep CurrentLinkStep() const override { return m_LinkStep; }
    int ConnectingBleIndex() const override { return m_nBleConnectingIndex; }
    QString BleNamePrefix() const override { return m_strBlePrefix; }
    IDeviceDialogs *Dialogs() const override;
    bool ListsBootloaders() const override;
    void EnterLinkStep(LinkStep step) override { SetLinkStep(step); }
    void ReportLinkStep(LinkStep step) override;
    void ScanListed(const QList<BleDeviceInfo> &bands) override;
    void BleLinkReady() override;
    void ReceiveLinkBytes(const uint8_t *bytes, int count) override { OnPortRxData(bytes, count); }
    void LinkDeviceGone() override;
    void BleLinkLost() override;
    void SetLinkEntry(const QString &name) override;
    void LinkRequestFailed(bool connection, const QByteArray &line, int retrySeconds) override;
    void AgentGaveUp(bool processEnded, const QString &lastErrorLine) override;
    void PostAgentEvent(int group, int detail) override;
    void StartDongleTimeout(int limitSeconds) override;
    void StopDongleTimeout() override;
    void ClearAgentTimeoutSecondLimit() override { m_AgentTimeout.nSecondLimit = 0; }
    void StopAgentTimeout() override;
    int WritePort(const QByteArray &bytes) override;

    // ---- further operations ----
    void ClearComDevList();
    // Reset of the device manager: lists, indices, link step, interface and
    // function state, timeouts, dialogs (closes the serial port if open).
    void ResetDeviceManager();
    void SetHardwareIdFilter(const QString &filter) { m_strHwIdFilter = filter.toUpper(); }
    void SetDialogs(IDeviceDialogs *dialogs) { m_pDialogs = dialogs; } // nullptr: process-wide ones
    IBleLink *BleLink(int interfaceCode) const;
    void SetBleLink(int interfaceCode, std::unique_ptr<IBleLink> link);
    CSerialPort &SerialPort() { return *m_pSerialPort; }
    void StartAgentTimeout(int firstLimit, int secondLimit);
    int LinkStepNumber() const { return ::LinkStepNumber(m_LinkStep); }

    // ---- message handlers (the window procedure) ----
    void OnPortRxData(const uint8_t *bytes, int count) override; // WM_PORT_RXDATA (sent)
    void OnPortError(int portNumber, int error) override;        // WM_PORT_ERROR
    void OnPortInputDiscarded(const uint8_t *bytes, int count) override;
    void OnDevEvent(int event, qintptr detail);                  // WM_DEV_EVENT
    void OnDevRequest(int request, qintptr index);               // WM_DEV_REQUEST
    void OnDevTimeout(int which);                                // WM_DEV_TIMEOUT
    void OnDevChangeIf(ChangeIfStep step);                       // WM_DEV_CHANGE_IF
    void OnAgentEvent(int group, qintptr detail);                // WM_AGENT_EVENT
    void OnTimer(int timerId);                                   // timers 102 and 121

    // Posting (queued calls on the UI thread's loop).
    void PostDevEvent(int event, qintptr detail) override;
    void PostDevTimeout(int which);
    void PostDevChangeIf(ChangeIfStep step);
    void PostToOwner(int event, qintptr detail); // WM_DEV_EVENT to the main window

    bool IsTimerRunning(int timerId) const;
    // How many times the COM list was compared with the present devices.
    int EnumerationCount() const { return m_nEnumerations; }

    // ---- data model (read and set by the main window and the views) ----
    int m_nInterface = kIfNone; // DevInterface: none, USB, dongle, agent
    int m_nNewInterface = 0;    // the interface to switch to
    DevFuncState m_DeviceFuncState = kFuncNotSetUp;
    LinkStep m_LinkStep = LinkStep::PortClosed; // set through SetLinkStep, which logs it

    QStringList m_ComDevList;          // friendly names, in enumeration order
    QList<ComPortEntry> m_ComDevPorts; // the same entries with what to open
    int m_nComSelIndex = -1;
    int m_nComActiveIndex = -1;
    int m_nComPendingIndex = -1;
    int m_nComOpeningIndex = -1; // remembered by OpenComDevice
    bool m_bComListNotEmpty = false;

    QList<BleDeviceInfo> m_BleDevList;
    int m_nBleSelIndex = -1;
    int m_nBleActiveIndex = -1;
    int m_nBleConnectingIndex = -1;
    int m_nBlePendingIndex = -1;

    QString m_strHwIdFilter; // "VID_xxxx&PID_xxxx"
    QString m_strBlePrefix;  // "WRN" or "DfuTarg"
    QString m_strTxUuid, m_strRxUuid;
    QString m_strDfuTargetAddress;

    struct DongleTimeout {
        bool bActive = false;
        int nLimit = 0;
        int nCounter = 0;
    };
    struct AgentTimeout {
        bool bActive = false;
        int nFirstLimit = 0;
        int nSecondLimit = 0;
        int nCounter = 0;
    };
    DongleTimeout m_DongleTimeout;
    AgentTimeout m_AgentTimeout;

    struct LastRequest {
        unsigned nMessage = 0;
        int wParam = 0;
        qintptr lParam = 0;
    };
    LastRequest m_LastRequest;

    int m_nOpenPort = -1;    // port number of the open port, -1 none
    ChangeIfStep m_nChangeIfStep = kChangeIfIdle;
    bool m_bExitFlag = false;
    bool m_bProgressShown = false;     // a progress dialog runs and nothing has closed it yet
    bool m_bProgressRunning = false;   // a progress dialog's loop runs (until it returns)
    bool m_bReconnectingShown = false; // the reconnecting dialog runs
    bool m_bScanAfterResetDue = false;  // the dongle was reset: its own scan follows within a second
    bool m_bDfuTargetConnecting = false; // the DFU target's connect is under way: a late scan reply connects nothing

private:
    void FindComDevices(); // timer 102
    void CountTimeouts();  // timer 121
    void HandleLinkStep(LinkStep step);
    // The link has reached `step`: logged once, by number and name, when
    // it is another than the one before.
    void SetLinkStep(LinkStep step);
    void AfterScan(); // the DFU target search, or the list to the owner
    // A scan reply while the DFU target is being connected (a second scan,
    // asked for before): dropped, list and link step kept. True when dropped.
    bool DropsScanReply();
    void SendRequest(int request, qintptr index);   // the request to the interface's link
    void ShowRequestProgress(int request);          // its progress box, unless one is shown
    void HandleScanAfterReset();
    void DongleResetHandling();
    void RunReconnecting();
    void ClosePortQuietly();
    void RequestCloseProgressDialog(int result);
    void EndProgressDialog(); // the wait ended for another reason: the box closes
    QString FilterForNormalOperation() const;

    IProtocolOwner *m_pOwner = nullptr;
    IFrameSink *m_pSink = nullptr;
    IDeviceDialogs *m_pDialogs = nullptr;
    std::unique_ptr<CSerialPort> m_pSerialPort;
    std::unique_ptr<IBleLink> m_pDongleLink; // interface 2
    std::unique_ptr<IBleLink> m_pAgentLink;  // interface 3
    CPortEnumeration m_Ports;
    int m_nEnumerations = 0;
    QByteArray m_RestartTail; // the last bytes while the band restarts: texts cut across reads
    QByteArray m_DongleTail;  // the dongle's last bytes read or dropped: a text cut by the purge
    QTimer m_Timer102;
    QTimer m_Timer121;
};

// Installs the factory that makes CDataProtocol create a CDeviceWnd. Callers
// (the window program, the command-line tool) invoke it once at start-up.
void RegisterDeviceManagerFactory();
