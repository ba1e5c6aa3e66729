/*
 * Serves a line protocol over a TCP socket and drives an IBleCentral with it. OnReadable cuts the
 * stream into lines, HandleLine turns each into a call on the radio, and Say sends the answers.
 * Scans and connects finish later through the radio's signals, so their "OK" only says that they
 * were begun. The connecting, connected and disconnecting flags decide which line such a signal
 * becomes. Stop gives the link back and leads to Finish, which emits finished once.
 */
#include "agent/line_agent.h"

#include "transport/agent_line_protocol.h"

#include <QTimer>

#include <cstdio>

namespace wd::bleagent {

CLineAgent::CLineAgent(IBleCentral *central, QObject *parent) : QObject(parent), m_central(central)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &CLineAgent::OnReadable);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { Stop(0); });
    connect(m_central, &IBleCentral::deviceFound, this, [this](const QString &address, const QString &name, int rssi) {
        const QString line = QStringLiteral("%1;%2;%3").arg(address, name).arg(rssi);
        // Only an identical line is dropped: a device reported again with another signal strength,
        // -61 after -60, adds a second entry.
        if (!m_found.contains(line))
            m_found << line;
    });
    connect(m_central, &IBleCentral::scanFinished, this, [this] { Say("+SCAN:EnumerationFinished"); });
    connect(m_central, &IBleCentral::connected, this, [this] {
        // A link that comes up when no connect is pending, for example after the attempt was
        // reported as failed, is not announced.
        if (!m_bConnecting)
            return;
        m_bConnecting = false;
        m_bConnected = true;
        Say("+CHARACTER");
    });
    connect(m_central, &IBleCentral::connectFailed, this, [this](const QString &reason) {
        // Cleared before Disconnect() below, so that the "disconnected" it may bring is not
        // reported as +DEVLOST.
        m_bConnecting = false;
        m_bConnected = false;
        Say("ERROR:" + reason.toUtf8());
        Say("+CONNECT:False");
        // The link may be up without the service (or half made): let it go,
        // or the band stays connected to this computer and stops advertising.
        m_central->Disconnect();
    });
    connect(m_central, &IBleCentral::disconnected, this, [this] {
        // The flags are copied and then cleared, so one loss gives one line: "+CONNECT:False" when
        // it was asked for, "+DEVLOST" when a link or an attempt broke off, and nothing when
        // neither was there.
        const bool asked = m_bDisconnecting;
        const bool was = m_bConnected || m_bConnecting;
        m_bConnected = m_bConnecting = m_bDisconnecting = false;
        if (asked)
            Say("+CONNECT:False");
        else if (was)
            Say("+DEVLOST");
        if (m_bStopping)
            Finish();
    });
    connect(m_central, &IBleCentral::notified, this, [this](const QByteArray &bytes) {
        if (m_bConnected && !bytes.isEmpty())
            Say("+RXACK:" + bytes.toHex().toUpper());
    });
}

bool CLineAgent::Start(const QString &host, quint16 port, QString *error)
{
    m_socket.connectToHost(host, port);
    // Blocks for up to five seconds. On failure the reason goes to *error, which therefore must
    // not be null.
    if (!m_socket.waitForConnected(5000)) {
        *error = QStringLiteral("cannot connect to WrenDesk's agent server %1:%2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(m_socket.errorString());
        return false;
    }
    Say("+WELCOME");
    return true;
}

void CLineAgent::Stop(int exitCode)
{
    // The first exit code stands: if SIGTERM brought 143 (128 + 15) from main, the socket closing
    // while the radio is waited for does not turn it into 0.
    if (m_bStopping)
        return;
    m_bStopping = true;
    m_nExitCode = exitCode;
    // Read before Disconnect(), which may emit "disconnected" before it returns and so clear both
    // flags.
    const bool holding = m_bConnected || m_bConnecting;
    if (holding)
        m_bDisconnecting = true;
    // Called even when no link is held, because it also ends a scan still running in
    // CQtBleCentral.
    m_central->Disconnect();
    if (!holding) {
        Finish();
        return;
    }
    // The radio confirms with "disconnected"; one that does not is not
    // waited for beyond the grace time.
    QTimer::singleShot(kStopGraceMs, this, &CLineAgent::Finish);
}

void CLineAgent::Finish()
{
    // The radio's "disconnected", the grace timer and Stop itself can each come here; only the
    // first counts.
    if (m_bFinished)
        return;
    m_bFinished = true;
    // From here on the socket's closing and late input no longer reach this object.
    m_socket.disconnect(this);
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.flush();
        m_socket.disconnectFromHost();
    }
    emit finished(m_nExitCode);
}

void CLineAgent::Say(const QByteArray &line)
{
    // Without a connection the line is dropped silently, so callers need not check the socket
    // first.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.write(line + "\r\n");
}

