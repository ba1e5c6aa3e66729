// The archive against the real engines: SQLite in a scratch folder always,
// and the PostgreSQL server the test command started (WD_TEST_PG_URL). The
// same cases run on both: one schema, one import.
#include "archive_test_util.h"

#include "archive/archive_import.h"

#include <QDir>
#include <QFileInfo>
#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using wd::archive::CArchive;
using wd::archive::RecordKind;

namespace {

// 2026-07-01 23:50:00 in Tokyo.
constexpr uint32_t kStart = 1782917400;

// Each test runs once per engine named by GetParam(). SetUp fixes the time zone, picks m_location
// (a file in the scratch folder or the server's URL) and opens m_archive on it. The test bodies
// write CSV files into m_dir, import them and compare what the archive gives back. m_archive is
// declared after m_dir, so it is destroyed first, before the scratch folder with its database file
// is removed.
class ArchiveTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // The CSV lines carry local time, and the expected days and time texts below are Tokyo's,
        // so the zone has to be set before a record is formatted or parsed. tzset makes the C
        // library take the new value.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        ASSERT_TRUE(m_dir.isValid());
        if (Postgres()) {
            // Must come before the reset, which needs a URL. A skip in SetUp also keeps the test
            // body from running, so the null m_archive is not touched.
            if (wdtest::PostgresUrl().isEmpty())
                GTEST_SKIP() << "PostgreSQL not started by the test command (WD_TEST_PG_URL unset): skipped";
            QString e;
            // The PostgreSQL database outlives a test, unlike the scratch folder, so what an
            // earlier test imported has to go before the archive is opened.
            ASSERT_TRUE(wdtest::ResetPostgres(&e)) << e.toStdString();
            m_location = wdtest::PostgresUrl();
        } else {
            m_location = m_dir.filePath(QStringLiteral("archive.sqlite"));
        }
        m_archive = Open();
        ASSERT_TRUE(m_archive);
    }
    bool Postgres() const { return QLatin1String(GetParam()) == QLatin1String("postgres"); }
    // Opens the archive at m_location, also for tests that closed it and want it back. A failure
    // gives null and is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value; the caller has to ASSERT the pointer itself.
    std::unique_ptr<CArchive> Open()
    {
        QString e;
        auto a = CArchive::Open(m_location, &e);
        EXPECT_TRUE(a) << e.toStdString();
        return a;
    }
    QString File(const QString &name) const { return m_dir.filePath(name); }
    // A connection of the test's own to the archive's database, beside the
    // archive's (to change it behind the archive's back).
    QSqlDatabase RawConnection(const QString &name) const
    {
        // Qt keeps connections by name for the whole process. The caller opens and closes this
        // one, and removes it under the same name once its handles and queries are gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(Postgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (Postgres()) {
            const QUrl url(m_location);
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setUserName(url.userName());
            // The URL's path starts with a slash: "/site" gives the database name "site".
            db.setDatabaseName(url.path().mid(1));
        } else {
            db.setDatabaseName(m_location);
        }
        return db;
    }
    // A trigger of the database refuses the 1-minute record at `refused`
    // (the archive's own statements fail as on a broken engine).
    void RefuseMinuteRecord(qint64 refused)
    {
        {
            // The inner block ends the life of the handle and the query before removeDatabase
            // below; Qt complains about a connection still in use otherwise.
            QSqlDatabase db = RawConnection(QStringLiteral("trigger"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            if (Postgres()) {
                // The reset drops the tables, and the trigger goes with them, but the function
                // stays in the database. OR REPLACE lets the next test define it again with
                // another second. The second is compared with records.ts, which is in seconds,
                // unlike the milliseconds of the archive's calls.
                ASSERT_TRUE(q.exec(QStringLiteral("CREATE OR REPLACE FUNCTION wd_refuse() RETURNS trigger AS $$ BEGIN "
                                                  "IF NEW.kind = 2 AND NEW.ts = %1 THEN RAISE EXCEPTION 'refused'; END IF; "
                                                  "RETURN NEW; END $$ LANGUAGE plpgsql")
                                       .arg(refused)))
                    << q.lastError().text().toStdString();
                ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER wd_refuse BEFORE INSERT ON records FOR EACH ROW "
                                                  "EXECUTE FUNCTION wd_refuse()")));
            } else {
                // ABORT undoes just the failing statement and leaves SQLite's transaction open, so
                // what went in earlier disappears only if the archive itself rolls back. The text
                // 'refused' is what the tests look for in the reported error.
                ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER wd_refuse BEFORE INSERT ON records WHEN NEW.kind = 2 AND "
                                                  "NEW.ts = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                       .arg(refused)));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("trigger"));
    }
    // Runs one statement on the test's own connection: its first value, or -1.
    qint64 Raw(const QString &sql)
    {
        // A failed statement and one that returns no row, such as DROP TRIGGER, both leave -1, so
        // a count of 0 stays distinct from no answer.
        qint64 n = -1;
        {
            QSqlDatabase db = RawConnection(QStringLiteral("raw"));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                n = q.value(0).toLongLong();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        return n;
    }
    // Writes a download of one band: its 1-second and 1-minute files.
    QStringList Download(const std::string &serial, uint32_t start, int seconds, const QString &stamp,
                         bool siMode = false)
    {
        // The name is serial, stamp and kind, such as WR2A0001_20260701235000_1s.csv. The stamp
        // goes into the name only; the closing time in the trailer is start + seconds.
        const QString base = QString::fromStdString(serial) + QLatin1Char('_') + stamp;
        const QString s = File(base + QStringLiteral("_1s.csv"));
        const QString m = File(base + QStringLiteral("_1m.csv"));
        EXPECT_TRUE(wdtest::WriteDownloadCsv(s, 0, siMode, wdtest::SecondsRecords(start, seconds), serial,
                                             time_t(start + uint32_t(seconds))));
        // One 1-minute record per full minute: 600 seconds give 10 records, 60 seconds apart.
        EXPECT_TRUE(wdtest::WriteDownloadCsv(m, 2, siMode, wdtest::SecondsRecords(start, seconds / 60, 60), serial,
                                             time_t(start + uint32_t(seconds))));
        // The order matters to the callers: index 0 of the reports is the 1-second file, index 1
        // the 1-minute file.
        return {s, m};
    }
    // The band's record count over its kinds together, taken from the archive's band list. -1
    // means the band is not listed, which the tests of refused imports tell apart from a band with
    // 0 records.
    qint64 Records(const QString &serial)
    {
        for (const auto &b : m_archive->Bands())
            if (b.serialNo == serial)
                return b.records;
        return -1;
    }
    // Exports one kind of one band into memory. The bounds are milliseconds since 1970, and the
    // default range takes in everything the tests write; half the largest value leaves room for
    // adding to the bound without overflow.
    QByteArray ExportCsv(const QString &serial, RecordKind kind, qint64 from = 0,
                         qint64 to = std::numeric_limits<qint64>::max() / 2)
    {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        QString e;
        EXPECT_TRUE(m_archive->Export(serial, from, to, kind, CArchive::ExportFormat::Csv, &buf, &e))
            << e.toStdString();
        return buf.data();
    }

    QTemporaryDir m_dir;
    QString m_location;
    std::unique_ptr<CArchive> m_archive;
};

// Cuts the trailer, whose closing time differs between a download and an export. The input has to
// end with CR LF: chop removes that pair, so the last LF found is the one before the trailer.
// "a\r\nb\r\n" becomes "a\r\nb", its LF is at 2, and the first 3 bytes "a\r\n" are returned.
QByteArray WithoutLastLine(QByteArray csv)
{
    csv.chop(2);
    return csv.left(csv.lastIndexOf('\n') + 1);
}

// Imports one download twice, then a second one that overlaps it, and checks the counts, the plot
// series and the band's summary after that.
TEST_P(ArchiveTest, SameImportTwiceAndOverlappingDownloadsKeepEachRecordOnce)
{
    QList<wd::archive::FileImportReport> reports;
    QString e;
    const QStringList first = Download("WR2A0001", kStart, 600, QStringLiteral("20260701235000"));
    ASSERT_TRUE(m_archive->ImportFiles(first, false, &reports, &e)) << e.toStdString();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].rowsTaken, 600);
    EXPECT_EQ(reports[0].rowsSkipped, 0);
    EXPECT_EQ(reports[0].added, 600);
    EXPECT_EQ(reports[1].rowsTaken, 10);
    // 600 1-second and 10 1-minute records: the same times in two kinds count as different
    // records.
    EXPECT_EQ(Records(QStringLiteral("WR2A0001")), 610);

    ASSERT_TRUE(m_archive->ImportFiles(first, false, &reports, &e)) << e.toStdString();
    EXPECT_EQ(reports[0].rowsTaken, 600);
    // rowsTaken counts the valid rows of a file, added only those the archive did not have yet, so
    // a repeated import takes 600 rows and adds none.
    EXPECT_EQ(reports[0].added + reports[1].added, 0);
    EXPECT_EQ(Records(QStringLiteral("WR2A0001")), 610);

    // A later download that repeats the last five minutes.
    const QStringList second = Download("WR2A0001", kStart + 300, 600, QStringLiteral("20260702000000"));
    ASSERT_TRUE(m_archive->ImportFiles(second, false, &reports, &e)) << e.toStdString();
    // The second file covers seconds 300 to 899; 300 to 599 are in the archive already, which
    // leaves 300 new ones.
    EXPECT_EQ(reports[0].added, 300);
    // The 1-minute records overlap as well: the first download has minutes 0 to 9, the second
    // minutes 5 to 14, together 15.
    EXPECT_EQ(Records(QStringLiteral("WR2A0001")), 900 + 15);

    wd::data::PlotSeries series;
    ASSERT_TRUE(m_archive->LoadSeries(QStringLiteral("WR2A0001"), 0, qint64(kStart + 10000) * 1000,
                                      RecordKind::Seconds, &series, &e))
        << e.toStdString();
    ASSERT_EQ(series.Count(), 900);
    // Steps of exactly one second show that the join of the two downloads at second 600 left
    // neither a gap nor a double point.
    for (int i = 1; i < series.Count(); ++i)
        ASSERT_EQ(series.times[i] - series.times[i - 1], 1000);
    EXPECT_EQ(series.times.first(), qint64(kStart) * 1000);
    // Record 7 of the first download: temperature 2500 - 7 hundredths, pulse 67, heat index 2.
    const auto &q = wd::data::PlotQuantities();
    ASSERT_EQ(series.columns.size(), q.size());
    // The series holds scaled values: 2493 hundredths come out as 24.93.
    EXPECT_DOUBLE_EQ(series.Values(wd::data::PlotQuantity::Temperature)[7], 24.93);
    // Humidity rises with the record's index: 5000 + 7 hundredths.
    EXPECT_DOUBLE_EQ(series.Values(wd::data::PlotQuantity::Humidity)[7], 50.07);
    EXPECT_DOUBLE_EQ(series.Values(wd::data::PlotQuantity::Pulse)[7], 67);
    EXPECT_DOUBLE_EQ(series.Values(wd::data::PlotQuantity::HeatIndex)[7], 2);
    // The battery value falls by one per record here: 100 - 7.
    EXPECT_DOUBLE_EQ(series.Values(wd::data::PlotQuantity::Battery)[7], 93);

    const auto bands = m_archive->Bands();
    ASSERT_EQ(bands.size(), 1);
    EXPECT_EQ(bands[0].firstRecordMs, qint64(kStart) * 1000);
    // The last record is at 300 + 600 - 1 = 899 seconds after the start.
    EXPECT_EQ(bands[0].lastRecordMs, qint64(kStart + 899) * 1000);
    // The download time is the trailer's closing time, start + 300 + 600. The stamp in the second
    // file's name says 00:00:00, which would be start + 600.
    EXPECT_EQ(bands[0].lastDownloadMs, qint64(kStart + 900) * 1000);
    // 23:50 to 00:05 in Tokyo: two days.
    EXPECT_EQ(m_archive->Days(QStringLiteral("WR2A0001")),
              (QList<QDate>{QDate(2026, 7, 1), QDate(2026, 7, 2)}));
}

