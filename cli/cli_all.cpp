#include "cli/cli_all.h"

#include "cli/band_job.h"

#include "app/app_core.h"
#include "cli/cli_options.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"
#include "params/param_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

namespace wd::cli {

namespace {

void Write(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// What the progress lines and the end of the run read of one band.
struct BandView {
    QString band;
    int percent = 0;
    QString label;
    bool ended = false;
    int rc = -1;
};

// One band's job. A download under --all runs on a thread of its own: the
// job, its session and every engine object they make are made, used and
// destroyed on that thread (QSerialPort, timers and queued calls stay with
// the thread that made them), so that the bands' round trips do not take
// turns on one event loop. This side reads only the copies taken under the
// lock: the progress, and once ended, the result and the lines. The other
// commands run their jobs on this thread, as before.
class CBandRunner {
public:
    CBandRunner(const CBandJob::Run &run, const ComPortEntry &band, bool ownThread)
        : m_Run(run), m_Band(band), m_bOwnThread(ownThread)
    {
    }
    ~CBandRunner()
    {
        if (m_pThread) {
            m_pThread->quit();
            m_pThread->wait();
        }
        delete m_pAnchor; // its thread has ended
    }
    CBandRunner(const CBandRunner &) = delete;
    CBandRunner &operator=(const CBandRunner &) = delete;

    // Starts the job; `ended` is called on this thread once it ended (and,
    // on a thread of its own, once that thread finished).
    void Start(QObject *context, std::function<void()> ended)
    {
        m_fnEnded = std::move(ended);
        m_pContext = context;
        if (!m_bOwnThread) {
            Begin();
            return;
        }
        m_pThread = std::make_unique<QThread>();
        m_pAnchor = new QObject;
        m_pAnchor->moveToThread(m_pThread.get());
        // Thread rule: nothing is handed from this thread to the band's
        // through Qt's event queue. The job begins on the band's thread as
        // it starts (a direct call, connected before it starts), and this
        // side is told by its end (a queued call whose slot was made here).
        // So all the two threads share was settled before the start or
        // crosses under m_Mutex, where ThreadSanitizer sees it as well.
        QObject::connect(m_pThread.get(), &QThread::started, [this] { Begin(); });
        QObject::connect(m_pThread.get(), &QThread::finished, context, m_fnEnded, Qt::QueuedConnection);
        m_pThread->start();
    }
    // After the end: waits for the band's thread to finish.
    void Join()
    {
        if (m_pThread)
            m_pThread->wait();
    }

    BandView View() const
    {
        std::lock_guard lock(m_Mutex);
        return m_View;
    }
    // Valid once ended.
    BandJobResult Result() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Result;
    }
    QStringList Messages() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Messages;
    }

private:
    // On the job's thread.
    void Begin()
    {
        m_pJob = MakeBandJob(m_Run, m_Band);
        CBandJob *job = m_pJob.get();
        Note();
        QObject::connect(job, &CBandJob::progressed, job, [this] { Note(); });
        QObject::connect(job, &CBandJob::ended, job, [this] {
            {
                std::lock_guard lock(m_Mutex);
                m_Result = m_pJob->Result();
                m_Messages = m_pJob->Messages();
            }
            Note();
            if (!m_bOwnThread) {
                QMetaObject::invokeMethod(m_pContext, m_fnEnded, Qt::QueuedConnection);
            } else {
                // The job goes with its thread: from the loop, not from inside its own signal.
                QMetaObject::invokeMethod(
                    m_pAnchor,
                    [this] {
                        m_pJob.reset();
                        QThread::currentThread()->quit();
                    },
                    Qt::QueuedConnection);
            }
        });
        job->Start();
    }
    void Note()
    {
        std::lock_guard lock(m_Mutex);
        m_View.band = m_pJob->Result().band;
        m_View.percent = m_pJob->Percent();
        m_View.label = m_pJob->Label();
        m_View.ended = m_pJob->Ended();
        m_View.rc = m_pJob->Result().rc;
    }

