/*
 * Routes password questions to the installed prompt, and holds the entry rules and the scripted
 * prompt. The pointer is tested before it is used, so with no prompt installed a question comes
 * back false. The administrator check compares against the password and hint in the application
 * state, and the scripted setting saves a new pair through StoreAdminPassword.
 */
#include "app/password_prompt.h"

#include "app/app_core.h"
#include "app/password_store.h"

namespace wd {

static IPasswordPrompt *s_prompt = nullptr;

void SetPasswordPrompt(IPasswordPrompt *prompt) { s_prompt = prompt; }
IPasswordPrompt *GetPasswordPrompt() { return s_prompt; }

bool AskPassword(const QString &expected) { return s_prompt && s_prompt->AskPassword(expected); }

bool AdminCheck(const QString &second)
{
    // Tested before the prompt, so while no password is set the check passes even with no prompt
    // installed.
    if (AdminPasswordIsUnset())
        return true;
    const auto &core = theCore();
    return s_prompt && s_prompt->AskAdminPassword(core.m_strAdminPsw, core.m_strAdminPswTip, second);
}

bool RunAdminPasswordSetting() { return s_prompt && s_prompt->SetAdminPassword(); }

AdminPswField AdminPswSetProblem(const QString &hint, const QString &password, const QString &confirm)
{
    // The first problem wins: an empty hint is reported even when the two passwords differ as
    // well.
    if (hint.isEmpty())
        return AdminPswField::Hint;
    if (password.isEmpty())
        return AdminPswField::Password;
    if (confirm != password)
        return AdminPswField::Confirm;
    return AdminPswField::None;
}

static PswMark Compare(const QString &password, const QString &confirm)
{
    return password == confirm ? PswMark::Good : PswMark::Bad;
}

PswMark HintMark(const QString &hint) { return hint.isEmpty() ? PswMark::Bad : PswMark::Good; }

std::pair<PswMark, PswMark> MarksAfterPasswordEdit(const QString &password, const QString &confirm)
{
    // 1234 with an empty confirmation gives {Good, Bad}; 123 gives {Bad, Empty} whatever the
    // confirmation holds.
    if (password.size() == 4)
        return {PswMark::Good, Compare(password, confirm)};
    return {PswMark::Bad, PswMark::Empty};
}

PswMark MarkAfterConfirmEdit(const QString &password, const QString &confirm)
{
    return confirm.size() == 4 ? Compare(password, confirm) : PswMark::Bad;
}

// --- scripted prompt ---

bool CScriptedPasswordPrompt::Consume(const QString &expected, const QString &second)
{
    ++prompts;
    // One call is one box: entries 1111 then 1234 against an expected 1234 return true, with
    // prompts and wrongEntries each up by 1.
    while (!typed.empty()) {
        const std::optional<QString> entry = typed.front();
        typed.pop_front();
        // A cancel leaves the later entries for the next prompt.
        if (!entry)
            return false;
        if (*entry == expected || (!second.isEmpty() && *entry == second))
            return true;
        ++wrongEntries;
    }
    return false;
}

bool CScriptedPasswordPrompt::AskPassword(const QString &expected) { return Consume(expected, QString()); }

bool CScriptedPasswordPrompt::AskAdminPassword(const QString &expected, const QString &hint, const QString &second)
{
    hintsShown << hint;
    return Consume(expected, second);
}

bool CScriptedPasswordPrompt::SetAdminPassword()
{
    ++prompts;
    while (!adminEntries.empty()) {
        const auto entry = adminEntries.front();
        adminEntries.pop_front();
        if (!entry)
            return false;
        if (AdminPswSetProblem(entry->hint, entry->password, entry->confirm) == AdminPswField::None) {
            // The first entry that passes the rules ends the prompt, even when storing it fails.
            return StoreAdminPassword(entry->password, entry->hint);
        }
    }
    return false;
}

} // namespace wd
