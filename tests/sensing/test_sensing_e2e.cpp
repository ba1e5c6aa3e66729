// End to end: the real window, device manager and live views against a
// running wr2sim. Sensing starts from the function button, live records reach
// the graphs and the popup, and sensing stops again; a band that ends the
// stream (storage full) leaves the button at "センシング開始" with its
// message; notifications arrive at the top of an open list.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/form_idle.h"
#include "control/function_pane.h"
#include "control/band_session.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "sensing/dlg_ble_data_detail.h"
#include "sensing/dlg_util_time_reg.h"
#include "sensing/form_live_views.h"
#include "tests/support/window_on_sim.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

namespace {

using simtest::ReadFile;
using simtest::RecordingBoxes;

} // namespace

class SensingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        logPath = work.filePath(QStringLiteral("log.txt"));
        wd::SetTextLog(true, logPath);
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strWorkDir = work.path();
        for (auto &r : core.m_ValueRange)
            r = {0.0f, 100.0f};
        wd::sensing::RegisterSensingViews();
    }
    void TearDown() override
    {
        if (HasFailure())
            simtest::PrintFailureContext(boxes, logPath, 4000);
        frame.reset();
        wd::SetTextLog(false, QString());
        SetDeviceManagerFactory(nullptr);
        CMainMenu::SetNotifyDialogFactory(nullptr);
    }

    void StartAndConnect(QStringList args)
    {
        // A band that streams over USB too (--usb-sensing): the window reaches it on its pseudo-terminal.
        args << QStringLiteral("--hours") << QStringLiteral("0.5") << QStringLiteral("--usb-sensing");
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(sim, args));
        frame = std::make_unique<CMainFrame>();
        ASSERT_NO_FATAL_FAILURE(simtest::ShowAndConnectFirstRow(*frame, core, sim.Band(0).serial));
        // The sensing button is for Bluetooth bands; the simulated band is
        // reached over USB, so the enable rule is told it is one.
        menu = CMainMenu::Of(frame.get());
        menu->m_fnEnableInputs = [this, usb = menu->CurrentInputs()] {
            wd::menu::EnableInputs in = usb;
            in.bBusy = frame->Session().Band().m_bBusy != 0;
            in.bSensing = frame->Session().IsSensing();
            in.nInterface = 3;
            in.nDevInterface = 3;
            in.nActiveBleIndex = 0;
            in.nBleIndex = 0;
            return in;
        };
        menu->Action(wd::menu::ID_UTILITY)->trigger();
        menu->Refresh();
    }

    QPushButton *SensingButton() { return menu->Pane()->Button(wd::menu::IDC_BTN_SENSING); }
    CFormLiveSensing *LiveView() { return qobject_cast<CFormUtilSensing *>(frame->View()); }

    QTemporaryDir work;
    QString logPath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    RecordingBoxes boxes;
    std::unique_ptr<CMainFrame> frame;
    CMainMenu *menu = nullptr;
};

TEST_F(SensingEndToEnd, StartShowStop)
{
    ASSERT_NO_FATAL_FAILURE(StartAndConnect({}));
    QTest::mouseClick(SensingButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LiveView() != nullptr, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(SensingButton()->text(), QStringLiteral("センシング停止"), 10000);
    EXPECT_EQ(frame->Session().Band().SystemState, 5);

    // Live records reach both graphs and the popup.
    CFormLiveSensing *view = LiveView();
    CDlgBleDataDetail *popup = DataDetailOf(frame.get());
    ASSERT_NE(popup, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(view->Model().Latest().has_value(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(popup->FieldText(0) != QStringLiteral("0.00"), 5000);
    EXPECT_EQ(popup->FieldText(0), QString::asprintf("%.2f", view->Model().Latest()->temperature / 100.0));
    const auto flat = view->Model().Motion().y[0];
    QTRY_VERIFY_WITH_TIMEOUT(view->Model().Motion().y[99] != flat, 5000);
    EXPECT_FALSE(ReadFile(logPath).contains(QStringLiteral("sequence error")));

    // Stop: the band acknowledges, the button reads "センシング開始" again and the stream ends.
    menu->Refresh();
    QTest::mouseClick(SensingButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(SensingButton()->text(), QStringLiteral("センシング開始"), 10000);
    EXPECT_EQ(frame->Session().Band().SystemState, 4);
    QTest::qWait(1500);
    const uint32_t last = view->Model().Latest()->time;
    QTest::qWait(1500);
    EXPECT_EQ(view->Model().Latest()->time, last) << "the band stopped streaming";
    EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join('\n'));
}

TEST_F(SensingEndToEnd, StorageFullEndsSensingWithItsMessage)
{
    ASSERT_NO_FATAL_FAILURE(StartAndConnect({QStringLiteral("--stream-fault"), QStringLiteral("storage-full"),
                                             QStringLiteral("--stream-fault-after"), QStringLiteral("1")}));
    QTest::mouseClick(SensingButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(SensingButton()->text(), QStringLiteral("センシング停止"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), 1, 15000);
    EXPECT_EQ(boxes.shown.first(),
              QStringLiteral("ストレージフルであるため、データを削除してから、センシング機能をご利用ください。"));
    EXPECT_EQ(SensingButton()->text(), QStringLiteral("センシング開始"));
    EXPECT_EQ(frame->Session().Band().SystemState, 4);
    EXPECT_EQ(frame->Session().Band().m_bBusy, 0);
    EXPECT_NE(LiveView(), nullptr) << "the view stays";
}

TEST_F(SensingEndToEnd, NotificationsArriveAtTheTopOfTheOpenList)
{
    ASSERT_NO_FATAL_FAILURE(StartAndConnect({QStringLiteral("--notify-every"), QStringLiteral("1")}));
    CDlgUtilTimeReg *dlg = new CDlgUtilTimeReg(frame->Session());
    dlg->show();
    // Bluetooth sending (0x2A) carries the band's notifications.
    frame->Session().Send(0x2A, 1);
    QTRY_VERIFY_WITH_TIMEOUT(dlg->List()->rowCount() >= 2, 15000);
    const int rows = dlg->List()->rowCount();
    EXPECT_EQ(dlg->List()->item(0, 0)->text(), QStringLiteral("No. %1").arg(rows));
    EXPECT_EQ(dlg->List()->item(rows - 1, 0)->text(), QStringLiteral("No. 1"));
    EXPECT_TRUE(dlg->List()->item(0, 1)->text().startsWith(QStringLiteral("20")));
    EXPECT_GE(wd::sensing::NotificationsOf(frame->Session().Band()).Count(), rows);
    frame->Session().Send(0x2A, 0);
    QTRY_COMPARE_WITH_TIMEOUT(frame->Session().IsBleSending(), false, 10000);
    delete dlg;
}