// Imports a download in each header mode and compares the export with the imported files byte for
// byte, then checks a partial range and the JSON lines form.
TEST_P(ArchiveTest, ExportGivesTheDownloadsOwnFileBackInBothModes)
{
    // Export is not told the mode, so the archive has to know from the import which header the
    // band's files had. The two modes use two serial numbers, and both bands stay in the archive
    // for the checks after the loop.
    for (bool siMode : {false, true}) {
        const std::string serial = siMode ? "WR2SI001" : "WR2PP001";
        const QStringList files = Download(serial, kStart, 180, QStringLiteral("20260701235300"), siMode);
        QString e;
        ASSERT_TRUE(m_archive->ImportFiles(files, false, nullptr, &e)) << e.toStdString();
        for (int k = 0; k < 2; ++k) {
            QFile f(files[k]);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray exported =
                ExportCsv(QString::fromStdString(serial), k == 0 ? RecordKind::Seconds : RecordKind::Minutes);
            // Everything but the trailer's closing time, which is the export's own.
            EXPECT_EQ(WithoutLastLine(exported), WithoutLastLine(f.readAll())) << serial << " kind " << k;
            // The export ends with a line feed, so split gives an empty last piece. With n line
            // feeds the trailer is piece n - 1.
            EXPECT_TRUE(exported.split('\n').at(exported.count('\n') - 1).startsWith("*serial number," + serial + ",timestamp,"));
        }
    }
    // A range: the second minute only.
    const QByteArray part = ExportCsv(QStringLiteral("WR2PP001"), RecordKind::Seconds, qint64(kStart + 60) * 1000,
                                      qint64(kStart + 119) * 1000);
    // Both bounds belong to the range: seconds 60 to 119 are 60 lines, and header and trailer make
    // 62.
    EXPECT_EQ(part.count('\n'), 62);

    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QString e;
    ASSERT_TRUE(m_archive->Export(QStringLiteral("WR2SI001"), 0, qint64(kStart + 1) * 1000, RecordKind::Seconds,
                                  CArchive::ExportFormat::Jsonl, &buf, &e));
    const QList<QByteArray> lines = buf.data().trimmed().split('\n');
    // The records at the start and one second later, the upper bound included. This format has
    // neither header nor trailer.
    ASSERT_EQ(lines.size(), 2);
    // The fields keep the record's raw integers, so the temperature is 2499 here and not 24.99 as
    // in a plot series. Time_stamp is the local time of stamp, start + 1.
    EXPECT_EQ(lines[1], QByteArray("{\"Average_pulse\":61,\"BMA\":65534,\"Battery_remain\":99,\"Blood_index\":-1,"
                                   "\"Circumstance level\":2,\"Circumstance value\":1,\"Delta_h\":-1,\"Drop_flag\":-1,"
                                   "\"Heat_index\":1,\"Humidity\":5001,\"Latitude\":356812346,\"Longitude\":-1397654322,"
                                   "\"Max_heat_index\":9,\"Reserved\":3,\"Status_level\":1,\"Status_value\":1,"
                                   "\"Temperature\":2499,\"Time_stamp\":\"2026-07-01 23:50:01\",\"kind\":\"1s\","
                                   "\"serial\":\"WR2SI001\",\"stamp\":1782917401}"));
}

