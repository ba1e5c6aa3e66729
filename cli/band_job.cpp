/*
 * Runs one command against one band as an asynchronous job on the event loop. A job either takes
 * over an open session or connects to a port entry itself, in which case its lines are gathered
 * rather than printed. Start() runs Check(), connects if needed and enters Work(); the work
 * finishes through End(), which disconnects, and Close(), which stores the result and emits
 * ended() once. The download job adds flags set by session signals, which Settled() polls and
 * Done() turns into an exit code. The functions at the end choose the job for a command and drive
 * it on the console.
 */
#include "cli/band_job.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "app/operation_steps.h"
#include "app/password_store.h"
#include "cli/cli_command_parts.h"
#include "cli/cli_options.h"
#include "cli/cli_stop_signals.h"
#include "control/operation_engine.h"
#include "data/data_downloader.h"
#include "data/download_buffer.h"
#include "protocol/command_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace wd::cli {

namespace cmd = wd::protocol::cmd;
namespace ack = wd::protocol::ack;

// The band's message boxes: lines of the job, questions answered by the job
// (or --yes); nothing is read from the terminal, which several bands share.
class CBandJob::CBoxes : public IMessageBoxHandler {
public:
    explicit CBoxes(CBandJob &job) : m_job(job) {}
    int Show(const QString &text, unsigned style) override
    {
        // The low four bits of the style select the buttons; the mask drops icon and other flags.
        // Anything but a yes/no box is just a message and gets OK.
        if ((style & 0xF) != MB_YESNO) {
            m_job.ErrLine(text);
            return IDOK;
        }
        // Zero means the job has no answer of its own, and only then does --yes count. So a
        // download without --erase, which answers no itself, does not erase because of --yes.
        int answer = m_job.Answer(text);
        if (answer == 0 && m_job.RunOf().opts.assumeYes)
            answer = IDYES;
        if (answer == 0) {
            m_job.ErrLine(text + QStringLiteral(" [no: use --yes to answer yes]"));
            return IDNO;
        }
        m_job.ErrLine(text + (answer == IDYES ? QStringLiteral(" [yes]") : QStringLiteral(" [no]")));
        return answer;
    }

private:
    CBandJob &m_job;
};

// The session stays null until Start() has passed Check(), so nothing may use it before then.
CBandJob::CBandJob(const Run &run, const ComPortEntry &band, QObject *parent)
    : QObject(parent), m_Run(run), m_Band(band), m_pBoxes(std::make_unique<CBoxes>(*this))
{
    // Until its serial number is read, the band is its device.
    m_Result.band = band.strFriendlyName.isEmpty() ? band.strLocation : band.strFriendlyName;
}

// Takes over a session that is already connected and must not be null. m_bAlone makes Start() skip
// connecting and BandFolder() use the directory without a subfolder.
CBandJob::CBandJob(const Run &run, std::unique_ptr<CCliSession> session, QObject *parent)
    : QObject(parent), m_Run(run), m_pSession(std::move(session)), m_pBoxes(std::make_unique<CBoxes>(*this)),
      m_bAlone(true)
{
    m_Result.band = m_pSession->Band().m_strSerialNo;
}

CBandJob::~CBandJob()
{
    if (m_pSession) {
        // The engine must not keep a pointer to the job's box handler. Signals are cut too,
        // because the derived job's flags are already gone here and a late transferEnded would
        // write to them.
        m_pSession->Engine().SetMessageBoxHandler(nullptr);
        // The session's transfer goes with it, after the job's own parts.
        m_pSession->Session().disconnect(this);
    }
}

void CBandJob::OutLine(const QString &text) { m_Result.output += text + u'\n'; }

void CBandJob::ErrLine(const QString &text)
{
    // Blank lines are dropped so that the last entry, which Close() takes as the result's message,
    // has text.
    if (!text.trimmed().isEmpty())
        m_Messages << text;
}

