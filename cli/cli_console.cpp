/*
 * Handles the tool's terminal traffic: yes/no questions, passwords, a progress bar and the lines
 * commands print. Questions, prompts and the bar go straight to stderr, which leaves stdout to
 * results. Out() and Err() first look for a sink that a CLineCapture has set on the calling thread
 * and write to the streams only when there is none.
 */
#include "cli/cli_console.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace wd::cli {

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

namespace {
// Grows by one for a yes/no question, however it was answered, and for a hidden line read; a
// password taken from the environment does not count.
int g_nUserAnswers = 0;
}
int UserAnswers() { return g_nUserAnswers; }

static void PrintErr(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int CConsoleMessageBox::Show(const QString &text, unsigned style)
{
    // The second hex digit of the style is the icon and the lowest one the button set, so each is
    // masked out before comparing.
    const unsigned icon = style & 0xF0;
    m_Shown << text;
    if (icon == MB_ICONSTOP)
        m_Errors << text;
    const bool question = (style & 0xF) == MB_YESNO;
    if (!question) {
        // Quiet mode drops notices but still shows errors.
        if (!m_bQuiet || icon == MB_ICONSTOP)
            PrintErr(text);
        return IDOK;
    }
    const struct Answered { // counted once answered, whichever way
        ~Answered() { ++g_nUserAnswers; }
    } answered;
    // 0 from the answerer: not its question (--yes or the terminal answers).
    if (const int answer = m_fnAnswerQuestion ? m_fnAnswerQuestion(text) : 0; answer != 0) {
        if (!m_bQuiet)
            PrintErr(text + (answer == IDYES ? QStringLiteral(" [yes]") : QStringLiteral(" [no]")));
        return answer;
    }
    if (m_bAssumeYes) {
        if (!m_bQuiet)
            PrintErr(text + QStringLiteral(" [yes]"));
        return IDYES;
    }
    // With nobody to ask, the answer is no, and it is printed even in quiet mode.
    if (!StdinIsTerminal()) {
        PrintErr(text + QStringLiteral(" [no: use --yes to answer yes]"));
        return IDNO;
    }
    PrintErr(text + QStringLiteral(" [y/N]"));
    std::string answer;
    std::getline(std::cin, answer);
    // At end of input the line stays empty, which counts as no.
    return (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) ? IDYES : IDNO;
}

QString ReadHiddenLine(const QString &prompt)
{
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    termios old{};
    // Fails when stdin is no terminal; the line is then read without touching any settings.
    const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    ++g_nUserAnswers;
    if (tty)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    std::fputc('\n', stderr);
    return QString::fromUtf8(line.c_str());
}

bool CCliPasswordPrompt::Ask(const QString &label, const QString &hint, const QStringList &accepted)
{
    QString entered;
    if (qEnvironmentVariableIsSet("WRENDESK_PASSWORD")) {
        entered = qEnvironmentVariable("WRENDESK_PASSWORD");
    } else if (StdinIsTerminal()) {
        if (!hint.isEmpty())
            PrintErr(QStringLiteral("hint: ") + hint);
        entered = ReadHiddenLine(label + QStringLiteral(": "));
    } else {
        m_bUnavailable = true;
        PrintErr(QStringLiteral("a password is needed: set WRENDESK_PASSWORD or run at a terminal"));
        return false;
    }
    // Empty entries are skipped, so an empty input never matches.
    for (const QString &a : accepted)
        if (!a.isEmpty() && entered == a)
            return true;
    m_bWrong = true;
    PrintErr(QCoreApplication::translate("WrenDesk", "パスワードエラー") + QStringLiteral(" (wrong password)"));
    return false;
}

bool CCliPasswordPrompt::AskPassword(const QString &expected)
{
    return Ask(QStringLiteral("Password"), QString(), {expected});
}

bool CCliPasswordPrompt::AskAdminPassword(const QString &expected, const QString &hint, const QString &second)
{
    return Ask(QStringLiteral("Administrator password"), hint, {expected, second});
}

void CProgressBar::Update(int percent, const QString &label)
{
    if (!m_bEnabled)
        return;
    percent = std::clamp(percent, 0, 100);
    if (percent == m_nLast && label == m_strLast)
        return;
    m_nLast = percent;
    m_strLast = label;
    constexpr int kWidth = 30;
    // Integer division rounds down: 50% fills 15 of the 30 cells, 99% fills 29.
    const int filled = percent * kWidth / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(kWidth - filled, QLatin1Char('.'));
    // The carriage return redraws in place and the escape sequence clears what a longer label left
    // behind. The label is substituted last, so a percent sign in it is not taken for a
    // placeholder.
    const QByteArray line = QStringLiteral("\r[%1] %2% %3\x1b[K").arg(bar).arg(percent, 3).arg(label).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    m_bDrawn = true;
}

void CProgressBar::Finish()
{
    if (m_bDrawn) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        m_bDrawn = false;
    }
}

namespace {
// Per thread: each band of --all download captures the lines of its own thread.
thread_local ILineSink *s_pSink = nullptr;
}

// Captures nest: each puts back the sink it found, so they must end in reverse order, on the
// thread that made them.
CLineCapture::CLineCapture(ILineSink *sink) : m_pPrevious(s_pSink) { s_pSink = sink; }
CLineCapture::~CLineCapture() { s_pSink = m_pPrevious; }

void Out(const QString &text)
{
    if (s_pSink) {
        s_pSink->OutLine(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString &text)
{
    if (s_pSink) {
        // The sink gets the bare text; the program name is prefixed only on stderr.
        s_pSink->ErrLine(text);
        return;
    }
    const QByteArray bytes = (QStringLiteral("wrendesk-cli: ") + text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

} // namespace wd::cli
