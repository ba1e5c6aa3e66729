// wr2sim --agent: the executable as WrenDesk's BLE agent, driven from a test
// server speaking the host's side of the line protocol.
#include "sim_peer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/line_buffer.h"

using namespace simtest;

namespace {

constexpr int kWaitMs = 15000;
const QStringList kSmall = {QStringLiteral("--hours"), QStringLiteral("0.2")};

QByteArray FromHex(const QByteArray &text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The host's end: a server, the agent's connection and its lines.
struct Host {
    QTcpServer server;
    QTcpSocket *agent = nullptr;
    QByteArray received;
    int receives = 0;
    QProcess sim;

    bool Start(const QStringList &extra)
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(
            SimPath(),
            QStringList{QStringLiteral("--agent"), QStringLiteral("--port"), QString::number(server.serverPort())} +
                kSmall + extra);
        if (!sim.waitForStarted(kWaitMs) || !server.waitForNewConnection(60000))
            return false;
        agent = server.nextPendingConnection();
        QObject::connect(agent, &QTcpSocket::readyRead, [this] {
            received += agent->readAll();
            ++receives;
        });
        return true;
    }
    ~Host()
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(kWaitMs);
        }
    }
    void Say(const QByteArray &line) { agent->write(line + "\r\n"); }
    // The next line (without its "\r\n"); empty when none came in time.
    QByteArray Line(int timeoutMs = kWaitMs) { return TakeLine(received, timeoutMs); }
    // The band's answer: "+RXACK:" lines collected until a whole frame is there
    // (start, length of code and payload, code, payload, checksum of two bytes).
    QByteArray Frame()
    {
        QByteArray bytes;
        for (;;) {
            const QByteArray line = Line();
            if (!line.startsWith("+RXACK:"))
                return bytes;
            bytes += FromHex(line.mid(7));
            if (bytes.size() >= 4 &&
                bytes.size() >= 5 + (static_cast<uint8_t>(bytes[1]) | static_cast<uint8_t>(bytes[2]) << 8))
                return bytes;
        }
    }
    // Scan and connect band `address`, up to the link being ready.
    void Connect(const QByteArray &address)
    {
        Say("@SCAN_START:WRN");
        EXPECT_EQ(Line(), QByteArray("OK"));
        EXPECT_EQ(Line(), QByteArray("+SCAN:EnumerationFinished"));
        Say("@SCAN_READ:50");
        while (Line() != "OK") {
        }
        Say("@CONNECT:" + address + ";6e400001-b5a3-f393-e0a9-e50e24dcca9e");
        EXPECT_EQ(Line(), QByteArray("OK"));
        EXPECT_EQ(Line(), QByteArray("+CHARACTER"));
        Say("@CHARS_SETTX:6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
        EXPECT_EQ(Line(), QByteArray("OK"));
        Say("@CHARS_SETRX:6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
        EXPECT_EQ(Line(), QByteArray("OK"));
    }
    void Send(uint8_t code, const QByteArray &payload) { Say("@TXSEND:" + HostFrame(code, payload).toHex().toUpper()); }
};

const QByteArray kId("WrenDkPC");

} // namespace

TEST(Wr2SimAgent, ScanConnectFramesAndDisconnect)
{
    Host host;
    ASSERT_TRUE(host.Start({QStringLiteral("--count"), QStringLiteral("2")}));
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));

    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
    host.Say("@SCAN_READ:50");
    EXPECT_TRUE(host.Line().startsWith("D0A1B2C30001;WRN-WR2SIM000001;"));
    EXPECT_TRUE(host.Line().startsWith("D0A1B2C30002;WRN-WR2SIM000002;"));
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    // The prefix filters: no band is a DFU target.
    host.Say("@SCAN_START:DfuTarg");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
    host.Say("@SCAN_READ:50");
    EXPECT_EQ(host.Line(), QByteArray("OK"));

    host.Say("@TXSEND:7E");
    EXPECT_TRUE(host.Line().startsWith("ERROR:")); // nothing connected yet
    host.Connect("d0a1b2c30002");                  // any case
    host.Send(0x0C, FromHex("01 00 00"));
    EXPECT_EQ(host.Frame(), DeviceFrameBytes(0x4C, QByteArray("WR2SIM000002") + FromHex("00 00 01 00 00")));

    // A stored-data reply of 2048 bytes comes back in notification-sized lines.
    host.Send(0x24, FromHex("01") + QByteArray(8, '\0'));
    const QByteArray info = host.Frame();
    ASSERT_GE(info.size(), 6);
    EXPECT_EQ(static_cast<uint8_t>(info[3]), 0x64);

    host.Say("@DISCONNECT");
    EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));
    host.Say("@CONNECT:AA:BB;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_TRUE(host.Line().startsWith("ERROR:"));
    EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));

    // The program closing its server ends the agent.
    host.agent->disconnectFromHost();
    ASSERT_TRUE(host.sim.waitForFinished(kWaitMs));
    EXPECT_EQ(host.sim.exitCode(), 0);
}