// Covers four kinds of damaged input: a file marked incomplete, a file cut short, a download with
// one unreadable file, and a file of another sort. The first two give up their good rows; the last
// two make the import fail as a whole.
TEST_P(ArchiveTest, IncompleteAndCutFilesAreTakenAsFarAsTheyGo)
{
    const QString incomplete = File(QStringLiteral("WR2C0001_20260701235000_1s.csv"));
    // The last argument adds an "*incomplete" line after the trailer. It is not counted as a
    // skipped row below, nor are the header and the trailer.
    ASSERT_TRUE(wdtest::WriteDownloadCsv(incomplete, 0, false, wdtest::SecondsRecords(kStart, 50), "WR2C0001",
                                         time_t(kStart + 60), true));
    // A file cut while it was written: no trailer, half a line at the end,
    // and one line that is no record.
    const QString cut = File(QStringLiteral("WR2C0001_20260702000000_1s.csv"));
    ASSERT_TRUE(wdtest::WriteDownloadCsv(cut, 0, false, wdtest::SecondsRecords(kStart + 600, 20), "WR2C0001",
                                         time_t(kStart + 700)));
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        // Replaces the trailer with three bad lines: a valid time with too few fields, a line
        // without a time, and half a line without a line end.
        all = all.left(all.lastIndexOf("*serial")) + "2026-07-02 00:05:00,1,2,3\r\nnot,a,record\r\n2026-07-02 00:0";
        f.resize(0);
        f.write(all);
    }
    QList<wd::archive::FileImportReport> reports;
    QString e;
    ASSERT_TRUE(m_archive->ImportFiles({incomplete, cut}, false, &reports, &e)) << e.toStdString();
    EXPECT_EQ(reports[0].rowsTaken, 50);
    EXPECT_EQ(reports[0].rowsSkipped, 0);
    EXPECT_EQ(reports[1].rowsTaken, 20);
    // The three lines appended above; the 20 good ones before them are still taken.
    EXPECT_EQ(reports[1].rowsSkipped, 3);
    // 50 + 20: the files cover seconds 0 to 49 and 600 to 619, so nothing overlaps.
    EXPECT_EQ(Records(QStringLiteral("WR2C0001")), 70);

    // A download one of whose files cannot be read goes in not at all.
    const QStringList broken = Download("WR2C0002", kStart, 120, QStringLiteral("20260701235200"));
    {
        QFile f(broken[1]);
        // Overwrites the 1-minute file and leaves the 1-second file good, so that one bad file has
        // to stop a good one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("garbage\r\n");
    }
    EXPECT_FALSE(m_archive->ImportFiles(broken, false, &reports, &e));
    ASSERT_EQ(reports.size(), 2);
    // The good file is reported as failed too, since nothing of the call was kept.
    EXPECT_FALSE(reports[0].ok);
    EXPECT_FALSE(reports[0].error.isEmpty());
    // -1 and not 0: the band itself was not added either.
    EXPECT_EQ(Records(QStringLiteral("WR2C0002")), -1);

    // A file that is not a download is refused and leaves nothing behind.
    const QString other = File(QStringLiteral("notes.csv"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a,b,c\r\n1,2,3\r\n");
    }
    EXPECT_FALSE(m_archive->ImportFiles({other}, false, &reports, &e));
    EXPECT_FALSE(reports[0].ok);
    EXPECT_FALSE(reports[0].error.isEmpty());
    // Only WR2C0001, from the first import, is listed.
    EXPECT_EQ(m_archive->Bands().size(), 1);
}

