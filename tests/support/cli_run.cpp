/*
 * Starts a command-line program with a controlled environment, collects its exit code and output,
 * and can answer its prompts through a pseudo-terminal. For a prompted run the order is
 * PrepareCli, Attach, start, Started, then WaitForErr and Type in turn, and last FinishCli, which
 * takes the error text WaitForErr has already consumed.
 */
#include "tests/support/cli_run.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace simtest {

QString CliPath() { return QStringLiteral(WD_BINARY_DIR "/cli/wrendesk-cli"); }

void PrepareCli(QProcess &p, const QString &deviceDir, const QString &workDir, const QString &password,
                QProcessEnvironment env)
{
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/wrendesk-test-bus"));
    env.insert(QStringLiteral("WRENDESK_DEVICE_DIR"), deviceDir);
    env.remove(QStringLiteral("WRENDESK_PASSWORD"));
    if (!password.isNull())
        env.insert(QStringLiteral("WRENDESK_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.setStandardInputFile(QProcess::nullDevice());
}

CliRun FinishCli(QProcess &p, int timeoutMs, const QByteArray &errSoFar)
{
    CliRun r;
    // A run that already ended (its caller waited on it) has nothing left to wait for.
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) {
        // On a timeout the second wait reaps the killed child, and the result keeps rc -1 with
        // empty output; errSoFar is dropped too.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(errSoFar + p.readAllStandardError());
    return r;
}

CliRun RunCli(const QString &deviceDir, const QString &workDir, const QStringList &args, int timeoutMs,
              const QString &password, const QProcessEnvironment &env)
{
    QProcess p;
    PrepareCli(p, deviceDir, workDir, password, env);
    p.start(CliPath(), args);
    return FinishCli(p, timeoutMs);
}

CliTerminal::CliTerminal()
{
    if (::openpty(&m_nMaster, &m_nSlave, nullptr, nullptr, nullptr) != 0) {
        m_nMaster = m_nSlave = -1;
        return;
    }
    ::fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_nMaster, F_SETFL, ::fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
}

CliTerminal::~CliTerminal()
{
    if (m_nSlave >= 0)
        ::close(m_nSlave);
    if (m_nMaster >= 0)
        ::close(m_nMaster);
}

void CliTerminal::Attach(QProcess &p)
{
    const int slave = m_nSlave;
    // Runs in the child after QProcess has set up its standard streams, so the dup2 replaces the
    // null device that PrepareCli chose. setsid must come first: only a session leader without a
    // terminal can acquire one.
    p.setChildProcessModifier([slave] {
        // A session of its own, with the terminal as its controlling one.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
    });
}

void CliTerminal::Started()
{
    if (m_nSlave >= 0)
        ::close(m_nSlave);
    m_nSlave = -1;
}

void CliTerminal::Drain()
{
    char buf[1024];
    // The master is non-blocking, so read fails once no echo is left and the loop ends; a blocking
    // one would hang here.
    while (::read(m_nMaster, buf, sizeof buf) > 0) {
    }
}

bool CliTerminal::Type(const QByteArray &text)
{
    Drain();
    return m_nMaster >= 0 && ::write(m_nMaster, text.constData(), size_t(text.size())) == text.size();
}

bool WaitForErr(QProcess &p, QByteArray &err, const QByteArray &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The wait watches the current read channel, standard output by default, so error text alone
    // may not end it; the 50 ms slices bound that delay.
    while (!err.contains(text) && p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        p.waitForReadyRead(50);
        err += p.readAllStandardError();
    }
    err += p.readAllStandardError();
    return err.contains(text);
}

} // namespace simtest
