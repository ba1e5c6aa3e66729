// End to end: the clock, serial number, tag, Advertise ID and reset views in
// the real main window against the real wr2sim, with the real password
// dialogs. What the band received, and what it did, is read from the
// simulator's frame trace.
#include "app/app_core.h"
#include "app/dialog_password_prompt.h"
#include "app/password_prompt.h"
#include "app/password_store.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "data/form_data_views.h"
#include "data/form_util_reset.h"
#include "params/form_util_set_sn_tag.h"
#include "params/form_util_set_tag_ex.h"
#include "params/edit_text_filters.h"
#include "params/form_util_set_time.h"
#include "params/param_views.h"
#include "tests/passwords/modal_driver.h"
#include "tests/support/window_on_sim.h"
#include "tests/support/scripted_message_box.h"
#include "transport/device_wnd.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Upper bound for a single wait, not a delay: QTest::qWaitFor processes events and returns as soon
// as its condition holds.
constexpr int kWaitMs = 30000;
using wd::menu::IDC_BTN_RESET;
using wd::menu::IDC_BTN_SET_SN;
using wd::menu::IDC_BTN_SET_TAG;
using wd::menu::IDC_BTN_SET_TAG_EX;
using wd::menu::IDC_BTN_SET_TIME;

// SetUp starts the simulator and connects the main window to it; a test then opens its view
// through a menu button, works it with key and mouse events, and compares both the widgets and the
// trace file with what it expects.
class IdentityEndToEnd : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the directory holding the trace file outlasts the
    // simulator process declared after it.
    QTemporaryDir dir;
    QString tracePath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    ScriptedMessageBox boxes;
    wd::CMemoryCredentialStore store;
    CDialogPasswordPrompt prompt;
    // Held by pointer because the window must be built late in SetUp, after the core fields, the
    // simulator and the view registrations, and be destroyed first in TearDown.
    std::unique_ptr<CMainFrame> frame;

    void SetUp() override
    {
        tracePath = dir.filePath("trace.txt");
        core.m_nOsVersion = 17;
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = "VID_1915&PID_521A";
        core.m_strPassWord = "QUORN_TX482";
        core.m_strTagPassWord = "TAG_PW_7";
        core.m_strAdminPsw = "ADMIN_31";
        core.m_strAdminPswTip = "tip";
        core.m_nFuncSnFlag = 1;
        core.m_nEraseAllFlag = 1;
        core.m_strWorkDir = dir.path();
        // The store and the prompt are installed as raw pointers to fixture members, so TearDown
        // has to take them out again before the fixture goes away.
        wd::SetCredentialStore(&store);
        wd::SetPasswordPrompt(&prompt);
        // A fatal assertion inside a helper leaves just that helper; the macro makes SetUp stop
        // too. The virtual ExtraSimArgs() reaches the derived override here because gtest calls
        // SetUp after construction, which is why this work is not in a constructor.
        ASSERT_NO_FATAL_FAILURE(
            simtest::StartSimForWindow(sim, QStringList{"--hours", "0.5", "--erase-step-ms", "20", "--trace", tracePath} +
                                                ExtraSimArgs()));
        RegisterParamViews();
        wd::data::RegisterDataViews();
        frame = std::make_unique<CMainFrame>();
        prompt.SetParent(frame.get());
        ASSERT_NO_FATAL_FAILURE(simtest::ShowAndConnectFirstRow(*frame, core, QStringLiteral("WR2SIM000001")));
    }
    void TearDown() override
    {
        // The window goes first, while the prompt and the store it may use are still installed and
        // alive.
        frame.reset();
        wd::SetPasswordPrompt(nullptr);
        wd::SetCredentialStore(nullptr);
        SetDeviceManagerFactory({});
    }

    // Faults a derived table adds to the simulated band.
    virtual QStringList ExtraSimArgs() const { return {}; }
    // Shared by the plain reset test and the repeated-reply tests, which differ just in the
    // simulator's arguments.
    void ResetAsksThenErases();

    CMainMenu &Menu() { return *CMainMenu::Of(frame.get()); }
    template <typename V>
    V *ViewAs()
    {
        // Gives null while another kind of view is shown, so it works as a test of the current
        // view as well as a cast.
        return dynamic_cast<V *>(frame->View());
    }
    template <typename V>
    V *OpenView(int button)
    {
        // Returns null when the view does not appear in time, so callers assert on the result
        // before using it. If a V is already shown the wait ends at once with that view, which
        // says nothing about whether the button's work is done.
        Menu().OnFunctionButton(button);
        if (!QTest::qWaitFor([&] { return ViewAs<V>() != nullptr; }, kWaitMs))
            return nullptr;
        return ViewAs<V>();
    }

    // Payloads of the frames with `code` in direction `dir` (RX from the
    // host, TX from the band), and the NOTE lines.
    QList<QByteArray> Trace(const char *direction, uint8_t code) const
    {
        // The trace grows through the whole test, so counts are cumulative. A test either expects
        // a running total, such as the second 0x07 frame at index 1, or takes the count before
        // acting.
        return simtest::TracedFrames(tracePath, direction, code);
    }
    QList<QByteArray> Received(uint8_t code) const { return Trace("RX", code); }
    bool NoteSeen(const QByteArray &text) const
    {
        QFile f(tracePath);
        // A file that can't be opened yet counts as "not seen", so this can be polled. The match
        // is on a substring, so a note that goes on after the text also matches.
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(" NOTE " + text);
    }
    bool WaitReceived(uint8_t code, int count)
    {
        // At least `count` frames end the wait. Where a surplus frame would be an error, the test
        // compares the exact size afterwards.
        return QTest::qWaitFor([&] { return Received(code).size() >= count; }, kWaitMs);
    }
    bool WaitBox(const QString &text)
    {
        return QTest::qWaitFor([&] { return boxes.sawText(text); }, kWaitMs);
    }
    // Gives null if the id has no control or the control is not a line edit; Type() uses the
    // result unchecked, so its id must name a line edit.
    static QLineEdit *EditOf(CParamForm *v, int id) { return qobject_cast<QLineEdit *>(v->Control(id)); }
    static void Type(CParamForm *v, int id, const QString &text)
    {
        // Uses key events rather than setText() so that the edit's own key filter and length limit
        // apply. Selecting everything and pressing Backspace first removes the old text, so the
        // new text is filtered as if typed into an empty edit.
        QLineEdit *e = EditOf(v, id);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    static void Click(QWidget *v, int id)
    {
        // The static_cast is unchecked: `v` has to be a CParamForm, and `id` one of its push
        // buttons.
        auto *b = qobject_cast<QPushButton *>(static_cast<CParamForm *>(v)->Control(id));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void TypePassword(QDialog *dlg, const QString &text)
    {
        // The dialog's controls are found by object name: "1039" is the edit that takes the
        // password and "1" the button that submits it.
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("1039"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, text);
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("1")), Qt::LeftButton);
    }
};

} // namespace

