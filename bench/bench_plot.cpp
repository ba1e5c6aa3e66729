// The plot of a week of one band's 1-second records (604,800 of them, the
// simulator's work shifts): drawing it, and reading it from the archive and
// drawing it, as the archive view does when a week is chosen.
//
//   BM_RenderWeek/<width>      the four stacked panels of the whole week into
//                              an image <width> x 700 (QImage, offscreen)
//   BM_RenderWeekOneHour       the same series zoomed to one hour
//   BM_LoadAndRenderWeek       CArchive::LoadSeries of the week from SQLite,
//                              then the render at 1200 x 700
//   BM_DayReportPng            a day's figures and its report page as a PNG
#include "archive/archive.h"
#include "data/day_report.h"
#include "data/plot_chart.h"
#include "sim/data_generator.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace wd::data;

namespace {

constexpr int kDays = 7;
const QDate kMonday(2026, 8, 3);

const QList<PlotQuantity> kFour = {PlotQuantity::Temperature, PlotQuantity::Humidity, PlotQuantity::Pulse,
                                   PlotQuantity::HeatIndex};

// A week of around-the-clock records: seven 24-hour shifts back to back.
const PlotSeries &Week()
{
    static const PlotSeries series = [] {
        PlotSeries s;
        s.serialNo = QStringLiteral("WR2SIM000001");
        s.columns.resize(PlotQuantities().size());
        wd::sim::WorkShift shift(7, uint32_t(kMonday.startOfDay().toSecsSinceEpoch()));
        for (int i = 0; i < kDays * 86400; ++i) {
            const wd::sim::Reading r = shift.NextSecond();
            s.times << qint64(r.time) * 1000;
            s.columns[int(PlotQuantity::Temperature)] << r.temperature / 100.0;
            s.columns[int(PlotQuantity::Humidity)] << r.humidity / 100.0;
            s.columns[int(PlotQuantity::Pulse)] << double(r.pulse);
            s.columns[int(PlotQuantity::HeatIndex)] << double(r.heatIndex);
            s.columns[int(PlotQuantity::Battery)] << double(r.battery);
        }
        return s;
    }();
    return series;
}

void Render(const CPlotChart &chart, QImage &image)
{
    QPainter painter(&image);
    chart.Render(&painter, QRectF(QPointF(0, 0), image.size()));
}

void BM_RenderWeek(benchmark::State &state)
{
    const CPlotChart chart(Week(), kFour);
    QImage image(QSize(int(state.range(0)), 700), QImage::Format_RGB32);
    for (auto _ : state)
        Render(chart, image);
    state.counters["records"] = double(Week().Count());
}
BENCHMARK(BM_RenderWeek)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond);

void BM_RenderWeekOneHour(benchmark::State &state)
{
    CPlotChart chart(Week(), kFour);
    const qint64 from = chart.FullFrom() + 3 * 86400 * 1000LL;
    chart.SetRange(from, from + 3600 * 1000);
    QImage image(QSize(1200, 700), QImage::Format_RGB32);
    for (auto _ : state)
        Render(chart, image);
}
BENCHMARK(BM_RenderWeekOneHour)->Unit(benchmark::kMillisecond);

void BM_LoadAndRenderWeek(benchmark::State &state)
{
    QTemporaryDir dir;
    QString error;
    auto archive = wd::archive::CArchive::Open(dir.filePath(QStringLiteral("archive.sqlite")), &error);
    if (!archive) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    // One download per day, as the band would have been read each evening.
    for (int day = 0; day < kDays; ++day) {
        wd::sim::GeneratorSettings g;
        g.seed = uint64_t(day + 1);
        g.hours = 24;
        g.startTime = uint32_t(kMonday.addDays(day).startOfDay().toSecsSinceEpoch());
        const wd::sim::StoredData data = wd::sim::GenerateStoredData(g);
        wd::archive::DownloadRecords d;
        d.serialNo = QStringLiteral("WR2SIM000001");
        d.downloadedMs = (qint64(g.startTime) + 86400) * 1000;
        d.source = QStringLiteral("bench day %1").arg(day + 1);
        wd::archive::KindRecords k;
        k.data = QByteArray(reinterpret_cast<const char *>(data.kinds[0].bytes.data()),
                            qsizetype(data.kinds[0].bytes.size()));
        d.kinds << k;
        wd::archive::ImportResult result;
        if (!archive->Import(d, &result, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
    const qint64 from = kMonday.startOfDay().toMSecsSinceEpoch();
    const qint64 to = kMonday.addDays(kDays).startOfDay().toMSecsSinceEpoch() - 1;
    QImage image(QSize(1200, 700), QImage::Format_RGB32);
    qint64 records = 0;
    for (auto _ : state) {
        PlotSeries series;
        if (!archive->LoadSeries(QStringLiteral("WR2SIM000001"), from, to, wd::archive::RecordKind::Seconds, &series,
                                 &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        records = series.Count();
        Render(CPlotChart(series, kFour), image);
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_LoadAndRenderWeek)->Unit(benchmark::kMillisecond);

void BM_DayReportPng(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.png"));
    const QDate day = kMonday.addDays(2);
    for (auto _ : state) {
        const DayReport report = ComputeDayReport(Week(), day);
        QString error;
        if (!WriteDayReport(report, SliceSeries(Week(), report.dayFrom, report.dayTo), path, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
}
BENCHMARK(BM_DayReportPng)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
