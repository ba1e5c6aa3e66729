/*
 * Turns one local day of records into a one-page A4 heat-stress report, as PDF or PNG.
 * ComputeDayReport cuts out the day with SliceSeries, gives every record a span of time, and adds
 * the spans up per level and into periods at or above kHighHeatLevel. RenderDayReport draws the
 * result on a given painter in millimetres scaled from the page width, and WriteDayReport runs it
 * in memory before opening the target file. Record times must be in ascending order.
 * RenderDayReport plots the series as given, so the caller passes the slice of the same day.
 */
#include "data/day_report.h"

#include "data/plot_chart.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace wd::data {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("WrenDesk", text); }

// The usual spacing of the records: the median gap, at least one second.
qint64 UsualStepMs(const QVector<qint64> &times)
{
    // A single record has no gap to measure, so it stands for one second.
    if (times.size() < 2)
        return 1000;
    QVector<qint64> gaps;
    gaps.reserve(times.size() - 1);
    for (int i = 1; i < times.size(); ++i)
        gaps << times[i] - times[i - 1];
    // Only the middle element needs its sorted place, so no full sort is done. Gaps of 1000, 60000
    // and 1000 ms give index 1, which is 1000: one long outage does not shift the result. An even
    // number of gaps yields the upper of the two middle ones.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    // The floor matters for records closer than a second: at 96 ms spacing the step is still 1000,
    // so pauses up to 2000 ms do not count as gaps.
    return std::max<qint64>(1000, gaps[gaps.size() / 2]);
}

QuantityFigures FiguresOf(const QVector<double> &values)
{
    QuantityFigures f;
    double sum = 0, max = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        // NaN and infinite values are left out of the count as well as the sum, so missing
        // readings do not pull the mean down. With no finite value, max and mean keep their
        // defaults.
        if (!std::isfinite(v))
            continue;
        ++f.count;
        sum += v;
        max = std::max(max, v);
    }
    if (f.count > 0) {
        f.max = max;
        f.mean = sum / f.count;
    }
    return f;
}

QString Clock(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")); }

} // namespace

PlotSeries SliceSeries(const PlotSeries &series, qint64 fromMs, qint64 toMs)
{
    const auto &t = series.times;
    // Both searches use lower_bound, which makes the range half open: a record at exactly toMs
    // belongs to the next slice. Two adjacent days therefore share no record. The binary search
    // relies on sorted times.
    const int a = int(std::lower_bound(t.begin(), t.end(), fromMs) - t.begin());
    const int b = int(std::lower_bound(t.begin(), t.end(), toMs) - t.begin());
    PlotSeries out;
    out.serialNo = series.serialNo;
    // The length is held at 0 or more because mid() takes -1 as "up to the end", which a reversed
    // range could otherwise produce.
    out.times = t.mid(a, std::max(0, b - a));
    for (const auto &column : series.columns)
        out.columns << column.mid(a, std::max(0, b - a));
    return out;
}

QString DayLabel(const QDate &day)
{
    static const char *const kWeekdays[] = {
        QT_TRANSLATE_NOOP("WrenDesk", "月"), QT_TRANSLATE_NOOP("WrenDesk", "火"), QT_TRANSLATE_NOOP("WrenDesk", "水"),
        QT_TRANSLATE_NOOP("WrenDesk", "木"), QT_TRANSLATE_NOOP("WrenDesk", "金"), QT_TRANSLATE_NOOP("WrenDesk", "土"),
        QT_TRANSLATE_NOOP("WrenDesk", "日")};
    if (!day.isValid())
        return QString();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus 1 and the table starting
    // with Monday.
    return Tr("%1（%2）").arg(day.toString(Qt::ISODate), Tr(kWeekdays[day.dayOfWeek() - 1]));
}

