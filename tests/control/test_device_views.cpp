// The device list views and the connection dialogs over a real band session.
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "control/dlg_connecting.h"
#include "control/dlg_mode_select.h"
#include "control/form_idle.h"
#include "control/form_util_ble_connect.h"
#include "tests/control/engine_fixture.h"
#include "ui/list_ctrl_ex.h"

using namespace wd;

class DeviceViewTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        form = std::make_unique<CFormIdle>(*session);
        form->resize(700, 450);
        form->show();
        host.list = form.get();
    }
    void TearDown() override
    {
        host.list = nullptr;
        form.reset();
        EngineTest::TearDown();
    }
    CListCtrlEx *List() { return form->List(); }
    QString TextLine() { return form->TextLine()->text(); }

    std::unique_ptr<CFormIdle> form;
};

TEST_F(DeviceViewTest, UsbListRowsConnectAndTheRowInUse)
{
    dev->com = {QStringLiteral("WR2 (ttyA)"), QStringLiteral("WR2 (ttyB)")};
    engine->OnDevEvent(1, 0);
    ASSERT_EQ(List()->rowCount(), 2);
    EXPECT_EQ(List()->item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(List()->item(1, 1)->text(), QStringLiteral("WR2 (ttyB)"));
    EXPECT_EQ(List()->ButtonAt(1)->text(), QStringLiteral("接続"));
    EXPECT_EQ(TextLine(), QStringLiteral("接続するデバイスを選択してください"));
    EXPECT_FALSE(form->ScanButton()->isVisible());
    EXPECT_TRUE(Log().contains(QStringLiteral("New Item Count 2\r\n")));
    EXPECT_TRUE(Log().contains(QStringLiteral("InsertItem 1\r\n")));

    // "接続" on row 2 opens the second device.
    QTest::mouseClick(List()->ButtonAt(1), Qt::LeftButton);
    Drain();
    EXPECT_EQ(dev->opened, std::vector<int>{1});

    // Link ready, serial number read: row 2 is in use.
    dev->activeCom = 1;
    engine->OnDevEvent(3, 0);
    Drain();
    Ack(0x4C, {'S', 'N', '7', 0});
    EXPECT_EQ(List()->ButtonAt(1)->text(), QStringLiteral("切断"));
    EXPECT_EQ(List()->ButtonAt(0)->text(), QStringLiteral("接続"));
    EXPECT_EQ(List()->ShownSerial(1), QStringLiteral("SN7"));
    EXPECT_EQ(TextLine(), QStringLiteral("SN7 と接続中..."));

    // Link closed: the row is not in use any more.
    engine->OnDevEvent(4, 0);
    EXPECT_EQ(List()->ButtonAt(1)->text(), QStringLiteral("接続"));
    EXPECT_TRUE(List()->ShownSerial(1).isEmpty());
    EXPECT_EQ(TextLine(), QStringLiteral("接続するデバイスを選択してください"));

    // Rebuilt with no devices: the rows go, the text says so.
    dev->com.clear();
    engine->OnDevEvent(1, 0);
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_EQ(TextLine(), QStringLiteral("PCと接続するデバイスがない"));
    EXPECT_TRUE(Log().contains(QStringLiteral("vClearDeviceList\r\n")));
}

TEST_F(DeviceViewTest, BluetoothScanListAndRescan)
{
    UseInterface(2);
    // A scan that finds nothing: the message once, an empty list.
    engine->OnDevEvent(2, 0);
    EXPECT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.sawText(QStringLiteral("Bluetoothデバイスが見つかりませんでした。")));
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_EQ(TextLine(), QStringLiteral("PCと接続するデバイスがない"));
    EXPECT_TRUE(form->ScanButton()->isVisible());
    EXPECT_EQ(form->ScanButton()->text(), QStringLiteral("スキャン"));

    dev->ble = {{QStringLiteral("AA:BB:CC"), QStringLiteral("WRN001")},
                {QStringLiteral("DD:EE:FF"), QStringLiteral("WRN002")}};
    engine->OnDevEvent(2, 0);
    EXPECT_EQ(boxes.shown.size(), 1);
    ASSERT_EQ(List()->rowCount(), 2);
    EXPECT_EQ(List()->item(0, 0)->text(), QStringLiteral("No. 1"));
    EXPECT_EQ(List()->item(1, 1)->text(), QStringLiteral("[DD:EE:FF] WRN002"));

    // Connect the second band; while it is in use the scan button is off.
    QTest::mouseClick(List()->ButtonAt(1), Qt::LeftButton);
    Drain();
    ASSERT_EQ(dev->requests.size(), 1u);
    EXPECT_EQ(dev->requests[0], std::make_pair(2, 1));
    engine->Flow().m_nBleIndex = 1;
    Ack(0x4C, {'B', 'L', 'E', 0});
    EXPECT_FALSE(form->ScanButton()->isEnabled());
    engine->OnDevEvent(7, 1);
    EXPECT_TRUE(form->ScanButton()->isEnabled());
    EXPECT_EQ(session->BleIndex(), -1);

    // "スキャン" with the dongle's port open: list emptied, scan requested.
    dev->comPortOpen = true;
    QTest::mouseClick(form->ScanButton(), Qt::LeftButton);
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_EQ(dev->bleCleared, 1);
    EXPECT_EQ(dev->requests.back(), std::make_pair(1, 0));
    EXPECT_TRUE(Log().contains(QStringLiteral("rescan\r\n")));
}