void CLineAgent::OnReadable()
{
    m_partial += m_socket.readAll();
    qsizetype end;
    // One read may bring several commands or a piece of one: "@SCAN_READ\r\n@DISC" handles the
    // first and keeps "@DISC" for the next read.
    while ((end = m_partial.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 2);
        HandleLine(line);
    }
    // Measures only the unfinished rest, after the whole lines are gone; it keeps input without a
    // line end from growing the buffer without limit.
    if (m_partial.size() > wd::agent::kMaxLineLength) {
        std::fprintf(stderr, "wrendesk-ble-agent: a command line longer than %d bytes was dropped\n",
                     wd::agent::kMaxLineLength);
        m_partial.clear();
    }
}

void CLineAgent::HandleLine(const QByteArray &line)
{
    // Only the first colon splits, so the argument may contain colons: "@CONNECT:AA:BB;uuid" gives
    // "AA:BB;uuid".
    const qsizetype colon = line.indexOf(':');
    const QByteArray command = colon < 0 ? line : line.left(colon);
    const QByteArray argument = colon < 0 ? QByteArray() : line.mid(colon + 1);
    const QString unavailable = m_central->Unavailable();

    // A stopping agent takes no more commands and gives no answer; a new connect would take hold
    // of a band just being released.
    if (m_bStopping)
        return;
    if (command == "@SCAN_START") {
        if (!unavailable.isEmpty()) {
            Say("ERROR:" + unavailable.toUtf8());
            return;
        }
        m_found.clear();
        Say("OK");
        m_central->StartScan(QString::fromUtf8(argument));
    } else if (command == "@SCAN_READ") {
        // The argument caps the number of results.
        bool ok = false;
        const int most = argument.toInt(&ok);
        // A missing, unreadable, zero or negative number means all results. With three found, "2"
        // gives two lines, and "10" or "0" gives three.
        const int count = ok && most > 0 ? qMin(most, int(m_found.size())) : int(m_found.size());
        for (int i = 0; i < count; ++i)
            Say(m_found.at(i).toUtf8());
        Say("OK");
    } else if (command == "@CONNECT") {
        if (!unavailable.isEmpty()) {
            Say("ERROR:" + unavailable.toUtf8());
            Say("+CONNECT:False");
            return;
        }
        const qsizetype semi = argument.indexOf(';');
        const QString address = QString::fromUtf8(semi < 0 ? argument : argument.left(semi));
        const QString service = semi < 0 ? QString() : QString::fromUtf8(argument.mid(semi + 1));
        // The present link is kept, and the lines of a successful connect follow the error, so a
        // program waiting for "+CHARACTER" can go on.
        if (m_bConnected) {
            Say("ERROR:Already Connected");
            Say("OK");
            Say("+CHARACTER");
            return;
        }
        // Set, and "OK" sent, before Connect(): an unknown address makes connectFailed arrive
        // inside that call, and its lines must follow the "OK".
        m_bConnecting = true;
        m_bDfuService = service.startsWith(QLatin1String("0000fe59"), Qt::CaseInsensitive);
        Say("OK");
        m_central->Connect(address, service);
    } else if (command == "@CHARS_SETTX" || command == "@CHARS_SETRX") {
        const QString uuid = QString::fromUtf8(argument);
        const bool ok = m_bConnected && (command == "@CHARS_SETTX" ? m_central->SetTx(uuid) : m_central->SetRx(uuid));
        Say(ok ? QByteArray("OK") : QByteArray("ERROR:No such characteristic"));
    } else if (command == "@TXSEND") {
        // A frame that is sent gets no answer; only errors are reported.
        bool malformed = false;
        const QByteArray bytes = wd::agent::DecodeRxAckHex(argument, &malformed);
        if (!m_bConnected)
            Say("ERROR:Not connected");
        else if (malformed || bytes.isEmpty())
            Say("ERROR:Bad hex");
        else if (m_bDfuService && bytes.size() == 1 && (uint8_t(bytes[0]) == 0xFF || uint8_t(bytes[0]) == 0xF1)) {
            // Only a frame of exactly one byte selects a characteristic; FF 01 would be written as
            // data.
            const bool toPacket = uint8_t(bytes[0]) == 0xFF;
            if (!m_central->SetTx(toPacket ? QStringLiteral("8EC90002-F315-4F60-9FB8-838830DAEA50")
                                           : QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50")))
                Say("ERROR:No such characteristic");
        } else if (!m_central->Write(bytes))
            Say("ERROR:Write failed");
    } else if (command == "@DISCONNECT") {
        if (m_bConnected || m_bConnecting) {
            // Marks the coming "disconnected" as asked for; its handler then sends the answer. In
            // the other branch the flag stays unset, so the answer is given there.
            m_bDisconnecting = true;
            m_central->Disconnect();
        } else {
            // Nothing connected as far as the program knows; whatever the
            // radio still holds goes too.
            Say("+CONNECT:False");
            m_central->Disconnect();
        }
    } else {
        Say("ERROR:Unknown command");
    }
}

} // namespace wd::bleagent
