/*
 * Builds the command lines for the agent and turns its replies into state changes, events and band
 * bytes. Received bytes go through LineSplitter::Feed, which returns whole lines with their "\r\n"
 * kept, because LineHandler::HandleLine compares lines with the ending included. A bare "OK" does
 * not name its command, so the state given by StateForCommand has to be set before the reply is
 * handled. HandleLine sends nothing itself: it posts the next command wanted, and its owner
 * carries the exchange on.
 */
#include "transport/agent_line_protocol.h"

#include <QDateTime>

namespace wd::agent {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString Printable(const QByteArray &line)
{
    // Log lines show the agent's text; a whole frame's hex is cut short.
    constexpr int kShown = 200;
    QString text = QString::fromUtf8(line.left(kShown));
    // The cut removed the line's own ending, so one is added again; the size shown is that of the
    // full line.
    if (line.size() > kShown)
        text += QStringLiteral("...(%1 bytes)\r\n").arg(line.size());
    return text;
}

} // namespace

QByteArray CommandLine(int kind, const QByteArray &argument)
{
    QByteArray line;
    switch (kind) {
    case kCmdScanStart: line = "@SCAN_START:" + argument; break;
    case kCmdScanRead: line = "@SCAN_READ:" + argument; break;
    case kCmdConnect: line = "@CONNECT:" + argument; break;
    // Takes no argument; one passed in is ignored.
    case kCmdDisconnect: line = "@DISCONNECT"; break;
    case kCmdSetTx: line = "@CHARS_SETTX:" + argument; break;
    case kCmdSetRx: line = "@CHARS_SETRX:" + argument; break;
    case kCmdTxSend: line = "@TXSEND:" + argument; break;
    // Returns before the line end is added, so an unknown kind gives an empty result and not a
    // bare "\r\n".
    default: return QByteArray();
    }
    return line + "\r\n";
}

// Only looks the state up; setting it on the LineHandler is left to the caller.
int StateForCommand(int kind)
{
    switch (kind) {
    case kCmdScanStart: return kScanStartSent;
    case kCmdScanRead: return kScanReadSent;
    case kCmdConnect: return kConnectSent;
    case kCmdDisconnect: return kDisconnectSent;
    case kCmdSetTx: return kSetTxSent;
    case kCmdSetRx: return kSetRxSent;
    case kCmdTxSend: return kTxSendSent;
    default: return -1;
    }
}

QByteArray HexText(const uint8_t *bytes, int count)
{
    // A negative count must not reach QByteArray, which would then read up to a terminating zero.
    // The bytes 0x0A 0xFF become "0AFF".
    if (!bytes || count <= 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(bytes), count).toHex().toUpper();
}

// Bytes decoded before an error are kept: "01 AB\r\n" gives 01 AB, while "01A" gives 01 and sets
// the flag. Spaces may only stand between pairs, so "0 1" is malformed.
QByteArray DecodeRxAckHex(const QByteArray &text, bool *malformed)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    bool bad = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text.at(i);
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n')
            break;
        if (i + 1 >= text.size()) {
            bad = true;
            break;
        }
        const int hi = HexValue(c);
        const int lo = HexValue(text.at(i + 1));
        if (hi < 0 || lo < 0) {
            bad = true;
            break;
        }
        // The first digit is the high half: "A5" gives 10 * 16 + 5 = 165.
        out.append(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    if (malformed)
        *malformed = bad;
    return out;
}

// "A1;Band;x" gives "A1" and "Band". An empty name is accepted, and on failure the outputs stay
// untouched.
bool ParseScanLine(const QString &line, QString *address, QString *name)
{
    const qsizetype first = line.indexOf(QLatin1Char(';'));
    // Covers both a missing separator (-1) and an empty address (0).
    if (first <= 0)
        return false;
    const qsizetype second = line.indexOf(QLatin1Char(';'), first + 1);
    if (second < 0)
        return false;
    if (address)
        *address = line.left(first);
    if (name)
        *name = line.mid(first + 1, second - first - 1);
    return true;
}

// ---------------------------------------------------------------------------

