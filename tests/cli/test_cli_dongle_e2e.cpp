// wrendesk-cli --interface dongle against wr2sim --dongle: the scanned bands,
// choosing one by name or address, and a stored-data download through the
// dongle that matches the USB download of the same simulated band.
#include "tests/support/cli_run.h"
#include "tests/sim/sim_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using simtest::CliRun;

CliRun Cli(const QString &deviceDir, const QString &workDir, const QStringList &args)
{
    return simtest::RunCli(deviceDir, workDir, args);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files of `dir` with `suffix`, by name order.
QStringList FilesEnding(const QString &dir, const QString &suffix)
{
    QStringList out;
    for (const QString &f : QDir(dir).entryList(QDir::Files, QDir::Name))
        if (f.endsWith(suffix))
            out << QDir(dir).filePath(f);
    return out;
}

class CliDongle : public ::testing::Test {
protected:
    void StartDongle(simtest::SimProcess &sim, QStringList args)
    {
        args << QStringLiteral("--dongle");
        ASSERT_TRUE(sim.Start(args, 0)) << "wr2sim did not start: " << qPrintable(simtest::SimPath());
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
    }
    static QString Devices(simtest::SimProcess &sim) { return sim.DeviceDir() + QStringLiteral("/devices"); }

    QTemporaryDir work;
};

} // namespace

TEST_F(CliDongle, ListsTheScannedBandsAndPicksOneByNameOrAddress)
{
    simtest::SimProcess sim;
    ASSERT_NO_FATAL_FAILURE(StartDongle(sim,
                                        {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--foreign"),
                                         QStringLiteral("3"), QStringLiteral("--hours"), QStringLiteral("0")}));
    const QString dev = Devices(sim);
    const QStringList dongle = {QStringLiteral("--interface"), QStringLiteral("dongle")};

    const CliRun list = Cli(dev, work.path(), dongle + QStringList{QStringLiteral("list")});
    ASSERT_EQ(list.rc, 0) << qPrintable(list.err);
    EXPECT_EQ(list.out, QStringLiteral("0\tWRN-WR2SIM000001\tD0A1B2C30001\n1\tWRN-WR2SIM000002\tD0A1B2C30002\n"));

    // Two bands and no --device: nothing is connected.
    EXPECT_EQ(Cli(dev, work.path(), dongle + QStringList{QStringLiteral("info")}).rc, 3);
    EXPECT_EQ(Cli(dev, work.path(),
                  dongle + QStringList{QStringLiteral("--device"), QStringLiteral("Phone 1"), QStringLiteral("info")})
                  .rc,
              3);

    for (const QString &pick :
         {QStringLiteral("d0a1b2c30002"), QStringLiteral("WRN-WR2SIM000002"), QStringLiteral("1")}) {
        const CliRun info = Cli(
            dev, work.path(),
            dongle + QStringList{QStringLiteral("--json"), QStringLiteral("--device"), pick, QStringLiteral("info")});
        ASSERT_EQ(info.rc, 0) << qPrintable(pick) << qPrintable(info.err);
        EXPECT_TRUE(info.out.contains(QStringLiteral("\"serial\":\"WR2SIM000002\""))) << qPrintable(info.out);
    }
}

TEST_F(CliDongle, DownloadThroughTheDongleMatchesTheUsbDownload)
{
    // The same band (same serial, seed and shift) once on USB, once behind
    // the dongle.
    const QStringList band = {QStringLiteral("--hours"), QStringLiteral("0.3"), QStringLiteral("--seed"),
                              QStringLiteral("7")};
    const QString ini = work.filePath(QStringLiteral("WrenDesk.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[FlagInfo]\r\nSaveBinFlag=1\r\n");
    }
    QString dirs[2];
    for (int run = 0; run < 2; ++run) {
        simtest::SimProcess sim;
        QStringList args = band;
        QStringList cli = {QStringLiteral("-q"), QStringLiteral("--ini"), ini};
        if (run == 0) {
            ASSERT_TRUE(sim.Start(args));
        } else {
            ASSERT_NO_FATAL_FAILURE(StartDongle(sim, args));
            cli << QStringLiteral("--interface") << QStringLiteral("dongle");
        }
        dirs[run] = work.filePath(run == 0 ? QStringLiteral("usb") : QStringLiteral("dongle"));
        ASSERT_TRUE(QDir().mkpath(dirs[run]));
        const CliRun r = Cli(Devices(sim), dirs[run],
                             cli + QStringList{QStringLiteral("download"), QStringLiteral("--dir"), dirs[run]});
        ASSERT_EQ(r.rc, 0) << run << qPrintable(r.err);
    }

    // The raw copies are byte for byte the same.
    const QStringList usbRaw = FilesEnding(dirs[0], QStringLiteral(".bin"));
    const QStringList dongleRaw = FilesEnding(dirs[1], QStringLiteral(".bin"));
    ASSERT_EQ(usbRaw.size(), 4);
    ASSERT_EQ(dongleRaw.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QFileInfo(usbRaw[i]).fileName().left(4), QFileInfo(dongleRaw[i]).fileName().left(4));
        EXPECT_FALSE(ReadAll(usbRaw[i]).isEmpty());
        EXPECT_TRUE(ReadAll(usbRaw[i]) == ReadAll(dongleRaw[i])) << qPrintable(usbRaw[i]);
    }
    // The CSV files too, up to the time in their identification trailer.
    for (const char *suffix : {"_1s.csv", "_96ms.csv", "_1m.csv", "_user.csv"}) {
        const QStringList u = FilesEnding(dirs[0], QLatin1String(suffix)),
                          d = FilesEnding(dirs[1], QLatin1String(suffix));
        ASSERT_EQ(u.size(), 1) << suffix;
        ASSERT_EQ(d.size(), 1) << suffix;
        QByteArray a = ReadAll(u[0]), b = ReadAll(d[0]);
        const qsizetype ta = a.lastIndexOf("*serial number,"), tb = b.lastIndexOf("*serial number,");
        ASSERT_GT(ta, 0) << suffix;
        EXPECT_TRUE(a.left(ta) == b.left(tb)) << suffix;
    }
}

// A dongle that answers a connect only in part, or not at all, leaves the
// connection waiting; the tool gives up after its reply timeout instead of
// hanging, and says so with the link exit status.
TEST_F(CliDongle, ConnectLeftWaitingEndsWithTheLinkStatus)
{
    for (const QStringList &fault : {QStringList{QStringLiteral("--dongle-partial"), QStringLiteral("CON")},
                                     QStringList{QStringLiteral("--connect-silent")}}) {
        simtest::SimProcess sim;
        ASSERT_NO_FATAL_FAILURE(StartDongle(sim, fault + QStringList{QStringLiteral("--hours"), QStringLiteral("0")}));
        const CliRun r = Cli(Devices(sim), work.path(),
                             {QStringLiteral("--interface"), QStringLiteral("dongle"), QStringLiteral("--timeout"),
                              QStringLiteral("3"), QStringLiteral("info")});
        EXPECT_EQ(r.rc, 4) << qPrintable(fault.join(u' ')) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("no reply"))) << qPrintable(r.err);
    }
}