TEST(Wr2SimAgent, SplitSlowAndErrorLines)
{
    Host host;
    ASSERT_TRUE(host.Start({QStringLiteral("--split"), QStringLiteral("--agent-errors"), QStringLiteral("1"),
                            QStringLiteral("--delay"), QStringLiteral("200")}));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
    EXPECT_GE(t.elapsed(), 150); // a slow agent
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:Busy")); // the first command is refused
    const int before = host.receives;
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
    // Lines come in pieces, not one receive each.
    EXPECT_GT(host.receives - before, 2);
}

TEST(Wr2SimAgent, BandLostWhileStreamingComesBackAndTheAgentQuits)
{
    Host host;
    ASSERT_TRUE(host.Start({QStringLiteral("--ble-drop-after"), QStringLiteral("300"), QStringLiteral("--ble-drop-for"),
                            QStringLiteral("1000"), QStringLiteral("--agent-quit-after"), QStringLiteral("1000")}));
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
    host.Connect("D0A1B2C30001");
    host.Send(0x2A, FromHex("01") + QByteArray(8, '\0')); // Bluetooth sending starts
    QByteArray line;
    do
        line = host.Line();
    while (line.startsWith("+RXACK:"));
    EXPECT_EQ(line, QByteArray("+DEVLOST"));

    // Away: a connect is not answered until the band advertises again.
    host.Say("@CONNECT:D0A1B2C30001;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_TRUE(host.Line(200).isEmpty());
    QTest::qWait(1200);
    host.Say("@CONNECT:D0A1B2C30001;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+CHARACTER"));
    // A new link: the characteristics are chosen again before the band is heard.
    host.Say("@CHARS_SETTX:6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    host.Say("@CHARS_SETRX:6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(host.Line(), QByteArray("OK"));

    // The band still streams; past 1000 band bytes the agent quits.
    ASSERT_TRUE(host.sim.waitForFinished(60000));
    EXPECT_EQ(host.sim.exitCode(), 3);
    QTest::qWait(50);
    EXPECT_EQ(host.agent->state(), QAbstractSocket::UnconnectedState);
}

// What the agent refuses, as a real one does: each row a fresh agent with
// one band, driven up to `stage`, then one line and the lines it answers.
TEST(Wr2SimAgent, RefusesWhatARealAgentRefuses)
{
    enum Stage { Welcomed, Connected, TxSet, Linked };
    struct Case {
        const char *what;
        Stage stage;
        QByteArray line;
        QList<QByteArray> answer; // then nothing within 300 ms
    };
    const QByteArray ask = "@TXSEND:" + HostFrame(0x0C, FromHex("01 00 00")).toHex().toUpper();
    const Case cases[] = {
        {"connect without the service", Welcomed, "@CONNECT:D0A1B2C30001",
         {"OK", "ERROR:Service not found", "+CONNECT:False"}},
        {"connect to another service", Welcomed, "@CONNECT:D0A1B2C30001;0000fe59-0000-1000-8000-00805f9b34fb",
         {"OK", "ERROR:Service not found", "+CONNECT:False"}},
        {"TX set to the receive characteristic", Connected, "@CHARS_SETTX:6E400003-B5A3-F393-E0A9-E50E24DCCA9E",
         {"ERROR:No such characteristic"}},
        {"RX set to an unknown characteristic", Connected, "@CHARS_SETRX:6E400009-B5A3-F393-E0A9-E50E24DCCA9E",
         {"ERROR:No such characteristic"}},
        {"a frame before TX is set", Connected, ask, {"ERROR:Write failed"}},
        {"a frame before RX is set: the band's answer is not heard", TxSet, ask, {}},
        {"lower-case hex", Linked, ask.toLower().replace("@txsend:", "@TXSEND:"), {"ERROR:Bad hex"}},
        {"hex with a stray character", Linked, ask + "G0", {"ERROR:Bad hex"}},
        {"an odd number of digits", Linked, ask + "0", {"ERROR:Bad hex"}},
        {"no frame at all", Linked, "@TXSEND:", {"ERROR:Bad hex"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        ASSERT_TRUE(host.Start({}));
        EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
        if (c.stage >= Connected) {
            host.Say("@CONNECT:D0A1B2C30001;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
            EXPECT_EQ(host.Line(), QByteArray("OK"));
            EXPECT_EQ(host.Line(), QByteArray("+CHARACTER"));
        }
        if (c.stage >= TxSet) {
            host.Say("@CHARS_SETTX:6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
            EXPECT_EQ(host.Line(), QByteArray("OK"));
        }
        if (c.stage >= Linked) {
            host.Say("@CHARS_SETRX:6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
            EXPECT_EQ(host.Line(), QByteArray("OK"));
        }
        host.Say(c.line);
        for (const QByteArray &expected : c.answer)
            EXPECT_EQ(host.Line(), expected);
        EXPECT_TRUE(host.Line(300).isEmpty());
    }
}

// "@SCAN_READ:<n>" hands over at most n bands.
TEST(Wr2SimAgent, ScanReadCountCapsTheLines)
{
    Host host;
    ASSERT_TRUE(host.Start({QStringLiteral("--count"), QStringLiteral("3")}));
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
    host.Say("@SCAN_READ:2");
    EXPECT_TRUE(host.Line().startsWith("D0A1B2C30001;WRN-"));
    EXPECT_TRUE(host.Line().startsWith("D0A1B2C30002;WRN-"));
    EXPECT_EQ(host.Line(), QByteArray("OK"));
}

// The agent filters a scan by its prefix exactly and case-sensitively: a
// band's name, or its bootloader's "DfuTarg" while it waits there.
TEST(Wr2SimAgent, ScanListsOnlyNamesStartingWithThePrefix)
{
    struct Case {
        QStringList args;
        QByteArray prefix;
        QList<QByteArray> listed; // the lines' starts, in order
    } cases[] = {
        {{QStringLiteral("--count"), QStringLiteral("2")}, "WRN", {"D0A1B2C30001;WRN-", "D0A1B2C30002;WRN-"}},
        {{QStringLiteral("--count"), QStringLiteral("2")}, "WRN-WR2SIM000002", {"D0A1B2C30002;WRN-"}},
        {{QStringLiteral("--count"), QStringLiteral("2")}, "wrn", {}},
        {{QStringLiteral("--count"), QStringLiteral("2")}, "DfuTarg", {}},
        // Waiting in its bootloader: found at the band's address plus one.
        {{QStringLiteral("--dfu-waiting")}, "DfuTarg", {"D0A1B2C30002;DfuTarg;"}},
        {{QStringLiteral("--dfu-waiting")}, "dfutarg", {}},
        {{QStringLiteral("--dfu-waiting")}, "WRN", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix.constData());
        Host host;
        ASSERT_TRUE(host.Start(c.args));
        EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
        host.Say("@SCAN_START:" + c.prefix);
        EXPECT_EQ(host.Line(), QByteArray("OK"));
        EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
        host.Say("@SCAN_READ:50");
        for (const QByteArray &start : c.listed) {
            const QByteArray line = host.Line();
            EXPECT_TRUE(line.startsWith(start)) << line.constData();
        }
        EXPECT_EQ(host.Line(), QByteArray("OK"));
    }
}
