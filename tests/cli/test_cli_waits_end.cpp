// wrendesk-cli's waits end, against wr2sim's dongle and agent when they
// fail: a band that cannot be connected, a dongle refusing the scan, an
// agent refusing every scan or ending before it connects. For each case the
// tool ends (within a generous bound) with the link's exit code, erases
// nothing, and says what the window says.
#include "tests/support/cli_run.h"
#include "tests/sim/sim_peer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    int iface; // 2 dongle, 3 agent
    QStringList simArgs;
    int rc;
    QStringList said; // each on standard error
};

class CliWaitsEnd : public ::testing::TestWithParam<Case> {};

TEST_P(CliWaitsEnd, TheToolEndsErasingNothing)
{
    const Case &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    simtest::SimProcess sim;
    QString devices = work.filePath(QStringLiteral("devices"));
    // Long enough for three refused scans of the agent (about 4 s each).
    QStringList args{QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"),
                     QStringLiteral("20")};
    if (c.iface == 2) {
        ASSERT_TRUE(sim.Start(QStringList{QStringLiteral("--dongle"), QStringLiteral("--hours"), QStringLiteral("1"),
                                          QStringLiteral("--trace"), tracePath} +
                                  c.simArgs,
                              0));
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
        devices = sim.DeviceDir() + QStringLiteral("/devices");
        args << QStringLiteral("--interface") << QStringLiteral("dongle");
    } else {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        QFile ini(work.filePath(QStringLiteral("WrenDesk.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[SystemInfo]\nBleServerPort=%1\nBleAgentApp=%2 --agent --port %1 --hours 1 "
                                 "--trace %3 %4\n")
                      .arg(port)
                      .arg(simtest::SimPath(), tracePath, c.simArgs.join(u' '))
                      .toUtf8());
        ini.close();
        args << QStringLiteral("--interface") << QStringLiteral("agent");
    }
    args << QStringLiteral("download") << QStringLiteral("--dir") << work.filePath(QStringLiteral("out"))
         << QStringLiteral("--erase");
    QElapsedTimer took;
    took.start();
    const simtest::CliRun r = simtest::RunCli(devices, work.path(), args, 120000);
    // Ends as soon as the failure is known, not at the reply limit (the
    // connect's own timeout is 30 s; the CLI's limit here 20 s).
    EXPECT_LT(took.elapsed(), c.iface == 3 ? 19000 : 60000);
    EXPECT_EQ(r.rc, c.rc) << qPrintable(r.err);
    for (const QString &s : c.said)
        EXPECT_TRUE(r.err.contains(s)) << qPrintable(s) << "\n" << qPrintable(r.err);
    EXPECT_EQ(r.err.count(c.said.value(0)), 1) << qPrintable(r.err); // said once
    QFile trace(tracePath);
    const QByteArray traced = trace.open(QIODevice::ReadOnly) ? trace.readAll() : QByteArray();
    // "<time> <band> RX 7E <length> <code> ...": no erase (0x26) reached the band.
    static const QRegularExpression erase(QStringLiteral("RX 7E [0-9A-Fa-f]{2} [0-9A-Fa-f]{2} 26"));
    EXPECT_FALSE(QString::fromLatin1(traced).contains(erase));
    if (c.iface == 2)
        sim.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliWaitsEnd,
    ::testing::Values(
        Case{"DongleConnectFails", 2, {QStringLiteral("--dongle-connect-fail")}, 4, {QStringLiteral("no reply")}},
        Case{"DongleRefusesTheScan", 2, {QStringLiteral("--dongle-error-on"), QStringLiteral("SCAN")}, 3,
             {QStringLiteral("no band")}},
        Case{"AgentRefusesEveryScan", 3, {QStringLiteral("--agent-scan-error")}, 3,
             {QStringLiteral("BLE エージェントが要求を受け付けません。"), QStringLiteral("ERROR:No Bluetooth adapter")}},
        Case{"AgentEndsBeforeItConnects", 3, {QStringLiteral("--agent-exit-at"), QStringLiteral("start")}, 3,
             {QStringLiteral("BLE エージェントが終了しました。"), QStringLiteral("wr2sim: agent exits at start")}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