TEST_F(DeviceViewTest, InterfaceChange)
{
    // The same interface again: list rebuilt, the band stays in use.
    dev->com = {QStringLiteral("WR2 (ttyA)"), QStringLiteral("WR2 (ttyB)")};
    engine->OnDevEvent(1, 0);
    engine->Flow().m_nUsbIndex = 1;
    band.m_strSerialNo = QStringLiteral("SN9");
    core.m_nInterface = 0;
    session->ChangeInterface(0);
    EXPECT_TRUE(dev->requests.empty());
    EXPECT_EQ(List()->ButtonAt(1)->text(), QStringLiteral("切断"));
    EXPECT_EQ(dev->changeTarget, 1);
    EXPECT_EQ(dev->changeFilter, core.m_strDeviceVidPid);
    EXPECT_TRUE(Log().contains(QStringLiteral("update sn on idle: index = 1, sn = SN9 \r\n")));

    // USB -> dongle: lists emptied, the dongle becomes the target.
    core.m_nInterface = 2;
    session->ChangeInterface(2);
    EXPECT_EQ(session->UsbIndex(), -1);
    EXPECT_EQ(dev->changeTarget, 2);
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_TRUE(form->ScanButton()->isVisible());

    // Dongle -> Bluetooth without a transport: the band is disconnected
    // first, and the device manager gets no transport.
    dev->ble = {{QStringLiteral("AA"), QStringLiteral("WRN1")}};
    engine->Flow().m_nBleIndex = 0;
    core.m_nInterface = 1;
    session->ChangeInterface(1);
    ASSERT_EQ(dev->requests.size(), 1u);
    EXPECT_EQ(dev->requests[0], std::make_pair(3, 0));
    EXPECT_EQ(dev->changeTarget, 0);
    EXPECT_EQ(session->BleIndex(), -1);
    EXPECT_EQ(dev->funcState, 1);
}

TEST_F(DeviceViewTest, BluetoothConnectViewFillsFromTheScanAndRescansOnDoubleClick)
{
    UseInterface(3);
    band.m_strSerialNo = QStringLiteral("SNB");
    engine->Flow().m_BleDevices = {{QStringLiteral("11"), QStringLiteral("WRN-A")},
                            {QStringLiteral("22"), QStringLiteral("WRN-B")}};
    engine->Flow().m_nBleIndex = 1;
    CFormUtilBleConnect view(*session);
    view.resize(600, 400);
    view.show();
    host.list = &view;
    ShowView(9, 7);
    ASSERT_EQ(view.List()->rowCount(), 2);
    EXPECT_EQ(view.List()->ButtonAt(1)->text(), QStringLiteral("切断"));
    EXPECT_FALSE(view.RescanAllowed());

    engine->OnDevEvent(7, 1);
    EXPECT_EQ(view.List()->ButtonAt(1)->text(), QStringLiteral("接続"));
    EXPECT_TRUE(view.RescanAllowed());

    dev->comPortOpen = true;
    const QPoint p = view.List()->visualRect(view.List()->model()->index(0, 1)).center();
    QTest::mouseDClick(view.List()->viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(view.List()->rowCount(), 0);
    EXPECT_EQ(dev->requests.back(), std::make_pair(1, 0));
    host.list = form.get();
}

TEST_F(DeviceViewTest, ModeDialogSendsTheModeByteAndClosesOnTheAcknowledgement)
{
    QTimer::singleShot(0, [this] {
        auto *dlg = qobject_cast<CDlgModeSelect *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->Modes()->button(0)->isChecked()) << "Boot is preselected";
        dlg->Modes()->button(3)->click(); // DFU
        QTest::mouseClick(dlg->SelectButton(), Qt::LeftButton);
        EXPECT_FALSE(dlg->SelectButton()->isEnabled());
        QTimer::singleShot(50, [this] { Ack(0x50, {0}); });
    });
    const int result = CDlgModeSelect::Run(*session, nullptr);
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(dev->sent[0][3], 0x10);
    EXPECT_EQ(LastPayload(), Bytes{4});
    EXPECT_EQ(dev->funcState, 1);
    EXPECT_EQ(engine->m_bBackToIdle, 1);
    EXPECT_FALSE(session->IsModeChangeAwaited());
    Drain();
    EXPECT_TRUE(boxes.shown.isEmpty()) << "no result box while the mode dialog is open";
}

TEST_F(DeviceViewTest, ReconnectingDialogOutcomes)
{
    // Cancelled: outcome 1.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<CDlgConnecting *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    EXPECT_EQ(CDlgConnecting::Run(*session, nullptr), CDlgConnecting::kCancelled);

    // Live data while it is open: reconnected in the same state.
    QTimer::singleShot(0, [this] { Ack(0x6A, Bytes(24, 1)); });
    EXPECT_EQ(CDlgConnecting::Run(*session, nullptr), CDlgConnecting::kSameState);

    // The serial number read finds the band in another state.
    band.SystemState = 3;
    QTimer::singleShot(0, [this] { Ack(0x4C, {'S', 0}); });
    EXPECT_EQ(CDlgConnecting::Run(*session, nullptr), CDlgConnecting::kOtherState);
    EXPECT_FALSE(session->IsConnectResultAwaited());
}
