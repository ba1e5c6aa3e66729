// wrendesk-cli dfu: the firmware update the window's "FWアップデート" runs,
// from a script. The package is opened and checked first; only a good one
// makes the band switch to its bootloader. A band already waiting in its
// bootloader (over USB its DFU device, over Bluetooth a "DfuTarg"
// advertiser) is updated there, without the switch.
#include "app/app_core.h"
#include "cli/band_job.h"
#include "cli/cli_command_parts.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"
#include "protocol/command_table.h"
#include "firmware/dfu_package.h"
#include "firmware/dfu_run.h"
#include "firmware/dfu_texts.h"
#include "transport/device_wnd.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace wd::cli {

namespace {

void Line(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
}


int ExitCodeForResult(int resultIndex)
{
    switch (resultIndex) {
    case 10:
    case 11:
    case 16: return kExitBandError; // the bootloader refused or answered wrongly
    case 4:
    case 5:
    case 7:
    case 8:
    case 9: return kExitFile;
    default: return kExitLink; // no bootloader, no answer, link lost
    }
}

bool DeviceNames(const CliOptions &opts, const ComPortEntry &e)
{
    const QString description = e.strFriendlyName.section(QStringLiteral(" ("), 0, 0);
    return e.strFriendlyName == opts.device || description == opts.device || e.strLocation == opts.device ||
        QFileInfo(e.strLocation).canonicalFilePath() == QFileInfo(opts.device).canonicalFilePath();
}

// USB: the band waiting in its bootloader to update, when --device names
// one, or when nothing else is plugged in and it is the only one. Empty:
// the update goes to a band running its firmware.
int ChooseUsbBootloader(CliContext &ctx, ComPortEntry *chosen)
{
    const QList<ComPortEntry> boots = ListBootloaders(ctx.core);
    if (!ctx.opts.device.isEmpty()) {
        for (const ComPortEntry &b : boots)
            if (DeviceNames(ctx.opts, b)) {
                *chosen = b;
                return kExitOk;
            }
        return kExitOk;
    }
    if (boots.isEmpty() || !ListBands(ctx.core).isEmpty())
        return kExitOk;
    if (boots.size() > 1) {
        Err(QStringLiteral("several bands wait in their bootloader; choose one with --device"));
        for (const ComPortEntry &b : boots)
            Err(QStringLiteral("  %1\t%2").arg(b.strFriendlyName, b.strLocation));
        return kExitNoBand;
    }
    *chosen = boots.first();
    return kExitOk;
}

// The update on one band as a job on the console. It opens its target itself:
// over Bluetooth the scan lists the bands and, after them, the bootloaders
// ("DfuTarg"), and --device (index, name or address) picks either, without it
// the only band, else the only bootloader; over USB the band --device (or the
// only one) names, or the bootloader ChooseUsbBootloader chose. A band is
// connected as every command connects it and told to switch to its
// bootloader; a bootloader is updated where it waits. Ctrl+C ends the
// opening's waits ("interrupted"); once the update started it ends the run,
// which the next run resumes. The band is not let go at the end: the update
// ends its link (or there was none).
class CDfuJob : public CBandJob {
public:
    CDfuJob(const Run &run, std::unique_ptr<CCliSession> session, CliContext &ctx, wd::fw::CDfuPackage &package,
            const ComPortEntry &boot)
        : CBandJob(run, std::move(session)), m_ctx(ctx), m_package(package), m_boot(boot)
    {}

protected:
    void Work() override
    {
        const int iface = RunOf().opts.interfaceSel;
        if (iface == kSelectDongle || iface == kSelectAgent)
            return OpenBle();
        if (m_boot.strLocation.isEmpty()) {
            return OpenBandAsync(m_ctx, Session(), [this](int rc) {
                if (rc != kExitOk)
                    return Close(rc);
                Update(-1);
            });
        }
        OpenUsbBootloader();
    }

private:
    void OpenBle()
    {
        Session().WaitForScanAsync([this](int rc) {
            if (rc == kExitInterrupted)
                return Close(rc);
            if (rc != kExitOk) {
                Err(RunOf().opts.interfaceSel == kSelectAgent ? QStringLiteral("the BLE agent did not finish a scan")
                                                              : QStringLiteral("the BLE dongle did not finish a scan"));
                return Close(kExitNoBand);
            }
            const int index = ChooseBle();
            if (index < 0)
                return Close(kExitNoBand);
            if (Session().Session().IsBootloaderRow(index))
                return Update(index);
            const QString name = Session().Session().BleDevices().value(index).strName;
            Session().ConnectBleAsync(index, [this, name](int rc) {
                if (rc == kExitBandError)
                    return Close(ReportBandStatus(Session()));
                if (rc != kExitOk) {
                    if (rc != kExitInterrupted)
                        Err(QStringLiteral("could not connect to %1").arg(name));
                    return Close(rc);
                }
                Update(-1);
            });
        });
    }

