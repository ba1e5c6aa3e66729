// wrendesk-ble-agent: its line protocol with a scripted peripheral standing
// in for the radio, over a real TCP connection to a test server that plays
// WrenDesk; and the executable started on a computer without an adapter,
// stopped by a signal and left by its parent.
#include "agent/agent_lifetime.h"
#include "agent/line_agent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/line_buffer.h"

#include <csignal>
#include <unistd.h>

using namespace wd::bleagent;

namespace {

// The radio as a script: what the agent asked of it, and events on demand.
// The peripheral ...:01 never answers; ...:02 connects; ...:03 links but
// lacks the service; ...:04 links and never finishes discovery. A linked
// band stops advertising (a scan does not find it) until disconnected.
class ScriptedCentral : public IBleCentral {
public:
    // Empty stands for a usable adapter; other text is what the agent is expected to pass on
    // behind "ERROR:".
    QString unavailable;
    QStringList calls;
    // Write appends here whichever characteristic is selected, so tests compare the whole stream
    // since the start, not the last write.
    QByteArray written;
    QString linked;                 // the address the radio holds a link to
    bool confirmDisconnect = true;  // false: the radio never says "disconnected"
    QStringList characteristics{QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"),
                                QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E")};

    QString Unavailable() const override { return unavailable; }
    void StartScan(const QString &prefix) override
    {
        calls << QStringLiteral("scan ") + prefix;
        // The zero timer holds the results back until the event loop runs, after StartScan has
        // returned. With `this` as its context, it is cancelled if the radio is destroyed first.
        QTimer::singleShot(0, this, [this] {
            auto advertise = [this](const char *address, const char *name, int rssi) {
                if (linked != QLatin1String(address))
                    emit deviceFound(QString::fromLatin1(address), QString::fromLatin1(name), rssi);
            };
            advertise("D0:5A:00:00:00:01", "WRN-0001", -60);
            advertise("D0:5A:00:00:00:02", "WRN-0002", -71);
            advertise("D0:5A:00:00:00:03", "WRN-0003", -65);
            advertise("D0:5A:00:00:00:01", "WRN-0001", -60); // seen twice
            emit scanFinished();
        });
    }
    void Connect(const QString &address, const QString &service) override
    {
        calls << QStringLiteral("connect %1 %2").arg(address, service);
        QTimer::singleShot(0, this, [this, address] {
            if (address.endsWith(QLatin1String("01"))) {
                emit connectFailed(QStringLiteral("Peripheral did not answer"));
                return;
            }
            // From here the link exists whatever the service lookup brings. ...:03 reports a
            // failure while still linked and ...:04 emits nothing at all, so a test can see from
            // `linked` whether the agent let go of the band.
            linked = address;
            if (address.endsWith(QLatin1String("02")))
                emit connected();
            else if (address.endsWith(QLatin1String("03")))
                emit connectFailed(QStringLiteral("Service not found"));
        });
    }
    bool SetTx(const QString &uuid) override
    {
        // Recorded before the lookup, so a refused characteristic shows up in `calls` too. SetRx
        // records nothing, and tests that look at the last call depend on that difference.
        calls << QStringLiteral("tx ") + uuid;
        return characteristics.contains(uuid, Qt::CaseInsensitive);
    }
    bool SetRx(const QString &uuid) override { return characteristics.contains(uuid, Qt::CaseInsensitive); }
    bool Write(const QByteArray &bytes) override
    {
        written += bytes;
        return true;
    }
    void Disconnect() override
    {
        calls << QStringLiteral("disconnect");
        // The link drops one turn of the event loop later, not inside this call. With
        // confirmDisconnect false, `linked` stays set and disconnected() never comes, which leaves
        // the agent to its own time limit.
        if (confirmDisconnect)
            QTimer::singleShot(0, this, [this] {
                linked.clear();
                emit disconnected();
            });
    }
    void Notify(const QByteArray &bytes) { emit notified(bytes); }
    // A loss nobody asked for: unlike Disconnect, it adds nothing to `calls` and emits the signal
    // before returning.
    void LoseLink()
    {
        linked.clear();
        emit disconnected();
    }
};

// WrenDesk's end of the connection: it listens and the agent dials in. Incoming bytes collect in
// `received`, and Line takes the answers off one at a time, so each expectation in a test is about
// the next unread line.
struct Host {
    QTcpServer server;
    // Null until the agent's connection has been accepted. Say uses it unchecked, so a test first
    // waits for +WELCOME or for this pointer.
    QTcpSocket *agent = nullptr;
    QByteArray received;

