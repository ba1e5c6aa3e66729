// Process CPU of the window while it shows the live sensing view against a
// streaming wr2sim, beside the same window idle on its device list.
//
//   xvfb-run -a build/dev/bench/bench_sensing [--seconds 60]
//
// The window is the real one (CMainFrame with its menus, the real device
// manager over the simulator's pseudo-terminal). Figures are CPU seconds used
// by this process (user + system) per wall second, in percent of one core.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/band_session.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/operation_engine.h"
#include "control/view_switcher.h"
#include "sensing/form_live_views.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

namespace {

// Adds the user and system time of this process over its threads. RUSAGE_SELF leaves out children,
// so the simulator's own work does not count. For example 3 s + 1 s, with 500000 + 250000
// microseconds, gives 4.75.
double CpuSeconds()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Spins a nested event loop instead of sleeping, so painting, timers and device traffic go on
// during the wait.
void Run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A condition that already holds returns at once. Each 20 ms slice is followed by another test of
// `done` before the timeout is looked at, so success in the last slice still counts.
bool WaitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        Run(20);
    }
    return true;
}

// CPU percent of one core over `seconds` of the running event loop.
double Measure(int seconds)
{
    // Divides by the measured wall time, because the loop may overrun `seconds`: 1.5 s of CPU over
    // 60.0 s gives 2.5 %.
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    Run(seconds * 1000);
    return 100.0 * (CpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
}

// Answers every box with OK and prints its text, so no modal dialog can hold up an unattended run.
class SilentBoxes : public wd::IMessageBoxHandler {
public:
    int Show(const QString &text, unsigned) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return wd::IDOK;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Seconds per measurement."), QStringLiteral("N"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("wr2sim"), QStringLiteral("The simulator."), QStringLiteral("PATH"),
                      QStringLiteral(WD_BINARY_DIR "/sim/wr2sim")});
    parser.addHelpOption();
    parser.process(app);
    // toInt() gives 0 for text that is no number, so such input, zero and negatives all measure
    // one second; the paints per second below divide by this value.
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());

    QTemporaryDir work;
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(parser.value(QStringLiteral("wr2sim")),
              {QStringLiteral("--hours"), QStringLiteral("0.5"), QStringLiteral("--usb-sensing"),
               QStringLiteral("--device-dir"), work.filePath(QStringLiteral("devices"))});
    // Each test takes at most one line, so output before the "ready " line is dropped line by
    // line. The event loop inside WaitUntil is what lets QProcess receive it.
    if (!sim.waitForStarted() ||
        !WaitUntil([&] { return sim.canReadLine() && sim.readLine().startsWith("ready "); }, 30000)) {
        std::fprintf(stderr, "bench_sensing: wr2sim did not start\n");
        return 1;
    }
    // Set before the frame is built, so the variable is in place for anything that looks for
    // devices while the window starts.
    qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(work.filePath(QStringLiteral("devices"))));

    SilentBoxes boxes;
    wd::SetMessageBoxHandler(&boxes);
    CWrenDeskCore core;
    core.m_nInterface = 0;
    core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
    core.m_strWorkDir = work.path();
    for (auto &r : core.m_ValueRange)
        r = {0.0f, 100.0f};
    RegisterDeviceManagerFactory();
    wd::sensing::RegisterSensingViews();

    int rc = 0;
    {
        CMainFrame frame;
        frame.show();
        // Asked anew at each use, since the frame swaps its views; the cast gives null while
        // another view is shown.
        auto idle = [&frame] { return qobject_cast<CFormIdle *>(frame.View()); };
        if (!WaitUntil([&] { return idle() && idle()->List()->rowCount() == 1; }, 30000)) {
            std::fprintf(stderr, "bench_sensing: the band was not listed\n");
            return 1;
        }
        idle()->List()->ButtonAt(0)->click();
        // Connected means both: the serial number has been filled in and the band is no longer
        // busy.
        if (!WaitUntil([&] { return !frame.Engine().Band().m_strSerialNo.isEmpty() && frame.Engine().Band().m_bBusy == 0; }, 30000)) {
            std::fprintf(stderr, "bench_sensing: no connection\n");
            return 1;
        }
        Run(2000); // let the connection settle
        const double idlePercent = Measure(seconds);

        // What the sensing button does: 0x28 and the sensing sub-view.
        CMainMenu *menu = CMainMenu::Of(&frame);
        menu->Switcher().ShowUtility();
        frame.Session().StartSensing();
        menu->Switcher().SwitchUtilView(kUtilSensing);
        if (!WaitUntil([&] { return frame.Session().IsSensing(); }, 10000)) {
            std::fprintf(stderr, "bench_sensing: sensing did not start\n");
            rc = 1;
        } else {
            Run(2000);
            auto *view = qobject_cast<CFormLiveSensing *>(frame.View());
            // PaintCount() is a running total, so only the difference across Measure() counts:
            // 1200 more paints in 60 s are 20.0 per second.
            const int paints0 = view ? view->QuantityGraph()->PaintCount() + view->MotionGraph()->PaintCount() : 0;
            const double livePercent = Measure(seconds);
            const int paints =
                view ? view->QuantityGraph()->PaintCount() + view->MotionGraph()->PaintCount() - paints0 : 0;
            std::printf("platform %s, %d s each\n", qPrintable(QGuiApplication::platformName()), seconds);
            std::printf("idle window (device list, band connected): %.2f %% of one core\n", idlePercent);
            std::printf("live sensing view (streaming):             %.2f %% of one core, %.1f graph paints/s\n",
                        livePercent, double(paints) / seconds);
            // Sensing is ended before the close is requested. A stop that takes over 10 s does not
            // change the result.
            frame.Session().StopSensing();
            WaitUntil([&] { return !frame.Session().IsSensing(); }, 10000);
        }
        // Gives the close half a second of event loop while the frame still exists.
        frame.Engine().RequestClose();
        Run(500);
    }
    wd::SetMessageBoxHandler(nullptr);
    sim.terminate();
    sim.waitForFinished(5000);
    return rc;
}
