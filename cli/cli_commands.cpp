#include "cli/cli_commands.h"
#include "app/operation_steps.h"

#include "app/app_core.h"
#include "cli/band_job.h"
#include "cli/cli_all.h"
#include "cli/cli_command_parts.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"
#include "data/data_downloader.h"
#include "data/ras_collector.h"
#include "params/param_transfer.h"
#include "protocol/status_text.h"
#include "params/param_kinds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace wd::cli {

namespace {

const char *EnglishStatus(int status)
{
    switch (status) {
    case 1: return "command error";
    case 2: return "argument error (wrong payload length)";
    case 3: return "parameter out of range";
    case 4: return "checksum error";
    case 5: return "not available in the band's current mode";
    case 6: return "storage full";
    case 7: return "battery low";
    case 9: return "file save error";
    default: return "unknown error";
    }
}

int ReportBandError(CCliSession &session)
{
    const int status = session.Watch().m_nErrorStatus;
    const uint32_t code = session.Watch().m_nErrorCode;
    QString text = wd::protocol::StatusText(uint8_t(status), code);
    if (text.isEmpty())
        text = wd::protocol::StatusText(uint8_t(status));
    Err(QStringLiteral("band reported status %1 on 0x%2: %3 (%4)")
            .arg(status)
            .arg(code, 2, 16, QLatin1Char('0'))
            .arg(text, QString::fromLatin1(EnglishStatus(status))));
    return kExitBandError;
}

QString Describe(const ComPortEntry &e, int index)
{
    return QStringLiteral("%1\t%2\t%3").arg(index).arg(e.strFriendlyName, e.strLocation);
}

// --device among `count` bands: with none, the only band found; otherwise
// the first band `matches` accepts (given whether --device is a number, and
// which). When none or several fit, the bands are listed on standard error.
int ChooseIndex(const CliOptions &opts, int count, const std::function<QString(int)> &describe,
                const std::function<bool(int, bool, int)> &matches, int *chosen)
{
    auto listThem = [&] {
        for (int i = 0; i < count; ++i)
            std::fprintf(stderr, "  %s\n", describe(i).toUtf8().constData());
    };
    if (opts.device.isEmpty()) {
        if (count == 1) {
            *chosen = 0;
            return kExitOk;
        }
        Err(count == 0 ? QStringLiteral("no band found")
                       : QStringLiteral("several bands found; choose one with --device"));
        listThem();
        return kExitNoBand;
    }
    bool isIndex = false;
    const int index = opts.device.toInt(&isIndex);
    for (int i = 0; i < count; ++i) {
        if (matches(i, isIndex, index)) {
            *chosen = i;
            return kExitOk;
        }
    }
    Err(QStringLiteral("no band matches --device %1").arg(opts.device));
    listThem();
    return kExitNoBand;
}

// USB: --device is an index into the list, the friendly name (or its
// description part), or the system location.
int ChooseBand(const CliOptions &opts, const QList<ComPortEntry> &bands, ComPortEntry *chosen)
{
    int i = -1;
    const int rc = ChooseIndex(
        opts, int(bands.size()), [&](int k) { return Describe(bands[k], k); },
        [&](int k, bool isIndex, int index) {
            const ComPortEntry &e = bands[k];
            const QString description = e.strFriendlyName.section(QStringLiteral(" ("), 0, 0);
            return (isIndex && k == index) || e.strFriendlyName == opts.device || description == opts.device ||
                e.strLocation == opts.device ||
                QFileInfo(e.strLocation).canonicalFilePath() == QFileInfo(opts.device).canonicalFilePath();
        },
        &i);
    if (rc == kExitOk)
        *chosen = bands[i];
    return rc;
}

QString DescribeBle(const BleDeviceInfo &b, int index)
{
    return QStringLiteral("%1\t%2\t%3").arg(index).arg(b.strName, b.strAddress);
}

// Bluetooth: the bands of the scan; --device is an index, a name or an address.
int ChooseBle(const CliOptions &opts, const QList<BleDeviceInfo> &bands, int *chosen)
{
    return ChooseIndex(
        opts, int(bands.size()), [&](int k) { return DescribeBle(bands[k], k); },
        [&](int k, bool isIndex, int index) {
            return (isIndex && k == index) || bands[k].strName == opts.device ||
                bands[k].strAddress.compare(opts.device, Qt::CaseInsensitive) == 0;
        },
        chosen);
}

// Runs `step` in an event loop to its end: `step` is given what to call
// with its exit code, which it calls from the loop.
int RunToEnd(const std::function<void(std::function<void(int)>)> &step)
{
    int result = -1;
    QEventLoop loop;
    step([&](int rc) {
        result = rc;
        loop.quit();
    });
    if (result < 0)
        loop.exec();
    return result;
}

bool OverBluetooth(const CliOptions &opts)
{
    return opts.interfaceSel == kSelectDongle || opts.interfaceSel == kSelectAgent;
}

// Bluetooth (dongle or agent): the scan the device manager starts has
// finished (the bands are in BleDevices()).
void ScanAsync(CliContext &ctx, CCliSession &session, std::function<void(int)> then)
{
    session.WaitForScanAsync([&ctx, then](int rc) {
        if (rc == kExitInterrupted)
            return then(rc);
        if (rc != kExitOk) {
            Err(ctx.opts.interfaceSel == kSelectAgent ? QStringLiteral("the BLE agent did not finish a scan")
                                                      : QStringLiteral("the BLE dongle did not finish a scan"));
            return then(kExitNoBand);
        }
        then(kExitOk);
    });
}

// A session of the chosen interface, its band's error statuses watched.
std::unique_ptr<CCliSession> NewSession(CliContext &ctx)
{
    auto session = std::make_unique<CCliSession>(ctx.core, ctx.opts.timeoutMs, nullptr,
                                                 OverBluetooth(ctx.opts) ? ctx.opts.interfaceSel : 0);
    WatchReplyStatus(*session);
    return session;
}

// The end of either opener: the band's error status is reported as such,
// any other failure names the band.
int Connected(CCliSession &session, int rc, const QString &band)
{
    if (rc == kExitBandError)
        return ReportBandError(session);
    if (rc != kExitOk && rc != kExitInterrupted)
        Err(QStringLiteral("could not connect to %1").arg(band));
    return rc;
}

// The opening of the band --device chooses, from the event loop: the scan
// or the first enumeration, the choice, the connection check.
void OpenAsync(CliContext &ctx, CCliSession &session, std::function<void(int)> then)
{
    if (OverBluetooth(ctx.opts)) {
        ScanAsync(ctx, session, [&ctx, &session, then](int rc) {
            int index = -1;
            if (rc == kExitOk)
                rc = ChooseBle(ctx.opts, session.Session().BleDevices(), &index);
            if (rc != kExitOk)
                return then(rc);
            const QString name = session.Session().BleDevices().value(index).strName;
            if (session.Session().IsBootloaderRow(index)) {
                // It answers no connection check; waiting for one would only time out.
                Err(QStringLiteral("%1 is a band waiting in its bootloader: only dfu can update it").arg(name));
                return then(kExitNoBand);
            }
            session.ConnectBleAsync(index, [&session, then, name](int rc) { then(Connected(session, rc, name)); });
        });
        return;
    }
    // The session's device manager makes the only enumeration of the run.
    session.FoundBandsAsync([&ctx, &session, then](const QList<ComPortEntry> &bands) {
        if (session.StopRequested())
            return then(kExitInterrupted);
        ComPortEntry entry;
        const int rc = ChooseBand(ctx.opts, bands, &entry);
        if (rc != kExitOk)
            return then(rc);
        session.ConnectAsync(entry, [&session, then, entry](int rc) {
            then(Connected(session, rc, entry.strFriendlyName));
        });
    });
}

// Opens a session connected to the chosen band; none when it could not be.
// With `stop`, Ctrl+C ends the opening's waits ("interrupted").
int OpenSession(CliContext &ctx, std::unique_ptr<CCliSession> &session, const CStopSignals *stop)
{
    session = NewSession(ctx);
    if (stop)
        session->SetStopCheck([stop] { return stop->Requested(); });
    const int rc = RunToEnd([&](std::function<void(int)> done) { OpenAsync(ctx, *session, std::move(done)); });
    if (rc != kExitOk)
        session.reset();
    return rc;
}

int PasswordFailure(CliContext &ctx)
{
    if (ctx.prompt.m_bWrong) {
        Err(QStringLiteral("wrong password; nothing was sent"));
        return kExitPassword;
    }
    Err(QStringLiteral("password not given; nothing was sent"));
    return kExitPassword;
}

} // namespace