void CBandJob::Start()
{
    const CLineCapture capture(Sink());
    // Ctrl+C ends every wait of the job (a download takes over once connected).
    const auto stopped = [this] { return m_Run.stop.Requested(); };
    // Check() and Work() are queued, so the caller is back in its event loop before they run. They
    // need their own capture, since the one above ends with Start().
    if (m_bAlone) {
        m_pSession->SetStopCheck(stopped);
        QMetaObject::invokeMethod(
            this,
            [this] {
                const CLineCapture capture(Sink());
                const int rc = Check();
                // The session is already open here, so a failed check has to go through End() to
                // disconnect it.
                if (rc != kExitOk)
                    return End(rc, false);
                Work();
            },
            Qt::QueuedConnection);
        return;
    }
    // Options are checked before connecting, so a bad option costs no connection. There is no
    // session yet, hence Close() and not End(), which would use the null pointer.
    const int rc = Check();
    if (rc != kExitOk) {
        // Deliver the end from the loop, as every other end.
        QMetaObject::invokeMethod(this, [this, rc] { Close(rc); }, Qt::QueuedConnection);
        return;
    }
    // Sink, stop check and box handler are all in place before ConnectAsync(), so lines, Ctrl+C
    // and questions during the connection already reach this job.
    m_pSession = std::make_unique<CCliSession>(m_Run.core, m_Run.opts.timeoutMs);
    WatchReplyStatus(*m_pSession);
    m_pSession->SetLineSink(this);
    m_pSession->SetStopCheck(stopped);
    m_pSession->Engine().SetMessageBoxHandler(m_pBoxes.get());
    m_pSession->ConnectAsync(m_Band, [this](int rc) {
        if (rc == kExitOk) {
            m_Result.band = m_pSession->Band().m_strSerialNo;
            return Work();
        }
        // When the band refused, its status decides the exit code and text; other failures keep
        // their code and get a line naming the device.
        if (rc == kExitBandError)
            rc = ReportBandStatus(*m_pSession);
        else
            Err(QStringLiteral("could not connect to %1").arg(m_Band.strFriendlyName));
        // A refused connection is let go by the engine itself.
        End(rc, false);
    });
}

// Returns the folder, created if needed, or an empty string after reporting the failure. With base
// "out" and serial "WR 01", a band among several gets out/WR_01. The session must be connected, as
// the serial number names the folder.
QString CBandJob::BandFolder()
{
    const QString base = m_Run.dir.isEmpty() ? QDir::currentPath() : m_Run.dir;
    const QString dir = m_bAlone ? base : QDir(base).filePath(SerialFolderName(m_pSession->Band().m_strSerialNo));
    if (!QDir().mkpath(dir)) {
        Err(QStringLiteral("cannot create %1").arg(dir));
        return QString();
    }
    return dir;
}

void CBandJob::SetProgress(int percent, const QString &label)
{
    m_nPercent = std::clamp(percent, 0, 100);
    m_strLabel = label;
    emit progressed(percent, label);
}

void CBandJob::End(int rc, bool report)
{
    const CLineCapture capture(Sink());
    // The status is read before disconnecting, and it replaces the general band error code.
    // Callers that have already reported their failure pass false.
    if (report && rc == kExitBandError)
        rc = ReportBandStatus(*m_pSession);
    // Close() runs from the disconnect callback, so ended() is not emitted before the session is
    // let go.
    m_pSession->DisconnectAsync([this, rc] { Close(rc); });
}

void CBandJob::Close(int rc)
{
    // The first end wins; a later call changes neither the code nor the message.
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_Result.rc = rc;
    // With no messages the index is -1, for which value() returns an empty string. The result is
    // complete before ended() is emitted, because listeners read it there.
    m_Result.message = m_Messages.value(m_Messages.size() - 1);
    emit ended();
}

