// The archive through the real wrendesk-cli: a download against the real
// wr2sim is also archived (and a broken archive changes nothing of the
// download or its erase); several processes importing the same download at
// once into one archive, SQLite or the PostgreSQL server the test command
// started, keep each record once.
#include "archive_test_util.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/cli_run.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using simtest::CliRun;

constexpr uint32_t kStart = 1782917400; // 2026-07-01 23:50:00 in Tokyo

// Runs the wrendesk-cli program as a user would. The folder `work` holds WrenDesk.ini, the default
// archive.sqlite, the downloads and the simulator's summary, and the runs of one test share it, so
// a later command sees the archive an earlier one filled. `sim` plays the connected band.
class ArchiveCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a child process starts. CSV lines hold local time, so the test that writes
        // them and the program that reads them have to agree on the zone.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        ASSERT_TRUE(work.isValid());
    }
    void StartSim(const QStringList &args)
    {
        ASSERT_TRUE(sim.Start(args + QStringList{QStringLiteral("--summary-file"), SummaryPath()}))
            << "wr2sim did not start: " << qPrintable(simtest::SimPath());
    }
    QString SummaryPath() const { return work.filePath(QStringLiteral("summary.json")); }
    void WriteIni(const QString &body)
    {
        QFile f(work.filePath(QStringLiteral("WrenDesk.ini")));
        // Truncate makes the new settings replace the earlier ones entirely; a test may write the
        // file more than once.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body.toUtf8());
    }
    CliRun Cli(const QStringList &args)
    {
        // The simulator offers its device in the "devices" folder below its own, and the CLI is
        // pointed there instead of at real hardware.
        return simtest::RunCli(sim.DeviceDir() + QStringLiteral("/devices"), work.path(), args);
    }
    QJsonArray Bands()
    {
        // Asks the CLI itself for the band list, so the archive is read by a process other than
        // the one that wrote it.
        const CliRun run = Cli({QStringLiteral("--json"), QStringLiteral("archive"), QStringLiteral("bands")});
        EXPECT_EQ(run.rc, 0) << qPrintable(run.err);
        return QJsonDocument::fromJson(run.out.toUtf8()).array();
    }
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray WithoutLastLine(QByteArray csv)
    {
        // Removes the last CR LF first, so that lastIndexOf finds the end of the line before the
        // trailer and the trailer is cut.
        csv.chop(2);
        return csv.left(csv.lastIndexOf('\n') + 1);
    }

    QTemporaryDir work;
    simtest::SimProcess sim;
};

// Downloads with --erase and without a settings file, so the archive is at its defaults. The
// record count and the exports are then compared with the CSV files of the same download.
TEST_F(ArchiveCli, CompletedDownloadIsAlsoArchivedAndExportsAsItsFiles)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("1")});
    const QString dir = work.filePath(QStringLiteral("out"));
    const CliRun run = Cli({QStringLiteral("download"), QStringLiteral("--dir"), dir, QStringLiteral("--erase")});
    ASSERT_EQ(run.rc, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("archive: WR2SIM000001: "))) << qPrintable(run.err);
    ASSERT_TRUE(QFileInfo::exists(work.filePath(QStringLiteral("archive.sqlite"))));

    const QJsonArray bands = Bands();
    ASSERT_EQ(bands.size(), 1);
    const QJsonObject band = bands[0].toObject();
    EXPECT_EQ(band[QStringLiteral("serial")].toString(), QStringLiteral("WR2SIM000001"));
    // Every 1-second, 1-minute and user record (motion only when configured).
    qint64 expected = 0;
    // A file has one line feed per record plus those of header and trailer, hence the 2. The
    // motion file is left out, as the default settings do not archive it.
    for (const char *suffix : {"_1s.csv", "_1m.csv", "_user.csv"})
        for (const QString &f : QDir(dir).entryList({QStringLiteral("*") + QLatin1String(suffix)}))
            expected += Read(QDir(dir).filePath(f)).count('\n') - 2;
    // Guards against an empty comparison: one hour of 1-second records alone is 3600, and the
    // other kinds come on top.
    EXPECT_GT(expected, 3600);
    EXPECT_EQ(band[QStringLiteral("records")].toInteger(), expected);

    for (const auto &[suffix, kind] : {std::pair{"_1s.csv", "1s"}, std::pair{"_1m.csv", "1m"}}) {
        const QStringList files = QDir(dir).entryList({QStringLiteral("*") + QLatin1String(suffix)});
        // The download makes one file of a kind, so files[0] below is the right one to compare.
        ASSERT_EQ(files.size(), 1);
        const QString out = work.filePath(QStringLiteral("export") + QLatin1String(suffix));
        const CliRun exp = Cli({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--band"),
                                QStringLiteral("WR2SIM000001"), QStringLiteral("--kind"), QLatin1String(kind),
                                QStringLiteral("-o"), out});
        ASSERT_EQ(exp.rc, 0) << qPrintable(exp.err);
        // Only the trailer may differ, as it carries the closing time of the export.
        EXPECT_EQ(WithoutLastLine(Read(out)), WithoutLastLine(Read(QDir(dir).filePath(files[0])))) << suffix;
    }

    // The erase went as always: a second download finds the band empty.
    const CliRun again = Cli({QStringLiteral("download"), QStringLiteral("--dir"), work.filePath(QStringLiteral("again"))});
    // An empty band is not an error: the program ends with 0 and says so in its output.
    EXPECT_EQ(again.rc, 0);
    EXPECT_TRUE(again.out.contains(QStringLiteral("no stored data")));
}

