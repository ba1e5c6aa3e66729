// The BLE agent link: its line protocol on its own, then the device manager
// with the real TCP server, a real agent process record and a test socket
// playing the agent.
#include "transport/agent_line_protocol.h"
#include "transport/agent_link.h"
#include "transport/device_wnd.h"

#include "app/app_core.h"
#include "app/message_box.h"

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/event_recording_owner.h"

#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"

using namespace wd::agent;

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// The line protocol without sockets

TEST(AgentLineProtocol, FramesGoOutAsUpperCaseHexWholeHoweverLong)
{
    const QByteArray frame =
        Bytes({0x7E, 0x0A, 0x00, 0x31, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF});
    ASSERT_EQ(frame.size(), 14);
    const QByteArray line = CommandLine(kCmdTxSend, HexText(reinterpret_cast<const uint8_t *>(frame.constData()), 14));
    EXPECT_EQ(line, QByteArray("@TXSEND:7E0A0031ABCDEF010203040506FF\r\n"));
    EXPECT_EQ(line.size(), 8 + 28 + 2);

    // The longest frame still fits one line, and the agent's answer to it
    // fits the longest line accepted back.
    const QByteArray longest(kLongestFrame, '\x5A');
    const QByteArray hex = HexText(reinterpret_cast<const uint8_t *>(longest.constData()), kLongestFrame);
    EXPECT_EQ(hex.size(), 2 * kLongestFrame);
    EXPECT_EQ(DecodeRxAckHex(hex), longest);
    LineSplitter splitter;
    EXPECT_EQ(splitter.Feed("+RXACK:" + hex + "\r\n").size(), 1);

    EXPECT_EQ(CommandLine(kCmdDisconnect), QByteArray("@DISCONNECT\r\n"));
    EXPECT_EQ(CommandLine(kCmdScanStart, "DfuTarg"), QByteArray("@SCAN_START:DfuTarg\r\n"));
}

