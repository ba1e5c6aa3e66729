#pragma once
// Password prompts go through one seam so that the guarded functions can be
// driven without widgets: the window program installs the dialog prompts
// (CPswBox, CDlgTipPswBox, CDlgAdminPswSet), the command-line tool a console
// prompt, tests a scripted one.
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace wd {

// String id of "パスワードエラー", shown as an error box after a wrong entry.
inline constexpr int IDS_PASSWORD_ERROR = 190;

class IPasswordPrompt {
public:
    virtual ~IPasswordPrompt() = default;
    // The password box: true once the user has entered `expected` exactly;
    // false when cancelled. Wrong entries are answered with the error and the
    // prompt stays.
    virtual bool AskPassword(const QString &expected) = 0;
    // The administrator password box: shows `hint`; accepts `expected`, or
    // `second` when that is not empty.
    virtual bool AskAdminPassword(const QString &expected, const QString &hint, const QString &second) = 0;
    // The administrator password setting: true when a new password and hint
    // were stored (StoreAdminPassword), false when cancelled.
    virtual bool SetAdminPassword() = 0;
};

// Installs the prompt (not owned). With none installed every prompt counts as
// cancelled, so a guarded function never opens by accident.
void SetPasswordPrompt(IPasswordPrompt *prompt);
IPasswordPrompt *GetPasswordPrompt();

// Asks for `expected` through the installed prompt.
bool AskPassword(const QString &expected);
// The administrator check: passes at once while no administrator password is
// set; otherwise asks for it, also accepting `second` when not empty.
bool AdminCheck(const QString &second = QString());
// The administrator password setting through the installed prompt.
bool RunAdminPasswordSetting();

// Rules of the administrator password setting, shared by the dialog and the
// console prompt.
enum class AdminPswField { None, Hint, Password, Confirm };
// The field that must be corrected before the entry can be stored (None: the
// entry is accepted). A password shorter than four digits is accepted when
// both entries agree.
AdminPswField AdminPswSetProblem(const QString &hint, const QString &password, const QString &confirm);

// The marks beside the fields of the setting dialog.
enum class PswMark { Empty = 0, Good = 1, Bad = 2 };
PswMark HintMark(const QString &hint);
// Marks after the password field changed: {password mark, confirmation mark}.
std::pair<PswMark, PswMark> MarksAfterPasswordEdit(const QString &password, const QString &confirm);
// Confirmation mark after the confirmation field changed.
PswMark MarkAfterConfirmEdit(const QString &password, const QString &confirm);

// A prompt answering from a script, for tests and unattended runs. Each entry
// is what the user types; std::nullopt stands for "CANCEL". When the script
// runs out, the prompt is cancelled.
class CScriptedPasswordPrompt : public IPasswordPrompt {
public:
    CScriptedPasswordPrompt() { SetPasswordPrompt(this); }
    ~CScriptedPasswordPrompt() override
    {
        if (GetPasswordPrompt() == this)
            SetPasswordPrompt(nullptr);
    }
    bool AskPassword(const QString &expected) override;
    bool AskAdminPassword(const QString &expected, const QString &hint, const QString &second) override;
    bool SetAdminPassword() override;

    std::deque<std::optional<QString>> typed;
    // The setting answers: {hint, password, confirmation}, or nullopt to cancel.
    struct AdminEntry {
        QString hint, password, confirm;
    };
    std::deque<std::optional<AdminEntry>> adminEntries;

    int prompts = 0;        // boxes opened
    int wrongEntries = 0;   // "パスワードエラー" shown
    QStringList hintsShown; // hint of every administrator box

private:
    bool Consume(const QString &expected, const QString &second);
};

} // namespace wd
