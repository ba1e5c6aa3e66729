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

} // namespace simtest
