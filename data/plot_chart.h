#pragma once
// The chart of a 1-second data file: one line per chosen quantity over the
// records' local time, each on its own value axis. Used by the plot window
// and by `wrendesk-cli plot`, which renders it to a PNG without a display.
#include "data/seconds_csv_reader.h"

#include <QList>
#include <QSize>
#include <QString>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace wd::data {

// A new chart (the caller owns it) of `quantities` from `data`.
QChart *BuildPlotChart(const CSecondsCsvReader &data, const QList<PlotQuantity> &quantities);

// Writes `chart` as a PNG: a chart in no window at `size` pixels, one shown
// in a window as it is shown. False with `error` set when the file cannot be
// written.
bool SaveChartPng(QChart *chart, const QSize &size, const QString &path, QString *error);

} // namespace wd::data
