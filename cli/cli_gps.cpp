// wrendesk-cli gps-update: the GPS receiver firmware download the window
// offers in its GPS download mode, from a script. The five images of the
// configuration ([GPSDownloadFiles], defaults otherwise) are read from --dir
// (default: the working folder) before anything is erased; every log line
// of the run is printed, coloured by its kind on a terminal.
#include "app/app_core.h"
#include "app/message_box.h"
#include "cli/band_job.h"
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

// The GPS update on one band as a band job: the run (CGpsDownload, the band
// session's UpdateGps) keeps its
// own reply limits; the job looks at its end, a lost link and Ctrl+C (the
// first lets the run end by itself, a second abandons it).
class CGpsUpdateJob : public CBandJob {
public:
    CGpsUpdateJob(const Run &run, std::unique_ptr<CCliSession> session) : CBandJob(run, std::move(session)) {}
    // The run goes with the band session, after this job's own part: what
    // it still says then reaches no part of the job.
    ~CGpsUpdateJob() override
    {
        if (m_pRun)
            m_pRun->disconnect(this);
    }

protected:
    void Work() override
    {
        using namespace wd::fw;
        Session().SetStopCheck(nullptr);
        const CliOptions &opts = RunOf().opts;
        // The band session's request: the run starts after its delay, so
        // its log is connected in time.
        CBandSession &band = Session().Session();
        m_pRun = band.UpdateGps(RunOf().core.m_GpsFiles,
                                {RunOf().dir, opts.timeoutMs, std::max(opts.timeoutMs, int(CGpsDownload::kStartLimitMs))});
        const bool colour = ::isatty(STDOUT_FILENO) == 1;
        // The run's red lines say what went wrong; the first of them also goes
        // to standard error when the run fails, where a script looks for it.
        QObject::connect(m_pRun, &CGpsDownload::logAppended, this, [this, colour](int kind, const QString &text) {
            if (kind == kGpsRed && m_strFirstError.isEmpty())
                m_strFirstError = text;
            if (!RunOf().opts.quiet || kind == kGpsRed)
                PrintLogLine(kind, text, colour);
        });
        QObject::connect(&band, &CBandSession::transferEnded, this, [this] { Look(); }, Qt::QueuedConnection);
        m_pTick = new QTimer(this);
        QObject::connect(m_pTick, &QTimer::timeout, this, [this] { Look(); });
        m_pTick->start(50);
    }

private:
    void Look()
    {
        if (m_bDone)
            return;
        const CStopSignals &stop = RunOf().stop;
        // The receiver's flash is being written: the first Ctrl+C lets the
        // run end by itself, a second abandons it.
        if (stop.Count() == 1 && !m_bNoted) {
            m_bNoted = true;
            std::fprintf(stderr,
                         "wrendesk-cli: stopping: the GPS update runs to its end (Ctrl+C again "
                         "abandons it and may leave the receiver without firmware)\n");
        }
        if (m_pRun->IsFinished() || Session().Watch().m_bLinkDown || stop.Count() > 1) {
            m_bDone = true;
            m_pTick->stop();
            Done();
        }
    }

    void Done()
    {
        using namespace wd::fw;
        CGpsDownload &run = *m_pRun;
        if (!run.IsFinished() && RunOf().stop.Count() > 1) {
            std::fprintf(stderr, "wrendesk-cli: interrupted: the GPS update was abandoned\n");
            run.Abort();
            // The run's posted ends first.
            QMetaObject::invokeMethod(this, [this] { End(kExitInterrupted, false); }, Qt::QueuedConnection);
            return;
        }
        // The run ends itself when the link goes; a loss seen first by the
        // job ends it here.
        m_bTold = !run.IsFinished() || run.End() == GpsEnd::LinkLost;
        if (m_bTold) {
            std::fprintf(stderr, "wrendesk-cli: the link to the band was lost\n");
            run.Abort();
        }
        // The posted result box first.
        QMetaObject::invokeMethod(this, [this] { Report(); }, Qt::QueuedConnection);
    }

    void Report()
    {
        using namespace wd::fw;
        CGpsDownload &run = *m_pRun;
        const CLinkWatch &watch = Session().Watch();
        int rc = kExitLink;
        switch (run.End()) {
        case GpsEnd::Ok: rc = kExitOk; break;
        case GpsEnd::Files:
            std::fprintf(stderr, "wrendesk-cli: cannot read the GPS images in %s\n", qPrintable(RunOf().dir));
            rc = kExitFile;
            break;
        case GpsEnd::Band: rc = watch.m_nErrorStatus != 0 ? ReportBandStatus(Session()) : kExitBandError; break;
        default: rc = kExitLink; break;
        }
        const bool bandSaid = run.End() == GpsEnd::Band && watch.m_nErrorStatus != 0;
        if (rc != kExitOk && !m_bTold && !bandSaid && run.End() != GpsEnd::Files && !m_strFirstError.isEmpty())
            std::fprintf(stderr, "wrendesk-cli: %s\n", qPrintable(m_strFirstError));
        End(rc, false);
    }

    wd::fw::CGpsDownload *m_pRun = nullptr; // the band session's
    QTimer *m_pTick = nullptr;
    QString m_strFirstError;
    bool m_bNoted = false, m_bDone = false, m_bTold = false;
};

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

    return RunOneBandJob<CGpsUpdateJob>(ctx, dir);
}

} // namespace wd::cli