QString FormatDuration(qint64 ms)
{
    // Rounds to the nearest second before splitting, so 3599500 ms becomes 3600 s and prints as
    // 1:00:00. Hours are not wrapped at 24.
    const qint64 s = (ms + 500) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

DayReport ComputeDayReport(const PlotSeries &series, const QDate &day)
{
    DayReport r;
    r.serialNo = series.serialNo;
    r.day = day;
    r.dayFrom = day.startOfDay().toMSecsSinceEpoch();
    // Takes the next local midnight instead of adding 24 hours, so a day on which the clock
    // changes keeps its real length.
    r.dayTo = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    r.msAtLevel = QVector<qint64>(kHeatLevelsShown, 0);
    const PlotSeries d = SliceSeries(series, r.dayFrom, r.dayTo);
    const QVector<qint64> &t = d.times;
    r.records = int(t.size());
    if (t.isEmpty())
        return r;
    r.firstRecord = t.first();
    r.lastRecord = t.last();
    r.temperature = FiguresOf(d.Values(PlotQuantity::Temperature));
    r.humidity = FiguresOf(d.Values(PlotQuantity::Humidity));
    r.pulse = FiguresOf(d.Values(PlotQuantity::Pulse));

    const qint64 step = UsualStepMs(t);
    const QVector<double> levels = d.Values(PlotQuantity::HeatIndex);
    HeatPeriod open;
    bool inPeriod = false;
    for (int i = 0; i < t.size(); ++i) {
        // With a step of 1000, a next record 400 ms later gives a span of 400. One 1500 ms later
        // gives 1000 and still counts as joined; one 5000 ms later gives 1000 and is not joined.
        // The last record has no successor and takes the full step.
        const qint64 next = i + 1 < t.size() ? t[i + 1] - t[i] : step;
        // A record followed by a gap stands for the usual spacing only.
        const qint64 span = next <= 2 * step ? std::min(next, step) : step;
        const bool joined = next <= 2 * step && i + 1 < t.size();
        // Added before the level is checked, so recordedMs also covers records without a usable
        // level, which msAtLevel leaves out.
        r.recordedMs += span;
        // value() supplies NaN when the column is shorter than the times, which sends the record
        // into the branch below and ends an open period.
        const double v = levels.value(i, std::numeric_limits<double>::quiet_NaN());
        if (!std::isfinite(v) || v < 0) {
            if (inPeriod)
                r.periods << open;
            inPeriod = false;
            continue;
        }
        // The conversion cuts off the fraction: 2.9 counts as level 2. Negative values were turned
        // away above, so the index cannot fall below 0.
        const int level = int(v);
        // A level beyond the shown ones enlarges the table instead of being dropped; the new
        // entries in between start at 0.
        if (level >= r.msAtLevel.size())
            r.msAtLevel.resize(level + 1);
        r.msAtLevel[level] += span;
        if (level >= kHighHeatLevel) {
            if (!inPeriod) {
                open = HeatPeriod{t[i], t[i], level};
                inPeriod = true;
            }
            // The end lies after the record's span, not at its timestamp, so a period made of a
            // single record still has a length.
            open.to = t[i] + span;
            open.maxLevel = std::max(open.maxLevel, level);
        } else if (inPeriod) {
            r.periods << open;
            inPeriod = false;
        }
        // A gap in the records ends the period.
        if (inPeriod && !joined) {
            r.periods << open;
            inPeriod = false;
        }
    }
    if (inPeriod)
        r.periods << open;
    // Periods a brief dip apart are one.
    QList<HeatPeriod> joined;
    for (const HeatPeriod &p : std::as_const(r.periods)) {
        // The pause is measured from the end of the already merged period, so a chain of short
        // pauses collapses into one. A pause of exactly kPeriodJoinMs keeps two periods apart.
        // Merging leaves msAtLevel as it is, so the durations of the periods can add up to more
        // than HighMs(), which excludes the dips.
        if (!joined.isEmpty() && p.from - joined.last().to < kPeriodJoinMs) {
            joined.last().to = p.to;
            joined.last().maxLevel = std::max(joined.last().maxLevel, p.maxLevel);
        } else {
            joined << p;
        }
    }
    r.periods = joined;
    return r;
}

qint64 DayReport::HighMs() const
{
    qint64 ms = 0;
    for (int level = kHighHeatLevel; level < msAtLevel.size(); ++level)
        ms += msAtLevel[level];
    return ms;
}

namespace {

// A page laid out in millimetres: `mm` device units each.
struct Page {
    QPainter *p;
    QRectF area;
    double mm;
    QFont base;

    QFont Font(double pt, bool bold = false) const
    {
        QFont f = base;
        f.setPointSizeF(pt);
        f.setBold(bold);
        return f;
    }
    // One line of text at (x, y) top-left; returns its height.
    double Text(double x, double y, double w, const QString &text, const QFont &font, Qt::Alignment align = Qt::AlignLeft,
                const QColor &colour = Qt::black) const
    {
        p->setFont(font);
        p->setPen(colour);
        // Measured for the painter's own device, because a point covers more units at 300 dpi than
        // at 150. Screen metrics would give wrong row heights and cut texts at the wrong width.
        const QFontMetricsF fm(font, p->device());
        const QRectF r(x, y, w, fm.height());
        p->drawText(r, align | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, w));
        return fm.height();
    }
};

QString Number(double v, int decimals) { return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("—"); }

} // namespace

