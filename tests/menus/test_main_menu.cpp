// The main menu, view switching and the function button pane on a real main
// window, with the real password dialogs typed into as a user would.
#include "app/app_core.h"
#include "app/dialog_password_prompt.h"
#include "app/feature_availability.h"
#include "app/password_store.h"
#include "app/string_table.h"
#include "control/function_pane.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/operation_engine.h"
#include "protocol/device_link.h"
#include "tests/passwords/modal_driver.h"
#include "tests/support/scripted_message_box.h"
#include "data/download_buffer.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace wd::menu;

namespace {

struct Posted {
    int code;
    int arg;
    bool operator==(const Posted &o) const { return code == o.code && arg == o.arg; }
};

void TypeAndOk(QDialog *dlg, const QString &text)
{
    auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("1039"));
    ASSERT_NE(edit, nullptr) << dlg->windowTitle().toStdString();
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("1")), Qt::LeftButton);
}

// The class of the view in the slot: a real view's own class, or the class a
// placeholder stands for.
QString ViewClass(QWidget *view)
{
    if (qobject_cast<CFormPlaceholder *>(view))
        return view->objectName();
    return QString::fromLatin1(view->metaObject()->className());
}

void Cancel(QDialog *dlg) { QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("2")), Qt::LeftButton); }

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.m_strPassWord = QStringLiteral("QUORN_TX482");
        core.m_strTagPassWord = QStringLiteral("TR7359146");
        core.m_nOsVersion = 17;
        // No transport: the enable inputs below stand for the band, and no
        // real or virtual port is touched.
        core.m_nInterface = -1;
        qputenv("WRENDESK_DEVICE_DIR", deviceDir.path().toLocal8Bit());
        wd::SetCredentialStore(&store);
        wd::LoadAdminPassword();
        wd::SetPasswordPrompt(&prompt);
        // These tests drive the dispatch of every command, including those
        // whose views are not built yet.
        wd::SetUnbuiltFeaturesAllowed(true);
    }
    void TearDown() override
    {
        wd::SetUnbuiltFeaturesAllowed(false);
        menu = nullptr;
        frame.reset();
        wd::SetPasswordPrompt(nullptr);
        wd::SetCredentialStore(nullptr);
    }
    // Builds the window after the configuration flags of the test are set.
    void Build()
    {
        frame = std::make_unique<CMainFrame>();
        menu = CMainMenu::Install(frame.get());
        menu->m_fnPostSendCommand = [this](uint8_t code, uint8_t arg) { posted.push_back({code, arg}); };
        menu->m_fnPostOperationStep = [this](int step, int id) { steps.push_back({step, id}); };
        menu->m_fnEnableInputs = [this] {
            EnableInputs in = inputs;
            in.bBleSending = frame->Session().IsBleSending();
            in.bSensing = frame->Session().IsSensing();
            return in;
        };
        inputs.nInterface = 0;
        inputs.nDevInterface = 1;
        inputs.nActiveComIndex = 0;
        menu->Refresh();
        frame->show();
    }
    int PasswordErrors() const
    {
        int n = 0;
        for (const auto &b : boxes.shown)
            n += b.text == QStringLiteral("パスワードエラー");
        return n;
    }
    QStringList MenuTitles() const
    {
        QStringList titles;
        for (QAction *a : frame->menuBar()->actions())
            titles << a->text();
        return titles;
    }

    QTemporaryDir deviceDir;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    wd::CMemoryCredentialStore store;
    CDialogPasswordPrompt prompt;
    std::unique_ptr<CMainFrame> frame;
    CMainMenu *menu = nullptr;
    EnableInputs inputs;
    std::vector<Posted> posted;
    std::vector<Posted> steps;
};