    const CBandJob::Run &m_Run;
    const ComPortEntry m_Band;
    const bool m_bOwnThread;
    std::function<void()> m_fnEnded;
    QObject *m_pContext = nullptr;
    std::unique_ptr<QThread> m_pThread;
    QObject *m_pAnchor = nullptr; // lives on m_pThread: where its queued calls run
    std::unique_ptr<CBandJob> m_pJob; // made, used and destroyed on the job's thread
    mutable std::mutex m_Mutex;
    BandView m_View;
    BandJobResult m_Result;
    QStringList m_Messages;
};

// One line per band, redrawn in place on the terminal.
class CBandLines {
public:
    explicit CBandLines(bool enabled) : m_bEnabled(enabled) {}
    void Draw(const std::vector<std::unique_ptr<CBandRunner>> &bands)
    {
        if (!m_bEnabled)
            return;
        QString text;
        if (m_nDrawn > 0)
            text += QStringLiteral("\x1b[%1A").arg(m_nDrawn);
        for (const auto &b : bands) {
            const BandView j = b->View();
            constexpr int kWidth = 24;
            const int p = std::clamp(j.percent, 0, 100);
            const QString bar = QString(p * kWidth / 100, u'#') + QString(kWidth - p * kWidth / 100, u'.');
            QString state = j.ended ? ResultText(j.rc, QString()) : QStringLiteral("%1% %2").arg(p, 3).arg(j.label);
            text += QStringLiteral("\r%1 [%2] %3\x1b[K\n").arg(j.band, -14).arg(bar, state);
        }
        m_nDrawn = int(bands.size());
        Write(stderr, text);
    }

private:
    bool m_bEnabled;
    int m_nDrawn = 0;
};

} // namespace

int WorstExitCode(const QList<BandJobResult> &results)
{
    int worst = kExitOk;
    for (const BandJobResult &r : results)
        worst = std::max(worst, r.rc);
    return worst;
}

QString ResultText(int rc, const QString &message)
{
    QString what;
    switch (rc) {
    case kExitOk: what = QStringLiteral("ok"); break;
    case kExitBandError: what = QStringLiteral("band error"); break;
    case kExitUsage: what = QStringLiteral("usage error"); break;
    case kExitNoBand: what = QStringLiteral("band not found"); break;
    case kExitLink: what = QStringLiteral("link lost or timeout"); break;
    case kExitFile: what = QStringLiteral("file error"); break;
    case kExitPassword: what = QStringLiteral("password"); break;
    case kExitInterrupted: what = QStringLiteral("interrupted"); break;
    default: what = QStringLiteral("ended abnormally"); break;
    }
    what += QStringLiteral(" (%1)").arg(rc);
    if (rc != kExitOk && !message.isEmpty())
        what += QStringLiteral(": ") + message;
    return what;
}

QString AllResultTable(const QList<BandJobResult> &results)
{
    int width = 4;
    for (const BandJobResult &r : results)
        width = std::max(width, int(r.band.size()));
    QString t = QStringLiteral("%1  %2  %3  %4\n")
                    .arg(QStringLiteral("band"), -width)
                    .arg(QStringLiteral("kinds"), -5)
                    .arg(QStringLiteral("records"), -9)
                    .arg(QStringLiteral("result"));
    for (const BandJobResult &r : results)
        t += QStringLiteral("%1  %2  %3  %4\n")
                 .arg(r.band, -width)
                 .arg(r.kinds < 0 ? QStringLiteral("-") : QString::number(r.kinds), -5)
                 .arg(r.kinds < 0 ? QStringLiteral("-") : QString::number(r.records), -9)
                 .arg(ResultText(r.rc, r.message));
    return t;
}

