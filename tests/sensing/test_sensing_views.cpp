// The live views, the graph control, the detail popup and the notification
// list, on the real main window and the real engine's dispatch.
#include <QApplication>
#include <QPainter>
#include <cmath>
#include <QComboBox>
#include <QHeaderView>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/app_core.h"
#include "app/log.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "live_payloads.h"
#include "protocol/device_link.h"
#include "sensing/data_show.h"
#include "sensing/dlg_ble_data_detail.h"
#include "sensing/dlg_util_time_reg.h"
#include "sensing/form_live_views.h"
#include "tests/support/scripted_message_box.h"

using namespace wdtest;

namespace {

class SensingViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        qputenv("WRENDESK_DEVICE_DIR", deviceDir.path().toLocal8Bit());
        wd::SetTextLog(true, deviceDir.filePath(QStringLiteral("log.txt")));
        core.m_nInterface = 1; // Bluetooth without a transport: "通知" is enabled, no port is touched
        for (auto &r : core.m_ValueRange)
            r = {0.0f, 10.0f};
        core.m_ValueRange[0] = {10.0f, 40.0f};
        wd::sensing::RegisterSensingViews();
        frame = std::make_unique<CMainFrame>();
        frame->Session().Band().m_strSerialNo = QStringLiteral("WR2SIM000001");
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override
    {
        frame.reset();
        CMainMenu::SetNotifyDialogFactory(nullptr);
        wd::SetTextLog(false, QString());
    }

    void Ack(uint32_t code, const QByteArray &payload)
    {
        AckRecord a;
        a.pData = reinterpret_cast<const uint8_t *>(payload.constData());
        a.nLength = int32_t(payload.size());
        a.nCode = code;
        frame->Engine().OnDevAck(a);
    }
    CFormLiveSensing *LiveView() { return qobject_cast<CFormLiveSensing *>(frame->View()); }
    CDlgUtilTimeReg *OpenList()
    {
        CMainMenu::Of(frame.get())->OnCommand(wd::menu::ID_NOTIFY);
        return qobject_cast<CDlgUtilTimeReg *>(CMainMenu::Of(frame.get())->NotifyDialog());
    }
    static QStringList FirstColumn(QTableWidget *list)
    {
        QStringList out;
        for (int r = 0; r < list->rowCount(); ++r)
            out << list->item(r, 0)->text();
        return out;
    }

    QTemporaryDir deviceDir;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

TEST_F(SensingViewTest, LiveRecordsReachTheGraphsAndThePopup)
{
    frame->ReplaceView(kViewUtility, kUtilSensing);
    CFormLiveSensing *view = LiveView();
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->metaObject()->className(), "CFormUtilSensing");
    // The stream is the view's engine object; the view itself consumes nothing.
    EXPECT_EQ(frame->Engine().ActiveTransfer(), TransferKind::LiveSensing);
    EXPECT_EQ(frame->Engine().TransferConsumer(), &view->Live());
    EXPECT_EQ(dynamic_cast<ITransferConsumer *>(static_cast<QWidget *>(view)), nullptr);
    QTRY_VERIFY(view->isVisible());
    CDlgBleDataDetail *popup = DataDetailOf(frame.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), view->QuantityGraph()->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(popup->FieldText(0), "0.00");
    EXPECT_EQ(view->QuantityGraph()->Title(), "温度[℃]");
    EXPECT_EQ(view->MotionGraph()->Title(), "加速度-X");

    // 25.99 degrees: 25 on the graph (15 above the minimum of 10), 25.99 in the popup.
    Ack(0x6A, LiveSecond());
    QTRY_COMPARE(popup->FieldText(0), QStringLiteral("25.99"));
    EXPECT_FLOAT_EQ(view->Model().Quantity().y.back(), 15.0f);
    EXPECT_EQ(popup->FieldText(9), "35.6812345");

    // The motion combo from the keyboard: four steps down is GyroY; each
    // record then adds its three samples.
    view->MotionCombo()->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(view->MotionCombo(), Qt::Key_Down);
    ASSERT_EQ(view->MotionCombo()->currentIndex(), 4);
    EXPECT_EQ(view->MotionGraph()->Title(), "ジャイロ-Y");
    Ack(0x6A, LiveMotion(1, 1));
    QTRY_COMPARE(view->Model().Motion().y[99], 1.0f + 20 + 4);
    EXPECT_FLOAT_EQ(view->Model().Motion().y[97], 1.0f + 4);

