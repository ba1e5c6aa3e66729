// The archive on SQLite: importing a band's day, loading a week for the plot,
// and both again in a large archive (100 bands x 30 days).
#include "archive/archive.h"
#include "data/record_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace {

using wd::archive::CArchive;
using wd::archive::DownloadRecords;
using wd::archive::KindRecords;
using wd::archive::RecordKind;

// Times the archive's import, load and listing calls on made-up records whose values follow from
// their index, so every run works on the same data. Day() builds a band's day in memory, and
// ImportOrDie() puts it into an archive opened by OpenOrDie() in the folder that Scratch() holds.
// Two import benchmarks open a new archive for each iteration, outside the timing. The others
// share the week and large archives, which are built at first use and kept until the program ends.
// A benchmark that adds to a shared archive therefore changes what later ones see.
constexpr uint32_t kDay0 = 1782831600; // 2026-07-01 00:00 in Tokyo
constexpr int kDaySeconds = 86400;

void Put16(char *p, int v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
}
// Writes the low 32 bits, lowest byte first. The 64-bit parameter takes an unsigned 32-bit time
// without turning it negative.
void Put32(char *p, int64_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

// Makes `count` records of 40 bytes, `step` seconds apart. Bytes not set below stay zero. With
// step 60, record 1439 gets the time start + 86340 (23:59), then 119 in byte 5, 2539 at 8, 6439 at
// 10, 0 in byte 12 and 99 in byte 15.
QByteArray SecondsRecords(uint32_t start, int count, int step)
{
    QByteArray v(count * 40, '\0');
    for (int i = 0; i < count; ++i) {
        char *r = v.data() + i * 40;
        r[0] = char(0xA6);
        Put32(r + 1, start + uint32_t(i * step));
        r[5] = char(60 + i % 60);
        Put16(r + 8, 2500 + i % 700);
        Put16(r + 10, 5000 + i % 3000);
        r[12] = char(i / 3600 % 5);
        r[15] = char(100 - i / 1000 % 100);
    }
    return v;
}

// One band's day as a download brings it: every second and every minute.
DownloadRecords Day(const QString &serial, int day, bool withSeconds = true)
{
    DownloadRecords d;
    d.serialNo = serial;
    const uint32_t start = kDay0 + uint32_t(day) * kDaySeconds;
    // The download is dated to the midnight that ends the day. The product needs 64 bits: seconds
    // since 1970 times 1000 do not fit in 32.
    d.downloadedMs = qint64(start + kDaySeconds) * 1000;
    if (withSeconds)
        d.kinds << KindRecords{RecordKind::Seconds, false, SecondsRecords(start, kDaySeconds, 1)};
    // Minutes use the same 40-byte record as seconds, only 60 s apart: 86400 / 60 = 1440 of them.
    d.kinds << KindRecords{RecordKind::Minutes, false, SecondsRecords(start, kDaySeconds / 60, 60)};
    return d;
}

// Ends the program on failure, as no benchmark here can go on without its archive; callers need
// not check for null.
std::unique_ptr<CArchive> OpenOrDie(const QString &path)
{
    QString e;
    auto a = CArchive::Open(path, &e);
    if (!a) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(e));
        std::abort();
    }
    return a;
}

void ImportOrDie(CArchive &a, const DownloadRecords &d)
{
    QString e;
    if (!a.Import(d, nullptr, &e)) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(e));
        std::abort();
    }
}

// The folder is made at the first call and deleted with its contents at program exit. The shared
// archives call this while they are being built, so the folder is complete before they are and is
// destroyed after them: they close their files first.
QTemporaryDir &Scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/wd-bench-archive-XXXXXX"));
    return dir;
}

// One band with a week of seconds.
CArchive &WeekArchive()
{
    // Built once, however often the library calls a benchmark. Callers fetch the archive before
    // their timing loop, so the build is not measured.
    static std::unique_ptr<CArchive> a = [] {
        auto archive = OpenOrDie(Scratch().filePath(QStringLiteral("week.sqlite")));
        for (int day = 0; day < 7; ++day)
            ImportOrDie(*archive, Day(QStringLiteral("WR2B0000"), day));
        return archive;
    }();
    return *a;
}

// 100 bands x 30 days of minutes (4.3 million records), the band read also
// with 30 days of seconds (2.6 million).
CArchive &LargeArchive()
{
    static std::unique_ptr<CArchive> a = [] {
        auto archive = OpenOrDie(Scratch().filePath(QStringLiteral("large.sqlite")));
        for (int band = 0; band < 100; ++band)
            for (int day = 0; day < 30; ++day)
                ImportOrDie(*archive, Day(QStringLiteral("WR2B%1").arg(band, 4, 10, QLatin1Char('0')), day,
                                          band == 50));
        return archive;
    }();
    return *a;
}

