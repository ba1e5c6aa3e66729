// Where a start keeps its configuration and data: the folder it was started
// in, or the user's data folder when that is the home folder or cannot be
// written (a start from the desktop's menu). Real processes running the real
// startup sequence; as root they run as nobody, since root may write into
// any folder whatever its mode says.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProbe = QStringLiteral(WD_BINARY_DIR "/tests/app/wrendesk_work_dir_probe");
constexpr uid_t kNobody = 65534;

struct Case {
    const char *name;
    const char *start;      // folder started in, under the scratch root
    mode_t startMode;       // its mode
    const char *dataHome;   // XDG_DATA_HOME under the scratch root, or nullptr (unset)
    const char *expectWork; // working folder expected, under the scratch root
};

const Case kCases[] = {
    {"writable folder: works there", "site", 0755, nullptr, "site"},
    {"home folder: the default data folder", "home", 0755, nullptr, "home/.local/share/WrenDesk"},
    {"home folder: XDG_DATA_HOME honoured", "home", 0755, "xdg", "xdg/WrenDesk"},
    {"folder not writable: the data folder", "readonly", 0555, "xdg", "xdg/WrenDesk"},
};

// Makes `path` belong to the user the probe runs as.
void GiveTo(const QString &path, uid_t uid)
{
    if (geteuid() != 0)
        return;
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, uid), 0) << qPrintable(path);
}

TEST(WorkDir, StartFolderOrTheUsersDataFolder)
{
    const bool asRoot = geteuid() == 0;
    if (asRoot && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "running as root without setpriv: cannot run the probe as another user";
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString root = QFileInfo(scratch.path()).canonicalFilePath();
        const uid_t uid = asRoot ? kNobody : geteuid();
        GiveTo(root, uid);
        const auto dir = [&](const char *rel, mode_t mode) {
            const QString p = root + u'/' + QLatin1String(rel);
            ASSERT_TRUE(QDir().mkpath(p));
            GiveTo(p, uid);
            ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
        };
        dir("home", 0755);
        dir("run", 0700);
        if (QLatin1String(c.start) != QLatin1String("home"))
            dir(c.start, c.startMode);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        if (c.dataHome)
            env.insert(QStringLiteral("XDG_DATA_HOME"), root + u'/' + QLatin1String(c.dataHome));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(root + u'/' + QLatin1String(c.start));
        if (asRoot)
            p.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                     QStringLiteral("--clear-groups"), kProbe});
        else
            p.start(kProbe, {});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << qPrintable(out) << p.readAllStandardError().constData();

        const QString work = root + u'/' + QLatin1String(c.expectWork);
        EXPECT_TRUE(out.contains(QStringLiteral("workdir: ") + work + u'\n')) << qPrintable(out);
        EXPECT_TRUE(out.contains(QStringLiteral("about: 作業フォルダ: ") + work + u'\n')) << qPrintable(out);
        // The data folder and, at exit, the configuration file are there ...
        EXPECT_TRUE(QFileInfo(work + QStringLiteral("/data")).isDir());
        EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("/WrenDesk.ini")));
        // ... and nothing was left in a start folder that was not used.
        if (work != root + u'/' + QLatin1String(c.start)) {
            EXPECT_FALSE(QFileInfo::exists(root + u'/' + QLatin1String(c.start) + QStringLiteral("/data")));
            EXPECT_FALSE(QFileInfo::exists(root + u'/' + QLatin1String(c.start) + QStringLiteral("/WrenDesk.ini")));
        }
        // Let the scratch folder be removed.
        ::chmod(QFile::encodeName(root + u'/' + QLatin1String(c.start)).constData(), 0755);
    }
}

} // namespace
