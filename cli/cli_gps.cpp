// wrendesk-cli gps-update: the GPS receiver firmware download the window
// offers in its GPS download mode, from a script. The five images of the
// configuration ([GPSDownloadFiles], defaults otherwise) are read from --dir
// (default: the working folder) before anything is erased; every log line
// of the run is printed, coloured by its kind on a terminal.
#include "app/app_core.h"
#include "app/message_box.h"
#include "cli/cli_command_parts.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"
#include "firmware/gps_download.h"
#include "protocol/command_table.h"
#include "protocol/status_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace wd::cli {

namespace {

const char *AnsiColour(int kind)
{
    switch (kind) {
    case wd::fw::kGpsWhite: return "\033[97m";
    case wd::fw::kGpsBlue: return "\033[94m";
    case wd::fw::kGpsGreen: return "\033[92m";
    case wd::fw::kGpsRed: return "\033[91m";
    default: return "\033[38;5;208m";
    }
}

void PrintLogLine(int kind, QString text, bool colour)
{
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QByteArray bytes = text.toUtf8();
    if (colour)
        std::printf("%s%s\033[0m\n", AnsiColour(kind), bytes.constData());
    else
        std::printf("%s\n", bytes.constData());
    std::fflush(stdout);
}

} // namespace

int RunGpsUpdate(CliContext &ctx)
{
    using namespace wd::fw;
    if (!ctx.opts.args.isEmpty()) {
        std::fprintf(stderr, "wrendesk-cli: usage: gps-update [--dir DIR]\n");
        return kExitUsage;
    }
    const QString dir = ctx.opts.dir.isEmpty() ? QDir::currentPath() : QDir(ctx.opts.dir).absolutePath();
    // The window asks the same question before the band's data is erased.
    const int answer = MessageBoxText(
        QCoreApplication::translate(
            "WrenDesk",
            "GPS FWを更新するとすべての記録データが消去されます。まずデータをバックアップして、更新を確定してください。"),
        wd::MB_YESNO | wd::MB_ICONQUESTION);
    if (answer != wd::IDYES) {
        Err(QStringLiteral("GPS update not confirmed; nothing was sent"));
        return kExitDeclined;
    }

    std::unique_ptr<CCliSession> session;
    int rc = OpenBandSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    COperationEngine &engine = session->Engine();
    CLinkWatch &watch = session->Watch();

    CGpsDownload run(engine, ctx.core.m_GpsFiles, dir);
    run.SetReplyLimits(ctx.opts.timeoutMs, std::max(ctx.opts.timeoutMs, int(CGpsDownload::kStartLimitMs)));
    const bool colour = ::isatty(STDOUT_FILENO) == 1;
    // The run's red lines say what went wrong; the first of them also goes
    // to standard error when the run fails, where a script looks for it.
    QString firstError;
    QObject::connect(&run, &CGpsDownload::logAppended, [&](int kind, const QString &text) {
        if (kind == kGpsRed && firstError.isEmpty())
            firstError = text;
        if (!ctx.opts.quiet || kind == kGpsRed)
            PrintLogLine(kind, text, colour);
    });
    CStopSignals stop;
    bool noted = false;
    run.Start();
    // The run keeps its own reply limits; the session's wait only notices a
    // lost link. Progress after the start command may be slow.
    {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            // The receiver's flash is being written: the first Ctrl+C lets
            // the run end by itself, a second abandons it.
            if (stop.Count() == 1 && !noted) {
                noted = true;
                std::fprintf(stderr,
                             "wrendesk-cli: stopping: the GPS update runs to its end (Ctrl+C again "
                             "abandons it and may leave the receiver without firmware)\n");
            }
            if (run.IsFinished() || watch.m_bLinkDown || stop.Count() > 1)
                loop.quit();
        });
        QObject::connect(&run, &CGpsDownload::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        tick.start(50);
        loop.exec();
    }
    if (!run.IsFinished() && stop.Count() > 1) {
        std::fprintf(stderr, "wrendesk-cli: interrupted: the GPS update was abandoned\n");
        run.Abort();
        QCoreApplication::processEvents();
        session->Disconnect();
        return kExitInterrupted;
    }
    // The run ends itself when the link goes; a loss seen first by the wait
    // ends it here.
    const bool told = !run.IsFinished() || run.End() == GpsEnd::LinkLost;
    if (told) {
        std::fprintf(stderr, "wrendesk-cli: the link to the band was lost\n");
        run.Abort();
    }
    // Let the posted result box run.
    QCoreApplication::processEvents();

    switch (run.End()) {
    case GpsEnd::Ok: rc = kExitOk; break;
    case GpsEnd::Files:
        std::fprintf(stderr, "wrendesk-cli: cannot read the GPS images in %s\n", qPrintable(dir));
        rc = kExitFile;
        break;
    case GpsEnd::Band: rc = watch.m_nErrorStatus != 0 ? ReportBandStatus(*session) : kExitBandError; break;
    default: rc = kExitLink; break;
    }
    const bool bandSaid = run.End() == GpsEnd::Band && watch.m_nErrorStatus != 0;
    if (rc != kExitOk && !told && !bandSaid && run.End() != GpsEnd::Files && !firstError.isEmpty())
        std::fprintf(stderr, "wrendesk-cli: %s\n", qPrintable(firstError));
    session->Disconnect();
    return rc;
}

} // namespace wd::cli
