/*
 * Keeps a time window over a series of records and turns it into stacked value panels above one
 * shared time axis. Prepare does the geometry: it measures text, places legend and panels, picks
 * value ranges and ticks, and reduces the records in the window to polylines. Layout returns just
 * the rectangles of that result, while Render runs Prepare again for its own device and paints
 * from it, so both follow one set of rules. Zoom, Scroll and ZoomReset change the window through
 * SetRange, which keeps it inside the whole span.
 */
#include "data/plot_chart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTimeZone>
#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

namespace wd::data {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("WrenDesk", text); }

// The narrowest window in milliseconds. The constructor stretches a shorter series to it and
// SetRange allows nothing narrower, so the window's width stays above zero.
constexpr qint64 kMinSpanMs = 1000;

// Relative heights of the panels: the level panel needs less room.
double WeightOf(PlotQuantity q) { return q == PlotQuantity::HeatIndex ? 0.7 : 1.0; }

// Rounds a rough step up to 1, 2, 2.5, 5 or 10 times a power of ten, so that tick labels come out
// even. 0.44 has mag 0.1 and f 4.4, which gives 0.5; 12 has mag 10 and f 1.2, which gives 20.
double NiceStep(double rough)
{
    // Written as a negation so that NaN ends here too, before it reaches log10.
    if (!(rough > 0))
        return 1;
    const double mag = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / mag;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10) * mag;
}

// The step between time ticks, in seconds: the smallest that leaves room for
// `labels` labels.
qint64 TimeStepSeconds(qint64 spanMs, int labels)
{
    // Must stay ascending, since the loop takes the first entry that is large enough. One hour
    // with room for 8 labels wants 450 s and gets 600.
    static const qint64 kSteps[] = {1,    2,    5,     10,    15,    30,    60,        120,       300,
                                    600,  900,  1800,  3600,  7200,  10800, 21600,     43200,     86400,
                                    172800, 604800};
    // A narrow axis may have room for no label; counting it as one avoids a division by zero.
    const double want = double(spanMs) / 1000.0 / std::max(1, labels);
    for (qint64 s : kSteps)
        if (double(s) >= want)
            return s;
    // Spans too long for the table get its last step, and may then carry more ticks than `labels`.
    return kSteps[std::size(kSteps) - 1];
}

// What one panel draws: either the records themselves (few enough for the
// width) or, per pixel column, the first, lowest, highest and last value.
struct PanelLine {
    QList<QPolygonF> pieces; // breaks where records are missing
    bool dense = false;      // one stroke per pixel column: drawn with a hairline
};

// The result of Prepare. `lines` and `valueTicks` hold one entry per panel in the order of
// layout.panels, and Render reads all three with the same index, so they must grow together.
struct Prepared {
    PlotLayout layout;
    QList<PanelLine> lines;
    QList<QList<double>> valueTicks;
    // Starts at 4, so that bands 0 to 4 are shaded even when the series stays lower; Prepare
    // raises it for higher levels.
    int maxLevel = kHeatLevelsShown - 1;
};

} // namespace

// A new quantity needs its own case here; without one its title and line are drawn in black.
QColor PlotColourOf(PlotQuantity q)
{
    switch (q) {
    case PlotQuantity::Temperature: return QColor(0xd6, 0x27, 0x28);
    case PlotQuantity::Humidity: return QColor(0x1f, 0x77, 0xb4);
    case PlotQuantity::Pulse: return QColor(0x94, 0x67, 0xbd);
    case PlotQuantity::HeatIndex: return QColor(0x33, 0x33, 0x33);
    case PlotQuantity::Battery: return QColor(0x2c, 0xa0, 0x2c);
    }
    return Qt::black;
}

QColor HeatLevelColour(int level)
{
    switch (level) {
    case 0: return QColor(0x66, 0xbb, 0x6a);
    case 1: return QColor(0xc0, 0xca, 0x33);
    case 2: return QColor(0xff, 0xca, 0x28);
    case 3: return QColor(0xff, 0x70, 0x43);
    case 4: return QColor(0xe5, 0x39, 0x35);
    // Level 5 and those above it share this colour, so their bands differ only by their place on
    // the value axis.
    default: return QColor(0x8e, 0x24, 0xaa);
    }
}

