// wrendesk-cli --all against one band alone: four simulated 24-hour bands
// (each its own wr2sim, as four bands each have their own processor),
// downloaded at once with --all, against the download of one such band.
// The aim is at most 1.3 times the time of the one band.
//
// Each iteration is one whole download; the bands are started (and their
// data generated) outside the timing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>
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

int RunCli(const QString &devices, const QString &workDir, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WRENDESK_DEVICE_DIR"), devices);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/wrendesk-bench-bus"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(kCli, args);
    if (!p.waitForFinished(600000))
        return -1;
    return p.exitCode();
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

} // namespace

BENCHMARK(BM_DownloadOneBandAlone)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadAll)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