int RunAll(CliContext &ctx)
{
    const CliOptions &opts = ctx.opts;
    if (opts.interfaceSel != 0) {
        Write(stderr, QStringLiteral("wrendesk-cli: --all works over USB only: Bluetooth keeps one link at a "
                                     "time (choose the band with --device)\n"));
        return kExitUsage;
    }
    const bool download = opts.command == QLatin1String("download");
    if (!opts.dir.isEmpty() && !QDir().mkpath(opts.dir)) {
        Write(stderr, QStringLiteral("wrendesk-cli: cannot create %1\n").arg(opts.dir));
        return kExitFile;
    }
    const QList<ComPortEntry> bands = ListBands(ctx.core);
    if (bands.isEmpty()) {
        Write(stderr, QStringLiteral("wrendesk-cli: no band found\n"));
        return kExitNoBand;
    }

    CStopSignals stop;
    CBandJob::Run run{ctx.core, opts, stop, std::nullopt,
                      opts.dir.isEmpty() ? QString() : QDir(opts.dir).absolutePath()};
    if (BandJobsNeedPassword(opts)) {
        // Asked once here; every band's guard checks it.
        if (qEnvironmentVariableIsSet("WRENDESK_PASSWORD"))
            run.password = qEnvironmentVariable("WRENDESK_PASSWORD");
        else if (StdinIsTerminal())
            run.password = ReadHiddenLine(QStringLiteral("password: "));
    }

    // One job per band, all at once: downloads each on a thread of its own,
    // the other commands in this thread.
    // What the bands' threads read of the core is settled here, before they
    // start: the recent parameter records (each session copies them) and the
    // interface (each session's connection flow reads it).
    RecentParamRecords(ctx.core);
    ctx.core.m_nInterface = 0; // USB, as every band job's session opens it
    std::vector<std::unique_ptr<CBandRunner>> jobs;
    QEventLoop loop;
    int running = 0;
    for (const ComPortEntry &b : bands) {
        jobs.push_back(std::make_unique<CBandRunner>(run, b, download));
        ++running;
    }
    for (const auto &j : jobs)
        j->Start(&loop, [&running, &loop] {
            if (--running == 0)
                loop.quit();
        });

    CBandLines lines(!opts.quiet && StderrIsTerminal());
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] { lines.Draw(jobs); });
    tick.start(100);
    if (running > 0)
        loop.exec();
    tick.stop();
    for (const auto &j : jobs)
        j->Join();
    lines.Draw(jobs);

    QList<BandJobResult> results;
    for (const auto &j : jobs) {
        BandJobResult r = j->Result();
        if (download)
            r.kinds = std::max(r.kinds, 0);
        results << r;
        for (const QString &m : j->Messages())
            Write(stderr, QStringLiteral("wrendesk-cli: [%1] %2\n").arg(r.band, m));
    }
    if (opts.json) {
        QJsonArray arr;
        for (const BandJobResult &r : results) {
            QJsonObject o{{QStringLiteral("band"), r.band},
                          {QStringLiteral("result"), r.rc},
                          {QStringLiteral("message"), r.message}};
            if (r.kinds >= 0) {
                o.insert(QStringLiteral("kinds"), r.kinds);
                o.insert(QStringLiteral("records"), r.records);
            }
            const QJsonDocument out = QJsonDocument::fromJson(r.output.toUtf8());
            if (!out.isNull())
                o.insert(QStringLiteral("output"), out.isArray() ? QJsonValue(out.array()) : QJsonValue(out.object()));
            arr.append(o);
        }
        Write(stdout, QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)) + u'\n');
        return WorstExitCode(results);
    }
    if (!download && !opts.quiet) {
        for (const BandJobResult &r : results)
            if (!r.output.isEmpty())
                Write(stdout, QStringLiteral("[%1]\n%2").arg(r.band, r.output));
    }
    Write(stdout, AllResultTable(results));
    return WorstExitCode(results);
}

} // namespace wd::cli
