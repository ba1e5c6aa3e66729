// The menu over the real operation engine and protocol: the enable rules read
// the device manager, and a chosen command leaves as a frame on the link.
#include "app/app_core.h"
#include "app/dialog_password_prompt.h"
#include "app/password_store.h"
#include "control/main_frame.h"
#include "control/function_pane.h"
#include "control/main_menu.h"
#include "control/operation_engine.h"
#include "protocol/device_link.h"
#include "protocol/frame_codec.h"
#include "tests/support/recording_device_manager.h"
#include "tests/support/scripted_message_box.h"

#include <QAction>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class MenuEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("WRENDESK_DEVICE_DIR", deviceDir.path().toLocal8Bit());
        SetDeviceManagerFactory([this](IProtocolOwner *) {
            // A USB device manager with one band in use.
            auto d = std::make_unique<RecordingDeviceManager>();
            d->com = {QStringLiteral("WR2 (ttyWR0)")};
            d->activeCom = 0;
            d->funcState = 0;
            dev = d.get();
            return d;
        });
        core.m_nInterface = 0;
        core.m_nOsVersion = 17;
        core.m_strPassWord = QStringLiteral("QUORN_TX482");
        core.m_nFuncSnFlag = 1; // every function button in the pane
        wd::SetCredentialStore(&store);
        wd::LoadAdminPassword();
        frame = std::make_unique<CMainFrame>();
        menu = CMainMenu::Of(frame.get());
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(dev, nullptr);
        frame->show();
    }
    void TearDown() override
    {
        frame.reset();
        SetDeviceManagerFactory(nullptr);
        wd::SetCredentialStore(nullptr);
    }
    // Codes of the frames sent so far.
    std::vector<int> SentCodes() const
    {
        std::vector<int> codes;
        for (const Bytes &f : dev->sent)
            codes.push_back(f.size() > 3 ? f[3] : -1);
        return codes;
    }

    QTemporaryDir deviceDir;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    wd::CMemoryCredentialStore store;
    RecordingDeviceManager *dev = nullptr;
    std::unique_ptr<CMainFrame> frame;
    CMainMenu *menu = nullptr;
};

TEST_F(MenuEngineTest, ChosenCommandLeavesAsFrameAndRulesFollowDevice)
{
    QTRY_VERIFY_WITH_TIMEOUT(menu->Action(wd::menu::ID_PARAM_GET)->isEnabled(), 10000);
    EXPECT_FALSE(menu->Action(wd::menu::ID_BLE_DATA)->isEnabled()); // USB

    menu->Action(wd::menu::ID_PARAM_GET)->trigger();
    QPointer<QWidget> view = frame->View();
    QTRY_COMPARE_WITH_TIMEOUT(dev->sent.size(), size_t(1), 10000);
    const Bytes &f = dev->sent.front();
    ASSERT_EQ(f.size(), size_t(wd::frame::kOverhead + 8));
    EXPECT_EQ(f[0], wd::frame::kHostStart);
    EXPECT_EQ(f[3], 0x22);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(f.data() + 4), 8), QByteArray("WrenDkPC"));
    EXPECT_EQ(frame->ViewIdValue(), kViewParamGet);

    // Chosen again while shown: the request goes out again, the view stays.
    menu->Action(wd::menu::ID_PARAM_GET)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(dev->sent.size(), size_t(2), 10000);
    EXPECT_EQ(SentCodes(), (std::vector<int>{0x22, 0x22}));
    EXPECT_EQ(frame->View(), view.data());

    // The band goes away: everything that needs it is disabled at the next
    // refresh, and choosing it anyway sends nothing.
    dev->activeCom = -1;
    QTRY_VERIFY_WITH_TIMEOUT(!menu->Action(wd::menu::ID_PARAM_GET)->isEnabled(), 10000);
    EXPECT_TRUE(menu->Action(wd::menu::ID_INTERFACE_SELECT)->isEnabled());
    menu->OnCommand(wd::menu::ID_DATA_ERASE);
    QCoreApplication::processEvents();
    EXPECT_EQ(dev->sent.size(), size_t(2));
    EXPECT_EQ(frame->ViewIdValue(), kViewParamGet);
}

