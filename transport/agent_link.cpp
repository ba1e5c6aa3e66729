#include "transport/agent_link.h"

#include "app/app_core.h"
#include "app/log.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace wd::agent;

namespace {

QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("MM/dd HH:mm:ss")); }

void LogText(const QString &text) { LogPrintf("%s", text.toUtf8().constData()); }

// A stopped agent gets this long to end on its own before it is killed.
constexpr int kAgentStopGraceMs = 2000;
// An agent that answers this many requests in a row with "ERROR:" and none
// with a result is taken to refuse them all.
constexpr int kRefusalsToGiveUp = 3;

} // namespace

CAgentLink::CAgentLink(IBleLinkHost &host)
    : m_host(host),
      m_handler(LineHandler::Hooks{
          [this](int group, int detail) { m_host.PostAgentEvent(group, detail); },
          [this](const QByteArray &bytes) {
              // WM_PORT_RXDATA is sent: the bytes are parsed before the next line.
              m_host.ReceiveLinkBytes(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                      static_cast<int>(bytes.size()));
          },
          [this]() -> QString {
              if (!m_pCurrentSocket)
                  return QString();
              const QHostAddress peer = m_pCurrentSocket->peerAddress();
              return peer.isNull() ? QString() : peer.toString();
          },
          [](const QString &text) { LogText(text); },
      }),
      m_strTxUuid(wd::ble::kNusTxUuid), m_strRxUuid(wd::ble::kNusRxUuid)
{
    // Creating the server: the socket itself is bound when the agent
    // interface starts, so that nothing listens while another one is used.
    // Into the log rather than onto standard output, which belongs to
    // wrendesk-cli's requested output.
    LogPrintf("Starting up TCP Chat server\n");
    connect(&m_server, &QTcpServer::newConnection, this, &CAgentLink::OnNewConnection);
    m_BootloaderRoundTimer.setSingleShot(true);
    connect(&m_BootloaderRoundTimer, &QTimer::timeout, this, [this] {
        if (m_round == ScanRound::Bootloaders)
            EndBootloaderRound({}, "no answer in time");
    });
}

CAgentLink::~CAgentLink()
{
    StopServer();
    // The agent and any agent still being stopped end with the program:
    // asked first, so that it gives back the band it holds (the closed
    // server tells it too), killed when it does not end within the grace.
    const QList<QProcess *> processes = findChildren<QProcess *>();
    for (QProcess *process : processes) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning)
            process->terminate();
    }
    for (QProcess *process : processes) {
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(kAgentStopGraceMs)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

// ---------------------------------------------------------------------------
// The agent process

bool CAgentLink::StartProcess()
{
    CWrenDeskCore *core = CWrenDeskCore::Instance();
    const QString commandLine = core ? core->m_strAgentCommandLine.trimmed() : QString();
    m_strCommandLine = commandLine;
    if (commandLine.isEmpty())
        return false;
    auto *process = new QProcess(this);
    // No window and no console of its own: its errors go where ours go, its
    // chatter nowhere (standard output is wrendesk-cli's requested output).
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->startCommand(commandLine);
    if (!process->waitForStarted()) {
        LogPrintf("Cannot start the agent: %s\r\n", process->errorString().toUtf8().constData());
        delete process;
        return false;
    }
    m_process = process;
    m_strLastErrorLine.clear();
    m_nRefusals = 0;
    m_bScanned = false;
    m_bGaveUp = false;
    connect(process, &QProcess::readyReadStandardError, this, &CAgentLink::ReadProcessErrors);
    connect(process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        OnProcessEnded(code, status != QProcess::NormalExit);
    });
    m_handler.SetLinkUp(false);
    m_handler.SetState(kWaitWelcome);
    return true;
}

void CAgentLink::ReadProcessErrors()
{
    if (!m_process)
        return;
    // Passed on to our own standard error, the last line kept for the user.
    const QByteArray bytes = m_process->readAllStandardError();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    for (const QByteArray &line : bytes.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (!text.isEmpty())
            m_strLastErrorLine = text;
    }
}

void CAgentLink::OnProcessEnded(int code, bool crashed)
{
    LogPrintf("Agent process ended (%s, code %d)\r\n", crashed ? "crash" : "exit", code);
    ReadProcessErrors();
    // An agent that served and went is handled when its connection closes
    // (as the device going away) and is started again. One that went before
    // it ever listed a band would only go again: it is not restarted, and
    // the user is told once.
    if (m_bScanned || m_bGaveUp)
        return;
    m_bGaveUp = true;
    m_host.AgentGaveUp(true, m_strLastErrorLine.isEmpty()
                                 ? QStringLiteral("exit code %1").arg(code)
                                 : m_strLastErrorLine);
}

