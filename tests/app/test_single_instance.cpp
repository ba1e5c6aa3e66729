// A second start of the program is refused while the first runs, and a
// crashed first run does not block the next one. Real processes: the
// window program itself as the first instance, a second start of the same
// startup sequence as the probe.
#include "tests/support/wait_for.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kWrenDesk = QStringLiteral(WD_BINARY_DIR "/desktop/wrendesk");
const QString kProbe = QStringLiteral(WD_BINARY_DIR "/tests/app/wrendesk_instance_probe");

QProcessEnvironment EnvFor(const QTemporaryDir &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("WRENDESK_DEVICE_DIR"), root.filePath(QStringLiteral("devices")));
    // The program reads the administrator password from the credential store:
    // keep it away from the keyring of whoever runs the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/wrendesk-test-bus"));
    return env;
}

// Two program starts and their instance check take longer than a wait in one process.
constexpr int kProbeWaitMs = 30000;

struct ProbeResult {
    int exitCode;
    QString output;
};

ProbeResult RunProbe(const QTemporaryDir &root, const QString &workDir)
{
    QProcess p;
    p.setProcessEnvironment(EnvFor(root));
    p.setWorkingDirectory(workDir);
    p.start(kProbe, {});
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

TEST(SingleInstance, SecondStartIsRefusedAndACrashedRunIsTakenOver)
{
    ASSERT_TRUE(QFileInfo(kWrenDesk).isExecutable()) << qPrintable(kWrenDesk);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir r(root.path());
    for (const char *d : {"run", "devices", "work1", "work2"})
        ASSERT_TRUE(r.mkdir(QLatin1String(d)));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString lockFile = root.filePath(QStringLiteral("run/CWrenDeskApp.lock"));

    // First instance: the real program, waiting in its interface selection.
    QProcess first;
    first.setProcessEnvironment(EnvFor(root));
    first.setWorkingDirectory(root.filePath(QStringLiteral("work1")));
    first.start(kWrenDesk, {});
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(lockFile); }, kProbeWaitMs));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(root.filePath(QStringLiteral("work1/data"))).isDir(); }, kProbeWaitMs));

    // Second start: refused with the message, before touching its folder.
    const QString work2 = root.filePath(QStringLiteral("work2"));
    const ProbeResult refused = RunProbe(root, work2);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.output.trimmed(), QStringLiteral("box: プログラムはすでに実行中です"));
    EXPECT_FALSE(QFileInfo::exists(work2 + QStringLiteral("/data")));
    EXPECT_FALSE(QFileInfo::exists(work2 + QStringLiteral("/WrenDesk.ini")));
    EXPECT_EQ(first.state(), QProcess::Running); // the first is untouched

    // The first run dies without cleaning up: its lock must not block the next start.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo::exists(lockFile));
    const ProbeResult next = RunProbe(root, work2);
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.output.trimmed(), QStringLiteral("started"));
    EXPECT_TRUE(QFileInfo(work2 + QStringLiteral("/data")).isDir());
    EXPECT_FALSE(QFileInfo::exists(lockFile)); // released at exit
}

} // namespace