    // The scan's entry to update, or -1 (the bands listed on standard error).
    int ChooseBle()
    {
        const CliOptions &opts = RunOf().opts;
        CBandSession &band = Session().Session();
        const QList<BleDeviceInfo> found = band.BleDevices();
        auto describe = [&](int i) {
            return QStringLiteral("  %1\t%2\t%3").arg(i).arg(found[i].strName, found[i].strAddress);
        };
        int index = -1;
        if (!opts.device.isEmpty()) {
            bool isIndex = false;
            const int n = opts.device.toInt(&isIndex);
            for (int i = 0; i < found.size() && index < 0; ++i)
                if ((isIndex && i == n) || found[i].strName == opts.device ||
                    found[i].strAddress.compare(opts.device, Qt::CaseInsensitive) == 0)
                    index = i;
            if (index < 0)
                Err(QStringLiteral("no band matches --device %1").arg(opts.device));
        } else {
            QList<int> bands, boots;
            for (int i = 0; i < found.size(); ++i)
                (band.IsBootloaderRow(i) ? boots : bands) << i;
            const QList<int> &pick = bands.isEmpty() ? boots : bands;
            if (pick.size() == 1)
                index = pick.first();
            else
                Err(pick.isEmpty() ? QStringLiteral("no band found")
                                   : QStringLiteral("several bands found; choose one with --device"));
        }
        if (index < 0)
            for (int i = 0; i < found.size(); ++i)
                Err(describe(i));
        return index;
    }

    void OpenUsbBootloader()
    {
        auto *dm = dynamic_cast<CDeviceWnd *>(Session().Engine().DeviceManager());
        if (!dm)
            return Close(kExitNoBand);
        // The device manager lists it after its first enumeration.
        auto index = std::make_shared<int>(-1);
        Session().Await(
            [this, dm, index] {
                for (int i = 0; i < dm->m_ComDevPorts.size() && *index < 0; ++i)
                    if (dm->m_ComDevPorts.at(i).strLocation == m_boot.strLocation && dm->IsBootloaderEntry(i))
                        *index = i;
                return *index >= 0;
            },
            [this, index](int rc) {
                if (rc == kExitInterrupted)
                    return Close(rc);
                if (*index < 0) {
                    Err(QStringLiteral("the band in its bootloader at %1 went away").arg(m_boot.strLocation));
                    return Close(kExitNoBand);
                }
                Update(*index);
            });
    }

    // The target is open: a band connected (bootloader -1) or the
    // bootloader's index in the device manager's list.
    void Update(int bootloader)
    {
        using namespace wd::fw;
        const CliOptions &opts = RunOf().opts;
        if (bootloader >= 0 && !opts.quiet)
            Err(QStringLiteral("the band waits in its bootloader: updating it there"));
        // From here Ctrl+C ends the run its own way.
        Session().SetStopCheck(nullptr);
        COperationEngine &engine = Session().Engine();
        m_pRun = std::make_unique<CDfuRun>(engine);
        m_pRun->SetImages(m_package.InitPacket(), m_package.Image());
        if (opts.noPacing)
            m_pRun->SetTiming(CDfuSequencer::BootloaderPace());
        else if (opts.fixedPacing)
            m_pRun->SetFixedPacing(true);
        // The run consumes the firmware transfer, as in the firmware view.
        engine.SetTransferConsumer(TransferKind::Firmware, m_pRun.get());
        QObject::connect(m_pRun.get(), &CDfuRun::statusChanged, this, [this](const QString &s) { m_strStatus = s; });
        QObject::connect(m_pRun.get(), &CDfuRun::progressChanged, this, [this](int p) { SetProgress(p, m_strStatus); });
        QObject::connect(m_pRun.get(), &CDfuRun::finished, this, [this](bool ok, const QString &m) {
            m_bEnded = true;
            m_bSuccess = ok;
            m_strMessage = m;
        });
        CLinkWatch &watch = Session().Watch();
        m_nErrorsBefore = watch.m_nErrorStatus;
        if (bootloader >= 0) {
            // No switch: the exchange starts on the bootloader.
            m_pRun->StartOnBootloader(bootloader);
        } else {
            engine.PostSendCommand(wd::protocol::cmd::ChangeMode, 4); // change mode: DFU
        }
        watch.m_Activity.restart();
        m_pTick = new QTimer(this);
        QObject::connect(m_pTick, &QTimer::timeout, this, [this] { Look(); });
        m_pTick->start(20);
    }

