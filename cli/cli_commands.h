#pragma once
// The commands of wrendesk-cli. Each returns the tool's exit code.
#include "cli/cli_options.h"

#include <QString>
#include <QStringList>
#include <memory>

class CWrenDeskCore;

namespace wd::cli {

class CConsoleMessageBox;
class CCliSession;
class CCliPasswordPrompt;

int RunList(CliContext &ctx);
int RunInfo(CliContext &ctx);
int RunParams(CliContext &ctx);
int RunDownload(CliContext &ctx);
int RunArchive(CliContext &ctx); // archive import | bands | export | report
// The day report of one band from the archive; needs a QGuiApplication (offscreen).
int RunArchiveReport(CliContext &ctx); // cli_archive_report.cpp
int RunErase(CliContext &ctx);
int RunRas(CliContext &ctx);
int RunDfu(CliContext &ctx);
int RunGpsUpdate(CliContext &ctx);
int RunClock(CliContext &ctx);
int RunSerial(CliContext &ctx);
int RunTag(CliContext &ctx);
int RunAdvertise(CliContext &ctx);
int RunReset(CliContext &ctx);

int RunSense(CliContext &ctx); // cli_sense.cpp
// Draws a 1-second data file to a PNG; needs a QApplication (offscreen).
int RunPlot(const CliOptions &opts); // cli_plot.cpp

} // namespace wd::cli