    quint16 Listen()
    {
        // Port 0 lets the system pick a free port, so test runs side by side do not collide; the
        // caller hands the returned number to the agent.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            agent = server.nextPendingConnection();
            QObject::connect(agent, &QTcpSocket::readyRead, [this] { received += agent->readAll(); });
        });
        return server.serverPort();
    }
    void Say(const QByteArray &line)
    {
        agent->write(line + "\r\n");
        agent->flush();
    }
    QByteArray Line(int timeoutMs = 10000) { return TakeLine(received, timeoutMs); }
};

} // namespace

// One long session over a single connection. The steps build on each other: `calls` and `written`
// are never reset, and an unexpected extra answer would shift all the lines read after it.
TEST(BleAgent, ScanConnectFramesBothWaysAndALostLink)
{
    Host host;
    const quint16 port = host.Listen();
    ScriptedCentral radio;
    // Agent, radio and server share the test's thread, so they make progress only while a wait
    // runs the event loop.
    CLineAgent agent(&radio);
    QString error;
    ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error)) << qPrintable(error);
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));

    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
    EXPECT_EQ(radio.calls.value(0), QStringLiteral("scan WRN"));
    host.Say("@SCAN_READ:50");
    // Four advertisements came in, but three lines go out: the repeated ...:01 is listed once, in
    // the place where it was first seen.
    EXPECT_EQ(host.Line(), QByteArray("D0:5A:00:00:00:01;WRN-0001;-60"));
    EXPECT_EQ(host.Line(), QByteArray("D0:5A:00:00:00:02;WRN-0002;-71"));
    EXPECT_EQ(host.Line(), QByteArray("D0:5A:00:00:00:03;WRN-0003;-65"));
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    host.Say("@SCAN_READ:1"); // the argument caps the list
    EXPECT_EQ(host.Line(), QByteArray("D0:5A:00:00:00:01;WRN-0001;-60"));
    EXPECT_EQ(host.Line(), QByteArray("OK"));

    // A peripheral that does not answer: the connect fails.
    host.Say("@CONNECT:D0:5A:00:00:00:01;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("ERROR:Peripheral did not answer"));
    EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));

    // The failed connect left no link, so the frame is refused. The later comparison of `written`
    // with `frame` alone also shows that these bytes never reached the radio.
    host.Say("@TXSEND:7E01000C0D00");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:Not connected"));
    host.Say("@CONNECT:D0:5A:00:00:00:02;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+CHARACTER"));
    // The address contains colons itself, so the argument has to be split at the semicolon; this
    // checks that both halves reach the radio unchanged.
    EXPECT_EQ(radio.calls.last(), QStringLiteral("connect D0:5A:00:00:00:02 6e400001-b5a3-f393-e0a9-e50e24dcca9e"));
    // The scripted radio offers only the two 6E40... characteristics here, so SetTx returns false.
    // The link survives the refusal, and the next @CHARS_SETTX succeeds.
    host.Say("@CHARS_SETTX:8EC90001-F315-4F60-9FB8-838830DAEA50");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No such characteristic"));
    host.Say("@CHARS_SETTX:6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    host.Say("@CHARS_SETRX:6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(host.Line(), QByteArray("OK"));

    // A frame longer than the old 1023-character line goes out whole.
    QByteArray frame(3078, '\0');
    // 7 and 256 share no factor, so the pattern runs through all 256 byte values before it
    // repeats. Zero, CR and LF are among them and must survive the trip as hex.
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i * 7);
    // 3078 bytes become 6156 hex digits, plus the 8 characters of "@TXSEND:".
    host.Say("@TXSEND:" + frame.toHex().toUpper());
    // A @TXSEND that works gets no answer line, so the test watches the radio instead. The next
    // line read is the bad-hex error, which would not match if an OK had been sent for this frame.
    QTRY_COMPARE_WITH_TIMEOUT(radio.written, frame, 10000);
    // G is no hex digit. The whole line is refused: the valid 7E in front of it must not be
    // written either.
    host.Say("@TXSEND:7E0G");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:Bad hex"));
    EXPECT_EQ(radio.written, frame);

    radio.Notify(QByteArray::fromHex("7d04004c000100"));
    EXPECT_EQ(host.Line(), QByteArray("+RXACK:7D04004C000100"));

    // The band goes away: +DEVLOST; reconnected, a requested disconnect is
    // answered with +CONNECT:False.
    radio.LoseLink();
    EXPECT_EQ(host.Line(), QByteArray("+DEVLOST"));
    radio.Notify(QByteArray::fromHex("7d"));
    host.Say("@CONNECT:D0:5A:00:00:00:02;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("OK")); // nothing from the lost link came before it
    EXPECT_EQ(host.Line(), QByteArray("+CHARACTER"));
    host.Say("@DISCONNECT");
    EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));
    EXPECT_EQ(radio.calls.last(), QStringLiteral("disconnect"));

    // WrenDesk closing the server ends the agent.
    bool finished = false;
    QObject::connect(&agent, &CLineAgent::finished, [&](int) { finished = true; });
    host.agent->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
}