QString PlotTitleFor(const PlotSeries &series, const QString &fallback, bool incomplete)
{
    QString title = series.serialNo.isEmpty() ? fallback : Tr("シリアル番号 %1").arg(series.serialNo);
    if (incomplete)
        title += Tr("（途中まで）");
    return title;
}

// Takes the first and last times as the ends of the span, which relies on ascending times. An
// empty series keeps the default span of 0 to 1000 ms.
CPlotChart::CPlotChart(PlotSeries series, QList<PlotQuantity> quantities)
    : m_series(std::move(series)), m_quantities(std::move(quantities))
{
    if (!m_series.times.isEmpty()) {
        m_fullFrom = m_series.times.first();
        // A single record has first equal to last; without the minimum the span would be zero.
        m_fullTo = std::max(m_series.times.last(), m_fullFrom + kMinSpanMs);
    }
    m_from = m_fullFrom;
    m_to = m_fullTo;
}

// Counts the indexes valid in both the times and the quantity's column, so that Point can index
// both. With 100 times and a column of 90 values it returns 90; a column the series lacks gives 0.
int CPlotChart::PointCount(int line) const
{
    if (line < 0 || line >= m_quantities.size())
        return 0;
    return std::min(int(m_series.times.size()), int(m_series.columns.value(int(m_quantities[line])).size()));
}

// An index out of range yields (0, 0), which looks like a real point, so callers need to stay
// below PointCount.
QPointF CPlotChart::Point(int line, int index) const
{
    if (index < 0 || index >= PointCount(line))
        return {};
    return QPointF(double(m_series.times[index]), m_series.columns[int(m_quantities[line])][index]);
}

void CPlotChart::SetRange(qint64 from, qint64 to)
{
    const qint64 full = m_fullTo - m_fullFrom;
    // The width is settled before the start. A reversed or tiny request becomes one second, and a
    // request wider than the series becomes the whole span.
    qint64 width = std::clamp<qint64>(to - from, std::min(kMinSpanMs, full), full);
    // Moves the window back inside the span without narrowing it. In a span of 0 to 60000, a
    // request for 55000 to 65000 becomes 50000 to 60000.
    from = std::clamp<qint64>(from, m_fullFrom, m_fullTo - width);
    m_from = from;
    m_to = from + width;
}

// Keeps the time under `at` in place while the width changes. For a window of 0 to 100 s, factor 2
// and `at` 0.25, the centre is 25 s, the new width 50 s and the new start 12.5 s, so 25 s is again
// a quarter of the way in. Near the ends of the series SetRange may shift this.
void CPlotChart::Zoom(double factor, double at)
{
    // Turns away zero, negative and NaN factors, which would make the division below meaningless.
    if (!(factor > 0))
        return;
    at = std::clamp(at, 0.0, 1.0);
    const double span = double(m_to - m_from);
    const double centre = double(m_from) + at * span;
    const double width = span / factor;
    const qint64 from = qint64(std::llround(centre - at * width));
    SetRange(from, from + qint64(std::llround(width)));
}

void CPlotChart::Scroll(double fraction)
{
    // One rounded shift serves both ends, so scrolling does not change the width; at an end of the
    // series SetRange just stops the window.
    const qint64 shift = qint64(std::llround(double(m_to - m_from) * fraction));
    SetRange(m_from + shift, m_to + shift);
}

// Maps x linearly onto the current window, so the layout has to belong to the range shown now. An
// x outside the axis gives the nearer end of the window.
qint64 CPlotChart::TimeAt(const PlotLayout &layout, double x) const
{
    const QRectF &axis = layout.timeAxis;
    if (axis.width() <= 0)
        return m_from;
    const double f = std::clamp((x - axis.left()) / axis.width(), 0.0, 1.0);
    return m_from + qint64(std::llround(f * double(m_to - m_from)));
}

