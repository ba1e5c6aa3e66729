#pragma once
// Plug points of the device manager.
//
// IBleLink: the BLE transports (the dongle's AT commands on interface 2, the
// agent's TCP line protocol on interface 3) plug into CDeviceWnd through this
// interface. The device manager keeps the sequencing (link steps, requests,
// timeouts, reconnects); a link turns requests into its own commands and its
// replies back into link steps reached.
//
// IBleLinkHost: all a link may see and ask of the device manager. A link
// never writes the manager's fields; it reports what its transport said and
// the manager moves its own state.
//
// IDeviceDialogs: the progress dialog and the reconnecting dialog live in
// the window program; the device manager only runs them through this hook,
// so that it stays free of widgets (the command-line tool and the tests
// install their own or none).
#include "protocol/device_link.h"
#include "transport/link_step.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>

class IDeviceDialogs;

namespace wd::ble {
// The band's UART characteristics, its bootloader's DFU characteristic, and
// the name prefixes of a band and of its bootloader.
inline const QString kNusTxUuid = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
inline const QString kNusRxUuid = QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
inline const QString kDfuCharUuid = QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50");
inline const QString kNormalPrefix = QStringLiteral("WRN");
inline const QString kDfuPrefix = QStringLiteral("DfuTarg");
} // namespace wd::ble

class IBleLinkHost {
public:
    virtual ~IBleLinkHost() = default;

    // --- What a link reads.
    virtual LinkStep CurrentLinkStep() const = 0;
    virtual int GetDevFuncState() const = 0;
    virtual QList<BleDeviceInfo> BleDeviceList() const = 0;
    virtual int ConnectingBleIndex() const = 0;
    virtual int ActiveBleIndex() const = 0;
    virtual QString BleNamePrefix() const = 0;
    virtual IDeviceDialogs *Dialogs() const = 0;
    // A scan lists the bands' bootloaders ("DfuTarg") after the bands: normal
    // operation, looking for bands.
    virtual bool ListsBootloaders() const = 0;

    // --- Link steps. EnterLinkStep records a step a command starts;
    // ReportLinkStep records one a reply reached and queues its handling
    // (DongleReset also forgets the active band: its link is gone).
    virtual void EnterLinkStep(LinkStep step) = 0;
    virtual void ReportLinkStep(LinkStep step) = 0;
    // A scan ended with these bands (the prefix already applied).
    virtual void ScanListed(const QList<BleDeviceInfo> &bands) = 0;
    // The band at the connecting index has its UART selected: frames pass.
    virtual void BleLinkReady() = 0;
    // The band a connect goes to (its BLE list index).
    virtual void SetConnectingBleIndex(int index) = 0;

    // --- Events of the link's transport.
    // Bytes received from the band (or a dongle text) as if off the port.
    virtual void ReceiveLinkBytes(const uint8_t *bytes, int count) = 0;
    // The link's device is gone (the agent went away): reset, keep the
    // interface, tell the owner.
    virtual void LinkDeviceGone() = 0;
    // The band's link was lost while a transfer may run (the agent's
    // "link lost"): reconnect while streaming, else rescan.
    virtual void BleLinkLost() = 0;
    // The one entry of the device list (the agent's name).
    virtual void SetLinkEntry(const QString &name) = 0;
    // The request under way failed: the dongle refused it or answered what
    // no step expects (`line`, logged). `connection`: the band could not be
    // connected, which ends as a connection timeout does; `retrySeconds`:
    // without a progress box to end, the request is repeated after this long.
    virtual void LinkRequestFailed(bool connection, const QByteArray &line, int retrySeconds) = 0;
    // The agent is of no further use: its process ended before it connected
    // (`processEnded`) or it keeps refusing the requests. Said once, with the
    // agent's last error line; nothing waits for it any more.
    virtual void AgentGaveUp(bool processEnded, const QString &lastErrorLine) = 0;
    // Queues WM_AGENT_EVENT (group, detail) to the device manager.
    virtual void PostAgentEvent(int group, int detail) = 0;

    // --- Timeouts of the link's requests.
    virtual void StartDongleTimeout(int limitSeconds) = 0;
    virtual void StopDongleTimeout() = 0;
    virtual void ClearAgentTimeoutSecondLimit() = 0;
    virtual void StopAgentTimeout() = 0;