TEST(AgentLineProtocol, RxAckHexDecoding)
{
    struct Case {
        const char *text;
        QByteArray bytes;
        bool malformed;
    } cases[] = {
        {"7D0300E400\r\n", Bytes({0x7D, 0x03, 0x00, 0xE4, 0x00}), false},
        {"7d 03 00 e4\r\n", Bytes({0x7D, 0x03, 0x00, 0xE4}), false}, // spaced pairs, lower case
        {"  7D   03\r\n", Bytes({0x7D, 0x03}), false},
        {"7D03\r\n7E7E", Bytes({0x7D, 0x03}), false}, // the line end stops it
        {"7D0G03\r\n", Bytes({0x7D}), true},          // bad pair: decoding ends there
        {"7D0\r\n", Bytes({0x7D}), true},             // a half pair before the line end
        {"7D0", Bytes({0x7D}), true},                 // a lone last digit, nothing read past it
        {"\r\n", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        bool malformed = false;
        EXPECT_EQ(DecodeRxAckHex(QByteArray(c.text), &malformed), c.bytes);
        EXPECT_EQ(malformed, c.malformed);
    }
}

TEST(AgentLineProtocol, LinesAreCutWholeAcrossReceivesAndOverlongOnesDropped)
{
    LineSplitter splitter(32);
    // Two lines in one receive, the second only half there.
    QList<QByteArray> lines = splitter.Feed("OK\r\n+SCAN:Enum");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QByteArray("OK\r\n"));
    EXPECT_EQ(splitter.PendingBytes(), 10);
    // The rest arrives split between CR and LF.
    EXPECT_TRUE(splitter.Feed("Finished\r").isEmpty());
    lines = splitter.Feed("\nOK\r\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray("+SCAN:EnumFinished\r\n"));
    EXPECT_EQ(lines[1], QByteArray("OK\r\n"));

    // A line longer than the limit is dropped up to its end, over several
    // receives, and the line after it comes through untouched.
    EXPECT_TRUE(splitter.Feed("+RXACK:" + QByteArray(30, 'A')).isEmpty());
    EXPECT_EQ(splitter.PendingBytes(), 0);
    EXPECT_TRUE(splitter.Feed(QByteArray(100, 'B')).isEmpty());
    lines = splitter.Feed("CC\r\n+DEVLOST\r\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QByteArray("+DEVLOST\r\n"));
    EXPECT_EQ(splitter.DroppedLines(), 1);
}

namespace {

struct HandlerProbe {
    QList<std::pair<int, int>> events;
    QList<QByteArray> rx;
    QStringList log;
    LineHandler handler{LineHandler::Hooks{
        [this](int g, int d) {
            events.append({g, d});
        },
        [this](const QByteArray &b) { rx.append(b); },
        [] { return QStringLiteral("127.0.0.1"); },
        [this](const QString &t) { log.append(t); },
    }};
};

} // namespace

TEST(AgentLineHandler, ConnectFalseIsADisconnectOnlyWhenOneWasRequested)
{
    struct Case {
        int state;
        int expectedState;
        std::pair<int, int> event;
    } cases[] = {
        {kDisconnectSent, kDisconnected, {4, kDisconnected}},
        {kTxSendSent, kLinkLost, {4, kLinkLost}},
        {kDataReceived, kLinkLost, {4, kLinkLost}},
        {kConnectSent, kLinkLost, {4, kLinkLost}}, // connect failed
        {kRxSet, kLinkLost, {4, kLinkLost}},
        {kSetTxSent, kLinkLost, {4, kLinkLost}},
        {kAgentConnected, kLinkLost, {4, kLinkLost}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        HandlerProbe p;
        p.handler.SetState(c.state);
        p.handler.SetLinkUp(true);
        p.handler.HandleLine("+CONNECT:False\r\n");
        EXPECT_EQ(p.handler.State(), c.expectedState);
        EXPECT_FALSE(p.handler.IsLinkUp());
        ASSERT_EQ(p.events.size(), 1);
        EXPECT_EQ(p.events[0], c.event);
    }
}

TEST(AgentLineHandler, ErrorLinesAndBytesOnlyWhereTheyBelong)
{
    HandlerProbe p;
    p.handler.SetState(kConnectSent);
    p.handler.HandleLine("ERROR:Device Connected\r\n"); // the connect goes on
    EXPECT_TRUE(p.events.isEmpty());
    EXPECT_EQ(p.handler.ErrorText(), QStringLiteral("ERROR:Device Connected\r\n"));
    p.handler.SetState(kScanStartSent);
    p.handler.HandleLine("ERROR:Device Connected\r\n");
    ASSERT_EQ(p.events.size(), 1);
    EXPECT_EQ(p.events[0], (std::pair<int, int>(3, 0)));
    EXPECT_EQ(p.handler.State(), kScanStartSent);

    // Band bytes before the first frame went out are not the band's answer.
    p.events.clear();
    p.handler.SetState(kRxSet);
    p.handler.HandleLine("+RXACK:7D01\r\n");
    EXPECT_TRUE(p.rx.isEmpty());
    p.handler.SetState(kTxSendSent);
    p.handler.HandleLine("+RXACK:7D01\r\n");
    p.handler.HandleLine("+RXACK:02 03 ZZ 04\r\n"); // bad hex: what came before it is kept
    p.handler.HandleLine("+RXACK:\r\n");            // nothing decoded, nothing delivered
    EXPECT_EQ(p.handler.State(), kDataReceived);
    ASSERT_EQ(p.rx.size(), 2);
    EXPECT_EQ(p.rx[0], Bytes({0x7D, 0x01}));
    EXPECT_EQ(p.rx[1], Bytes({0x02, 0x03}));
    EXPECT_TRUE(p.log.join(QString()).contains(QStringLiteral("bad hex")));
    EXPECT_TRUE(p.events.isEmpty());
}

// ---------------------------------------------------------------------------
// The device manager, its server and an agent on a real socket

namespace {

struct RecordingBoxes : wd::IMessageBoxHandler {
    QStringList shown;
    int Show(const QString &text, unsigned) override
    {
        shown.append(text);
        return wd::IDOK;
    }
};

struct RecordingSink : IFrameSink {
    QByteArray bytes;
    int blocks = 0;
    void ReceiveBytes(const uint8_t *b, int n) override
    {
        bytes.append(reinterpret_cast<const char *>(b), n);
        ++blocks;
    }
};

// This host's first IPv4 address that is not loopback (empty when none).
QHostAddress NonLoopbackAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a;
    }
    return QHostAddress();
}

// The test's side of the agent: a socket and the lines it has received.
struct TestAgent {
    QTcpSocket socket;
    QByteArray received;

    TestAgent()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    }
    bool Connect(const QHostAddress &to, quint16 port, const QHostAddress &from = QHostAddress())
    {
        if (!from.isNull())
            socket.bind(from, 0);
        socket.connectToHost(to, port);
        return socket.waitForConnected(5000);
    }
    void Say(const QByteArray &text)
    {
        socket.write(text);
        socket.flush();
    }
    // Waits for the next whole line and takes it.
    QByteArray NextLine()
    {
        WaitFor([this] { return received.contains("\r\n"); });
        const qsizetype end = received.indexOf("\r\n");
        if (end < 0)
            return QByteArray();
        const QByteArray line = received.left(end + 2);
        received.remove(0, end + 2);
        return line;
    }
    // Connects to the program's agent port, welcomes it and answers the
    // bands' round of its first scan with `bands` (scan lines); the
    // bootloaders' round is asked for next. False when no connection.
    bool WelcomeAndListBands(quint16 port, const QByteArray &bands)
    {
        if (!Connect(QHostAddress(QHostAddress::LocalHost), port))
            return false;
        Say("+WELCOME\r\n");
        EXPECT_EQ(NextLine(), QByteArray("@SCAN_START:WRN\r\n"));
        Say("OK\r\n+SCAN:EnumerationFinished\r\n");
        EXPECT_EQ(NextLine(), QByteArray("@SCAN_READ:50\r\n"));
        Say(bands + "OK\r\n");
        return true;
    }
    // The second round of a scan in normal operation, for the bands'
    // bootloaders: answered with `lines` (scan lines, each "\r\n"-ended).
    void AnswerBootloaderRound(const QByteArray &lines = QByteArray())
    {
        EXPECT_EQ(NextLine(), QByteArray("@SCAN_START:DfuTarg\r\n"));
        Say("OK\r\n+SCAN:EnumerationFinished\r\n");
        EXPECT_EQ(NextLine(), QByteArray("@SCAN_READ:50\r\n"));
        Say(lines + "OK\r\n");
    }
};

class AgentLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(dir.path()));
        wd::SetMessageBoxHandler(&boxes);
        RegisterAgentLink();
        core.m_nAgentPort = FreeTcpPort();
        ASSERT_NE(core.m_nAgentPort, 0);
        core.m_strAgentCommandLine = QStringLiteral("sleep 300"); // a process that stands for the agent
    }
    void TearDown() override
    {
        dm.reset();
        SetBleLinkFactory(3, {});
        wd::SetMessageBoxHandler(nullptr);
        qunsetenv("WRENDESK_DEVICE_DIR");
    }
    CAgentLink &Start()
    {
        dm = std::make_unique<CDeviceWnd>(&owner);
        dm->SetupForProtocol(3, &sink);
        return *static_cast<CAgentLink *>(dm->BleLink(3));
    }

    QTemporaryDir dir;
    CWrenDeskCore core;
    RecordingBoxes boxes;
    EventRecordingOwner owner;
    RecordingSink sink;
    std::unique_ptr<CDeviceWnd> dm;
};

} // namespace

