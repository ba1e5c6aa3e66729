#pragma once
// One band conversation for wrendesk-cli, on the engine the window uses.
//
// The session stands where the main window and its views stand: it owns the
// operation engine, implements the presentation seams the engine and the
// stored-data walks call (IOperationHost, the walk's IAckView, IDeviceListView; the
// walks reach the engine through the views' CEngineDataHost), and adds only what a script needs: waiting for an outcome with
// a timeout per reply, and the reasons a wait ended.
#include "control/ack_view.h"
#include "control/operation_engine.h"
#include "control/operation_hooks.h"
#include "data/engine_data_host.h"
#include "data/walk_ack_view.h"
#include "transport/device_wnd.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <functional>

class CWrenDeskCore;
namespace wd::data {
class CStoredDataOperation;
class CDataDownloader;
class CDataEraser;
class CRasCollector;
}

namespace wd::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitBandError = 1,
    kExitUsage = 2,
    kExitNoBand = 3,
    kExitLink = 4,
    kExitFile = 5,
    kExitPassword = 6,
    kExitInterrupted = 130, // stopped by Ctrl+C or SIGTERM (128 + SIGINT, as a shell reports it)
};

// The engine as the window has it, with every acknowledgement and device
// event also noted for the session.
class CCliEngine : public COperationEngine {
    Q_OBJECT
public:
    using COperationEngine::COperationEngine;
    void OnDevAck(const AckRecord &ack) override;
    void OnDevEvent(int event, qintptr detail) override;

    uint32_t m_nLastCode = 0;
    QByteArray m_LastPayload;
    QByteArray m_ConnectPayload; // the last 0x4C reply
    int m_nErrorStatus = 0;      // first error status the band reported
    uint32_t m_nErrorCode = 0;
    bool m_bLinkDown = false;
    bool m_bScanDone = false; // a BLE scan finished (event 2)
    QElapsedTimer m_Activity; // restarted by every frame and event
};

// The bands the window would list: present serial devices whose hardware ID
// passes the configured band filter, in the device manager's order.
QList<ComPortEntry> ListBands(const CWrenDeskCore &core);

class CCliSession : public QObject, public IOperationHost, public wd::data::CWalkAckView, public IDeviceListView {
    Q_OBJECT
public:
    // interfaceSel: m_nInterface, 0 USB, 2 Bluetooth through the dongle or 3
    // through the agent.
    CCliSession(CWrenDeskCore &core, int replyTimeoutMs, QObject *parent = nullptr, int interfaceSel = 0);
    ~CCliSession() override;

    CCliEngine &Engine() { return m_engine; }
    // The band this session talks to: serial number, records, download buffer.
    CBandState &Band() { return m_band; }

    // The bands the session's device manager found at its first enumeration
    // (the same list as ListBands, without walking the system a second time).
    QList<ComPortEntry> FoundBands();

    // Opens the USB link to the band `entry` and runs the window's connection
    // check (0x0C with SystemState). kExitOk once the band's row would read
    // "切断"; otherwise the exit code of what went wrong (message on stderr).
    int Connect(const ComPortEntry &entry);
    // Dongle: waits for the scan the device manager starts once the dongle's
    // port is open; the bands are then in Engine().m_BleDevices.
    int WaitForScan();
    // Dongle: connects BLE list entry `index` and runs the connection check.
    int ConnectBle(int index);
    // Takes the link down again (as "切断" does) and waits for it briefly.
    void Disconnect();

    // Runs the event loop until `done` holds. Gives up with kExitLink when
    // the link goes down or no frame arrives for the reply timeout; with
    // `oneReply`, when the reply timeout passes from the start of the wait,
    // whatever else arrives (a band that streams records but never answers
    // the command must not keep the tool waiting).
    int WaitFor(const std::function<bool()> &done, bool oneReply = false);

    // A command as a menu or view requests it, then the wait for its reply.
    int Request(uint8_t code, uint32_t replyCode, uint8_t arg = 0);

    // The stored-data walk in front (download, erase or RAS log): the
    // session becomes the engine's consumer of that transfer and hands the
    // walk the acknowledgements as the views do.
    void SetOperation(wd::data::CStoredDataOperation *op, TransferKind kind);

    // IDeviceListView
    void MarkRowInUse(int index, const QString &sn) override;
    void UnmarkRow(int index) override;

    // The walks' link to the engine, as the views have it.
    wd::data::IDataHost &DataHost() { return m_DataHost; }

    int m_nRowInUse = -1;

private:
    CWrenDeskCore &m_core;
    CBandState m_band;
    CCliEngine m_engine{m_band};
    wd::data::CEngineDataHost m_DataHost{m_engine};
    int m_nReplyTimeoutMs;
};

} // namespace wd::cli
