// The plot window on a 1-second data file written by a real download from
// wr2sim (through wrendesk-cli, on the same writer as the window's view):
// what it reads, what it draws, zoom, export, and the files it refuses.
#include "data/dlg_data_plot.h"
#include "data/plot_chart.h"
#include "data/seconds_csv_reader.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/scripted_message_box.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

using wd::data::CDlgDataPlot;
using wd::data::CSecondsCsvReader;
using wd::data::PlotQuantity;

namespace {

// One download for the whole suite: its files are only read.
class DataPlot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_work = std::make_unique<QTemporaryDir>();
        s_sim = std::make_unique<simtest::SimProcess>();
        ASSERT_TRUE(s_sim->Start({QStringLiteral("--hours"), QStringLiteral("0.5")}));
        s_dir = s_work->filePath(QStringLiteral("data"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/wrendesk-test-bus"));
        env.insert(QStringLiteral("WRENDESK_DEVICE_DIR"), s_sim->DeviceDir() + QStringLiteral("/devices"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(s_work->path());
        p.start(QStringLiteral(WD_BINARY_DIR "/cli/wrendesk-cli"),
                {QStringLiteral("-q"), QStringLiteral("download"), QStringLiteral("--dir"), s_dir});
        ASSERT_TRUE(p.waitForFinished(240000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_work.reset();
    }

    static QString File(const char *suffix)
    {
        const QStringList files = QDir(s_dir).entryList({QStringLiteral("*") + QLatin1String(suffix)});
        return files.size() == 1 ? QDir(s_dir).filePath(files[0]) : QString();
    }
    static QByteArray Bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString Write(const char *name, const QByteArray &bytes)
    {
        const QString path = local.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The plot's lines (one per shown quantity, a panel each) and its one
    // time axis, reached through the renderer's model.
    struct Line {
        const wd::data::CPlotChart *chart;
        int index;
        QPointF at(int i) const { return chart->Point(index, i); }
        int count() const { return chart->PointCount(index); }
    };
    static QList<Line> Series(const wd::data::CPlotChart *chart)
    {
        QList<Line> out;
        for (int i = 0; i < chart->LineCount(); ++i)
            out << Line{chart, i};
        return out;
    }
    struct TimeSpan {
        const wd::data::CPlotChart *chart;
        QDateTime min() const { return QDateTime::fromMSecsSinceEpoch(chart->From()); }
        QDateTime max() const { return QDateTime::fromMSecsSinceEpoch(chart->To()); }
        const TimeSpan *operator->() const { return this; }
    };
    static TimeSpan TimeAxis(const wd::data::CPlotChart *chart) { return TimeSpan{chart}; }

    static std::unique_ptr<QTemporaryDir> s_work;
    static std::unique_ptr<simtest::SimProcess> s_sim;
    static QString s_dir;
    QTemporaryDir local;
    ScriptedMessageBox boxes;
};
std::unique_ptr<QTemporaryDir> DataPlot::s_work;
std::unique_ptr<simtest::SimProcess> DataPlot::s_sim;
QString DataPlot::s_dir;

TEST_F(DataPlot, WindowPlotsTheDownloadedFileZoomsAndExports)
{
    const QString path = File("_1s.csv");
    ASSERT_FALSE(path.isEmpty());
    const QList<QByteArray> lines = Bytes(path).split('\n');
    // Header, records, trailer, and the empty piece after the last line end.
    const int records = int(lines.size()) - 3;
    ASSERT_GT(records, 100);

    CDlgDataPlot wnd;
    wnd.show();
    ASSERT_TRUE(wnd.OpenFile(path));
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_EQ(wnd.Data()->RecordCount(), records);
    EXPECT_FALSE(wnd.Data()->Incomplete());
    EXPECT_EQ(wnd.Data()->SerialNo(), QStringLiteral("WR2SIM000001"));

    // The chart shows the chosen quantities; the first point is the first
    // record's time and value as the file holds them (hundredths of a degree).
    wd::data::CPlotChart *chart = wnd.Chart();
    ASSERT_NE(chart, nullptr);
    QList<Line> series = Series(chart);
    ASSERT_EQ(series.size(), wnd.ShownQuantities().size());
    EXPECT_EQ(wnd.ShownQuantities().first(), PlotQuantity::Temperature);
    const QList<QByteArray> first = lines[1].trimmed().split(',');
    const QPointF p0 = series[0].at(0);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(p0.x())).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QString::fromLatin1(first[0]));
    EXPECT_DOUBLE_EQ(p0.y(), first[4].toDouble() / 100.0);
    EXPECT_EQ(series[0].count(), records);

    // A quantity switched on from its check box gets its own line.
    QCheckBox *battery = nullptr;
    for (QCheckBox *b : wnd.findChildren<QCheckBox *>())
        if (b->text().startsWith(QStringLiteral("電池残量")))
            battery = b;
    ASSERT_NE(battery, nullptr);
    EXPECT_FALSE(battery->isChecked());
    battery->click();
    chart = wnd.Chart();
    series = Series(chart);
    ASSERT_EQ(series.size(), 5);
    EXPECT_DOUBLE_EQ(series.last().at(0).y(), first[9].toDouble());

    // The wheel zooms in on the time axis; the reset button brings it back.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    const QDateTime from = TimeAxis(chart)->min(), to = TimeAxis(chart)->max();
    const qint64 whole = from.msecsTo(to);
    QWidget *viewport = wnd.ChartView();
    const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_LT(TimeAxis(chart)->min().msecsTo(TimeAxis(chart)->max()), whole * 9 / 10);
    QPushButton *reset = nullptr;
    for (QPushButton *b : wnd.findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("ズーム解除"))
            reset = b;
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_EQ(TimeAxis(chart)->min(), from);
    EXPECT_EQ(TimeAxis(chart)->max(), to);

    // Export: the chart as shown, as a PNG.
    const QString png = local.filePath(QStringLiteral("plot.png"));
    ASSERT_TRUE(wnd.ExportPng(png));
    const QImage image(png, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), wnd.ChartView()->size());
    // An export that cannot be written says so.
    EXPECT_FALSE(wnd.ExportPng(QStringLiteral("/nonexistent-dir/plot.png")));
    EXPECT_EQ(boxes.shown.size(), 1);
}

TEST_F(DataPlot, FilesNotOursAreRefusedWithTheirReasonAndThePlotStays)
{
    const QByteArray seconds = Bytes(File("_1s.csv"));
    ASSERT_FALSE(seconds.isEmpty());
    QByteArray badRecord = seconds;
    badRecord.replace(badRecord.indexOf("\r\n") + 2, 4, "abcd");
    const struct {
        QString path;
        CSecondsCsvReader::Error error;
    } cases[] = {
        {Write("foreign.csv", "Name,Value\r\nA,1\r\n"), CSecondsCsvReader::Error::NotOurs},
        {Write("binary.csv", QByteArray("\x7D\x06\x00\xA6\x01\x02", 6)), CSecondsCsvReader::Error::NotOurs},
        {Write("empty.csv", QByteArray()), CSecondsCsvReader::Error::NotOurs},
        {Write("cut_1s.csv", seconds.left(seconds.size() * 2 / 3)), CSecondsCsvReader::Error::NoTrailer},
        {Write("bad_1s.csv", badRecord), CSecondsCsvReader::Error::BadRecord},
        {File("_96ms.csv"), CSecondsCsvReader::Error::OtherKind},
        {File("_user.csv"), CSecondsCsvReader::Error::OtherKind},
        {local.filePath(QStringLiteral("missing.csv")), CSecondsCsvReader::Error::CannotOpen},
    };

    CDlgDataPlot wnd;
    const QString good = File("_1s.csv");
    ASSERT_TRUE(wnd.OpenFile(good));
    for (const auto &c : cases) {
        CSecondsCsvReader reader;
        EXPECT_FALSE(reader.Load(c.path)) << qPrintable(c.path);
        EXPECT_EQ(reader.LastError(), c.error) << qPrintable(c.path);
        EXPECT_TRUE(reader.ErrorText().contains(QFileInfo(c.path).fileName()));

        boxes.shown.clear();
        EXPECT_FALSE(wnd.OpenFile(c.path));
        ASSERT_EQ(boxes.shown.size(), 1) << qPrintable(c.path);
        EXPECT_EQ(boxes.shown[0].text, reader.ErrorText());
        EXPECT_TRUE(boxes.shown[0].style & wd::MB_ICONSTOP);
        EXPECT_EQ(wnd.Data()->Path(), good); // the plot shown before stays
        EXPECT_NE(wnd.Chart(), nullptr);
    }
}

TEST_F(DataPlot, FileOfAnInterruptedDownloadIsPlottedAndSaysSo)
{
    // The download's failure path closes the file with its trailer and one
    // more line: what arrived is real data.
    QByteArray bytes = Bytes(File("_1s.csv"));
    bytes += "*incomplete,received bytes,4000,announced bytes,72000\r\n";
    const QString path = Write("partial_1s.csv", bytes);
    CDlgDataPlot wnd;
    ASSERT_TRUE(wnd.OpenFile(path));
    EXPECT_TRUE(wnd.Data()->Incomplete());
    EXPECT_TRUE(wnd.Chart()->Title().contains(QStringLiteral("途中まで")));
}

} // namespace
