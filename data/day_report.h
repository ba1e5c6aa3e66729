#pragma once
// The day report: one page for one band and one day (the PC's local
// calendar day). Figures: the time spent at each heat-stress level (the
// band's Heat_index), the highest and mean temperature, humidity and pulse,
// the periods at level 3 or above; then the day's plot. Written as a PDF
// (Qt's own PDF writer) or as a PNG for the screen. Widget-free (QtGui).
//
// Time per record: a record stands for the time until the next one, at most
// the series' usual spacing (one second for 1-second records); the last
// record, and one before a gap, count for the usual spacing. Missing
// records therefore add no time.
#include "data/plot_series.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVector>
#include <limits>

class QPainter;
class QRectF;

namespace wd::data {

// Heat-stress levels from this one up are the report's high levels.
constexpr int kHighHeatLevel = 3;
// Two high periods less than this apart (a brief dip below the level, or a
// few records missing) are reported as one.
constexpr qint64 kPeriodJoinMs = 60 * 1000;

struct QuantityFigures {
    int count = 0; // records that carried the quantity
    double max = std::numeric_limits<double>::quiet_NaN();
    double mean = std::numeric_limits<double>::quiet_NaN();
};

struct HeatPeriod {
    qint64 from = 0; // first record's time, ms since 1970 UTC
    qint64 to = 0;   // end of the last record's time
    int maxLevel = 0;
    qint64 DurationMs() const { return to - from; }
};

struct DayReport {
    QString serialNo;
    QDate day;
    qint64 dayFrom = 0, dayTo = 0; // local midnight to the next, ms since 1970 UTC
    int records = 0;
    qint64 firstRecord = 0, lastRecord = 0; // times of the day's first and last records
    qint64 recordedMs = 0;                  // the time the records stand for
    QVector<qint64> msAtLevel;              // by level: 0..4 always, higher when reached
    QuantityFigures temperature, humidity, pulse;
    QList<HeatPeriod> periods; // at kHighHeatLevel or above, in time order
    qint64 HighMs() const;     // the time at kHighHeatLevel or above
};

// The records of `series` within [fromMs, toMs).
PlotSeries SliceSeries(const PlotSeries &series, qint64 fromMs, qint64 toMs);

// The figures of `day` from `series` (records outside the day are ignored).
DayReport ComputeDayReport(const PlotSeries &series, const QDate &day);

// "2026-08-03（月）": the date and its weekday, translated.
QString DayLabel(const QDate &day);

// "1:02:03" for 3723 s.
QString FormatDuration(qint64 ms);

// Draws the report's page into `page` (any painter: PDF, image, screen).
// `daySeries` holds the day's records for the plot.
void RenderDayReport(QPainter *painter, const QRectF &page, const DayReport &report, const PlotSeries &daySeries);

// Writes the report to `path`: a PDF page (A4) when it ends in ".pdf", a PNG
// (A4 at 150 dpi) when it ends in ".png". False with `error` set otherwise or
// when the file cannot be written.
bool WriteDayReport(const DayReport &report, const PlotSeries &daySeries, const QString &path, QString *error);

} // namespace wd::data
