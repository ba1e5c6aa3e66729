#pragma once
// Series made by hand for the plot and report tests: runs of 1-second (or
// any spacing) records with fixed values, so the answers are known.
#include "data/plot_series.h"

#include <QDateTime>
#include <cmath>

namespace madeseries {

struct Run {
    int count;     // records
    int level;     // Heat_index
    double temperature, humidity, pulse;
};

inline wd::data::PlotSeries Empty(const QString &serial = QStringLiteral("WR2TEST00001"))
{
    wd::data::PlotSeries s;
    s.serialNo = serial;
    s.columns.resize(wd::data::PlotQuantities().size());
    return s;
}

// Appends `run` from `fromMs` on, one record every `stepMs`; returns the
// time after the last record.
inline qint64 Append(wd::data::PlotSeries &s, qint64 fromMs, const Run &run, qint64 stepMs = 1000)
{
    using Q = wd::data::PlotQuantity;
    qint64 t = fromMs;
    for (int i = 0; i < run.count; ++i, t += stepMs) {
        s.times << t;
        s.columns[int(Q::Temperature)] << run.temperature;
        s.columns[int(Q::Humidity)] << run.humidity;
        s.columns[int(Q::Pulse)] << run.pulse;
        s.columns[int(Q::HeatIndex)] << run.level;
        s.columns[int(Q::Battery)] << 80;
    }
    return t;
}

inline qint64 LocalMs(int y, int m, int d, int hh, int mm, int ss = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss)).toMSecsSinceEpoch();
}

} // namespace madeseries
