#pragma once
// Running the real wrendesk-cli from a test, against the devices of a
// running wr2sim.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace simtest {

struct CliRun {
    int rc = -1; // -1: did not end in time (killed), -2: did not exit normally
    QString out, err;
};

QString CliPath();

// Sets `p` up for wrendesk-cli: it sees the devices of `deviceDir` only, runs
// in `workDir` with nothing on standard input, and has no session bus, so its
// credential store never reaches the keyring of whoever runs the tests. The
// password comes from WRENDESK_PASSWORD only when `password` is not null.
// `env` is the environment those settings go into (a test's own locale, no
// display...).
void PrepareCli(QProcess &p, const QString &deviceDir, const QString &workDir, const QString &password = QString(),
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment());

// Waits for a started wrendesk-cli to end and collects its output;
// `errSoFar` is standard error the caller has already read from it.
CliRun FinishCli(QProcess &p, int timeoutMs, const QByteArray &errSoFar = QByteArray());

// PrepareCli, start with `args`, FinishCli.
CliRun RunCli(const QString &deviceDir, const QString &workDir, const QStringList &args, int timeoutMs = 240000,
              const QString &password = QString(),
              const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// A pseudo-terminal for a wrendesk-cli run: the child gets it as its
// controlling terminal and its standard input (standard output and error
// stay the QProcess pipes), so its questions wait for an answer typed here.
// Set it up after PrepareCli and before starting the process.
class CliTerminal {
public:
    CliTerminal();
    ~CliTerminal();
    CliTerminal(const CliTerminal &) = delete;
    CliTerminal &operator=(const CliTerminal &) = delete;

    bool IsOpen() const { return m_nMaster >= 0; }
    void Attach(QProcess &p);
    // After the child started: the terminal is then the child's alone.
    void Started();
    // Types `text` at the terminal (a line ends with "\n").
    bool Type(const QByteArray &text);

private:
    void Drain(); // the terminal's echo
    int m_nMaster = -1;
    int m_nSlave = -1;
};

// Reads standard error of a running `p` into `err` until it holds `text`,
// the process ends or `timeoutMs` passes; true when `text` came.
bool WaitForErr(QProcess &p, QByteArray &err, const QByteArray &text, int timeoutMs);

} // namespace simtest
