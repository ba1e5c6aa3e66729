// wrendesk-cli archive report against a real SQLite archive in its working
// folder: a made day with known answers (the figures it prints), the PDF and
// PNG pages without a display, and the cases it refuses.
#include "archive/archive.h"
#include "sim/data_generator.h"
#include "tests/support/cli_run.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using wd::archive::CArchive;

namespace {

// The one day that has records. The tests pass it to the CLI as the literal 2026-07-01, and the
// "empty day" case relies on 2026-07-02 having none, so a new date here must be carried over to
// those strings.
const QDate kDay(2026, 7, 1);

// A stretch of consecutive seconds that share one heat index level.
struct Run {
    int seconds;
    uint8_t level;
};

// 1-second records of `runs` from `start` on, as the band stores them.
QByteArray Records(const QDateTime &start, const QList<Run> &runs)
{
    QByteArray out;
    uint32_t t = uint32_t(start.toSecsSinceEpoch());
    for (const Run &run : runs) {
        // t is not reset between runs, so they follow each other without a gap: with 600 s first,
        // the second run starts at start + 600.
        for (int i = 0; i < run.seconds; ++i, ++t) {
            wd::sim::Reading r;
            r.time = t;
            r.pulse = 100;
            r.temperature = 3000;
            r.humidity = 6000;
            // Only the time and this level vary; the other readings are constant, so the expected
            // figures follow from the run lengths alone.
            r.heatIndex = run.level;
            r.battery = 80;
            uint8_t rec[40];
            wd::sim::EncodeReading(r, false, rec);
            // The length is given because a record is binary and may hold zero bytes.
            out.append(reinterpret_cast<const char *>(rec), 40);
        }
    }
    return out;
}

// Each test gets a fresh archive in its own folder, filled through CArchive directly, and then
// runs the CLI as a separate process on that folder. The tests see only its exit code, its output
// and the files it leaves.
class ArchiveReportCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        auto archive = CArchive::Open(work.filePath(QStringLiteral("archive.sqlite")), &error);
        ASSERT_TRUE(archive) << qPrintable(error);
        // 10 min level 1, 5 min level 3, 1 min level 2, 2 min level 4, then
        // 20 s level 1 and 30 s level 3 (joined to the period before: less
        // than a minute apart).
        wd::archive::DownloadRecords d;
        d.serialNo = QStringLiteral("WR2TEST00001");
        d.downloadedMs = QDateTime(kDay, QTime(18, 0)).toMSecsSinceEpoch();
        d.source = QStringLiteral("made");
        wd::archive::KindRecords k;
        // Level 3 runs from 09:10:00 for 300 s. The 60 s at level 2 end that period, and level 4
        // opens the second at 09:16:00. The last 30 s at level 3 start at 09:18:20, after a gap of
        // only 20 s, so they still belong to the second period.
        k.data = Records(QDateTime(kDay, QTime(9, 0)), {{600, 1}, {300, 3}, {60, 2}, {120, 4}, {20, 1}, {30, 3}});
        d.kinds << k;
        wd::archive::ImportResult result;
        ASSERT_TRUE(archive->Import(d, &result, &error)) << qPrintable(error);
        // 600 + 300 + 60 + 120 + 20 + 30 seconds, one record each.
        ASSERT_EQ(result.added, 1130);
    }

    simtest::CliRun Cli(const QStringList &args)
    {
        // A platform that needs a display, and no display: the report draws offscreen anyway.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // env is a copy, so the test process keeps its own display settings.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return simtest::RunCli(devices.path(), work.path(), args, 60000, QString(), env);
    }

    QTemporaryDir work, devices;
};