TEST_F(IdentityEndToEnd, ClockFromThePcAndFromTheEnteredTime)
{
    CFormUtilSetTime *view = OpenView<CFormUtilSetTime>(IDC_BTN_SET_TIME);
    ASSERT_NE(view, nullptr);
    Click(view, CFormUtilSetTime::kIdPcTime);
    ASSERT_TRUE(WaitReceived(0x07, 1));
    const QByteArray pc = Received(0x07).first();
    // Layout: year in two bytes, month, day, hour, minute, second, then the bias in two bytes, low
    // byte first in both pairs.
    ASSERT_EQ(pc.size(), 9);
    // The bias is UTC minus local time in minutes. -540 as a 16-bit value is 0xFDE4, stored as e4
    // fd, so the test expects the PC to run in a UTC+9 zone.
    EXPECT_EQ(pc.mid(7).toHex(), QByteArray("e4fd")); // Japan: -540
    EXPECT_EQ(uint8_t(pc[0]) | uint8_t(pc[1]) << 8, QDate::currentDate().year());
    ASSERT_TRUE(WaitBox("OK!"));

    // An hour of 24 is refused with the focus on the hour; nothing is sent.
    Type(view, CFormUtilSetTime::kIdHour, "24");
    // The hour was the last field typed into, and the click must leave the focus there. That no
    // frame went out is proved further down by the total of two.
    Click(view, CFormUtilSetTime::kIdEntered);
    EXPECT_EQ(QApplication::focusWidget(), view->Control(CFormUtilSetTime::kIdHour));

    qobject_cast<QDateEdit *>(view->Control(CFormUtilSetTime::kIdDate))->setDate(QDate(2024, 1, 1));
    Type(view, CFormUtilSetTime::kIdHour, "0");
    Type(view, CFormUtilSetTime::kIdMinute, "0");
    EditOf(view, CFormUtilSetTime::kIdSecond)->setText("37"); // the hidden second is never sent
    Click(view, CFormUtilSetTime::kIdEntered);
    ASSERT_TRUE(WaitReceived(0x07, 2));
    // One frame from the PC time and one from the entered time; a frame for the refused hour 24
    // would make three.
    EXPECT_EQ(Received(0x07).size(), 2);
    // 2024 is 0x07E8, stored as e8 07; then month 1, day 1, hour 0 and minute 0. The seventh byte
    // is 0 although the second edit holds 37.
    EXPECT_EQ(Received(0x07).at(1).toHex(),
              QByteArray("e80701010000"
                         "00"
                         "e4fd"));
    // The band derives UTC as local time plus bias: midnight on 1 January minus 540 minutes is
    // 15:00 on 31 December.
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoteSeen("clock 2024-01-01 00:00:00 bias -540 utc 2023-12-31 15:00:00"); },
                                kWaitMs));
}

