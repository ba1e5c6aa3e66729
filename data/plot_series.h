#pragma once
// The quantities of one band over a stretch of time, as a plot draws them:
// read back from a 1-second data file (CSecondsCsvReader) or taken from the
// archive. Columns follow PlotQuantities() order; a value the source did not
// carry is NaN.
#include "data/plot_quantity.h"

#include <QString>
#include <QVector>

namespace wd::data {

struct PlotSeries {
    QString serialNo;
    QVector<qint64> times;            // milliseconds since 1970 UTC, ascending
    QVector<QVector<double>> columns; // one per PlotQuantities() entry
    QVector<double> Values(PlotQuantity q) const { return columns.value(int(q)); }
    int Count() const { return int(times.size()); }
};

} // namespace wd::data
