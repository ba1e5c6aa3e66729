// wrendesk-cli dfu against the real simulator: the band switches to its
// bootloader, the package goes over Secure DFU on the bootloader's own port,
// and the band comes back running the new image.
#include "dfu_test_package.h"
#include "tests/support/cli_run.h"
#include "tests/sim/sim_peer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include "tests/support/free_port.h"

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

    void StartSimBehindDongle(QStringList extra)
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        extra << QStringLiteral("--dongle") << QStringLiteral("--trace") << tracePath << QStringLiteral("--hours")
              << QStringLiteral("0") << QStringLiteral("--restart-ms") << QStringLiteral("500");
        ASSERT_TRUE(sim.Start(extra, 0)) << "wr2sim did not start: " << qPrintable(simtest::SimPath());
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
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
        // The fixed pacing, and the default: the bootloader's own pace.
        if (c.paced)
            args << QStringLiteral("--fixed-pacing");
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
    StartSim({QStringLiteral("--dfu-bank"), QStringLiteral("dual"), QStringLiteral("--dfu-unplug-at"), QStringLiteral("30000")});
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
            const quint16 port = FreeTcpPort();
            ASSERT_NE(port, 0);
            QFile ini(work.filePath(QStringLiteral("WrenDesk.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray agent = simtest::AgentSection(port, simArgs);
            ASSERT_FALSE(agent.isEmpty());
            ini.write(agent);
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

// A package that could never update a band is refused before the band is
// switched to its bootloader: a zip bomb, an oversized manifest, an init
// packet that describes another image.
TEST_F(DfuCli, PackagesThatCannotUpdateAreRefusedBeforeTheSwitch)
{
    StartSim();
    const QByteArray image = RandomImage(30000, 51);
    QByteArray otherImage = image;
    otherImage[100] = char(otherImage[100] ^ 0x01);
    const QByteArray manifest = ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"));
    struct Case {
        const char *what;
        QString bomb;
        qint64 bombBytes;
        QByteArray bin;
        const char *text;
    } cases[] = {
        {"image of 64 MiB", QStringLiteral("app.bin"), 64LL << 20, {}, "DFU File Data Error!"},
        {"manifest of 1 MiB", QStringLiteral("manifest.json"), 1LL << 20, image, "DFU File Data Error!"},
        {"init packet of another image", QString(), 0, otherImage, "DFU File Data Error!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = work.filePath(QStringLiteral("refused.zip"));
        QFile::remove(zip);
        const ZipEntries entries{{QStringLiteral("manifest.json"), manifest},
                                 {QStringLiteral("app.bin"), c.bin},
                                 {QStringLiteral("app.dat"), InitPacketFor(image, 9)}};
        ASSERT_TRUE(c.bomb.isEmpty() ? WriteZip(zip, entries) : WriteBombZip(zip, entries, c.bomb, c.bombBytes));
        QElapsedTimer t;
        t.start();
        const CliRun r = Cli({QStringLiteral("dfu"), zip});
        EXPECT_EQ(r.rc, 5) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.text))) << qPrintable(r.err);
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_FALSE(TraceText().contains(QStringLiteral("restart into mode 4"))) << "the band never left its firmware";
        EXPECT_FALSE(QFileInfo::exists(zip.chopped(4))) << "nothing extracted is left";
    }
}

// A run cut anywhere leaves the bootloader holding part of the package; the
// next run completes the image: from the prefix it kept, from the start of
// the open object when that object went bad, or from a fresh init packet
// when what it executed went bad. Dual bank, so the band comes back between
// the runs.
TEST_F(DfuCli, RunsCutAtAnyPointAreCompletedByTheNextRun)
{
    const QByteArray image = RandomImage(20000, 61); // objects end at 4096, 8192, 12288, 16384
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    struct Case {
        const char *what;
        QStringList faults;
        const char *secondRunSays; // on standard error; nullptr: nothing about a resume
        const char *traceSays;
    } cases[] = {
        {"inside an object", {"--dfu-unplug-at", "14000"}, "resumed the image at byte 14336", nullptr},
        {"on an object boundary", {"--dfu-unplug-at", "12288"}, "resumed the image at byte 12288", nullptr},
        {"in the init packet", {"--dfu-unplug-in-init"}, nullptr, "dfu unplugged with the init packet received"},
        {"open object corrupted", {"--dfu-unplug-at", "14000", "--dfu-corrupt-kept", "13000", "--dfu-unplug-once"},
         "resumed the image at byte 12288", "dfu kept image byte 13000 corrupted"},
        {"executed prefix corrupted", {"--dfu-unplug-at", "14000", "--dfu-corrupt-kept", "1000", "--dfu-unplug-once"},
         nullptr, "dfu kept image byte 1000 corrupted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.Stop();
        QFile::remove(tracePath);
        ASSERT_NO_FATAL_FAILURE(StartSim(QStringList{QStringLiteral("--dfu-bank"), QStringLiteral("dual")} + c.faults));
        const QString zip = Package(image, 33);
        const CliRun first = Cli({QStringLiteral("dfu"), zip});
        EXPECT_EQ(first.rc, 4) << qPrintable(first.err);
        EXPECT_TRUE(first.err.contains(QStringLiteral("DFU Device PlugOut!"))) << qPrintable(first.err);
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready "), 30000).has_value()) << "dual bank: the band comes back";

        const CliRun second = Cli({QStringLiteral("dfu"), zip});
        EXPECT_EQ(second.rc, 0) << qPrintable(second.err);
        if (c.secondRunSays) {
            EXPECT_TRUE(second.err.contains(QLatin1String(c.secondRunSays))) << qPrintable(second.err);
        } else {
            EXPECT_FALSE(second.err.contains(QStringLiteral("resumed the image"))) << qPrintable(second.err);
        }
        if (c.traceSays) {
            EXPECT_TRUE(TraceText().contains(QLatin1String(c.traceSays)));
        }
        EXPECT_TRUE(BackWithFirmware().endsWith(QStringLiteral(" fw=33 image=") + sha));
        EXPECT_FALSE(TraceText().contains(QStringLiteral("DFU Error CheckSum!")));
    }
}

// Single bank: once the first object is executed the old application is
// gone, and a cut run leaves the band waiting in its bootloader.
TEST_F(DfuCli, SingleBankCutRunLeavesTheBandInItsBootloader)
{
    StartSim({QStringLiteral("--dfu-bank"), QStringLiteral("single"), QStringLiteral("--dfu-unplug-at"),
              QStringLiteral("14000")});
    const QByteArray image = RandomImage(20000, 62);
    const CliRun first = Cli({QStringLiteral("dfu"), Package(image, 34)});
    EXPECT_EQ(first.rc, 4) << qPrintable(first.err);
    const auto back = sim.WaitLine(QStringLiteral("dfu band=1"), 30000);
    EXPECT_TRUE(back.has_value()) << "the bootloader comes back, not the band";
    EXPECT_TRUE(TraceText().contains(QStringLiteral("dfu single bank: the old application is overwritten")));
    // Listed as a band in its bootloader.
    CliRun list;
    for (int i = 0; i < 50 && !list.out.contains(QStringLiteral("in its bootloader")); ++i) {
        QThread::msleep(100);
        list = Cli({QStringLiteral("list")});
    }
    EXPECT_EQ(list.rc, 0);
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("-\t")) && list.out.contains(QStringLiteral("\tin its bootloader")))
        << qPrintable(list.out);
}

