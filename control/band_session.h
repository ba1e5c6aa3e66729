#pragma once
// CBandSession: one connected band. It owns what lives as long as that
// band's connection: the band's state (serial number, tag, SystemState, busy
// flag, mode byte; app/band_state.h) with its parameter records, download
// buffer, identity and clock records and notification store hung on it, and
// the operation engine that holds the band's link (protocol and device
// manager through the registered factory). Nothing of it is process-wide: two
// sessions in one process talk to two bands.
//
// Requests carry their data and are queued like the menus' requests; what
// comes back is a signal of the session (never a global):
//   ackResult      the outcome of a set or read request (0 = accepted), after
//                  which the engine shows its result box as before
//   recordUpdated  a record of the band was replaced from its reply
//   frameReceived  every acknowledgement as it arrives, before dispatch
//   deviceEvent    every device manager event, before the engine acts on it
//   systemStateChanged  SystemState moved (logged once per change)
//   bandInUse / bandReleased  the band's device row is connected / let go
//   notificationReceived  a notification record arrived
//   linkEnded      the link is gone: every request waiting on it ends
// and the engine's band events, passed on as they are emitted (their
// meaning in control/operation_engine.h): deviceListChanged, bandConnected,
// bleLinkLost, backToList, sensingChanged, closeReady, gpsDownloadRequested,
// modeChanged, connectResult, notifyMode, and the refresh tick uiRefresh.
// The window presents these; wrendesk-cli and the tests wait on them.
//
// Process-wide state stays in CWrenDeskCore (configuration, passwords, the
// recent parameter files): a new session starts with a copy of the recent
// files' records, as the window always started with them shown.
//
// Everything runs on the thread that made the session: the user-interface
// thread, or under wrendesk-cli --all download its band's own thread
// (cli/band_job.h).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

#include "app/band_state.h"
#include "control/transfer_consumer.h"
#include "params/param_csv.h"
#include "protocol/device_link.h"

class COperationEngine;

class CBandSession : public QObject {
    Q_OBJECT
public:
    explicit CBandSession(QObject *parent = nullptr);
    ~CBandSession() override;

    // Opens the link for the interface selection (0 USB, 2 dongle, 3 agent,
    // anything else no transport). The session keeps it as its band's
    // interface (Interface()); the process's selection only chooses what a
    // front end passes here.
    void Open(int nInterface);
    int Interface() const;

    CBandState &Band() { return m_Band; }
    const CBandState &Band() const { return m_Band; }
    COperationEngine &Engine() { return *m_pEngine; }
    IDeviceManager *DeviceManager() const;

    QString SerialNo() const { return m_Band.m_strSerialNo; }
    QString Tag() const { return m_Band.m_strTag; }
    int SystemState() const { return m_Band.SystemState; }
    bool IsBusy() const { return m_Band.m_bBusy; }
    // The sensing flag: the band acknowledged a start of sensing and no stop,
    // end or return to the list came since (sensingChanged on every change).
    bool IsSensing() const;

    // The device lists as the connection flow keeps them (the rows a list
    // shows: USB port names, the Bluetooth scan's bands), and whether row
    // `row` is a band waiting in its bootloader (never connected as a band).
    QStringList UsbDevices() const;
    QList<BleDeviceInfo> BleDevices() const;
    bool IsBootloaderRow(int row) const;
    // The rows in use (m_nUsbIndex, m_nBleIndex): the USB port row and the
    // Bluetooth scan row of the connected band; -1 when none.
    int UsbIndex() const;
    int BleIndex() const;
    // m_bBleSending: the band acknowledged a start of its Bluetooth data
    // sending and no stop came since.
    bool IsBleSending() const;