TEST_F(MenuTest, MenuItemsIdsAndTexts)
{
    Build();
    EXPECT_EQ(MenuTitles(), QStringList({"インターフェース", "パラメータ", "機能選択", "バージョン情報"}));
    const std::pair<int, const char *> items[] = {{32771, "インターフェース選択"},
                                                  {57665, "閉じる"},
                                                  {32772, "使用者用パラメータ設定"},
                                                  {32773, "使用者用パラメータ取得"},
                                                  {32801, "身体作業強度パラメータ設定"},
                                                  {32802, "身体作業強度パラメータ取得"},
                                                  {32794, "管理者用パラメータ設定"},
                                                  {32797, "管理者用パラメータ取得"},
                                                  {32799, "管理者用パスワード設定"},
                                                  {32774, "データ取得"},
                                                  {32775, "データ削除"},
                                                  {32803, "データグラフ表示"},
                                                  {32804, "アーカイブ表示"},
                                                  {32776, "ユーティリティ"},
                                                  {32777, "Bluetooth送信データ取得開始"},
                                                  {32786, "RAS収集・消去"},
                                                  {32792, "通知"},
                                                  {57664, "バージョン情報"}};
    for (const auto &[id, text] : items) {
        ASSERT_NE(menu->Action(id), nullptr) << id;
        EXPECT_EQ(menu->Action(id)->text(), QString::fromUtf8(text)) << id;
    }
    EXPECT_EQ(menu->Action(ID_MODE_SELECT), nullptr);
    EXPECT_EQ(menu->Action(ID_RESET_ADMIN_PSW), nullptr);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("WR2 パラメータ設定ツール"));
}

TEST_F(MenuTest, ExtendedMenuOnlyInTestModeOutsideGpsMode)
{
    core.m_nTestModeFlag = 1;
    Build();
    EXPECT_EQ(MenuTitles().last(), QStringLiteral("Extended"));
    EXPECT_EQ(menu->Action(ID_MODE_SELECT)->text(), QStringLiteral("Mode Select"));
    EXPECT_EQ(menu->Action(ID_RESET_ADMIN_PSW)->text(), QStringLiteral("Reset Admin PSW"));
    frame.reset();

    // GPS download mode: its own title and no menu at all, test mode or not.
    core.m_nGpsDownloadFlag = 1;
    Build();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("WR2 GPS code download tool (Ver 0.0.2)"));
    EXPECT_EQ(frame->findChild<QMenuBar *>(), nullptr);
    EXPECT_EQ(menu->Action(ID_PARAM_SET), nullptr);
}

// The items follow the band and the operation without anyone asking: the
// regular refresh picks the change up, and opening a menu refreshes at once.
TEST_F(MenuTest, EnableStatesAndLoggingTextFollowState)
{
    Build();
    EXPECT_TRUE(menu->Action(ID_DATA_GET)->isEnabled());
    EXPECT_FALSE(menu->Action(ID_BLE_DATA)->isEnabled());

    // Over Bluetooth with a band, "データ取得" stays disabled.
    inputs.nInterface = 2;
    inputs.nDevInterface = 2;
    inputs.nActiveBleIndex = 0;
    inputs.nBleIndex = 0;
    QTRY_VERIFY_WITH_TIMEOUT(menu->Action(ID_BLE_DATA)->isEnabled(), 10000);
    EXPECT_FALSE(menu->Action(ID_DATA_GET)->isEnabled());
    EXPECT_TRUE(menu->Action(ID_PARAM_GET)->isEnabled());

    // The band sends: parameters, data and the interface selection are off,
    // the logging item reads "…停止" and stays on to stop it.
    frame->Engine().m_bBleSending = 1;
    QMenu *functions = qobject_cast<QMenu *>(menu->Action(ID_BLE_DATA)->parent());
    ASSERT_NE(functions, nullptr);
    emit functions->aboutToShow();
    EXPECT_EQ(menu->Action(ID_BLE_DATA)->text(), QStringLiteral("Bluetooth送信データ取得停止"));
    EXPECT_TRUE(menu->Action(ID_BLE_DATA)->isEnabled());
    for (int id : {ID_PARAM_SET, ID_PARAM_GET, ID_DATA_ERASE, ID_RAS_DATA, ID_INTERFACE_SELECT, ID_UTILITY})
        EXPECT_FALSE(menu->Action(id)->isEnabled()) << id;

    // Choosing it while sending asks the band to stop (argument 0).
    menu->Action(ID_BLE_DATA)->trigger();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), (Posted{0x2A, 0}));
    EXPECT_EQ(frame->ViewIdValue(), kViewBleData);

    frame->Engine().m_bBleSending = 0;
    QTRY_COMPARE_WITH_TIMEOUT(menu->Action(ID_BLE_DATA)->text(), QStringLiteral("Bluetooth送信データ取得開始"), 10000);

    // A disabled command does nothing even when asked for.
    frame->Session().Band().m_bBusy = 1;
    inputs.bBusy = true;
    posted.clear();
    menu->OnCommand(ID_PARAM_GET);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(frame->ViewIdValue(), kViewBleData);
}