// A result the engine reports with its error box (the reply to a set, the
// serial number, the tag, the Advertise ID, a change of mode, an erase step,
// the general end of an operation) is the band's error status too; the
// session's watch notes the error statuses in the replies themselves
// (CLinkWatch::OnFrame).
void WatchReplyStatus(CCliSession &session)
{
    CLinkWatch &watch = session.Watch();
    auto note = [&watch](int status, uint32_t code) {
        if (status != 0 && watch.m_nErrorStatus == 0) {
            watch.m_nErrorStatus = status;
            watch.m_nErrorCode = code;
        }
    };
    QObject::connect(&session.Session(), &CBandSession::ackResult, &session,
                     [&watch, note](int result, uint32_t code) { note(result, code ? code : watch.m_nLastCode); });
}

int OpenBandSession(CliContext &ctx, std::unique_ptr<CCliSession> &session, const CStopSignals *stop)
{
    return OpenSession(ctx, session, stop);
}
std::unique_ptr<CCliSession> NewBandSession(CliContext &ctx) { return NewSession(ctx); }
void OpenBandAsync(CliContext &ctx, CCliSession &session, std::function<void(int)> then)
{
    OpenAsync(ctx, session, std::move(then));
}
void ScanBandsAsync(CliContext &ctx, CCliSession &session, std::function<void(int)> then)
{
    ScanAsync(ctx, session, std::move(then));
}
int ReportBandStatus(CCliSession &session) { return ReportBandError(session); }

