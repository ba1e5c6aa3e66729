#pragma once
// The bands' Bluetooth front as a BLE agent: wr2sim connects to WrenDesk's
// agent server and speaks the agent's line protocol, with the simulated
// bands as the peripherals it scans, connects and relays frames for.
//
// Every line the agent sends goes through a ReplyShaper, so --delay makes a
// slow agent and --split cuts lines across TCP segments. Band frames go out
// as "+RXACK:" lines of at most one notification's worth of bytes.
#include "sim/band_model.h"
#include "sim/dfu_ble_target.h"
#include "sim/reply_shaper.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace wd::sim {

// One simulated band as a Bluetooth peripheral.
struct SimBleBand {
    QString address;
    QString name;
    int rssi = -50;
    BandModel *model = nullptr;
};

// Band `index` (from 0) as a peripheral, the same behind the dongle and the
// agent: name "WRN-<serial>", address "D0A1B2C3" and four hexadecimal digits
// of index + 1, signal -45 dBm less one per band.
SimBleBand BleBandFor(const QString &serial, int index, BandModel *model);

struct AgentFaults {
    int errorFirst = 0;              // the first N commands get only an "ERROR:" line
    qint64 quitAfterBytes = -1;      // the agent quits once this many band bytes went out
    int dropAfterMs = -1;            // the link drops this long after streaming first began
    int dropForMs = 3000;            // ... and the band stays away this long
    bool dropAsConnectFalse = false; // the drop is told with "+CONNECT:False", not "+DEVLOST"
    QString exitAt;                  // the agent exits (status 5) at: start, welcome, scan, connect
    bool scanError = false;          // every "@SCAN_START" is answered with an "ERROR:" line only
};

struct AgentSettings {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 9901;
    int delayMs = 0;
    bool split = false;
    uint64_t seed = 1;
    int notifyBytes = 244; // band bytes per "+RXACK:" line
    int restartMs = 2000;
    AgentFaults faults;
};

class AgentFront : public QObject {
    Q_OBJECT
public:
    // Every band gets a bootloader with the DFU settings: after a restart
    // into DFU mode it is found as "DfuTarg" at the band's address plus one
    // ("dfu band=<n> address=..."), and once its image is activated the
    // band comes back ("back band=<n> fw=<version> image=<sha256>").
    AgentFront(std::vector<SimBleBand> bands, const AgentSettings &settings, const DfuSettings &dfu = {},
               QObject *parent = nullptr);
    ~AgentFront() override;

    // Connects to the server and says "+WELCOME".
    bool Start(QString *error);

signals:
    // The agent is done: the server closed the connection (0) or a fault made it quit (3).
    void finished(int exitCode);

private:
    class BandFront;
    friend class BandFront;

    void OnReadable();
    void HandleLine(const QByteArray &line);
    void Say(const QByteArray &line);
    void SendBandFrame(int band, const QByteArray &frame);
    void DropLink(int band, int awayMs, bool told);
    void Quit(int code);
    bool ExitsAt(const char *phase); // --agent-exit-at: true when it exits here
    void TargetGone(int band, const QString &how);
    void Lost(); // tells the host its link went
    // The link to band `band` (or to its bootloader) drops; it stays in
    // range and can be connected again ("lost band=<n> ... reason=link-drop").
    void LinkLost(int band, bool target);

    std::vector<SimBleBand> m_bands;
    std::vector<std::unique_ptr<BandFront>> m_fronts;
    std::vector<bool> m_present;
    AgentSettings m_settings;
    QTcpSocket m_socket;
    QByteArray m_partial;
    ReplyShaper m_shaper;
    QByteArray m_scanPrefix;
    int m_connected = -1; // the band connected, -1 none
    bool m_txSet = false, m_rxSet = false; // the host chose the characteristics to write and to hear
    int m_errorsLeft = 0;
    qint64 m_bytesSent = 0;
    bool m_dropScheduled = false;
    bool m_quitting = false;
    DfuSettings m_dfu;
    std::vector<std::unique_ptr<DfuBleTarget>> m_targets; // per band
    std::vector<bool> m_targetPresent;
    int m_connectedTarget = -1; // the band whose bootloader is connected, -1 none
};

} // namespace wd::sim