void CAgentLink::StopProcess()
{
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Asked to end first (it may hold a Bluetooth connection to give back),
    // killed when it does not; the UI thread does not wait for either.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    QTimer::singleShot(kAgentStopGraceMs, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

// ---------------------------------------------------------------------------
// The server

void CAgentLink::StartServer()
{
    if (m_server.isListening()) {
        m_bRunning = true;
        return;
    }
    CWrenDeskCore *core = CWrenDeskCore::Instance();
    const QString configured = core ? core->m_strAgentAddress.trimmed() : QString();
    const quint16 port = core ? core->m_nAgentPort : 9901;
    QHostAddress address(QHostAddress::LocalHost);
    if (!configured.isEmpty() && !address.setAddress(configured)) {
        LogPrintf("Fail to bind\r\n");
        LogPrintf("\nFailed to initialise server socket");
        LogPrintf("\nThis is zorb signing off : Bye");
        return;
    }
    if (!m_server.listen(address, port)) {
        LogPrintf(m_server.serverError() == QAbstractSocket::AddressInUseError ? "Fail to bind\r\n"
                                                                               : "Fail to listen\r\n");
        LogPrintf("\nFailed to initialise server socket");
        LogPrintf("\nThis is zorb signing off : Bye");
        return;
    }
    LogPrintf("LISTEN INFO @ %s : %u at %s\n", m_server.serverAddress().toString().toUtf8().constData(),
              static_cast<unsigned>(m_server.serverPort()), Now().toUtf8().constData());
    LogPrintf("=================================================\n");
    m_bRunning = true;
}

void CAgentLink::StopServer()
{
    m_bRunning = false;
    m_server.close();
    // The agent goes with the interface; its connections are closed without
    // the "Agent closed!" handling, which belongs to a running server.
    auto clients = std::move(m_clients);
    m_clients.clear();
    for (auto &c : clients) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            c->socket->deleteLater();
        }
    }
    m_handler.SetLinkUp(false);
    m_handler.SetState(kWaitWelcome);
}

bool CAgentLink::IsOwnAddress(const QHostAddress &peer, const QHostAddress &listening)
{
    bool ok = false;
    const QHostAddress v4(peer.toIPv4Address(&ok));
    const QHostAddress p = ok ? v4 : peer;
    if (p == QHostAddress(QHostAddress::LocalHost) || p == QHostAddress(QHostAddress::LocalHostIPv6))
        return true;
    if (!listening.isNull() && p.isEqual(listening, QHostAddress::TolerantConversion))
        return true;
    for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
        if (p.isEqual(own, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

void CAgentLink::OnNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (peer.isNull())
            LogPrintf("getpeername() error \n");
        else
            LogPrintf("Connect info from @ %s at %s\n", peer.toString().toUtf8().constData(),
                      Now().toUtf8().constData());
        if (!m_bRunning || peer.isNull() || !IsOwnAddress(peer, m_server.serverAddress())) {
            // Only an agent on this computer is served.
            ++m_nRefused;
            LogPrintf("Connection refused: not from this computer\r\n");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_unique<Client>();
        client->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnClientReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnClientGone(socket); });
        m_clients.push_back(std::move(client));
        if (socket->bytesAvailable() > 0)
            OnClientReadable(socket);
    }
}

CAgentLink::Client *CAgentLink::FindClient(QTcpSocket *socket)
{
    for (auto &c : m_clients) {
        if (c->socket == socket)
            return c.get();
    }
    return nullptr;
}

void CAgentLink::OnClientReadable(QTcpSocket *socket)
{
    QPointer<QTcpSocket> guard(socket);
    while (guard && guard->bytesAvailable() > 0) {
        Client *client = FindClient(socket);
        if (!client)
            return;
        const int droppedBefore = client->splitter.DroppedLines();
        const QList<QByteArray> lines = client->splitter.Feed(socket->readAll());
        if (client->splitter.DroppedLines() != droppedBefore)
            LogPrintf("Agent line longer than %d bytes dropped\r\n", kMaxLineLength);
        for (const QByteArray &line : lines) {
            if (!guard || !FindClient(socket))
                return; // gone while a line was handled (a nested loop ran)
            m_pCurrentSocket = socket;
            m_handler.HandleLine(line);
            m_pCurrentSocket = nullptr;
        }
    }
}