// Switching views: a new view object each time; the view already shown is
// kept and its request posted again; the streaming state goes back to idle
// except for the Bluetooth data logging view.
TEST_F(MenuTest, SwitchingRecreatesViewsAndRepostsForCurrentView)
{
    Build();
    inputs.nInterface = 3;
    inputs.nDevInterface = 3;
    inputs.nActiveBleIndex = 0;
    inputs.nBleIndex = 0;

    menu->OnCommand(ID_BLE_DATA);
    EXPECT_EQ(posted.back(), (Posted{0x2A, 1}));
    frame->Engine().m_bBleSending = 1; // the band acknowledged: it sends
    frame->Session().SetSystemState(3);
    EXPECT_EQ(frame->ViewIdValue(), kViewBleData);
    menu->OnCommand(ID_BLE_DATA); // stop: same view, not recreated
    EXPECT_EQ(posted.back(), (Posted{0x2A, 0}));
    frame->Engine().m_bBleSending = 0;

    menu->OnCommand(ID_PARAM_GET);
    QPointer<QWidget> view = frame->View();
    ASSERT_TRUE(view);
    EXPECT_EQ(ViewClass(view), QStringLiteral("CFormParamGet"));
    EXPECT_EQ(frame->ViewIdValue(), kViewParamGet);
    EXPECT_EQ(frame->UtilIdValue(), kUtilNone);
    EXPECT_EQ(frame->Session().SystemState(), 1);
    EXPECT_EQ(posted.back(), (Posted{0x22, 0}));

    const size_t before = posted.size();
    menu->OnCommand(ID_PARAM_GET);
    EXPECT_EQ(posted.size(), before + 1);
    EXPECT_EQ(posted.back(), (Posted{0x22, 0}));
    EXPECT_EQ(frame->View(), view.data()); // not recreated

    menu->OnCommand(ID_PARAM_SET);
    EXPECT_EQ(ViewClass(frame->View()), QStringLiteral("CFormParamSet"));
    QTRY_VERIFY_WITH_TIMEOUT(view.isNull(), 10000); // the old view is destroyed

    // "データ取得" clears entry 0 of the table and asks for the storage info.
    inputs.nInterface = 0;
    inputs.nDevInterface = 1;
    inputs.nActiveComIndex = 0;
    wd::data::DataBuffer(frame->Session().Band()).SetEntry(0, {1234, 0, 7});
    menu->OnCommand(ID_DATA_GET);
    EXPECT_EQ(wd::data::DataBuffer(frame->Session().Band()).Entry(0).dwLength, 0u);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps.back().code, 4);
    EXPECT_EQ(frame->ViewIdValue(), kViewDataLog);

    menu->OnCommand(ID_DATA_ERASE);
    EXPECT_EQ(posted.back(), (Posted{0x23, 0}));
    EXPECT_EQ(frame->ViewIdValue(), kViewDataErase);
}

