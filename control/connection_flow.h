#pragma once
// CConnectionFlow: how one band's link comes up and goes down, without
// widgets. Selecting a row of the device list (open, close, switch), the
// device manager's events, the connection check on 0x4C, the refusal of a
// band in the wrong mode, the interface change and the rescan; it keeps the
// engine's copies of the device lists and the rows in use.
//
// Its engine owns it, hands it the device events and the 0x4C reply, and
// is all it reaches through IConnectionHost below: the flow knows no more of
// the engine than that. What it finds out are its own signals (bandInUse,
// bandReleased, bleLinkLost, bandConnected, deviceListChanged, backToList,
// connectResult), which the engine passes on as its own; never a view.
// Every change of its state is logged by name ("Connection flow: Checking
// -> Connected (0x4C)"); the device event numbers and the other numbers of
// the engine's log lines stay as they were.
//
// The flow works on its own band's interface (m_nInterface's values: 0 USB,
// 1 Bluetooth without a transport, 2 dongle, 3 agent): the one its session
// was opened with, until an interface change names another. It never reads
// the process's selection, so two sessions on two interfaces keep apart.
//
// Everything runs on the user-interface thread; every signal is emitted
// synchronously where the flow acts.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>

#include "protocol/device_link.h"

class CBandState;

// What the connection flow reads of and asks of the engine that owns it.
// The engine implements it; the flow sees nothing else of the engine.
class IConnectionHost {
public:
    virtual ~IConnectionHost() = default;

    // --- What the flow reads.
    // The band's device manager; nullptr before the link is opened.
    virtual IDeviceManager *FlowDeviceManager() const = 0;
    // The band's state (serial number, SystemState, busy flag).
    virtual CBandState &FlowBand() const = 0;

    // --- What the flow asks.
    // One of the band's boxes (its own handler, or the process's).
    virtual int FlowShowBox(const QString &text, unsigned style) = 0;
    // A command without data of its own, queued as a menu's (0x0C).
    virtual void FlowPostCommand(uint8_t code) = 0;
    // If the staged return to idle is waiting, it runs now instead of when
    // its timer fires (logged as the timer's run); false when none waited.
    virtual bool FlowCutStagedReturnShort() = 0;
    // The device is gone: a download running is cut short (its partial file
    // told once the list is back) and the staged return to idle begins.
    virtual void FlowDeviceGone() = 0;
    // The return to idle runs at once (a port error).
    virtual void FlowReturnToIdle() = 0;
    // The mode byte of the band's 0x4C reply.
    virtual void FlowStoreModeByte(uint8_t modeByte) = 0;
    // The band is in another state than the program thought: sensing and
    // sending stop, SystemState goes back to idle.
    virtual void FlowStateConflict() = 0;
};

class CConnectionFlow : public QObject {
    Q_OBJECT
public:
    enum class State {
        NoLink,    // no band connected (at start, after the link ended)
        Opening,   // a row was selected: the port opens or the band connects
        Switching, // another row was selected: the active one closes first
        Closing,   // the active row was selected again: its link closes
        Checking,  // the link is ready; 0x4C went out, its answer is awaited
        Connected, // the band answered the connection check
        Refused,   // the band refused the connection in its mode: closing
    };
    static const char *StateName(State state);

    explicit CConnectionFlow(IConnectionHost &host, QObject *parent = nullptr) : QObject(parent), m_Host(host) {}
    CConnectionFlow(const CConnectionFlow &) = delete;
    CConnectionFlow &operator=(const CConnectionFlow &) = delete;

    State GetState() const { return m_State; }
    // The band's interface selection (-1 before the link is opened). Set
    // when the link is opened; changed by ChangeInterface.
    int Interface() const { return m_nInterface; }
    void SetInterface(int nInterface) { m_nInterface = nInterface; }

    // --- requests ---
    // An Action cell of row `index`: open it, close it (it is the active
    // row) or switch to it (another row is active). A bootloader's row is
    // never connected (only a firmware update uses it).
    void SelectDevice(int index);
    // Row `row` of the device list is a band waiting in its bootloader (and
    // still the device manager's entry of that index).
    bool IsBootloaderRow(int row) const;
    // Interface change after the selection dialog closed with OK: from the
    // flow's interface to `newInterface`.
    void ChangeInterface(int newInterface);
    // "スキャン" (or a double click on the Bluetooth connect view while it
    // allows a rescan): a new Bluetooth scan.
    void Rescan();

    // --- what the engine hands on ---
    // A device manager event (not while the firmware view takes them raw).
    void OnDevEvent(int event, qintptr detail);
    void OnPortError(int error);
    // 0x4C: the connection check.
    void OnConnectionCheck(const uint8_t *payload, int length);
    // The band answered 0x4C with status 5 (not in this mode), after the box:
    // the link is taken down again.
    void OnRefused();
    // Live data arrived (0x6A, not a status frame).
    void OnLiveData();
    // The staged return to idle ran: the lists are filled again from the
    // device manager (the link may still be up), the front end goes back to
    // its list and the row in use is marked.
    void OnReturnedToIdle();
    // A front end (the reconnecting dialog) waits for the band to come back:
    // the next connection check, or live data, emits connectResult().
    void SetConnectResultAwaited(bool awaited) { m_bConnectResultAwaited = awaited; }
    bool IsConnectResultAwaited() const { return m_bConnectResultAwaited; }

    // --- the device lists (names as the logs and views use them) ---
    int32_t m_nUsbIndex = -1;
    int32_t m_nBleIndex = -1;
    QStringList m_UsbDevNames;         // copy of the device manager's COM list
    QList<BleDeviceInfo> m_BleDevices; // copy of its BLE list

signals:
    // The engine's signals of the same names (control/operation_engine.h).
    void deviceListChanged(bool bleList);
    void bandInUse(int row, const QString &serial);
    void bandReleased(int row);
    void bandConnected(int row);
    void bleLinkLost(int row);
    void backToList();
    void connectResult(int result);

private:
    void SetState(State state, const char *cause);
    void ForgetLists();

    IConnectionHost &m_Host;
    State m_State = State::NoLink;
    int m_nInterface = -1;
    bool m_bConnectResultAwaited = false;
};