TEST_F(AgentLinkTest, WholeConnectionFromWelcomeToAgentClosed)
{
    CAgentLink &link = Start();
    ASSERT_TRUE(link.IsListening());
    EXPECT_EQ(link.ListeningAddress(), QHostAddress(QHostAddress::LocalHost));
    WAIT_TRUE(link.IsProcessStarted()); // timer 102 started BleAgentApp
    EXPECT_EQ(link.LastCommandLine(), QStringLiteral("sleep 300"));

    TestAgent agent;
    ASSERT_TRUE(agent.Connect(QHostAddress(QHostAddress::LocalHost), core.m_nAgentPort));
    agent.Say("+WELCOME\r\n");
    // The agent becomes the only COM entry, is opened, and a scan starts.
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_START:WRN\r\n"));
    EXPECT_EQ(dm->m_ComDevList, QStringList{QStringLiteral("Agent 127.0.0.1")});
    EXPECT_EQ(dm->m_nComActiveIndex, 0);
    EXPECT_EQ(dm->LinkStepNumber(), 2);
    agent.Say("OK\r\n+SCAN:EnumerationFinished\r\n"); // two lines in one receive
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_READ:50\r\n"));
    // One band, a line without two separators, and the list's end.
    agent.Say("D0:AA:BB:CC:DD:01;WRN-0001;-60\r\nnonsense\r\n;WRN-x;\r\nD0:AA:BB:CC:DD:02;WRN-0002;-70\r\nOK\r\n");
    agent.AnswerBootloaderRound();
    WAIT_EQ(owner.Count(2), 1);
    ASSERT_EQ(dm->m_BleDevList.size(), 2);
    EXPECT_EQ(dm->m_BleDevList[1].strAddress, QStringLiteral("D0:AA:BB:CC:DD:02"));
    EXPECT_EQ(dm->m_BleDevList[1].strName, QStringLiteral("WRN-0002"));
    EXPECT_FALSE(dm->m_AgentTimeout.bActive); // the scan finished in time

    dm->PostDevRequest(2, 1);
    EXPECT_EQ(agent.NextLine(), QByteArray("@CONNECT:D0:AA:BB:CC:DD:02;6e400001-b5a3-f393-e0a9-e50e24dcca9e\r\n"));
    agent.Say("ERROR:Already Connected\r\nOK\r\n");
    WAIT_EQ(dm->m_AgentTimeout.nSecondLimit, 0); // "OK" cleared the short limit
    agent.Say("+CHARACTER\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@CHARS_SETTX:6E400002-B5A3-F393-E0A9-E50E24DCCA9E\r\n"));
    agent.Say("OK\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@CHARS_SETRX:6E400003-B5A3-F393-E0A9-E50E24DCCA9E\r\n"));
    agent.Say("OK\r\n");
    WAIT_EQ(owner.Count(3), 1);
    EXPECT_EQ(dm->LinkStepNumber(), 16);
    EXPECT_EQ(dm->m_nBleActiveIndex, 1);
    EXPECT_TRUE(link.IsLinkUp());

    const QByteArray frame = Bytes({0x7E, 0x0A, 0x00, 0x31, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x10});
    dm->Send(reinterpret_cast<const uint8_t *>(frame.constData()), static_cast<int>(frame.size()));
    EXPECT_EQ(agent.NextLine(),
              QByteArray("@TXSEND:7E0A00310102030405060708091"
                         "0\r\n"));
    // The answer arrives cut in the middle of a hex pair.
    agent.Say("+RXACK:7D 02 00 7");
    QTest::qWait(50);
    EXPECT_EQ(sink.blocks, 0);
    agent.Say("1 AA BB\r\n");
    WAIT_EQ(sink.bytes, Bytes({0x7D, 0x02, 0x00, 0x71, 0xAA, 0xBB}));
    EXPECT_EQ(sink.blocks, 1);

    dm->PostDevRequest(3, 1);
    EXPECT_EQ(agent.NextLine(), QByteArray("@DISCONNECT\r\n"));
    agent.Say("+CONNECT:False\r\n");
    WAIT_EQ(owner.Count(7), 1);
    EXPECT_EQ(dm->m_nBleActiveIndex, -1);

    // The agent goes away: "Agent closed!", the device disappeared, the
    // process is stopped and started anew by the next tick.
    agent.socket.disconnectFromHost();
    WAIT_EQ(owner.Count(5), 1);
    EXPECT_TRUE(dm->m_ComDevList.isEmpty());
    EXPECT_EQ(dm->m_nInterface, 3);
    EXPECT_EQ(link.AgentState(), kWaitWelcome);
    WAIT_TRUE(link.IsProcessStarted());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(AgentLinkTest, LostBandIsRescannedAndAnOverlongLineIsSurvived)
{
    CAgentLink &link = Start();
    TestAgent agent;
    ASSERT_TRUE(agent.Connect(QHostAddress(QHostAddress::LocalHost), core.m_nAgentPort));
    agent.Say("+WELCOME\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_START:WRN\r\n"));
    agent.Say("+SCAN:EnumerationFinished\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_READ:50\r\n"));
    agent.Say("A1;WRN-1;\r\nOK\r\n");
    agent.AnswerBootloaderRound();
    WAIT_EQ(owner.Count(2), 1);
    dm->PostDevRequest(2, 0);
    EXPECT_EQ(agent.NextLine(), QByteArray("@CONNECT:A1;6e400001-b5a3-f393-e0a9-e50e24dcca9e\r\n"));
    agent.Say("OK\r\n+CHARACTER\r\n");
    agent.NextLine();
    agent.Say("OK\r\n");
    agent.NextLine();
    agent.Say("OK\r\n");
    WAIT_EQ(owner.Count(3), 1);
    const uint8_t frame[] = {0x7E, 0x01, 0x00, 0x22, 0x23};
    dm->Send(frame, 5);
    agent.NextLine();

    // A line longer than any frame's text is dropped whole; the link lives on.
    agent.Say("+RXACK:" + QByteArray(kMaxLineLength, '7'));
    agent.Say("7\r\n+RXACK:7D00\r\n");
    WAIT_EQ(sink.bytes, Bytes({0x7D, 0x00}));
    EXPECT_EQ(dm->LinkStepNumber(), 16);

    // The band is lost without streaming: the active band is dropped and,
    // after a second, a new scan starts.
    agent.Say("+DEVLOST\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_START:WRN\r\n"));
    EXPECT_EQ(dm->m_nBleActiveIndex, -1);
    EXPECT_FALSE(link.IsLinkUp());
    EXPECT_EQ(owner.Count(100), 1);
}