// Time alone does not identify a motion or RAS record, as several can share a second. The test
// imports such records without and with motion, and checks that the export gives them back
// complete and in order.
TEST_P(ArchiveTest, MotionIsKeptOnlyWhenAskedAndRasRecordsOfOneSecondStayApart)
{
    std::vector<uint8_t> motion;
    // i / 4 puts records 0 to 3 in the first second, 4 to 7 in the second and 8 to 11 in the
    // third.
    for (int i = 0; i < 12; ++i)
        wdtest::Append(motion, wdtest::MotionRecord(kStart + uint32_t(i / 4), i)); // four records a second
    const QString m = File(QStringLiteral("WR2M0001_20260701235000_96ms.csv"));
    ASSERT_TRUE(wdtest::WriteDownloadCsv(m, 1, false, motion, "WR2M0001", time_t(kStart + 10)));
    std::vector<uint8_t> ras;
    for (int i = 0; i < 3; ++i) { // three events in one second
        std::vector<uint8_t> r(8, 0);
        wdtest::Put32(r, 0, kStart);
        r[4] = 2;
        // The three records differ only in this value: 258, 259 and 260. Were they matched by time
        // alone, one would remain.
        wdtest::Put16(r, 5, 258 + i);
        wdtest::Append(ras, r);
    }
    const QString x = File(QStringLiteral("WR2M0001_20260701235001_exc.csv"));
    ASSERT_TRUE(wdtest::WriteDownloadCsv(x, 4, false, ras, "WR2M0001", time_t(kStart + 10)));

    QList<wd::archive::FileImportReport> reports;
    QString e;
    // The second argument says whether motion is kept. With false the 12 motion rows count as
    // skipped, yet the import succeeds and the 3 RAS records go in.
    ASSERT_TRUE(m_archive->ImportFiles({m, x}, false, &reports, &e)) << e.toStdString();
    EXPECT_EQ(reports[0].rowsTaken, 0);
    EXPECT_EQ(reports[0].rowsSkipped, 12);
    EXPECT_EQ(Records(QStringLiteral("WR2M0001")), 3);
    ASSERT_TRUE(m_archive->ImportFiles({m, x}, true, &reports, &e)) << e.toStdString();
    // 12 motion records are new now, while the 3 RAS records were there before and are not
    // doubled.
    EXPECT_EQ(Records(QStringLiteral("WR2M0001")), 15);

    QFile mf(m), xf(x);
    ASSERT_TRUE(mf.open(QIODevice::ReadOnly) && xf.open(QIODevice::ReadOnly));
    // Equality with the file also shows that records of the same second come out in the order they
    // were in.
    EXPECT_EQ(WithoutLastLine(ExportCsv(QStringLiteral("WR2M0001"), RecordKind::Motion)), WithoutLastLine(mf.readAll()));
    EXPECT_EQ(WithoutLastLine(ExportCsv(QStringLiteral("WR2M0001"), RecordKind::Ras)), WithoutLastLine(xf.readAll()));
}

