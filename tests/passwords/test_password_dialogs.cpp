// The password dialogs and the guarded-function checks, driven as a user
// would: typing into the real dialogs and pressing their buttons.
#include "app/app_core.h"
#include "app/dialog_password_prompt.h"
#include "app/dlg_admin_psw_set.h"
#include "app/dlg_psw_box.h"
#include "app/dlg_tip_psw_box.h"
#include "app/password_prompt.h"
#include "app/password_store.h"
#include "tests/passwords/modal_driver.h"
#include "tests/support/scripted_message_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kPasswordError = QStringLiteral("パスワードエラー");

QPushButton *Button(QDialog *dlg, const char *name) { return dlg->findChild<QPushButton *>(QLatin1String(name)); }

// Types into the dialog's password edit (id 1039) and presses OK.
void TypeAndOk(QDialog *dlg, const QString &text)
{
    auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("1039"));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::mouseClick(Button(dlg, "1"), Qt::LeftButton);
}

class PasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wd::SetCredentialStore(&store);
        prompt.SetParent(nullptr);
        wd::SetPasswordPrompt(&prompt);
        core.m_strPassWord = QStringLiteral("QUORN_TX482");
        core.m_strTagPassWord = QStringLiteral("TR7359146");
        wd::LoadAdminPassword();
    }
    void TearDown() override
    {
        wd::SetPasswordPrompt(nullptr);
        wd::SetCredentialStore(nullptr);
    }
    int ErrorBoxes() const
    {
        int n = 0;
        for (const auto &b : boxes.shown)
            if (b.text == kPasswordError && (b.style & wd::MB_ICONSTOP))
                ++n;
        return n;
    }

    CWrenDeskCore core;
    wd::CMemoryCredentialStore store;
    CDialogPasswordPrompt prompt;
    ScriptedMessageBox boxes;
};

