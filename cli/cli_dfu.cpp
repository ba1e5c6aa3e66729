// wrendesk-cli dfu: the firmware update the window's "FWアップデート" runs,
// from a script. The package is opened and checked first; only a good one
// makes the band switch to its bootloader. A band already waiting in its
// bootloader (over USB its DFU device, over Bluetooth a "DfuTarg"
// advertiser) is updated there, without the switch.
#include "app/app_core.h"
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

#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>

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

// Bluetooth: the scan lists the bands and, after them, the bootloaders
// ("DfuTarg"). --device (index, name or address) picks either; without it
// the only band, else the only bootloader. A band is connected as every
// command connects it; for a bootloader *bootloader is its index.
int OpenBleTarget(CliContext &ctx, std::unique_ptr<CCliSession> &session, int *bootloader)
{
    session = std::make_unique<CCliSession>(ctx.core, ctx.opts.timeoutMs, nullptr, ctx.opts.interfaceSel);
    if (session->WaitForScan() != kExitOk) {
        Err(ctx.opts.interfaceSel == kSelectAgent ? QStringLiteral("the BLE agent did not finish a scan")
                                                  : QStringLiteral("the BLE dongle did not finish a scan"));
        return kExitNoBand;
    }
    CBandSession &band = session->Session();
    const QList<BleDeviceInfo> found = band.BleDevices();
    auto describe = [&](int i) { return QStringLiteral("  %1\t%2\t%3").arg(i).arg(found[i].strName, found[i].strAddress); };
    int index = -1;
    if (!ctx.opts.device.isEmpty()) {
        bool isIndex = false;
        const int n = ctx.opts.device.toInt(&isIndex);
        for (int i = 0; i < found.size() && index < 0; ++i)
            if ((isIndex && i == n) || found[i].strName == ctx.opts.device ||
                found[i].strAddress.compare(ctx.opts.device, Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0)
            Err(QStringLiteral("no band matches --device %1").arg(ctx.opts.device));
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
    if (index < 0) {
        for (int i = 0; i < found.size(); ++i)
            Err(describe(i));
        return kExitNoBand;
    }
    if (band.IsBootloaderRow(index)) {
        *bootloader = index;
        return kExitOk;
    }
    const int rc = session->ConnectBle(index);
    if (rc == kExitBandError)
        return ReportBandStatus(*session);
    if (rc != kExitOk)
        Err(QStringLiteral("could not connect to %1").arg(found[index].strName));
    return rc;
}

// The band to update, running its firmware (connected) or waiting in its
// bootloader (*bootloader its index in the device manager's list, else -1).
int OpenDfuTarget(CliContext &ctx, std::unique_ptr<CCliSession> &session, int *bootloader)
{
    *bootloader = -1;
    if (ctx.opts.interfaceSel == kSelectDongle || ctx.opts.interfaceSel == kSelectAgent)
        return OpenBleTarget(ctx, session, bootloader);
    ComPortEntry boot;
    const int rc = ChooseUsbBootloader(ctx, &boot);
    if (rc != kExitOk)
        return rc;
    if (boot.strLocation.isEmpty())
        return OpenBandSession(ctx, session);
    session = std::make_unique<CCliSession>(ctx.core, ctx.opts.timeoutMs);
    auto *dm = dynamic_cast<CDeviceWnd *>(session->Engine().DeviceManager());
    if (!dm)
        return kExitNoBand;
    // The device manager lists it after its first enumeration.
    int index = -1;
    session->WaitFor([&] {
        for (int i = 0; i < dm->m_ComDevPorts.size() && index < 0; ++i)
            if (dm->m_ComDevPorts.at(i).strLocation == boot.strLocation && dm->IsBootloaderEntry(i))
                index = i;
        return index >= 0;
    });
    if (index < 0) {
        Err(QStringLiteral("the band in its bootloader at %1 went away").arg(boot.strLocation));
        return kExitNoBand;
    }
    *bootloader = index;
    return kExitOk;
}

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

    std::unique_ptr<CCliSession> session;
    int bootloader = -1;
    int rc = OpenDfuTarget(ctx, session, &bootloader);
    if (rc != kExitOk)
        return rc;
    if (bootloader >= 0 && !ctx.opts.quiet)
        Err(QStringLiteral("the band waits in its bootloader: updating it there"));
    COperationEngine &engine = session->Engine();
    CLinkWatch &watch = session->Watch();

    CDfuRun run(engine);
    run.SetImages(package.InitPacket(), package.Image());
    if (ctx.opts.noPacing)
        run.SetTiming(CDfuSequencer::BootloaderPace());
    else if (ctx.opts.fixedPacing)
        run.SetFixedPacing(true);
    // The run consumes the firmware transfer, as in the firmware view.
    engine.SetTransferConsumer(TransferKind::Firmware, &run);

    CStopSignals stop;
    CProgressBar bar(!ctx.opts.quiet);
    QString status;
    QObject::connect(&run, &CDfuRun::statusChanged, [&](const QString &s) { status = s; });
    QObject::connect(&run, &CDfuRun::progressChanged, [&](int p) { bar.Update(p, status); });
    bool ended = false, success = false;
    QString message;
    QObject::connect(&run, &CDfuRun::finished, [&](bool ok, const QString &m) {
        ended = true;
        success = ok;
        message = m;
    });

    const int errorsBefore = watch.m_nErrorStatus;
    if (bootloader >= 0) {
        // No switch: the exchange starts on the bootloader.
        run.StartOnBootloader(bootloader);
    } else {
        engine.PostSendCommand(wd::protocol::cmd::ChangeMode, 4); // change mode: DFU
    }
    watch.m_Activity.restart();
    QEventLoop loop;
    QTimer tick;
    rc = -1;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (ended) {
            rc = success ? kExitOk : ExitCodeForResult(run.ResultIndex());
        } else if (stop.Requested()) {
            // Secure DFU keeps the running firmware until the new image is
            // validated: a transfer cut here leaves the band in its
            // bootloader, and the next run resumes it.
            rc = kExitInterrupted;
        } else if (!run.HasStarted() && watch.m_nErrorStatus != errorsBefore) {
            rc = kExitBandError;
        } else if (!run.HasStarted() && watch.m_Activity.elapsed() > ctx.opts.timeoutMs) {
            Err(QStringLiteral("the band did not answer the switch to its bootloader"));
            rc = kExitLink;
        }
        if (rc >= 0)
            loop.quit();
    });
    tick.start(20);
    loop.exec();
    bar.Finish();
    engine.SetTransferConsumer(TransferKind::None, nullptr);

    if (rc == kExitBandError && !ended)
        return ReportBandStatus(*session);
    if (rc == kExitInterrupted) {
        Err(run.HasStarted() ? QStringLiteral("interrupted: the band waits in its bootloader; run dfu again to resume")
                            : QStringLiteral("interrupted before the band was switched to its bootloader"));
        return rc;
    }
    if (run.Sequencer().Resumed() && run.Sequencer().TotalSize() == uint32_t(package.Image().size()))
        Err(QStringLiteral("resumed the image at byte %1 of %2")
                .arg(run.Sequencer().ResumeOffset())
                .arg(run.Sequencer().TotalSize()));
    if (!message.isEmpty()) {
        if (success) {
            if (!ctx.opts.quiet)
                Line(stdout, message);
        } else {
            Err(message);
        }
    }
    return rc;
}

} // namespace wd::cli