namespace {

// Typical spacing of the records (the median of a sample of gaps): a gap of
// many of them means the band recorded nothing there, and the line breaks.
qint64 BreakGapMs(const QVector<qint64> &times)
{
    // Without two records there is no gap to measure, and the huge limit means the line does not
    // break on time.
    if (times.size() < 2)
        return std::numeric_limits<qint64>::max();
    QVector<qint64> gaps;
    const int n = int(times.size()) - 1;
    // Samples evenly across long series to bound the work: 5000 gaps give a stride of 5 and 1000
    // samples.
    const int stride = std::max(1, n / 1000);
    for (int i = 0; i < n; i += stride)
        gaps << times[i + 1] - times[i];
    // Only the middle element has to be in its sorted place, so a full sort is not needed.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const qint64 typical = std::max<qint64>(gaps[gaps.size() / 2], 1000);
    // Records one minute apart break after a gap of more than 10 minutes. For records one second
    // apart ten gaps would be 10 s, so the floor of 5 minutes applies.
    return std::max<qint64>(10 * typical, 5 * 60 * 1000);
}

// Works from top to bottom: title, legend, panels, axis, then the records of each panel. All
// distances derive from the font height, so the plot scales with the font. `device` sets the
// resolution text is measured at; Layout passes null and gets the default one, so its rectangles
// match a rendering only at that resolution.
Prepared Prepare(const CPlotChart &chart, const QRectF &rect, QPaintDevice *device)
{
    Prepared p;
    PlotLayout &L = p.layout;
    const QFont font = chart.Font();
    const QFontMetricsF fm(font, device);
    QFont titleFont = font;
    titleFont.setBold(true);
    titleFont.setPointSizeF(font.pointSizeF() * 1.2);
    const QFontMetricsF tfm(titleFont, device);
    const double line = fm.height();
    const double pad = line * 0.6;
    const PlotSeries &s = chart.Series();
    const QList<PlotQuantity> &qs = chart.Quantities();

    double top = rect.top() + pad;
    if (!chart.Title().isEmpty()) {
        L.title = QRectF(rect.left() + pad, top, rect.width() - 2 * pad, tfm.height());
        top = L.title.bottom() + pad * 0.5;
    }

    // The heat-stress level the series reaches decides how many bands the
    // level panel shades.
    const QVector<double> levels = s.Values(PlotQuantity::HeatIndex);
    if (qs.contains(PlotQuantity::HeatIndex))
        for (double v : levels)
            if (std::isfinite(v))
                p.maxLevel = std::max(p.maxLevel, int(v));
    // Bounds the loops over levels here and in Render, whatever value the series holds.
    p.maxLevel = std::min(p.maxLevel, 255);

    // The legend: one sample per panel, then the shaded levels; it wraps.
    const double left = rect.left() + pad + fm.horizontalAdvance(QStringLiteral("-888.8")) + pad;
    const double right = rect.right() - pad * 2;
    {
        // A dry run of the legend that only counts rows. Its entry width, wrap test and order of
        // entries must match those in Render, or the legend would run into the panels or leave a
        // hole.
        double x = left, rows = 1;
        auto place = [&](const QString &text) {
            const double w = line * 1.6 + fm.horizontalAdvance(text) + line;
            // The second test keeps an entry wider than the whole row from wrapping again and
            // leaving an empty row.
            if (x + w > right && x > left) {
                x = left;
                ++rows;
            }
            x += w;
        };
        for (PlotQuantity q : qs)
            place(PlotQuantityTitle(q));
        if (qs.contains(PlotQuantity::HeatIndex))
            for (int level = 0; level <= std::min(p.maxLevel, kHeatLevelsShown); ++level)
                place(Tr("レベル%1").arg(level));
        L.legend = QRectF(left, top, std::max(0.0, right - left), rows * line * 1.3);
        top = L.legend.bottom() + pad;
    }

    // Render fills this height with tick marks and times down to 1.3 lines, dates down to 2.3 and
    // the axis caption down to 3.3.
    const double axisHeight = line * 3.4;
    const double bottom = rect.bottom() - pad - axisHeight;
    const double titleRow = line * 1.15;
    const double gap = pad * 0.8;
    double weights = 0;
    for (PlotQuantity q : qs)
        weights += WeightOf(q);
    // Title rows and gaps are taken off first, and the rest is shared by weight. With 270 left,
    // two panels of weight 1 and one of 0.7 get 100, 100 and 70. In a rectangle that is too small
    // the rest is 0 and each plot keeps a height of 1.
    const double free = std::max(0.0, bottom - top - qs.size() * (titleRow + gap));
    const double width = std::max(1.0, right - left);
    double y = top;
    for (PlotQuantity q : qs) {
        PlotPanelLayout panel;
        panel.quantity = q;
        const QString title = PlotQuantityTitle(q);
        panel.title = fm.elidedText(title, Qt::ElideRight, width);
        panel.titleElided = panel.title != title;
        const double h = weights > 0 ? free * WeightOf(q) / weights : 0;
        panel.plot = QRectF(left, y + titleRow, width, std::max(1.0, h));
        y = panel.plot.bottom() + gap;
        L.panels << panel;
    }
    const double axisTop = L.panels.isEmpty() ? bottom : L.panels.last().plot.bottom();
    L.timeAxis = QRectF(left, axisTop, width, axisHeight);
    L.timeAxisCount = 1;

    // The records shown, one pixel column at a time.
    const QVector<qint64> &times = s.times;
    const qint64 from = chart.From(), to = chart.To();
    const double span = double(std::max<qint64>(1, to - from));
    // The binary searches need ascending times. i0 is the first record shown and i1 is one past
    // the last.
    int i0 = int(std::lower_bound(times.begin(), times.end(), from) - times.begin());
    int i1 = int(std::upper_bound(times.begin(), times.end(), to) - times.begin());
    // One record either side, so that the line runs to the edges.
    i0 = std::max(0, i0 - 1);
    i1 = std::min(int(times.size()), i1 + 1);
    const qint64 breakGap = BreakGapMs(times);
    const int columns = std::max(1, int(width));
    // Up to two records per pixel column are drawn as they are; beyond that, each column is
    // reduced to a few points, so the cost of painting follows the width and not the number of
    // records.
    const bool raw = (i1 - i0) <= 2 * columns;

    for (PlotPanelLayout &panel : L.panels) {
        const QVector<double> &values = s.columns.value(int(panel.quantity));
        // A column shorter than the times ends its line early instead of being read past its end.
        const int n = std::min(i1, int(values.size()));
        const bool step = panel.quantity == PlotQuantity::HeatIndex;

        // Value range over what is shown.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int i = i0; i < n; ++i) {
            const double v = values[i];
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        QList<double> ticks;
        if (step) {
            // Half a level of margin lets each level own a band of height 1 centred on its value;
            // levels 0 to 4 give an axis from -0.5 to 4.5.
            lo = -0.5;
            hi = p.maxLevel + 0.5;
            // Skips labels that would overlap: with 5 levels, a line height of 15 and a plot of
            // 40, 82.5 / 40 rounds up to 3, so levels 0 and 3 are labelled.
            const int every = std::max(1, int(std::ceil((p.maxLevel + 1) * line * 1.1 / panel.plot.height())));
            for (int level = 0; level <= p.maxLevel; level += every)
                ticks << level;
        } else {
            // No finite value in the window leaves lo at infinity; the panel then gets an empty
            // axis from 0 to 1.
            if (!std::isfinite(lo)) {
                lo = 0;
                hi = 1;
            }
            // A flat line has no range, and Y would divide by zero. A constant 36.5 becomes 35.5
            // to 37.5, then 35.4 to 37.6 with the room added; a step of 0.5 widens that to 35 to
            // 38.
            if (hi - lo < 1e-9) {
                lo -= 1;
                hi += 1;
            }
            // A little room above and below, so that no line runs on the frame.
            const double room = (hi - lo) * 0.05;
            lo -= room;
            hi += room;
            const int want = std::max(2, int(panel.plot.height() / (line * 1.6)));
            const double stepSize = NiceStep((hi - lo) / want);
            lo = std::floor(lo / stepSize) * stepSize;
            hi = std::ceil(hi / stepSize) * stepSize;
            // The small allowance keeps the top tick despite rounding errors in the sum, and
            // values next to zero are set to 0 so that no label reads "-0.0".
            for (double t = lo; t <= hi + stepSize * 1e-6; t += stepSize)
                ticks << (std::abs(t) < stepSize * 1e-9 ? 0.0 : t);
        }
        panel.lo = lo;
        panel.hi = hi;
        p.valueTicks << ticks;

        const QRectF &r = panel.plot;
        auto X = [&](qint64 t) { return r.left() + (double(t - from) / span) * r.width(); };
        auto Y = [&](double v) { return r.bottom() - (v - lo) / (hi - lo) * r.height(); };
        PanelLine out;
        out.dense = !raw;
        QPolygonF piece;
        auto flush = [&] {
            if (piece.size() > 0)
                out.pieces << piece;
            piece.clear();
        };
        qint64 prevT = 0;
        bool have = false;
        if (raw) {
            for (int i = i0; i < n; ++i) {
                const double v = values[i];
                // A missing value or a long gap ends the piece, so that the line does not bridge
                // time without records.
                if (!std::isfinite(v) || (have && times[i] - prevT > breakGap)) {
                    flush();
                    have = false;
                }
                if (!std::isfinite(v))
                    continue;
                const QPointF pt(X(times[i]), Y(v));
                // Levels hold until the next record: a horizontal stretch at the old level comes
                // first, then the vertical jump.
                if (step && !piece.isEmpty())
                    piece << QPointF(pt.x(), piece.last().y());
                piece << pt;
                prevT = times[i];
                have = true;
            }
        } else {
            int i = i0;
            while (i < n) {
                // The clamp gathers the neighbours far outside the window in the columns just off
                // either edge, where the clip in Render cuts them.
                const int col = std::clamp(int((double(times[i] - from) / span) * columns), -1, columns);
                double first = 0, last = 0, mn = 0, mx = 0;
                bool any = false;
                int j = i;
                for (; j < n; ++j) {
                    const int cj = std::clamp(int((double(times[j] - from) / span) * columns), -1, columns);
                    if (cj != col)
                        break;
                    const double v = values[j];
                    if (!std::isfinite(v) || (have && times[j] - prevT > breakGap)) {
                        // The points gathered so far belong to the old piece, so they are put out
                        // first. The outer loop then comes back to this same record with `any`
                        // false and ends the piece.
                        if (any)
                            break;
                        flush();
                        have = false;
                        if (!std::isfinite(v))
                            continue;
                    }
                    if (!any) {
                        first = mn = mx = v;
                        any = true;
                    }
                    mn = std::min(mn, v);
                    mx = std::max(mx, v);
                    last = v;
                    prevT = times[j];
                    have = true;
                }
                if (j == i)
                    ++j; // a lone break: step over it
                if (any) {
                    const double x = r.left() + (col + 0.5) * r.width() / columns;
                    piece << QPointF(x, Y(first));
                    if (mn != mx) {
                        // The order of the extremes follows the direction of the column, so the
                        // stroke joins its neighbours well. First 36.4, lowest 36.2, highest 36.9
                        // and last 36.6 are drawn in just that order; a falling column visits the
                        // highest first.
                        piece << QPointF(x, Y(first <= last ? mn : mx)) << QPointF(x, Y(first <= last ? mx : mn));
                    }
                    piece << QPointF(x, Y(last));
                }
                i = j;
            }
        }
        flush();
        p.lines << out;
    }
    return p;
}

} // namespace

