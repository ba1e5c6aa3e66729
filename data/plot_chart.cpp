#include "data/plot_chart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

namespace wd::data {

namespace {

// Fixed colours per quantity, so a quantity looks the same in every plot.
QColor ColourOf(PlotQuantity q)
{
    switch (q) {
    case PlotQuantity::Temperature: return QColor(0xd6, 0x27, 0x28);
    case PlotQuantity::Humidity: return QColor(0x1f, 0x77, 0xb4);
    case PlotQuantity::Pulse: return QColor(0x94, 0x67, 0xbd);
    case PlotQuantity::HeatIndex: return QColor(0xff, 0x7f, 0x0e);
    case PlotQuantity::Battery: return QColor(0x2c, 0xa0, 0x2c);
    }
    return Qt::black;
}

} // namespace

QChart *BuildPlotChart(const CSecondsCsvReader &data, const QList<PlotQuantity> &quantities)
{
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    QString title = data.SerialNo().isEmpty()
        ? QFileInfo(data.Path()).fileName()
        : QCoreApplication::translate("WrenDesk", "シリアル番号 %1").arg(data.SerialNo());
    if (data.Incomplete())
        title += QCoreApplication::translate("WrenDesk", "（途中まで）");
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);

    const QVector<qint64> &times = data.Times();
    auto *timeAxis = new QDateTimeAxis;
    const qint64 span = times.isEmpty() ? 0 : times.last() - times.first();
    timeAxis->setFormat(span > 24 * 3600 * 1000LL ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss"));
    timeAxis->setTitleText(QCoreApplication::translate("WrenDesk", "時刻"));
    timeAxis->setTickCount(7);
    chart->addAxis(timeAxis, Qt::AlignBottom);

    int onLeft = 0;
    for (PlotQuantity q : quantities) {
        const QVector<double> values = data.Values(q);
        QList<QPointF> points;
        points.reserve(values.size());
        double lo = 0, hi = 0;
        for (int i = 0; i < values.size(); ++i) {
            points << QPointF(double(times[i]), values[i]);
            lo = i ? std::min(lo, values[i]) : values[i];
            hi = i ? std::max(hi, values[i]) : values[i];
        }
        auto *series = new QLineSeries;
        series->setName(PlotQuantityTitle(q));
        series->replace(points);
        QPen pen(ColourOf(q));
        pen.setWidthF(1.5);
        series->setPen(pen);
        chart->addSeries(series);

        auto *axis = new QValueAxis;
        axis->setTitleText(PlotQuantityTitle(q));
        axis->setLinePenColor(ColourOf(q));
        axis->setLabelsColor(ColourOf(q));
        axis->setTitleBrush(ColourOf(q));
        const double pad = hi > lo ? (hi - lo) * 0.05 : 1.0;
        axis->setRange(lo - pad, hi + pad);
        axis->applyNiceNumbers();
        // Quantities the band counts in whole units get whole-number labels.
        axis->setLabelFormat(PlotQuantityOf(q).scale < 1.0 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));
        // The first axis on the left, the next on the right, and so on.
        chart->addAxis(axis, onLeft++ % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        series->attachAxis(timeAxis);
        series->attachAxis(axis);
    }
    if (!times.isEmpty())
        timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(times.first()),
                           QDateTime::fromMSecsSinceEpoch(std::max(times.last(), times.first() + 1000)));
    return chart;
}

bool SaveChartPng(QChart *chart, const QSize &size, const QString &path, QString *error)
{
    // A chart without a window gets a scene of its own at the asked size; one
    // shown in a window is drawn as it is shown.
    QGraphicsScene scene;
    const bool own = chart->scene() == nullptr;
    QSize pixels = size;
    if (own) {
        scene.addItem(chart);
        chart->resize(size);
    } else {
        pixels = chart->size().toSize();
    }
    QImage image(pixels, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        chart->scene()->render(&painter, QRectF(QPointF(0, 0), pixels), chart->sceneBoundingRect());
    }
    if (own)
        scene.removeItem(chart);
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        if (error)
            *error = QCoreApplication::translate("WrenDesk", "%1を書き込めません: %2").arg(path, writer.errorString());
        return false;
    }
    return true;
}

} // namespace wd::data