TEST_F(IdentityEndToEnd, SerialNumberBehindItsPassword)
{
    ModalDriver driver;
    // Queued before the view is opened, because the password dialog comes up while the button's
    // action is still being handled.
    driver.then([](QDialog *dlg) { TypePassword(dlg, "QUORN_TX482"); });
    CFormUtilSetSn *view = OpenView<CFormUtilSetSn>(IDC_BTN_SET_SN);
    ASSERT_NE(view, nullptr);
    // Shows that the password dialog really appeared and was answered, rather than the view
    // opening without it.
    EXPECT_EQ(driver.applied(), 1);
    auto *label = qobject_cast<QLabel *>(view->Control(CFormUtilSetSn::kIdSerialLabel));
    EXPECT_EQ(label->text(), QStringLiteral("シリアル番号：WR2SIM000001"));

    // The edit is still empty here, so Save must answer with a message asking for a serial number.
    Click(view, kIdSave);
    EXPECT_TRUE(boxes.sawText(QStringLiteral("SNを入力してください!")));
    // 17 characters are typed; the last three, "XYZ", do not fit.
    Type(view, CFormUtilSetSn::kIdNewSerial, QStringLiteral("WR2-0123456789XYZ")); // the edit stops at 14
    EXPECT_EQ(EditOf(view, CFormUtilSetSn::kIdNewSerial)->text(), QStringLiteral("WR2-0123456789"));
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x0B, 1));
    EXPECT_EQ(Received(0x0B).first(), QByteArray("WR2-0123456789")); // 14 characters, no zero after them
    // The frame reaching the band does not mean that the window has handled the reply, so the
    // label is polled instead of compared once. The session's own copy of the serial is checked
    // after that.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return label->text() == QStringLiteral("シリアル番号：WR2-0123456789"); }, kWaitMs));
    EXPECT_EQ(frame->Session().Band().m_strSerialNo, QStringLiteral("WR2-0123456789"));
    EXPECT_TRUE(NoteSeen("serial WR2-0123456789"));

    Type(view, CFormUtilSetSn::kIdNewSerial, QStringLiteral("WR2-0001"));
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x0B, 2));
    // Eight characters and six zeros fill the 14-byte field, so nothing of the longer serial
    // written before can remain in it.
    EXPECT_EQ(Received(0x0B).at(1), QByteArray("WR2-0001") + QByteArray(6, '\0'));
}

