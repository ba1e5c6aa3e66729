/*
 * Plays the Bluetooth agent for simulated bands: it connects to a server over TCP, reads text
 * commands ending in CR LF and answers in the same form. Each band has a front, through which its
 * model sends frames and reports restarts, and a bootloader target that advertises separately. At
 * most one of m_connected and m_connectedTarget is meant to hold an index, and it decides where
 * written bytes go. Replies pass through Say and the shaper, while delayed events run as timers on
 * the agent. Start must succeed before commands arrive, and Quit ends the session with an exit
 * code.
 */
#include "sim/agent_front.h"


#include <QHostAddress>

#include <climits>
#include <cstdio>

namespace wd::sim {

namespace {
constexpr int kScanMs = 300; // how long a scan takes before the enumeration is finished
// The longest line worth reading: "@TXSEND:" and the hex text of the
// largest frame the band takes.
constexpr qsizetype kMaxLine = 8 + 2 * 16394 + 2;

// The Nordic UART service and its two characteristics (host to band, band
// to host), and the Secure DFU service with its control point and packet.
constexpr char kUartService[] = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
constexpr char kUartTx[] = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
constexpr char kUartRx[] = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";
constexpr char kDfuService[] = "0000fe59-0000-1000-8000-00805f9b34fb";
constexpr char kDfuControl[] = "8ec90001-f315-4f60-9fb8-838830daea50";
constexpr char kDfuPacket[] = "8ec90002-f315-4f60-9fb8-838830daea50";

// Only the first argument is lowered, so the constants passed as b have to be lower case
// themselves.
bool SameUuid(const QByteArray &a, const char *b) { return a.toLower() == QByteArray(b); }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what the host sends
}

// "@TXSEND:" text: upper-case hexadecimal pairs, nothing else. Empty when
// the text is empty, odd or holds any other character.
QByteArray DecodeUpperHex(const QByteArray &text, bool *ok)
{
    QByteArray out;
    *ok = !text.isEmpty() && text.size() % 2 == 0;
    // Stops at the first bad pair. "3F" gives 3 * 16 + 15 = 63. A partly decoded result is thrown
    // away, so callers never see half a frame.
    for (qsizetype i = 0; *ok && i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            *ok = false;
        else
            out.append(static_cast<char>(hi * 16 + lo));
    }
    return *ok ? out : QByteArray();
}
} // namespace

// The address ends in index + 1 as four hexadecimal digits, so index 9 ends in 000A. The signal
// strength falls by one per band, from -45 for index 0. The model pointer is stored as it is and
// has to outlive its use by the agent.
SimBleBand BleBandFor(const QString &serial, int index, BandModel *model)
{
    SimBleBand b;
    b.name = QStringLiteral("WRN-") + serial;
    b.address = QStringLiteral("D0A1B2C3%1").arg(index + 1, 4, 16, QLatin1Char('0')).toUpper();
    b.rssi = -45 - index;
    b.model = model;
    return b;
}

