// wrendesk-ble-agent: its line protocol with a scripted peripheral standing
// in for the radio, over a real TCP connection to a test server that plays
// WrenDesk; and the executable started on a computer without an adapter.
#include "agent/line_agent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/line_buffer.h"

using namespace wd::bleagent;

namespace {

// The radio as a script: what the agent asked of it, and events on demand.
class ScriptedCentral : public IBleCentral {
public:
    QString unavailable;
    QStringList calls;
    QByteArray written;
    QStringList characteristics{QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"),
                                QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E")};

    QString Unavailable() const override { return unavailable; }
    void StartScan(const QString &prefix) override
    {
        calls << QStringLiteral("scan ") + prefix;
        QTimer::singleShot(0, this, [this] {
            emit deviceFound(QStringLiteral("D0:5A:00:00:00:01"), QStringLiteral("WRN-0001"), -60);
            emit deviceFound(QStringLiteral("D0:5A:00:00:00:02"), QStringLiteral("WRN-0002"), -71);
            emit deviceFound(QStringLiteral("D0:5A:00:00:00:01"), QStringLiteral("WRN-0001"), -60); // seen twice
            emit scanFinished();
        });
    }
    void Connect(const QString &address, const QString &service) override
    {
        calls << QStringLiteral("connect %1 %2").arg(address, service);
        QTimer::singleShot(0, this, [this, address] {
            if (address.endsWith(QLatin1String("02")))
                emit connected();
            else
                emit connectFailed(QStringLiteral("Peripheral did not answer"));
        });
    }
    bool SetTx(const QString &uuid) override
    {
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
        QTimer::singleShot(0, this, [this] { emit disconnected(); });
    }
    void Notify(const QByteArray &bytes) { emit notified(bytes); }
    void LoseLink() { emit disconnected(); }
};

struct Host {
    QTcpServer server;
    QTcpSocket *agent = nullptr;
    QByteArray received;

    quint16 Listen()
    {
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

TEST(BleAgent, ScanConnectFramesBothWaysAndALostLink)
{
    Host host;
    const quint16 port = host.Listen();
    ScriptedCentral radio;
    CLineAgent agent(&radio);
    QString error;
    ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error)) << qPrintable(error);
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));

    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+SCAN:EnumerationFinished"));
    EXPECT_EQ(radio.calls.value(0), QStringLiteral("scan WRN"));
    host.Say("@SCAN_READ:50");
    EXPECT_EQ(host.Line(), QByteArray("D0:5A:00:00:00:01;WRN-0001;-60"));
    EXPECT_EQ(host.Line(), QByteArray("D0:5A:00:00:00:02;WRN-0002;-71"));
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    host.Say("@SCAN_READ:1"); // the argument caps the list
    EXPECT_EQ(host.Line(), QByteArray("D0:5A:00:00:00:01;WRN-0001;-60"));
    EXPECT_EQ(host.Line(), QByteArray("OK"));

    // A peripheral that does not answer: the connect fails.
    host.Say("@CONNECT:D0:5A:00:00:00:01;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("ERROR:Peripheral did not answer"));
    EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));

    host.Say("@TXSEND:7E01000C0D00");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:Not connected"));
    host.Say("@CONNECT:D0:5A:00:00:00:02;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    EXPECT_EQ(host.Line(), QByteArray("+CHARACTER"));
    EXPECT_EQ(radio.calls.last(), QStringLiteral("connect D0:5A:00:00:00:02 6e400001-b5a3-f393-e0a9-e50e24dcca9e"));
    host.Say("@CHARS_SETTX:8EC90001-F315-4F60-9FB8-838830DAEA50");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No such characteristic"));
    host.Say("@CHARS_SETTX:6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(host.Line(), QByteArray("OK"));
    host.Say("@CHARS_SETRX:6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(host.Line(), QByteArray("OK"));

    // A frame longer than the old 1023-character line goes out whole.
    QByteArray frame(3078, '\0');
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i * 7);
    host.Say("@TXSEND:" + frame.toHex().toUpper());
    QTRY_COMPARE_WITH_TIMEOUT(radio.written, frame, 10000);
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
    ASSERT_TRUE(agent.Start(QStringLiteral("127.0.0.1"), port, &error));
    EXPECT_EQ(host.Line(), QByteArray("+WELCOME"));
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
    host.Say("@CONNECT:D0:5A:00:00:00:02;6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
    EXPECT_EQ(host.Line(), QByteArray("+CONNECT:False"));
    EXPECT_TRUE(radio.calls.isEmpty());
}

// On a bootloader's DFU service the link control bytes switch the
// characteristic written to and never go on air.
TEST(BleAgent, LinkControlBytesSwitchBetweenControlPointAndPacket)
{
    Host host;
    const quint16 port = host.Listen();
    ScriptedCentral radio;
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
    host.Say("@TXSEND:FF");
    QTRY_COMPARE_WITH_TIMEOUT(radio.calls.last(), QStringLiteral("tx 8EC90002-F315-4F60-9FB8-838830DAEA50"), 10000);
    const QByteArray image(244, '\x5A');
    host.Say("@TXSEND:" + image.toHex().toUpper());
    host.Say("@TXSEND:F1");
    QTRY_COMPARE_WITH_TIMEOUT(radio.calls.last(), QStringLiteral("tx 8EC90001-F315-4F60-9FB8-838830DAEA50"), 10000);
    EXPECT_EQ(radio.written, QByteArray::fromHex("0601") + image) << "the link control bytes stay here";
}

#ifdef WD_HAVE_BLE_AGENT
TEST(BleAgent, TheProgramStartsWithoutAnAdapterAndSaysSo)
{
    if (!QDir(QStringLiteral("/sys/class/bluetooth")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        GTEST_SKIP() << "this computer has a Bluetooth adapter";
    Host host;
    const quint16 port = host.Listen();
    QProcess agent;
    agent.start(QStringLiteral(WD_BINARY_DIR "/agent/wrendesk-ble-agent"),
                {QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(agent.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(host.agent != nullptr, 20000);
    EXPECT_EQ(host.Line(20000), QByteArray("+WELCOME"));
    host.Say("@SCAN_START:WRN");
    EXPECT_EQ(host.Line(), QByteArray("ERROR:No Bluetooth adapter found"));
    host.agent->disconnectFromHost();
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_TRUE(agent.readAllStandardError().contains("wrendesk-ble-agent: No Bluetooth adapter found"));
}
#endif
