// Every wait of the device manager ends: the real device manager with the
// real dongle and agent links against wr2sim, whose dongle refuses or fails
// a request, goes away mid-request, or whose agent refuses every scan or
// ends before it connects. For each case: the progress box closes (how),
// only one box runs at a time, the device list stays usable, no band link
// comes up (so nothing could be sent, let alone erased), and the message
// shown is the one given.
#include "transport/agent_link.h"
#include "transport/ble_dongle_link.h"
#include "transport/device_wnd.h"

#include "app/app_core.h"
#include "app/log.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/event_recording_owner.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/wait_for.h"

#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include "tests/support/free_port.h"

namespace {

constexpr int kWaitMs = 30000;

using End = IDeviceDialogs::ProgressEnd;

// Progress boxes as the device manager runs them: each run is recorded with
// its text and how it ended; `cancelAfterMs` makes the user cancel it.
struct RecordingDialogs : IDeviceDialogs {
    ProgressEnd RunProgressDialog(const QString &text) override
    {
        ++running;
        maxRunning = std::max(maxRunning, running);
        texts.append(text);
        QEventLoop loop;
        int result = -1;
        closeLoop = [&](int r) {
            result = r;
            loop.quit();
        };
        if (cancelAfterMs >= 0)
            QTimer::singleShot(cancelAfterMs, &loop, [&] { closeLoop(-1); });
        loop.exec();
        closeLoop = nullptr;
        --running;
        const ProgressEnd end = result == kCloseDone ? ProgressEnd::Done
            : result == kCloseTimedOut             ? ProgressEnd::TimedOut
            : result == kCloseEnded                ? ProgressEnd::Ended
                                                   : ProgressEnd::Cancelled;
        ends.append(end);
        return end;
    }
    void SetProgressText(const QString &) override {}
    void CloseProgressDialog(int r) override
    {
        if (closeLoop)
            closeLoop(r);
    }
    int RunReconnectingDialog() override { return 1; }
    bool IsBleSending() const override { return false; }

    std::function<void(int)> closeLoop;
    QStringList texts;
    QList<ProgressEnd> ends;
    int running = 0, maxRunning = 0;
    int cancelAfterMs = -1;
};

struct Sink : IFrameSink {
    void ReceiveBytes(const uint8_t *, int) override {}
};

enum class Act { Connect, Nothing, UnplugWhileConnecting };

struct Case {
    const char *name;
    int iface; // 2 dongle, 3 agent
    QStringList simArgs;
    Act act;
    int cancelAfterMs;
    End firstEnd;      // how the box of the case's request ended
    QString message;   // the one box shown, empty: none
    int bandsListed;   // the list that stays: its bands
};

QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class WaitsEnd : public ::testing::TestWithParam<Case> {};

TEST_P(WaitsEnd, TheBoxClosesAndTheListStaysUsable)
{
    const Case &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString logPath = work.filePath(QStringLiteral("log.txt"));
    wd::SetTextLog(true, logPath);
    CWrenDeskCore core;
    core.m_strDongleVidPid = QStringLiteral("VID_10C4&PID_EA60");
    core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
    ScriptedMessageBox boxes;
    RecordingDialogs dialogs;
    dialogs.cancelAfterMs = c.cancelAfterMs;
    EventRecordingOwner owner;
    Sink sink;
    simtest::SimProcess sim;

    if (c.iface == 2) {
        ASSERT_TRUE(sim.Start(QStringList{QStringLiteral("--dongle"), QStringLiteral("--hours"), QStringLiteral("0")} +
                                  c.simArgs,
                              0));
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(sim.DeviceDir() + QStringLiteral("/devices")));
    } else {
        core.m_nAgentPort = FreeTcpPort();
        ASSERT_NE(core.m_nAgentPort, 0);
        core.m_strAgentCommandLine = (QStringList{simtest::SimPath(), QStringLiteral("--agent"), QStringLiteral("--port"),
                                                  QString::number(core.m_nAgentPort), QStringLiteral("--hours"),
                                                  QStringLiteral("0")} +
                                      c.simArgs)
                                         .join(u' ');
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(work.filePath(QStringLiteral("devices"))));
    }
    auto dm = std::make_unique<CDeviceWnd>(&owner);
    if (c.iface == 2)
        dm->SetBleLink(2, std::make_unique<CBleDongleLink>(*dm));
    else
        dm->SetBleLink(3, std::make_unique<CAgentLink>(*dm));
    dm->SetDialogs(&dialogs);
    dm->SetupForProtocol(c.iface, &sink);

    if (c.act == Act::Connect || c.act == Act::UnplugWhileConnecting) {
        // The first scan lists the band; then its connect is the request.
        ASSERT_TRUE(WaitFor([&] { return owner.Count(kDevEventBleList) > 0; }, kWaitMs)) << qPrintable(ReadFile(logPath));
        ASSERT_EQ(dialogs.ends.size(), 1);
        ASSERT_EQ(dialogs.ends[0], End::Done);
        dialogs.ends.clear();
        dialogs.texts.clear();
        // The box runs its own loop: the unplugging happens inside it.
        if (c.act == Act::UnplugWhileConnecting)
            QTimer::singleShot(500, [&] { sim.Stop(); }); // the dongle's device goes away
        dm->PostDevRequest(kDevRequestConnect, 0);
    }
    ASSERT_TRUE(WaitFor([&] { return !dialogs.ends.isEmpty() && dialogs.running == 0; }, kWaitMs))
        << qPrintable(ReadFile(logPath));
    EXPECT_EQ(dialogs.ends.first(), c.firstEnd);
    EXPECT_EQ(dialogs.texts.first(),
              c.act == Act::Nothing ? QStringLiteral("スキャン中...") : QStringLiteral("接続中..."));
    if (!c.message.isEmpty()) {
        ASSERT_TRUE(WaitFor([&] { return !boxes.shown.isEmpty(); }, kWaitMs)) << qPrintable(ReadFile(logPath));
    }

    // Nothing more comes back: no box reopens every few seconds, none nests.
    QTest::qWait(c.iface == 3 ? 6000 : 2500);
    EXPECT_EQ(dialogs.maxRunning, 1);
    EXPECT_EQ(dialogs.running, 0);
    EXPECT_EQ(dialogs.ends.size(), 1) << qPrintable(dialogs.texts.join(u','));
    QStringList shown;
    for (const ShownBox &b : boxes.shown)
        shown << b.text;
    EXPECT_EQ(shown, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    EXPECT_EQ(owner.Count(kDevEventLinkReady), 0);
    EXPECT_EQ(dm->BleDeviceList().size(), c.bandsListed);
    dm.reset();
    if (c.act != Act::UnplugWhileConnecting && c.iface == 2)
        sim.Stop();
    wd::SetTextLog(false, QString());
    qunsetenv("WRENDESK_DEVICE_DIR");
}