    // Nothing new, nothing painted.
    QTRY_VERIFY(view->QuantityGraph()->PaintCount() > 0);
    const int paints = view->QuantityGraph()->PaintCount();
    QTest::qWait(100);
    EXPECT_EQ(view->QuantityGraph()->PaintCount(), paints);

    // "詳細データ" toggles the popup without moving it; leaving the view hides it.
    popup->move(popup->pos() + QPoint(40, 30));
    const QPoint moved = popup->pos();
    QTest::mouseClick(view->DetailButton(), Qt::LeftButton);
    EXPECT_FALSE(popup->isVisible());
    QTest::mouseClick(view->DetailButton(), Qt::LeftButton);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), moved);
    frame->ReplaceView(kViewIdle);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(DataDetailOf(frame.get()), popup) << "created once and kept";
}

TEST_F(SensingViewTest, GraphDrawsBelowMinimumAtItsDistanceAndClampsAbove)
{
    CDataShow graph;
    graph.resize(400, 200);
    const double x[3] = {10, 20, 30};
    const float y[3] = {-3, 3, 25};
    graph.SetData(x, y, 3);
    const std::vector<QPointF> pts = graph.CurvePoints();
    ASSERT_EQ(pts.size(), size_t(3));
    EXPECT_DOUBLE_EQ(pts[0].y(), pts[1].y());
    EXPECT_LT(pts[1].y(), 170.0);
    EXPECT_DOUBLE_EQ(pts[2].y(), 5.0) << "clamped at the top of the plot frame";
    // Painted pixels: the curve runs red through the point at the height of 3.
    graph.SetCurveColour(Qt::red);
    const QImage img = graph.grab().toImage();
    bool red = false;
    for (int dy = -2; dy <= 2 && !red; ++dy)
        red = img.pixelColor(pts[0].toPoint() + QPoint(0, dy)).red() > 200;
    EXPECT_TRUE(red);
}

TEST_F(SensingViewTest, NotificationListNumbersNewestOnTop)
{
    Ack(0x6A, Notification(0, 200, 3, -356812345, 1397671234));
    Ack(0x6A, Notification(60, 1, 2, 1, 2));
    Ack(0x6A, Notification(120, 1, 2, 1, 2));
    EXPECT_EQ(wd::sensing::NotificationsOf(frame->Session().Band()).Count(), 3);

    QPointer<CDlgUtilTimeReg> dlg = OpenList();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->parentWidget(), nullptr);
    EXPECT_EQ(dlg->windowTitle(), "通知");
    QTableWidget *list = dlg->List();
    EXPECT_EQ(FirstColumn(list), QStringList({"No. 3", "No. 2", "No. 1"}));
    EXPECT_EQ(list->item(2, 1)->text(), "1970-01-01 09:00:00");
    EXPECT_EQ(list->item(2, 2)->text(), "200");
    EXPECT_EQ(list->item(2, 4)->text(), "-356812345");
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Reserved");

    // A record while open goes to the top.
    Ack(0x6A, Notification(180, 0, 0, 0, 0));
    EXPECT_EQ(FirstColumn(list).first(), "No. 4");

    // The same mode byte changes nothing; a new one empties the list and
    // retitles column 2, and the next record is numbered 1.
    QByteArray sys(24, '\0');
    Ack(0x6E, sys);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->rowCount(), 4);
    sys[1] = 2;
    Ack(0x6E, sys);
    QTRY_COMPARE(list->rowCount(), 0);
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Circumstance level");
    Ack(0x6A, Notification(240, 0, 0, 0, 0));
    EXPECT_EQ(FirstColumn(list), QStringList({"No. 1"}));

    // A second "通知" raises the same list; Esc destroys it; reopening lists the whole store.
    EXPECT_EQ(OpenList(), dlg.data());
    QTest::keyClick(dlg, Qt::Key_Escape);
    QTRY_VERIFY(dlg.isNull());
    // The closed list is reached by nothing: a new mode byte (still a mode
    // with circumstance levels) goes to no list.
    sys[1] = 3;
    Ack(0x6E, sys);
    QCoreApplication::processEvents();
    dlg = OpenList();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->List()->rowCount(), 5);
    EXPECT_EQ(dlg->List()->horizontalHeaderItem(2)->text(), "Circumstance level");

    // "リストクリア" empties the list and the store.
    QTest::mouseClick(dlg->ClearButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->List()->rowCount(), 0);
    EXPECT_EQ(wd::sensing::NotificationsOf(frame->Session().Band()).Count(), 0);
    dlg->close();
    QTRY_VERIFY(dlg.isNull());
    dlg = OpenList();
    EXPECT_EQ(dlg->List()->rowCount(), 0);
}

