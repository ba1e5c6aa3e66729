#pragma once
// wrendesk-cli --all: one command on every band connected over USB, all at
// once, in this one process (a download each band on a thread of its own,
// the other commands on this thread). Each band gets a job of its own (band_job.h)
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
#include "cli/band_job.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace wd::cli {

struct CliContext;

// The worst of the bands' exit codes (the highest); 0 for none.
int WorstExitCode(const QList<BandJobResult> &results);
// The table printed at the end, one line per band.
QString AllResultTable(const QList<BandJobResult> &results);
// The result column: "ok", or the exit code's meaning and the band's message.
QString ResultText(int rc, const QString &message);

// Runs ctx.opts.command on every band.
int RunAll(CliContext &ctx);

} // namespace wd::cli
