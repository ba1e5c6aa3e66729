// The window's archive view on a real SQLite archive filled with the
// simulator's shifts, driven offscreen with QTest from the keyboard: the
// bands with their last download, a band's days, the plot of a day or of a
// span typed in, zoom, export of what is shown, the day report.
#include "archive/archive_view.h"
#include "data/plot_chart_view.h"
#include "tests/archive/sim_archive.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/wait_for.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using wd::archive::CArchive;
using wd::archive::CArchiveView;

namespace {

// The span asked for has been read on the view's worker thread and handed back.
bool Loaded(const CArchiveView &view)
{
    return WaitFor([&] { return !view.IsLoading(); });
}

// An export or report started by the view has been written (or failed), on
// the view's worker thread: its outcome as Written() told it.
bool WrittenOk(CArchiveView &view, bool (CArchiveView::*start)(const QString &), const QString &path)
{
    QSignalSpy written(&view, &CArchiveView::Written);
    if (!(view.*start)(path))
        return false;
    if (!WaitFor([&] { return !view.IsWriting(); }) || written.size() != 1)
        return false;
    return written[0][0].toString() == path && written[0][1].toBool();
}

const QDate kMon(2026, 8, 3), kTue(2026, 8, 4);

class ArchiveView : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath(QStringLiteral("archive.sqlite"));
        QString error;
        auto archive = CArchive::Open(path, &error);
        ASSERT_TRUE(archive) << qPrintable(error);
        // Band 1: Monday 08:00-12:00 and Tuesday 13:00-15:00; band 2: a
        // download with 1-minute records only.
        ASSERT_TRUE(wdtest::ImportShift(*archive, {QStringLiteral("WR2SIM000001"), kMon, 8, 4.0, 1}, &error, &mon))
            << qPrintable(error);
        ASSERT_TRUE(wdtest::ImportShift(*archive, {QStringLiteral("WR2SIM000001"), kTue, 13, 2.0, 2}, &error))
            << qPrintable(error);
        ASSERT_TRUE(wdtest::ImportShift(*archive, {QStringLiteral("WR2SIM000002"), kTue, 9, 3.0, 3, true}, &error))
            << qPrintable(error);
    }

    static QPushButton *ButtonNamed(QWidget &w, const QString &text)
    {
        for (QPushButton *b : w.findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    static QByteArrayList Lines(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArrayList lines = f.readAll().split('\n');
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        return lines;
    }

    QTemporaryDir dir;
    QString path;
    wd::sim::StoredData mon;
    ScriptedMessageBox boxes;
};

TEST_F(ArchiveView, KeyboardChoosesABandAndADayAndThePlotShowsThatDay)
{
    CArchiveView view(path);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The bands with their last download.
    QTreeWidget *bands = view.BandList();
    ASSERT_EQ(bands->topLevelItemCount(), 2);
    EXPECT_EQ(bands->topLevelItem(0)->text(0), QStringLiteral("WR2SIM000001"));
    EXPECT_EQ(bands->topLevelItem(0)->text(1), QStringLiteral("2026-08-04 16:00"));
    EXPECT_EQ(bands->topLevelItem(1)->text(1), QStringLiteral("2026-08-04 13:00"));

    // Home from the keyboard onto the first band: its days.
    bands->setFocus();
    QTest::keyClick(bands, Qt::Key_Home);
    if (view.SelectedBand().isEmpty())
        QTest::keyClick(bands, Qt::Key_Space);
    ASSERT_EQ(view.SelectedBand(), QStringLiteral("WR2SIM000001"));
    QListWidget *days = view.DayList();
    ASSERT_EQ(days->count(), 2);
    EXPECT_TRUE(days->item(0)->text().startsWith(QStringLiteral("2026-08-03")));
    EXPECT_TRUE(days->item(1)->text().startsWith(QStringLiteral("2026-08-04")));

    // Tab to the days, Down: Monday is plotted, all of its records.
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), days);
    QTest::keyClick(days, Qt::Key_Home);
    if (!view.SelectedDay().isValid())
        QTest::keyClick(days, Qt::Key_Space);
    ASSERT_EQ(view.SelectedDay(), kMon);
    ASSERT_TRUE(Loaded(view));
    const wd::data::CPlotChart *chart = view.PlotView()->Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->Series().Count(), int(mon.kinds[0].records));
    EXPECT_EQ(chart->FullFrom(), qint64(mon.kinds[0].firstTime) * 1000);
    EXPECT_EQ(chart->FullTo(), qint64(mon.kinds[0].lastTime) * 1000);
    EXPECT_EQ(chart->LineCount(), 4);
    EXPECT_TRUE(view.StatusText().contains(QString::number(mon.kinds[0].records)));

    // Zoom and reset from the keyboard, on the plot.
    wd::data::CPlotChartView *plot = view.PlotView();
    plot->setFocus();
    QTest::keyClick(plot, Qt::Key_Plus);
    EXPECT_TRUE(chart->IsZoomed());
    QPushButton *reset = ButtonNamed(view, QStringLiteral("ズーム解除"));
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isEnabled());
    QTest::keyClick(plot, Qt::Key_Home);
    EXPECT_FALSE(chart->IsZoomed());
    EXPECT_FALSE(reset->isEnabled());

    // Both days chosen: the span runs over both.
    days->selectAll();
    ASSERT_TRUE(Loaded(view));
    chart = view.PlotView()->Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->FullFrom(), qint64(mon.kinds[0].firstTime) * 1000);
    EXPECT_GT(chart->FullTo(), QDateTime(kTue, QTime(13, 0)).toMSecsSinceEpoch());
}

