// wrendesk-cli --all against one band alone: four simulated 24-hour bands
// (each its own wr2sim, as four bands each have their own processor),
// downloaded at once with --all, against the download of one such band.
// The aim is at most 1.3 times the time of the one band.
//
// Each iteration is one whole download; the bands are started (and their
// data generated) outside the timing.
//
// Two floors put the ratio in its place on the machine at hand:
// - BM_DownloadSeparateProcesses runs the same four downloads as four
//   separate one-band wrendesk-cli processes at once, each in a folder (and
//   archive) of its own: the same work with nothing shared, so what it takes
//   beyond one band is the machine's, not the engine's;
// - BM_CpuFloor runs a fixed amount of pure computation on 1 and on 4
//   threads at once: on a machine whose cores scale, both take the same time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kSim = QStringLiteral(WD_BINARY_DIR "/sim/wr2sim");
// WD_BENCH_CLI names another wrendesk-cli (an older build), so that two
// builds can be timed one after the other under the same load.
const QString kCli = qEnvironmentVariableIsEmpty("WD_BENCH_CLI") ? QStringLiteral(WD_BINARY_DIR "/cli/wrendesk-cli")
                                                                 : qEnvironmentVariable("WD_BENCH_CLI");

// `bands` wr2sim processes of one band each, in one device folder.
struct Bands {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> sims;

    bool Start(int bands, double hours)
    {
        const QString devices = dir.filePath(QStringLiteral("devices"));
        QDir().mkpath(devices);
        for (int i = 0; i < bands; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(kSim, {QStringLiteral("--serial"), QStringLiteral("WR2BENCH%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                            QStringLiteral("--seed"), QString::number(i + 1), QStringLiteral("--hours"),
                            QString::number(hours), QStringLiteral("--device-dir"), devices});
            if (!p->waitForStarted(10000))
                return false;
            // Ready once it printed its ready line (the data is generated first).
            while (!p->readAllStandardOutput().contains("ready ")) {
                if (!p->waitForReadyRead(60000))
                    return false;
            }
            sims.push_back(std::move(p));
        }
        return true;
    }
    ~Bands()
    {
        for (auto &p : sims) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }
};

void StartCli(QProcess &p, const QString &devices, const QString &workDir, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WRENDESK_DEVICE_DIR"), devices);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/wrendesk-bench-bus"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(kCli, args);
}

int Finish(QProcess &p)
{
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

int RunCli(const QString &devices, const QString &workDir, const QStringList &args)
{
    QProcess p;
    StartCli(p, devices, workDir, args);
    return Finish(p);
}

void Download(benchmark::State &state, bool all)
{
    const int bands = static_cast<int>(state.range(0));
    Bands sims;
    if (!sims.Start(bands, 24.0)) {
        state.SkipWithError("wr2sim did not start");
        return;
    }
    const QString devices = sims.dir.filePath(QStringLiteral("devices"));
    int n = 0;
    for (auto _ : state) {
        const QString out = sims.dir.filePath(QStringLiteral("out%1").arg(n++));
        QDir().mkpath(out);
        QStringList args{QStringLiteral("-q"), QStringLiteral("download"), QStringLiteral("--dir"), out};
        if (all)
            args.prepend(QStringLiteral("--all"));
        if (RunCli(devices, out, args) != 0) {
            state.SkipWithError("the download failed");
            return;
        }
        state.PauseTiming();
        QDir(out).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["bands"] = bands;
}

void BM_DownloadOneBandAlone(benchmark::State &state) { Download(state, false); }
void BM_DownloadAll(benchmark::State &state) { Download(state, true); }

// One wrendesk-cli per band (--device INDEX), all started at once, each in a
// working folder of its own; the time is until the last one ends.
void BM_DownloadSeparateProcesses(benchmark::State &state)
{
    const int bands = static_cast<int>(state.range(0));
    Bands sims;
    if (!sims.Start(bands, 24.0)) {
        state.SkipWithError("wr2sim did not start");
        return;
    }
    const QString devices = sims.dir.filePath(QStringLiteral("devices"));
    int n = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> clis;
        QStringList outs;
        state.PauseTiming();
        for (int i = 0; i < bands; ++i) {
            outs << sims.dir.filePath(QStringLiteral("sep%1-%2").arg(n).arg(i));
            QDir().mkpath(outs.back());
        }
        ++n;
        state.ResumeTiming();
        for (int i = 0; i < bands; ++i) {
            clis.push_back(std::make_unique<QProcess>());
            StartCli(*clis.back(), devices, outs[i],
                     {QStringLiteral("-q"), QStringLiteral("--device"), QString::number(i), QStringLiteral("download"),
                      QStringLiteral("--dir"), outs[i]});
        }
        bool ok = true;
        for (auto &p : clis)
            ok = Finish(*p) == 0 && ok;
        if (!ok) {
            state.SkipWithError("a download failed");
            return;
        }
        state.PauseTiming();
        for (const QString &out : outs)
            QDir(out).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["bands"] = bands;
}

// The same fixed computation (about 0.3 s on one core) on each of `threads`
// threads at once.
void BM_CpuFloor(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        std::vector<std::uint64_t> sums(static_cast<size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&sums, t] {
                std::uint64_t x = 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(t);
                for (int i = 0; i < 300'000'000; ++i)
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                sums[static_cast<size_t>(t)] = x;
            });
        }
        for (auto &th : pool)
            th.join();
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_DownloadOneBandAlone)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadAll)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadSeparateProcesses)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpuFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