// The archive is an extra to the download: when it fails, the exit code, the files and the erase
// must be as without it. The second half checks the same download with the archive switched off.
TEST_F(ArchiveCli, ArchiveThatCannotBeUsedChangesNothingOfTheDownloadOrItsErase)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("1")});
    // No folder can be made under /proc, so opening the archive fails whatever rights the test
    // runs with.
    WriteIni(QStringLiteral("[Archive]\r\nDatabase=/proc/no-such-folder/archive.sqlite\r\n"));
    const QString dir = work.filePath(QStringLiteral("out"));
    const CliRun run = Cli({QStringLiteral("download"), QStringLiteral("--dir"), dir, QStringLiteral("--erase")});
    ASSERT_EQ(run.rc, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("archive: import failed, the download is unchanged: ")))
        << qPrintable(run.err);
    // The simulator's own count of the records it held, independent of what the CLI reports.
    const QJsonArray kinds =
        QJsonDocument::fromJson(Read(SummaryPath())).object()[QStringLiteral("bands")].toArray().at(0).toObject()
            [QStringLiteral("kinds")]
            .toArray();
    ASSERT_EQ(kinds.size(), 4);
    // In the order of the summary's kinds, since the same index is used for both.
    static const char *suffix[] = {"_1s.csv", "_96ms.csv", "_1m.csv", "_user.csv"};
    for (int i = 0; i < 4; ++i) {
        const QStringList files = QDir(dir).entryList({QStringLiteral("*") + QLatin1String(suffix[i])});
        ASSERT_EQ(files.size(), 1) << suffix[i];
        EXPECT_EQ(Read(QDir(dir).filePath(files[0])).count('\n') - 2,
                  kinds[i].toObject()[QStringLiteral("records")].toInt())
            << suffix[i];
    }
    // The erase took place although the archive failed; the band has nothing left.
    const CliRun again = Cli({QStringLiteral("download"), QStringLiteral("--dir"), work.filePath(QStringLiteral("again"))});
    EXPECT_TRUE(again.out.contains(QStringLiteral("no stored data")));

    // Switched off: no archive at all.
    WriteIni(QStringLiteral("[Archive]\r\nEnabled=0\r\n"));
    // The first simulator's band is erased by now, so a new one supplies data. RunCli is called
    // directly because Cli() is tied to `sim`.
    simtest::SimProcess second;
    ASSERT_TRUE(second.Start({QStringLiteral("--hours"), QStringLiteral("1")}));
    const CliRun off = simtest::RunCli(second.DeviceDir() + QStringLiteral("/devices"), work.path(),
                                       {QStringLiteral("download"), QStringLiteral("--dir"),
                                        work.filePath(QStringLiteral("off"))});
    ASSERT_EQ(off.rc, 0) << qPrintable(off.err);
    EXPECT_FALSE(off.err.contains(QStringLiteral("archive:")));
    // The earlier run was pointed at /proc, so a file here could only come from the run with
    // Enabled=0.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("archive.sqlite"))));
}

// Several stations importing the same download at once: each record once.
class ArchiveConcurrentImport : public ArchiveCli, public ::testing::WithParamInterface<const char *> {};