TEST_F(MenuTest, PasswordGuardedMenuCommands)
{
    Build();
    ModalDriver driver;

    // Wrong password: the error, the box stays; cancel then sends nothing.
    driver.then([](QDialog *dlg) { TypeAndOk(dlg, QStringLiteral("quorn_tx482")); });
    driver.then([](QDialog *dlg) {
        EXPECT_TRUE(dlg->isVisible());
        Cancel(dlg);
    });
    menu->OnCommand(ID_PARAM_PWI_SET);
    EXPECT_EQ(PasswordErrors(), 1);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(frame->ViewIdValue(), kViewIdle);

    driver.then([&](QDialog *dlg) { TypeAndOk(dlg, core.m_strPassWord); });
    menu->OnCommand(ID_PARAM_PWI_SET);
    EXPECT_EQ(posted.back(), (Posted{0x38, 0}));
    EXPECT_EQ(frame->ViewIdValue(), kViewParamSetEx);
    // Its view already shown: nothing at all, not even the request.
    const size_t before = posted.size();
    menu->OnCommand(ID_PARAM_PWI_SET);
    EXPECT_EQ(posted.size(), before);

    // RAS: asked once; chosen again while shown, no box.
    driver.then([&](QDialog *dlg) { TypeAndOk(dlg, core.m_strPassWord); });
    menu->OnCommand(ID_RAS_DATA);
    EXPECT_EQ(frame->ViewIdValue(), kViewRasData);
    const int applied = driver.applied();
    menu->OnCommand(ID_RAS_DATA);
    EXPECT_EQ(driver.applied(), applied);
    EXPECT_TRUE(driver.idle());
    EXPECT_EQ(frame->ViewIdValue(), kViewRasData);
}

// The administrator password: no prompt while unset; set through the setting
// dialog; then asked with its hint; "TagPassWord" only for the setting itself;
// "Reset Admin PSW" removes the prompt again.
TEST_F(MenuTest, AdministratorPasswordFlow)
{
    core.m_nTestModeFlag = 1;
    Build();
    ModalDriver driver;

    menu->OnCommand(ID_PARAM_SYS_SET);
    EXPECT_EQ(driver.applied(), 0);
    EXPECT_EQ(posted.back(), (Posted{0x2E, 0}));
    EXPECT_EQ(frame->ViewIdValue(), kViewParamSetSys);

    driver.then([](QDialog *dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("管理者用パスワード設定"));
        dlg->findChild<QLineEdit *>(QStringLiteral("1045"))->setText(QStringLiteral("猫の名前"));
        QTest::keyClicks(dlg->findChild<QLineEdit *>(QStringLiteral("1046")), QStringLiteral("5731"));
        QTest::keyClicks(dlg->findChild<QLineEdit *>(QStringLiteral("1047")), QStringLiteral("5731"));
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("1048")), Qt::LeftButton);
    });
    menu->OnCommand(ID_ADMIN_PSW_SET);
    EXPECT_EQ(store.records.value(QStringLiteral("WrenletR2Psw")), QStringLiteral("5731"));

    // "TagPassWord" is not the administrator password here; then cancel.
    QString hint;
    driver.then([&](QDialog *dlg) {
        hint = dlg->findChild<QLabel *>(QStringLiteral("1050"))->text();
        TypeAndOk(dlg, core.m_strTagPassWord);
    });
    driver.then([](QDialog *dlg) { Cancel(dlg); });
    posted.clear();
    menu->OnCommand(ID_PARAM_SYS_GET);
    EXPECT_EQ(hint, QStringLiteral("猫の名前"));
    EXPECT_EQ(PasswordErrors(), 1);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(frame->ViewIdValue(), kViewParamSetSys);

    driver.then([](QDialog *dlg) { TypeAndOk(dlg, QStringLiteral("5731")); });
    menu->OnCommand(ID_PARAM_SYS_GET);
    EXPECT_EQ(posted.back(), (Posted{0x2E, 0}));
    EXPECT_EQ(frame->ViewIdValue(), kViewParamGetSys);

    // For the setting, "TagPassWord" opens the setting dialog (cancelled here).
    bool settingOpened = false;
    driver.then([&](QDialog *dlg) { TypeAndOk(dlg, core.m_strTagPassWord); });
    driver.then([&](QDialog *dlg) {
        settingOpened = dlg->windowTitle() == QStringLiteral("管理者用パスワード設定");
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("1049")), Qt::LeftButton);
    });
    menu->OnCommand(ID_ADMIN_PSW_SET);
    EXPECT_TRUE(settingOpened);
    EXPECT_EQ(core.m_strAdminPsw, QStringLiteral("5731"));

    menu->Action(ID_RESET_ADMIN_PSW)->trigger();
    EXPECT_TRUE(boxes.shown.size() == 1); // only the one error above: the reset says nothing
    const int applied = driver.applied();
    menu->OnCommand(ID_PARAM_SYS_SET);
    EXPECT_EQ(driver.applied(), applied);
    EXPECT_EQ(frame->ViewIdValue(), kViewParamSetSys);
}

