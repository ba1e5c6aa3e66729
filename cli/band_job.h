#pragma once
// One band's part of wrendesk-cli --all: a command (download [--erase],
// info, params get, clock set) on one band, as a job object that owns that
// band's CCliSession (its CBandSession: link, records, engine, walks) and
// proceeds on the session's signals and its own reply timer, never in an
// event loop of its own. Many jobs run at the same time, on one thread or
// (--all download) each on a thread of its own: a job and its session are
// made, used and destroyed on one thread.
//
// What a band needs that the one-band commands take from the process is the
// job's own: its message boxes (the engine's questions, results and errors
// go to the job's boxes, CBandSession's engine SetMessageBoxHandler), the
// password answer of the run (given once; a job whose guard gets none, or a
// wrong one, ends with the password code on its own), its lines (Out and
// Err while the job works go to the job, CLineCapture) and its folder
// (DIR/<serial number>, the raw copies too).
//
// A job ends once: ended() is emitted after its band has been let go, with
// Result() filled in (the band's serial number, kinds and records written,
// exit code, last message, standard output).
//
// Threads (--all download, a job on a thread of its own). Everything the job
// makes (its session, engine, device manager, serial port, port enumeration,
// timers, walks, writer threads' owners) is made on the job's thread and
// lives there; their queued calls and timers run on that thread's loop. What
// the job reaches that another thread made:
//  - Run: the core, the options, the password, the folder: read only; the
//    core's interface and recent parameter records are settled before the
//    threads start (each session copies the records with
//    RecentParamRecordsCopy and writes the interface only when it differs);
//  - the stop count (atomic), the log (one lock), the download hook's list
//    (its lock), the system port walk (one at a time, port_enumeration.h);
//  - the message boxes: the job's own handler on its band; its lines through
//    the per-thread CLineCapture;
//  - the side that runs the job: only through the copies CBandRunner takes
//    under its lock; the job begins on QThread::started and that side
//    learns of the end from QThread::finished, so nothing crosses through a
//    call posted from one thread to the other (see cli_all.cpp).
#include "cli/cli_console.h"
#include "cli/cli_session.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "transport/device_wnd.h"

class CWrenDeskCore;

namespace wd::cli {

// What one band's run came to.
struct BandJobResult {
    QString band;   // the band's serial number, or its device when it was never read
    int kinds = -1; // files written (download), -1: not a download
    qint64 records = 0;
    int rc = -1;     // the job's exit code
    QString message; // its last error line, without the program's name
    QString output;  // its lines of output (for download the file lines)
};

// The folder name for a serial number: anything but letters, digits, '-'
// and '_' becomes '_'; an empty serial "unknown".
QString SerialFolderName(const QString &serial);

struct CliOptions;
struct CliContext;
class CStopSignals;

class CBandJob : public QObject, public ILineSink {
    Q_OBJECT
public:
    // What every band's job of one run shares (outlives the jobs).
    struct Run {
        CWrenDeskCore &core;
        const CliOptions &opts;
        const CStopSignals &stop;
        // The password the run was given (WRENDESK_PASSWORD, or asked once
        // at the terminal); nullopt: none.
        std::optional<QString> password;
        QString dir; // absolute --dir, empty when not given
    };

    // A job of --all: it opens its band's session itself, its lines and
    // boxes are its own, its files go to DIR/<serial number>/.
    CBandJob(const Run &run, const ComPortEntry &band, QObject *parent = nullptr);
    // The command on one band: `session` is connected already; the lines
    // and boxes are the console's, the files go to run.dir itself.
    CBandJob(const Run &run, std::unique_ptr<CCliSession> session, QObject *parent = nullptr);
    ~CBandJob() override;

    // Opens the band's session (unless given) and goes to work; returns at once.
    void Start();
    // The answer to a question box of this band; 0: none of its own (--yes
    // answers, or no). The one-band command hands its console's questions on.
    virtual int Answer(const QString & /*question*/) { return 0; }

