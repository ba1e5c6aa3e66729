// End to end over Bluetooth through the agent: the real window starts
// `wr2sim --agent` from BleAgentApp, scans, connects, reads and writes
// parameters; the agent killed and a band lost while streaming leave the
// window usable. (The stored-data download over the agent, compared with
// the USB one byte for byte, is wrendesk-cli's test.)
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/operation_engine.h"
#include "params/form_param_user.h"
#include "params/param_form.h"
#include "params/param_views.h"
#include "tests/support/window_on_sim.h"
#include "transport/agent_link.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"
#include "tests/support/free_port.h"

namespace {

using simtest::RecordingBoxes;

constexpr int kWaitMs = 60000;

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class AgentEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        boxes.yesNoAnswer = wd::IDNO;
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        ASSERT_TRUE(work.isValid());
        logPath = work.filePath(QStringLiteral("log.txt"));
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        wd::SetTextLog(true, logPath);
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strWorkDir = work.path();
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(work.filePath(QStringLiteral("devices"))));
        RegisterDeviceManagerFactory();
        RegisterParamViews();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            // The log without the frames' hex lines, which would hide the rest.
            QList<QByteArray> lines;
            for (const QByteArray &l : ReadBytes(logPath).split('\n'))
                if (!l.contains("RXACK:") && !l.contains("TXSEND:"))
                    lines << l.left(200);
            std::fprintf(stderr, "--- boxes ---\n%s\n--- log (tail) ---\n%s\n", qPrintable(boxes.shown.join('\n')),
                         lines.mid(qMax<qsizetype>(0, lines.size() - 120)).join('\n').constData());
        }
        wd::SetTextLog(false, QString());
        SetDeviceManagerFactory(nullptr);
    }

    // Interface 3 with wr2sim as the agent WrenDesk starts.
    void UseAgent(const QStringList &simArgs)
    {
        core.m_nAgentPort = FreeTcpPort();
        ASSERT_NE(core.m_nAgentPort, 0);
        core.m_nInterface = 3;
        core.m_strAgentCommandLine =
            (QStringList{simtest::SimPath(), QStringLiteral("--agent"), QStringLiteral("--port"),
                         QString::number(core.m_nAgentPort), QStringLiteral("--trace"), tracePath} +
             simArgs)
                .join(QLatin1Char(' '));
    }

    CFormIdle *Idle(CMainFrame &frame) { return qobject_cast<CFormIdle *>(frame.View()); }
    CAgentLink *Link(CMainFrame &frame)
    {
        auto *dm = dynamic_cast<CDeviceWnd *>(frame.Session().DeviceManager());
        return dm ? dynamic_cast<CAgentLink *>(dm->BleLink(3)) : nullptr;
    }

    // Connects the first band of the list; the serial number read ends it.
    void Connect(CMainFrame &frame, const QString &serial)
    {
        simtest::ConnectFirstRow(frame, core, serial, 1, kWaitMs);
    }

    QTemporaryDir work;
    QString logPath, tracePath;
    CWrenDeskCore core;
    RecordingBoxes boxes;
};

TEST_F(AgentEndToEnd, ScanConnectAndParametersOverTheAgent)
{
    ASSERT_NO_FATAL_FAILURE(
        UseAgent({QStringLiteral("--hours"), QStringLiteral("0"), QStringLiteral("--count"), QStringLiteral("2")}));
    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(frame));
    ASSERT_NE(Idle(frame), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(Idle(frame)->List()->rowCount(), 2, kWaitMs);
    CAgentLink *link = Link(frame);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->ListeningAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_GT(link->ProcessId(), 0);
    auto *dm = dynamic_cast<CDeviceWnd *>(frame.Session().DeviceManager());
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->m_BleDevList.value(1).strName, QStringLiteral("WRN-WR2SIM000002"));

    // The second band: its serial number is read over the agent.
    QTest::mouseClick(Idle(frame)->List()->ButtonAt(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Session().Band().m_strSerialNo, QStringLiteral("WR2SIM000002"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Session().Band().m_bBusy, 0, kWaitMs);
    EXPECT_EQ(dm->m_nBleActiveIndex, 1);

    // Read the user parameters, then write them back.
    CMainMenu::Of(&frame)->OnCommand(32772); // 使用者用パラメータ設定
    QTRY_VERIFY_WITH_TIMEOUT(dynamic_cast<CFormParamSet *>(frame.View()) != nullptr, kWaitMs);
    auto *params = dynamic_cast<CFormParamSet *>(frame.View());
    QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<QLineEdit *>(params->Control(1015))->text(), QStringLiteral("170"), kWaitMs);
    QTest::mouseClick(qobject_cast<QPushButton *>(params->Control(kIdSave)), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("OK!")), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(tracePath).contains(" RX 7E 16 00 21 "), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Session().Band().m_bBusy, 0, kWaitMs);
}