TEST_F(MenuTest, PaneButtonCountOrderAndPitch)
{
    struct Case {
        int funcSn;
        int count;
    };
    for (const Case c : {Case{0, 9}, Case{1, 10}}) {
        core.m_nFuncSnFlag = c.funcSn;
        Build();
        CFunctionPane *pane = menu->Pane();
        EXPECT_EQ(pane->windowTitle(), QStringLiteral("ユーティリティ"));
        EXPECT_FALSE(pane->isVisible());
        EXPECT_EQ(frame->dockWidgetArea(pane), Qt::LeftDockWidgetArea);
        EXPECT_EQ(pane->width(), 200);
        EXPECT_EQ(pane->Panel()->palette().color(QPalette::Window), QColor(Qt::white));

        QList<int> order = {101, 102, 103, 104, 105, 168, 191, 189, 106, 107};
        if (!c.funcSn)
            order.removeOne(105);
        EXPECT_EQ(pane->ButtonIds(), order);
        EXPECT_EQ(pane->Button(105) != nullptr, c.funcSn > 0);

        // Shown with the utility view, the buttons are laid out for the
        // pane's client height, and again each time that height changes.
        menu->OnCommand(ID_UTILITY);
        ASSERT_TRUE(pane->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(pane->Panel()->height() > 0, 10000);
        QCoreApplication::processEvents();
        for (int h : {pane->Panel()->height(), 600, 700}) {
            if (h != pane->Panel()->height())
                pane->Panel()->resize(pane->Panel()->width(), h);
            const int w = pane->Panel()->width();
            const int pitch = (h - 45 * c.count - 24) / (c.count - 1) + 45;
            EXPECT_EQ(CFunctionButtonPanel::Pitch(h, c.count), pitch);
            const auto buttons = pane->Panel()->Buttons();
            ASSERT_EQ(buttons.size(), c.count);
            for (int i = 0; i < c.count; ++i) {
                EXPECT_EQ(buttons[i]->geometry(), QRect(0, 12 + i * pitch, w, 45)) << c.count << "/" << h << "/" << i;
                EXPECT_EQ(buttons[i]->accessibleName(), buttons[i]->text());
            }
        }
        frame.reset();
    }
    // Known figures: 600 px gives a pitch of 66 with nine buttons, 59 with ten.
    EXPECT_EQ(CFunctionButtonPanel::Pitch(600, 9), 66);
    EXPECT_EQ(CFunctionButtonPanel::Pitch(600, 10), 59);
}

TEST_F(MenuTest, UtilityViewAndFunctionButtons)
{
    Build();
    inputs.nInterface = 3;
    inputs.nDevInterface = 3;
    inputs.nActiveBleIndex = 0;
    inputs.nBleIndex = 0;
    CFunctionPane *pane = menu->Pane();

    menu->OnCommand(ID_UTILITY);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(frame->ViewIdValue(), kViewUtility);
    EXPECT_EQ(frame->UtilIdValue(), kUtilSetTime);
    EXPECT_EQ(ViewClass(frame->View()), QStringLiteral("CFormUtilSetTime"));

    // Sensing: 0x28 posted, the sensing sub-view opens and keeps SystemState.
    frame->Session().SetSystemState(4);
    QTest::mouseClick(pane->Button(IDC_BTN_SENSING), Qt::LeftButton);
    EXPECT_EQ(posted.back(), (Posted{0x28, 0}));
    EXPECT_EQ(frame->UtilIdValue(), kUtilSensing);
    EXPECT_EQ(frame->Session().SystemState(), 4);
    // The band acknowledged: flag and caption change together.
    frame->Engine().m_bSensing = 1;
    pane->SetSensing(true);
    EXPECT_TRUE(pane->IsSensing());
    EXPECT_EQ(pane->Button(IDC_BTN_SENSING)->text(), QStringLiteral("センシング停止"));
    menu->Refresh();
    EXPECT_FALSE(pane->Button(IDC_BTN_SET_TIME)->isEnabled());
    EXPECT_FALSE(menu->Action(ID_PARAM_GET)->isEnabled());
    QPointer<QWidget> sensingView = frame->View();
    QTest::mouseClick(pane->Button(IDC_BTN_SENSING), Qt::LeftButton);
    EXPECT_EQ(posted.back(), (Posted{0x29, 0}));
    EXPECT_EQ(frame->View(), sensingView.data());
    frame->Engine().m_bSensing = 0;
    pane->SetSensing(false);
    EXPECT_EQ(pane->Button(IDC_BTN_SENSING)->text(), QStringLiteral("センシング開始"));
    menu->Refresh();

    // "TAG設定": "TagPassWord" asked; cancel leaves the view as it was.
    ModalDriver driver;
    driver.then([](QDialog *dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("パスワード確認"));
        Cancel(dlg);
    });
    posted.clear();
    QTest::mouseClick(pane->Button(IDC_BTN_SET_TAG), Qt::LeftButton);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(frame->UtilIdValue(), kUtilSensing);

    driver.then([&](QDialog *dlg) { TypeAndOk(dlg, core.m_strTagPassWord); });
    QTest::mouseClick(pane->Button(IDC_BTN_SET_TAG), Qt::LeftButton);
    EXPECT_EQ(posted.back(), (Posted{0x2C, 0}));
    EXPECT_EQ(frame->UtilIdValue(), kUtilSetTag);
    EXPECT_EQ(frame->Session().SystemState(), 1);
    // Again while shown: no box, the request is posted anyway.
    const int applied = driver.applied();
    QTest::mouseClick(pane->Button(IDC_BTN_SET_TAG), Qt::LeftButton);
    EXPECT_EQ(driver.applied(), applied);
    EXPECT_EQ(posted.size(), 2u);

    // Reset posts even when its view is already shown.
    QTest::mouseClick(pane->Button(IDC_BTN_RESET), Qt::LeftButton);
    QTest::mouseClick(pane->Button(IDC_BTN_RESET), Qt::LeftButton);
    EXPECT_EQ(posted.back(), (Posted{0x23, 0}));
    EXPECT_EQ(posted.size(), 4u);

    // Leaving the utility view hides the pane.
    menu->OnCommand(ID_PARAM_GET);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(frame->UtilIdValue(), kUtilNone);
}