// --------------------------------------------------------------- list, info

namespace {

// list over Bluetooth (dongle or agent) as a job on the console: the scan the
// session's device manager starts, then the bands it found. Ctrl+C ends the
// scan's wait ("interrupted").
class CBleListJob : public CBandJob {
public:
    CBleListJob(const Run &run, std::unique_ptr<CCliSession> session, CliContext &ctx)
        : CBandJob(run, std::move(session)), m_ctx(ctx)
    {}

protected:
    void Work() override
    {
        ScanAsync(m_ctx, Session(), [this](int rc) {
            if (rc == kExitOk)
                Print(Session().Session().BleDevices());
            Close(rc);
        });
    }

private:
    void Print(const QList<BleDeviceInfo> &bands)
    {
        if (RunOf().opts.json) {
            QJsonArray arr;
            for (int i = 0; i < bands.size(); ++i)
                arr.append(QJsonObject{{QStringLiteral("index"), i},
                                       {QStringLiteral("name"), bands[i].strName},
                                       {QStringLiteral("address"), bands[i].strAddress}});
            Out(QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)));
        } else {
            for (int i = 0; i < bands.size(); ++i)
                Out(DescribeBle(bands[i], i));
        }
    }

    CliContext &m_ctx;
};

} // namespace

int RunList(CliContext &ctx)
{
    if (OverBluetooth(ctx.opts)) {
        return RunOnSession(
            ctx, QString(), NewSession(ctx), [&ctx](const CBandJob::Run &run, std::unique_ptr<CCliSession> session) {
                return std::unique_ptr<CBandJob>(std::make_unique<CBleListJob>(run, std::move(session), ctx));
            });
    }
    const QList<ComPortEntry> bands = ListBands(ctx.core);
    // A band waiting in its bootloader (a failed or cut update) is listed
    // too, after the bands, without an index: only dfu can use it.
    const QList<ComPortEntry> boots = ListBootloaders(ctx.core);
    if (ctx.opts.json) {
        QJsonArray arr;
        for (int i = 0; i < bands.size(); ++i)
            arr.append(QJsonObject{{QStringLiteral("index"), i},
                                   {QStringLiteral("name"), bands[i].strFriendlyName},
                                   {QStringLiteral("location"), bands[i].strLocation}});
        for (const ComPortEntry &b : boots)
            arr.append(QJsonObject{{QStringLiteral("name"), b.strFriendlyName},
                                   {QStringLiteral("location"), b.strLocation},
                                   {QStringLiteral("bootloader"), true}});
        Out(QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)));
    } else {
        for (int i = 0; i < bands.size(); ++i)
            Out(Describe(bands[i], i));
        for (const ComPortEntry &b : boots)
            Out(QStringLiteral("-\t%1\t%2\tin its bootloader").arg(b.strFriendlyName, b.strLocation));
    }
    return kExitOk;
}

