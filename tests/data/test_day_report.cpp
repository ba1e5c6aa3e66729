// The day report on made series with known answers: time per heat-stress
// level, highest and mean values, the periods at level 3 or above; the PDF
// (rendered back with pdftoppm) and the PNG it writes.
#include "data/day_report.h"
#include "tests/data/made_series.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wd::data;
using madeseries::LocalMs;

namespace {

const QDate kDay(2026, 7, 1);

// The day's known answers (1-second records):
//   09:00:00 600 s level 0 25.0 ℃ 50 % 80 bpm
//   09:10:00 300 s level 3 30.0 ℃ 60 % 120 bpm
//   09:15:00  60 s level 2 28.0 ℃ 55 % 100 bpm
//   09:16:00 120 s level 4 34.0 ℃ 70 % 150 bpm
//   (an hour without records)
//   10:18:00  30 s level 3 31.0 ℃ 65 % 110 bpm
// and ten records of the day before and one of the day after, which do not count.
PlotSeries KnownDay()
{
    PlotSeries s = madeseries::Empty();
    madeseries::Append(s, LocalMs(2026, 6, 30, 23, 59, 50), {10, 4, 40.0, 90.0, 190});
    qint64 t = LocalMs(2026, 7, 1, 9, 0);
    t = madeseries::Append(s, t, {600, 0, 25.0, 50.0, 80});
    t = madeseries::Append(s, t, {300, 3, 30.0, 60.0, 120});
    t = madeseries::Append(s, t, {60, 2, 28.0, 55.0, 100});
    t = madeseries::Append(s, t, {120, 4, 34.0, 70.0, 150});
    madeseries::Append(s, LocalMs(2026, 7, 1, 10, 18), {30, 3, 31.0, 65.0, 110});
    madeseries::Append(s, LocalMs(2026, 7, 2, 0, 0), {1, 4, 45.0, 95.0, 200});
    return s;
}

TEST(DayReport, FiguresOfAKnownDay)
{
    const DayReport r = ComputeDayReport(KnownDay(), kDay);
    EXPECT_EQ(r.serialNo, QStringLiteral("WR2TEST00001"));
    EXPECT_EQ(r.records, 1110);
    EXPECT_EQ(r.recordedMs, 1110 * 1000);
    EXPECT_EQ(r.firstRecord, LocalMs(2026, 7, 1, 9, 0));
    EXPECT_EQ(r.lastRecord, LocalMs(2026, 7, 1, 10, 18, 29));
    ASSERT_EQ(r.msAtLevel.size(), 5);
    EXPECT_EQ(r.msAtLevel[0], 600 * 1000);
    EXPECT_EQ(r.msAtLevel[1], 0);
    EXPECT_EQ(r.msAtLevel[2], 60 * 1000);
    EXPECT_EQ(r.msAtLevel[3], 330 * 1000);
    EXPECT_EQ(r.msAtLevel[4], 120 * 1000);

    EXPECT_DOUBLE_EQ(r.temperature.max, 34.0);
    EXPECT_NEAR(r.temperature.mean, (600 * 25.0 + 300 * 30.0 + 60 * 28.0 + 120 * 34.0 + 30 * 31.0) / 1110, 1e-9);
    EXPECT_DOUBLE_EQ(r.humidity.max, 70.0);
    EXPECT_NEAR(r.humidity.mean, (600 * 50.0 + 300 * 60.0 + 60 * 55.0 + 120 * 70.0 + 30 * 65.0) / 1110, 1e-9);
    EXPECT_DOUBLE_EQ(r.pulse.max, 150.0);
    EXPECT_NEAR(r.pulse.mean, (600 * 80.0 + 300 * 120.0 + 60 * 100.0 + 120 * 150.0 + 30 * 110.0) / 1110, 1e-9);
    EXPECT_EQ(r.temperature.count, 1110);

    // Level 2 between them splits the first two; the gap ends the second.
    ASSERT_EQ(r.periods.size(), 3);
    const struct {
        qint64 from, to;
        int maxLevel;
    } want[] = {
        {LocalMs(2026, 7, 1, 9, 10), LocalMs(2026, 7, 1, 9, 15), 3},
        {LocalMs(2026, 7, 1, 9, 16), LocalMs(2026, 7, 1, 9, 18), 4},
        {LocalMs(2026, 7, 1, 10, 18), LocalMs(2026, 7, 1, 10, 18, 30), 3},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.periods[i].from, want[i].from) << i;
        EXPECT_EQ(r.periods[i].to, want[i].to) << i;
        EXPECT_EQ(r.periods[i].maxLevel, want[i].maxLevel) << i;
    }
    EXPECT_EQ(FormatDuration(r.periods[0].DurationMs()), QStringLiteral("0:05:00"));
    EXPECT_EQ(r.HighMs(), 450 * 1000);
    EXPECT_EQ(FormatDuration(3723 * 1000), QStringLiteral("1:02:03"));
}

