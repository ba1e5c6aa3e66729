// wr2sim: one or more simulated WR2 bands on pseudo-terminals, announced as
// virtual devices, for WrenDesk without hardware and for end-to-end tests.
#include "sim/sim_options.h"

#include "sim/agent_front.h"

#include "sim/band_model.h"
#include "sim/data_generator.h"
#include "sim/dfu_bootloader.h"
#include "sim/dongle_front.h"
#include "sim/pty_link.h"
#include "sim/trace_log.h"
#include "app/version.h"
#include "sim/device_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace wd::sim;

namespace {

// A self-pipe that carries signals into the event loop: OnSignal writes to end [1], the socket
// notifier in main reads end [0]. Both ends stay -1 until InstallSignalHandlers() has run, so the
// notifier must be built after it.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write() is one of them. The real work waits
// until the notifier's lambda runs in the event loop, so nothing from Qt or stdio belongs in here.
void OnSignal(int sig)
{
    const char c = static_cast<char>(sig);
    const ssize_t ignored = ::write(g_signalPipe[1], &c, 1);
    (void)ignored;
}

// SIGINT, SIGTERM and SIGHUP end the event loop, so that every band removes
// its device file on the way out.
bool InstallSignalHandlers()
{
    // Non-blocking matters at both ends: a full pipe must not stall the handler, and the draining
    // loop in main ends when read() finds nothing more instead of waiting for another byte.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
    // With SIGPIPE ignored, a write to a pipe or socket whose reader has gone fails with EPIPE
    // instead of killing the process before its device files are removed.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// The member order matters: members are destroyed in reverse, so the link goes first, and its
// destructor still uses both the bootloader and the model. Behind a dongle or the agent, boot and
// link stay null.
struct Band {
    std::unique_ptr<BandModel> model;
    std::unique_ptr<DfuBootloader> boot;
    std::unique_ptr<PtyLink> link;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wr2sim"));

    SimOptions opts;
    QString error;
    const ParseResult parsed = ParseSimOptions(app.arguments(), &opts, &error);
    if (parsed == ParseResult::Version) {
        std::printf("wr2sim %s\n", wd::VersionString());
        return 0;
    }
    if (parsed == ParseResult::Help) {
        std::fputs(qPrintable(SimHelpText()), stdout);
        return 0;
    }
    if (parsed == ParseResult::Error) {
        std::fprintf(stderr, "wr2sim: %s\n(see wr2sim --help)\n", qPrintable(error));
        return 2;
    }

    // Generate every band's stored data first; the figure is worth seeing.
    std::vector<StoredData> data;
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    for (int i = 0; i < opts.count; ++i) {
        // Settings are derived from the options and the index alone, so calling this again below
        // yields the same band. The seed counts up with the index: --seed 5 --count 3 generates
        // with 5, 6 and 7.
        BandSettings s = BandSettingsFor(opts, i);
        data.push_back(GenerateStoredData(s.data));
        for (const StoredKind &k : data.back().kinds)
            bytes += static_cast<qint64>(k.bytes.size());
        bytes += static_cast<qint64>(data.back().ras.bytes.size());
    }
    std::fprintf(stderr, "wr2sim: generated %lld bytes of stored data for %d band(s) in %lld ms\n",
                 static_cast<long long>(bytes), opts.count, static_cast<long long>(clock.elapsed()));

    // Has to come before the bands are built, because their models are handed data[i] with
    // std::move.
    if (opts.summaryOnly || !opts.summaryFile.isEmpty()) {
        QJsonArray bands;
        for (int i = 0; i < opts.count; ++i) {
            const BandSettings s = BandSettingsFor(opts, i);
            bands.append(SummaryJson(data[i], s.chunk, s.serial));
        }
        QJsonObject root;
        root[QStringLiteral("bands")] = bands;
        const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
        // --summary wins over --summary-file: with both given the JSON goes to standard output, no
        // file is written and no band starts.
        if (opts.summaryOnly) {
            std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
            return 0;
        }
        QFile f(opts.summaryFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(json) != json.size()) {
            std::fprintf(stderr, "wr2sim: cannot write %s\n", qPrintable(opts.summaryFile));
            return 1;
        }
    }

    // Installed before any device file is written. A signal during start-up leaves its byte in the
    // pipe, and the notifier ends the loop once exec() runs.
    if (!InstallSignalHandlers()) {
        std::fprintf(stderr, "wr2sim: cannot install signal handlers\n");
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Draining the pipe folds several signals into one quit. quit() makes exec() return 0, so an
    // end by signal is a normal exit status.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        while (::read(g_signalPipe[0], &c, 1) > 0) {
        }
        QCoreApplication::quit();
    });

    // Replaces any inherited value, and must be done before EnsureDeviceDirectory() is called.
    if (!opts.deviceDir.isEmpty())
        qputenv("WRENDESK_DEVICE_DIR", opts.deviceDir.toLocal8Bit());
    const QString dir = EnsureDeviceDirectory();
    if (dir.isEmpty()) {
        std::fprintf(stderr, "wr2sim: no usable device directory (%s)\n", qPrintable(DeviceDirectoryPath()));
        return 1;
    }