// What one band sees of the agent: frames go out over its link while it is
// the connected band; a restart or vanishing takes the link away.
class AgentFront::BandFront : public IBandFront {
public:
    BandFront(AgentFront *agent, int index) : m_agent(agent), m_index(index) {}
    void SendFrame(const QByteArray &frame) override { m_agent->SendBandFrame(m_index, frame); }
    void Restart(uint8_t mode) override
    {
        // The application goes away with no return timer (-1), and after restartMs its bootloader
        // target advertises in its place. Only TargetGone can later bring the application back.
        if (mode == BandModel::kModeDfu) {
            // Into its bootloader, which advertises on its own.
            AgentFront *a = m_agent;
            const int index = m_index;
            a->DropLink(index, -1, true);
            // The agent is the timer's context, so the callback is dropped if the agent is
            // destroyed first. The lambda takes copies of the agent and the index and does not
            // depend on this front.
            QTimer::singleShot(a->m_settings.restartMs, a, [a, index] {
                a->m_targets[index]->BeginSession();
                if (a->m_dfu.targetMissing) {
                    std::fprintf(stdout, "dfu band=%d target missing\n", index + 1);
                } else {
                    a->m_targetPresent[index] = true;
                    std::fprintf(stdout, "dfu band=%d address=%s name=DfuTarg\n", index + 1,
                                 qPrintable(a->m_targets[index]->Address()));
                }
                std::fflush(stdout);
            });
            return;
        }
        // The band reboots: its link goes, and it advertises again afresh.
        const int away = m_agent->m_settings.restartMs;
        // DropLink only makes the band visible again after the delay. Telling the model that it
        // has a fresh link is a separate timer with the same delay.
        m_agent->DropLink(m_index, away, true);
        BandModel *model = m_agent->m_bands[m_index].model;
        QTimer::singleShot(away, m_agent, [model] { model->OnLinkUp(); });
    }
    void LoseLink() override { m_agent->LinkLost(m_index, false); }
    void Vanish(int backAfterMs) override
    {
        m_agent->DropLink(m_index, backAfterMs, true);
        // A negative time means the band stays away, so no link-up may be scheduled for the model.
        if (backAfterMs < 0)
            return;
        BandModel *model = m_agent->m_bands[m_index].model;
        QTimer::singleShot(backAfterMs, m_agent, [model] { model->OnLinkUp(); });
    }

private:
    AgentFront *m_agent;
    int m_index;
};

AgentFront::AgentFront(std::vector<SimBleBand> bands, const AgentSettings &settings, const DfuSettings &dfu,
                       QObject *parent)
    : QObject(parent), m_bands(std::move(bands)), m_present(m_bands.size(), true), m_settings(settings),
      m_shaper(settings.delayMs, settings.split, settings.seed, this), m_errorsLeft(settings.faults.errorFirst),
      m_dfu(dfu), m_targetPresent(m_bands.size(), false)
{
    m_shaper.SetWriter([this](const QByteArray &b) { m_socket.write(b); }, nullptr);
    for (size_t i = 0; i < m_bands.size(); ++i) {
        // The model keeps a raw pointer to its front. Holding fronts by unique_ptr keeps that
        // pointer valid when the vector grows.
        m_fronts.push_back(std::make_unique<BandFront>(this, static_cast<int>(i)));
        m_bands[i].model->SetFront(m_fronts.back().get());
        m_targets.push_back(std::make_unique<DfuBleTarget>(m_bands[i].address, dfu));
        DfuBleTarget *t = m_targets.back().get();
        const int band = static_cast<int>(i);
        t->m_fnRespond = [this, band](const QByteArray &bytes) {
            // Responses of a bootloader that is not connected, or whose receive characteristic the
            // host has not set, are dropped.
            if (m_connectedTarget == band && m_rxSet)
                Say("+RXACK:" + bytes.toHex().toUpper() + "\r\n");
        };
        t->Boot().m_fnNote = [model = m_bands[i].model](const QString &note) { model->Note(note); };
        t->Boot().m_fnUnplug = [this, band] { TargetGone(band, QString()); };
        t->Boot().m_fnLinkLost = [this, band] { LinkLost(band, true); };
        t->Boot().m_fnActivated = [this, band](uint32_t version, const QByteArray &sha) {
            m_bands[band].model->SetFirmware(version, sha);
            // The new firmware is recorded at once, but the target stays up for another 100 ms
            // before its link goes. The text passed on is never empty, which makes TargetGone
            // bring the application back.
            QTimer::singleShot(100, this, [this, band, version, sha] {
                TargetGone(band, QStringLiteral(" fw=%1 image=%2").arg(version).arg(QString::fromLatin1(sha.toHex())));
            });
        };
    }
    if (dfu.startWaiting) {
        // Left in their bootloaders before: only "DfuTarg" advertises.
        for (size_t i = 0; i < m_bands.size(); ++i) {
            // The application must not advertise while its bootloader does, so the two presence
            // flags are set to opposite values. Start prints these targets once it is connected.
            m_present[i] = false;
            m_targets[i]->Boot().StrandApplication();
            m_targets[i]->BeginSession();
            m_targetPresent[i] = true;
        }
    }
    connect(&m_socket, &QTcpSocket::readyRead, this, &AgentFront::OnReadable);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        // Quit sets m_quitting before it disconnects, so its own exit code is not followed by a
        // second finished signal with 0.
        if (!m_quitting) {
            std::fprintf(stdout, "agent server closed the connection\n");
            std::fflush(stdout);
            emit finished(0);
        }
    });
}

