#pragma once
// The console side of the seams the engine talks through: message boxes
// become lines on standard error (questions answered by --yes or at the
// terminal), password prompts read without echo or from WRENDESK_PASSWORD,
// and long work shows a progress bar when standard error is a terminal.
#include "app/message_box.h"
#include "app/password_prompt.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace wd::cli {

bool StdinIsTerminal();
bool StderrIsTerminal();
// How many questions and password prompts have been answered so far. A wait
// for the band counts its reply time from the last answer: the time the
// user takes is no silence of the band.
int UserAnswers();

class CConsoleMessageBox : public IMessageBoxHandler {
public:
    CConsoleMessageBox(bool assumeYes, bool quiet) : m_bAssumeYes(assumeYes), m_bQuiet(quiet) {}
    int Show(const QString &text, unsigned style) override;

    // Every error box shown so far (the texts), for the tool's exit status.
    QStringList m_Errors;
    QStringList m_Shown;
    // When set, answers the questions instead of --yes or the terminal (the
    // download's erase question follows --erase); where it returns 0, --yes
    // or the terminal answers after all.
    std::function<int(const QString &text)> m_fnAnswerQuestion;

private:
    bool m_bAssumeYes;
    bool m_bQuiet;
};

// A password comes from WRENDESK_PASSWORD or from a terminal prompt without
// echo, never from the command line. One attempt: a wrong one is remembered
// so the tool can end with its own exit status.
class CCliPasswordPrompt : public IPasswordPrompt {
public:
    bool AskPassword(const QString &expected) override;
    bool AskAdminPassword(const QString &expected, const QString &hint, const QString &second) override;
    bool SetAdminPassword() override { return false; }

    bool m_bWrong = false;
    bool m_bUnavailable = false; // no variable and no terminal to ask at

private:
    bool Ask(const QString &label, const QString &hint, const QStringList &accepted);
};

// One line of progress on standard error, redrawn in place; silent when
// standard error is not a terminal or the tool runs quiet.
class CProgressBar {
public:
    explicit CProgressBar(bool enabled) : m_bEnabled(enabled && StderrIsTerminal()) {}
    ~CProgressBar() { Finish(); }
    void Update(int percent, const QString &label);
    void Finish();

private:
    bool m_bEnabled;
    bool m_bDrawn = false;
    int m_nLast = -1;
    QString m_strLast;
};

// A line of the tool's own output on standard output, and an error line
// ("wrendesk-cli: " and the text) on standard error, both in UTF-8. While a
// CLineCapture is in scope both go to its sink instead (the error line
// without the program's name): with several bands in one process, each
// band's job keeps its own lines.
void Out(const QString &text);
void Err(const QString &text);

class ILineSink {
public:
    virtual ~ILineSink() = default;
    virtual void OutLine(const QString &text) = 0;
    virtual void ErrLine(const QString &text) = 0;
};

// Sends Out() and Err() of this thread to `sink` for as long as it lives
// (nullptr: the console). Nests; made and ended on one thread.
class CLineCapture {
public:
    explicit CLineCapture(ILineSink *sink);
    ~CLineCapture();
    CLineCapture(const CLineCapture &) = delete;
    CLineCapture &operator=(const CLineCapture &) = delete;

private:
    ILineSink *m_pPrevious;
};

// Reads one line from the terminal with echo switched off.
QString ReadHiddenLine(const QString &prompt);

} // namespace wd::cli