// Lets the database refuse one record in the middle of an import and compares the archive's state
// before and after.
TEST_P(ArchiveTest, FailedImportLeavesTheArchiveAsItWas)
{
    QString e;
    ASSERT_TRUE(m_archive->ImportFiles(Download("WR2F0001", kStart, 120, QStringLiteral("20260701235000")), false,
                                       nullptr, &e));
    const auto before = m_archive->Bands();
    // Without the trailer, as its closing time belongs to the export and may differ between two
    // calls.
    const QByteArray exportBefore = WithoutLastLine(ExportCsv(QStringLiteral("WR2F0001"), RecordKind::Seconds));

    // The engine refuses one record of the 1-minute file, after the whole
    // 1-second file went in.
    RefuseMinuteRecord(kStart + 600);
    // An ASSERT that fails in a helper returns from the helper only, so the test has to stop by
    // itself; without the trigger the import below would succeed.
    if (HasFatalFailure())
        return;

    QList<wd::archive::FileImportReport> reports;
    // The 1-minute records begin at second 60, so the tenth one is at 60 + 9 * 60 = 600, the
    // refused second. The 1-second record of the same time passes, as the trigger looks at kind 2
    // only.
    EXPECT_FALSE(m_archive->ImportFiles(Download("WR2F0001", kStart + 60, 1200, QStringLiteral("20260702001000")),
                                        false, &reports, &e));
    // The engine's own message has to reach the caller, on both engines.
    EXPECT_TRUE(e.contains(QLatin1String("refused"))) << e.toStdString();
    EXPECT_FALSE(reports[0].ok);
    EXPECT_FALSE(reports[1].ok);

    const auto after = m_archive->Bands();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].records, before[0].records);
    EXPECT_EQ(after[0].lastRecordMs, before[0].lastRecordMs);
    EXPECT_EQ(after[0].lastDownloadMs, before[0].lastDownloadMs);
    EXPECT_EQ(WithoutLastLine(ExportCsv(QStringLiteral("WR2F0001"), RecordKind::Seconds)), exportBefore);
    // The failed download ran from 23:51 to 00:11 and would have added July 2.
    EXPECT_EQ(m_archive->Days(QStringLiteral("WR2F0001")), QList<QDate>{QDate(2026, 7, 1)});
    // A band the failed download would have added is not there either.
    EXPECT_FALSE(m_archive->ImportFiles(Download("WR2F0002", kStart + 60, 1200, QStringLiteral("20260702001000")),
                                        false, nullptr, &e));
    EXPECT_EQ(m_archive->Bands().size(), 1);
}