void CAgentLink::OnClientGone(QTcpSocket *socket)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(), [socket](const auto &c) { return c->socket == socket; });
    if (it == m_clients.end())
        return;
    m_clients.erase(it);
    socket->deleteLater();
    if (!m_bRunning || !m_clients.empty())
        return;
    LogPrintf("Agent closed!");
    m_host.PostAgentEvent(1, 0);
    m_handler.SetLinkUp(false);
    m_handler.SetState(kWaitWelcome);
}

int CAgentLink::SendCommand(int kind, const QByteArray &argument)
{
    const QByteArray line = CommandLine(kind, argument);
    if (line.isEmpty())
        return 1;
    m_handler.SetState(StateForCommand(kind));
    if (kind == kCmdTxSend && line.size() > 200)
        LogPrintf("[SendCmd state = %d] %s...(%d bytes)\r\n", m_handler.State(), line.left(200).constData(),
                  static_cast<int>(line.size()));
    else
        LogPrintf("[SendCmd state = %d] %s", m_handler.State(), line.constData());
    if (m_clients.empty())
        return 0;
    bool lastFailed = false;
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        QTcpSocket *socket = (*it)->socket;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->write(line) != line.size()) {
            lastFailed = true;
            if (socket) {
                socket->disconnect(this);
                socket->abort();
                socket->deleteLater();
            }
            it = m_clients.erase(it);
        } else {
            lastFailed = false;
            ++it;
        }
    }
    return (lastFailed || m_clients.empty()) ? 1 : 0;
}

bool CAgentLink::SendFrame(const uint8_t *bytes, int count)
{
    return SendCommand(kCmdTxSend, HexText(bytes, count)) == 0;
}

void CAgentLink::OnCharUuidsChanged(const QString &tx, const QString &rx)
{
    m_strTxUuid = tx;
    m_strRxUuid = rx;
}

// ---------------------------------------------------------------------------
// The device manager's side

void CAgentLink::HandleRequest(int request, qintptr index)
{
    Q_UNUSED(index); // the device manager remembered the index being connected
    switch (request) {
    case kDevRequestScan:
        DropBootloaderRound();
        m_round = m_host.ListsBootloaders() ? ScanRound::Bands : ScanRound::None;
        m_RoundClock.start();
        SendNext(kCmdScanStart);
        break;
    case kDevRequestConnect:
        DropBootloaderRound();
        m_round = ScanRound::None;
        SendNext(kCmdConnect);
        break;
    case kDevRequestDisconnect:
        DropBootloaderRound();
        m_round = ScanRound::None;
        SendNext(kCmdDisconnect);
        break;
    default: break;
    }
}

void CAgentLink::OnManagerReset()
{
    DropBootloaderRound();
    m_round = ScanRound::None;
}

void CAgentLink::DropBootloaderRound()
{
    if (m_round != ScanRound::Bootloaders)
        return;
    LogPrintf("bootloaders' scan round dropped: another request comes first\r\n");
    m_BootloaderRoundTimer.stop();
    m_round = ScanRound::None;
    m_BandsRound.clear();
}

void CAgentLink::EndBootloaderRound(const QList<BleDeviceInfo> &bootloaders, const char *why)
{
    m_BootloaderRoundTimer.stop();
    m_round = ScanRound::None;
    QList<BleDeviceInfo> bands = std::move(m_BandsRound);
    m_BandsRound.clear();
    int added = 0;
    for (const BleDeviceInfo &boot : bootloaders) {
        // Only bootloaders, each once: an agent that filters loosely may
        // hand over a band again.
        if (!boot.strName.startsWith(wd::ble::kDfuPrefix))
            continue;
        const bool listed = std::any_of(bands.cbegin(), bands.cend(), [&](const BleDeviceInfo &b) {
            return b.strAddress.compare(boot.strAddress, Qt::CaseInsensitive) == 0;
        });
        if (!listed) {
            bands.append(boot);
            ++added;
        }
    }
    LogPrintf("bootloaders' scan round: %s, %d listed after %d bands\r\n", why, added,
              static_cast<int>(bands.size()) - added);
    // Late lines of a round given up are only logged from here on.
    const int state = m_handler.State();
    if (state == kScanStartSent || state == kScanEnumerated || state == kScanReadSent)
        m_handler.SetState(kScanLinesComplete);
    m_host.ScanListed(bands);
}