    // Declared before the bands and fronts that keep a raw pointer to it, so it is destroyed after
    // them. They get a null pointer when no trace was opened.
    TraceLog trace;
    if (!opts.traceFile.isEmpty() && !trace.Open(opts.traceFile)) {
        std::fprintf(stderr, "wr2sim: cannot write the trace file %s\n", qPrintable(opts.traceFile));
        return 1;
    }

    // The dongle and the agent hold raw BandModel pointers, so they are declared after the bands
    // and destroyed before them. Moving a Band into the vector moves just its unique_ptrs; the
    // models stay where they are.
    std::vector<Band> bands;
    std::vector<SimBleBand> bleBands;
    std::unique_ptr<DongleFront> dongle;
    if (opts.dongle) {
        // Every band behind one dongle, the other devices in between.
        dongle = std::make_unique<DongleFront>(opts.identity, dir, QStringLiteral("wr2sim-%1-dongle").arg(::getpid()),
                                               opts.dongleFaults, opts.faults.split, opts.data.seed,
                                               trace.IsOpen() ? &trace : nullptr);
        dongle->SetDfuSettings(opts.dfu);
        // Alternates bands and foreign devices until both run out. With two bands and three
        // foreign devices the order is band 1, Phone 1, band 2, Headset 2, Tag 3.
        for (int i = 0; i < std::max(opts.count, opts.foreign); ++i) {
            if (i < opts.count) {
                const BandSettings s = BandSettingsFor(opts, i);
                Band b;
                b.model = std::make_unique<BandModel>(s, std::move(data[i]));
                b.model->SetTrace(trace.IsOpen() ? &trace : nullptr, QStringLiteral("band%1").arg(i + 1));
                const SimBleBand ble = BleBandFor(s.serial, i, b.model.get());
                dongle->AddDevice({ble.address, ble.name, ble.rssi, b.model.get()});
                bands.push_back(std::move(b));
            }
            if (i < opts.foreign) {
                static const char *const kKinds[] = {"Phone", "Headset", "Tag"};
                dongle->AddDevice({QStringLiteral("F0E1D2C3%1").arg(i + 1, 4, 16, QLatin1Char('0')).toUpper(),
                                   QStringLiteral("%1 %2").arg(QLatin1String(kKinds[i % 3])).arg(i + 1), -60 - i,
                                   nullptr});
            }
        }
        if (!dongle->Start(&error)) {
            std::fprintf(stderr, "wr2sim: %s\n", qPrintable(error));
            return 1;
        }
    }
    for (int i = 0; i < opts.count && !dongle; ++i) {
        const BandSettings s = BandSettingsFor(opts, i);
        const QString label = QString::number(i + 1);
        Band b;
        b.model = std::make_unique<BandModel>(s, std::move(data[i]));
        b.model->SetTrace(trace.IsOpen() ? &trace : nullptr, QStringLiteral("band") + label);
        // An agent band gets no terminal and no bootloader of its own here; the agent front
        // created below carries them all.
        if (opts.agent) {
            bleBands.push_back(BleBandFor(s.serial, i, b.model.get()));
            bands.push_back(std::move(b));
            continue;
        }
        b.link = std::make_unique<PtyLink>(b.model.get(), opts.identity, dir,
                                           QStringLiteral("wr2sim-%1-%2").arg(::getpid()).arg(label),
                                           trace.IsOpen() ? &trace : nullptr, label);
        b.boot = std::make_unique<DfuBootloader>(opts.dfu);
        // Attached before Start(), so that the bootloader's callbacks are in place before the host
        // can send anything.
        b.link->AttachBootloader(b.boot.get(), opts.dfuIdentity);
        if (!b.link->Start(&error)) {
            std::fprintf(stderr, "wr2sim: %s\n", qPrintable(error));
            return 1; // bands already started remove their files as they are destroyed
        }
        bands.push_back(std::move(b));
    }
    data.clear();

    std::unique_ptr<AgentFront> agent;
    if (opts.agent) {
        agent = std::make_unique<AgentFront>(std::move(bleBands), opts.agentSettings, opts.dfu);
        // The code given with finished becomes the return value of exec() and thus the exit status
        // of the process.
        QObject::connect(agent.get(), &AgentFront::finished, &app, [](int code) { QCoreApplication::exit(code); });
        if (!agent->Start(&error)) {
            std::fprintf(stderr, "wr2sim: %s\n", qPrintable(error));
            return 1;
        }
    }

    const int rc = app.exec();
    // The agent goes first, while the models it points to still exist. Shutdown() below may run
    // again from the link's destructor, which does no harm.
    agent.reset();
    for (Band &b : bands)
        if (b.link)
            b.link->Shutdown();
    if (dongle)
        dongle->Shutdown();
    return rc;
}