namespace {

// --------------------------------------------------------------- info

class CInfoJob : public CBandJob {
public:
    using CBandJob::CBandJob;

protected:
    void Work() override
    {
        const CLineCapture capture(Sink());
        // The connection reply: serial number, then (long form) the band's
        // own state and its mode byte.
        const QByteArray p = Session().Watch().m_ConnectPayload;
        // Sends no request: the values come from the stored reply. Byte 14 needs 15 bytes and byte
        // 16 needs 17, so a 16-byte reply has a state but mode -1. A reply too short for a state
        // counts as 1. The uint8_t cast keeps a byte such as 0xFF at 255, apart from the -1 for no
        // mode.
        const int state = p.size() >= 15 ? uint8_t(p[14]) : 1;
        const int mode = p.size() >= 17 ? uint8_t(p[16]) : -1;
        const QString serial = Session().Band().m_strSerialNo;
        if (RunOf().opts.json) {
            QJsonObject obj{{QStringLiteral("serial"), serial}, {QStringLiteral("state"), state}};
            // An absent mode is written as null, so the key is present either way.
            obj.insert(QStringLiteral("mode"), mode >= 0 ? QJsonValue(mode) : QJsonValue());
            Out(QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
        } else {
            Out(QStringLiteral("serial\t%1").arg(serial));
            Out(QStringLiteral("state\t%1").arg(state));
            Out(QStringLiteral("mode\t%1").arg(mode >= 0 ? QString::number(mode) : QStringLiteral("-")));
        }
        End(kExitOk);
    }
};

// ----------------------------------------------------------- clock set

class CClockSetJob : public CBandJob {
public:
    using CBandJob::CBandJob;

protected:
    // Fills the record before Work() runs, and invalid options end the job without a clock
    // command.
    int Check() override { return ClockRecordFromOptions(RunOf().opts, m_Record); }
    void Work() override
    {
        Session().RequestAsync([this] { Session().Session().SetClock(m_Record); }, ack::SetClock, [this](int rc) {
            const CLineCapture capture(Sink());
            // A captured line is kept even with --quiet; only direct output is suppressed.
            if (rc == kExitOk && (Sink() || !RunOf().opts.quiet))
                Out(ClockLine(m_Record));
            End(rc);
        });
    }

private:
    wd::identity::ClockRecord m_Record{};
};

// ------------------------------------------------------------ download

// The download of one band into DIR/<serial number>/ (its raw copies too),
// and with --erase the erase once its files are complete: the steps and
// texts of download on one band.
class CDownloadJob : public CBandJob {
public:
    using CBandJob::CBandJob;

protected:
    void Work() override
    {
        const CLineCapture capture(Sink());
        // From here Ctrl+C stops the download its own way.
        Session().SetStopCheck(nullptr);
        const QString dir = BandFolder();
        if (dir.isEmpty())
            return End(kExitFile);
        // The raw copies beside the band's files; one band alone keeps them
        // in the working folder.
        CBandSession &band = Session().Session();
        // Connected before Download() is called, so an early end is not missed. The handlers only
        // set flags; Settled() and Done() draw the conclusions.
        QObject::connect(&band, &CBandSession::transferProgressed, this,
                         [this](int p, const QString &t) { SetProgress(p, t); });
        QObject::connect(&band, &CBandSession::transferEnded, this, [this](TransferKind, bool c) {
            m_bFinished = true;
            m_bComplete = c;
        });
        QObject::connect(&band, &CBandSession::eraseEnded, this, [this](TransferKind, bool d) {
            m_bEraseEnded = true;
            m_bErased = d;
        });
        m_pOp = band.Download({dir, Sink() ? dir : QString()});
        Session().Await([this] { return Settled(); }, [this](int rc) { Done(rc); });
    }

    // The erase question comes only after every kind reached a closed file;
    // --erase is its answer, unless a stop was asked for: no erase starts
    // after Ctrl+C.
    int Answer(const QString &) override
    {
        // Never returns 0, so --yes has no say here. Without --erase the answer is no, and
        // m_bAsked alone lets Settled() finish. With --erase after a stop, m_bDeclinedByStop makes
        // it finish as interrupted.
        const bool erase = RunOf().opts.erase;
        m_bAsked = true;
        m_bDeclinedByStop = erase && RunOf().stop.Requested();
        return erase && !RunOf().stop.Requested() ? IDYES : IDNO;
    }

private:
    // Polled until nothing is left to wait for. The order matters: stops come first, then the
    // empty band, then the transfer and last the erase. The assignments inside the returns are
    // intended; they record why the wait ended.
    bool Settled()
    {
        const bool erase = RunOf().opts.erase;
        const CStopSignals &stop = RunOf().stop;
        if ((stop.Requested() && !m_bFinished) || m_bDeclinedByStop)
            return m_bInterrupted = true;
        // An erase runs to its end after the first Ctrl+C; a second abandons it.
        if (m_bAsked && erase && !m_bEraseEnded && stop.Requested()) {
            if (stop.Count() > 1)
                return m_bInterrupted = true;
            // The poll comes back here many times, so the note is given once. linesFollow() first
            // lets the progress bar finish its line.
            if (!m_bEraseNoted) {
                m_bEraseNoted = true;
                emit linesFollow();
                const CLineCapture capture(Sink());
                Err(QStringLiteral("stopping: the erase already started runs to its end (Ctrl+C again abandons it)"));
            }
        }
        // An empty band ends the wait even though m_bFinished was not set; the IsTransferring()
        // test keeps this from cutting off a transfer in progress.
        if (StorageIsEmpty(Session()) && !m_pOp->IsTransferring())
            return true;
        if (!m_bFinished)
            return false;
        // After an incomplete transfer no erase question comes, so waiting for m_bAsked would not
        // end.
        if (!m_bComplete)
            return true;
        // Complete and asked is enough without --erase; with it, eraseEnded must have arrived too.
        return m_bAsked && (!erase || m_bEraseEnded);
    }

