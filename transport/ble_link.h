#pragma once
// Plug points of the device manager.
//
// IBleLink: the BLE transports (the dongle's AT commands on interface 2, the
// agent's TCP line protocol on interface 3) plug into CDeviceWnd through this
// interface. The device manager keeps the sequencing (link steps, requests,
// timeouts, reconnects); a link turns requests into its own commands and its
// replies back into link-step events (CDeviceWnd::PostDevEvent(kDevEventLinkStep, step)).
//
// IDeviceDialogs: the progress dialog and the reconnecting dialog live in
// the window program; the device manager only runs them through this hook,
// so that it stays free of widgets (the command-line tool and the tests
// install their own or none).
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>

class CDeviceWnd;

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

    // Dongle: link step 3 reached; fill CDeviceWnd::m_BleDevList from the
    // collected reply lines (the device manager clears the list before and
    // the reply lines after).
    virtual void BuildBleDevList() {}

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
using BleLinkFactory = std::function<std::unique_ptr<IBleLink>(CDeviceWnd &manager)>;
void SetBleLinkFactory(int interfaceCode, BleLinkFactory factory);
const BleLinkFactory &GetBleLinkFactory(int interfaceCode);

class IDeviceDialogs {
public:
    virtual ~IDeviceDialogs() = default;

    // Runs the progress dialog modally with `text` (a nested event loop).
    // Returns true when it ended with OK; sets *timedOut when it was closed
    // because the connect timed out (CloseProgressDialog(1)).
    virtual bool RunProgressDialog(const QString &text, bool *timedOut) = 0;
    // Changes the text of the progress dialog being shown.
    virtual void SetProgressText(const QString &text) = 0;
    // 0x564 to the progress dialog: 0 done, 1 timed out.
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
