// wrendesk-cli: the band from a script, on the engine the window uses.
#include "app/app_core.h"
#include "app/language.h"
#include "app/log.h"
#include "app/password_store.h"
#include "app/version.h"
#include "archive/archive_import.h"
#include "data/download_hook.h"
#include "cli/cli_all.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "params/recent_params.h"
#include "transport/ble_dongle_link.h"
#include "transport/device_wnd.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

using namespace wd::cli;

namespace {

// plot draws text and lines: it gets a QGuiApplication on the offscreen
// platform, so it needs no display and never opens a window.
int RunPlotApp(int argc, char *argv[], const CliOptions &opts, wd::Language lang)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wrendesk-cli"));
    wd::InstallTranslations(lang);
    return RunPlot(opts);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QLatin1String("--version"))) {
        std::printf("wrendesk-cli %s\n", wd::VersionString());
        return kExitOk;
    }

    // The band's texts in Japanese or English; the CLI's own help and
    // glosses are English in both.
    wd::Language lang;
    QString error;
    if (!wd::LanguageFromArguments(arguments, &lang, &error)) {
        std::fprintf(stderr, "wrendesk-cli: %s\n\n%s", error.toUtf8().constData(), CliHelpText().toUtf8().constData());
        return kExitUsage;
    }

    CliOptions opts;
    bool help = false;
    const bool parsed = ParseCliOptions(wd::WithoutLanguageArgument(arguments), &opts, &error, &help);
    if (parsed && !help && opts.command == QLatin1String("plot"))
        return RunPlotApp(argc, argv, opts, lang);

    // archive report draws its page: a QGuiApplication on the offscreen
    // platform, like plot; every other command needs no more than the core.
    const bool draws = parsed && !help && opts.command == QLatin1String("archive") &&
        opts.args.value(0) == QLatin1String("report");
    if (draws)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app(draws ? new QGuiApplication(argc, argv)
                                                      : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("wrendesk-cli"));
    wd::InstallTranslations(lang);
    if (!parsed) {
        std::fprintf(stderr, "wrendesk-cli: %s\n\n%s", error.toUtf8().constData(), CliHelpText().toUtf8().constData());
        return kExitUsage;
    }
    if (help) {
        std::fputs(CliHelpText().toUtf8().constData(), stdout);
        return kExitOk;
    }

    CWrenDeskCore core;
    core.m_nOsVersion = 17;
    core.m_fnLoadAdminPassword = [](CWrenDeskCore &) { wd::LoadAdminPassword(); };
    InstallRecentParamReader(core);
    const QString workDir = QDir::currentPath();
    QString iniFile;
    if (!opts.iniFile.isEmpty()) {
        iniFile = QFileInfo(opts.iniFile).absoluteFilePath();
        if (!QFileInfo(iniFile).isFile()) {
            std::fprintf(stderr, "wrendesk-cli: cannot read %s\n", opts.iniFile.toUtf8().constData());
            return kExitFile;
        }
    }
    core.LoadConfig(workDir, iniFile);

    CConsoleMessageBox boxes(opts.assumeYes, opts.quiet);
    wd::SetMessageBoxHandler(&boxes);
    CCliPasswordPrompt prompt;
    wd::SetPasswordPrompt(&prompt);
    RegisterDeviceManagerFactory();
    RegisterDongleLinkFactory();

    // Every completed download is also imported into the archive; the tool
    // waits for the import before it exits and reports it on standard error.
    const auto report = [](const wd::archive::ImportReport &r) {
        const QString line = r.ok ? QStringLiteral("archive: %1: %2 records, %3 new (%4)")
                                        .arg(r.serialNo)
                                        .arg(r.taken)
                                        .arg(r.added)
                                        .arg(r.location)
                                  : QStringLiteral("archive: import failed, the download is unchanged: %1").arg(r.error);
        std::fprintf(stderr, "wrendesk-cli: %s\n", line.toUtf8().constData());
    };
    wd::archive::CArchiveImportService archiveImport(report);
    wd::archive::InstallArchiveImport(&archiveImport);
    // Under --all the bands end at about the same time: each band's download
    // is read on an import thread of its own (the archive's database takes
    // the writers one after another). The hook is called on each band's own
    // thread there.
    std::mutex bandImportsMutex;
    std::vector<std::unique_ptr<wd::archive::CArchiveImportService>> bandImports;
    if (opts.all) {
        wd::data::SetDownloadCompleteHook([&](CWrenDeskCore &c, const wd::data::CompletedDownload &download) {
            const wd::archive::ArchiveSettings settings = wd::archive::ReadArchiveSettings(c.m_strIniFile, c.m_strWorkDir);
            if (!settings.enabled || download.csvFiles.isEmpty())
                return;
            const std::lock_guard lock(bandImportsMutex);
            bandImports.push_back(std::make_unique<wd::archive::CArchiveImportService>(report));
            bandImports.back()->Enqueue(settings, download.csvFiles);
        });
    }

    CliContext ctx{core, opts, boxes, prompt};
    int rc = kExitUsage;
    if (opts.all)
        rc = RunAll(ctx);
    else if (opts.command == QLatin1String("list"))
        rc = RunList(ctx);
    else if (opts.command == QLatin1String("info"))
        rc = RunInfo(ctx);
    else if (opts.command == QLatin1String("params"))
        rc = RunParams(ctx);
    else if (opts.command == QLatin1String("download"))
        rc = RunDownload(ctx);
    else if (opts.command == QLatin1String("erase"))
        rc = RunErase(ctx);
    else if (opts.command == QLatin1String("ras"))
        rc = RunRas(ctx);
    else if (opts.command == QLatin1String("dfu"))
        rc = RunDfu(ctx);
    else if (opts.command == QLatin1String("sense"))
        rc = RunSense(ctx);
    else if (opts.command == QLatin1String("gps-update"))
        rc = RunGpsUpdate(ctx);
    else if (opts.command == QLatin1String("clock"))
        rc = RunClock(ctx);
    else if (opts.command == QLatin1String("serial"))
        rc = RunSerial(ctx);
    else if (opts.command == QLatin1String("tag"))
        rc = RunTag(ctx);
    else if (opts.command == QLatin1String("advertise"))
        rc = RunAdvertise(ctx);
    else if (opts.command == QLatin1String("reset"))
        rc = RunReset(ctx);
    else if (opts.command == QLatin1String("archive"))
        rc = RunArchive(ctx);

    archiveImport.WaitIdle(archiveImport.drainMs);
    for (const auto &i : bandImports)
        i->WaitIdle(i->drainMs);
    wd::archive::InstallArchiveImport(nullptr);
    wd::SetPasswordPrompt(nullptr);
    wd::SetMessageBoxHandler(nullptr);
    return rc;
}