// A band left in its bootloader (single bank, a run cut in the image) is
// updated there by the next dfu: over USB its DFU device, over the dongle and
// the agent the "DfuTarg" advertiser; no switch, what the bootloader kept
// resumed. (The agent lives as long as one wrendesk-cli run: its band starts
// in its bootloader, as the cut run would have left it.)
TEST_F(DfuCli, BandInItsBootloaderIsUpdatedThere)
{
    const QByteArray image = RandomImage(20000, 64);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    for (const char *link : {"usb", "dongle", "agent"}) {
        SCOPED_TRACE(link);
        const bool dongle = QLatin1String(link) == QLatin1String("dongle");
        const bool agent = QLatin1String(link) == QLatin1String("agent");
        sim.Stop();
        QFile::remove(tracePath);
        QStringList simArgs{QStringLiteral("--dfu-bank"), QStringLiteral("single"), QStringLiteral("--dfu-unplug-at"),
                            QStringLiteral("14000")};
        if (dongle) {
            ASSERT_NO_FATAL_FAILURE(StartSimBehindDongle(simArgs));
        } else if (agent) {
            const quint16 port = FreeTcpPort();
            ASSERT_NE(port, 0);
            QFile ini(work.filePath(QStringLiteral("WrenDesk.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray agent = simtest::AgentSection(
                port, {QStringLiteral("--dfu-waiting"), QStringLiteral("--hours"), QStringLiteral("0"),
                       QStringLiteral("--restart-ms"), QStringLiteral("500"), QStringLiteral("--trace"), tracePath});
            ASSERT_FALSE(agent.isEmpty());
            ini.write(agent);
        } else {
            ASSERT_NO_FATAL_FAILURE(StartSim(simArgs));
        }
        const QString zip = Package(image, 36);
        const QStringList iface{QStringLiteral("--interface"), QString::fromLatin1(link)};
        if (!agent) {
            const CliRun first = Cli(iface + QStringList{QStringLiteral("dfu"), zip});
            EXPECT_EQ(first.rc, 4) << qPrintable(first.err);
            // Announced when the band switched, then again after the cut.
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("dfu band=1"), 30000).has_value());
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("dfu band=1"), 30000).has_value()) << "left in its bootloader";
        }

        // Another command does not take it for a band (and does not wait for
        // a connection check it would never answer).
        const CliRun info = Cli(iface + QStringList{QStringLiteral("info")});
        EXPECT_EQ(info.rc, 3) << qPrintable(info.err);
        EXPECT_FALSE(info.err.contains(QStringLiteral("no reply"))) << qPrintable(info.err);

        const CliRun second = Cli(iface + QStringList{QStringLiteral("dfu"), zip});
        EXPECT_EQ(second.rc, 0) << qPrintable(second.err);
        EXPECT_TRUE(second.err.contains(QStringLiteral("waits in its bootloader"))) << qPrintable(second.err);
        if (agent) {
            // Nothing kept to resume; no band to switch.
            EXPECT_EQ(TraceText().count(QStringLiteral("restart into mode 4")), 0);
            EXPECT_TRUE(TraceText().contains(QStringLiteral("firmware version 36 image sha256 ") + sha));
            continue;
        }
        EXPECT_TRUE(second.err.contains(QStringLiteral("resumed the image at byte"))) << qPrintable(second.err);
        EXPECT_EQ(TraceText().count(QStringLiteral("restart into mode 4")), 1) << "no second switch";
        if (dongle) {
            const auto back = sim.WaitLine(QStringLiteral("back band=1"), 30000);
            EXPECT_EQ(back.value_or(QString()), QStringLiteral("back band=1 fw=36 image=") + sha);
        } else {
            EXPECT_TRUE(BackWithFirmware().endsWith(QStringLiteral(" fw=36 image=") + sha));
        }
    }
}