TEST_F(ArchiveReportCli, WritesTheDaysReportAndPrintsItsFigures)
{
    const QString pdf = work.filePath(QStringLiteral("day.pdf"));
    const simtest::CliRun run = Cli({QStringLiteral("archive"), QStringLiteral("report"), QStringLiteral("--band"),
                                     QStringLiteral("WR2TEST00001"), QStringLiteral("--day"),
                                     QStringLiteral("2026-07-01"), QStringLiteral("-o"), pdf});
    ASSERT_EQ(run.rc, 0) << qPrintable(run.err);
    // 300 s + 30 s at level 3 and 120 s at level 4, in two periods.
    EXPECT_EQ(run.out.trimmed(), pdf + QStringLiteral("\t1130 1-second records\t0:07:30 at level 3 or above\t2 periods"))
        << qPrintable(run.out);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(5), QByteArray("%PDF-"));

    const QString png = work.filePath(QStringLiteral("day.png"));
    // The same report with -q: the page is still written, but the line of figures is not printed.
    const simtest::CliRun shot =
        Cli({QStringLiteral("-q"), QStringLiteral("archive"), QStringLiteral("report"), QStringLiteral("--band"),
             QStringLiteral("WR2TEST00001"), QStringLiteral("--day"), QStringLiteral("2026-07-01"), QStringLiteral("-o"),
             png});
    ASSERT_EQ(shot.rc, 0) << qPrintable(shot.err);
    EXPECT_TRUE(shot.out.isEmpty());
    // A PNG whose header (IHDR) says 1240 x 1754: an A4 page at 150 dpi.
    QFile p(png);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    // Enough for the 8-byte signature, the chunk's length and type (4 bytes each), then width at
    // offset 16 and height at 20, both big-endian.
    const QByteArray head = p.read(24);
    // Must stop the test on a short file, since be32 indexes up to byte 23.
    ASSERT_EQ(head.size(), 24);
    EXPECT_EQ(head.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](int at) {
        // The uint8_t casts prevent sign extension where char is signed. 1240 is stored as 00 00
        // 04 D8; a negative D8 would set all the upper bits.
        return (uint32_t(uint8_t(head[at])) << 24) | (uint32_t(uint8_t(head[at + 1])) << 16) |
            (uint32_t(uint8_t(head[at + 2])) << 8) | uint32_t(uint8_t(head[at + 3]));
    };
    EXPECT_EQ(be32(16), 1240u);
    EXPECT_EQ(be32(20), 1754u);
}

TEST_F(ArchiveReportCli, RefusesWhatItCannotReport)
{
    const QString out = work.filePath(QStringLiteral("r.pdf"));
    const QString a = QStringLiteral("archive"), r = QStringLiteral("report"), band = QStringLiteral("--band"),
                  day = QStringLiteral("--day"), o = QStringLiteral("-o"), sn = QStringLiteral("WR2TEST00001");
    // One refused command line: its exit code and a text its error output must contain. Here 2
    // goes with wrong arguments, 5 with a valid request that cannot be fulfilled.
    const struct {
        const char *name;
        QStringList args;
        int rc;
        const char *says;
    } cases[] = {
        {"no band", {a, r, day, QStringLiteral("2026-07-01"), o, out}, 2, "usage: archive report"},
        {"no day", {a, r, band, sn, o, out}, 2, "usage: archive report"},
        {"no file", {a, r, band, sn, day, QStringLiteral("2026-07-01")}, 2, "usage: archive report"},
        {"bad day", {a, r, band, sn, day, QStringLiteral("2026-7-1"), o, out}, 2, "--day takes"},
        {"text file", {a, r, band, sn, day, QStringLiteral("2026-07-01"), o, work.filePath(QStringLiteral("r.txt"))},
         2, ".pdf or .png"},
        {"--from", {a, r, band, sn, day, QStringLiteral("2026-07-01"), QStringLiteral("--from"),
                    QStringLiteral("2026-07-01"), o, out}, 2, "--from belongs to archive export"},
        {"--day elsewhere", {a, QStringLiteral("export"), band, sn, day, QStringLiteral("2026-07-01")}, 2,
         "--day belongs to archive report"},
        {"unknown band", {a, r, band, QStringLiteral("WR2NOBAND"), day, QStringLiteral("2026-07-01"), o, out}, 5,
         "WR2NOBAND"},
        {"empty day", {a, r, band, sn, day, QStringLiteral("2026-07-02"), o, out}, 5, "no 1-second or 1-minute records"},
        {"unwritable", {a, r, band, sn, day, QStringLiteral("2026-07-01"), o, QStringLiteral("/nonexistent-dir/r.pdf")},
         5, "/nonexistent-dir/r.pdf"},
    };
    for (const auto &c : cases) {
        const simtest::CliRun run = Cli(c.args);
        EXPECT_EQ(run.rc, c.rc) << c.name << ": " << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << c.name << ": " << qPrintable(run.err);
        // The cases share this path, so a file left by one would fail the later ones too.
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }

    // A folder without an archive: said so, and none is made.
    QTemporaryDir empty;
    // Calls RunCli directly because Cli() always uses the folder with the filled archive.
    const simtest::CliRun none = simtest::RunCli(
        devices.path(), empty.path(), {a, r, band, sn, day, QStringLiteral("2026-07-01"), o, out}, 60000);
    EXPECT_EQ(none.rc, 5);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no archive"))) << qPrintable(none.err);
    // CArchive::Open in SetUp creates the file when it is absent; a report must not do the same.
    EXPECT_FALSE(QFile::exists(QDir(empty.path()).filePath(QStringLiteral("archive.sqlite"))));
}

} // namespace