const QString kTimeout = QStringLiteral("Time out for connecting!");

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitsEnd,
    ::testing::Values(
        // A band out of range ("OK+CONNF") ends as a connection timeout.
        Case{"DongleConnectFails", 2, {QStringLiteral("--dongle-connect-fail")}, Act::Connect, -1, End::TimedOut,
             kTimeout, 1},
        // A refused characteristic selection: the band is not connected.
        Case{"DongleRefusesTheRxHandle", 2, {QStringLiteral("--dongle-error-on"), QStringLiteral("CHRX")},
             Act::Connect, -1, End::TimedOut, kTimeout, 1},
        // The same with the dongle's texts in pieces of one to three bytes.
        Case{"DongleConnectFailsInPieces", 2,
             {QStringLiteral("--dongle-connect-fail"), QStringLiteral("--dongle-text-pieces"), QStringLiteral("3")},
             Act::Connect, -1, End::TimedOut, kTimeout, 1},
        // A refused scan is a failed step: the box closes, nothing is shown.
        Case{"DongleRefusesTheScan", 2, {QStringLiteral("--dongle-error-on"), QStringLiteral("SCAN")}, Act::Nothing,
             -1, End::Ended, QString(), 0},
        // The dongle unplugged while a connect waits: the box closes.
        Case{"DongleUnpluggedWhileConnecting", 2, {QStringLiteral("--connect-silent")},
             Act::UnplugWhileConnecting, -1, End::Ended, QString(), 0},
        // An agent refusing every scan: said once with its error line, then
        // nothing repeats.
        Case{"AgentRefusesEveryScan", 3, {QStringLiteral("--agent-scan-error")}, Act::Nothing, -1, End::Ended,
             QStringLiteral("BLE エージェントが要求を受け付けません。\nERROR:No Bluetooth adapter"), 0},
        // Cancelled by the user: the scan is not repeated behind the box.
        Case{"AgentScanCancelled", 3, {QStringLiteral("--agent-scan-error")}, Act::Nothing, 500, End::Cancelled,
             QString(), 0}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// An agent that ends before it connects is reported once with its last
// error line; no box was ever up, and it is not started again.
TEST(WaitsEndAgent, AnAgentEndingBeforeItConnectsIsReportedOnce)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    RecordingDialogs dialogs;
    EventRecordingOwner owner;
    Sink sink;
    core.m_nAgentPort = FreeTcpPort();
    ASSERT_NE(core.m_nAgentPort, 0);
    core.m_strAgentCommandLine = QStringList{simtest::SimPath(), QStringLiteral("--agent"), QStringLiteral("--port"),
                                             QString::number(core.m_nAgentPort), QStringLiteral("--agent-exit-at"),
                                             QStringLiteral("start")}
                                     .join(u' ');
    qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(work.filePath(QStringLiteral("devices"))));
    auto dm = std::make_unique<CDeviceWnd>(&owner);
    auto link = std::make_unique<CAgentLink>(*dm);
    CAgentLink *agent = link.get();
    dm->SetBleLink(3, std::move(link));
    dm->SetDialogs(&dialogs);
    dm->SetupForProtocol(3, &sink);
    ASSERT_TRUE(WaitFor([&] { return !boxes.shown.isEmpty(); }, kWaitMs));
    QTest::qWait(4000); // more than two enumeration ticks
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("BLE エージェントが終了しました。\nwr2sim: agent exits at start"));
    EXPECT_TRUE(dialogs.texts.isEmpty());
    EXPECT_TRUE(agent->IsProcessStarted()); // kept as ended: not started again
    dm.reset();
    qunsetenv("WRENDESK_DEVICE_DIR");
}

} // namespace
