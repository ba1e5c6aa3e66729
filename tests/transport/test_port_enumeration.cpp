// CPortEnumeration keeps its last answer and rebuilds only what may have
// changed: these cases change the virtual device directory in the ways a
// cache could miss and check that the answer follows every one of them.
#include "transport/port_enumeration.h"

#include "transport/virtual_devices.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "pty_peer.h"
#include "tests/support/wait_for.h"

namespace {

QStringList VirtualNames(CPortEnumeration &e, const QString &dir)
{
    QStringList names;
    for (const ComPortEntry &p : e.PresentPorts())
        if (p.strLocation.startsWith(QStringLiteral("/dev/pts/")) || p.strLocation.startsWith(dir))
            names << p.strFriendlyName;
    return names;
}

TEST(PortEnumeration, FollowsArrivalRewriteVanishedTerminalAndRemoval)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(dir.path()));
    PtyPeer a, b;
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    const QString ptyA = QFileInfo(a.SlavePath()).fileName();
    const QString ptyB = QFileInfo(b.SlavePath()).fileName();

    CPortEnumeration e;
    QSignalSpy changed(&e, &CPortEnumeration::presenceChanged);
    EXPECT_TRUE(VirtualNames(e, dir.path()).isEmpty());

    // Arrival: the directory watch reports it, the next call lists it.
    ASSERT_TRUE(wd::WriteVirtualDeviceFile(dir.path(), QStringLiteral("a"), QStringLiteral("WR2 A"), a.SlavePath(),
                                           0x1915, 0x521A));
    WAIT_TRUE(changed.count() > 0);
    EXPECT_EQ(VirtualNames(e, dir.path()), QStringList{QStringLiteral("WR2 A (%1)").arg(ptyA)});
    ASSERT_TRUE(wd::WriteVirtualDeviceFile(dir.path(), QStringLiteral("b"), QStringLiteral("WR2 B"), b.SlavePath(),
                                           0x1915, 0x521A));
    EXPECT_EQ(VirtualNames(e, dir.path()),
              (QStringList{QStringLiteral("WR2 A (%1)").arg(ptyA), QStringLiteral("WR2 B (%1)").arg(ptyB)}));

    // A file rewritten in place (no rename, so no directory event).
    {
        QFile f(dir.filePath(QStringLiteral("a.device")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("name=WR2 Renamed\npath=%1\nvid=1915\npid=521A\n").arg(a.SlavePath()).toUtf8());
    }
    EXPECT_EQ(VirtualNames(e, dir.path()),
              (QStringList{QStringLiteral("WR2 Renamed (%1)").arg(ptyA), QStringLiteral("WR2 B (%1)").arg(ptyB)}));

    // The terminal goes away while its file stays: no longer present.
    b.Close();
    WAIT_TRUE(!QFileInfo::exists(b.SlavePath()));
    EXPECT_EQ(VirtualNames(e, dir.path()), QStringList{QStringLiteral("WR2 Renamed (%1)").arg(ptyA)});

    // Removal, and the same answer as a full enumeration at every step.
    ASSERT_TRUE(wd::RemoveVirtualDeviceFile(dir.path(), QStringLiteral("a")));
    EXPECT_TRUE(VirtualNames(e, dir.path()).isEmpty());
    EXPECT_EQ(e.PresentPorts(), EnumeratePresentPorts());
    qunsetenv("WRENDESK_DEVICE_DIR");
}

} // namespace