TEST_F(SensingViewTest, TheRecordAfterAFullStoreIsShownButNotStored)
{
    wd::SetTextLog(false, QString());
    QByteArray rec = Notification(1, 0, 0, 0, 0);
    for (int i = 0; i < COperationEngine::kMaxNotifications; ++i)
        wd::sensing::NotificationsOf(frame->Session().Band()).Add(Bytes(rec));
    QPointer<CDlgUtilTimeReg> dlg = OpenList();
    ASSERT_TRUE(dlg);
    ASSERT_EQ(dlg->List()->rowCount(), COperationEngine::kMaxNotifications);
    Ack(0x6A, Notification(99, 7, 7, 7, 7));
    EXPECT_EQ(dlg->List()->rowCount(), COperationEngine::kMaxNotifications + 1);
    EXPECT_EQ(dlg->List()->item(0, 2)->text(), "7");
    EXPECT_EQ(wd::sensing::NotificationsOf(frame->Session().Band()).Count(), COperationEngine::kMaxNotifications);
}

TEST_F(SensingViewTest, ClosingTheMainWindowEndsTheProgramWithTheListOpen)
{
    QPointer<CDlgUtilTimeReg> dlg = OpenList();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.data()));
    // The program's own event loop: closing the main window must end it.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    bool gaveUp = false;
    QTimer::singleShot(0, frame.get(), [this] { frame->close(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        gaveUp = true;
        QCoreApplication::quit();
    });
    giveUp.start(10000);
    QApplication::exec();
    EXPECT_FALSE(gaveUp) << "the program kept running";
    EXPECT_EQ(lastClosed.count(), 1);
    frame.reset();
    EXPECT_TRUE(dlg.isNull()) << "the list goes with the main window";
}

// The sensing view with both graphs and its popup, as one image: the popup is
// a window of its own, so it is laid over the window's image where it stands.
// With WD_SCREENSHOT set the image is written there (docs/sensing-view.png).
TEST_F(SensingViewTest, ScreenshotOfTheSensingViewWithItsPopup)
{
    core.m_ValueRange[15] = {0.0f, 100.0f}; // AcclZ
    frame->ReplaceView(kViewUtility, kUtilSensing);
    CFormLiveSensing *view = LiveView();
    ASSERT_NE(view, nullptr);
    QTRY_VERIFY(view->isVisible());
    view->MotionCombo()->setCurrentIndex(2); // AcclZ
    for (int s = 0; s < 100; ++s) {
        SecondFields f;
        f.time += uint32_t(s);
        f.temperature = int16_t(2600 + 700 * std::sin(s / 9.0));
        Ack(0x6A, LiveSecond(f));
        QByteArray m = LiveMotion(uint16_t(s + 1), 0);
        for (int k = 0; k < 3; ++k)
            PutLe(m, 6 + 12 * k + 4, int16_t(50 + 30 * std::sin((3 * s + k) / 4.0)), 2);
        Ack(0x6A, m);
    }
    QCoreApplication::processEvents();
    CDlgBleDataDetail *popup = DataDetailOf(frame.get());
    ASSERT_TRUE(popup && popup->isVisible());
    popup->move(frame->mapToGlobal(QPoint(frame->width() - popup->width() - 20, 60)));

    QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    {
        QPainter p(&shot);
        p.setOpacity(200.0 / 255.0);
        p.setClipRegion(popup->mask().translated(popup->pos() - frame->mapToGlobal(QPoint(0, 0))));
        p.drawImage(popup->pos() - frame->mapToGlobal(QPoint(0, 0)), popup->grab().toImage());
    }
    int red = 0, green = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            green += c.green() > 200 && c.red() < 60 && c.blue() < 60;
        }
    EXPECT_GT(red, 100) << "the quantity curve";
    EXPECT_GT(green, 100) << "the motion curve";
    const QString out = qEnvironmentVariable("WD_SCREENSHOT");
    if (!out.isEmpty()) {
        EXPECT_TRUE(shot.save(out));
    }
}
