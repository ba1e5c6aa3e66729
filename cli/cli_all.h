#pragma once
// wrendesk-cli --all: one command on every band connected over USB, all at
// once, in this one process. Each band gets a job of its own (band_job.h)
// with its own CBandSession, boxes, password answer and lines, so that one
// band failing, vanishing or refusing stops no other, and each band's
// download keeps its own rule that nothing is erased before its files are
// complete. The files of a band go into a sub-folder of --dir named by its
// serial number.
//
// This side draws one progress line per band on a terminal, and at the end
// prints each band's lines on standard error ("[band] ..."), the output of
// info and params get per band, and a table (band, kinds, records, result);
// its exit code is the worst band's (the highest).
#include <QList>
#include <QString>
#include <QStringList>

namespace wd::cli {

struct CliContext;

// What one band's run came to.
struct BandJobResult {
    QString band;   // the band's serial number, or its device when it was never read
    int kinds = -1; // files written (download), -1: not a download
    qint64 records = 0;
    int rc = -1;     // the job's exit code
    QString message; // its last error line, without the program's name
    QString output;  // its lines of output (for download the file lines)
};

// The commands --all takes.
bool AllowsAll(const QString &command, const QStringList &args);
// The folder name for a serial number: anything but letters, digits, '-'
// and '_' becomes '_'; an empty serial "unknown".
QString SerialFolderName(const QString &serial);
// The worst of the bands' exit codes (the highest); 0 for none.
int WorstExitCode(const QList<BandJobResult> &results);
// The table printed at the end, one line per band.
QString AllResultTable(const QList<BandJobResult> &results);
// The result column: "ok", or the exit code's meaning and the band's message.
QString ResultText(int rc, const QString &message);

// Runs ctx.opts.command on every band.
int RunAll(CliContext &ctx);

} // namespace wd::cli
