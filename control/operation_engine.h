#pragma once
// COperationEngine: the hub of every device operation, without widgets.
//
// It owns the protocol object (which owns the device manager) and the
// payload buffer, builds and sends every command requested by the views and
// menus, dispatches every acknowledgement, runs the connection check, the
// staged return to idle, the close and suspend sequences. The main window
// owns one and presents what it decides; wrendesk-cli and the tests drive
// the same object.
//
// Everything runs on the thread that made the engine: the user-interface
// thread, or under wrendesk-cli --all download its band's own thread
// (cli/band_job.h). Requests that the window
// posts to itself are queued calls (Post*), handled later by
// the On* handlers; results that need a box are never shown inside the
// acknowledgement handler. Handlers may be re-entered while one of their
// own boxes is open (boxes run nested event loops), so they re-read state
// after every box.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/band_state.h"
#include "control/connection_flow.h"
#include "control/transfer_consumer.h"
#include "app/view_ids.h"
#include "protocol/device_link.h"
#include "sensing/notification_store.h"

class CDataProtocol;
class IRawReceiver;
namespace wd {
class IMessageBoxHandler;
}

class COperationEngine : public QObject, public IProtocolOwner, private IConnectionHost {
    Q_OBJECT
public:
    static constexpr int kPayloadBufferSize = 16394;
    static constexpr int kNotificationSize = wd::sensing::kNotificationSize;
    static constexpr int kMaxNotifications = wd::sensing::kMaxNotifications;
    // Timer ids as the log shows them.
    static constexpr int kTimerUiRefresh = 102;   // 1000 ms, wakes enable-state refresh
    static constexpr int kTimerBackToIdle = 120;  // 1500 ms, staged return to idle
    static constexpr int kTimerForcedClose = 122; // 8000 ms, close without the link
    static constexpr int kBackToIdleMs = 1500;
    static constexpr int kForcedCloseMs = 8000;
    // Power event "the system is suspending".
    static constexpr int kPowerSuspend = 4;

    // `band` is the state of the band this engine talks to (owned by its
    // CBandSession, which outlives the engine).
    explicit COperationEngine(CBandState &band, QObject *parent = nullptr);
    ~COperationEngine() override;

    // Opens the protocol for the interface selection `nInterface` (0 USB,
    // 2 dongle, 3 agent, anything else no transport) and starts timer 102.
    // The connection flow keeps the selection as this band's interface.
    void Open(int nInterface);
    // This band's interface selection (the connection flow's).
    int Interface() const { return m_Flow.Interface(); }
    CDataProtocol *Protocol() const { return m_pProtocol.get(); }
    CBandState &Band() const { return m_Band; }
    IDeviceManager *DeviceManager() const;

    // --- presentation seams (not owned; nullptr = nobody) ---
    // This band's boxes (its questions, results and errors); nullptr: the
    // process's handler (wd::SetMessageBoxHandler). With several bands in
    // one process each answers its own questions.
    // (Kept on the band, CBandState::m_pBoxes, where its link and its files
    // find it too.)
    void SetMessageBoxHandler(wd::IMessageBoxHandler *boxes) { m_Band.m_pBoxes = boxes; }
    int ShowBox(const QString &text, unsigned style) const;
    // The consumer of the running transfer's acknowledgements (an engine
    // object: a walk's consumer, the firmware run, the GPS download, the live
    // stream); kind None with nullptr when no transfer runs. The return to the device list ends it.
    void SetTransferConsumer(TransferKind kind, ITransferConsumer *consumer)
    {
        m_TransferKind = consumer ? kind : TransferKind::None;
        m_pTransfer = consumer;
    }
    TransferKind ActiveTransfer() const { return m_TransferKind; }
    ITransferConsumer *TransferConsumer() const { return m_pTransfer; }
    // A front end (the mode dialog) waits for the outcome of its mode change:
    // the 0x50 reply then arms the staged return and emits modeChanged()
    // instead of showing a result box.
    void SetModeChangeAwaited(bool awaited) { m_bModeChangeAwaited = awaited; }
    bool IsModeChangeAwaited() const { return m_bModeChangeAwaited; }
    // A front end (the reconnecting dialog) waits for the band to come back:
    // the next connection check, or live data, emits connectResult().
    void SetConnectResultAwaited(bool awaited) { m_Flow.SetConnectResultAwaited(awaited); }
    bool IsConnectResultAwaited() const { return m_Flow.IsConnectResultAwaited(); }
    // The connection flow (selecting a row, the connection check, the device
    // events, the device lists); the requests below hand on to it.
    CConnectionFlow &Flow() { return m_Flow; }
    const CConnectionFlow &Flow() const { return m_Flow; }
    // The firmware run (CDfuRun) while its Secure DFU transfer runs.
    void SetRawReceiver(IRawReceiver *receiver) { m_pRawReceiver = receiver; }
    void ClearRawReceiver() { m_pRawReceiver = nullptr; }
    IRawReceiver *RawReceiver() const { return m_pRawReceiver; }