// Stored data is offered over USB only (the data menu stays disabled on
// Bluetooth), so the agent is killed here in the middle of a parameter
// exchange; the download case is wrendesk-cli's.
TEST_F(AgentEndToEnd, AgentKilledLeavesTheWindowUsable)
{
    ASSERT_NO_FATAL_FAILURE(
        UseAgent({QStringLiteral("--hours"), QStringLiteral("0"), QStringLiteral("--delay"), QStringLiteral("300")}));
    CMainFrame frame;
    frame.show();
    ASSERT_NO_FATAL_FAILURE(Connect(frame, QStringLiteral("WR2SIM000001")));
    const qint64 pid = Link(frame)->ProcessId();
    ASSERT_GT(pid, 0);
    CMainMenu::Of(&frame)->OnCommand(32772);
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(tracePath).contains(" RX 7E 09 00 22 "),
                             kWaitMs); // asked, answer still on its way
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);

    // Back to the device list; WrenDesk starts the agent again and the band
    // can be connected once more.
    QTRY_VERIFY_WITH_TIMEOUT(Idle(frame) != nullptr, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Session().Band().m_bBusy, 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Link(frame)->ProcessId() > 0 && Link(frame)->ProcessId() != pid, kWaitMs);
    frame.Session().Band().m_strSerialNo.clear();
    ASSERT_NO_FATAL_FAILURE(Connect(frame, QStringLiteral("WR2SIM000001")));
    EXPECT_TRUE(ReadBytes(logPath).contains("Agent closed!"));
    EXPECT_FALSE(boxes.Saw(QStringLiteral("プロキシを起動できませんでした。")));
}

TEST_F(AgentEndToEnd, BandLostWhileStreamingIsReconnected)
{
    ASSERT_NO_FATAL_FAILURE(
        UseAgent({QStringLiteral("--hours"), QStringLiteral("0"), QStringLiteral("--ble-drop-after"),
                  QStringLiteral("500"), QStringLiteral("--ble-drop-for"), QStringLiteral("1500")}));
    CMainFrame frame;
    frame.show();
    ASSERT_NO_FATAL_FAILURE(Connect(frame, QStringLiteral("WR2SIM000001")));
    CBandSession &session = frame.Session();
    session.Send(0x2A, 1); // the band starts sending over Bluetooth
    QTRY_COMPARE_WITH_TIMEOUT(session.IsBleSending(), true, kWaitMs);

    // The link drops: the reconnecting dialog comes up and goes once the
    // band is back in the same state. The dialog runs its own loop, so it is
    // watched from a timer, which that loop keeps running.
    bool dialogSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { dialogSeen = dialogSeen || session.IsConnectResultAwaited(); });
    watch.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(dialogSeen && !session.IsConnectResultAwaited(), kWaitMs);
    watch.stop();
    auto *dm = dynamic_cast<CDeviceWnd *>(session.DeviceManager());
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->LinkStepNumber(), 16);
    EXPECT_EQ(dm->m_nBleActiveIndex, 0);
    EXPECT_TRUE(session.IsBleSending());
    EXPECT_TRUE(ReadBytes(logPath).contains("[HandleLine state = 10] +DEVLOST"));

    session.Send(0x2A, 0);
    QTRY_COMPARE_WITH_TIMEOUT(session.IsBleSending(), false, kWaitMs);
}
