// The window's own CPU use, measured in its own process: the real main
// window, device manager and download view against a band that is already
// running (wr2sim; WRENDESK_DEVICE_DIR points at its device directory).
//
//  1. connected and idle (no transfer) for SECONDS: CPU time / wall time;
//  2. a stored-data download ("データ取得", erase answered "いいえ"), from the
//     menu to the end of the last kind: CPU time / wall time.
//
// Run it on a display (xvfb-run) rather than offscreen, so that painting
// costs what it costs on a screen. Not part of the tests; see
// docs/performance.md for the command.
//
// usage: bench_window [SECONDS]   (default 60)
#include "app/app_core.h"
#include "app/message_box.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "data/form_data_views.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

struct AnswerNo : wd::IMessageBoxHandler {
    int Show(const QString &text, unsigned style) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return (style & wd::MB_YESNO) ? wd::IDNO : wd::IDOK;
    }
};

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop (no polling) until `done` or the deadline.
bool RunUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(50);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("data"));

    CWrenDeskCore core;
    core.m_nInterface = 0;
    core.m_nOsVersion = 17;
    core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
    core.m_strWorkDir = work.path();
    AnswerNo boxes;
    wd::SetMessageBoxHandler(&boxes);
    wd::data::RegisterDataViews();
    RegisterDeviceManagerFactory();

    CMainFrame frame;
    frame.show();
    auto idle = [&frame] { return qobject_cast<CFormIdle *>(frame.View()); };
    if (!RunUntil([&] { return idle() && idle()->List()->rowCount() > 0; }, 30000)) {
        std::fprintf(stderr, "no band listed\n");
        return 1;
    }
    idle()->List()->ButtonAt(0)->click();
    if (!RunUntil([&] { return !frame.Engine().Band().m_strSerialNo.isEmpty() && frame.Engine().Band().m_bBusy == 0; }, 30000)) {
        std::fprintf(stderr, "not connected\n");
        return 1;
    }

    QElapsedTimer wall;
    wall.start();
    double cpu0 = CpuSeconds();
    {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::printf("connected, idle: %.2f %% of a core over %.1f s\n",
                100.0 * (CpuSeconds() - cpu0) / (wall.elapsed() / 1000.0), wall.elapsed() / 1000.0);
    std::fflush(stdout);

    CMainMenu *menu = CMainMenu::Of(&frame);
    QAction *get = menu ? menu->Action(wd::menu::ID_DATA_GET) : nullptr;
    if (!get || !RunUntil([&] { return menu->Refresh(), get->isEnabled(); }, 20000)) {
        std::fprintf(stderr, "download menu not available\n");
        return 1;
    }
    wall.restart();
    cpu0 = CpuSeconds();
    get->trigger();
    auto view = [&frame] { return qobject_cast<wd::data::CFormDataLog *>(frame.View()); };
    const bool complete = RunUntil([&] { return view() && view()->Downloader().IsDownloadComplete(); }, 600000);
    std::printf("download (%s): %.2f %% of a core over %.1f s\n", complete ? "complete" : "NOT complete",
                100.0 * (CpuSeconds() - cpu0) / (wall.elapsed() / 1000.0), wall.elapsed() / 1000.0);
    wd::SetMessageBoxHandler(nullptr);
    return complete ? 0 : 1;
}