TEST(BleAgent, WithoutAnAdapterEveryScanAndConnectIsAnError)
{
    Host host;
    const quint16 port = host.Listen();
    ScriptedCentral radio;
    radio.unavailable = QStringLiteral("No Bluetooth adapter found");
    CLineAgent agent(&radio);
    QString error;
    // A missing adapter does not stop the agent from starting; it greets as usual and reports the
    // lack for each command. @CONNECT adds +CONNECT:False after the error, @SCAN_START does not.
    ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error));
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
    host.Say("@CONNECT:D0:5A:00:00:00:02;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
    EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));
    // StartScan and Connect both leave an entry in `calls`, so an empty list shows that the agent
    // gave up before asking the radio for either.
    EXPECT_TRUE(radio.calls.isEmpty());
}

// On a bootloader's DFU service the link control bytes switch the
// characteristic written to and never go on air.
TEST(BleAgent, LinkControlBytesSwitchBetweenControlPointAndPacket)
{
    Host host;
    const quint16 port = host.Listen();
    ScriptedCentral radio;
    // Replaces the default pair, so SetTx accepts these two DFU characteristics and nothing else.
    radio.characteristics = {QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50"),
                             QStringLiteral("8EC90002-F315-4F60-9FB8-838830DAEA50")};
    CLineAgent agent(&radio);
    QString error;
    ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error));
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
    host.Say("@CONNECT:D0:5A:00:00:00:02;0000fe59-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+CHARACTER"));
    host.Say("@CHARS_SETTX:8EC90001-F315-4F60-9FB8-838830DAEA50");
    EXPECT_EQ(host.Line(), QByteArray("OK"));

    host.Say("@TXSEND:0601");
    QTRY_COMPARE_WITH_TIMEOUT(radio.written, QByteArray::fromHex("0601"), 10000);
    // FF alone selects ...0002 and F1 alone goes back to ...0001. Neither gets an answer line, so
    // the test waits for the SetTx call that each one causes.
    host.Say("@TXSEND:FF");
    QTRY_COMPARE_WITH_TIMEOUT(radio.calls.last(), QStringLiteral("tx 8EC90002-F315-4F60-9FB8-838830DAEA50"), 10000);
    const QByteArray image(244, '\x5A');
    host.Say("@TXSEND:" + image.toHex().toUpper());
    // Sent right behind the image without a wait. Lines are handled in order, so once the switch
    // back to ...0001 shows in `calls`, the image has been written and the comparison below needs
    // no wait of its own.
    host.Say("@TXSEND:F1");
    QTRY_COMPARE_WITH_TIMEOUT(radio.calls.last(), QStringLiteral("tx 8EC90001-F315-4F60-9FB8-838830DAEA50"), 10000);
    // 2 + 244 = 246 bytes; with FF and F1 on air it would be 248.
    EXPECT_EQ(radio.written, QByteArray::fromHex("0601") + image) << "the link control bytes stay here";
}