// Runs the import through CArchiveImportService, which opens the archive by its location beside
// the fixture's m_archive, first with a refused record and then without.
TEST_P(ArchiveTest, ACompletedDownloadWhoseFilesBeganInTwoSecondsGoesInWholeOrNotAtAll)
{
    // A download's files are named by the second each was begun in: here the
    // 1-minute file one second after the 1-second file.
    const QString s = File(QStringLiteral("WR2W0001_20260701235000_1s.csv"));
    const QString m = File(QStringLiteral("WR2W0001_20260701235001_1m.csv"));
    ASSERT_TRUE(wdtest::WriteDownloadCsv(s, 0, false, wdtest::SecondsRecords(kStart, 1200), "WR2W0001",
                                         time_t(kStart + 1200)));
    ASSERT_TRUE(wdtest::WriteDownloadCsv(m, 2, false, wdtest::SecondsRecords(kStart, 20, 60), "WR2W0001",
                                         time_t(kStart + 1201)));
    wd::archive::ArchiveSettings settings;
    settings.location = m_location;
    wd::archive::CArchiveImportService service;

    // The 1-minute file fails: nothing of the 1-second file is left either.
    RefuseMinuteRecord(kStart + 600);
    if (HasFatalFailure())
        return;
    service.Enqueue(settings, {s, m});
    // The report is read only after the queue has run empty, for at most 60 seconds.
    ASSERT_TRUE(service.WaitIdle(60000));
    EXPECT_FALSE(service.LastReport().ok);
    EXPECT_TRUE(service.LastReport().error.contains(QLatin1String("refused"))) << service.LastReport().error.toStdString();
    // The fixture's own connection looks at what the service left behind.
    EXPECT_EQ(Records(QStringLiteral("WR2W0001")), -1);
    // Counts the table directly, because records without a band would not show in the band list.
    EXPECT_EQ(Raw(QStringLiteral("SELECT COUNT(*) FROM records")), 0);
    EXPECT_EQ(Raw(QStringLiteral("SELECT COUNT(*) FROM downloads")), 0);

    // Accepted, the two files are one download.
    Raw(Postgres() ? QStringLiteral("DROP TRIGGER wd_refuse ON records") : QStringLiteral("DROP TRIGGER wd_refuse"));
    // The same two files again: the failed attempt must leave nothing that stops a later one.
    service.Enqueue(settings, {s, m});
    ASSERT_TRUE(service.WaitIdle(60000));
    ASSERT_TRUE(service.LastReport().ok) << service.LastReport().error.toStdString();
    // 1200 1-second and 20 1-minute records.
    EXPECT_EQ(service.LastReport().taken, 1220);
    EXPECT_EQ(Records(QStringLiteral("WR2W0001")), 1220);
    // One row for both files, although their names carry different seconds.
    EXPECT_EQ(Raw(QStringLiteral("SELECT COUNT(*) FROM downloads")), 1);
}