TEST_F(ArchiveView, ASpanTypedInExportOfWhatIsShownAndTheDayReport)
{
    CArchiveView view(path);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.SelectBand(QStringLiteral("WR2SIM000001")));
    ASSERT_TRUE(view.SelectDay(kMon));

    // 09:00 to 10:00 typed into the span, then "表示".
    auto edits = view.findChildren<QDateTimeEdit *>();
    ASSERT_EQ(edits.size(), 2);
    QDateTimeEdit *from = edits[0]->accessibleName() == QStringLiteral("開始") ? edits[0] : edits[1];
    QDateTimeEdit *to = from == edits[0] ? edits[1] : edits[0];
    from->setDateTime(QDateTime(kMon, QTime(9, 0)));
    to->setDateTime(QDateTime(kMon, QTime(10, 0)));
    QPushButton *show = ButtonNamed(view, QStringLiteral("表示"));
    ASSERT_NE(show, nullptr);
    show->setFocus();
    QTest::keyClick(show, Qt::Key_Space);
    ASSERT_TRUE(Loaded(view));
    const wd::data::CPlotChart *chart = view.PlotView()->Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->FullFrom(), QDateTime(kMon, QTime(9, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(chart->FullTo(), QDateTime(kMon, QTime(9, 59, 59)).toMSecsSinceEpoch());
    EXPECT_EQ(chart->Series().Count(), 3600);

    // Export writes what the plot shows: zoomed to the first half hour.
    view.PlotView()->Chart()->SetRange(chart->FullFrom(), chart->FullFrom() + 1800 * 1000 - 1000);
    const QString csv = dir.filePath(QStringLiteral("shown.csv"));
    ASSERT_TRUE(WrittenOk(view, &CArchiveView::ExportTo, csv));
    const QByteArrayList lines = Lines(csv);
    ASSERT_EQ(lines.size(), 1800 + 2); // header, records, trailer
    EXPECT_TRUE(lines[0].startsWith("Time_stamp,Average_pulse,"));
    EXPECT_TRUE(lines[1].startsWith("2026-08-03 09:00:00,"));
    EXPECT_TRUE(lines[1800].startsWith("2026-08-03 09:29:59,"));
    EXPECT_TRUE(lines.last().startsWith("*serial number,WR2SIM000001,"));
    const QString jsonl = dir.filePath(QStringLiteral("shown.jsonl"));
    ASSERT_TRUE(WrittenOk(view, &CArchiveView::ExportTo, jsonl));
    EXPECT_EQ(Lines(jsonl).size(), 1800);
    EXPECT_TRUE(boxes.shown.isEmpty());
    // An export that cannot be written says so.
    EXPECT_FALSE(WrittenOk(view, &CArchiveView::ExportTo, QStringLiteral("/nonexistent-dir/shown.csv")));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].style & wd::MB_ICONSTOP);

    // The day report of the chosen day, as PDF and PNG.
    QPushButton *report = ButtonNamed(view, QStringLiteral("日報..."));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isEnabled());
    const QString pdf = dir.filePath(QStringLiteral("day.pdf")), png = dir.filePath(QStringLiteral("day.png"));
    ASSERT_TRUE(WrittenOk(view, &CArchiveView::WriteReportTo, pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    ASSERT_TRUE(WrittenOk(view, &CArchiveView::WriteReportTo, png));
    EXPECT_EQ(QImage(png).size(), QSize(1240, 1754));
    EXPECT_EQ(boxes.shown.size(), 1);
}

TEST_F(ArchiveView, ABandWithOnlyMinuteRecordsIsPlottedFromThem)
{
    CArchiveView view(path);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.SelectBand(QStringLiteral("WR2SIM000002")));
    ASSERT_TRUE(view.SelectDay(kTue));
    ASSERT_TRUE(Loaded(view));
    const wd::data::CPlotChart *chart = view.PlotView()->Chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->Series().Count(), 180);
    EXPECT_TRUE(view.StatusText().contains(QStringLiteral("1分データ")));
    // A day the band has no records for shows nothing and says so.
    QSignalSpy loaded(&view, &CArchiveView::Loaded);
    EXPECT_TRUE(view.ShowRange(QDateTime(kMon, QTime(0, 0)).toMSecsSinceEpoch(),
                               QDateTime(kTue, QTime(0, 0)).toMSecsSinceEpoch()));
    ASSERT_TRUE(Loaded(view));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_FALSE(loaded[0][0].toBool());
    EXPECT_EQ(view.PlotView()->Chart(), nullptr);
    EXPECT_TRUE(view.StatusText().contains(QStringLiteral("この範囲には記録がありません")));
    // An end before the start reads nothing.
    EXPECT_FALSE(view.ShowRange(QDateTime(kTue, QTime(0, 0)).toMSecsSinceEpoch(),
                                QDateTime(kMon, QTime(0, 0)).toMSecsSinceEpoch()));
    EXPECT_FALSE(view.IsLoading());
}