    bool Ended() const { return m_bEnded; }
    const BandJobResult &Result() const { return m_Result; }
    // Every line the job's band gave on standard error (boxes, errors).
    const QStringList &Messages() const { return m_Messages; }
    int Percent() const { return m_nPercent; }
    QString Label() const { return m_strLabel; }

    // ILineSink: the job's Out() and Err().
    void OutLine(const QString &text) override;
    void ErrLine(const QString &text) override;

signals:
    void ended();
    // Progress as a bar would show it; linesFollow() before the job's next
    // lines (a bar on the terminal ends its line first).
    void progressed(int percent, const QString &label);
    void linesFollow();

protected:
    // Before the band is connected (a guard); kExitOk to go on.
    virtual int Check() { return kExitOk; }
    // The band is connected: the command's own steps, ending with End().
    virtual void Work() = 0;
    CCliSession &Session() { return *m_pSession; }
    // Where Out() and Err() go while the job works: the job (--all) or the
    // console (one band).
    ILineSink *Sink() { return m_bAlone ? nullptr : this; }
    const Run &RunOf() const { return m_Run; }
    // The command on one band (the console's lines and boxes), not a band of --all.
    bool Alone() const { return m_bAlone; }
    // DIR/<serial number>, created; empty (with the message) when it cannot be.
    // (One band: run.dir itself.)
    QString BandFolder();
    void SetProgress(int percent, const QString &label);
    // The band's error status reported for kExitBandError (unless `report`
    // is false), the band let go, then the end.
    void End(int rc, bool report = true);
    // The end of a job whose band is let go already (or never connected).
    void Close(int rc);

    BandJobResult m_Result;

private:
    class CBoxes;
    const Run &m_Run;
    ComPortEntry m_Band;
    std::unique_ptr<CCliSession> m_pSession;
    std::unique_ptr<CBoxes> m_pBoxes;
    QStringList m_Messages;
    int m_nPercent = 0;
    QString m_strLabel;
    bool m_bEnded = false;
    bool m_bAlone = false;
};

// The job of the command in run.opts (one of those AllowsAll() takes).
std::unique_ptr<CBandJob> MakeBandJob(const CBandJob::Run &run, const ComPortEntry &band);
// The same job on one band already connected (wrendesk-cli download, info,
// clock set).
std::unique_ptr<CBandJob> MakeBandJob(const CBandJob::Run &run, std::unique_ptr<CCliSession> session);
// The params get|set job (cli_params.cpp); under --all params get.
std::unique_ptr<CBandJob> MakeParamsJob(const CBandJob::Run &run, const ComPortEntry &band);
// Runs `job` on the console to its end: progress on a bar, the console's
// questions handed to the job; the job's exit code.
int RunOnConsole(CliContext &ctx, CBandJob &job);
// One band on the console: opens the band --device (or the only one) names,
// makes its job with `make` (run.dir is `dir`) and runs it to its end; the
// open's failure or the job's exit code.
using BandJobMaker = std::function<std::unique_ptr<CBandJob>(const CBandJob::Run &, std::unique_ptr<CCliSession>)>;
int RunOneBand(CliContext &ctx, const QString &dir, const BandJobMaker &make);
// The same with the job --all runs on each band (MakeBandJob).
int RunOneBand(CliContext &ctx, const QString &dir);
// The same with a `Job` made from the run, the session and `args`.
template <class Job, class... Args>
int RunOneBandJob(CliContext &ctx, const QString &dir, const Args &...args)
{
    return RunOneBand(ctx, dir, [&](const CBandJob::Run &run, std::unique_ptr<CCliSession> session) {
        return std::unique_ptr<CBandJob>(std::make_unique<Job>(run, std::move(session), args...));
    });
}
// A job on a session that is not connected yet, run on the console: its
// Work() opens what it needs itself (dfu's target, list's Bluetooth scan);
// Ctrl+C ends its waits from the start, as it ends RunOneBand's opening.
int RunOnSession(CliContext &ctx, const QString &dir, std::unique_ptr<CCliSession> session, const BandJobMaker &make);
// The command's guard needs a password (params get of a guarded kind).
bool BandJobsNeedPassword(const CliOptions &opts);

} // namespace wd::cli