void RenderDayReport(QPainter *painter, const QRectF &pageRect, const DayReport &report, const PlotSeries &daySeries)
{
    painter->save();
    painter->fillRect(pageRect, Qt::white);
    painter->setRenderHint(QPainter::Antialiasing);
    // A4 is 210 mm wide, so an image of 1240 pixels has about 5.9 pixels per millimetre. The page
    // rectangle must have A4 proportions for the layout to fit.
    const double mm = pageRect.width() / 210.0;
    Page pg{painter, pageRect.adjusted(15 * mm, 14 * mm, -15 * mm, -12 * mm), mm, QFont()};
    const QRectF &a = pg.area;
    const QFont h1 = pg.Font(16, true), h2 = pg.Font(11, true), body = pg.Font(9.5), small = pg.Font(8);
    const QFontMetricsF fb(body, painter->device());
    const double row = fb.height() * 1.35;

    double y = a.top();
    y += pg.Text(a.left(), y, a.width(), Tr("暑さストレス日報"), h1);
    y += 1.5 * mm;
    const QString date = DayLabel(report.day);
    y += pg.Text(a.left(), y, a.width(), Tr("シリアル番号 %1　　%2").arg(report.serialNo, date), h2);
    y += 1 * mm;
    const QString covered = report.records > 0
        ? Tr("記録 %1件（%2）、%3〜%4")
              .arg(report.records)
              .arg(FormatDuration(report.recordedMs), Clock(report.firstRecord), Clock(report.lastRecord))
        : Tr("この日の記録はありません。");
    y += pg.Text(a.left(), y, a.width(), covered, body);
    y += 5 * mm;

    // Left column: time per level, then the quantities; right: the periods.
    const double colGap = 8 * mm;
    const double colW = (a.width() - colGap) / 2;
    const double leftX = a.left(), rightX = a.left() + colW + colGap;
    // Remembered so that the right column can start level with the left one after y has moved
    // down.
    const double tablesTop = y;
    auto rule = [&](double x, double yy, double w) {
        painter->setPen(QPen(QColor(0x99, 0x99, 0x99), std::max(1.0, mm * 0.2)));
        painter->drawLine(QPointF(x, yy), QPointF(x + w, yy));
    };

    // Time at each heat-stress level.
    y += pg.Text(leftX, y, colW, Tr("暑さストレスレベル別の時間"), h2) + 1 * mm;
    const double c1 = colW * 0.40, c2 = colW * 0.32, c3 = colW * 0.28;
    pg.Text(leftX, y, c1, Tr("レベル"), body);
    pg.Text(leftX + c1, y, c2, Tr("時間"), body, Qt::AlignRight);
    pg.Text(leftX + c1 + c2, y, c3, Tr("割合"), body, Qt::AlignRight);
    y += row;
    rule(leftX, y - row * 0.12, colW);
    // Shares are taken of the time that has a level, not of recordedMs, so they add up to 100 %
    // apart from rounding even when some records have no level. If no time has a level, a dash
    // replaces the division by zero.
    qint64 levelled = 0;
    for (qint64 ms : report.msAtLevel)
        levelled += ms;
    for (int level = 0; level < report.msAtLevel.size(); ++level) {
        const qint64 ms = report.msAtLevel[level];
        // The usual levels keep their row even at zero time, while higher ones appear only when
        // they occurred.
        if (level >= kHeatLevelsShown && ms == 0)
            continue;
        QColor c = HeatLevelColour(level);
        c.setAlpha(130);
        painter->fillRect(QRectF(leftX, y + row * 0.2, row * 0.9, row * 0.6), c);
        pg.Text(leftX + row * 1.2, y, c1 - row * 1.2, Tr("レベル%1").arg(level), body);
        pg.Text(leftX + c1, y, c2, FormatDuration(ms), body, Qt::AlignRight);
        const QString share = levelled > 0 ? QStringLiteral("%1 %").arg(QString::number(100.0 * ms / levelled, 'f', 1))
                                           : QStringLiteral("—");
        pg.Text(leftX + c1 + c2, y, c3, share, body, Qt::AlignRight);
        y += row;
    }
    y += 4 * mm;

    // Highest and mean values.
    y += pg.Text(leftX, y, colW, Tr("温度・湿度・脈拍"), h2) + 1 * mm;
    pg.Text(leftX, y, c1, Tr("項目"), body);
    pg.Text(leftX + c1, y, c2, Tr("最高"), body, Qt::AlignRight);
    pg.Text(leftX + c1 + c2, y, c3, Tr("平均"), body, Qt::AlignRight);
    y += row;
    rule(leftX, y - row * 0.12, colW);
    const struct {
        PlotQuantity q;
        // A reference into the report, which outlives this local table.
        const QuantityFigures &f;
        int decimals;
    } figures[] = {{PlotQuantity::Temperature, report.temperature, 1},
                   {PlotQuantity::Humidity, report.humidity, 1},
                   {PlotQuantity::Pulse, report.pulse, 0}};
    for (const auto &f : figures) {
        pg.Text(leftX, y, c1, PlotQuantityTitle(f.q), body, Qt::AlignLeft, PlotColourOf(f.q));
        pg.Text(leftX + c1, y, c2, Number(f.f.max, f.decimals), body, Qt::AlignRight);
        pg.Text(leftX + c1 + c2, y, c3, Number(f.f.mean, f.decimals), body, Qt::AlignRight);
        y += row;
    }
    const double leftBottom = y;

    // Periods at level 3 or above.
    y = tablesTop;
    y += pg.Text(rightX, y, colW, Tr("レベル%1以上の時間帯").arg(kHighHeatLevel), h2) + 1 * mm;
    const double p1 = colW * 0.27, p2 = colW * 0.27, p3 = colW * 0.24, p4 = colW * 0.22;
    pg.Text(rightX, y, p1, Tr("開始"), body);
    pg.Text(rightX + p1, y, p2, Tr("終了"), body);
    pg.Text(rightX + p1 + p2, y, p3, Tr("長さ"), body, Qt::AlignRight);
    pg.Text(rightX + p1 + p2 + p3, y, p4, Tr("最高レベル"), body, Qt::AlignRight);
    y += row;
    rule(rightX, y - row * 0.12, colW);
    // Up to sixteen rows (more when the left column is taller); the rest counted.
    const int room = std::max(16, int((leftBottom - y) / row) - 1);
    // One row is given up for the line that counts the rest. With room for 16, sixteen periods are
    // all listed, but seventeen give 15 rows and a remainder of 2.
    const int shown = int(report.periods.size()) > room ? room - 1 : int(report.periods.size());
    if (report.periods.isEmpty()) {
        pg.Text(rightX, y, colW, Tr("なし"), body);
        y += row;
    }
    for (int i = 0; i < shown; ++i) {
        const HeatPeriod &hp = report.periods[i];
        pg.Text(rightX, y, p1, Clock(hp.from), body);
        pg.Text(rightX + p1, y, p2, Clock(hp.to), body);
        pg.Text(rightX + p1 + p2, y, p3, FormatDuration(hp.DurationMs()), body, Qt::AlignRight);
        pg.Text(rightX + p1 + p2 + p3, y, p4, QString::number(hp.maxLevel), body, Qt::AlignRight,
                HeatLevelColour(hp.maxLevel).darker(130));
        y += row;
    }
    if (shown < report.periods.size()) {
        pg.Text(rightX, y, colW, Tr("ほか%1件").arg(report.periods.size() - shown), body);
        y += row;
    }
    if (!report.periods.isEmpty()) {
        rule(rightX, y + row * 0.05, colW);
        y += row * 0.2;
        pg.Text(rightX, y, colW,
                Tr("計 %1件、レベル%2以上の時間 %3")
                    .arg(report.periods.size())
                    .arg(kHighHeatLevel)
                    .arg(FormatDuration(report.HighMs())),
                body);
        y += row;
    }

    // The day's plot under both columns.
    y = std::max(leftBottom, y) + 6 * mm;
    // Room for the two note lines: 2.6 line heights are reserved and the notes begin at 0.8 of
    // that, about 2.1 lines above the bottom edge.
    const double footer = QFontMetricsF(small, painter->device()).height() * 2.6;
    const QRectF plotRect(a.left(), y, a.width(), std::max(40 * mm, a.bottom() - y - footer));
    using Q = PlotQuantity;
    CPlotChart chart(daySeries, {Q::Temperature, Q::Humidity, Q::Pulse, Q::HeatIndex});
    QFont plotFont = pg.Font(8);
    chart.SetFont(plotFont);
    chart.Render(painter, plotRect);
    const double noteY = a.bottom() - footer * 0.8;
    const double noteH = pg.Text(a.left(), noteY, a.width(),
                                 Tr("時間は記録のある時間です（1件の記録が次の記録までの時間、最長で記録の間隔を表します）。"),
                                 small, Qt::AlignLeft, QColor(0x55, 0x55, 0x55));
    pg.Text(a.left(), noteY + noteH, a.width(), Tr("1分未満の間をおいた時間帯は1つにまとめています。"), small,
            Qt::AlignLeft, QColor(0x55, 0x55, 0x55));
    painter->restore();
}