TEST_F(IdentityEndToEnd, TagBehindItsPasswordAndAskedBeforeSaving)
{
    ModalDriver driver;
    driver.then([](QDialog *dlg) { TypePassword(dlg, "TAG_PW_7"); });
    CFormUtilSetTag *view = OpenView<CFormUtilSetTag>(IDC_BTN_SET_TAG);
    ASSERT_NE(view, nullptr);
    auto *label = qobject_cast<QLabel *>(view->Control(CFormUtilSetTag::kIdTagLabel));
    // The view can be up before the band's tag is shown, so the label is polled. Once it is there,
    // the edit must start out with the same tag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("WR2の管理記号 : SITE-A01"); }, kWaitMs));
    EXPECT_EQ(EditOf(view, CFormUtilSetTag::kIdNewTag)->text(), QStringLiteral("SITE-A01"));

    // Non-ASCII typing is dropped by the edit.
    Type(view, CFormUtilSetTag::kIdNewTag, QStringLiteral("TAG-"));
    // QTest::keyClicks goes through Latin-1 and can't carry katakana, so this key press is built
    // by hand and sent straight to the edit.
    QKeyEvent kana(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("タ"));
    QApplication::sendEvent(EditOf(view, CFormUtilSetTag::kIdNewTag), &kana);
    QTest::keyClicks(EditOf(view, CFormUtilSetTag::kIdNewTag), QStringLiteral("1234567"));
    EXPECT_EQ(EditOf(view, CFormUtilSetTag::kIdNewTag)->text(), QStringLiteral("TAG-1234567"));
    // The answer is set before the click because the question is asked while Save is being
    // handled. No comes first, so the single 0x2B frame found later can belong just to the Yes.
    boxes.answers = {wd::IDNO};
    Click(view, kIdSave);
    EXPECT_TRUE(boxes.sawText(QStringLiteral("新しい管理記号をWR2に保存しますか？")));
    boxes.answers = {wd::IDYES};
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x2B, 1));
    EXPECT_EQ(Received(0x2B).size(), 1); // the No sent nothing
    // 11 characters and nine zeros make up the 20-byte tag field.
    EXPECT_EQ(Received(0x2B).first(), QByteArray("TAG-1234567") + QByteArray(9, '\0'));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return label->text() == QStringLiteral("WR2の管理記号 : TAG-1234567"); }, kWaitMs));
    EXPECT_TRUE(NoteSeen("tag TAG-1234567"));
}