TEST(DayReport, RecordSpacingAndEdgesOfTheDay)
{
    const struct {
        const char *name;
        qint64 stepMs;
        QList<madeseries::Run> runs;
        QVector<qint64> msAtLevel; // expected, levels 0..
        int periods;
    } cases[] = {
        // 1-minute records count a minute each.
        {"minutes", 60000, {{10, 3, 30, 60, 100}, {5, 1, 28, 60, 90}}, {0, 300000, 0, 600000, 0}, 1},
        // A level above 4 gets its own row and counts as high.
        {"level 6", 1000, {{20, 6, 36, 80, 160}}, {0, 0, 0, 0, 0, 0, 20000}, 1},
        // High at both ends of a minute's low stretch: two periods.
        {"two", 1000, {{5, 3, 30, 60, 100}, {60, 0, 20, 50, 80}, {5, 4, 30, 60, 100}}, {60000, 0, 0, 5000, 5000}, 2},
        // A dip of less than a minute: one period (the dip's time stays at its level).
        {"dip", 1000, {{5, 3, 30, 60, 100}, {59, 2, 20, 50, 80}, {5, 4, 30, 60, 100}}, {0, 0, 59000, 5000, 5000}, 1},
    };
    for (const auto &c : cases) {
        PlotSeries s = madeseries::Empty();
        qint64 t = LocalMs(2026, 7, 1, 12, 0);
        for (const auto &run : c.runs)
            t = madeseries::Append(s, t, run, c.stepMs);
        const DayReport r = ComputeDayReport(s, kDay);
        EXPECT_EQ(r.msAtLevel, c.msAtLevel) << c.name;
        EXPECT_EQ(r.periods.size(), c.periods) << c.name;
    }
    // A day without records: no figures, nothing at any level.
    const DayReport none = ComputeDayReport(KnownDay(), QDate(2026, 7, 3));
    EXPECT_EQ(none.records, 0);
    EXPECT_TRUE(std::isnan(none.temperature.max));
    EXPECT_TRUE(none.periods.isEmpty());
    // The last second before midnight belongs to its day, midnight to the next.
    EXPECT_EQ(ComputeDayReport(KnownDay(), QDate(2026, 6, 30)).records, 10);
    EXPECT_EQ(ComputeDayReport(KnownDay(), QDate(2026, 7, 2)).records, 1);
}

TEST(DayReport, WritesAPdfThatRendersAndAPngPage)
{
    QTemporaryDir dir;
    const PlotSeries series = KnownDay();
    const DayReport r = ComputeDayReport(series, kDay);
    const PlotSeries day = SliceSeries(series, r.dayFrom, r.dayTo);
    EXPECT_EQ(day.Count(), 1110);

    const QString png = dir.filePath(QStringLiteral("report.png"));
    QString error;
    ASSERT_TRUE(WriteDayReport(r, day, png, &error)) << qPrintable(error);
    const QImage page(png, "PNG");
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(1240, 1754));
    // Something is drawn in the plot's part of the page (the lower half).
    int inked = 0;
    for (int y = page.height() / 2; y < page.height(); y += 4)
        for (int x = 0; x < page.width(); x += 4)
            inked += page.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 1000);

    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(WriteDayReport(r, day, pdf, &error)) << qPrintable(error);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) not installed: the PDF was not rendered back";
    }
    QProcess p;
    p.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"), pdf,
                       dir.filePath(QStringLiteral("back"))});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QImage back(dir.filePath(QStringLiteral("back-1.png")), "PNG");
    ASSERT_FALSE(back.isNull());
    // One A4 portrait page at 50 dpi.
    EXPECT_NEAR(back.width(), 413, 2);
    EXPECT_NEAR(back.height(), 585, 2);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("back-2.png"))));
}

TEST(DayReport, RefusesOtherFormatsAndSaysWhenItCannotWrite)
{
    QTemporaryDir dir;
    const PlotSeries series = KnownDay();
    const DayReport r = ComputeDayReport(series, kDay);
    QString error;
    EXPECT_FALSE(WriteDayReport(r, series, dir.filePath(QStringLiteral("report.txt")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("report.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("report.txt"))));
    for (const char *name : {"/nonexistent-dir/report.pdf", "/nonexistent-dir/report.png"}) {
        error.clear();
        EXPECT_FALSE(WriteDayReport(r, series, QLatin1String(name), &error)) << name;
        EXPECT_TRUE(error.contains(QLatin1String(name))) << qPrintable(error);
    }
}

} // namespace