TEST_F(AgentLinkTest, OnlyThisComputerIsServedAndLoopbackIsTheDefault)
{
    const QHostAddress host = NonLoopbackAddress();
    if (host.isNull())
        GTEST_SKIP() << "this host has no address besides loopback";

    // BleServerIp empty: nothing answers on the network address.
    {
        CAgentLink &link = Start();
        ASSERT_TRUE(link.IsListening());
        TestAgent outside;
        EXPECT_FALSE(outside.Connect(host, core.m_nAgentPort));
        dm.reset();
    }

    // BleServerIp names the network address: this computer is served, a peer
    // that is none of its addresses (127.0.0.2) is closed at once.
    core.m_strAgentAddress = host.toString();
    core.m_nAgentPort = FreeTcpPort(host);
    CAgentLink &link = Start();
    ASSERT_TRUE(link.IsListening());
    EXPECT_EQ(link.ListeningAddress(), host);

    TestAgent stranger;
    ASSERT_TRUE(stranger.Connect(host, core.m_nAgentPort, QHostAddress(QStringLiteral("127.0.0.2"))));
    WAIT_EQ(link.RefusedConnections(), 1);
    WAIT_TRUE(stranger.socket.state() == QAbstractSocket::UnconnectedState);
    EXPECT_EQ(link.ClientCount(), 0);

    TestAgent local;
    ASSERT_TRUE(local.Connect(host, core.m_nAgentPort));
    local.Say("+WELCOME\r\n");
    EXPECT_EQ(local.NextLine(), QByteArray("@SCAN_START:WRN\r\n"));
    EXPECT_EQ(dm->m_ComDevList, QStringList{QStringLiteral("Agent ") + host.toString()});
    EXPECT_EQ(link.RefusedConnections(), 1);

    EXPECT_FALSE(CAgentLink::IsOwnAddress(QHostAddress(QStringLiteral("203.0.113.9")), host));
    EXPECT_TRUE(CAgentLink::IsOwnAddress(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), host));
}