// A fresh archive each time: the first download of a band.
void BM_ImportDayNewArchive(benchmark::State &state)
{
    const DownloadRecords d = Day(QStringLiteral("WR2B0001"), 0);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = Scratch().filePath(QStringLiteral("fresh%1.sqlite").arg(n++));
        auto a = OpenOrDie(path);
        state.ResumeTiming();
        ImportOrDie(*a, d);
        state.PauseTiming();
        // The archive must be closed before its files go. The loop below removes the database and
        // the -wal and -shm files SQLite may keep beside it.
        a.reset();
        for (const char *s : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(s));
        state.ResumeTiming();
    }
    state.counters["records"] = double(kDaySeconds + kDaySeconds / 60);
}
BENCHMARK(BM_ImportDayNewArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the download's hook does: read the day's two CSV files back, import.
void BM_ImportDayFromCsvFiles(benchmark::State &state)
{
    const DownloadRecords d = Day(QStringLiteral("WR2B0002"), 0);
    QStringList files;
    for (const auto &k : d.kinds) {
        // The first pass writes the seconds, the second the minutes. Each file is closed when `f`
        // leaves scope, so both are fully on disk before the import reads them.
        const bool sec = k.kind == RecordKind::Seconds;
        const QString path = Scratch().filePath(QStringLiteral("WR2B0002_20260702000000_%1.csv").arg(sec ? "1s" : "1m"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray out = QByteArray(wd::data::CsvHeader(0, false)).replace("\n", "\r\n");
        wd::data::CLocalTimeFormatter time;
        char line[wd::data::kMaxLineLength];
        for (int at = 0; at + 40 <= k.data.size(); at += 40) {
            // Both kinds are formatted with the Seconds layout, since Day() builds both from the
            // same record. The last character of each formatted line is dropped and CRLF put in
            // its place.
            const int n = wd::data::FormatRecordLine(wd::data::RecordLayout::Seconds,
                                                     reinterpret_cast<const uint8_t *>(k.data.constData()) + at, line, time);
            out.append(line, n - 1).append("\r\n");
        }
        out.append(QByteArray::fromStdString(wd::data::FormatTrailer("WR2B0002", kDay0 + kDaySeconds)).replace("\n", "\r\n"));
        f.write(out);
        files << path;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = Scratch().filePath(QStringLiteral("csv%1.sqlite").arg(n++));
        auto a = OpenOrDie(path);
        state.ResumeTiming();
        QString e;
        if (!a->ImportFiles(files, false, nullptr, &e))
            state.SkipWithError(qPrintable(e));
        state.PauseTiming();
        a.reset();
        for (const char *s : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(s));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportDayFromCsvFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

void LoadWeek(benchmark::State &state, CArchive &a, const QString &serial)
{
    wd::data::PlotSeries s;
    for (auto _ : state) {
        QString e;
        // The range ends 1 ms before the eighth day starts, so it covers seven whole days.
        if (!a.LoadSeries(serial, qint64(kDay0) * 1000, qint64(kDay0 + 7 * kDaySeconds) * 1000 - 1, RecordKind::Seconds,
                          &s, &e))
            state.SkipWithError(qPrintable(e));
        benchmark::DoNotOptimize(s.times.data());
    }
    state.counters["records"] = double(s.Count());
}

void BM_LoadWeekForPlot(benchmark::State &state) { LoadWeek(state, WeekArchive(), QStringLiteral("WR2B0000")); }
BENCHMARK(BM_LoadWeekForPlot)->Unit(benchmark::kMillisecond);

void BM_LoadWeekForPlotLargeArchive(benchmark::State &state)
{
    // Band 50 is the one LargeArchive() gives seconds as well as minutes; another serial number
    // would have no seconds to load.
    LoadWeek(state, LargeArchive(), QStringLiteral("WR2B0050"));
}
BENCHMARK(BM_LoadWeekForPlotLargeArchive)->Unit(benchmark::kMillisecond);

// A further day of one band into the large archive.
void BM_ImportDayLargeArchive(benchmark::State &state)
{
    CArchive &a = LargeArchive();
    // Days 0 to 29 are in the archive already, so the five iterations bring days 30 to 34. The
    // time includes building each day's records in Day().
    int day = 30;
    for (auto _ : state)
        ImportOrDie(a, Day(QStringLiteral("WR2B0007"), day++));
}
BENCHMARK(BM_ImportDayLargeArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BandsAndDaysLargeArchive(benchmark::State &state)
{
    CArchive &a = LargeArchive();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Bands().size());
        benchmark::DoNotOptimize(a.Days(QStringLiteral("WR2B0050")).size());
    }
}
BENCHMARK(BM_BandsAndDaysLargeArchive)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Replaces any TZ already set, because kDay0 is midnight in Tokyo. It comes first, before
    // anything converts a time.
    qputenv("TZ", "Asia/Tokyo");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
