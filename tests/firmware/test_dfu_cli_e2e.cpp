// wrendesk-cli dfu against the real simulator: the band switches to its
// bootloader, the package goes over Secure DFU on the bootloader's own port,
// and the band comes back running the new image.
#include "dfu_test_package.h"
#include "tests/support/cli_run.h"
#include "tests/sim/sim_peer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace wd::fw::test;

namespace {

const QString kFixtures = QStringLiteral(WD_SOURCE_DIR "/../shared/fixtures/dfu");

using simtest::CliRun;

class DfuCli : public ::testing::Test {
protected:
    void StartSim(QStringList extra = {})
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        extra << QStringLiteral("--trace") << tracePath << QStringLiteral("--hours") << QStringLiteral("0")
              << QStringLiteral("--restart-ms") << QStringLiteral("500");
        ASSERT_TRUE(sim.Start(extra)) << "wr2sim did not start: " << qPrintable(simtest::SimPath());
    }

    CliRun Cli(const QStringList &args)
    {
        return simtest::RunCli(sim.DeviceDir() + QStringLiteral("/devices"), work.path(), args, 300000);
    }

    QString Package(const QByteArray &image, uint32_t version, const QString &name = QStringLiteral("app.zip"))
    {
        const QString path = work.filePath(name);
        EXPECT_TRUE(WritePackage(path, image, version));
        return path;
    }

    // The band's ready line once it is back with new firmware.
    QString BackWithFirmware()
    {
        for (;;) {
            const auto line = sim.WaitLine(QStringLiteral("ready "), 30000);
            if (!line)
                return {};
            if (line->contains(QStringLiteral(" fw=")))
                return *line;
        }
    }

    QString TraceText() const
    {
        QFile f(tracePath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir work;
    simtest::SimProcess sim;
    QString tracePath;
};

} // namespace

TEST_F(DfuCli, NordicToolPackagesUpdateTheBand)
{
    StartSim();
    struct Case {
        const char *zip;
        const char *fw;
        const char *sha;
        bool paced;
    } cases[] = {
        {"wr2_app_40k.zip", "3", "0d02c2304a7682361c1cdc492f638bb38e96ae4cf5fb7a5b36ed180d820f53d8", true},
        {"wr2_app_200k.zip", "4", "bbfa5bd64f9af8c04b4950881813c38e7844ed98ac744ca01e615d30a756e7c2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zip);
        const QString zip = work.filePath(QString::fromLatin1(c.zip));
        ASSERT_TRUE(QFile::copy(kFixtures + u'/' + QString::fromLatin1(c.zip), zip));
        QStringList args{QStringLiteral("dfu"), zip};
        if (!c.paced)
            args << QStringLiteral("--no-pacing");
        const CliRun r = Cli(args);
        EXPECT_EQ(r.rc, 0) << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QStringLiteral("FWアップデート成功 ["))) << qPrintable(r.out);
        const QString ready = BackWithFirmware();
        EXPECT_TRUE(ready.endsWith(QStringLiteral(" fw=%1 image=%2").arg(QLatin1String(c.fw), QLatin1String(c.sha))))
            << qPrintable(ready);
        EXPECT_FALSE(QFileInfo::exists(zip.chopped(4))) << "extracted files removed";
    }
    EXPECT_TRUE(TraceText().contains(QStringLiteral("firmware version 4 image sha256 bbfa5bd6")));
}

TEST_F(DfuCli, SmallMtuCompletes)
{
    StartSim({QStringLiteral("--dfu-mtu"), QStringLiteral("131")});
    const QByteArray image = RandomImage(12000, 11);
    const CliRun r = Cli({QStringLiteral("dfu"), Package(image, 12), QStringLiteral("--no-pacing")});
    EXPECT_EQ(r.rc, 0) << qPrintable(r.err);
    const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(BackWithFirmware().endsWith(QStringLiteral(" fw=12 image=") + QString::fromLatin1(sha)));
    EXPECT_FALSE(TraceText().contains(QStringLiteral("longer than the MTU")));
}