// Closes the archive and opens it again on the same database, then checks how LoadSeries answers
// for an unknown band and for an empty range.
TEST_P(ArchiveTest, ReopenedArchiveKeepsItsSchemaAndRecords)
{
    QString e;
    ASSERT_TRUE(m_archive->ImportFiles(Download("WR2R0001", kStart, 60, QStringLiteral("20260701235000")), false,
                                       nullptr, &e));
    const int version = m_archive->SchemaVersion();
    EXPECT_GE(version, 2);
    // The first connection is closed before the second opens, so the records must come from the
    // database and not from the object.
    m_archive.reset();
    m_archive = Open();
    ASSERT_TRUE(m_archive);
    EXPECT_EQ(m_archive->SchemaVersion(), version);
    // 60 1-second records and one 1-minute record.
    EXPECT_EQ(Records(QStringLiteral("WR2R0001")), 61);
    wd::data::PlotSeries s;
    // An unknown band is an error, while a known band without records in the range, here the first
    // second of 1970, succeeds with an empty series.
    EXPECT_FALSE(m_archive->LoadSeries(QStringLiteral("NOSUCH"), 0, 1, RecordKind::Seconds, &s, &e));
    EXPECT_TRUE(m_archive->LoadSeries(QStringLiteral("WR2R0001"), 0, 1000, RecordKind::Seconds, &s, &e));
    EXPECT_EQ(s.Count(), 0);
}

