#pragma once
// The seams between the protocol object, the device manager that carries its
// frames, and the window (or tool) that owns them both.
//
//   owner (main window / CLI session)  <-- acknowledgements, device events --
//   CDataProtocol  --frames-->  IDeviceManager (CDeviceWnd)  --bytes-->  port
//   CDataProtocol  <--received bytes (IFrameSink)--  IDeviceManager
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>

namespace wd {
class IMessageBoxHandler;
}

// One band found by a BLE scan.
struct BleDeviceInfo {
    QString strAddress;
    QString strName;
};

// Filled anew for each accepted frame; valid only while OnDevAck runs.
struct AckRecord {
    const uint8_t *pData = nullptr; // always the owner's payload buffer
    int32_t nLength = 0;            // payload length (L - 1)
    uint32_t nCode = 0;             // acknowledgement code, zero-extended
};

// Receives raw bytes from a link (the protocol's ReceiveBytes).
class IFrameSink {
public:
    virtual ~IFrameSink() = default;
    virtual void ReceiveBytes(const uint8_t *bytes, int count) = 0;
};

// What the protocol object and the device manager report to their owner.
// OnDevAck is a sent message (direct call); the device manager's events are
// posted (it queues them before calling).
class IProtocolOwner {
public:
    virtual ~IProtocolOwner() = default;
    virtual void OnDevAck(const AckRecord &ack) = 0;         // WM_DEV_ACK
    virtual void OnDevEvent(int event, qintptr detail) = 0;  // WM_DEV_EVENT
    virtual void OnPortError(int /*port*/, int /*error*/) {} // WM_PORT_ERROR
    virtual void OnPortRxData(const uint8_t *, int) {}       // WM_PORT_RXDATA (firmware transfer)
    virtual void OnLinkDownForExit() {}                      // WM_CLOSE once the link is down
    // A frame failed its checksum and was dropped. Only a notice: the
    // protocol shows the "checksum error" box itself (MessageBoxById 126)
    // right after this call, so the owner must not show another one.
    virtual void OnChecksumError() {}
    // Where the boxes of this owner's link go (the protocol's, the device
    // manager's); nullptr: the process's handler.
    virtual wd::IMessageBoxHandler *MessageBoxes() const { return nullptr; }
};

// Result of opening or closing a COM device. The numbers are the ones the
// "Select item error = %d" log line shows.
enum class [[nodiscard]] ComResult : int{
    Ok = 0, BadIndex = 1,
    CannotOpen = 2, // OpenComDevice: the port would not open
    NoPortOpen = 3, // CloseComDevice: nothing was open
};

// The device manager as the protocol object sees it.
class IDeviceManager {
public:
    virtual ~IDeviceManager() = default;
    // Steps 3-8 of opening: interface by type (0 USB, 2 dongle, 3 agent, else
    // none) with its filter, timers, BLE prefix, function state 1, the UART
    // characteristics, and the sink for received frame bytes.
    virtual void SetupForProtocol(int interfaceType, IFrameSink *sink) = 0;
    // Transmits one frame. A frame that cannot go out (no link open, no
    // interface) is dropped with a log line.
    virtual void Send(const uint8_t *bytes, int count) = 0;
    // Transmits behind what is still queued instead of purging first (a
    // stream of firmware requests sent without pacing).
    virtual void SendQueued(const uint8_t *bytes, int count) { Send(bytes, count); }
    // Queues WM_DEV_EVENT (event, detail) to the device manager itself; it
    // must not be handled before this call returns (the receive state
    // machine is in the middle of a block). The protocol posts
    // kDevEventLinkTextLost when the dongle's "OK+LOST" text is seen.
    virtual void PostDevEvent(int /*event*/, qintptr /*detail*/) {}