    // --- The dongle's serial port. WritePort: the bytes the port took, 0 or
    // less when it did not, -1 when no port is open.
    virtual int WritePort(const QByteArray &bytes) = 0;
};

class IBleLink {
public:
    virtual ~IBleLink() = default;

    // WM_DEV_REQUEST on this link's interface (1 scan, 2 connect BLE list
    // entry `index`, 3 disconnect, 4 select TX, 5 select RX, 6 list
    // characteristics, 7 reset dongle). The last request has already been
    // recorded for repetition on a timeout; for the agent the device manager
    // has also started its timeout and remembered the index being connected.
    virtual void HandleRequest(int request, qintptr index) = 0;

    // Dongle: received bytes while the link step is below 16 (replies).
    virtual void HandleReplyBytes(const uint8_t * /*bytes*/, int /*count*/) {}

    // Dongle: link step 3 reached; the bands of the collected reply lines
    // with the name prefix (the reply lines are forgotten after).
    virtual QList<BleDeviceInfo> ScanResult(const QString & /*prefix*/) { return {}; }
    // Dongle: the same for several prefixes, the bands of the first prefix
    // first (the bands, then their bootloaders).
    virtual QList<BleDeviceInfo> ScanResultOf(const QStringList &prefixes)
    {
        return prefixes.isEmpty() ? QList<BleDeviceInfo>{} : ScanResult(prefixes.first());
    }
    // Dongle: which of the band's UART characteristics are selected.
    virtual bool IsTxSelected() const { return false; }
    virtual bool IsRxSelected() const { return false; }
    // The device manager was reset: replies collected so far are forgotten.
    virtual void OnManagerReset() {}

    // Agent: transmits one frame (hex text). Returns false when it could not.
    virtual bool SendFrame(const uint8_t * /*bytes*/, int /*count*/) { return false; }

    // Agent: WM_AGENT_EVENT (group, detail) reaching the device manager.
    virtual void HandleAgentEvent(int /*group*/, qintptr /*detail*/) {}

    // Agent process and TCP server life cycle.
    virtual bool IsProcessStarted() const { return false; }
    virtual bool StartProcess() { return true; } // false: it cannot be started
    virtual void StopProcess() {}
    virtual void StartServer() {}
    virtual void StopServer() {}

    // SetCharUuids ran: the new TX and RX characteristic UUIDs.
    virtual void OnCharUuidsChanged(const QString & /*tx*/, const QString & /*rx*/) {}
};

// Creates the link for one interface code (2 dongle, 3 agent); installed by
// the module implementing it. Links are created with the device manager.
using BleLinkFactory = std::function<std::unique_ptr<IBleLink>(IBleLinkHost &host)>;
void SetBleLinkFactory(int interfaceCode, BleLinkFactory factory);
const BleLinkFactory &GetBleLinkFactory(int interfaceCode);

class IDeviceDialogs {
public:
    virtual ~IDeviceDialogs() = default;

    // How a progress dialog ended: closed with OK (0), timed out (1), ended
    // because its wait ended otherwise (2: the device went, the request
    // failed), or cancelled by the user.
    enum class ProgressEnd { Done, TimedOut, Ended, Cancelled };
    static constexpr int kCloseDone = 0, kCloseTimedOut = 1, kCloseEnded = 2;

    // Runs the progress dialog modally with `text` (a nested event loop).
    virtual ProgressEnd RunProgressDialog(const QString &text) = 0;
    // Changes the text of the progress dialog being shown.
    virtual void SetProgressText(const QString &text) = 0;
    // 0x564 to the progress dialog being shown: kCloseDone, kCloseTimedOut
    // or kCloseEnded.
    virtual void CloseProgressDialog(int result) = 0;

    // Runs the reconnecting dialog modally (outcome preset to 1) and returns
    // its outcome (2 or 3: the link came back).
    virtual int RunReconnectingDialog() = 0;

    // The main window's m_bBleSending: the band is streaming data.
    virtual bool IsBleSending() const = 0;
};

// Process-wide dialogs used by every device manager that has none of its own
// (not owned; nullptr: no dialogs are shown).
void SetDeviceDialogs(IDeviceDialogs *dialogs);
IDeviceDialogs *GetDeviceDialogs();
