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

// Bluetooth (dongle or agent): a session whose scan has finished (its bands
// in m_BleDevices).
int OpenScannedSession(CliContext &ctx, std::unique_ptr<CCliSession> &session)
{
    session = std::make_unique<CCliSession>(ctx.core, ctx.opts.timeoutMs, nullptr, ctx.opts.interfaceSel);
    WatchReplyStatus(*session);
    if (session->WaitForScan() != kExitOk) {
        Err(ctx.opts.interfaceSel == kSelectAgent ? QStringLiteral("the BLE agent did not finish a scan")
                                                  : QStringLiteral("the BLE dongle did not finish a scan"));
        return kExitNoBand;
    }
    return kExitOk;
}

// The end of either opener: the band's error status is reported as such,
// any other failure names the band.
int Connected(CCliSession &session, int rc, const QString &band)
{
    if (rc == kExitBandError)
        return ReportBandError(session);
    if (rc != kExitOk)
        Err(QStringLiteral("could not connect to %1").arg(band));
    return rc;
}

// Opens a session connected to the chosen band.
int OpenSession(CliContext &ctx, std::unique_ptr<CCliSession> &session)
{
    if (ctx.opts.interfaceSel == kSelectDongle || ctx.opts.interfaceSel == kSelectAgent) {
        int rc = OpenScannedSession(ctx, session);
        int index = -1;
        if (rc == kExitOk)
            rc = ChooseBle(ctx.opts, session->Session().BleDevices(), &index);
        if (rc != kExitOk)
            return rc;
        if (session->Session().IsBootloaderRow(index)) {
            // It answers no connection check; waiting for one would only time out.
            Err(QStringLiteral("%1 is a band waiting in its bootloader: only dfu can update it")
                    .arg(session->Session().BleDevices().value(index).strName));
            return kExitNoBand;
        }
        return Connected(*session, session->ConnectBle(index), session->Session().BleDevices().value(index).strName);
    }
    // The session's device manager makes the only enumeration of the run.
    session = std::make_unique<CCliSession>(ctx.core, ctx.opts.timeoutMs);
    WatchReplyStatus(*session);
    ComPortEntry entry;
    int rc = ChooseBand(ctx.opts, session->FoundBands(), &entry);
    if (rc != kExitOk) {
        session.reset();
        return rc;
    }
    return Connected(*session, session->Connect(entry), entry.strFriendlyName);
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

int Finish(CCliSession &session, int rc)
{
    if (rc == kExitBandError)
        rc = ReportBandError(session);
    session.Disconnect();
    return rc;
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

int OpenBandSession(CliContext &ctx, std::unique_ptr<CCliSession> &session) { return OpenSession(ctx, session); }
int ReportBandStatus(CCliSession &session) { return ReportBandError(session); }

// --------------------------------------------------------------- list, info

int RunList(CliContext &ctx)
{
    if (ctx.opts.interfaceSel == kSelectDongle || ctx.opts.interfaceSel == kSelectAgent) {
        std::unique_ptr<CCliSession> session;
        const int rc = OpenScannedSession(ctx, session);
        if (rc != kExitOk)
            return rc;
        const QList<BleDeviceInfo> bands = session->Session().BleDevices();
        if (ctx.opts.json) {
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
        return kExitOk;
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
    std::unique_ptr<CCliSession> session;
    const int rc = OpenSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    // The job a band runs under --all.
    CStopSignals stop;
    const CBandJob::Run run{ctx.core, ctx.opts, stop, std::nullopt, QString()};
    return RunOnConsole(ctx, *MakeBandJob(run, std::move(session)));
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

void PrintResults(CliContext &ctx, const wd::data::CStoredDataOperation &op) { PrintTransferResults(ctx.opts, op); }

void FollowProgress(wd::data::CStoredDataOperation *op, CProgressBar &bar)
{
    QObject::connect(op, &wd::data::CStoredDataOperation::progressChanged, op,
                     [op, &bar](int p) { bar.Update(p, op->StatusText()); });
    QObject::connect(op, &wd::data::CStoredDataOperation::statusChanged, op,
                     [op, &bar](const QString &t) { bar.Update(op->Progress(), t); });
}

// The walk in front, as its view would own it: files into `dir`, progress on
// the bar, acknowledgements from the session.
template <class Walk>
Walk *StartWalk(CliContext &ctx, CCliSession &session, TransferKind kind, const QString &dir, CProgressBar &bar)
{
    auto *op = new Walk(ctx.core, session.DataHost(), &session);
    op->m_strDataDir = dir;
    session.SetOperation(op, kind);
    FollowProgress(op, bar);
    return op;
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

// An erase runs to its end after the first Ctrl+C (a kind half erased is
// worse than the wait); a second one abandons it. True when the wait should
// end now.
bool AbandonErase(const CStopSignals &stop, bool *noted, CProgressBar &bar)
{
    if (!stop.Requested())
        return false;
    if (stop.Count() > 1)
        return true;
    if (!*noted) {
        *noted = true;
        bar.Finish();
        Err(QStringLiteral("stopping: the erase already started runs to its end (Ctrl+C again abandons it)"));
    }
    return false;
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
    std::unique_ptr<CCliSession> session;
    const int rc = OpenSession(ctx, session);
    if (rc != kExitOk)
        return rc;

    // The same job a band runs under --all, on the console.
    CStopSignals stop;
    const CBandJob::Run run{ctx.core, ctx.opts, stop, std::nullopt, dir};
    return RunOnConsole(ctx, *MakeBandJob(run, std::move(session)));
}

int RunErase(CliContext &ctx)
{
    if (!ctx.opts.args.isEmpty())
        return Err(QStringLiteral("usage: erase")), kExitUsage;
    std::unique_ptr<CCliSession> session;
    int rc = OpenSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    CStopSignals stop;
    CProgressBar bar(!ctx.opts.quiet);
    auto *op = StartWalk<wd::data::CDataEraser>(ctx, *session, TransferKind::StoredDataErase, QString(), bar);
    bool ended = false, done = false, noted = false, abandoned = false;
    QObject::connect(op, &wd::data::CStoredDataOperation::eraseFinished, op, [&](bool d) {
        ended = true;
        done = d;
    });
    // After Ctrl+C, --yes no longer answers the question: no erase starts.
    if (ctx.opts.assumeYes)
        ctx.boxes.m_fnAnswerQuestion = [&](const QString &) { return stop.Requested() ? IDNO : IDYES; };
    session->DataHost().PostSendCommand(wd::protocol::cmd::GetStorageInfo, 0);
    rc = session->WaitFor([&] { return ended || (abandoned = AbandonErase(stop, &noted, bar)); });
    ctx.boxes.m_fnAnswerQuestion = nullptr;
    bar.Finish();
    if (abandoned && !ended) {
        op->Stop();
        Err(QStringLiteral("interrupted: the erase was abandoned; the kind being erased may be partly erased"));
        session->Disconnect();
        return kExitInterrupted;
    }
    if (rc != kExitOk)
        return Finish(*session, rc);
    if (!done) {
        if (session->Watch().m_nErrorStatus != 0)
            return Finish(*session, kExitBandError);
        if (stop.Requested()) {
            Err(QStringLiteral("interrupted before the erase started; nothing was erased"));
            return Finish(*session, kExitInterrupted);
        }
        Err(QStringLiteral("erase not done"));
        return Finish(*session, ctx.opts.assumeYes ? kExitLink : kExitDeclined);
    }
    if (!ctx.opts.quiet)
        Out(op->StatusText());
    return Finish(*session, kExitOk);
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
    const QString dir = TargetDir(ctx.opts);
    if (sub == QLatin1String("collect") && !QDir().mkpath(dir)) {
        Err(QStringLiteral("cannot create %1").arg(dir));
        return kExitFile;
    }
    std::unique_ptr<CCliSession> session;
    int rc = OpenSession(ctx, session);
    if (rc != kExitOk)
        return rc;
    CStopSignals stop;
    CProgressBar bar(!ctx.opts.quiet);
    auto *op = StartWalk<wd::data::CRasCollector>(ctx, *session, TransferKind::RasLog, dir, bar);
    bool finished = false, ok = false, noted = false, interrupted = false;
    auto end = [&](bool result) {
        finished = true;
        ok = result;
    };
    QObject::connect(op, &wd::data::CStoredDataOperation::transferFinished, op, end);
    QObject::connect(op, &wd::data::CStoredDataOperation::eraseFinished, op, end);

    if (sub == QLatin1String("collect")) {
        op->vRasCollect();
        rc = session->WaitFor([&] {
            if (stop.Requested() && !finished)
                return interrupted = true;
            return finished || (BandIsEmpty(*session, wd::protocol::ack::GetRasInfo) && !op->IsTransferring());
        });
    } else {
        op->vRasErase();
        if (op->CurrentMode() == wd::data::CRasCollector::Mode::None) {
            bar.Finish();
            Err(QStringLiteral("erase declined; nothing was erased"));
            return Finish(*session, kExitDeclined);
        }
        rc = session->WaitFor([&] { return finished || (interrupted = AbandonErase(stop, &noted, bar)); });
    }
    bar.Finish();
    if (interrupted) {
        // As a lost link ends it: the log's file closes with what arrived.
        op->vStopRas();
        PrintResults(ctx, *op);
        Err(sub == QLatin1String("collect")
                ? QStringLiteral("interrupted: the log's transfer is incomplete and nothing was erased")
                : QStringLiteral("interrupted: the log's erase was abandoned and may be partial"));
        if (!op->FaultFile().isEmpty())
            Err(QStringLiteral("partial file: %1").arg(QDir::toNativeSeparators(op->FaultFile())));
        session->Disconnect();
        return kExitInterrupted;
    }
    PrintResults(ctx, *op);
    if (rc != kExitOk) {
        op->vStopRas();
        if (!op->FaultFile().isEmpty())
            Err(QStringLiteral("partial file: %1").arg(QDir::toNativeSeparators(op->FaultFile())));
        session->Disconnect();
        return rc;
    }
    if (!finished) {
        if (!ctx.opts.quiet)
            Out(QStringLiteral("the band's log is empty"));
        return Finish(*session, kExitOk);
    }
    if (!ok) {
        const int failure = TransferFailure(*session, *op);
        session->Disconnect();
        return failure;
    }
    return Finish(*session, kExitOk);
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
