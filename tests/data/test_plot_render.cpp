// The one plot renderer on made series: stacked panels sharing one time
// axis, no title cut, the legend apart from the data, the level bands
// shaded, gaps left open, and a lone extreme kept when a week is squeezed
// into a few hundred pixels.
#include "data/plot_chart.h"
#include "data/plot_chart_view.h"
#include "tests/data/made_series.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace wd::data;
using madeseries::Run;

namespace {

const QList<PlotQuantity> kFour = {PlotQuantity::Temperature, PlotQuantity::Humidity, PlotQuantity::Pulse,
                                   PlotQuantity::HeatIndex};

PlotSeries Morning()
{
    PlotSeries s = madeseries::Empty();
    qint64 t = madeseries::LocalMs(2026, 7, 1, 9, 0);
    t = madeseries::Append(s, t, {600, 0, 25.0, 50.0, 80});
    t = madeseries::Append(s, t, {600, 4, 33.0, 70.0, 140});
    return s;
}

QImage Draw(const CPlotChart &chart, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    chart.Render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

bool Near(QRgb a, const QColor &b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Pixels in a column of `rect` whose nearest colour is `colour` among white,
// the grid's grey and every quantity's colour (an antialiased line of that
// colour, not the grid, the shading or another line).
int ColourInColumn(const QImage &image, const QRectF &rect, int x, const QColor &colour)
{
    auto dist = [](QRgb a, const QColor &c) {
        return std::abs(qRed(a) - c.red()) + std::abs(qGreen(a) - c.green()) + std::abs(qBlue(a) - c.blue());
    };
    QList<QColor> others = {Qt::white, QColor(0xdd, 0xdd, 0xdd)};
    for (const auto &info : PlotQuantities())
        if (PlotColourOf(info.quantity) != colour)
            others << PlotColourOf(info.quantity);
    int n = 0;
    for (int y = int(rect.top()) + 1; y < int(rect.bottom()); ++y) {
        const QRgb px = image.pixel(x, y);
        bool nearest = true;
        for (const QColor &o : others)
            nearest = nearest && dist(px, colour) < dist(px, o);
        n += nearest ? 1 : 0;
    }
    return n;
}

TEST(PlotRender, StackedPanelsShareOneTimeAxisAndNoTitleIsCut)
{
    CPlotChart chart(Morning(), kFour);
    chart.SetTitle(QStringLiteral("シリアル番号 WR2TEST00001"));
    for (const QSize size : {QSize(1200, 700), QSize(640, 480), QSize(400, 300)}) {
        const PlotLayout layout = chart.Layout(QRectF(QPointF(0, 0), size));
        ASSERT_EQ(layout.panels.size(), kFour.size()) << size.width();
        EXPECT_EQ(layout.timeAxisCount, 1);
        for (int i = 0; i < layout.panels.size(); ++i) {
            const PlotPanelLayout &p = layout.panels[i];
            EXPECT_EQ(p.quantity, kFour[i]);
            EXPECT_FALSE(p.titleElided) << qPrintable(p.title) << " at " << size.width();
            EXPECT_EQ(p.title, PlotQuantityTitle(kFour[i]));
            // One time axis: every panel spans exactly its width.
            EXPECT_DOUBLE_EQ(p.plot.left(), layout.timeAxis.left());
            EXPECT_DOUBLE_EQ(p.plot.right(), layout.timeAxis.right());
            EXPECT_GT(p.plot.height(), 10);
            EXPECT_FALSE(layout.legend.intersects(p.plot)) << "legend over the data";
            if (i > 0) {
                EXPECT_GT(p.plot.top(), layout.panels[i - 1].plot.bottom()) << "panels overlap";
            }
            EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(p.plot));
        }
        EXPECT_DOUBLE_EQ(layout.timeAxis.top(), layout.panels.last().plot.bottom());
        EXPECT_LE(layout.timeAxis.bottom(), size.height());
        EXPECT_LE(layout.legend.bottom(), layout.panels.first().plot.top());
    }
    // The level panel covers levels 0 to 4 at least.
    const PlotLayout layout = chart.Layout(QRectF(0, 0, 1200, 700));
    EXPECT_LE(layout.panels.last().lo, 0);
    EXPECT_GE(layout.panels.last().hi, 4);
}

TEST(PlotRender, LevelBandsAreShadedAndTheLinesDrawnInTheirPanels)
{
    CPlotChart chart(Morning(), kFour);
    const QSize size(1000, 700);
    const QImage image = Draw(chart, size);
    const PlotLayout layout = chart.Layout(QRectF(QPointF(0, 0), size));
    const PlotPanelLayout &levels = layout.panels.last();
    auto yOf = [&](double v) { return levels.plot.bottom() - (v - levels.lo) / (levels.hi - levels.lo) * levels.plot.height(); };
    // In the first half (level 0) the band of level 4 is shaded but empty of line.
    const int x = int(levels.plot.left() + levels.plot.width() * 0.25);
    const QRgb band4 = image.pixel(x, int(yOf(4.25)));
    const QRgb band0 = image.pixel(x, int(yOf(0.25)));
    EXPECT_NE(band4, qRgb(255, 255, 255));
    EXPECT_GT(qRed(band4), qGreen(band4)) << "level 4 is shaded red";
    EXPECT_GT(qGreen(band0), qRed(band0)) << "level 0 is shaded green";
    // Temperature's line sits in the temperature panel: low in the first
    // half, high in the second.
    const PlotPanelLayout &temp = layout.panels.first();
    const QColor red = PlotColourOf(PlotQuantity::Temperature);
    const int x1 = int(temp.plot.left() + temp.plot.width() * 0.25), x2 = int(temp.plot.left() + temp.plot.width() * 0.75);
    EXPECT_GT(ColourInColumn(image, temp.plot, x1, red), 0);
    EXPECT_GT(ColourInColumn(image, temp.plot, x2, red), 0);
    EXPECT_EQ(ColourInColumn(image, layout.panels[1].plot, x1, red), 0) << "a line outside its panel";
}

TEST(PlotRender, AGapInTheRecordsLeavesTheLineOpen)
{
    PlotSeries s = madeseries::Empty();
    qint64 t = madeseries::LocalMs(2026, 7, 1, 9, 0);
    t = madeseries::Append(s, t, {1800, 2, 30.0, 60.0, 100});
    madeseries::Append(s, t + 3600 * 1000, {1800, 2, 30.0, 60.0, 100}); // an hour without records
    CPlotChart chart(s, {PlotQuantity::Temperature});
    const QSize size(900, 400);
    const QImage image = Draw(chart, size);
    const PlotPanelLayout p = chart.Layout(QRectF(QPointF(0, 0), size)).panels.first();
    const QColor red = PlotColourOf(PlotQuantity::Temperature);
    EXPECT_GT(ColourInColumn(image, p.plot, int(p.plot.left() + p.plot.width() * 0.1), red), 0);
    EXPECT_EQ(ColourInColumn(image, p.plot, int(p.plot.left() + p.plot.width() * 0.5), red), 0);
    EXPECT_GT(ColourInColumn(image, p.plot, int(p.plot.left() + p.plot.width() * 0.9), red), 0);
}

TEST(PlotRender, ALoneExtremeInAWeekIsDrawn)
{
    // 604,800 records at 20 ℃ and one at 40 ℃: squeezed into 600 pixels,
    // the one must still reach the top of the panel.
    PlotSeries s = madeseries::Empty();
    const qint64 t0 = madeseries::LocalMs(2026, 7, 1, 0, 0);
    madeseries::Append(s, t0, {7 * 86400, 1, 20.0, 50.0, 90});
    s.columns[int(PlotQuantity::Temperature)][300000] = 40.0;
    CPlotChart chart(s, {PlotQuantity::Temperature});
    const QSize size(600, 300);
    const QImage image = Draw(chart, size);
    const PlotPanelLayout p = chart.Layout(QRectF(QPointF(0, 0), size)).panels.first();
    EXPECT_GE(p.hi, 40.0);
    const QColor red = PlotColourOf(PlotQuantity::Temperature);
    const double yTop = p.plot.bottom() - (40.0 - p.lo) / (p.hi - p.lo) * p.plot.height();
    bool found = false;
    for (int x = int(p.plot.left()); x < int(p.plot.right()) && !found; ++x)
        for (int y = int(yTop) - 2; y <= int(yTop) + 2 && !found; ++y)
            found = Near(image.pixel(x, y), red, 80);
    EXPECT_TRUE(found);
}

TEST(PlotRender, ZoomAndPanStayInsideTheSeries)
{
    CPlotChart chart(Morning(), kFour);
    const qint64 from = chart.FullFrom(), to = chart.FullTo();
    EXPECT_EQ(to - from, 1199 * 1000);
    chart.Zoom(2.0, 0.0); // the first half
    EXPECT_EQ(chart.From(), from);
    EXPECT_NEAR(double(chart.To() - chart.From()), (to - from) / 2.0, 1);
    EXPECT_TRUE(chart.IsZoomed());
    chart.Scroll(5.0); // far past the end: stops at the end
    EXPECT_EQ(chart.To(), to);
    chart.Scroll(-5.0);
    EXPECT_EQ(chart.From(), from);
    chart.Zoom(1e9); // never narrower than a second
    EXPECT_EQ(chart.To() - chart.From(), 1000);
    chart.Zoom(1e-9);
    EXPECT_EQ(chart.From(), from);
    EXPECT_EQ(chart.To(), to);
    EXPECT_FALSE(chart.IsZoomed());
}

TEST(PlotRender, TheViewZoomsWithTheKeyboardAndADrag)
{
    CPlotChartView view;
    view.resize(900, 600);
    view.SetChart(CPlotChart(Morning(), kFour));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    CPlotChart *chart = view.Chart();
    const qint64 whole = chart->To() - chart->From();
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_LT(chart->To() - chart->From(), whole);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(chart->To() - chart->From(), whole);
    // A drag across the middle half shows that half.
    const QRectF axis = view.CurrentLayout().timeAxis;
    const int y = int(view.CurrentLayout().panels.first().plot.center().y());
    const QPoint a(int(axis.left() + axis.width() * 0.25), y), b(int(axis.left() + axis.width() * 0.75), y);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(&view, b);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, b);
    EXPECT_NEAR(double(chart->To() - chart->From()), whole / 2.0, whole / 50.0);
}

} // namespace
