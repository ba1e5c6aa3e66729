// End to end: the real window with the real device manager finds a running
// wr2sim band, connects to it from the device list, reads its serial number,
// disconnects, and returns to the device list when the band goes away.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/log.h"
#include "control/band_session.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/operation_engine.h"
#include "control/operation_hooks.h"
#include "tests/support/window_on_sim.h"
#include "tests/support/scripted_message_box.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

namespace {
QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}
} // namespace

class DeviceListEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        logPath = work.filePath(QStringLiteral("log.txt"));
        wd::SetTextLog(true, logPath);
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(
            sim, {QStringLiteral("--hours"), QStringLiteral("0"), QStringLiteral("--trace"), tracePath}));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "--- log ---\n%s\n--- trace ---\n%s\n", qPrintable(ReadFile(logPath)),
                         qPrintable(ReadFile(tracePath)));
        wd::SetTextLog(false, QString());
        SetDeviceManagerFactory(nullptr);
    }

    QTemporaryDir work;
    QString tracePath, logPath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
};

TEST_F(DeviceListEndToEnd, ConnectReadSerialDisconnectAndFollowTheBandAway)
{
    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(frame));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("WR2 パラメータ設定ツール"));
    auto idle = [&frame] { return qobject_cast<CFormIdle *>(frame.View()); };
    ASSERT_NE(idle(), nullptr);

    // The band appears in the list.
    QTRY_COMPARE_WITH_TIMEOUT(idle()->List()->rowCount(), 1, 30000);
    CListCtrlEx *list = idle()->List();
    EXPECT_TRUE(list->item(0, 1)->text().startsWith(QStringLiteral("WR2 Simulator (")));
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(idle()->TextLine()->text(), QStringLiteral("接続するデバイスを選択してください"));
    ASSERT_NE(list->ButtonAt(0), nullptr);
    EXPECT_EQ(list->ButtonAt(0)->text(), QStringLiteral("接続"));

    // "接続" opens it; the serial number read marks the row.
    const QString serial = sim.Band(0).serial;
    QTest::mouseClick(list->ButtonAt(0), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->ButtonAt(0)->text(), QStringLiteral("切断"), 30000);
    EXPECT_EQ(list->ShownSerial(0), serial);
    EXPECT_EQ(idle()->TextLine()->text(), serial + QStringLiteral(" と接続中..."));
    EXPECT_EQ(frame.Session().SerialNo(), serial);
    EXPECT_EQ(frame.Session().UsbIndex(), 0);
    // 0x0C went out with SystemState 1, 0 and the last mode byte 0.
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(tracePath).contains(QStringLiteral("RX 7E 04 00 0C 01 00 00 0D 00")), 10000);

    const QString png = QStringLiteral(WD_BINARY_DIR "/tests/control/connected_device_list.png");
    QDir().mkpath(QFileInfo(png).absolutePath());
    ASSERT_TRUE(frame.grab().save(png));
    std::printf("connected device list: %s\n", qPrintable(png));

    // "切断" closes it again.
    QTest::mouseClick(list->ButtonAt(0), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->ButtonAt(0)->text(), QStringLiteral("接続"), 30000);
    EXPECT_TRUE(list->ShownSerial(0).isEmpty());
    EXPECT_EQ(idle()->TextLine()->text(), QStringLiteral("接続するデバイスを選択してください"));

    // Connected again and inside another view, the band vanishes: the
    // program comes back to the device list on its own.
    QTest::mouseClick(list->ButtonAt(0), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->ButtonAt(0)->text(), QStringLiteral("切断"), 30000);
    frame.ReplaceView(kViewParamGet);
    ASSERT_EQ(idle(), nullptr);
    ASSERT_TRUE(sim.Signal(SIGTERM));
    ASSERT_TRUE(sim.WaitFinished());
    QTRY_VERIFY_WITH_TIMEOUT(idle() != nullptr, 30000);
    EXPECT_EQ(frame.ViewIdValue(), kViewIdle);
    QTRY_COMPARE_WITH_TIMEOUT(frame.Session().IsBusy(), false, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(idle()->List()->rowCount(), 0, 30000);
    EXPECT_EQ(idle()->TextLine()->text(), QStringLiteral("PCと接続するデバイスがない"));
    EXPECT_EQ(frame.Session().UsbIndex(), -1);
    EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.value(0).text);
}

// The band refuses a mode change (mode 5 does not exist) and does not
// restart: after the staged return the port is still open, and the list
// shows the band in use with its 切断 row, as the menus treat it.
TEST_F(DeviceListEndToEnd, RefusedModeChangeKeepsTheBandInTheList)
{
    CMainFrame frame;
    const QString serial = sim.Band(0).serial;
    ASSERT_NO_FATAL_FAILURE(simtest::ShowAndConnectFirstRow(frame, core, serial));
    auto idle = [&frame] { return qobject_cast<CFormIdle *>(frame.View()); };
    QTRY_COMPARE_WITH_TIMEOUT(idle()->List()->ButtonAt(0)->text(), QStringLiteral("切断"), 30000);

    // The mode dialog is open while the request goes out (its own buttons
    // offer only modes the band accepts).
    struct ModeDialog {
        int closed = 0;
    } dialog;
    CBandSession &session = frame.Session();
    // The staged return is the engine's own: its flag is read there.
    const COperationEngine &engine = frame.Engine();
    QObject::connect(&session, &CBandSession::modeChanged, [&dialog] { ++dialog.closed; });
    session.SetModeChangeAwaited(true);
    frame.ReplaceView(kViewParamGet); // the return also brings the list back
    session.Send(0x10, 5);
    QTRY_COMPARE_WITH_TIMEOUT(engine.m_bBackToIdle, 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(engine.m_bBackToIdle, 0, 30000);
    session.SetModeChangeAwaited(false);
    EXPECT_EQ(dialog.closed, 1);
    ASSERT_NE(idle(), nullptr);
    EXPECT_FALSE(session.IsBusy());
    CListCtrlEx *list = idle()->List();
    ASSERT_EQ(list->rowCount(), 1);
    ASSERT_NE(list->ButtonAt(0), nullptr);
    EXPECT_EQ(list->ButtonAt(0)->text(), QStringLiteral("切断"));
    EXPECT_EQ(list->ShownSerial(0), serial);
    EXPECT_EQ(idle()->TextLine()->text(), serial + QStringLiteral(" と接続中..."));
    EXPECT_EQ(session.UsbIndex(), 0);

    // The row still works: 切断 closes the port.
    QTest::mouseClick(list->ButtonAt(0), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->ButtonAt(0)->text(), QStringLiteral("接続"), 30000);
}