    // --- posted requests (queued; handled by the On* handlers below) ---
    void PostSendCommand(uint8_t code, uint8_t arg = 0); // WM_SEND_COMMAND
    void PostAckResult(int result, uint32_t code);       // WM_ACK_RESULT
    void PostOperationStep(int step, int stringId = 0);  // WM_OPERATION_STEP
    void PostSelectDevice(int index);                    // WM_SELECT_DEVICE
    void PostModeChanged();                              // WM_MODE_CHANGED
    void PostGpsPrompt();                                // WM_GPS_PROMPT

    // --- handlers ---
    void OnSendCommand(uint8_t code, uint8_t arg);
    void OnAckResult(int result, uint32_t code);
    void OnOperationStep(int step, int stringId);
    void OnSelectDevice(int index);
    void OnModeChanged();
    void OnGpsPrompt();
    void OnTimer(int id);
    // Every command sent waits at most this long for its acknowledgement
    // (0: no limit, the default; the window sets kReplyLimitMs). When it runs
    // out the band is taken as not answering: a transfer under way is cut
    // short (nothing is erased after it), "バンドが応答しませんでした。" is
    // shown and the list comes back.
    static constexpr int kReplyLimitMs = 10000;
    void SetReplyLimit(int ms) { m_nReplyLimitMs = ms; }
    bool IsAwaitingReply() const { return m_ReplyLimit.isActive(); }
    // WM_PORT_RXDATA: to the raw receiver if one is registered, else to the
    // protocol's receive state machine.
    void OnRxData(const uint8_t *bytes, int count);
    // Close request: true when the window may close now; false when it must
    // stay open until the link is down (or timer 122 fires).
    bool RequestClose();
    // Power broadcast (kPowerSuspend for logind's PrepareForSleep(true)).
    void OnPowerBroadcast(int event);

    // IProtocolOwner
    void OnDevAck(const AckRecord &ack) override;        // WM_DEV_ACK
    void OnDevEvent(int event, qintptr detail) override; // WM_DEV_EVENT
    void OnPortError(int port, int error) override;      // WM_PORT_ERROR
    void OnPortRxData(const uint8_t *bytes, int count) override;
    void OnLinkDownForExit() override;
    wd::IMessageBoxHandler *MessageBoxes() const override { return m_Band.m_pBoxes; }

    // --- senders ---
    // Payload of `length` bytes (clears nothing; OnSendCommand clears the
    // payload buffer before it builds). False when the frame was refused or
    // dropped; that is logged where it happened.
    [[nodiscard]] bool SendCommand(uint8_t code, const uint8_t *data, int length);
    [[nodiscard]] bool SendCommandNoData(uint8_t code);

    // --- operations other modules call ---
    void AckErrorHandle(uint8_t status, uint32_t code);
    void BacktoIdlePre();
    void vBacktoIdleExe();
    // Every SystemState change goes through here (logged, only on change).
    void SetSystemState(uint8_t state);
    // The pane's sensing flag and its button caption, as one operation.
    void SetSensing(bool sensing);
    // Interface change after the selection dialog closed with OK: this
    // band's link moves to `newInterface`.
    void vChangeInterface(int newInterface);
    // "スキャン" on the device list view, or a double click on the
    // Bluetooth connect view while its rescan flag is set (the view has
    // removed its rows already).
    void vRescan();
    // The front end leaves the view it showed for its device list (after
    // backToList(), when that view was not the list): a transfer still running
    // is cut short and its consumer dropped, the sensing flag, m_bBleSending
    // and SystemState go back to idle, and an interrupted transfer is told
    // once (naming its partial file).
    void EndViewWork();

    // A band waiting in its bootloader is row `row` of the device list (it
    // is updated, never connected as a band). m_nBootloaderRow: the row
    // "FWアップデート" was chosen for, taken by the firmware view; -1 none.
    bool IsBootloaderRow(int row) const;
    int m_nBootloaderRow = -1;

