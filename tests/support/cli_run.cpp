#include "tests/support/cli_run.h"

#include <QProcessEnvironment>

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

} // namespace simtest
