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
//   threads at once: on a machine whose cores scale, both take the same time;
// - BM_PtyRoundTrips runs the download's pattern with nothing of ours in it:
//   on each of 1 or 4 pseudo-terminal pairs, a thread on one side sends 16
//   bytes and waits for 2048 back, which a thread on the other side sends,
//   9,354 times (a 24-hour band's content requests).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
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

// A working folder for one run; with `archive` 0 its configuration turns the
// archive import off, so that the downloads alone are timed.
void MakeWorkDir(const QString &dir, bool archive)
{
    QDir().mkpath(dir);
    if (archive)
        return;
    QFile ini(QDir(dir).filePath(QStringLiteral("WrenDesk.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Archive]\r\nEnabled=0\r\n");
}

enum class Mode {
    OneBand,  // wrendesk-cli download, one band connected
    All,      // wrendesk-cli --all download
    Separate, // one wrendesk-cli --device INDEX download per band, all at once
};

// The time is until the last wrendesk-cli of the iteration ends; each runs in
// a working folder (and so with an archive) of its own.
void Download(benchmark::State &state, Mode mode)
{
    const int bands = static_cast<int>(state.range(0));
    const bool archive = state.range(1) != 0;
    Bands sims;
    if (!sims.Start(bands, 24.0)) {
        state.SkipWithError("wr2sim did not start");
        return;
    }
    const QString devices = sims.dir.filePath(QStringLiteral("devices"));
    const int processes = mode == Mode::Separate ? bands : 1;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QStringList outs;
        for (int i = 0; i < processes; ++i) {
            outs << sims.dir.filePath(QStringLiteral("out%1-%2").arg(n).arg(i));
            MakeWorkDir(outs.back(), archive);
        }
        ++n;
        state.ResumeTiming();
        std::vector<std::unique_ptr<QProcess>> clis;
        for (int i = 0; i < processes; ++i) {
            QStringList args{QStringLiteral("-q"), QStringLiteral("download"), QStringLiteral("--dir"), outs[i]};
            if (mode == Mode::All)
                args.prepend(QStringLiteral("--all"));
            if (mode == Mode::Separate)
                args = QStringList{QStringLiteral("--device"), QString::number(i)} + args;
            clis.push_back(std::make_unique<QProcess>());
            StartCli(*clis.back(), devices, outs[i], args);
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
    state.counters["archive"] = archive ? 1 : 0;
}

void BM_DownloadOneBandAlone(benchmark::State &state) { Download(state, Mode::OneBand); }
void BM_DownloadAll(benchmark::State &state) { Download(state, Mode::All); }
void BM_DownloadSeparateProcesses(benchmark::State &state) { Download(state, Mode::Separate); }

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

// One pseudo-terminal pair in raw mode: `host` (the master) and `peer`.
struct PtyPair {
    int host = -1;
    int peer = -1;
    bool Open()
    {
        host = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (host < 0 || ::grantpt(host) != 0 || ::unlockpt(host) != 0)
            return false;
        peer = ::open(::ptsname(host), O_RDWR | O_NOCTTY);
        if (peer < 0)
            return false;
        for (int fd : {host, peer}) {
            termios t{};
            ::tcgetattr(fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        return true;
    }
    ~PtyPair()
    {
        if (peer >= 0)
            ::close(peer);
        if (host >= 0)
            ::close(host);
    }
};

bool ReadFully(int fd, char *buf, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool WriteFully(int fd, const char *buf, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buf + done, size - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void BM_PtyRoundTrips(benchmark::State &state)
{
    constexpr int kRoundTrips = 9354;
    constexpr size_t kRequest = 16, kReply = 2048;
    const int pairs = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<PtyPair>> ptys;
    for (int i = 0; i < pairs; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        if (!ptys.back()->Open()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
    }
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::atomic<bool> ok{true};
        for (auto &pty : ptys) {
            threads.emplace_back([&ok, fd = pty->peer] {
                char req[kRequest], reply[kReply] = {};
                for (int i = 0; i < kRoundTrips && ok; ++i)
                    if (!ReadFully(fd, req, kRequest) || !WriteFully(fd, reply, kReply))
                        ok = false;
            });
            threads.emplace_back([&ok, fd = pty->host] {
                char req[kRequest] = {}, reply[kReply];
                for (int i = 0; i < kRoundTrips && ok; ++i)
                    if (!WriteFully(fd, req, kRequest) || !ReadFully(fd, reply, kReply))
                        ok = false;
            });
        }
        for (auto &t : threads)
            t.join();
        if (!ok) {
            state.SkipWithError("a round trip failed");
            return;
        }
    }
    state.counters["pairs"] = pairs;
}

} // namespace

// Arguments: bands, archive (1 on as installed, 0 off).
BENCHMARK(BM_DownloadOneBandAlone)->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadAll)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_DownloadSeparateProcesses)
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_PtyRoundTrips)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpuFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