// The models are not owned here and can outlive the agent, so they must let go of the fronts
// before those are destroyed.
AgentFront::~AgentFront()
{
    for (SimBleBand &b : m_bands)
        b.model->SetFront(nullptr);
}

// Blocks for up to 5 seconds while connecting. On failure it fills in *error and returns false,
// and no welcome line is sent.
bool AgentFront::Start(QString *error)
{
    if (m_settings.faults.exitAt == QLatin1String("start")) {
        *error = QStringLiteral("agent exits at start");
        return false;
    }
    m_socket.connectToHost(m_settings.host, m_settings.port);
    if (!m_socket.waitForConnected(5000)) {
        *error = QStringLiteral("cannot connect to the agent server %1:%2: %3")
                     .arg(m_settings.host)
                     .arg(m_settings.port)
                     .arg(m_socket.errorString());
        return false;
    }
    for (const SimBleBand &b : m_bands)
        std::fprintf(stdout, "ble band address=%s name=%s\n", qPrintable(b.address), qPrintable(b.name));
    for (size_t i = 0; i < m_bands.size(); ++i)
        if (m_targetPresent[i])
            std::fprintf(stdout, "dfu band=%d address=%s name=DfuTarg\n", static_cast<int>(i) + 1,
                         qPrintable(m_targets[i]->Address()));
    std::fprintf(stdout, "agent connected host=%s port=%u bands=%d\n", qPrintable(m_settings.host),
                 static_cast<unsigned>(m_settings.port), static_cast<int>(m_bands.size()));
    std::fflush(stdout);
    Say("+WELCOME\r\n");
    // The result is ignored on purpose of order: the welcome is already queued, Start still
    // returns true, and the exit follows from the event loop.
    ExitsAt("welcome");
    return true;
}

bool AgentFront::ExitsAt(const char *phase)
{
    if (m_settings.faults.exitAt != QLatin1String(phase))
        return false;
    // What an agent without a usable adapter or server would say before it goes.
    std::fprintf(stderr, "wr2sim: agent exits at %s\n", phase);
    std::fflush(stderr);
    // Deferred to the event loop so that the current handler can finish first. A caller that gets
    // true while handling a command must return without answering it.
    QTimer::singleShot(0, this, [this] { Quit(5); });
    return true;
}

void AgentFront::Say(const QByteArray &line)
{
    if (!m_quitting)
        m_shaper.Push(line);
}

void AgentFront::OnReadable()
{
    // TCP can cut a line anywhere. "@SCAN_ST" stays in m_partial until "ART:WRN" and its line end
    // arrive, and one read can also hold several lines.
    m_partial += m_socket.readAll();
    qsizetype end;
    while ((end = m_partial.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 2);
        HandleLine(line);
        // A command may have ended the session, in which case the lines behind it are not run.
        if (m_quitting)
            return;
    }
    // Applies only to an unfinished line, since complete ones have been taken out above. The limit
    // comes to 8 + 32788 + 2 = 32798 bytes, and reaching it exactly is still accepted.
    if (m_partial.size() > kMaxLine) {
        std::fprintf(stderr, "wr2sim: agent line longer than %lld bytes dropped\n", static_cast<long long>(kMaxLine));
        m_partial.clear();
    }
}