// Takes a current archive back to schema version 2 by hand and lets Open bring it up to version 3.
// The records table stays, so the plot series has to be made anew from it.
TEST_P(ArchiveTest, AnArchiveOfTheVersionBeforeThePlotSeriesIsMigrated)
{
    QString e;
    ASSERT_TRUE(m_archive->ImportFiles(Download("WR2V0001", kStart, 300, QStringLiteral("20260701235000")), false,
                                       nullptr, &e));
    // The archive must be closed while its tables are changed, and opened afterwards, since the
    // migration runs in Open.
    m_archive.reset();
    // Back to version 2 by hand: no plot series yet.
    {
        QSqlDatabase db = RawConnection(QStringLiteral("old"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE series")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE wd_schema SET version = 2")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    m_archive = Open();
    ASSERT_TRUE(m_archive);
    EXPECT_EQ(m_archive->SchemaVersion(), 3);
    for (auto [kind, count] : {std::pair{RecordKind::Seconds, 300}, std::pair{RecordKind::Minutes, 5}}) {
        wd::data::PlotSeries s;
        ASSERT_TRUE(m_archive->LoadSeries(QStringLiteral("WR2V0001"), 0, qint64(kStart + 1000) * 1000, kind, &s, &e));
        ASSERT_EQ(s.Count(), count);
        // The last point is count - 1 steps after the start: 299 * 1000 ms for the seconds, 4 *
        // 60000 ms for the minutes.
        EXPECT_EQ(s.times.last(), qint64(kStart) * 1000 + (count - 1) * (kind == RecordKind::Minutes ? 60000 : 1000));
        // Point 2 of both kinds was built with index 2: 2500 - 2 hundredths.
        EXPECT_DOUBLE_EQ(s.Values(wd::data::PlotQuantity::Temperature)[2], 24.98);
    }
}

// The parameter is both the engine that Postgres() tests for and the ending of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, ArchiveTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto &info) { return std::string(info.param); });

// SQLite's own file: owner only (with its -wal and -shm), in WAL mode.
TEST(ArchiveSqlite, FilesAreTheOwnersOnlyAndWalIsOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    // This mask would leave new files readable by group and others, so the mode 0600 found below
    // can only come from the archive. The old mask is put back before the first ASSERT, which
    // could leave the test early.
    const mode_t old = umask(0002);
    QString e;
    auto a = CArchive::Open(path, &e);
    umask(old);
    ASSERT_TRUE(a) << e.toStdString();
    // The empty suffix is the database file. The other two files exist while a connection in WAL
    // mode is open, so the archive stays open during this check.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path + QLatin1String(suffix)).constData(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        // WAL mode is stored in the database file, so a second connection sees it as well.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    }
    db.close();
    // Lets go of the last handle; removeDatabase needs the connection unused.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));

    // An archive left readable by others is made the owner's again on open.
    a.reset();
    // Loosens the mode while the archive is closed, so the next Open meets an existing file and
    // not one it creates.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    a = CArchive::Open(path, &e);
    ASSERT_TRUE(a);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Open returns null and fills in the error text, for a folder that cannot be made under /proc and
// for a server URL without a host.
TEST(ArchiveSqlite, AnArchiveThatCannotBeCreatedIsReported)
{
    QString e;
    EXPECT_FALSE(CArchive::Open(QStringLiteral("/proc/no/such/archive.sqlite"), &e));
    EXPECT_FALSE(e.isEmpty());
    EXPECT_FALSE(CArchive::Open(QStringLiteral("postgresql:///nohost"), &e));
    EXPECT_FALSE(e.isEmpty());
}

TEST(ArchiveSettings, DefaultsAndKeys)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("WrenDesk.ini"));
    // The file does not exist yet, so these are the defaults: archive on, motion off,
    // archive.sqlite in the folder given as second argument.
    auto s = wd::archive::ReadArchiveSettings(ini, dir.path());
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.keepMotion);
    EXPECT_EQ(s.location, dir.filePath(QStringLiteral("archive.sqlite")));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Archive]\r\nDatabase=postgresql://wd@127.0.0.1:5433/site\r\nMotion=1\r\nEnabled=0\r\n");
    // Closing writes the buffered text to disk before the settings are read again.
    f.close();
    s = wd::archive::ReadArchiveSettings(ini, dir.path());
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.keepMotion);
    // The URL comes back whole, with its user, port and database name.
    EXPECT_EQ(s.location, QStringLiteral("postgresql://wd@127.0.0.1:5433/site"));
}

} // namespace