void CAgentLink::SendNext(int detail)
{
    const bool dfu = m_host.GetDevFuncState() == kFuncSearchingDfuTarget;
    switch (detail) {
    case kCmdScanStart:
        m_host.EnterLinkStep(LinkStep::ScanSent);
        SendCommand(kCmdScanStart, (dfu ? wd::ble::kDfuPrefix : wd::ble::kNormalPrefix).toUtf8());
        break;
    case kCmdScanRead: SendCommand(kCmdScanRead, kScanReadArgument); break;
    case kCmdConnect: {
        const int index = m_host.ConnectingBleIndex();
        const QList<BleDeviceInfo> bands = m_host.BleDeviceList();
        const QString address = index >= 0 && index < bands.size() ? bands.at(index).strAddress : QString();
        m_host.EnterLinkStep(LinkStep::ConnectSent);
        SendCommand(kCmdConnect, address.toUtf8() + ';' + (dfu ? kDfuServiceUuid : kNusServiceUuid));
        break;
    }
    case kCmdDisconnect:
        m_host.EnterLinkStep(LinkStep::DisconnectSent);
        SendCommand(kCmdDisconnect);
        break;
    case kCmdSetTx: SendCommand(kCmdSetTx, m_strTxUuid.toUtf8()); break;
    case kCmdSetRx: SendCommand(kCmdSetRx, m_strRxUuid.toUtf8()); break;
    default: break;
    }
}

QList<BleDeviceInfo> CAgentLink::ScanList() const
{
    QList<BleDeviceInfo> bands;
    for (const QString &line : m_handler.ScanLines()) {
        BleDeviceInfo info;
        if (ParseScanLine(line, &info.strAddress, &info.strName))
            bands.append(info);
    }
    return bands;
}

void CAgentLink::HandleAgentEvent(int group, qintptr detail)
{
    switch (group) {
    case 1: // the agent went away: as if the device disappeared
        // One that never listed a band is left to end (its end is reported
        // with its last error line) and is not started again.
        if (m_bScanned || !m_process)
            StopProcess();
        m_host.LinkDeviceGone();
        break;
    case 2: SendNext(static_cast<int>(detail)); break;
    case 3: // "ERROR:" lines wait for the timeout, unless the agent refuses everything
        m_strLastErrorLine = m_handler.ErrorText().trimmed();
        if (m_round == ScanRound::Bootloaders) {
            // An agent that will not look for bootloaders still listed the bands.
            EndBootloaderRound({}, "refused");
            break;
        }
        if (++m_nRefusals >= kRefusalsToGiveUp && !m_bGaveUp) {
            m_bGaveUp = true;
            m_host.AgentGaveUp(false, m_strLastErrorLine);
        }
        break;
    case 4:
        switch (detail) {
        case 1: m_host.SetLinkEntry(m_handler.AgentName()); break;
        case kScanLinesComplete:
            m_bScanned = true;
            m_nRefusals = 0;
            m_bGaveUp = false;
            if (m_round == ScanRound::Bands) {
                // The bands are in; now their bootloaders, with a bounded wait.
                m_BandsRound = ScanList();
                m_round = ScanRound::Bootloaders;
                const qint64 first = m_RoundClock.isValid() ? m_RoundClock.elapsed() : 0;
                m_BootloaderRoundTimer.start(
                    static_cast<int>(std::min<qint64>(first + kBootloaderRoundExtraMs, kBootloaderRoundMostMs)));
                SendCommand(kCmdScanStart, wd::ble::kDfuPrefix.toUtf8());
            } else if (m_round == ScanRound::Bootloaders) {
                EndBootloaderRound(ScanList(), "done");
            } else {
                m_host.ScanListed(ScanList());
            }
            break;
        case kDisconnected: m_host.ReportLinkStep(LinkStep::BleLinkClosed); break;
        case kLinkLost:
            DropBootloaderRound();
            m_host.BleLinkLost();
            break;
        case kRxSet:
            m_nRefusals = 0;
            m_bGaveUp = false;
            m_host.BleLinkReady();
            break;
        default: break;
        }
        break;
    case 5:
        // The bootloaders' round has a wait of its own.
        if ((detail == 2 || detail == 6) && m_round != ScanRound::Bootloaders)
            m_host.ClearAgentTimeoutSecondLimit();
        break;
    case 6:
        if ((detail == 2 || detail == 6) && m_round != ScanRound::Bootloaders)
            m_host.StopAgentTimeout();
        break;
    default: break;
    }
}

void RegisterAgentLink()
{
    SetBleLinkFactory(
        3, [](IBleLinkHost &host) -> std::unique_ptr<IBleLink> { return std::make_unique<CAgentLink>(host); });
}
