// Every wait the window shows ends: the window offscreen with the real device
// manager against wr2sim, whose dongle cannot connect the band or goes away
// mid-connect, or whose agent refuses every scan or is cancelled. For each
// case: the progress box closes and never nests, no modal box is left, the
// device list is usable, nothing is erased, and the message is the one given.
#include <QApplication>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

#include "app/app_core.h"
#include "app/log.h"
#include "control/dlg_progress.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "tests/support/window_on_sim.h"
#include "transport/ble_dongle_link.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"
#include "tests/support/free_port.h"

namespace {

constexpr int kWaitMs = 30000;

// Counts the progress boxes shown, the most at once, and cancels the first
// one with its button when asked to.
class BoxWatch : public QObject {
public:
    explicit BoxWatch(bool cancelFirst) : m_bCancel(cancelFirst) { qApp->installEventFilter(this); }
    ~BoxWatch() override { qApp->removeEventFilter(this); }
    int shows = 0, maxAtOnce = 0;

    static int Visible()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<CDlgProgress *>(w) && w->isVisible();
        return n;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *box = qobject_cast<CDlgProgress *>(o);
        if (box && e->type() == QEvent::Show) {
            ++shows;
            maxAtOnce = std::max(maxAtOnce, Visible());
            if (m_bCancel && shows == 1) {
                QPointer<CDlgProgress> p(box);
                QTimer::singleShot(500, [p] {
                    if (p)
                        QTest::mouseClick(p->CancelButton(), Qt::LeftButton);
                });
            }
        }
        return false;
    }

private:
    bool m_bCancel;
};

struct Case {
    const char *name;
    int iface; // 2 dongle, 3 agent
    QStringList simArgs;
    bool clickConnect;
    bool unplug;   // the dongle goes away while the connect waits
    bool cancel;   // the user cancels the first box
    std::optional<QString> message; // the boxes shown, joined; nullopt: not looked at
    int rows;
};

class WindowWaitsEnd : public ::testing::TestWithParam<Case> {};

TEST_P(WindowWaitsEnd, TheBoxClosesAndTheWindowIsUsable)
{
    const Case &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString logPath = work.filePath(QStringLiteral("log.txt"));
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    wd::SetTextLog(true, logPath);
    CWrenDeskCore core;
    core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
    core.m_strDongleVidPid = QStringLiteral("VID_10C4&PID_EA60");
    core.m_strWorkDir = work.path();
    simtest::RecordingBoxes boxes;
    simtest::SimProcess sim;
    if (c.iface == 2) {
        core.m_nInterface = 2;
        core.m_nUseBleWithDongleFlag = 1;
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(
            sim,
            QStringList{QStringLiteral("--dongle"), QStringLiteral("--hours"), QStringLiteral("1"),
                        QStringLiteral("--trace"), tracePath} +
                c.simArgs,
            0));
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
        RegisterDongleLinkFactory();
    } else {
        core.m_nAgentPort = FreeTcpPort();
        ASSERT_NE(core.m_nAgentPort, 0);
        core.m_nInterface = 3;
        core.m_strAgentCommandLine =
            (QStringList{simtest::SimPath(), QStringLiteral("--agent"), QStringLiteral("--port"),
                         QString::number(core.m_nAgentPort), QStringLiteral("--hours"), QStringLiteral("1"),
                         QStringLiteral("--trace"), tracePath} +
             c.simArgs)
                .join(u' ');
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(work.filePath(QStringLiteral("devices"))));
        RegisterDeviceManagerFactory();
    }
    BoxWatch watch(c.cancel);
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(*frame));
    auto list = [&]() -> CListCtrlEx * {
        auto *idle = qobject_cast<CFormIdle *>(frame->View());
        return idle ? idle->List() : nullptr;
    };

    if (c.clickConnect) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return list() && list()->rowCount() == 1; }, kWaitMs));
        const int before = watch.shows;
        if (c.unplug)
            QTimer::singleShot(800, [&] { sim.Stop(); });
        QTest::mouseClick(list()->ButtonAt(0), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.shows > before; }, kWaitMs));
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.shows > 0; }, kWaitMs));
    }
    // The box has closed (its loop returned) and whatever it said was shown.
    const bool aMessage = c.message && !c.message->isEmpty();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return BoxWatch::Visible() == 0 && (!aMessage || !boxes.shown.isEmpty()); }, kWaitMs))
        << qPrintable(simtest::ReadFile(logPath).right(4000));
    const int shows = watch.shows;
    QTest::qWait(c.iface == 3 ? 6000 : 2500); // no box comes back
    EXPECT_EQ(watch.shows, shows);
    EXPECT_EQ(watch.maxAtOnce, 1);
    EXPECT_EQ(BoxWatch::Visible(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (c.message) {
        EXPECT_EQ(boxes.shown.join(u'|'), *c.message);
    }
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->rowCount(), c.rows);
    if (c.rows > 0) {
        EXPECT_TRUE(list()->ButtonAt(0)->isEnabled());
        EXPECT_EQ(list()->ButtonAt(0)->text(), QStringLiteral("接続"));
    }
    EXPECT_TRUE(simtest::TracedFrames(tracePath, "RX", 0x26).isEmpty()); // nothing erased
    frame.reset();
    if (!c.unplug && c.iface == 2)
        sim.Stop();
    wd::SetTextLog(false, QString());
    SetDeviceManagerFactory(nullptr);
    SetBleLinkFactory(2, nullptr);
    qunsetenv("WRENDESK_DEVICE_DIR");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWaitsEnd,
    ::testing::Values(
        Case{"DongleConnectFails", 2, {QStringLiteral("--dongle-connect-fail")}, true, false, false,
             QStringLiteral("Time out for connecting!"), 1},
        Case{"DongleRefusesTheRxHandle", 2, {QStringLiteral("--dongle-error-on"), QStringLiteral("CHRX")}, true,
             false, false, QStringLiteral("Time out for connecting!"), 1},
        // A refused scan ends as a scan that found nothing.
        Case{"DongleRefusesTheScan", 2, {QStringLiteral("--dongle-error-on"), QStringLiteral("SCAN")}, false, false,
             false,
             QStringLiteral("Bluetoothデバイスが見つかりませんでした。パソコンとWR2のBluetoothがオンになっていることを"
                            "ご確認ください。"),
             0},
        Case{"DongleUnpluggedWhileConnecting", 2, {QStringLiteral("--connect-silent")}, true, true, false,
             std::nullopt, 0},
        Case{"AgentRefusesEveryScan", 3, {QStringLiteral("--agent-scan-error")}, false, false, false,
             QStringLiteral("BLE エージェントが要求を受け付けません。\nERROR:No Bluetooth adapter"), 0},
        Case{"AgentScanCancelled", 3, {QStringLiteral("--agent-scan-error")}, false, false, true, QString(), 0}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