// Whatever ends a connection, the radio lets the band go: it advertises
// again and the next scan lists it.
TEST(BleAgent, AFailedConnectionAndDisconnectReleaseTheBand)
{
    struct Case {
        const char *name;
        // The last two digits of the address, which choose how ScriptedCentral behaves.
        const char *address;
        QList<QByteArray> disconnect; // sent after the connect's answer
        QList<QByteArray> lines;      // the agent's answer to both
    };
    // The last case expects +CONNECT:False twice: once for the failed connect, and once more
    // because @DISCONNECT is answered even though that connect is already over.
    const Case cases[] = {
        {"no answer from the band", "01", {}, {"OK", "ERROR:Peripheral did not answer", "+CONNECT:False"}},
        {"linked, service not found", "03", {}, {"OK", "ERROR:Service not found", "+CONNECT:False"}},
        {"connected, then @DISCONNECT", "02", {"@DISCONNECT"}, {"OK", "+CHARACTER", "+CONNECT:False"}},
        {"@DISCONNECT while the link is being made", "04", {"@DISCONNECT"}, {"OK", "+CONNECT:False"}},
        {"service not found, then @DISCONNECT", "03", {"@DISCONNECT"},
         {"OK", "ERROR:Service not found", "+CONNECT:False", "+CONNECT:False"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const quint16 port = host.Listen();
        ScriptedCentral radio;
        CLineAgent agent(&radio);
        QString error;
        ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error));
        EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
        const QByteArray address = QByteArray("D0:5A:00:00:00:") + c.address;
        host.Say("@CONNECT:" + address + ";6e400001-b5a3-f393-e0a9-e50e24dcca9e");
        // ...:04 sends nothing after its OK, so `linked` is the only sign that the link is up.
        // Without this wait @DISCONNECT could overtake the radio's timer and test a different
        // moment.
        if (QByteArray(c.address) == "04")
            QTRY_COMPARE_WITH_TIMEOUT(radio.linked, QString::fromLatin1(address), 10000);
        for (const QByteArray &line : c.disconnect) {
            // Lets the outcome of the connect arrive first, so that @DISCONNECT meets a settled
            // state.
            QTest::qWait(20);
            host.Say(line);
        }
        for (const QByteArray &line : c.lines)
            EXPECT_EQ(host.Line(), line);
        QTRY_VERIFY_WITH_TIMEOUT(radio.linked.isEmpty(), 10000);
        // This check carries the ...:01 case, where `linked` was never set and the wait above
        // passes at once: the agent calls Disconnect even after a connect that made no link.
        EXPECT_TRUE(radio.calls.contains(QStringLiteral("disconnect")));
        host.Say("@SCAN_START:WRN");
        EXPECT_EQ(host.Line(), QByteArray("OK"));
        EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
        host.Say("@SCAN_READ:50");
        QList<QByteArray> listed;
        // An empty line ends the loop as well as OK does. An address is six pairs of digits and
        // five colons, 17 characters, so the cut drops the name and signal strength.
        for (QByteArray line = host.Line(); !line.isEmpty() && line != "OK"; line = host.Line())
            listed << line.left(17);
        // ScriptedCentral never advertises ...:04, linked or not, so its absence from the list
        // says nothing.
        if (QByteArray(c.address) != "04") {
            EXPECT_TRUE(listed.contains(address)) << "the band advertises again";
        }
        // Gives a surplus line, such as a second +CONNECT:False, time to arrive; without the pause
        // it would go unnoticed.
        QTest::qWait(20);
        EXPECT_TRUE(host.received.isEmpty()) << host.received.constData();
    }
}