// Four processes import overlapping files into one archive at the same time. Checked are the sum
// of what they report as new, the band's count, the plot series and the export.
TEST_P(ArchiveConcurrentImport, ProcessesImportingOneDownloadAtOnceKeepEachRecordOnce)
{
    const bool pg = QLatin1String(GetParam()) == QLatin1String("postgres");
    if (pg && wdtest::PostgresUrl().isEmpty())
        GTEST_SKIP() << "PostgreSQL not started by the test command (WD_TEST_PG_URL unset): skipped";
    // SQLite needs no settings: the default archive.sqlite in the fresh work folder is used by the
    // four processes alike.
    if (pg) {
        QString e;
        ASSERT_TRUE(wdtest::ResetPostgres(&e)) << e.toStdString();
        WriteIni(QStringLiteral("[Archive]\r\nDatabase=%1\r\n").arg(wdtest::PostgresUrl()));
    }
    // Two downloads of one band that overlap by an hour.
    const QString a = work.filePath(QStringLiteral("WR2P0001_20260702020000_1s.csv"));
    const QString b = work.filePath(QStringLiteral("WR2P0001_20260702030000_1s.csv"));
    // File a covers seconds 0 to 7199 and file b seconds 3600 to 10799, together 10800 different
    // seconds.
    ASSERT_TRUE(wdtest::WriteDownloadCsv(a, 0, false, wdtest::SecondsRecords(kStart, 7200), "WR2P0001",
                                         time_t(kStart + 7200)));
    ASSERT_TRUE(wdtest::WriteDownloadCsv(b, 0, false, wdtest::SecondsRecords(kStart + 3600, 7200), "WR2P0001",
                                         time_t(kStart + 10800)));
    // The same file twice, the overlapping one, and both in one call: 36000 rows are offered for
    // 10800 records.
    const QStringList sets[] = {{a}, {a}, {b}, {a, b}};
    std::vector<std::unique_ptr<QProcess>> procs;
    for (const QStringList &files : sets) {
        auto p = std::make_unique<QProcess>();
        simtest::PrepareCli(*p, work.filePath(QStringLiteral("nodevices")), work.path());
        procs.push_back(std::move(p));
        // The processes are started here and waited for in the next loop; waiting here would run
        // them one after another. The pointer was moved into the vector, hence back().
        procs.back()->start(simtest::CliPath(), QStringList{QStringLiteral("archive"), QStringLiteral("import")} + files);
    }
    qint64 added = 0;
    for (auto &p : procs) {
        const CliRun r = simtest::FinishCli(*p, 120000);
        // None may fail because another one holds the database.
        ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
        const auto m = QRegularExpression(QStringLiteral("total: \\d+ rows taken, 0 skipped, (\\d+) new")).match(r.out);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(r.out);
        added += m.captured(1).toLongLong();
    }
    // Each record may be counted as new by one process only, so the sum over the four is exactly
    // the number of different seconds.
    EXPECT_EQ(added, 10800);
    const QJsonArray bands = Bands();
    ASSERT_EQ(bands.size(), 1);
    EXPECT_EQ(bands[0].toObject()[QStringLiteral("records")].toInteger(), 10800);

    // What a plot draws of the band holds each second once, too.
    {
        QString e;
        auto archive = wd::archive::CArchive::Open(pg ? wdtest::PostgresUrl() : work.filePath(QStringLiteral("archive.sqlite")), &e);
        ASSERT_TRUE(archive) << e.toStdString();
        wd::data::PlotSeries series;
        ASSERT_TRUE(archive->LoadSeries(QStringLiteral("WR2P0001"), 0, qint64(kStart + 20000) * 1000,
                                        wd::archive::RecordKind::Seconds, &series, &e));
        // The plot series is checked apart from the record count: simultaneous imports must not
        // lose or double points there either.
        ASSERT_EQ(series.Count(), 10800);
        for (int i = 0; i < series.Count(); ++i)
            ASSERT_EQ(series.times[i], (qint64(kStart) + i) * 1000);
    }
    // Without -o the export goes to standard output. Only 1-second records were imported, so the
    // lines are one unbroken run of seconds.
    const CliRun exp = Cli({QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--band"),
                            QStringLiteral("WR2P0001"), QStringLiteral("--format"), QStringLiteral("jsonl")});
    ASSERT_EQ(exp.rc, 0) << qPrintable(exp.err);
    const QList<QByteArray> lines = exp.out.toUtf8().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 10800);
    qint64 prev = -1;
    for (const QByteArray &line : lines) {
        const qint64 stamp = QJsonDocument::fromJson(line).object()[QStringLiteral("stamp")].toInteger();
        // The first stamp must be the start (prev is still -1), and each later one exactly a
        // second after the one before, which rules out gaps, doubles and wrong order.
        ASSERT_EQ(stamp, prev < 0 ? kStart : prev + 1);
        prev = stamp;
    }
}

// Runs the test once per engine and names it after the engine.
INSTANTIATE_TEST_SUITE_P(Engines, ArchiveConcurrentImport, ::testing::Values("sqlite", "postgres"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
