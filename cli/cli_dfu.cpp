// wrendesk-cli dfu: the firmware update the window's "FWアップデート" runs,
// from a script. The package is opened and checked first; only a good one
// makes the band switch to its bootloader.
#include "app/app_core.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"
#include "protocol/command_table.h"
#include "firmware/dfu_package.h"
#include "firmware/dfu_run.h"
#include "firmware/dfu_texts.h"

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
    int rc = OpenBandSession(ctx, session);
    if (rc != kExitOk)
        return rc;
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
    engine.PostSendCommand(wd::protocol::cmd::ChangeMode, 4); // change mode: DFU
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
