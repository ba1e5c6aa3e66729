#pragma once
// The quantities a plot can show: their command-line names, the CSV column
// each is read from, its scale and its title. Read by the 1-second file
// reader, the archive's series and the plots alike.
#include <QList>
#include <QString>
#include <optional>

namespace wd::data {

enum class PlotQuantity { Temperature, Humidity, Pulse, HeatIndex, Battery };

struct PlotQuantityInfo {
    PlotQuantity quantity;
    const char *key;    // command-line name
    const char *column; // CSV column it is read from
    double scale;       // the band carries temperature and humidity in hundredths
    const char *title;  // shown on the axis and in the legend (Japanese source text)
};

// Every quantity a plot can show, in the order the window lists them.
const QList<PlotQuantityInfo> &PlotQuantities();
const PlotQuantityInfo &PlotQuantityOf(PlotQuantity q);
std::optional<PlotQuantity> PlotQuantityByKey(const QString &key);
QString PlotQuantityTitle(PlotQuantity q); // translated

} // namespace wd::data