QList<QByteArray> LineSplitter::Feed(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        const QByteArrayView piece(bytes.constData() + pos, end - pos);
        pos = end;
        if (m_discarding) {
            if (lf >= 0)
                m_discarding = false; // the over-long line ended here
            continue;
        }
        // A line of exactly m_max bytes still passes. If this piece already holds the line end,
        // the whole line is gone at once; otherwise the following pieces are discarded until it
        // comes, and the line is counted only once.
        if (m_partial.size() + piece.size() > m_max) {
            ++m_dropped;
            m_partial.clear();
            m_discarding = lf < 0;
            continue;
        }
        // Joined before the ending is checked, because "\r" and "\n" may arrive in separate
        // receives: "OK\r" followed by "\n" is one complete line.
        m_partial.append(piece);
        if (lf < 0)
            break;
        // Lines end with "\r\n"; a lone "\n" inside a line stays part of it.
        if (m_partial.size() >= 2 && m_partial.at(m_partial.size() - 2) == '\r') {
            lines.append(m_partial);
            m_partial.clear();
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------

void LineHandler::Log(const QString &text) const
{
    // Hooks are optional; calling an empty std::function would throw.
    if (m_hooks.log)
        m_hooks.log(text);
}

void LineHandler::Post(int group, int detail) const
{
    if (m_hooks.postEvent)
        m_hooks.postEvent(group, detail);
}

// Errors and a lost link are handled first, as they may come in any state; other lines are read
// according to the current state.
void LineHandler::HandleLine(const QByteArray &line)
{
    if (line.startsWith("ERROR:")) {
        // Stored before the event is posted, so the owner can read ErrorText() while handling it.
        // The state is left as it was.
        m_errorText = QString::fromUtf8(line);
        Log(QStringLiteral("[HandleLine Err state = %1] %2").arg(m_state).arg(Printable(line)));
        // The agent reports "already connected" while a connect is pending;
        // the connect goes on.
        if (!(line.contains("Connected") && m_state == kConnectSent))
            Post(3, 0);
        return;
    }
    if (line == "+DEVLOST\r\n") {
        m_bLinkUp = false;
        m_state = kLinkLost;
        Post(4, kLinkLost);
        Log(QStringLiteral("[HandleLine state = %1] %2").arg(m_state).arg(Printable(line)));
        return;
    }

    const bool connectFalse = line == "+CONNECT:False\r\n";
    // After a disconnect request this line is the expected answer, and before the welcome it is
    // ignored; both cases are left to the switch below.
    if (connectFalse && m_state != kWaitWelcome && m_state != kDisconnectSent) {
        // Not asked for: the band went away, or the connect failed.
        m_state = kLinkLost;
        m_bLinkUp = false;
        Post(4, kLinkLost);
        Log(QStringLiteral("[%1] %2").arg(m_state).arg(Printable(line)));
        return;
    }
    switch (m_state) {
    case kWaitWelcome:
        if (line == "+WELCOME\r\n") {
            const QString peer = m_hooks.peerAddress ? m_hooks.peerAddress() : QString();
            const QString now = QDateTime::currentDateTime().toString(QStringLiteral("MM/dd HH:mm:ss"));
            if (peer.isEmpty()) {
                Log(QStringLiteral("getpeername() error \n"));
                m_agentName = QStringLiteral("Agent  ");
            } else {
                Log(QStringLiteral("INFO FROM @ %1 at %2\r\n").arg(peer, now));
                m_agentName = QStringLiteral("Agent %1").arg(peer);
            }
            m_state = kAgentConnected;
            Post(4, 1);
        }
        break;
    case kScanStartSent:
        if (line == "OK\r\n") {
            // Only acknowledges the start. The state stays, since the end of the enumeration is
            // reported by a line of its own.
            Post(5, 2);
        } else if (line == "+SCAN:EnumerationFinished\r\n") {
            m_state = kScanEnumerated;
            // Emptied before the read is requested, so results of an earlier scan cannot mix with
            // the new ones.
            m_scanLines.clear();
            Post(6, 2);
            Post(2, kCmdScanRead);
        }
        break;
    case kScanReadSent:
        if (line == "OK\r\n") {
            m_state = kScanLinesComplete;
            Post(4, kScanLinesComplete);
        } else {
            // Kept unchecked; ParseScanLine is what rejects a line without address and separators.
            m_scanLines.append(QString::fromUtf8(line).trimmed());
        }
        break;
    case kConnectSent:
        if (line == "OK\r\n") {
            Post(5, 6);
        } else if (line == "+CHARACTER\r\n") {
            m_state = kCharacteristicsFound;
            // The link counts as up from here, but it is ready for frames only after TX and RX are
            // set, which event 4/14 announces.
            m_bLinkUp = true;
            Post(2, kCmdSetTx);
        }
        break;
    case kDisconnectSent:
        if (connectFalse) {
            m_state = kDisconnected;
            m_bLinkUp = false;
            Post(4, kDisconnected);
        }
        break;
    case kSetTxSent:
        if (line == "OK\r\n") {
            m_state = kTxSet;
            Post(2, kCmdSetRx);
        }
        break;
    case kSetRxSent:
        if (line == "OK\r\n") {
            m_state = kRxSet;
            Post(6, 6);
            Post(4, kRxSet);
        }
        break;
    case kTxSendSent:
    // Accepted as well because band data can span several lines, and the first one already moves
    // the state here.
    case kDataReceived:
        if (line.startsWith("+RXACK:")) {
            m_state = kDataReceived;
            bool malformed = false;
            const QByteArray bytes = DecodeRxAckHex(line.mid(kRxAckPrefixLength), &malformed);
            if (malformed)
                Log(QStringLiteral("RXACK line with bad hex: decoded %1 bytes, the rest dropped\r\n")
                        .arg(bytes.size()));
            // Bytes decoded ahead of a bad digit are still delivered, so the receiver may get a
            // cut frame.
            if (!bytes.isEmpty() && m_hooks.receiveBytes)
                m_hooks.receiveBytes(bytes);
        }
        break;
    default: break;
    }
    // Shows the state after handling. The branches that return early write their own log line.
    Log(QStringLiteral("[%1] %2").arg(m_state).arg(Printable(line)));
}

} // namespace wd::agent