int RunInfo(CliContext &ctx)
{
    // The job a band runs under --all.
    return RunOneBand(ctx, QString());
}

// ------------------------------------------------------- stored data, RAS

namespace {

// Why an incomplete transfer ended, as an exit code.
int TransferFailure(CCliSession &session, const wd::data::CStoredDataOperation &op)
{
    using wd::data::TransferFault;
    const QString file = QDir::toNativeSeparators(op.FaultFile());
    const QString where = file.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(file);
    switch (op.Fault()) {
    case TransferFault::FileError:
    case TransferFault::NoMemory: {
        const int err = op.FaultErrorCode();
        const QString reason = err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("cannot be created");
        Err(QStringLiteral("%1: %2; nothing was erased").arg(file, reason));
        return kExitFile;
    }
    case TransferFault::ShortTransfer:
        Err(QStringLiteral("short transfer: the band ended a kind before its announced bytes arrived%1; "
                           "nothing was erased")
                .arg(where));
        return kExitLink;
    case TransferFault::DataTotal:
        Err(QStringLiteral("the transfer did not complete (data total mismatch)%1; nothing was erased").arg(where));
        return kExitLink;
    default: break;
    }
    if (session.Watch().m_bLinkDown || op.Fault() == TransferFault::LinkLost) {
        Err(QStringLiteral("the link to the band was lost; the transfer is incomplete%1 and nothing was erased")
                .arg(file.isEmpty() ? QString() : QStringLiteral(", partial file %1").arg(file)));
        return kExitLink;
    }
    if (session.Watch().m_nErrorStatus != 0)
        return ReportBandError(session);
    Err(QStringLiteral("the transfer did not complete; nothing was erased"));
    return kExitLink;
}

QString TargetDir(const CliOptions &opts)
{
    return QDir(opts.dir.isEmpty() ? QDir::currentPath() : opts.dir).absolutePath();
}

bool BandIsEmpty(CCliSession &session, uint32_t infoCode)
{
    const CLinkWatch &e = session.Watch();
    if (e.m_nLastCode != infoCode)
        return false;
    const QByteArray &p = e.m_LastPayload;
    const int entries = infoCode == wd::protocol::ack::GetStorageInfo ? 4 : 1;
    uint64_t sum = 0;
    for (int i = 0; i < entries && 8 * i + 4 <= p.size(); ++i)
        sum += uint8_t(p[8 * i]) | uint8_t(p[8 * i + 1]) << 8 | uint8_t(p[8 * i + 2]) << 16 |
            uint32_t(uint8_t(p[8 * i + 3])) << 24;
    return sum == 0;
}

} // namespace

int RunDownload(CliContext &ctx)
{
    if (!ctx.opts.args.isEmpty())
        return Err(QStringLiteral("usage: download [--dir DIR] [--erase]")), kExitUsage;
    const QString dir = TargetDir(ctx.opts);
    if (!QDir().mkpath(dir)) {
        Err(QStringLiteral("cannot create %1").arg(dir));
        return kExitFile;
    }
    // The same job a band runs under --all, on the console.
    return RunOneBand(ctx, dir);
}

