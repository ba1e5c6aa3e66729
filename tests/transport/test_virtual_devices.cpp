// The virtual device directory: where it is, what is read from it, and that
// files written there appear whole or not at all.
#include "transport/virtual_devices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pty_peer.h"

using namespace wd;

namespace {

// Sets or unsets an environment variable for the scope of one test.
class EnvOverride {
public:
    // A null value means "unset"; a pointer to an empty array would still set the variable, to
    // nothing. The old state is read before the change, because the destructor has to put it back.
    EnvOverride(const char *name, const QByteArray *value) : m_name(name)
    {
        // Kept apart from the value because qgetenv returns an empty array both for an unset
        // variable and for one set to nothing.
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so one
    // test's environment does not leak into the next.
    ~EnvOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    bool m_had = false;
    QByteArray m_old;
};

// Puts bytes into a file without going through WriteVirtualDeviceFile, which is how contents in a
// broken format get onto the disk. It returns void because ASSERT_TRUE needs that, and a failed
// open leaves only this helper. The file is closed, and so flushed, when f goes out of scope.
void WriteRaw(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

TEST(VirtualDeviceDirectory, PathFollowsTheEnvironmentInOrder)
{
    // The doubled and trailing slashes are deliberate: the expected path has neither, so the
    // result must be cleaned and not just copied from the variable.
    const QByteArray explicitDir("/some/where//devices/");
    const QByteArray runtime("/run/user/4242");
    struct Case {
        // A null pointer here stands for an unset variable, as EnvOverride takes it. The first
        // case sets both variables to show that the device directory wins over the runtime one;
        // the last sets neither and falls back to a path under /tmp carrying the effective user
        // ID.
        const QByteArray *deviceDir;
        const QByteArray *runtimeDir;
        QString expected;
    } cases[] = {
        {&explicitDir, &runtime, QStringLiteral("/some/where/devices")},
        {nullptr, &runtime, QStringLiteral("/run/user/4242/wrendesk/devices")},
        {nullptr, nullptr, QStringLiteral("/tmp/wrendesk-%1/devices").arg(::geteuid())},
    };
    for (const Case &c : cases) {
        // Both overrides end with each round of the loop, so no case sees what the one before it
        // set.
        EnvOverride a("WRENDESK_DEVICE_DIR", c.deviceDir);
        EnvOverride b("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(VirtualDeviceDirectoryPath(), c.expected);
    }
}

TEST(VirtualDeviceDirectory, IsCreatedPrivateWithMissingParents)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray runtime = QFile::encodeName(tmp.path());
    // Must be unset, or a value from the surrounding environment would win over the temporary
    // runtime directory below.
    EnvOverride a("WRENDESK_DEVICE_DIR", nullptr);
    EnvOverride b("XDG_RUNTIME_DIR", &runtime);
    const QString dir = EnsureVirtualDeviceDirectory();
    ASSERT_EQ(dir, tmp.path() + QStringLiteral("/wrendesk/devices"));
    // Both levels were missing before the call, so the parent is checked as well as the final
    // directory. The mask 0777 leaves out the file type bits that st_mode also holds.
    for (const QString &p : {tmp.path() + QStringLiteral("/wrendesk"), dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << qPrintable(p);
    }
    // Second call: already there, still fine.
    EXPECT_EQ(EnsureVirtualDeviceDirectory(), dir);
}

TEST(VirtualDeviceDirectory, ASymbolicLinkIsNotTrusted)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString real = tmp.filePath(QStringLiteral("real"));
    const QString link = tmp.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkdir(real));
    ASSERT_TRUE(QFile::link(real, link));
    // The link's own target is accepted, so the refusal on the next line can only come from the
    // link itself.
    EXPECT_TRUE(IsTrustedDeviceDirectory(real));
    EXPECT_FALSE(IsTrustedDeviceDirectory(link));
    EXPECT_FALSE(IsTrustedDeviceDirectory(tmp.filePath(QStringLiteral("missing"))));
}

TEST(VirtualDeviceFile, WrittenFileReadsBackAndLeavesNoTemporaryFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    PtyPeer pty;
    ASSERT_TRUE(pty.IsValid());
    ASSERT_TRUE(WriteVirtualDeviceFile(tmp.path(), QStringLiteral("band1"), QStringLiteral("WR2 シミュレータ"),
                                       pty.SlavePath(), 0x1915, 0x521a));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // this.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("band1.device")});

    const QList<VirtualDevice> devs = ReadVirtualDevices(tmp.path());
    ASSERT_EQ(devs.size(), 1);
    EXPECT_EQ(devs[0].fileName, QStringLiteral("band1.device"));
    EXPECT_EQ(devs[0].name, QStringLiteral("WR2 シミュレータ"));
    EXPECT_EQ(devs[0].path, pty.SlavePath());
    EXPECT_EQ(devs[0].vid, 0x1915);
    EXPECT_EQ(devs[0].pid, 0x521a);
    // The IDs come out as four upper-case hex digits: 0x521a gives 521A.
    EXPECT_EQ(devs[0].HardwareId(), QStringLiteral("USB\\VID_1915&PID_521A"));
    // The friendly name ends in the last part of the path, so a terminal at /dev/pts/5 would add
    // "(5)".
    EXPECT_EQ(devs[0].FriendlyName(),
              QStringLiteral("WR2 シミュレータ (%1)").arg(QFileInfo(pty.SlavePath()).fileName()));

    // Rewriting (a band restarting with another product ID) replaces it; a
    // name holding "%1" is written as it is.
    ASSERT_TRUE(WriteVirtualDeviceFile(tmp.path(), QStringLiteral("band1.device"), QStringLiteral("DFU %1%2"),
                                       pty.SlavePath(), 0x1915, 0x521f));
    // Still one device: "band1" and "band1.device" name the same file, as the suffix is added only
    // where it is missing.
    const QList<VirtualDevice> again = ReadVirtualDevices(tmp.path());
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].name, QStringLiteral("DFU %1%2"));
    EXPECT_EQ(again[0].vid, 0x1915);
    EXPECT_EQ(again[0].pid, 0x521f);