    // --- requests (queued; outcomes as signals) ---
    // Reads the band's record of `kind` (recordUpdated with its reply code).
    void ReadParams(ParamKind kind);
    // Writes `record` (the kind's record size; shorter is zero-filled, longer
    // cut) to the band's records and sends it (ackResult with the set reply).
    void SetParams(ParamKind kind, const QByteArray &record);
    // The 9-byte clock record (0x07).
    void SetClock(const std::array<uint8_t, 9> &record);
    // Serial number (0x0B, at most 14 bytes) and tag (0x2B, at most 20 bytes).
    void SetSerial(const QString &text);
    void SetTag(const QString &text);
    // The 30-byte Advertise ID record (0x27).
    void SetAdvertiseId(const std::array<uint8_t, 30> &record);
    // Any command without data of its own (a read, 0x0C, a start or stop).
    void Send(uint8_t code, uint8_t arg = 0);
    // Start (0x28) and stop (0x29) of sensing; the band's reply sets the
    // sensing flag (sensingChanged).
    void StartSensing();
    void StopSensing();
    // The opening of a stored-data download: entry 0 of the storage
    // information table is cleared and the band asked for its storage
    // information (operation step 4, which sends 0x23). Its reply starts the
    // download consumer registered for the transfer.
    void OpenDownload();

    // --- the device list and the link (the Post* requests are queued, the
    // others act at once, as the list's own calls did) ---
    // WM_SELECT_DEVICE: an Action cell of row `row` (open, close or switch).
    void PostSelectDevice(int row);
    // "スキャン", or a double click on the Bluetooth connect view while it
    // allows a rescan (the view has removed its rows already).
    void Rescan();
    // Interface change after the selection dialog closed with OK: the
    // session's link moves from Interface() to `newInterface`.
    void ChangeInterface(int newInterface);
    // "FWアップデート" on row `row`, a band waiting in its bootloader: the
    // firmware view that comes next updates that band. It takes the row
    // once (-1: none was chosen, the view updates the connected band).
    void ChooseBootloaderRow(int row);
    int TakeBootloaderRow();
    // WM_GPS_PROMPT: in GPS download mode, offer the GPS download.
    void PostGpsPrompt();

    // --- what a front end waits for, and what it ends ---
    // The mode dialog waits for the outcome of its mode change (modeChanged
    // instead of a result box); the reconnecting dialog for the band to come
    // back (connectResult).
    void SetModeChangeAwaited(bool awaited);
    bool IsModeChangeAwaited() const;
    void SetConnectResultAwaited(bool awaited);
    bool IsConnectResultAwaited() const;
    // The front end leaves the view it showed for its device list: a
    // transfer still running is cut short and its consumer dropped, the
    // streaming state goes back to idle, an interrupted transfer is told once.
    void EndViewWork();
    // A view is left for another: the sensing flag and m_bBleSending are
    // cleared and SystemState goes back to idle.
    void EndStreaming();
    // SystemState as a view switch sets it (logged once per change).
    void SetSystemState(uint8_t state);
    // The consumer of the running transfer's acknowledgements (kind None
    // with nullptr: none); the window registers the one its view runs.
    void SetTransferConsumer(TransferKind kind, ITransferConsumer *consumer);
    // How long each command waits for its reply (0: no limit).
    void SetReplyLimit(int ms);
    // Close request: true when the front end may close now; false when it
    // waits for the link to go down (closeReady).
    bool RequestClose();
    // A power event (COperationEngine::kPowerSuspend: the system suspends).
    void OnPowerBroadcast(int event);

signals:
    void ackResult(int result, uint32_t code);
    void recordUpdated(uint32_t code);
    void frameReceived(uint32_t code, const QByteArray &payload);
    void deviceEvent(int event, qintptr detail);
    void systemStateChanged(int oldState, int newState);
    // Device row `row` holds this band (connection check answered with
    // `serial`); the link of `row` was closed or lost.
    void bandInUse(int row, const QString &serial);
    void bandReleased(int row);
    // A notification record (18 bytes) arrived; it is in the band's store (NotificationsOf).
    void notificationReceived(const QByteArray &record);
    // The band's link ended (closed, gone, lost, or the dongle reset under
    // it, after which the device manager reconnects on its own): whatever
    // waits on a reply must end now.
    void linkEnded();

    // The engine's band events, passed on.
    void deviceListChanged(bool bleList);
    void bandConnected(int row);
    void bleLinkLost(int row);
    void backToList();
    void sensingChanged(bool sensing);
    void closeReady();
    void gpsDownloadRequested();
    void modeChanged();
    void connectResult(int result);
    void notifyMode(uint8_t modeByte);
    // Once a second: the enable states of menus and buttons are looked at again.
    void uiRefresh();

private:
    CBandState m_Band;
    std::unique_ptr<COperationEngine> m_pEngine;
};