PlotLayout CPlotChart::Layout(const QRectF &rect) const { return Prepare(*this, rect, nullptr).layout; }

void CPlotChart::Render(QPainter *painter, const QRectF &rect) const
{
    // Prepared anew for each call, with this painter's device, so text measurements fit what is
    // painted.
    const Prepared p = Prepare(*this, rect, painter->device());
    const PlotLayout &L = p.layout;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, Qt::white);
    painter->setFont(m_font);
    const QFontMetricsF fm(m_font, painter->device());
    const double line = fm.height();
    // Pen widths grow with the text: a line height of 16 gives 1, one of 48 gives 3, so lines stay
    // visible at high resolutions.
    const double hair = std::max(1.0, line / 16.0);

    if (!L.title.isEmpty()) {
        QFont titleFont = m_font;
        titleFont.setBold(true);
        titleFont.setPointSizeF(m_font.pointSizeF() * 1.2);
        painter->setFont(titleFont);
        painter->setPen(Qt::black);
        const QFontMetricsF tfm(titleFont, painter->device());
        painter->drawText(L.title, Qt::AlignLeft | Qt::AlignVCenter,
                          tfm.elidedText(m_strTitle, Qt::ElideRight, L.title.width()));
        painter->setFont(m_font);
    }

    // Legend.
    {
        double x = L.legend.left(), y = L.legend.top();
        const double rowH = line * 1.3;
        auto place = [&](const QString &text, const std::function<void(const QRectF &)> &sample) {
            const double w = line * 1.6 + fm.horizontalAdvance(text) + line;
            if (x + w > L.legend.right() && x > L.legend.left()) {
                x = L.legend.left();
                y += rowH;
            }
            sample(QRectF(x, y + rowH * 0.2, line * 1.2, rowH * 0.6));
            painter->setPen(Qt::black);
            painter->drawText(QRectF(x + line * 1.6, y, w, rowH), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += w;
        };
        for (PlotQuantity q : m_quantities)
            place(PlotQuantityTitle(q), [&](const QRectF &r) {
                painter->setPen(QPen(PlotColourOf(q), hair * 2.5));
                painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
            });
        if (m_quantities.contains(PlotQuantity::HeatIndex))
            for (int level = 0; level <= std::min(p.maxLevel, kHeatLevelsShown); ++level)
                place(Tr("レベル%1").arg(level), [&](const QRectF &r) {
                    QColor c = HeatLevelColour(level);
                    c.setAlpha(110);
                    painter->fillRect(r, c);
                });
    }

    // Time ticks, shared by every panel.
    const qint64 from = m_from, to = m_to;
    const double span = double(std::max<qint64>(1, to - from));
    const double labelW = fm.horizontalAdvance(QStringLiteral("88:88:88")) * 1.6;
    const qint64 stepS = TimeStepSeconds(to - from, int(L.timeAxis.width() / labelW));
    const QDateTime fromLocal = QDateTime::fromMSecsSinceEpoch(from);
    const qint64 offsetMs = qint64(fromLocal.offsetFromUtc()) * 1000;
    const qint64 stepMs = stepS * 1000;
    QList<qint64> ticks;
    // Rounds the start up to a whole step in local time, then goes back to UTC. At an offset of 9
    // hours, 6-hour steps land on 03:00, 09:00, 15:00 and 21:00 without the offset, and on 00:00,
    // 06:00, 12:00 and 18:00 with it.
    for (qint64 t = ((from + offsetMs + stepMs - 1) / stepMs) * stepMs - offsetMs; t <= to; t += stepMs)
        ticks << t;
    auto X = [&](qint64 t) { return L.timeAxis.left() + double(t - from) / span * L.timeAxis.width(); };
    const QString tickFormat = stepS < 60 ? QStringLiteral("HH:mm:ss")
        : stepS < 86400                   ? QStringLiteral("HH:mm")
                                          : QStringLiteral("MM-dd");

    for (int k = 0; k < L.panels.size(); ++k) {
        const PlotPanelLayout &panel = L.panels[k];
        const QRectF &r = panel.plot;
        auto Y = [&](double v) { return r.bottom() - (v - panel.lo) / (panel.hi - panel.lo) * r.height(); };
        painter->setPen(PlotColourOf(panel.quantity));
        QFont bold = m_font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(QRectF(r.left(), r.top() - line * 1.15, r.width(), line * 1.15),
                          Qt::AlignLeft | Qt::AlignVCenter, panel.title);
        painter->setFont(m_font);

        if (panel.quantity == PlotQuantity::HeatIndex) {
            for (int level = 0; level <= p.maxLevel; ++level) {
                QColor c = HeatLevelColour(level);
                c.setAlpha(70);
                // Y grows downwards, so the upper limit of the level gives the top of the band.
                // The bands go first, so that grid, labels and line stay visible over them.
                painter->fillRect(QRectF(r.left(), Y(level + 0.5), r.width(), Y(level - 0.5) - Y(level + 0.5)), c);
            }
        }
        // Grid and value labels.
        painter->setPen(QPen(QColor(0xdd, 0xdd, 0xdd), hair));
        for (qint64 t : ticks)
            painter->drawLine(QPointF(X(t), r.top()), QPointF(X(t), r.bottom()));
        // Whole numbers drop their decimal only for levels and for quantities with a scale of 1 or
        // more; with a finer scale, 37 is written as "37.0".
        const bool whole = panel.quantity == PlotQuantity::HeatIndex || PlotQuantityOf(panel.quantity).scale >= 1.0;
        for (double v : p.valueTicks[k]) {
            if (panel.quantity != PlotQuantity::HeatIndex) {
                painter->setPen(QPen(QColor(0xdd, 0xdd, 0xdd), hair));
                painter->drawLine(QPointF(r.left(), Y(v)), QPointF(r.right(), Y(v)));
            }
            painter->setPen(Qt::black);
            const QString label = whole && std::abs(v - std::round(v)) < 1e-9 ? QString::number(qint64(std::round(v)))
                                                                             : QString::number(v, 'f', 1);
            painter->drawText(QRectF(rect.left(), Y(v) - line / 2, r.left() - rect.left() - line * 0.4, line),
                              Qt::AlignRight | Qt::AlignVCenter, label);
        }
        // The line.
        painter->save();
        // Cuts off the neighbouring records outside the window; the extra hairline keeps strokes
        // on the frame whole.
        painter->setClipRect(r.adjusted(-hair, -hair, hair, hair));
        // Thousands of column strokes take a crisp hairline (the painter's
        // fast path; side by side they read as one line, and a flat stretch
        // stays a full-coloured pixel row); a few records a wider smooth line.
        painter->setRenderHint(QPainter::Antialiasing, !p.lines[k].dense);
        painter->setPen(QPen(PlotColourOf(panel.quantity), p.lines[k].dense ? hair : hair * 1.6, Qt::SolidLine,
                             Qt::FlatCap, Qt::BevelJoin));
        for (const QPolygonF &piece : p.lines[k].pieces) {
            // A polyline of one point draws nothing, so a lone record between two breaks needs its
            // own call.
            if (piece.size() == 1)
                painter->drawPoint(piece.first());
            else
                painter->drawPolyline(piece);
        }
        painter->restore();
        painter->setPen(QPen(QColor(0x88, 0x88, 0x88), hair));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
    }

    // The one time axis.
    painter->setPen(Qt::black);
    const QRectF &ax = L.timeAxis;
    QDate lastDate;
    for (qint64 t : ticks) {
        const double x = X(t);
        painter->drawLine(QPointF(x, ax.top()), QPointF(x, ax.top() + line * 0.3));
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(t);
        painter->drawText(QRectF(x - labelW / 2, ax.top() + line * 0.3, labelW, line), Qt::AlignCenter,
                          when.toString(tickFormat));
        // lastDate starts out null, so the first tick carries a date, and later ones do when the
        // local day changes. With steps of a day or more the tick label is already a date.
        if (stepS < 86400 && when.date() != lastDate) {
            painter->drawText(QRectF(x - labelW, ax.top() + line * 1.3, labelW * 2, line), Qt::AlignCenter,
                              when.toString(QStringLiteral("yyyy-MM-dd")));
            lastDate = when.date();
        }
    }
    painter->drawText(QRectF(ax.left(), ax.top() + line * 2.3, ax.width(), line), Qt::AlignCenter, Tr("時刻"));
    painter->restore();
}

bool SavePlotPng(const CPlotChart &chart, const QSize &size, const QString &path, QString *error)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is written.
        QPainter painter(&image);
        chart.Render(&painter, QRectF(QPointF(0, 0), size));
    }
    // The format is fixed, so the file is a PNG whatever the extension of `path`.
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        if (error)
            *error = Tr("%1を書き込めません: %2").arg(path, writer.errorString());
        return false;
    }
    return true;
}

} // namespace wd::data