    void Look()
    {
        const CLinkWatch &watch = Session().Watch();
        const wd::fw::CDfuRun &run = *m_pRun;
        int rc = -1;
        if (m_bEnded) {
            rc = m_bSuccess ? kExitOk : ExitCodeForResult(run.ResultIndex());
        } else if (RunOf().stop.Requested()) {
            // Secure DFU keeps the running firmware until the new image is
            // validated: a transfer cut here leaves the band in its
            // bootloader, and the next run resumes it.
            rc = kExitInterrupted;
        } else if (!run.HasStarted() && watch.m_nErrorStatus != m_nErrorsBefore) {
            rc = kExitBandError;
        } else if (!run.HasStarted() && watch.m_Activity.elapsed() > RunOf().opts.timeoutMs) {
            rc = kExitLink;
        }
        if (rc < 0)
            return;
        m_pTick->stop();
        Done(rc);
    }

    void Done(int rc)
    {
        emit linesFollow();
        const wd::fw::CDfuRun &run = *m_pRun;
        Session().Engine().SetTransferConsumer(TransferKind::None, nullptr);
        if (rc == kExitLink && !m_bEnded)
            Err(QStringLiteral("the band did not answer the switch to its bootloader"));
        if (rc == kExitBandError && !m_bEnded)
            return Close(ReportBandStatus(Session()));
        if (rc == kExitInterrupted) {
            Err(run.HasStarted()
                    ? QStringLiteral("interrupted: the band waits in its bootloader; run dfu again to resume")
                    : QStringLiteral("interrupted before the band was switched to its bootloader"));
            return Close(rc);
        }
        if (run.Sequencer().Resumed() && run.Sequencer().TotalSize() == uint32_t(m_package.Image().size()))
            Err(QStringLiteral("resumed the image at byte %1 of %2")
                    .arg(run.Sequencer().ResumeOffset())
                    .arg(run.Sequencer().TotalSize()));
        if (!m_strMessage.isEmpty()) {
            if (m_bSuccess) {
                if (!RunOf().opts.quiet)
                    Line(stdout, m_strMessage);
            } else {
                Err(m_strMessage);
            }
        }
        Close(rc);
    }

    CliContext &m_ctx;
    wd::fw::CDfuPackage &m_package;
    ComPortEntry m_boot;
    std::unique_ptr<wd::fw::CDfuRun> m_pRun;
    QTimer *m_pTick = nullptr;
    QString m_strStatus, m_strMessage;
    bool m_bEnded = false, m_bSuccess = false;
    int m_nErrorsBefore = 0;
};

} // namespace

int RunDfu(CliContext &ctx)
{
    using namespace wd::fw;
    const QString path = ctx.opts.args.value(0);
    switch (CheckPackageFile(path)) {
    case kFileEmptyPath: Err(kTextChooseFirst); return kExitFile;
    case kFileNotFound: Err(kTextFileNotFound); return kExitFile;
    case kFileTooSmall: Err(kTextFileDataError); return kExitFile;
    case kFileOk: break;
    }
    CDfuPackage package;
    const int opened = package.OpenPackage(QFileInfo(path).absoluteFilePath());
    auto cleanUp = qScopeGuard([&] {
        package.FreeImages();
        package.CleanUp();
    });
    if (opened != kPackageOk) {
        Err(DfuResultText(opened + 1));
        return kExitFile;
    }

    const bool overBluetooth = ctx.opts.interfaceSel == kSelectDongle || ctx.opts.interfaceSel == kSelectAgent;
    ComPortEntry boot;
    if (!overBluetooth) {
        const int rc = ChooseUsbBootloader(ctx, &boot);
        if (rc != kExitOk)
            return rc;
    }
    // A band running its firmware over USB is opened as every command opens
    // it; a scan or a bootloader on a session of its own.
    std::unique_ptr<CCliSession> session = !overBluetooth && boot.strLocation.isEmpty()
        ? NewBandSession(ctx)
        : std::make_unique<CCliSession>(ctx.core, ctx.opts.timeoutMs, nullptr,
                                        overBluetooth ? ctx.opts.interfaceSel : 0);
    return RunOnSession(
        ctx, QString(), std::move(session), [&](const CBandJob::Run &run, std::unique_ptr<CCliSession> s) {
            return std::unique_ptr<CBandJob>(std::make_unique<CDfuJob>(run, std::move(s), ctx, package, boot));
        });
}

} // namespace wd::cli