// The band's acknowledgements reach the pane through the engine: 0x68 turns
// the sensing button into "センシング停止" and locks the menus, 0x69 turns it
// back; a return to idle hides the pane and shows the device list.
TEST_F(MenuTest, SensingAcknowledgementsAndReturnToIdle)
{
    Build();
    inputs.nInterface = 3;
    inputs.nDevInterface = 3;
    inputs.nActiveBleIndex = 0;
    inputs.nBleIndex = 0;
    CFunctionPane *pane = menu->Pane();
    COperationEngine &engine = frame->Engine();

    menu->OnCommand(ID_UTILITY);
    QTest::mouseClick(pane->Button(IDC_BTN_SENSING), Qt::LeftButton);
    EXPECT_EQ(posted.back(), (Posted{0x28, 0}));

    const uint8_t ok[] = {0, 0, 0, 0, 0};
    auto ack = [&](uint32_t code) {
        AckRecord rec;
        rec.pData = ok;
        rec.nLength = int(sizeof ok);
        rec.nCode = code;
        engine.OnDevAck(rec);
    };
    ack(0x68);
    EXPECT_TRUE(pane->IsSensing());
    EXPECT_EQ(pane->Button(IDC_BTN_SENSING)->text(), QStringLiteral("センシング停止"));
    EXPECT_EQ(frame->Session().SystemState(), 5);
    QTRY_VERIFY_WITH_TIMEOUT(!menu->Action(ID_PARAM_GET)->isEnabled(), 10000);
    EXPECT_FALSE(pane->Button(IDC_BTN_SET_TIME)->isEnabled());
    EXPECT_TRUE(pane->Button(IDC_BTN_SENSING)->isEnabled());

    QTest::mouseClick(pane->Button(IDC_BTN_SENSING), Qt::LeftButton);
    EXPECT_EQ(posted.back(), (Posted{0x29, 0}));
    ack(0x69);
    EXPECT_FALSE(pane->IsSensing());
    EXPECT_EQ(pane->Button(IDC_BTN_SENSING)->text(), QStringLiteral("センシング開始"));
    EXPECT_EQ(frame->Session().SystemState(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(menu->Action(ID_PARAM_GET)->isEnabled(), 10000);

    engine.vBacktoIdleExe();
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(frame->ViewIdValue(), kViewIdle);
    EXPECT_EQ(frame->UtilIdValue(), kUtilNone);
    EXPECT_EQ(frame->Session().SystemState(), 1);
}

// After a view switch from the menu the keyboard focus is in the new view,
// not on a function button the switch hid.
TEST_F(MenuTest, ViewSwitchMovesFocusIntoTheNewView)
{
    Build();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    menu->OnCommand(ID_UTILITY);
    QPushButton *button = menu->Pane()->Button(IDC_BTN_SENSOR_CAL);
    button->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button);

    menu->OnCommand(ID_PARAM_GET);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(menu->Pane()->isVisible());
    EXPECT_TRUE(focus == frame->View() || frame->View()->isAncestorOf(focus)) << qPrintable(focus->objectName());
}

// "通知" creates the notification list once, as an ownerless window, and
// shows it again on every later choice; it goes with the main window.
TEST_F(MenuTest, NotificationListCreatedOnceAndKept)
{
    int created = 0;
    CMainMenu::SetNotifyDialogFactory([&](IFrameSlot &) {
        ++created;
        auto *w = new QWidget;
        w->setWindowTitle(QStringLiteral("通知"));
        return w;
    });
    Build();
    inputs.nInterface = 2;
    inputs.nDevInterface = 2;
    menu->OnCommand(ID_NOTIFY);
    QPointer<QWidget> dlg = menu->NotifyDialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->parentWidget(), nullptr);
    EXPECT_TRUE(dlg->isVisible());
    dlg->showMinimized();
    dlg->hide();
    menu->OnCommand(ID_NOTIFY);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(menu->NotifyDialog(), dlg.data());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isMinimized());

    // Over USB the item is disabled and does nothing.
    inputs.nInterface = 0;
    dlg->hide();
    menu->OnCommand(ID_NOTIFY);
    EXPECT_FALSE(dlg->isVisible());

    frame.reset();
    EXPECT_TRUE(dlg.isNull());
    CMainMenu::SetNotifyDialogFactory(nullptr);
}