namespace {

// A stored-data walk of one band (erase, RAS log) as a band job on the
// console: the band session's request, files into the run's folder,
// progress on the bar. Ctrl+C is the walk's to handle: an erase
// under way runs to its end after the first, a second abandons it.
class CWalkJob : public CBandJob {
public:
    CWalkJob(const Run &run, std::unique_ptr<CCliSession> session) : CBandJob(run, std::move(session)) {}

protected:
    // Makes the session's request (`request`, e.g. Erase()) with the bar
    // following its progress; the walk it returns.
    template <class Request>
    auto StartWalk(Request request)
    {
        // From here Ctrl+C stops the walk its own way.
        Session().SetStopCheck(nullptr);
        QObject::connect(&Session().Session(), &CBandSession::transferProgressed, this,
                         [this](int p, const QString &t) { SetProgress(p, t); });
        return request(Session().Session());
    }
    // True when the wait should end now: the erase is abandoned.
    bool AbandonErase()
    {
        const CStopSignals &stop = RunOf().stop;
        if (!stop.Requested())
            return false;
        if (stop.Count() > 1)
            return true;
        if (!m_bNoted) {
            m_bNoted = true;
            emit linesFollow();
            const CLineCapture capture(Sink());
            Err(QStringLiteral("stopping: the erase already started runs to its end (Ctrl+C again abandons it)"));
        }
        return false;
    }

private:
    bool m_bNoted = false;
};

// erase: the storage table, the question (--yes answers it unless Ctrl+C
// came first, otherwise the terminal), the erase of every kind.
class CEraseJob : public CWalkJob {
public:
    using CWalkJob::CWalkJob;

    int Answer(const QString &) override
    {
        if (!RunOf().opts.assumeYes)
            return 0;
        return RunOf().stop.Requested() ? IDNO : IDYES;
    }

protected:
    void Work() override
    {
        QObject::connect(&Session().Session(), &CBandSession::eraseEnded, this, [this](TransferKind, bool d) {
            m_bEraseEnded = true;
            m_bDone = d;
        });
        m_pOp = StartWalk([](CBandSession &band) { return band.Erase(); });
        Session().Await([this] { return m_bEraseEnded || (m_bAbandoned = AbandonErase()); },
                        [this](int rc) { Done(rc); });
    }

private:
    void Done(int rc)
    {
        emit linesFollow();
        const CLineCapture capture(Sink());
        if (m_bAbandoned && !m_bEraseEnded) {
            m_pOp->Stop();
            Err(QStringLiteral("interrupted: the erase was abandoned; the kind being erased may be partly erased"));
            return End(kExitInterrupted, false);
        }
        if (rc != kExitOk)
            return End(rc);
        if (!m_bDone) {
            if (Session().Watch().m_nErrorStatus != 0)
                return End(kExitBandError);
            if (RunOf().stop.Requested()) {
                Err(QStringLiteral("interrupted before the erase started; nothing was erased"));
                return End(kExitInterrupted);
            }
            Err(QStringLiteral("erase not done"));
            return End(RunOf().opts.assumeYes ? kExitLink : kExitDeclined);
        }
        if (!RunOf().opts.quiet)
            Out(m_pOp->StatusText());
        End(kExitOk);
    }