    // --- state (names as the logs and views use them) ---
    bool m_bBackToIdle = false;
    bool m_bClosing = false;
    bool m_bBleSending = false;
    bool m_bSensing = false; // the pane's sensing flag
    std::array<uint8_t, kPayloadBufferSize> m_PayloadBuffer{};
    // The band's notifications (0x6A records of 18 bytes starting with 0x71)
    // go into wd::sensing::NotificationsOf(Band()), read and cleared by the
    // notification list.

signals:
    // Timer 102: refresh the enable states of menus and buttons.
    void uiRefresh();
    // SystemState moved (logged once per change).
    void systemStateChanged(int oldState, int newState);
    // The outcome of a request, just before its result box (OnAckResult).
    void ackResult(int result, uint32_t code);
    // A record of the band was replaced from its reply, or a set command
    // that changes what a view shows was confirmed (the code of that reply).
    void recordUpdated(uint32_t code);
    // Every acknowledgement and every device event, before the engine acts.
    void frameReceived(uint32_t code, const QByteArray &payload);
    void deviceEvent(int event, qintptr detail);
    // The band of device row `row` is connected and answered the connection
    // check with `serial` (the list shows "切断" there); the link of `row`
    // was closed or lost.
    void bandInUse(int row, const QString &serial);
    void bandReleased(int row);
    // A notification record (18 bytes, 0x71 first) arrived.
    void notificationReceived(const QByteArray &record);
    // The band's link ended: port closed, device gone, Bluetooth link lost,
    // or the dongle reset under a connected band (the device manager then
    // reconnects or rescans on its own). Every request waiting on the band
    // ends with it.
    void linkEnded();

    // --- band events a front end presents (the window decides by the view
    // it shows; wrendesk-cli listens to what it needs) ---
    // The engine's copy of the USB port list (bleList false) or of the
    // Bluetooth scan (true) changed: a shown device list is rebuilt from it.
    void deviceListChanged(bool bleList);
    // The connection check of device row `row` is done (after bandInUse).
    void bandConnected(int row);
    // The Bluetooth link of row `row` (a row of the scan) was lost.
    void bleLinkLost(int row);
    // The band's operation is over (staged return, dongle reset, interface
    // change): the front end goes back to its device list.
    void backToList();
    // The sensing flag changed (the pane's button caption follows it).
    void sensingChanged(bool sensing);
    // The link is down for exit (or the wait for it ran out): close now.
    void closeReady();
    // GPS download mode: the user asked for the GPS download after the
    // connection check.
    void gpsDownloadRequested();
    // The awaited mode change was answered (the band restarts).
    void modeChanged();
    // The awaited reconnection: 1 the band is back in the same state, 2 in
    // another state.
    void connectResult(int result);
    // The band's mode byte changed (a notification list starts over).
    void notifyMode(uint8_t modeByte);

private:
    void DispatchAck(uint32_t code, const uint8_t *payload, int length);
    void OnLiveData(const uint8_t *payload, int length);
    void OnStorageInfoAck(const uint8_t *payload, int length);
    void OnRasInfoAck(const uint8_t *payload, int length);
    void OnEraseAck(uint32_t code, bool more);
    void OnEraseFailed(uint32_t code, int status);
    void OnModeChangeAck(uint8_t status, bool isError);
    void OnGpsStartAck(const uint8_t *payload, int length);
    void StoreModeByte(uint8_t modeByte);
    // The sends of OnSendCommand: a failure has been logged already and
    // there is no caller to tell.
    void SendBuilt(uint8_t code, const uint8_t *data, int length);
    void SendNoData(uint8_t code);
    void StartEraseAfterQuestion(int step);
    // The link went away under the download or RAS view: stop its walk and
    // remember what to tell the user once the list is back.
    void NoteInterruptedTransfer();
    void PostBox(int stringId, unsigned style);
    bool IsTransfer(TransferKind kind) const { return m_pTransfer && m_TransferKind == kind; }
    // A download (stored data or the RAS log) that the link's end must stop.
    bool IsDownloadRunning() const
    {
        return IsTransfer(TransferKind::StoredDataDownload) || IsTransfer(TransferKind::RasLog);
    }

    CBandState &m_Band;
    std::unique_ptr<CDataProtocol> m_pProtocol;
    IRawReceiver *m_pRawReceiver = nullptr;
    TransferKind m_TransferKind = TransferKind::None;
    ITransferConsumer *m_pTransfer = nullptr;
    bool m_bTransferInterrupted = false;
    bool m_bModeChangeAwaited = false;
    // IConnectionHost: all the connection flow reaches of the engine.
    IDeviceManager *FlowDeviceManager() const override { return DeviceManager(); }
    CBandState &FlowBand() const override { return m_Band; }
    int FlowShowBox(const QString &text, unsigned style) override { return ShowBox(text, style); }
    void FlowPostCommand(uint8_t code) override { PostSendCommand(code); }
    bool FlowCutStagedReturnShort() override;
    void FlowDeviceGone() override;
    void FlowReturnToIdle() override { vBacktoIdleExe(); }
    void FlowStoreModeByte(uint8_t modeByte) override { StoreModeByte(modeByte); }
    void FlowStateConflict() override;
    CConnectionFlow m_Flow{*this};
    QString m_strPartialFile;
    QTimer m_Timer102;
    QTimer m_Timer120;
    QTimer m_Timer122;
    QTimer m_ReplyLimit;
    int m_nReplyLimitMs = 0;
    uint8_t m_nAwaitedCode = 0;
    void ArmReplyLimit(uint8_t code);
    void OnReplyLimit();
};