TEST_F(IdentityEndToEnd, AdvertiseIdBehindTheAdministratorPassword)
{
    ModalDriver driver;
    driver.then([](QDialog *dlg) { TypePassword(dlg, "ADMIN_31"); });
    CFormUtilSetTagEx *view = OpenView<CFormUtilSetTagEx>(IDC_BTN_SET_TAG_EX);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(driver.applied(), 1);
    auto *label = qobject_cast<QLabel *>(view->Control(CFormUtilSetTagEx::kIdIdLabel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("現在のID番号 ： 1001"); }, kWaitMs));
    EXPECT_EQ(view->UuidEdit(0)->text(), QStringLiteral("6E"));
    // The UUID and power fields stay locked until the change box is ticked; the new ID can be
    // entered without it.
    EXPECT_FALSE(view->UuidEdit(0)->isEnabled());
    EXPECT_FALSE(view->Control(CFormUtilSetTagEx::kIdPower)->isEnabled());

    // The check box's label shows its "&" (not a shortcut mark), to the eye
    // and to a screen reader: drawn as a label without a shortcut draws it.
    QLabel *changeLabel = nullptr;
    // The label has no id of its own here, so it is found through its buddy, the check box it
    // describes.
    for (QLabel *l : view->findChildren<QLabel *>())
        if (l->buddy() == view->ChangeBox())
            changeLabel = l;
    ASSERT_NE(changeLabel, nullptr);
    const QString changeText = QStringLiteral("UUID & Power Change Flag ：");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(changeLabel)->text(QAccessible::Name), changeText);
    // A QLabel without a buddy draws "&" as it is, which makes this one the reference. It takes
    // over geometry and alignment as well, so that the two images can be compared pixel by pixel.
    QLabel plain(changeText, changeLabel->parentWidget()); // a sibling, so the same background
    plain.setGeometry(changeLabel->geometry());
    plain.setAlignment(changeLabel->alignment());
    plain.show();
    EXPECT_EQ(changeLabel->grab().toImage(), plain.grab().toImage());
    plain.hide();

    view->ChangeBox()->setFocus();
    // Space toggles the focused box as a user would, so whatever the view ties to the toggle runs,
    // here the unlocking of the fields.
    QTest::keyClick(view->ChangeBox(), Qt::Key_Space);
    ASSERT_TRUE(view->UuidEdit(0)->isEnabled());
    // Back in the main window after the password dialog.
    frame->activateWindow();
    // QApplication::focusWidget() looks at the active window, so the focus check below would fail
    // if the main window had not become active again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    // 131072 is one above the largest accepted ID, 131071 (0x1FFFF).
    Type(view, CFormUtilSetTagEx::kIdNewId, "131072");
    Click(view, kIdSave);
    EXPECT_EQ(QApplication::focusWidget(), view->Control(CFormUtilSetTagEx::kIdNewId));

    Type(view, CFormUtilSetTagEx::kIdNewId, "131071");
    // Expected bytes: "7" gives 07, "ff" gives ff, a lone "." gives 00, and "g1" is left as "1"
    // and gives 01.
    const QStringList uuid = {"7", "ff", ".", "g1"}; // "g" is dropped by the edit
    for (int i = 0; i < uuid.size(); ++i) {
        view->UuidEdit(i)->setFocus();
        view->UuidEdit(i)->selectAll();
        QTest::keyClick(view->UuidEdit(i), Qt::Key_Backspace);
        QTest::keyClicks(view->UuidEdit(i), uuid[i]);
    }
    EXPECT_EQ(view->UuidEdit(3)->text(), QStringLiteral("1"));
    // -128 is the lowest value of a signed byte and goes out as 80.
    Type(view, CFormUtilSetTagEx::kIdPower, "-1280"); // the fourth digit is refused
    EXPECT_EQ(EditOf(view, CFormUtilSetTagEx::kIdPower)->text(), QStringLiteral("-128"));
    boxes.answers = {wd::IDYES};
    Click(view, kIdSave);
    ASSERT_TRUE(WaitReceived(0x27, 1));
    EXPECT_EQ(Received(0x27).size(), 1); // 131072 sent nothing
    // 30 bytes: the ID in four bytes, low byte first (0x0001FFFF), the change flag 01, the 16 UUID
    // bytes, the power 80 and eight zeros. Four UUID fields were typed; the other twelve bytes are
    // those the view already held.
    EXPECT_EQ(Received(0x27).first().toHex(' '),
              QByteArray("ff ff 01 00 01 07 ff 00 01 b5 a3 f3 93 e0 a9 e5 0e 24 dc ca 9e 80 00 00 00 00 00 00 00 00"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return NoteSeen("advertise id 131071 uuid 07ff0001b5a3f393e0a9e50e24dcca9e power -128"); }, kWaitMs));

    // Chosen again while shown: no password, the band's new values come back.
    const int reads = Received(0x2C).size();
    Menu().OnFunctionButton(IDC_BTN_SET_TAG_EX);
    ASSERT_TRUE(WaitReceived(0x2C, reads + 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->UuidEdit(1)->isEnabled(); }, kWaitMs)); // the reply is shown
    // The same view object is kept and refreshed, not replaced, and the dialog count stays at one.
    EXPECT_EQ(ViewAs<CFormUtilSetTagEx>(), view);
    EXPECT_EQ(label->text(), QStringLiteral("現在のID番号 ： 131071"));
    EXPECT_EQ(driver.applied(), 1);
    EXPECT_EQ(view->UuidEdit(1)->text(), QStringLiteral("FF"));
    EXPECT_EQ(EditOf(view, CFormUtilSetTagEx::kIdPower)->text(), QStringLiteral("-128"));
}

TEST_F(IdentityEndToEnd, ResetAsksThenErasesAndLeavesTheProgramUsable) { ResetAsksThenErases(); }

// The band sending a reply twice (its reset acknowledgement, its storage
// table): one question per run, one reset, the erase walk in step with the
// band's answers, and every kind erased before "FWリセット完了!".
class IdentityResetRepeatedReply : public IdentityEndToEnd, public ::testing::WithParamInterface<const char *> {
protected:
    // SetUp adds these to its own arguments; the parameter is the code of the reply to be
    // repeated.
    QStringList ExtraSimArgs() const override { return {QStringLiteral("--repeat-reply"), QString::fromLatin1(GetParam())}; }
};