    // Sorts the outcome from most to least specific: interrupted with all files complete,
    // interrupted in transfer, empty band, failed transfer, error after the transfer, unfinished
    // erase, success. Moving a case up would hide the ones behind it.
    void Done(int rc)
    {
        emit linesFollow();
        const CLineCapture capture(Sink());
        const CliOptions &opts = RunOf().opts;
        m_Result.kinds = 0;
        m_Result.records = 0;
        for (const auto &r : m_pOp->Results()) {
            // A kind without a file does not count: files of 100 and 50 records plus one kind
            // without a file give 2 kinds and 150 records.
            if (r.csvFile.empty())
                continue;
            ++m_Result.kinds;
            m_Result.records += r.records;
        }
        if (m_bInterrupted && m_bFinished && m_bComplete) {
            // Every kind is in its file; the erase was not started, or abandoned.
            PrintTransferResults(opts, *m_pOp);
            Err(m_bDeclinedByStop
                    ? QStringLiteral("interrupted: every kind is in its file; the band was not erased")
                    : QStringLiteral("interrupted during the erase: the kind being erased may be partly erased"));
            m_pOp->vStopGetData();
            return End(kExitInterrupted, false);
        }
        if (m_bInterrupted) {
            // The download's own failure path: the kind in transfer closes
            // its file with what arrived and the mark that it is incomplete.
            m_pOp->vStopGetData();
            // Printed after the stop, unlike above, because the stop is what closes the partial
            // file that the results and FaultFile() describe.
            PrintTransferResults(opts, *m_pOp);
            Err(QStringLiteral("interrupted: the transfer is incomplete%1 and nothing was erased")
                    .arg(m_pOp->FaultFile().isEmpty()
                             ? QString()
                             : QStringLiteral(", partial file %1").arg(QDir::toNativeSeparators(m_pOp->FaultFile()))));
            return End(kExitInterrupted, false);
        }
        PrintTransferResults(opts, *m_pOp);
        // An empty band: the walk ends at once, which is no failure.
        if (rc == kExitOk && StorageIsEmpty(Session()) && m_pOp->Results().empty()) {
            if (!opts.quiet)
                Out(QStringLiteral("the band holds no stored data"));
            return End(kExitOk);
        }
        if (!m_bFinished || !m_bComplete) {
            m_pOp->vStopGetData();
            // A file error outranks the code of the wait, since it is the cause. Otherwise a
            // failed wait keeps its own code, and the partial file is then named by the lines
            // below.
            const int failure = rc == kExitOk || m_pOp->Fault() == wd::data::TransferFault::FileError
                ? ReportTransferFailure(Session(), *m_pOp)
                : rc;
            if (rc != kExitOk && failure == rc && !m_pOp->FaultFile().isEmpty())
                Err(QStringLiteral("partial file: %1").arg(QDir::toNativeSeparators(m_pOp->FaultFile())));
            return End(failure, false);
        }
        // Every kind is in its file here, so this is a failure that came later, such as during the
        // erase.
        if (rc != kExitOk)
            return End(rc);
        if (opts.erase && !m_bErased) {
            Err(QStringLiteral("the erase did not finish"));
            // A nonzero status means the band reported an error; zero means no such report, which
            // counts as a link failure.
            return End(Session().Watch().m_nErrorStatus ? kExitBandError : kExitLink);
        }
        End(kExitOk);
    }