// Every function whose view is not built yet says so and changes nothing:
// no frame goes out, the program is not left busy, the view stays and the
// menus stay usable.
TEST_F(MenuEngineTest, FunctionsWithoutTheirViewSaySoAndChangeNothing)
{
    using namespace wd::menu;
    QTRY_VERIFY_WITH_TIMEOUT(menu->Action(ID_UTILITY)->isEnabled(), 10000);
    menu->Action(ID_UTILITY)->trigger();
    ASSERT_EQ(frame->ViewIdValue(), kViewUtility);
    const QString notYet = QStringLiteral("この機能はまだ使用できません。");

    auto expectUnchanged = [&](const char *what, QWidget *view, int utilId) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(dev->sent.empty()) << what;
        EXPECT_EQ(frame->Session().Band().m_bBusy, 0) << what;
        EXPECT_EQ(frame->View(), view) << what;
        EXPECT_EQ(frame->UtilIdValue(), utilId) << what;
        EXPECT_TRUE(menu->Action(ID_PARAM_GET)->isEnabled()) << what;
        EXPECT_TRUE(menu->Action(ID_UTILITY)->isEnabled()) << what;
        EXPECT_TRUE(menu->Pane()->Button(IDC_BTN_SENSOR_CAL)->isEnabled()) << what;
    };

    auto press = [&](const char *what, auto trigger) {
        QPointer<QWidget> view = frame->View();
        const int util = frame->UtilIdValue();
        const qsizetype before = boxes.shown.size();
        trigger();
        ASSERT_EQ(boxes.shown.size(), before + 1) << what;
        EXPECT_EQ(boxes.shown.back().text, notYet) << what;
        expectUnchanged(what, view, util);
    };
    auto pressButton = [&](int id) {
        QPushButton *button = menu->Pane()->Button(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        press(button->text().toUtf8().constData(), [button] { QTest::mouseClick(button, Qt::LeftButton); });
    };

    // Only what is still on the list of functions not built yet.
    auto notBuilt = [](int id) {
        const std::optional<wd::Feature> feature = CMainMenu::FeatureOf(id);
        return feature && !wd::IsFeatureAvailable(*feature);
    };
    for (int id :
         {IDC_BTN_SET_TIME, IDC_BTN_FW_UPDATE, IDC_BTN_RESET, IDC_BTN_SET_SN, IDC_BTN_SET_TAG, IDC_BTN_SET_TAG_EX})
        if (notBuilt(id))
            pressButton(id);

    // Sensing and the Bluetooth items need a Bluetooth band to be enabled.
    const wd::menu::EnableInputs usb = menu->CurrentInputs();
    menu->m_fnEnableInputs = [this, usb] {
        wd::menu::EnableInputs in = usb;
        in.bBusy = frame->Session().Band().m_bBusy != 0;
        in.nInterface = 3;
        in.nDevInterface = 3;
        in.nActiveBleIndex = 0;
        in.nBleIndex = 0;
        return in;
    };
    menu->Refresh();
    if (notBuilt(IDC_BTN_SENSING))
        pressButton(IDC_BTN_SENSING);
    for (int id : {ID_BLE_DATA, ID_NOTIFY}) {
        if (!notBuilt(id))
            continue;
        QAction *action = menu->Action(id);
        ASSERT_TRUE(action->isEnabled()) << id;
        press(action->text().toUtf8().constData(), [action] { action->trigger(); });
    }
    if (notBuilt(ID_NOTIFY)) {
        EXPECT_EQ(menu->NotifyDialog(), nullptr);
    }

    // A built function still works afterwards.
    menu->Action(ID_PARAM_GET)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(dev->sent.size(), size_t(1), 10000);
    EXPECT_EQ(SentCodes(), (std::vector<int>{0x22}));
}

} // namespace