TEST_F(DfuCli, UnpluggedBootloaderEndsTheRunAndTheNextRunResumes)
{
    StartSim({QStringLiteral("--dfu-unplug-at"), QStringLiteral("30000")});
    const QByteArray image = RandomImage(50000, 21);
    const QString zip = Package(image, 22);
    const CliRun first = Cli({QStringLiteral("dfu"), zip, QStringLiteral("--no-pacing")});
    EXPECT_EQ(first.rc, 4);
    EXPECT_TRUE(first.err.contains(QStringLiteral("FWアップデート失敗 [")) &&
                first.err.contains(QStringLiteral("DFU Device PlugOut!")))
        << qPrintable(first.err);
    ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready "), 30000).has_value()) << "the band comes back with its old image";

    // The unplug fault strikes once per session at 30000 bytes: the second
    // session needs fewer than that, so only a resumed run gets through.
    const CliRun second = Cli({QStringLiteral("dfu"), zip, QStringLiteral("--no-pacing")});
    EXPECT_EQ(second.rc, 0) << qPrintable(second.err);
    EXPECT_TRUE(second.err.contains(QStringLiteral("resumed the image at byte"))) << qPrintable(second.err);
    const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(BackWithFirmware().endsWith(QStringLiteral(" fw=22 image=") + QString::fromLatin1(sha)));
}

TEST_F(DfuCli, BadPackagesAndBootloaderErrorsEndWithTheirTextAndExitCode)
{
    StartSim({QStringLiteral("--dfu-wrong-crc")});
    const QByteArray image = RandomImage(12000, 31);
    // A package whose manifest is one line: refused before anything is sent.
    const QString oneLine = work.filePath(QStringLiteral("oneline.zip"));
    ASSERT_TRUE(WriteZip(oneLine,
                         {{QStringLiteral("manifest.json"),
                           ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat")).replace('\n', ' ')},
                          {QStringLiteral("app.bin"), image},
                          {QStringLiteral("app.dat"), InitPacketFor(image, 1)}}));
    CliRun r = Cli({QStringLiteral("dfu"), oneLine});
    EXPECT_EQ(r.rc, 5);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DFU File Data Error!"))) << qPrintable(r.err);
    EXPECT_FALSE(TraceText().contains(QStringLiteral("restart into mode 4"))) << "the band never left its firmware";

    r = Cli({QStringLiteral("dfu"), work.filePath(QStringLiteral("absent.zip"))});
    EXPECT_EQ(r.rc, 5);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DFU File not found!")));

    // The bootloader's CRC does not match what was sent.
    r = Cli({QStringLiteral("dfu"), Package(image, 2), QStringLiteral("--no-pacing")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DFU Error CheckSum!"))) << qPrintable(r.err);
}

// Over Bluetooth the bootloader is found as "DfuTarg" at the band's
// address plus one and takes the same package, through the dongle and
// through the agent the tool starts.
TEST_F(DfuCli, OverTheDongleAndTheAgent)
{
    const QString sha = QStringLiteral("0d02c2304a7682361c1cdc492f638bb38e96ae4cf5fb7a5b36ed180d820f53d8");
    ASSERT_TRUE(work.isValid());
    tracePath = work.filePath(QStringLiteral("trace.txt"));
    const QString zip = work.filePath(QStringLiteral("wr2_app_40k.zip"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/wr2_app_40k.zip"), zip));
    for (const char *link : {"dongle", "agent"}) {
        SCOPED_TRACE(link);
        QFile::remove(tracePath);
        const QStringList simArgs{QStringLiteral("--hours"), QStringLiteral("0"),       QStringLiteral("--restart-ms"),
                                  QStringLiteral("500"),     QStringLiteral("--trace"), tracePath};
        if (QLatin1String(link) == QLatin1String("dongle")) {
            ASSERT_TRUE(sim.Start(simArgs + QStringList{QStringLiteral("--dongle")}, 0));
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
        } else {
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            const quint16 port = probe.serverPort();
            probe.close();
            QFile ini(work.filePath(QStringLiteral("WrenDesk.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(QStringLiteral("[SystemInfo]\nBleServerPort=%1\nBleAgentApp=%2 --agent --port %1 %3\n")
                          .arg(port)
                          .arg(simtest::SimPath(), simArgs.join(u' '))
                          .toUtf8());
        }
        const CliRun r = Cli({QStringLiteral("--interface"), QString::fromLatin1(link), QStringLiteral("dfu"), zip,
                              QStringLiteral("--no-pacing")});
        EXPECT_EQ(r.rc, 0) << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QStringLiteral("FWアップデート成功 ["))) << qPrintable(r.out);
        EXPECT_TRUE(TraceText().contains(QStringLiteral("firmware version 3 image sha256 ") + sha));
        if (r.rc != 0)
            ADD_FAILURE() << "wr2sim's trace, last lines:\n" << qPrintable(TraceText().right(6000));
        if (QLatin1String(link) == QLatin1String("dongle")) {
            const auto back = sim.WaitLine(QStringLiteral("back band=1"), 30000);
            EXPECT_EQ(back.value_or(QString()), QStringLiteral("back band=1 fw=3 image=") + sha);
            sim.Stop();
        }
    }
}