TEST_P(IdentityResetRepeatedReply, ResetRunsOnceAndErasesEveryKind) { ResetAsksThenErases(); }

// Hexadecimal codes: 0F is the reset command and 23 belongs to the storage table.
INSTANTIATE_TEST_SUITE_P(Replies, IdentityResetRepeatedReply, ::testing::Values("0F", "23"));

void IdentityEndToEnd::ResetAsksThenErases()
{
    const CBandSession &session = frame->Session();
    // The view asks its question as it opens, so the refusal has to be in place before OpenView.
    boxes.answers = {wd::IDNO};
    auto *view = OpenView<wd::data::CFormUtilReset>(IDC_BTN_RESET);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->StatusLabel()->text() == QStringLiteral("FWリセットが中断されました!"); }, kWaitMs));
    EXPECT_TRUE(
        boxes.sawText(QStringLiteral("WR2をリセットしますか？\nWR2に保存されているすべてのデータが削除されます。")));
    EXPECT_TRUE(Received(0x0F).isEmpty());
    // A refused reset must release the busy mark as well; the same is checked again after the
    // completed one.
    EXPECT_EQ(frame->Session().Band().m_bBusy, 0);

    boxes.answers = {wd::IDYES};
    Menu().OnFunctionButton(IDC_BTN_RESET);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Choosing the button again may replace the view, so the pointer is fetched anew on
            // each poll. The lines after the wait then use the current view and not a stale one.
            view = ViewAs<wd::data::CFormUtilReset>();
            return view && view->StatusLabel()->text() == QStringLiteral("FWリセット完了!");
        },
        kWaitMs));
    EXPECT_EQ(view->ProgressBar()->value(), 100);
    EXPECT_FALSE(view->ElapsedLabel()->isVisible());
    // Must stay at one even when the band repeats its acknowledgement.
    EXPECT_EQ(Received(0x0F).size(), 1);
    EXPECT_TRUE(NoteSeen("software reset"));
    QList<int> kinds;
    // The first payload byte is the kind being erased, and a kind may take several frames, so runs
    // of equal values are folded: 0, 0, 1, 2, 2, 4 becomes 0, 1, 2, 4. A walk that went back to an
    // earlier kind would add an entry and fail the comparison.
    for (const QByteArray &p : Received(0x26))
        if (kinds.isEmpty() || kinds.last() != uint8_t(p[0]))
            kinds << uint8_t(p[0]);
    EXPECT_EQ(kinds, (QList<int>{0, 1, 2, 4}));
    EXPECT_EQ(frame->Session().Band().m_bBusy, 0);

    // Still connected and usable: menus enabled, the band answers, and it
    // now holds nothing.
    EXPECT_GE(session.UsbIndex(), 0);
    EXPECT_FALSE(session.UsbDevices().isEmpty());
    EXPECT_TRUE(wd::menu::IsEnabled(IDC_BTN_RESET, Menu().CurrentInputs()));
    EXPECT_TRUE(wd::menu::IsEnabled(32772, Menu().CurrentInputs()));
    // Opening the reset view once more makes the band send a fresh storage table, and No keeps it
    // from erasing again.
    boxes.answers = {wd::IDNO};
    // Counted before the button is pressed, so that the wait can't be satisfied by a table from
    // the earlier runs.
    const qsizetype tablesBefore = Trace("TX", 0x63).size();
    Menu().OnFunctionButton(IDC_BTN_RESET);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Trace("TX", 0x63).size() > tablesBefore; }, kWaitMs));
    const QByteArray table = Trace("TX", 0x63).last();
    ASSERT_EQ(table.size(), 32);
    // The table is four entries of eight bytes; the first four bytes of each, at offsets 0, 8, 16
    // and 24, must be zero.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(table.mid(8 * i, 4), QByteArray(4, '\0')) << "kind " << i;
    // Without this check the zeros above would prove little, since a band that was empty from the
    // start would give them too.
    EXPECT_NE(Trace("TX", 0x63).first().left(4), QByteArray(4, '\0')); // it did hold data before
}