TEST_F(ArchiveView, TheRecordsAreReadOffTheWindowsThreadAndAViewGoingAwayWaitsForThem)
{
    // Two days asked for one after the other: only the second is plotted.
    auto view = std::make_unique<CArchiveView>(path);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(view->SelectBand(QStringLiteral("WR2SIM000001")));
    QSignalSpy loaded(view.get(), &CArchiveView::Loaded);
    ASSERT_TRUE(view->ShowRange(kMon.startOfDay().toMSecsSinceEpoch(), kTue.startOfDay().toMSecsSinceEpoch()));
    ASSERT_TRUE(view->ShowRange(kTue.startOfDay().toMSecsSinceEpoch(), kTue.addDays(1).startOfDay().toMSecsSinceEpoch()));
    EXPECT_TRUE(view->IsLoading()) << "the read returned only when done";
    ASSERT_TRUE(Loaded(*view));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0][0].toBool());
    EXPECT_EQ(view->PlotView()->Chart()->Series().Count(), 7200);
    // A view closed while it reads goes once the read is done.
    ASSERT_TRUE(view->ShowRange(kMon.startOfDay().toMSecsSinceEpoch(), kTue.addDays(1).startOfDay().toMSecsSinceEpoch()));
    view.reset();
}

TEST_F(ArchiveView, EveryControlIsReachedByTabAndNamedByItsText)
{
    CArchiveView view(path);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.SelectBand(QStringLiteral("WR2SIM000001")));
    ASSERT_TRUE(view.SelectDay(kMon));
    ASSERT_TRUE(Loaded(view));
    for (QPushButton *b : view.findChildren<QPushButton *>()) {
        EXPECT_EQ(b->accessibleName(), b->text());
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << qPrintable(b->text());
    }
    // Lists, span and plot: named by the label beside them.
    QSet<QString> named;
    for (QLabel *l : view.findChildren<QLabel *>())
        if (l->buddy()) {
            EXPECT_EQ(l->buddy()->accessibleName(), l->text());
            named << l->text();
        }
    EXPECT_EQ(named, QSet<QString>({QStringLiteral("バンド"), QStringLiteral("日付"), QStringLiteral("開始"),
                                    QStringLiteral("終了")}));
    EXPECT_EQ(view.PlotView()->accessibleName(), QStringLiteral("グラフ"));
    // Tab from the band list walks every enabled control and comes back.
    view.BandList()->setFocus();
    QSet<QWidget *> reached;
    for (int i = 0; i < 20; ++i) {
        reached << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QPushButton *b : view.findChildren<QPushButton *>()) {
        if (b->isEnabled()) {
            EXPECT_TRUE(reached.contains(b)) << qPrintable(b->text());
        }
    }
    EXPECT_TRUE(reached.contains(view.PlotView()));
    EXPECT_TRUE(reached.contains(view.DayList()));
}