void AgentFront::HandleLine(const QByteArray &line)
{
    // The first errorFirst lines are refused whatever they contain, and none of them is carried
    // out.
    if (m_errorsLeft > 0) {
        --m_errorsLeft;
        Say("ERROR:Busy\r\n");
        return;
    }
    // Only the first colon separates, so an argument may contain more of them. A line without a
    // colon is a command with an empty argument.
    const qsizetype colon = line.indexOf(':');
    const QByteArray command = colon < 0 ? line : line.left(colon);
    const QByteArray argument = colon < 0 ? QByteArray() : line.mid(colon + 1);

    if (command == "@SCAN_START" && ExitsAt("scan"))
        return;
    if (command == "@CONNECT" && ExitsAt("connect"))
        return;
    if (command == "@SCAN_START" && m_settings.faults.scanError) {
        Say("ERROR:No Bluetooth adapter\r\n");
        return;
    }
    if (command == "@SCAN_START") {
        // Remembered for the following @SCAN_READ, which filters names by it. An empty prefix
        // matches every name.
        m_scanPrefix = argument;
        Say("OK\r\n");
        QTimer::singleShot(kScanMs, this, [this] { Say("+SCAN:EnumerationFinished\r\n"); });
    } else if (command == "@SCAN_READ") {
        // The count caps the lines the agent hands over.
        bool ok = false;
        const int most = argument.toInt(&ok);
        // A missing, unreadable, zero or negative count means no limit. The closing OK is not
        // counted, so a count of 2 gives at most two device lines and then OK.
        int left = ok && most > 0 ? most : INT_MAX;
        auto line = [&](const QString &address, const QString &name, int rssi) {
            if (left-- > 0)
                Say(address.toUtf8() + ';' + name.toUtf8() + ';' + QByteArray::number(rssi) + "\r\n");
        };
        for (size_t i = 0; i < m_bands.size(); ++i) {
            if (m_present[i] && m_bands[i].name.startsWith(QString::fromUtf8(m_scanPrefix)))
                line(m_bands[i].address, m_bands[i].name, m_bands[i].rssi);
            if (m_targetPresent[i] && m_targets[i]->Name().startsWith(QString::fromUtf8(m_scanPrefix)))
                line(m_targets[i]->Address(), m_targets[i]->Name(), m_bands[i].rssi);
        }
        Say("OK\r\n");
    } else if (command == "@CONNECT") {
        const qsizetype semi = argument.indexOf(';');
        const QString address = QString::fromUtf8(semi < 0 ? argument : argument.left(semi));
        const QByteArray service = semi < 0 ? QByteArray() : argument.mid(semi + 1);
        // Cleared on every attempt, so the host has to set both characteristics again after each
        // connect, even to the same band.
        m_txSet = m_rxSet = false;
        // A band's bootloader that advertises wins: band n + 1 has the
        // address of band n's bootloader in this simulator.
        for (size_t i = 0; i < m_targets.size(); ++i) {
            if (m_targets[i]->Address().compare(address, Qt::CaseInsensitive) == 0) {
                // Goes on searching instead of failing, because the same address can also belong
                // to a band in the second search.
                if (!m_targetPresent[i])
                    continue; // not advertising
                // OK only acknowledges the command. The outcome follows as its own line,
                // +CHARACTER or +CONNECT:False.
                Say("OK\r\n");
                if (!SameUuid(service, kDfuService)) {
                    Say("ERROR:Service not found\r\n");
                    Say("+CONNECT:False\r\n");
                    return;
                }
                m_connected = -1;
                m_connectedTarget = static_cast<int>(i);
                m_targets[i]->BeginSession();
                Say("+CHARACTER\r\n");
                return;
            }
        }
        int found = -1;
        for (size_t i = 0; i < m_bands.size(); ++i) {
            if (m_bands[i].address.compare(address, Qt::CaseInsensitive) == 0)
                found = static_cast<int>(i);
        }
        if (found < 0) {
            Say("ERROR:No such device\r\n");
            Say("+CONNECT:False\r\n");
            return;
        }
        if (!m_present[found])
            return; // not advertising: the connect pends until the host asks again
        // This error does not end the command: the normal sequence of OK and +CHARACTER follows,
        // with the service checked again.
        if (m_connected == found)
            Say("ERROR:Already Connected\r\n");
        Say("OK\r\n");
        if (!SameUuid(service, kUartService)) {
            m_connected = -1;
            Say("ERROR:Service not found\r\n");
            Say("+CONNECT:False\r\n");
            return;
        }
        m_connected = found;
        m_connectedTarget = -1;
        Say("+CHARACTER\r\n");
    } else if (command == "@CHARS_SETTX" || command == "@CHARS_SETRX") {
        if (m_connected < 0 && m_connectedTarget < 0) {
            Say("ERROR:Not connected\r\n");
            return;
        }
        // Only a characteristic of the connected service, in its direction.
        const bool tx = command == "@CHARS_SETTX";
        const bool dfu = m_connectedTarget >= 0;
        // The bootloader's control point is accepted in both directions and its packet
        // characteristic only for sending. The UART service has one characteristic for each
        // direction.
        const bool known = dfu ? (SameUuid(argument, kDfuControl) || (tx && SameUuid(argument, kDfuPacket)))
                               : SameUuid(argument, tx ? kUartTx : kUartRx);
        if (!known) {
            Say("ERROR:No such characteristic\r\n");
            return;
        }
        (tx ? m_txSet : m_rxSet) = true;
        Say("OK\r\n");
    } else if (command == "@TXSEND") {
        bool ok = false;
        const QByteArray bytes = DecodeUpperHex(argument, &ok);
        // The hex text is decoded earlier, but a missing connection is reported ahead of bad hex.
        if (m_connected < 0 && m_connectedTarget < 0) {
            Say("ERROR:Not connected\r\n");
            return;
        }
        if (!ok) {
            Say("ERROR:Bad hex\r\n");
            return;
        }
        if (!m_txSet) {
            // Nothing to write to: the frame is lost.
            Say("ERROR:Write failed\r\n");
            return;
        }
        // A successful write gets no OK from here. What the host sees next is whatever the
        // bootloader or the band model sends back.
        if (m_connectedTarget >= 0) {
            m_targets[m_connectedTarget]->FromHost(bytes);
            return;
        }
        m_bands[m_connected].model->ReceiveBytes(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                 static_cast<size_t>(bytes.size()));
    } else if (command == "@DISCONNECT") {
        // Answered the same way when nothing was connected. The band stays present and can be
        // found by the next scan.
        m_connected = -1;
        m_connectedTarget = -1;
        m_txSet = m_rxSet = false;
        Say("+CONNECT:False\r\n");
    } else {
        Say("ERROR:Unknown command\r\n");
    }
}

