#pragma once
// One band conversation for wrendesk-cli, on the band session the window uses.
//
// The session owns a CBandSession (the band's link, records and engine) and
// drives the engine objects directly: the stored-data walks through their
// CWalkConsumer, the other transfers through their own consumers. It
// implements no window interface; it listens to the band session's signals
// (every frame, every device event, the device row in use) and adds only what
// a script needs: waiting for an outcome with a timeout per reply, and the
// reasons a wait ended. Every wait runs without a loop of its own (Await and
// the ...Async steps): the commands run as band jobs (band_job.h) on the
// event loop of the console or of their thread.
#include "control/band_session.h"
#include "control/operation_engine.h"
#include "data/engine_data_host.h"
#include "data/walk_consumer.h"
#include "transport/device_wnd.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <functional>

class CWrenDeskCore;
namespace wd::data {
class CStoredDataOperation;
class CDataDownloader;
class CDataEraser;
class CRasCollector;
}

namespace wd::cli {

class ILineSink;

enum ExitCode : int {
    kExitOk = 0,
    kExitBandError = 1,
    kExitDeclined = 1, // a question not answered yes: nothing was sent
    kExitUsage = 2,
    kExitNoBand = 3,
    kExitLink = 4,
    kExitFile = 5,
    kExitPassword = 6,
    kExitInterrupted = 130, // stopped by Ctrl+C or SIGTERM (128 + SIGINT, as a shell reports it)
};

// What the session notes of the band's traffic, from the band session's
// signals: the last reply, the connection reply, the first error status, the
// end of the link, the end of a Bluetooth scan and the time of the last sign
// of life.
struct CLinkWatch {
    void OnFrame(uint32_t code, const QByteArray &payload);
    void OnDeviceEvent(int event);
    void OnLinkEnded() { m_bLinkDown = true; }

    uint32_t m_nLastCode = 0;
    QByteArray m_LastPayload;
    QByteArray m_ConnectPayload; // the last 0x4C reply
    int m_nErrorStatus = 0;      // first error status the band reported
    uint32_t m_nErrorCode = 0;
    bool m_bLinkDown = false;
    bool m_bScanDone = false; // a BLE scan finished (event 2)
    QElapsedTimer m_Activity; // restarted by every frame and event
};

// What a wait that ran out of --timeout says: "... within 2 s (--timeout)".
QString NoReplyText(int timeoutMs);

// The bands the window would list: present serial devices whose hardware ID
// passes the configured band filter, in the device manager's order.
QList<ComPortEntry> ListBands(const CWrenDeskCore &core);
// Bands waiting in their bootloader: present serial devices with the
// configured DFU IDs.
QList<ComPortEntry> ListBootloaders(const CWrenDeskCore &core);

class CCliSession : public QObject {
    Q_OBJECT
public:
    // interfaceSel: m_nInterface, 0 USB, 2 Bluetooth through the dongle or 3
    // through the agent.
    CCliSession(CWrenDeskCore &core, int replyTimeoutMs, QObject *parent = nullptr, int interfaceSel = 0);
    ~CCliSession() override;

    CBandSession &Session() { return m_session; }
    COperationEngine &Engine() { return m_session.Engine(); }
    // The band this session talks to: serial number, records, download buffer.
    CBandState &Band() { return m_session.Band(); }
    CLinkWatch &Watch() { return m_watch; }

    // Waits for `done` without an event loop of its own (several bands may
    // wait in one process, cli/band_job.h): `then` runs from the event loop
    // with kExitOk once `done` holds; with kExitLink when the link goes down
    // or no frame arrives for the reply timeout, or with `oneReply` when the
    // reply timeout passes from the start of the wait, whatever else arrives
    // (a band that streams records but never answers the command must not
    // keep the tool waiting); with kExitInterrupted on the stop check.
    // One wait at a time; `done` is looked at whenever the loop is about to
    // sleep and on the wait's own reply timer. While the session looks, its
    // lines (Out, Err) go to the sink SetLineSink() names.
    void Await(std::function<bool()> done, std::function<void(int)> then, bool oneReply = false);

    // The bands the session's device manager found at its first enumeration
    // (the same list as ListBands, without walking the system a second time).
    void FoundBandsAsync(std::function<void(QList<ComPortEntry>)> then);
    // Opens the USB link to the band `entry` and runs the window's connection
    // check (0x0C with SystemState): kExitOk once the band's row would read
    // "切断"; otherwise the exit code of what went wrong (kExitBandError: the
    // band's refusal, in the watch).
    void ConnectAsync(const ComPortEntry &entry, std::function<void(int)> then);
    // Bluetooth: the scan the device manager starts once the dongle's port
    // (or the agent) is open has finished; the bands are then in
    // Session().BleDevices().
    void WaitForScanAsync(std::function<void(int)> then);
    // Bluetooth: connects list entry `index` and runs the connection check
    // (as ConnectAsync).
    void ConnectBleAsync(int index, std::function<void(int)> then);
    // A request of the band session that carries its data (`send`, e.g.
    // Session().SetClock(record)), then the wait for its reply (kExitBandError:
    // the band reported an error status).
    void RequestAsync(std::function<void()> send, uint32_t replyCode, std::function<void(int)> then);
    // Takes the link down again (as "切断" does), then `then` once it is down
    // (or the reply timeout passed).
    void DisconnectAsync(std::function<void()> then);
    void SetLineSink(ILineSink *sink) { m_pSink = sink; }
    // While set and true, Await() ends with kExitInterrupted ("interrupted").
    void SetStopCheck(std::function<bool()> stopped) { m_fnStopped = std::move(stopped); }
    bool StopRequested() const { return m_fnStopped && m_fnStopped(); }

    // The stored-data walk to run (download, erase, RAS log or reset erase):
    // its consumer becomes the engine's consumer of that transfer.
    void SetOperation(wd::data::CStoredDataOperation *op, TransferKind kind);

    // The walks' link to the engine, as the views have it.
    wd::data::IDataHost &DataHost() { return m_DataHost; }

    int m_nRowInUse = -1; // the device row the band session holds, -1 none

private:
    CWrenDeskCore &m_core;
    CBandSession m_session;
    CLinkWatch m_watch;
    wd::data::CEngineDataHost m_DataHost{m_session.Engine()};
    wd::data::CWalkConsumer m_WalkConsumer;
    int m_nReplyTimeoutMs;

    // The wait Await() runs.
    void CheckAwait();
    // Selects device row `index` and waits for the connection check.
    void SelectAsync(int index, std::function<void(int)> then);
    std::function<bool()> m_fnAwaitDone;
    std::function<void(int)> m_fnAwaitThen;
    bool m_bAwaitOneReply = false;
    int m_nAwaitAnswers = 0;
    QElapsedTimer m_AwaitWaited;
    QTimer *m_pAwaitTick = nullptr;
    QMetaObject::Connection m_AwaitIdle;
    ILineSink *m_pSink = nullptr;
    std::function<bool()> m_fnStopped;
};

} // namespace wd::cli