// An adapter that comes (or goes) after the start is seen at the next scan.
TEST(BleAgent, TheAdapterIsLookedForAtEveryScan)
{
    Host host;
    const quint16 port = host.Listen();
    ScriptedCentral radio;
    // The adapter is missing while the agent is built and started, so an answer remembered from
    // then would turn the second scan into an error.
    radio.unavailable = QStringLiteral("No Bluetooth adapter found");
    CLineAgent agent(&radio);
    QString error;
    ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error));
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
    radio.unavailable.clear(); // plugged in
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
    radio.unavailable = QStringLiteral("No Bluetooth adapter found"); // pulled out
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
}

// SIGTERM and SIGINT, through the agent's own signal handling: the band is
// disconnected, WrenDesk hears so, the connection closes, and the agent
// ends with 128 + the signal; a radio that never confirms is not waited for
// beyond the grace time.
TEST(BleAgent, SigtermAndSigintDisconnectTheBandBeforeTheAgentEnds)
{
    struct Case {
        int sig;
        bool confirm;
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGTERM, false}}) {
        SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.confirm ? "" : ", radio silent"));
        Host host;
        const quint16 port = host.Listen();
        ScriptedCentral radio;
        radio.confirmDisconnect = c.confirm;
        CLineAgent agent(&radio);
        // Has to exist before the kill below: the signal goes to the test program itself, and its
        // default action would end the whole run.
        CAgentLifetime lifetime;
        QObject::connect(&lifetime, &CAgentLifetime::stopRequested, &agent,
                         [&agent](int sig) { agent.Stop(128 + sig); });
        // -1 is neither 143 (128 + SIGTERM) nor 130 (128 + SIGINT), so the wait below cannot
        // succeed before finished has fired.
        int exitCode = -1;
        QObject::connect(&agent, &CLineAgent::finished, [&](int code) { exitCode = code; });
        QString error;
        ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error));
        EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
        host.Say("@CONNECT:D0:5A:00:00:00:02;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
        EXPECT_EQ(host.Line(), QByteArray("OK"));
        EXPECT_EQ(host.Line(), QByteArray("+CHARACTER"));

        ASSERT_EQ(::kill(::getpid(), c.sig), 0);
        // With a silent radio the agent may use up its whole grace time, so the limit is that time
        // plus 5 seconds for a slow computer.
        QTRY_COMPARE_WITH_TIMEOUT(exitCode, 128 + c.sig, CLineAgent::kStopGraceMs + 5000);
        EXPECT_EQ(radio.calls.last(), QStringLiteral("disconnect"));
        // A silent radio keeps `linked` set, so the release is checked only where the radio
        // confirms it. The closed connection below is required in both cases.
        if (c.confirm) {
            EXPECT_TRUE(radio.linked.isEmpty());
            EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(host.agent->state(), QAbstractSocket::UnconnectedState, 10000);
    }
}