bool WriteDayReport(const DayReport &report, const PlotSeries &daySeries, const QString &path, QString *error)
{
    // The extension alone picks the format, in upper or lower case. Another extension is refused
    // before the target is opened, so an existing file stays as it was.
    const QString suffix = QFileInfo(path).suffix().toLower();
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QByteArray bytes;
    if (suffix == QLatin1String("pdf")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The page margins are 0 because RenderDayReport insets its own; margins here would be
        // added to those.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        writer.setTitle(Tr("暑さストレス日報 %1 %2").arg(report.serialNo, report.day.toString(Qt::ISODate)));
        writer.setCreator(QStringLiteral("WrenDesk"));
        QPainter painter;
        if (!painter.begin(&writer))
            return fail(Tr("%1を書き込めません: %2").arg(path, Tr("PDFを作れません")));
        RenderDayReport(&painter, QRectF(0, 0, writer.width(), writer.height()), report, daySeries);
        // Ending the painter completes the PDF in the buffer; bytes must not be written out before
        // that.
        painter.end();
    } else if (suffix == QLatin1String("png")) {
        // A4 at 150 dpi.
        constexpr double kDpi = 150;
        // 210 and 297 mm at 150 dpi: 210 / 25.4 * 150 is about 1240, and 297 / 25.4 * 150 about
        // 1754.
        QImage image(QSize(1240, 1754), QImage::Format_RGB32);
        // 150 dpi is about 5906 dots per metre. Font sizes are given in points, so without this
        // setting the text would follow the image's default resolution and no longer match the
        // millimetre layout.
        image.setDotsPerMeterX(int(std::lround(kDpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(kDpi / 0.0254)));
        image.fill(Qt::white);
        {
            // The inner block destroys the painter before the image is saved, so drawing has ended
            // by then.
            QPainter painter(&image);
            RenderDayReport(&painter, QRectF(0, 0, image.width(), image.height()), report, daySeries);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return fail(Tr("%1を書き込めません: %2").arg(path, Tr("PNGを作れません")));
    } else {
        return fail(Tr("%1: 日報はPDF（.pdf）かPNG（.png）で書き出します。").arg(path));
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(). A failed open, a short write or a failed
    // commit leaves the previous file in place and reports the error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(Tr("%1を書き込めません: %2").arg(path, file.errorString()));
    return true;
}

} // namespace wd::data
