#include "app/password_prompt.h"

#include "app/app_core.h"
#include "app/password_store.h"

#include <algorithm>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace wd {

static IPasswordPrompt *s_prompt = nullptr;

void SetPasswordPrompt(IPasswordPrompt *prompt) { s_prompt = prompt; }
IPasswordPrompt *GetPasswordPrompt() { return s_prompt; }

bool AskPassword(const QString &expected)
{
    return s_prompt && s_prompt->AskPassword(expected);
}

bool AdminCheck(const QString &second)
{
    if (AdminPasswordIsUnset())
        return true;
    const auto &core = theCore();
    return s_prompt && s_prompt->AskAdminPassword(core.m_strAdminPsw, core.m_strAdminPswTip, second);
}

bool RunAdminPasswordSetting()
{
    return s_prompt && s_prompt->SetAdminPassword();
}

AdminPswField AdminPswSetProblem(const QString &hint, const QString &password, const QString &confirm)
{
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
    while (!typed.empty()) {
        const std::optional<QString> entry = typed.front();
        typed.pop_front();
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
            StoreAdminPassword(entry->password, entry->hint);
            return true;
        }
    }
    return false;
}

// --- console prompt ---

namespace {
// Reads one line; with `secret` and a terminal, the typed characters are not
// echoed. nullopt at end of input.
std::optional<QString> ReadLine(const char *label, bool secret)
{
    std::fputs(label, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool hide = secret && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.append(char(c));
    if (hide) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}
} // namespace

bool CConsolePasswordPrompt::AskUntilMatch(const QString &expected, const QString &second)
{
    for (;;) {
        const auto entry = ReadLine("パスワードを入力してください。: ", true);
        if (!entry)
            return false;
        if (*entry == expected || (!second.isEmpty() && *entry == second))
            return true;
        std::fputs("パスワードエラー\n", stderr);
    }
}

bool CConsolePasswordPrompt::AskPassword(const QString &expected) { return AskUntilMatch(expected, QString()); }

bool CConsolePasswordPrompt::AskAdminPassword(const QString &expected, const QString &hint, const QString &second)
{
    std::fprintf(stderr, "提示情報：%s\n", hint.toLocal8Bit().constData());
    return AskUntilMatch(expected, second);
}

bool CConsolePasswordPrompt::SetAdminPassword()
{
    for (;;) {
        const auto hint = ReadLine("提示情報設定：", false);
        if (!hint)
            return false;
        const auto password = ReadLine("パスワード設定：", true);
        if (!password)
            return false;
        const auto confirm = ReadLine("パスワードの確認：", true);
        if (!confirm)
            return false;
        const bool digits = password->size() <= 4
            && std::all_of(password->begin(), password->end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
        if (digits && AdminPswSetProblem(*hint, *password, *confirm) == AdminPswField::None) {
            StoreAdminPassword(*password, *hint);
            return true;
        }
    }
}

} // namespace wd