    wd::data::CDataEraser *m_pOp = nullptr;
    bool m_bEraseEnded = false, m_bDone = false, m_bAbandoned = false;
};

// ras collect | ras erase: the RAS view's walk.
class CRasJob : public CWalkJob {
public:
    CRasJob(const Run &run, std::unique_ptr<CCliSession> session, bool collect)
        : CWalkJob(run, std::move(session)), m_bCollect(collect)
    {
    }

protected:
    void Work() override
    {
        auto end = [this](TransferKind, bool result) {
            m_bFinished = true;
            m_bOk = result;
        };
        QObject::connect(&Session().Session(), &CBandSession::transferEnded, this, end);
        QObject::connect(&Session().Session(), &CBandSession::eraseEnded, this, end);
        if (m_bCollect) {
            const QString dir = RunOf().dir;
            m_pOp = StartWalk([&dir](CBandSession &band) { return band.CollectRas(dir); });
            return Session().Await(
                [this] {
                    if (RunOf().stop.Requested() && !m_bFinished)
                        return m_bInterrupted = true;
                    return m_bFinished ||
                        (BandIsEmpty(Session(), wd::protocol::ack::GetRasInfo) && !m_pOp->IsTransferring());
                },
                [this](int rc) { Done(rc); });
        }
        m_pOp = StartWalk([](CBandSession &band) { return band.EraseRas(); });
        if (m_pOp->CurrentMode() == wd::data::CRasCollector::Mode::None) {
            emit linesFollow();
            const CLineCapture capture(Sink());
            Err(QStringLiteral("erase declined; nothing was erased"));
            return End(kExitDeclined);
        }
        Session().Await([this] { return m_bFinished || (m_bInterrupted = AbandonErase()); },
                        [this](int rc) { Done(rc); });
    }

private:
    void Done(int rc)
    {
        emit linesFollow();
        const CLineCapture capture(Sink());
        const CliOptions &opts = RunOf().opts;
        auto partial = [this] {
            if (!m_pOp->FaultFile().isEmpty())
                Err(QStringLiteral("partial file: %1").arg(QDir::toNativeSeparators(m_pOp->FaultFile())));
        };
        if (m_bInterrupted) {
            // As a lost link ends it: the log's file closes with what arrived.
            m_pOp->vStopRas();
            PrintTransferResults(opts, *m_pOp);
            Err(m_bCollect ? QStringLiteral("interrupted: the log's transfer is incomplete and nothing was erased")
                           : QStringLiteral("interrupted: the log's erase was abandoned and may be partial"));
            partial();
            return End(kExitInterrupted, false);
        }
        PrintTransferResults(opts, *m_pOp);
        if (rc != kExitOk) {
            m_pOp->vStopRas();
            partial();
            return End(rc, false);
        }
        if (!m_bFinished) {
            if (!opts.quiet)
                Out(QStringLiteral("the band's log is empty"));
            return End(kExitOk);
        }
        if (!m_bOk)
            return End(TransferFailure(Session(), *m_pOp), false);
        End(kExitOk);
    }

    bool m_bCollect;
    wd::data::CRasCollector *m_pOp = nullptr;
    bool m_bFinished = false, m_bOk = false, m_bInterrupted = false;
};

} // namespace

int RunErase(CliContext &ctx)
{
    if (!ctx.opts.args.isEmpty())
        return Err(QStringLiteral("usage: erase")), kExitUsage;
    return RunOneBandJob<CEraseJob>(ctx, QString());
}

int RunRas(CliContext &ctx)
{
    const QString sub = ctx.opts.args.value(0);
    if (ctx.opts.args.size() != 1 || (sub != QLatin1String("collect") && sub != QLatin1String("erase"))) {
        Err(QStringLiteral("usage: ras collect [--dir DIR] | ras erase"));
        return kExitUsage;
    }
    if (!wd::AskPassword(ctx.core.m_strPassWord))
        return PasswordFailure(ctx);
    const bool collect = sub == QLatin1String("collect");
    const QString dir = TargetDir(ctx.opts);
    if (collect && !QDir().mkpath(dir)) {
        Err(QStringLiteral("cannot create %1").arg(dir));
        return kExitFile;
    }
    return RunOneBandJob<CRasJob>(ctx, dir, collect);
}

// ------------------------------------------------ shared with the band jobs

int ReportTransferFailure(CCliSession &session, const wd::data::CStoredDataOperation &op)
{
    return TransferFailure(session, op);
}

void PrintTransferResults(const CliOptions &opts, const wd::data::CStoredDataOperation &op)
{
    if (opts.quiet)
        return;
    for (const auto &r : op.Results())
        if (!r.csvFile.empty())
            Out(QStringLiteral("%1\t%2 records").arg(QString::fromStdString(r.csvFile)).arg(r.records));
}

bool StorageIsEmpty(CCliSession &session) { return BandIsEmpty(session, wd::protocol::ack::GetStorageInfo); }

} // namespace wd::cli