#ifdef WD_HAVE_BLE_AGENT
TEST(BleAgent, TheProgramStartsWithoutAnAdapterAndSaysSo)
{
    // The kernel lists Bluetooth adapters in this directory. If it does not exist the list is
    // empty too, so the test also runs on a system without Bluetooth support.
    if (!QDir(QStringLiteral("/sys/class/bluetooth")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        GTEST_SKIP() << "this computer has a Bluetooth adapter";
    Host host;
    const quint16 port = host.Listen();
    QProcess agent;
    // WD_BINARY_DIR must be a string literal, because it is joined to the rest of the path at
    // compile time.
    agent.start(QStringLiteral(WD_BINARY_DIR "/agent/wrendesk-ble-agent"),
                {QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // waitForStarted only shows that the process runs. Its connection is accepted by the event
    // loop, and until then host.agent is null and must not be used.
    QTRY_VERIFY_WITH_TIMEOUT(host.agent != nullptr, 20000);
    EXPECT_EQ(host.Line(20000), QByteArray("+WELCOME"));
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
    host.agent->disconnectFromHost();
    ASSERT_TRUE(agent.waitForFinished(10000));
    // The server closing the connection is an ordinary end, so the code is 0, not 128 plus a
    // signal number.
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_TRUE(agent.readAllStandardError().contains("wrendesk-ble-agent: No Bluetooth adapter found"));
}
#endif

#ifdef WD_HAVE_BLE_AGENT
// The program on SIGTERM: it says why and ends with 128 + 15.
TEST(BleAgent, TheProgramEndsOnSigterm)
{
    Host host;
    const quint16 port = host.Listen();
    QProcess agent;
    agent.start(QStringLiteral(WD_BINARY_DIR "/agent/wrendesk-ble-agent"),
                {QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(agent.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(host.agent != nullptr, 20000);
    EXPECT_EQ(host.Line(20000), QByteArray("+WELCOME"));
    // On Unix, terminate() sends SIGTERM.
    agent.terminate();
    ASSERT_TRUE(agent.waitForFinished(10000));
    // Tells a handled signal from a fatal one: had SIGTERM's default action ended the process, Qt
    // would report CrashExit here.
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(agent.readAllStandardError().contains("wrendesk-ble-agent: stopped by signal 15"));
}

// The program whose parent is killed (as WrenDesk might be, with SIGKILL)
// ends by itself although the server it talks to is still there.
TEST(BleAgent, TheProgramEndsWhenItsParentIsKilled)
{
    Host host;
    const quint16 port = host.Listen();
    QProcess parent; // a shell that starts the agent and waits for it
    // The path and the port follow the script as $0 and $1, so they need no quoting of their own.
    // The agent runs in the background, `echo $!` prints its process id for the test to read, and
    // `wait` keeps the shell alive as its parent.
    parent.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"), QStringLiteral("\"$0\" --port \"$1\" 2>/dev/null & echo $!; wait"),
                  QStringLiteral(WD_BINARY_DIR "/agent/wrendesk-ble-agent"), QString::number(port)});
    ASSERT_TRUE(parent.waitForStarted(10000));
    ASSERT_TRUE(parent.waitForReadyRead(10000));
    const qint64 pid = parent.readLine().trimmed().toLongLong();
    // A line that is no number converts to 0, and 1 is the init process; with either, the check in
    // /proc below would look at the wrong process.
    ASSERT_GT(pid, 1);
    QTRY_VERIFY_WITH_TIMEOUT(host.agent != nullptr, 20000);
    EXPECT_EQ(host.Line(20000), QByteArray("+WELCOME"));

    // SIGKILL cannot be caught, so the shell has no chance to pass anything on. The server stays
    // open as well, which leaves the loss of its parent as the agent's reason to end.
    parent.kill();
    ASSERT_TRUE(parent.waitForFinished(10000));
    // The agent closes its connection and is gone (or a zombie nobody reaps).
    QTRY_COMPARE_WITH_TIMEOUT(host.agent->state(), QAbstractSocket::UnconnectedState, 10000);
    // True when the process has no readable stat file or its state is Z, a zombie. The program
    // name stands in parentheses and may contain spaces or a ')' itself, so the search starts from
    // the last one: in "4242 (name) Z 1" the state is two characters after it.
    auto gone = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    };
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 10000);
}
#endif