TEST_F(PasswordTest, PswBoxComparesExactlyAndStaysOpenOnError)
{
    CPswBox box(QStringLiteral("QUORN_TX482"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("パスワード確認"));
    EXPECT_EQ(box.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Button(&box, "1")->text(), QStringLiteral("OK"));
    EXPECT_EQ(Button(&box, "2")->text(), QStringLiteral("CANCEL"));
    box.show();

    // Wrong case, a prefix and an extra space are all wrong; each try keeps the box open.
    for (const QString &wrong :
         {QStringLiteral("quorn_tx482"), QStringLiteral("QUORN_TX48"), QStringLiteral("QUORN_TX482 ")}) {
        TypeAndOk(&box, wrong);
        EXPECT_TRUE(box.isVisible()) << wrong.toStdString();
    }
    EXPECT_EQ(ErrorBoxes(), 3);
    TypeAndOk(&box, QStringLiteral("QUORN_TX482"));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(PasswordTest, TipBoxShowsHintAndAcceptsSecondPasswordOnlyWhenGiven)
{
    {
        CDlgTipPswBox box(QStringLiteral("1234"), QStringLiteral("<b>hint</b>"), QString());
        EXPECT_EQ(box.windowTitle(), QStringLiteral("管理者パスワード確認"));
        // The hint is shown as typed, never interpreted as markup.
        EXPECT_EQ(box.hintLabel()->text(), QStringLiteral("<b>hint</b>"));
        EXPECT_EQ(box.hintLabel()->textFormat(), Qt::PlainText);
        box.show();
        TypeAndOk(&box, QString()); // empty never matches a set password
        EXPECT_TRUE(box.isVisible());
        TypeAndOk(&box, QStringLiteral("1234"));
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
    {
        CDlgTipPswBox box(QStringLiteral("1234"), QStringLiteral("h"), QStringLiteral("TR7359146"));
        box.show();
        TypeAndOk(&box, QStringLiteral("TR7359146"));
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
    EXPECT_EQ(ErrorBoxes(), 1);
}

// After "パスワードエラー" both boxes start again from an empty field, so
// the right password typed next (without clearing by hand) is accepted.
TEST_F(PasswordTest, WrongEntryIsClearedForTheNextTry)
{
    CPswBox box(QStringLiteral("QUORN_TX482"));
    CDlgTipPswBox tipBox(QStringLiteral("1234"), QStringLiteral("h"), QString());
    for (QDialog *dlg : {static_cast<QDialog *>(&box), static_cast<QDialog *>(&tipBox)}) {
        const QString right = dlg == &box ? QStringLiteral("QUORN_TX482") : QStringLiteral("1234");
        dlg->show();
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("1039"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QStringLiteral("wrong"));
        QTest::mouseClick(Button(dlg, "1"), Qt::LeftButton);
        EXPECT_TRUE(edit->text().isEmpty());
        QTest::keyClicks(edit, right);
        QTest::mouseClick(Button(dlg, "1"), Qt::LeftButton);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    }
    EXPECT_EQ(ErrorBoxes(), 2);
}

// The marks beside the setting dialog's fields while typing.
TEST_F(PasswordTest, SettingDialogMarksFollowTyping)
{
    using M = wd::PswMark;
    CDlgAdminPswSet dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("管理者用パスワード設定"));
    for (int id : {1059, 1060, 1061})
        EXPECT_EQ(dlg.mark(id), M::Empty);
    EXPECT_EQ(dlg.passwordEdit()->maxLength(), 4);
    EXPECT_EQ(dlg.confirmEdit()->maxLength(), 4);
    EXPECT_EQ(dlg.passwordEdit()->echoMode(), QLineEdit::Password);

    QTest::keyClicks(dlg.hintEdit(), QStringLiteral("x"));
    EXPECT_EQ(dlg.mark(1059), M::Good);
    QTest::keyClick(dlg.hintEdit(), Qt::Key_Backspace);
    EXPECT_EQ(dlg.mark(1059), M::Bad);

    // Only digits are taken, and at most four.
    QTest::keyClicks(dlg.passwordEdit(), QStringLiteral("1a2b345"));
    EXPECT_EQ(dlg.passwordEdit()->text(), QStringLiteral("1234"));
    EXPECT_EQ(dlg.mark(1060), M::Good);
    EXPECT_EQ(dlg.mark(1061), M::Bad); // four digits, confirmation differs

    struct Step {
        QLineEdit *edit;
        const char *text;
        M psw, confirm;
    };
    const Step steps[] = {
        {dlg.confirmEdit(), "12", M::Good, M::Bad},    // fewer than four: bad
        {dlg.confirmEdit(), "1234", M::Good, M::Good}, // equal
        {dlg.passwordEdit(), "123", M::Bad, M::Empty}, // password shrinks: confirmation cleared
        {dlg.passwordEdit(), "1235", M::Good, M::Bad}, // four again, differs
        {dlg.confirmEdit(), "1235", M::Good, M::Good},
    };
    for (const auto &s : steps) {
        s.edit->clear();
        QTest::keyClicks(s.edit, QString::fromLatin1(s.text));
        EXPECT_EQ(dlg.mark(1060), s.psw) << s.text;
        EXPECT_EQ(dlg.mark(1061), s.confirm) << s.text;
    }
}

// OK with a missing or mismatching field focuses that field and keeps the
// dialog open; nothing is stored until all three agree.
TEST_F(PasswordTest, SettingDialogFocusRulesAndTwoDigitPassword)
{
    CDlgAdminPswSet dlg;
    dlg.show();
    struct Case {
        const char *hint, *psw, *confirm;
        int focus;
    };
    const Case cases[] = {
        {"", "12", "12", CDlgAdminPswSet::IDC_EDIT_TIP},
        {"tip", "", "", CDlgAdminPswSet::IDC_EDIT_PSW},
        {"tip", "12", "13", CDlgAdminPswSet::IDC_EDIT_PSW_CONFIRM},
        {"tip", "12", "", CDlgAdminPswSet::IDC_EDIT_PSW_CONFIRM},
    };
    for (const auto &c : cases) {
        dlg.hintEdit()->setText(QString::fromUtf8(c.hint));
        dlg.passwordEdit()->setText(QString::fromLatin1(c.psw));
        dlg.confirmEdit()->setText(QString::fromLatin1(c.confirm));
        dlg.hintEdit()->setFocus(); // somewhere else first
        if (c.focus == CDlgAdminPswSet::IDC_EDIT_TIP)
            dlg.passwordEdit()->setFocus();
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        EXPECT_TRUE(dlg.isVisible()) << c.hint << "/" << c.psw << "/" << c.confirm;
        ASSERT_NE(dlg.focusWidget(), nullptr);
        EXPECT_EQ(dlg.focusWidget()->objectName(), QString::number(c.focus)) << c.hint << "/" << c.psw;
    }
    EXPECT_EQ(store.writeCount, 0);
    EXPECT_TRUE(wd::AdminPasswordIsUnset());

    dlg.hintEdit()->setText(QStringLiteral("ふたけた"));
    dlg.passwordEdit()->setText(QStringLiteral("42"));
    dlg.confirmEdit()->setText(QStringLiteral("42"));
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(core.m_strAdminPsw, QStringLiteral("42"));
    EXPECT_EQ(core.m_strAdminPswTip, QStringLiteral("ふたけた"));
    EXPECT_EQ(store.records.value(QStringLiteral("WrenletR2Psw")), QStringLiteral("42"));
    EXPECT_EQ(store.records.value(QStringLiteral("WrenletR2PswTip")), QStringLiteral("ふたけた"));
}

TEST_F(PasswordTest, SettingDialogCancelChangesNothing)
{
    ModalDriver driver;
    driver.then([](QDialog *dlg) {
        auto *set = qobject_cast<CDlgAdminPswSet *>(dlg);
        ASSERT_NE(set, nullptr);
        set->hintEdit()->setText(QStringLiteral("x"));
        set->passwordEdit()->setText(QStringLiteral("1234"));
        set->confirmEdit()->setText(QStringLiteral("1234"));
        QTest::mouseClick(Button(dlg, "1049"), Qt::LeftButton);
    });
    EXPECT_FALSE(wd::RunAdminPasswordSetting());
    EXPECT_TRUE(wd::AdminPasswordIsUnset());
    EXPECT_EQ(store.writeCount, 0);
}

// The administrator check through the real boxes: no prompt while unset, the
// box with the hint once set, "TagPassWord" only where the caller allows it,
// and no prompt again after the reset.
TEST_F(PasswordTest, AdminCheckFlowThroughDialogs)
{
    ModalDriver driver;
    EXPECT_TRUE(wd::AdminCheck()); // nothing stored: reset value, no box
    EXPECT_EQ(driver.applied(), 0);

    wd::StoreAdminPassword(QStringLiteral("0815"), QStringLiteral("いつもの番号"));

    QString hintSeen;
    driver.then([&](QDialog *dlg) {
        hintSeen = dlg->findChild<QLabel *>(QStringLiteral("1050"))->text();
        TypeAndOk(dlg, QStringLiteral("0816"));
    });
    driver.then([](QDialog *dlg) { TypeAndOk(dlg, QStringLiteral("0815")); });
    EXPECT_TRUE(wd::AdminCheck());
    EXPECT_EQ(hintSeen, QStringLiteral("いつもの番号"));
    EXPECT_EQ(ErrorBoxes(), 1);

    // Without a second password the "TagPassWord" is just wrong; then cancel.
    driver.then([&](QDialog *dlg) { TypeAndOk(dlg, core.m_strTagPassWord); });
    driver.then([](QDialog *dlg) { QTest::mouseClick(Button(dlg, "2"), Qt::LeftButton); });
    EXPECT_FALSE(wd::AdminCheck());
    EXPECT_EQ(ErrorBoxes(), 2);

    driver.then([&](QDialog *dlg) { TypeAndOk(dlg, core.m_strTagPassWord); });
    EXPECT_TRUE(wd::AdminCheck(core.m_strTagPassWord));
    EXPECT_TRUE(driver.idle());

    wd::ResetAdminPassword();
    EXPECT_EQ(core.m_strAdminPsw, QLatin1String(wd::kAdminPswResetValue));
    EXPECT_EQ(store.records.value(QStringLiteral("WrenletR2PswTip")), QLatin1String(wd::kAdminPswResetValue));
    const int before = driver.applied();
    EXPECT_TRUE(wd::AdminCheck());
    EXPECT_EQ(driver.applied(), before);
}

TEST_F(PasswordTest, AskPasswordThroughBoxCancelAndRetry)
{
    ModalDriver driver;
    driver.then([](QDialog *dlg) { QTest::mouseClick(Button(dlg, "2"), Qt::LeftButton); });
    EXPECT_FALSE(wd::AskPassword(core.m_strPassWord));
    driver.then([](QDialog *dlg) { TypeAndOk(dlg, QStringLiteral("QUORN_tx482")); });
    driver.then([&](QDialog *dlg) { TypeAndOk(dlg, core.m_strPassWord); });
    EXPECT_TRUE(wd::AskPassword(core.m_strPassWord));
    EXPECT_EQ(ErrorBoxes(), 1);
}

// The store's fallbacks: unreadable reads as the reset value (no prompt); a
// refused write is shown with the store's error and leaves the old pair, in
// memory and in the store, whether the password or the hint was refused.
TEST_F(PasswordTest, StoreFailures)
{
    store.records.insert(QStringLiteral("WrenletR2Psw"), QStringLiteral("9999"));
    store.failReads = true;
    wd::LoadAdminPassword();
    EXPECT_EQ(core.m_strAdminPsw, QLatin1String(wd::kAdminPswResetValue));
    EXPECT_TRUE(wd::AdminPasswordIsUnset());
    store.failReads = false;

    store.failWrites = true;
    EXPECT_FALSE(wd::StoreAdminPassword(QStringLiteral("2468"), QStringLiteral("even")));
    EXPECT_EQ(core.m_strAdminPsw, QLatin1String(wd::kAdminPswResetValue));
    EXPECT_TRUE(wd::AdminPasswordIsUnset());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(
        boxes.shown[0].text,
        QStringLiteral("管理者用パスワードをシステムの資格情報ストアに保存できませんでした。\nthe store is locked"));

    // Only the hint is refused: the password written just before goes back.
    struct HintRefusingStore : wd::CMemoryCredentialStore {
        bool WriteCredential(const QString &target, const QString &text, QString *error) override
        {
            if (target == QLatin1String(wd::kAdminPswTipTarget)) {
                *error = QStringLiteral("no hint today");
                return false;
            }
            return CMemoryCredentialStore::WriteCredential(target, text, error);
        }
    } hintRefusing;
    hintRefusing.records = {{QStringLiteral("WrenletR2Psw"), QStringLiteral("1357")},
                            {QStringLiteral("WrenletR2PswTip"), QStringLiteral("odd")}};
    wd::SetCredentialStore(&hintRefusing);
    wd::LoadAdminPassword();
    EXPECT_FALSE(wd::StoreAdminPassword(QStringLiteral("2468"), QStringLiteral("even")));
    EXPECT_EQ(core.m_strAdminPsw, QStringLiteral("1357"));
    EXPECT_EQ(core.m_strAdminPswTip, QStringLiteral("odd"));
    EXPECT_EQ(hintRefusing.records.value(QStringLiteral("WrenletR2Psw")), QStringLiteral("1357"));
    EXPECT_TRUE(boxes.shown.back().text.endsWith(QStringLiteral("no hint today")));
    wd::SetCredentialStore(&store);

    core.m_strAdminPsw.clear(); // an empty stored password also means none
    EXPECT_TRUE(wd::AdminPasswordIsUnset());
}

// The setting dialog over a store that refuses: the box is shown, the dialog
// ends as not done, the old state stays.
TEST_F(PasswordTest, SettingDialogReportsARefusedWrite)
{
    store.failWrites = true;
    ModalDriver driver;
    driver.then([](QDialog *dlg) {
        auto *set = qobject_cast<CDlgAdminPswSet *>(dlg);
        ASSERT_NE(set, nullptr);
        QTest::keyClicks(set->hintEdit(), QStringLiteral("tip"));
        QTest::keyClicks(set->passwordEdit(), QStringLiteral("1234"));
        QTest::keyClicks(set->confirmEdit(), QStringLiteral("1234"));
        QTest::mouseClick(set->okButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(wd::RunAdminPasswordSetting());
    EXPECT_TRUE(driver.idle());
    EXPECT_TRUE(boxes.sawText(
        QStringLiteral("管理者用パスワードをシステムの資格情報ストアに保存できませんでした。\nthe store is locked")));
    EXPECT_TRUE(wd::AdminPasswordIsUnset());
}

// Without an installed prompt a guarded function never opens.
TEST(PasswordPromptSeam, NoPromptMeansCancelled)
{
    CWrenDeskCore core;
    core.m_strAdminPsw = QStringLiteral("1111");
    wd::SetPasswordPrompt(nullptr);
    EXPECT_FALSE(wd::AskPassword(QStringLiteral("x")));
    EXPECT_FALSE(wd::AdminCheck());
    EXPECT_FALSE(wd::RunAdminPasswordSetting());
}

// The scripted prompt used by tests elsewhere follows the same rules as the
// boxes: wrong entries are retried, cancel or an empty script refuses, the
// second password counts only where given, the setting stores only a valid
// entry.
TEST(PasswordPromptSeam, ScriptedPromptFollowsTheBoxRules)
{
    CWrenDeskCore core;
    wd::CMemoryCredentialStore store;
    wd::SetCredentialStore(&store);
    wd::LoadAdminPassword();
    {
        wd::CScriptedPasswordPrompt prompt;
        prompt.typed = {QStringLiteral("abc"), QStringLiteral("ABC")};
        EXPECT_TRUE(wd::AskPassword(QStringLiteral("ABC")));
        EXPECT_EQ(prompt.wrongEntries, 1);
        prompt.typed = {QStringLiteral("x"), std::nullopt, QStringLiteral("ABC")};
        EXPECT_FALSE(wd::AskPassword(QStringLiteral("ABC")));
        EXPECT_EQ(prompt.typed.size(), 1u); // stopped at the cancel

        prompt.adminEntries = {wd::CScriptedPasswordPrompt::AdminEntry{QString(), "12", "12"},
                               wd::CScriptedPasswordPrompt::AdminEntry{"tip", "12", "12"}};
        EXPECT_TRUE(wd::RunAdminPasswordSetting());
        EXPECT_EQ(core.m_strAdminPsw, QStringLiteral("12"));

        prompt.typed = {QStringLiteral("TAG")};
        EXPECT_FALSE(wd::AdminCheck());
        prompt.typed = {QStringLiteral("TAG")};
        EXPECT_TRUE(wd::AdminCheck(QStringLiteral("TAG")));
        EXPECT_EQ(prompt.hintsShown, QStringList({"tip", "tip"}));
    }
    EXPECT_EQ(wd::GetPasswordPrompt(), nullptr);
    wd::SetCredentialStore(nullptr);
}

} // namespace