    // Belongs to the session, not the job. Work() sets it before the wait begins, so Settled() and
    // Done() use it without a null test.
    wd::data::CDataDownloader *m_pOp = nullptr;
    bool m_bFinished = false, m_bComplete = false, m_bAsked = false, m_bEraseEnded = false, m_bErased = false;
    bool m_bInterrupted = false, m_bEraseNoted = false, m_bDeclinedByStop = false;
};

} // namespace

// Decides from the options alone, without a session. A missing kind argument reads as empty text,
// and an unknown kind needs no password. An Admin guard asks only once an administrator password
// has been set.
bool BandJobsNeedPassword(const CliOptions &opts)
{
    if (opts.command != QLatin1String("params"))
        return false;
    const ParamKindInfo *kind = ParamKindNamed(opts.args.value(1));
    if (!kind)
        return false;
    return kind->guard == ParamKindInfo::Password || (kind->guard == ParamKindInfo::Admin && !wd::AdminPasswordIsUnset());
}

// Gives null for other commands, params among them. The console functions below dereference the
// job unchecked, so their maker must return one.
std::unique_ptr<CBandJob> MakeBandJob(const CBandJob::Run &run, std::unique_ptr<CCliSession> session)
{
    const QString &c = run.opts.command;
    if (c == QLatin1String("download"))
        return std::make_unique<CDownloadJob>(run, std::move(session));
    if (c == QLatin1String("info"))
        return std::make_unique<CInfoJob>(run, std::move(session));
    if (c == QLatin1String("clock"))
        return std::make_unique<CClockSetJob>(run, std::move(session));
    return nullptr;
}

int RunOnConsole(CliContext &ctx, CBandJob &job)
{
    CProgressBar bar(!ctx.opts.quiet);
    QObject::connect(&job, &CBandJob::progressed, &job, [&bar](int p, const QString &label) { bar.Update(p, label); });
    QObject::connect(&job, &CBandJob::linesFollow, &job, [&bar] { bar.Finish(); });
    // A job with an adopted session does not install its own box handler, so questions reach it
    // through the context. The hook refers to the job and is cleared after the loop.
    ctx.boxes.m_fnAnswerQuestion = [&job](const QString &text) { return job.Answer(text); };
    QEventLoop loop;
    QObject::connect(&job, &CBandJob::ended, &loop, &QEventLoop::quit);
    job.Start();
    // If the job ended inside Start(), quit() was sent to a loop not yet running, and exec() would
    // then never return.
    if (!job.Ended())
        loop.exec();
    ctx.boxes.m_fnAnswerQuestion = nullptr;
    bar.Finish();
    return job.Result().rc;
}

int RunOneBand(CliContext &ctx, const QString &dir, const BandJobMaker &make)
{
    // Ctrl+C ends the opening's waits as it ends the job's.
    CStopSignals stop;
    // Declared after the stop object, so session and job are destroyed before it.
    std::unique_ptr<CCliSession> session;
    const int rc = OpenBandSession(ctx, session, &stop);
    if (rc != kExitOk)
        return rc;
    const CBandJob::Run run{ctx.core, ctx.opts, stop, std::nullopt, dir};
    const std::unique_ptr<CBandJob> job = make(run, std::move(session));
    return RunOnConsole(ctx, *job);
}

// For a caller that has already opened the session; Ctrl+C is watched from here on.
int RunOnSession(CliContext &ctx, const QString &dir, std::unique_ptr<CCliSession> session, const BandJobMaker &make)
{
    CStopSignals stop;
    const CBandJob::Run run{ctx.core, ctx.opts, stop, std::nullopt, dir};
    const std::unique_ptr<CBandJob> job = make(run, std::move(session));
    return RunOnConsole(ctx, *job);
}

int RunOneBand(CliContext &ctx, const QString &dir)
{
    return RunOneBand(ctx, dir, [](const CBandJob::Run &run, std::unique_ptr<CCliSession> session) {
        return MakeBandJob(run, std::move(session));
    });
}

// The jobs made here connect by themselves in Start(). This overload also offers params.
std::unique_ptr<CBandJob> MakeBandJob(const CBandJob::Run &run, const ComPortEntry &band)
{
    const QString &c = run.opts.command;
    if (c == QLatin1String("download"))
        return std::make_unique<CDownloadJob>(run, band);
    if (c == QLatin1String("info"))
        return std::make_unique<CInfoJob>(run, band);
    if (c == QLatin1String("params"))
        return MakeParamsJob(run, band);
    if (c == QLatin1String("clock"))
        return std::make_unique<CClockSetJob>(run, band);
    return nullptr;
}

// Keeps ASCII letters, digits, '-' and '_' and turns the rest into '_', so a serial number cannot
// add path separators: " WR-01/5 " becomes "WR-01_5". A blank one becomes "unknown".
QString SerialFolderName(const QString &serial)
{
    QString s = serial.trimmed();
    for (QChar &c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_')
            c = u'_';
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
        return QStringLiteral("unknown");
    return s;
}

} // namespace wd::cli
