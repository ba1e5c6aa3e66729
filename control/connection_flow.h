#pragma once
// CConnectionFlow: how one band's link comes up and goes down, without
// widgets. Selecting a row of the device list (open, close, switch), the
// device manager's events, the connection check on 0x4C, the refusal of a
// band in the wrong mode, the interface change and the rescan; it keeps the
// engine's copies of the device lists and the rows in use.
//
// Its engine owns it and hands it the device events and the 0x4C reply; what
// it finds out goes to the front ends as the engine's signals (bandInUse,
// bandReleased, bleLinkLost, bandConnected, deviceListChanged, backToList,
// connectResult), never to a view. Every change of its state is logged by
// name ("Connection flow: Checking -> Connected (0x4C)"); the device event
// numbers and the other numbers of the engine's log lines stay as they were.
//
// Everything runs on the user-interface thread.
#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>

#include "protocol/device_link.h"

class COperationEngine;

class CConnectionFlow {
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

    explicit CConnectionFlow(COperationEngine &engine) : m_Engine(engine) {}
    CConnectionFlow(const CConnectionFlow &) = delete;
    CConnectionFlow &operator=(const CConnectionFlow &) = delete;

    State GetState() const { return m_State; }

    // --- requests ---
    // An Action cell of row `index`: open it, close it (it is the active
    // row) or switch to it (another row is active). A bootloader's row is
    // never connected (only a firmware update uses it).
    void SelectDevice(int index);
    // Row `row` of the device list is a band waiting in its bootloader (and
    // still the device manager's entry of that index).
    bool IsBootloaderRow(int row) const;
    // Interface change after the selection dialog closed with OK; the
    // dialog has already written the new m_nInterface.
    void ChangeInterface(int oldInterface);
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

private:
    void SetState(State state, const char *cause);
    void ForgetLists();

    COperationEngine &m_Engine;
    State m_State = State::NoLink;
    bool m_bConnectResultAwaited = false;
};