// The archive view on a working week of three bands, a day chosen, and that
// day's report page. With WD_SCREENSHOT_DIR set both images are written there
// (docs/archive-view.png, docs/day-report.png).
TEST(ArchiveViewScreenshot, ScreenshotsOfTheViewAndADayReport)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    {
        QString error;
        auto archive = CArchive::Open(path, &error);
        ASSERT_TRUE(archive) << qPrintable(error);
        for (int d = 0; d < 5; ++d)
            ASSERT_TRUE(wdtest::ImportShift(*archive, {QStringLiteral("WR2SIM000001"), kMon.addDays(d), 8, 9.0, uint64_t(11 + d)},
                                            &error))
                << qPrintable(error);
        for (int d = 1; d < 4; ++d)
            ASSERT_TRUE(wdtest::ImportShift(*archive, {QStringLiteral("WR2SIM000002"), kMon.addDays(d), 7, 8.0, uint64_t(21 + d)},
                                            &error))
                << qPrintable(error);
        ASSERT_TRUE(wdtest::ImportShift(*archive, {QStringLiteral("WR2SIM000003"), kMon, 9, 6.0, 31, true}, &error));
    }
    ScriptedMessageBox boxes;
    CArchiveView view(path);
    view.resize(1400, 820);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.SelectBand(QStringLiteral("WR2SIM000001")));
    const QDate wed = kMon.addDays(2);
    ASSERT_TRUE(view.SelectDay(wed));
    ASSERT_TRUE(Loaded(view));
    ASSERT_NE(view.PlotView()->Chart(), nullptr);
    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), view.size() * view.devicePixelRatio());

    const QString out = qEnvironmentVariable("WD_SCREENSHOT_DIR");
    const QString report = out.isEmpty() ? dir.filePath(QStringLiteral("day-report.png"))
                                         : QDir(out).filePath(QStringLiteral("day-report.png"));
    ASSERT_TRUE(WrittenOk(view, &CArchiveView::WriteReportTo, report));
    EXPECT_EQ(QImage(report).size(), QSize(1240, 1754));
    if (!out.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(out).filePath(QStringLiteral("archive-view.png"))));
    }
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(ArchiveViewNoArchive, LookingCreatesNoArchive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    CArchiveView view(path);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.Refresh());
    EXPECT_EQ(view.BandList()->topLevelItemCount(), 0);
    EXPECT_TRUE(view.StatusText().contains(QStringLiteral("アーカイブはまだありません")));
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