    // --- What the main window (operation engine) reads and asks of the
    // device manager: lists, indices, connect/disconnect, function state.
    // Defaults describe "no device manager"; the real one overrides them.
    virtual int GetInterface() const { return 0; }           // 0 none, 1 USB, 2 dongle, 3 agent
    virtual QStringList ComDeviceList() const { return {}; } // friendly names
    virtual QList<BleDeviceInfo> BleDeviceList() const { return {}; }
    virtual int ActiveComIndex() const { return -1; }
    virtual int ActiveBleIndex() const { return -1; }
    virtual void SetPendingComIndex(int /*index*/) {}
    virtual void SetPendingBleIndex(int /*index*/) {}
    virtual void SetConnectingBleIndex(int /*index*/) {} // -1 forgets it
    virtual ComResult OpenComDevice(int /*index*/) { return ComResult::BadIndex; }
    virtual ComResult CloseComDevice(int /*index*/) { return ComResult::NoPortOpen; }
    // WM_DEV_REQUEST (posted): 1 scan, 2 connect, 3 disconnect, ... index.
    virtual void PostDevRequest(int /*request*/, int /*index*/) {}
    virtual bool IsComPortOpen() const { return false; } // dongle port or agent entry
    virtual void ClearBleDevList() {}
    virtual void SetExitFlag(bool /*exiting*/) {}
    virtual int GetDevFuncState() const { return 0; }
    virtual void SetDevFuncState(int /*state*/) {}
    // Reset of the device manager keeping its interface and function state
    // (after a staged return to idle ended by a COM list change).
    virtual void ResetKeepingInterface() {}
    // Interface change: hardware-id filter (empty for the agent or none) and
    // target interface code; starts the stepwise change if the target
    // differs from the current interface.
    virtual void ChangeInterface(int /*targetInterface*/, const QString & /*filter*/) {}
    virtual void SetBleNamePrefix(const QString & /*prefix*/) {}
    virtual void SetCharUuids(const QString & /*tx*/, const QString & /*rx*/) {}
    // The Bluetooth address the band's bootloader will show up at.
    virtual void SetDfuTargetAddress(const QString & /*address*/) {}
    // The Nordic UART pair and the prefix "WRN" again, after a firmware
    // update over Bluetooth.
    virtual void RestoreNormalBleSearch() {}
    // Bluetooth: drops the link (the dongle is reset, the agent disconnects)
    // and scans afresh, so that the list shows what is in range now rather
    // than what the last search found.
    virtual void DropBleLinkAndRescan() {}

    // --- Bands waiting in their bootloader (an update cut short, power lost
    // during one, another tool). In normal operation they are listed after
    // the bands: over USB the ports with the DFU IDs, over Bluetooth the
    // advertisers named "DfuTarg". Such an entry is never connected as a
    // band (no connection check); a firmware transfer connects it directly.
    // True for such an entry of ComDeviceList() (USB) or BleDeviceList().
    virtual bool IsBootloaderEntry(int /*index*/) const { return false; }
    // Connects the bootloader of entry `index` for a firmware transfer: USB
    // opens its port, Bluetooth connects it with the DFU characteristics.
    // Its link ready (event 3) goes to the transfer like that of a band
    // that restarted into its bootloader.
    virtual ComResult ConnectBootloader(int /*index*/) { return ComResult::BadIndex; }
    // After a failed transfer over USB: the bootloader's port is closed and
    // the bands' IDs are searched again, so the list shows the band as
    // waiting in its bootloader rather than as a connected band.
    virtual void LeaveBootloader() {}
};

// The device manager's own interface code (GetInterface, ChangeInterface).
enum DevInterface : int {
    kIfNone = 0,
    kIfUsb = 1,
    kIfDongle = 2,
    kIfAgent = 3,
};

// WM_DEV_EVENT: what the device manager posts to itself and to its owner.
// The numbers are the ones the logs and the firmware view see.
enum DevEvent : int {
    kDevEventComList = 1,     // the COM device list changed (USB)
    kDevEventBleList = 2,     // a BLE scan finished; the BLE list is ready
    kDevEventLinkReady = 3,   // the link is ready: frames can be sent
    kDevEventLinkClosed = 4,  // port closed or BLE disconnected
    kDevEventDeviceGone = 5,  // port error or unplugged
    kDevEventLinkStep = 6,    // internal: next link step (detail = step)
    kDevEventBleLinkLost = 7, // detail = the BLE index whose link was lost
    // Posted by the protocol: the dongle reported that the BLE link to the
    // band was lost; the device manager starts reconnecting.
    kDevEventLinkTextLost = 8,
    kDevEventDongleReset = 100, // the dongle was reset in normal operation
};

// WM_DEV_REQUEST: BLE requests (the detail is a BLE list index).
enum DevRequest : int {
    kDevRequestScan = 1,
    kDevRequestConnect = 2,
    kDevRequestDisconnect = 3,
    kDevRequestSelectTx = 4,
    kDevRequestSelectRx = 5,
    kDevRequestListChars = 6,
    kDevRequestResetDongle = 7,
};

// The device manager's function state (SetDevFuncState logs each change).
enum DevFuncState : int {
    kFuncNotSetUp = 0,
    kFuncNormal = 1,
    kFuncModeChangeSent = 2,
    kFuncRestartingIntoDfu = 3,
    kFuncSearchingDfuTarget = 4,
    kFuncFirmwareTransfer = 5,
    kFuncFirmwareFinished = 6,
};

// The transport module installs the factory that creates the real device
// manager; tests install fakes.
using DeviceManagerFactory = std::function<std::unique_ptr<IDeviceManager>(IProtocolOwner *owner)>;
void SetDeviceManagerFactory(DeviceManagerFactory factory);
const DeviceManagerFactory &GetDeviceManagerFactory();