TEST_F(AgentLinkTest, AnAgentThatCannotStartEndsTheProgramWithItsBox)
{
    core.m_strAgentCommandLine = QStringLiteral("/nonexistent/agent --port 1");
    Start();
    WAIT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0], QStringLiteral("プロキシを起動できませんでした。"));
    EXPECT_FALSE(dm->IsTimerRunning(CDeviceWnd::kTimerFindDevices));
}

// The agent filters a scan by one name prefix: in normal operation a scan is
// the bands' round ("WRN", its lines as they always were), then the
// bootloaders' ("DfuTarg"), listed after the bands and taken for bands in
// their bootloader. However the second round ends, the bands of the first are
// listed and usable.
TEST_F(AgentLinkTest, BootloadersAreAskedForInASecondRoundThatNeverSpoilsTheBands)
{
    struct Case {
        const char *what;
        QByteArray answer;     // to "@SCAN_START:DfuTarg"; empty: no answer at all
        QByteArray readLines;  // the second round's scan lines, when it gets that far
        QStringList expected;  // names listed, in order
        int bootloaderRows;    // rows from the end taken for bootloaders
    } cases[] = {
        {"answered", "OK\r\n+SCAN:EnumerationFinished\r\n", "D0:AA:BB:CC:DD:11;DfuTarg;-61\r\n",
         {"WRN-0001", "DfuTarg"}, 1},
        {"loosely filtered", "OK\r\n+SCAN:EnumerationFinished\r\n",
         "D0:AA:BB:CC:DD:01;WRN-0001;-60\r\nD0:AA:BB:CC:DD:11;DfuTarg;-61\r\nd0:aa:bb:cc:dd:11;DfuTarg;-61\r\n",
         {"WRN-0001", "DfuTarg"}, 1},
        {"none waiting", "OK\r\n+SCAN:EnumerationFinished\r\n", "", {"WRN-0001"}, 0},
        {"refused", "ERROR:Unknown prefix\r\n", "", {"WRN-0001"}, 0},
        {"never answered", "", "", {"WRN-0001"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dm.reset();
        owner.events.clear();
        boxes.shown.clear();
        CAgentLink &link = Start();
        TestAgent agent;
        ASSERT_TRUE(agent.WelcomeAndListBands(core.m_nAgentPort, "D0:AA:BB:CC:DD:01;WRN-0001;-60\r\n"));
        EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_START:DfuTarg\r\n"));
        EXPECT_EQ(owner.Count(2), 0) << "the list waits for the second round";
        EXPECT_EQ(link.CurrentScanRound(), CAgentLink::ScanRound::Bootloaders);
        agent.Say(c.answer);
        if (c.answer.contains("EnumerationFinished")) {
            EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_READ:50\r\n"));
            agent.Say(c.readLines + "OK\r\n");
        }
        // A bounded wait: the bands are listed within it, whatever the agent does.
        WAIT_EQ(owner.Count(2), 1);
        QStringList names;
        for (const BleDeviceInfo &b : dm->m_BleDevList)
            names << b.strName;
        EXPECT_EQ(names, c.expected);
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(dm->IsBootloaderEntry(i), i >= names.size() - c.bootloaderRows) << i;
        EXPECT_EQ(link.CurrentScanRound(), CAgentLink::ScanRound::None);
        EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join('\n'));

        // Late lines of a round given up are ignored; the band listed connects.
        if (c.answer.isEmpty()) {
            agent.Say("OK\r\n+SCAN:EnumerationFinished\r\nD0:AA:BB:CC:DD:11;DfuTarg;-61\r\nOK\r\n");
            QTest::qWait(200);
        }
        dm->PostDevRequest(2, 0);
        EXPECT_EQ(agent.NextLine(), QByteArray("@CONNECT:D0:AA:BB:CC:DD:01;6e400001-b5a3-f393-e0a9-e50e24dcca9e\r\n"));
        EXPECT_EQ(owner.Count(2), 1);
    }
}

// A new scan, or a connection, asked for while the bootloaders' round runs
// goes first: the round is dropped and nothing of it is listed.
TEST_F(AgentLinkTest, ARequestDuringTheBootloadersRoundDropsIt)
{
    CAgentLink &link = Start();
    TestAgent agent;
    ASSERT_TRUE(agent.WelcomeAndListBands(core.m_nAgentPort, "D0:AA:BB:CC:DD:01;WRN-0001;-60\r\n"));
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_START:DfuTarg\r\n"));

    dm->PostDevRequest(1, 0); // a rescan: from the bands' round again
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_START:WRN\r\n"));
    EXPECT_EQ(link.CurrentScanRound(), CAgentLink::ScanRound::Bands);
    agent.Say("OK\r\n+SCAN:EnumerationFinished\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_READ:50\r\n"));
    agent.Say("D0:AA:BB:CC:DD:02;WRN-0002;-60\r\nOK\r\n");
    agent.AnswerBootloaderRound("D0:AA:BB:CC:DD:12;DfuTarg;-61\r\n");
    WAIT_EQ(owner.Count(2), 1);
    ASSERT_EQ(dm->m_BleDevList.size(), 2);
    EXPECT_EQ(dm->m_BleDevList[0].strName, QStringLiteral("WRN-0002"));
    EXPECT_EQ(dm->m_BleDevList[1].strAddress, QStringLiteral("D0:AA:BB:CC:DD:12"));

    // Looking for the target of an update is one round, for the bootloaders.
    dm->SetDevFuncState(kFuncSearchingDfuTarget);
    dm->SetBleNamePrefix(QStringLiteral("DfuTarg"));
    dm->SetDfuTargetAddress(QStringLiteral("d0:aa:bb:cc:dd:12"));
    dm->PostDevRequest(1, 0);
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_START:DfuTarg\r\n"));
    EXPECT_EQ(link.CurrentScanRound(), CAgentLink::ScanRound::None);
    agent.Say("OK\r\n+SCAN:EnumerationFinished\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@SCAN_READ:50\r\n"));
    agent.Say("D0:AA:BB:CC:DD:12;DfuTarg;-61\r\nOK\r\n");
    EXPECT_EQ(agent.NextLine(), QByteArray("@CONNECT:D0:AA:BB:CC:DD:12;0000fe59-0000-1000-8000-00805f9b34fb\r\n"));
}