TEST_F(MenuTest, PlotAndArchiveWindowsOpenWithoutABandAndSendNothing)
{
    using Setter = void (*)(CMainMenu::PlotWindowFactory);
    const struct {
        int id;
        Setter set;
        QWidget *(CMainMenu::*window)() const;
    } cases[] = {
        {ID_DATA_PLOT, &CMainMenu::SetPlotWindowFactory, &CMainMenu::PlotWindow},
        {ID_DATA_ARCHIVE, &CMainMenu::SetArchiveWindowFactory, &CMainMenu::ArchiveWindow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        int created = 0;
        c.set([&](QWidget *mainWindow) {
            ++created;
            return new QWidget(mainWindow, Qt::Window);
        });
        Build();
        // No band, another operation busy, the band streaming: the plot and
        // the archive read only files, so none of them disables them.
        inputs.nActiveComIndex = -1;
        inputs.bBusy = true;
        inputs.bSensing = true;
        menu->Refresh();
        ASSERT_TRUE(menu->Action(c.id)->isEnabled());
        menu->Action(c.id)->trigger();
        QPointer<QWidget> wnd = (menu->*c.window)();
        ASSERT_TRUE(wnd);
        EXPECT_TRUE(wnd->isVisible());
        wnd->hide();
        menu->OnCommand(c.id);
        EXPECT_EQ(created, 1);
        EXPECT_TRUE(wnd->isVisible());
        EXPECT_TRUE(posted.empty());
        frame.reset();
        EXPECT_TRUE(wnd.isNull());
        c.set(nullptr);
    }
}

} // namespace
