/*
 * Keeps the plot quantities in one constant table and looks entries up by enum value or by
 * command-line key.
 */
#include "data/plot_quantity.h"

#include <QCoreApplication>

namespace wd::data {

namespace {

// Row order must equal the enum order, because PlotQuantityOf uses int(q) as the row index:
// HeatIndex is 3 and so finds the fourth row.
const QList<PlotQuantityInfo> kQuantities = {
    {PlotQuantity::Temperature, "temperature", "Temperature", 0.01, QT_TRANSLATE_NOOP("WrenDesk", "温度 (℃)")},
    {PlotQuantity::Humidity, "humidity", "Humidity", 0.01, QT_TRANSLATE_NOOP("WrenDesk", "湿度 (%)")},
    {PlotQuantity::Pulse, "pulse", "Average_pulse", 1.0, QT_TRANSLATE_NOOP("WrenDesk", "脈拍 (bpm)")},
    {PlotQuantity::HeatIndex, "heat-index", "Heat_index", 1.0, QT_TRANSLATE_NOOP("WrenDesk", "暑さストレスレベル")},
    {PlotQuantity::Battery, "battery", "Battery_remain", 1.0, QT_TRANSLATE_NOOP("WrenDesk", "電池残量 (%)")},
};

} // namespace

const QList<PlotQuantityInfo> &PlotQuantities() { return kQuantities; }

const PlotQuantityInfo &PlotQuantityOf(PlotQuantity q) { return kQuantities.at(int(q)); }

std::optional<PlotQuantity> PlotQuantityByKey(const QString &key)
{
    // The match is exact and case-sensitive; an unknown or empty key falls through to nullopt.
    for (const auto &info : kQuantities)
        if (key == QLatin1String(info.key))
            return info.quantity;
    return std::nullopt;
}

// The table's titles are merely marked for translation, so the lookup happens here on every call.
QString PlotQuantityTitle(PlotQuantity q) { return QCoreApplication::translate("WrenDesk", PlotQuantityOf(q).title); }

} // namespace wd::data