void AgentFront::SendBandFrame(int band, const QByteArray &frame)
{
    if (band != m_connected || m_quitting || !m_rxSet)
        return; // no link, or nobody listening: the band's notifications go nowhere
    // At least 1, since a step of 0 would never advance the loop. With notifyBytes at 20, a
    // 50-byte frame goes out as pieces of 20, 20 and 10 bytes.
    const int step = qMax(1, m_settings.notifyBytes);
    for (qsizetype at = 0; at < frame.size(); at += step) {
        const QByteArray piece = frame.mid(at, step);
        Say("+RXACK:" + piece.toHex().toUpper() + "\r\n");
    }
    // Counts raw frame bytes, not their hex text, and only for frames that passed the check at the
    // top.
    m_bytesSent += frame.size();

    const AgentFaults &f = m_settings.faults;
    // A negative limit turns this off, and 0 ends the agent after the first frame.
    if (f.quitAfterBytes >= 0 && m_bytesSent >= f.quitAfterBytes) {
        // The agent ends once what it sent has left.
        std::fprintf(stdout, "agent quits after %lld band bytes\n", static_cast<long long>(m_bytesSent));
        std::fflush(stdout);
        QTimer::singleShot(0, this, [this] { Quit(3); });
        return;
    }
    // Happens once per agent, and only for a frame sent while the model is in its Bluetooth
    // sending state.
    if (f.dropAfterMs >= 0 && !m_dropScheduled && m_bands[band].model->StateValue() == BandModel::kBleSending) {
        m_dropScheduled = true;
        QTimer::singleShot(f.dropAfterMs, this, [this, band] { DropLink(band, m_settings.faults.dropForMs, true); });
    }
}

