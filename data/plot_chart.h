#pragma once
// The plot of a band's quantities over time: stacked panels, one per chosen
// quantity, sharing one time axis at the bottom; the heat-stress level panel
// shades each level as a band; the legend sits above the panels, outside the
// data. One renderer for every plot the program draws: the plot window, the
// archive view, the day report and `wrendesk-cli plot` (PNG without a
// display). Widget-free (QtGui): it paints on any QPainter (screen, image,
// PDF).
//
// Thread rules: a CPlotChart is a value owned by one thread at a time; Render
// and Layout only read it. Painting text needs a QGuiApplication.
#include "data/plot_series.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace wd::data {

// Where one rendering put things (used for hit-testing and by tests).
struct PlotPanelLayout {
    PlotQuantity quantity;
    QRectF plot;        // the data area
    QString title;      // as drawn above the data area
    bool titleElided;   // the title had to be shortened to fit
    double lo = 0, hi = 0; // the value axis' range
};

struct PlotLayout {
    QRectF title;
    QRectF legend;                 // above the panels, apart from every data area
    QList<PlotPanelLayout> panels; // top to bottom
    QRectF timeAxis;               // the one time axis, under the last panel
    int timeAxisCount = 0;         // how many time axes carry labels (one)
};

// Fixed colours per quantity and per heat-stress level, so that every plot
// and report looks the same.
QColor PlotColourOf(PlotQuantity q);
QColor HeatLevelColour(int level);
// The heat-stress levels a plot shades and a report lists: 0 to 4, and any
// higher level a band reported.
constexpr int kHeatLevelsShown = 5;

class CPlotChart {
public:
    CPlotChart() = default;
    CPlotChart(PlotSeries series, QList<PlotQuantity> quantities);

    void SetTitle(const QString &title) { m_strTitle = title; }
    QString Title() const { return m_strTitle; }
    void SetFont(const QFont &font) { m_font = font; }
    QFont Font() const { return m_font; }

    const PlotSeries &Series() const { return m_series; }
    const QList<PlotQuantity> &Quantities() const { return m_quantities; }

    // One line per chosen quantity, in panel order: its points are (time in
    // ms since 1970 UTC, value) as the series holds them.
    int LineCount() const { return int(m_quantities.size()); }
    int PointCount(int line) const;
    QPointF Point(int line, int index) const;

    // The whole span of the series and the span shown (milliseconds since
    // 1970 UTC). A series of one record spans one second.
    qint64 FullFrom() const { return m_fullFrom; }
    qint64 FullTo() const { return m_fullTo; }
    qint64 From() const { return m_from; }
    qint64 To() const { return m_to; }
    bool IsZoomed() const { return m_from != m_fullFrom || m_to != m_fullTo; }
    // Shows [from, to], kept inside the whole span and at least one second wide.
    void SetRange(qint64 from, qint64 to);
    // factor > 1 zooms in, < 1 out, around `at` (0 left edge .. 1 right edge).
    void Zoom(double factor, double at = 0.5);
    // Moves the shown span by `fraction` of its width (negative: earlier).
    void Scroll(double fraction);
    void ZoomReset() { SetRange(m_fullFrom, m_fullTo); }

    PlotLayout Layout(const QRectF &rect) const;
    // Draws the plot into `rect` of `painter` (white background included).
    void Render(QPainter *painter, const QRectF &rect) const;
    // The time under x of a layout made for the same rect.
    qint64 TimeAt(const PlotLayout &layout, double x) const;

private:
    PlotSeries m_series;
    QList<PlotQuantity> m_quantities;
    QString m_strTitle;
    QFont m_font;
    qint64 m_fullFrom = 0, m_fullTo = 1000;
    qint64 m_from = 0, m_to = 1000;
};

// The title a plot of `series` carries: the band's serial number, or the
// fallback (a file name) when the series has none.
QString PlotTitleFor(const PlotSeries &series, const QString &fallback, bool incomplete);

// Writes `chart` as a PNG of `size` pixels. False with `error` set when the
// file cannot be written.
bool SavePlotPng(const CPlotChart &chart, const QSize &size, const QString &path, QString *error);

} // namespace wd::data