    EXPECT_TRUE(RemoveVirtualDeviceFile(tmp.path(), QStringLiteral("band1")));
    EXPECT_TRUE(ReadVirtualDevices(tmp.path()).isEmpty());
    EXPECT_TRUE(RemoveVirtualDeviceFile(tmp.path(), QStringLiteral("band1"))); // already gone
}

TEST(VirtualDeviceFile, WriterRefusesNamesThatLeaveTheDirectoryOrBreakTheFormat)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A path that exists, so the refusals of bad file names below are not owed to a missing
    // device.
    const QString path = QStringLiteral("/dev/null");
    EXPECT_FALSE(WriteVirtualDeviceFile(tmp.path(), QStringLiteral("../escape"), QStringLiteral("x"), path, 1, 2));
    EXPECT_FALSE(WriteVirtualDeviceFile(tmp.path(), QStringLiteral(".hidden"), QStringLiteral("x"), path, 1, 2));
    EXPECT_FALSE(WriteVirtualDeviceFile(tmp.path(), QString(), QStringLiteral("x"), path, 1, 2));
    // The format has one key=value pair a line, so a line break inside a name would smuggle in a
    // second path line. The next case tries the same through the path, with a vid line.
    EXPECT_FALSE(
        WriteVirtualDeviceFile(tmp.path(), QStringLiteral("a"), QStringLiteral("x\npath=/etc/passwd"), path, 1, 2));
    EXPECT_FALSE(WriteVirtualDeviceFile(tmp.path(), QStringLiteral("a"), QStringLiteral("x"),
                                        QStringLiteral("/dev/null\nvid=0000"), 1, 2));
    EXPECT_FALSE(RemoveVirtualDeviceFile(tmp.path(), QStringLiteral("../x")));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(VirtualDeviceFile, MalformedFilesAreSkipped)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    PtyPeer pty;
    ASSERT_TRUE(pty.IsValid());
    // A live terminal's path, so an entry using it is not skipped merely because its device is
    // absent.
    const QByteArray p = QFile::encodeName(pty.SlavePath());
    // Each entry but k-ok has its own reason to be left out. "+915" is four characters long, so a
    // length check alone would let it through. The binary entry passes its length, 10, because its
    // zero bytes would otherwise cut it short. The j entry names a file that exists but is no
    // device. The k-ok entry shows what is tolerated: a comment line, spaces around "=", an
    // unknown key, CRLF line ends and lower-case hex.
    struct Case {
        const char *file;
        QByteArray content;
    } cases[] = {
        {"a-missing-pid.device", "name=A\npath=" + p + "\nvid=1915\n"},
        {"b-short-vid.device", "name=B\npath=" + p + "\nvid=191\npid=521A\n"},
        {"c-hex-garbage.device", "name=C\npath=" + p + "\nvid=19G5\npid=521A\n"},
        {"d-signed.device", "name=D\npath=" + p + "\nvid=+915\npid=521A\n"},
        {"e-control-char.device",
         "name=E\x01"
         "x\npath=" +
             p + "\nvid=1915\npid=521A\n"},
        {"f-relative-path.device", "name=F\npath=pts/3\nvid=1915\npid=521A\n"},
        {"g-binary.device", QByteArray("\xff\xfe\x00name=G\x00", 10)},
        {"h-empty.device", ""},
        {"i-huge.device", "name=I\npath=" + p + "\nvid=1915\npid=521A\n" + QByteArray(8000, '#')},
        {"j-regular-file-path.device",
         "name=J\npath=" + QFile::encodeName(tmp.path()) + "/k-ok.device\nvid=1915\npid=521A\n"},
        {"k-ok.device", "# comment\nname = Good (1)\r\nextra=ignored\r\npath=" + p + "\r\nvid=1915\r\npid=521a\r\n"},
        {"not-a-device.txt", "name=T\npath=" + p + "\nvid=1915\npid=521A\n"},
    };
    // All files are written before the one read below, so the k-ok file that the j entry points to
    // exists by then.
    for (const Case &c : cases)
        WriteRaw(tmp.filePath(QString::fromLatin1(c.file)), c.content);
    // A FIFO under a device name must not hang the reader.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("l-fifo.device"))).constData(), 0600), 0);
    // A symbolic link to a good file is not followed.
    ASSERT_TRUE(
        QFile::link(tmp.filePath(QStringLiteral("k-ok.device")), tmp.filePath(QStringLiteral("m-link.device"))));

    const QList<VirtualDevice> devs = ReadVirtualDevices(tmp.path());
    ASSERT_EQ(devs.size(), 1);
    EXPECT_EQ(devs[0].fileName, QStringLiteral("k-ok.device"));
    EXPECT_EQ(devs[0].name, QStringLiteral("Good (1)"));
    EXPECT_EQ(devs[0].pid, 0x521a);
}

