#pragma once
// CAgentLink: Bluetooth through the BLE agent (interface 3). The agent is a
// separate program started from the configuration key BleAgentApp; it
// connects to a small TCP server here and speaks the line protocol of
// agent_line_protocol.h. Everything runs on the UI thread: the QTcpServer
// and its sockets replace the listening and client threads.
//
// The server listens on the loopback address unless BleServerIp names
// another one, and serves only connections from this computer's own
// addresses: the band link must not be reachable from the network.
//
// The agent filters a scan by the one name prefix "@SCAN_START" gives it.
// A scan for bands in normal operation is therefore two rounds: the bands
// ("WRN"), then their bootloaders ("DfuTarg"), listed after the bands. The
// second round has a bounded wait (as long as the first took, plus
// kBootloaderRoundExtraMs); when it times out, is refused or is cut short by
// another request, the bands of the first round are listed alone.
#include "transport/agent_line_protocol.h"
#include "transport/ble_link.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class CAgentLink : public QObject, public IBleLink {
    Q_OBJECT
public:
    explicit CAgentLink(IBleLinkHost &host);
    ~CAgentLink() override;

    // ---- IBleLink ----
    void HandleRequest(int request, qintptr index) override;
    bool SendFrame(const uint8_t *bytes, int count) override;
    void HandleAgentEvent(int group, qintptr detail) override;
    bool IsProcessStarted() const override { return m_process != nullptr; }
    bool StartProcess() override;
    void StopProcess() override;
    void StartServer() override;
    void StopServer() override;
    void OnCharUuidsChanged(const QString &tx, const QString &rx) override;
    void OnManagerReset() override;

    static constexpr int kBootloaderRoundExtraMs = 5000;
    static constexpr int kBootloaderRoundMostMs = 51000;
    // Which round of a scan runs: none (or a one-round scan), the bands', the bootloaders'.
    enum class ScanRound { None, Bands, Bootloaders };
    ScanRound CurrentScanRound() const { return m_round; }

    // Sends command `kind` to every client; 0 when it went out (or there
    // was no client), 1 when the last send failed or failures emptied the list.
    int SendCommand(int kind, const QByteArray &argument = QByteArray());

    bool IsListening() const { return m_server.isListening(); }
    QHostAddress ListeningAddress() const { return m_server.serverAddress(); }
    quint16 ListeningPort() const { return m_server.serverPort(); }
    int ClientCount() const { return static_cast<int>(m_clients.size()); }
    int RefusedConnections() const { return m_nRefused; }
    int AgentState() const { return m_handler.State(); }
    bool IsLinkUp() const { return m_handler.IsLinkUp(); }
    QString LastCommandLine() const { return m_strCommandLine; }
    qint64 ProcessId() const { return m_process ? m_process->processId() : 0; }
    const wd::agent::LineHandler &Handler() const { return m_handler; }

    // True for a peer on this computer: the listening address, a loopback
    // address or an address of one of this computer's interfaces.
    static bool IsOwnAddress(const QHostAddress &peer, const QHostAddress &listening);

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        wd::agent::LineSplitter splitter;
    };

    void OnNewConnection();
    void OnClientReadable(QTcpSocket *socket);
    void OnClientGone(QTcpSocket *socket);
    Client *FindClient(QTcpSocket *socket);
    void SendNext(int detail);
    void OnProcessEnded(int code, bool crashed);
    void ReadProcessErrors();
    QList<BleDeviceInfo> ScanList() const;
    // The bootloaders' round ended with `bootloaders` (none when it failed):
    // the bands of the first round, then the bootloaders not listed yet.
    void EndBootloaderRound(const QList<BleDeviceInfo> &bootloaders, const char *why);
    // Another request comes first: the bootloaders' round is dropped unlisted.
    void DropBootloaderRound();

    IBleLinkHost &m_host;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    QTcpSocket *m_pCurrentSocket = nullptr; // the socket whose line is handled
    wd::agent::LineHandler m_handler;
    bool m_bRunning = false; // the server runs (the program-wide flag)
    int m_nRefused = 0;
    QString m_strTxUuid, m_strRxUuid;

    QProcess *m_process = nullptr; // the agent process record
    QString m_strLastErrorLine;     // the agent's last error (its standard error or an "ERROR:" line)
    int m_nRefusals = 0;            // "ERROR:" answers since the last step that went through
    bool m_bScanned = false;        // the running agent has listed bands at least once
    bool m_bGaveUp = false;         // said once per agent process
    QString m_strCommandLine;

    ScanRound m_round = ScanRound::None;
    QList<BleDeviceInfo> m_BandsRound; // the bands of the first round
    QElapsedTimer m_RoundClock;        // since the scan started
    QTimer m_BootloaderRoundTimer;     // the bounded wait of the second round
};

// Installs the agent link as interface 3's link of every device manager.
void RegisterAgentLink();