void AgentFront::DropLink(int band, int awayMs, bool told)
{
    // A band that is already away is left alone, so overlapping drops print one "gone" line and
    // start one return timer.
    if (!m_present[band])
        return;
    m_present[band] = false;
    const bool wasConnected = m_connected == band;
    if (wasConnected) {
        m_connected = -1;
        if (told)
            Lost();
    }
    std::fprintf(stdout, "gone band=%d reason=%s\n", band + 1, awayMs < 0 ? "vanish" : "link-lost");
    std::fflush(stdout);
    if (awayMs < 0)
        return;
    // Only the advertising comes back here. The model is not told, so callers that simulate a
    // reboot schedule OnLinkUp themselves.
    QTimer::singleShot(awayMs, this, [this, band] {
        m_present[band] = true;
        std::fprintf(stdout, "back band=%d\n", band + 1);
        std::fflush(stdout);
    });
}

void AgentFront::LinkLost(int band, bool target)
{
    // Bands and targets use the same index, so the flag picks which connection is meant. A loss
    // reported for one that is not connected has no effect.
    int &connected = target ? m_connectedTarget : m_connected;
    if (connected != band)
        return;
    // The link goes; the band (or its bootloader) still advertises.
    connected = -1;
    Lost();
    std::fprintf(stdout, "lost band=%d%s reason=link-drop\n", band + 1, target ? " target=dfu" : "");
    std::fflush(stdout);
}

void AgentFront::Lost()
{
    Say(m_settings.faults.dropAsConnectFalse ? QByteArray("+CONNECT:False\r\n") : QByteArray("+DEVLOST\r\n"));
}

// Ends a bootloader's advertising and decides what returns after restartMs. An empty how means it
// went without activating an image; otherwise how is the tail of the "back" line, such as " fw=7
// image=" and the hash.
void AgentFront::TargetGone(int band, const QString &how)
{
    // An activation acts 100 ms late, so the target may already have gone by then. The second call
    // then does nothing.
    if (!m_targetPresent[band])
        return;
    m_targetPresent[band] = false;
    if (m_connectedTarget == band) {
        m_connectedTarget = -1;
        Lost();
    }
    if (how.isEmpty() && m_targets[static_cast<size_t>(band)]->Boot().AppGone()) {
        // Single bank with the old application overwritten: the bootloader
        // is all there is, and it advertises again.
        QTimer::singleShot(m_settings.restartMs, this, [this, band] {
            m_targets[static_cast<size_t>(band)]->BeginSession();
            m_targetPresent[band] = true;
            std::fprintf(stdout, "dfu band=%d address=%s name=DfuTarg\n", band + 1,
                         qPrintable(m_targets[static_cast<size_t>(band)]->Address()));
            std::fflush(stdout);
        });
        return;
    }
    // The application advertises again and its model starts with a fresh link, which is also the
    // way back when the old application is still intact.
    QTimer::singleShot(m_settings.restartMs, this, [this, band, how] {
        m_present[band] = true;
        m_bands[band].model->OnLinkUp();
        std::fprintf(stdout, "back band=%d%s\n", band + 1, qPrintable(how));
        std::fflush(stdout);
    });
}

void AgentFront::Quit(int code)
{
    // Set first: from here Say drops new lines, OnReadable stops, and the disconnect handler stays
    // silent. The codes used are 5 for an exit at a chosen phase and 3 for the byte limit.
    m_quitting = true;
    m_socket.flush();
    m_socket.disconnectFromHost();
    emit finished(code);
}

} // namespace wd::sim