TEST(VirtualDeviceFile, DeviceIsPresentOnlyWhileItsPathExists)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Held by pointer so that the terminal can be closed in the middle of the test.
    auto pty = std::make_unique<PtyPeer>();
    ASSERT_TRUE(pty->IsValid());
    ASSERT_TRUE(WriteVirtualDeviceFile(tmp.path(), QStringLiteral("a"), QStringLiteral("A"), pty->SlavePath(), 1, 2));
    EXPECT_EQ(ReadVirtualDevices(tmp.path()).size(), 1);
    pty.reset(); // the band's side goes away, its file stays
    EXPECT_TRUE(ReadVirtualDevices(tmp.path()).isEmpty());
}

TEST(VirtualDeviceFile, DirectoryOwnedByAnotherUserIsIgnored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a directory to another user";
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user 'nobody'";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    PtyPeer pty;
    ASSERT_TRUE(pty.IsValid());
    ASSERT_TRUE(WriteVirtualDeviceFile(tmp.path(), QStringLiteral("a"), QStringLiteral("A"), pty.SlavePath(), 1, 2));
    // Read once before the change of owner, so the empty list afterwards is due to the owner and
    // not to a bad file.
    ASSERT_EQ(ReadVirtualDevices(tmp.path()).size(), 1);
    ASSERT_EQ(::chown(QFile::encodeName(tmp.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    // Declared after tmp, so it runs first and hands the directory back before tmp removes it,
    // also when an ASSERT returns early.
    auto restore = qScopeGuard([&] { EXPECT_EQ(::chown(QFile::encodeName(tmp.path()).constData(), 0, 0), 0); });
    EXPECT_FALSE(IsTrustedDeviceDirectory(tmp.path()));
    // The process is root here and could still read the files, so permissions alone would not
    // empty this list.
    EXPECT_TRUE(ReadVirtualDevices(tmp.path()).isEmpty());

    const QByteArray dir = QFile::encodeName(tmp.path());
    // Names the foreign directory explicitly: the answer must be an empty path, neither that
    // directory nor one of the fallbacks.
    EnvOverride env("WRENDESK_DEVICE_DIR", &dir);
    EXPECT_TRUE(EnsureVirtualDeviceDirectory().isEmpty());
}
