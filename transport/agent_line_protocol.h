#pragma once
// The BLE agent's text-line protocol, without sockets: the commands the
// program sends ("@..." lines), the splitting of received text into whole
// lines, and the line handler that advances the agent state and tells its
// owner what to do next (agent event groups) and which band bytes arrived.
//
// Frames travel as hexadecimal text. The longest frame of the protocol
// (16394 bytes) goes out whole in one "@TXSEND:" line; received lines are
// bounded by the same frame's hex text (three characters a byte, so spaced
// pairs fit) plus the prefix, and a partial line is kept until its line end
// arrives: TCP may split a line anywhere.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace wd::agent {

// Agent states: set when a command goes out, advanced by the agent's lines.
enum State : int {
    kWaitWelcome = 0,
    kAgentConnected = 1,
    kScanStartSent = 2,
    kScanEnumerated = 3,
    kScanReadSent = 4,
    kScanLinesComplete = 5,
    kConnectSent = 6,
    kCharacteristicsFound = 7,
    kDisconnectSent = 8,
    kDisconnected = 9,
    kLinkLost = 10,
    kSetTxSent = 11,
    kTxSet = 12,
    kSetRxSent = 13,
    kRxSet = 14,
    kTxSendSent = 15,
    kDataReceived = 16,
};

// Command kinds 1..7.
enum Command : int {
    kCmdScanStart = 1,
    kCmdScanRead = 2,
    kCmdConnect = 3,
    kCmdDisconnect = 4,
    kCmdSetTx = 5,
    kCmdSetRx = 6,
    kCmdTxSend = 7,
};

constexpr const char *kNusServiceUuid = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
constexpr const char *kDfuServiceUuid = "0000fe59-0000-1000-8000-00805f9b34fb";
constexpr const char *kScanReadArgument = "50";

// The largest frame a length field may announce, with its header and checksum.
constexpr int kLongestFrame = 16388 + 6;
constexpr int kRxAckPrefixLength = 7; // "+RXACK:"
// Longest line accepted from the agent, its "\r\n" included.
constexpr int kMaxLineLength = kRxAckPrefixLength + 3 * kLongestFrame + 2;

// The line of command `kind` with its argument, "\r\n" ended; empty for an
// unknown kind. Kind 7 takes the frame's hex text (see HexText).
QByteArray CommandLine(int kind, const QByteArray &argument = QByteArray());
// The state a command sets when it goes out (-1 for an unknown kind).
int StateForCommand(int kind);
// Upper-case hex, two digits a byte, no separators.
QByteArray HexText(const uint8_t *bytes, int count);

// Decodes the text after "+RXACK:": a space is skipped, CR or LF ends it,
// otherwise two characters make one byte. A character that is not a hex
// digit (or a lone last digit) ends the decoding; *malformed tells so.
QByteArray DecodeRxAckHex(const QByteArray &text, bool *malformed = nullptr);

// Address and name of one scan line ("address;name;..."): false when the
// line has not two separators or the address is empty.
bool ParseScanLine(const QString &line, QString *address, QString *name);

// Cuts received text into whole "\r\n"-ended lines, keeping a partial line
// for the next receive. A line growing beyond kMaxLineLength is dropped up to
// its line end; `dropped` is told of each.
class LineSplitter {
public:
    explicit LineSplitter(int maxLineLength = kMaxLineLength) : m_max(maxLineLength) {}
    // Appends `bytes` and returns every line completed by them, in order.
    QList<QByteArray> Feed(const QByteArray &bytes);
    void Clear()
    {
        m_partial.clear();
        m_discarding = false;
    }
    int DroppedLines() const { return m_dropped; }
    qsizetype PendingBytes() const { return m_partial.size(); }

private:
    int m_max;
    QByteArray m_partial;
    bool m_discarding = false; // inside an over-long line, until its line end
    int m_dropped = 0;
};

// The line handler. Events go to the owner as (group, detail) pairs:
//   1/0 the last client went away (posted by the link, not here)
//   2/1..6 the next command wanted, 3/0 an "ERROR:" line,
//   4/1 welcome, 4/5 scan lines complete, 4/9 disconnected on request,
//   4/10 link lost or connect failed, 4/14 link ready,
//   5/2 or 5/6 OK to a scan start or connect, 6/2 or 6/6 step finished.
class LineHandler {
public:
    struct Hooks {
        std::function<void(int group, int detail)> postEvent;
        std::function<void(const QByteArray &bytes)> receiveBytes; // band bytes, in order
        std::function<QString()> peerAddress;                      // empty when unknown
        std::function<void(const QString &text)> log;
    };

    explicit LineHandler(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // One whole line, "\r\n" included.
    void HandleLine(const QByteArray &line);

    int State() const { return m_state; }
    void SetState(int state) { m_state = state; }
    bool IsLinkUp() const { return m_bLinkUp; }
    void SetLinkUp(bool up) { m_bLinkUp = up; }
    QString AgentName() const { return m_agentName; }
    QString ErrorText() const { return m_errorText; }
    const QStringList &ScanLines() const { return m_scanLines; }

private:
    void Log(const QString &text) const;
    void Post(int group, int detail) const;

    Hooks m_hooks;
    int m_state = kWaitWelcome;
    bool m_bLinkUp = false;
    QString m_agentName;
    QString m_errorText;
    QStringList m_scanLines;
};

} // namespace wd::agent