// With a public key the bootloader verifies the init packet's signature:
// Nordic's packages signed with the fixtures' key update, a package signed
// otherwise is refused at the init packet's execute.
TEST_F(DfuCli, SignatureCheckedWithThePublicKey)
{
    StartSim({QStringLiteral("--dfu-public-key"), kFixtures + QStringLiteral("/test_public_key.pem")});
    const QString zip = work.filePath(QStringLiteral("wr2_app_40k.zip"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/wr2_app_40k.zip"), zip));
    CliRun r = Cli({QStringLiteral("dfu"), zip});
    EXPECT_EQ(r.rc, 0) << qPrintable(r.err);
    EXPECT_TRUE(TraceText().contains(QStringLiteral("signature verified")));
    ASSERT_FALSE(BackWithFirmware().isEmpty());

    // Our test packages carry a signature made with no key of the bootloader's.
    r = Cli({QStringLiteral("dfu"), Package(RandomImage(12000, 63), 35)});
    EXPECT_EQ(r.rc, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DFU Ack Error!"))) << qPrintable(r.err);
    EXPECT_TRUE(TraceText().contains(QStringLiteral("signature does not verify")));
    EXPECT_EQ(TraceText().count(QStringLiteral("dfu single bank: the old application is overwritten")), 1)
        << "refused before any image object: the application is still there";
}

// Over the dongle a bootloader that stops answering ends the run with an
// ack timeout, and the dongle is reset before wrendesk-cli lets go of the port.
TEST_F(DfuCli, DongleIsResetAfterAnAckTimeoutBeforeTheToolExits)
{
    ASSERT_TRUE(work.isValid());
    tracePath = work.filePath(QStringLiteral("trace.txt"));
    ASSERT_TRUE(sim.Start({QStringLiteral("--dongle"), QStringLiteral("--dfu-silent"), QStringLiteral("--hours"),
                           QStringLiteral("0"), QStringLiteral("--restart-ms"), QStringLiteral("500"),
                           QStringLiteral("--trace"), tracePath},
                          0));
    ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
    const QString zip = work.filePath(QStringLiteral("wr2_app_40k.zip"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/wr2_app_40k.zip"), zip));
    const CliRun r = Cli({QStringLiteral("--interface"), QStringLiteral("dongle"), QStringLiteral("dfu"), zip});
    EXPECT_EQ(r.rc, 4) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DFU Ack Timeout!"))) << qPrintable(r.err);
    const QString trace = TraceText();
    // The last connection was the bootloader's; the reset came after it.
    const qsizetype connect = trace.lastIndexOf(QStringLiteral("AT AT+CON"));
    ASSERT_GE(connect, 0);
    EXPECT_GT(trace.lastIndexOf(QStringLiteral("AT AT+RESET")), connect) << qPrintable(trace.right(2000));
}
