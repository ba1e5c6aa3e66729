// wrendesk-cli archive report: one band's day from the archive as the day
// report page (PDF or PNG), drawn with the window's renderer on the
// offscreen platform (no display).
#include "app/app_core.h"
#include "archive/archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "data/day_report.h"

#include <QDate>
#include <QFileInfo>
#include <cstdio>

namespace wd::cli {

namespace {

// The text is passed as an argument, never as the format, so percent signs in file names are
// printed as they are.
void Err(const QString &text) { std::fprintf(stderr, "wrendesk-cli: %s\n", text.toUtf8().constData()); }

} // namespace

// Checks the arguments, loads the day's records, computes the report from them and writes the
// file. Argument errors return kExitUsage before the archive is looked at; what fails later
// returns kExitFile.
int RunArchiveReport(CliContext &ctx)
{
    const CliOptions &opts = ctx.opts;
    const QString usage = QStringLiteral("usage: archive report --band SN --day YYYY-MM-DD -o FILE.pdf|FILE.png");
    // Lower case lets "Day.PDF" through. Only the part after the last dot counts, so "a.b.png" is
    // a PNG.
    const QString suffix = QFileInfo(opts.outFile).suffix().toLower();
    if (opts.args.size() != 1 || opts.band.isEmpty() || opts.day.isEmpty() || opts.outFile.isEmpty()) {
        Err(usage);
        return kExitUsage;
    }
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("png")) {
        Err(QStringLiteral("-o takes a file ending in .pdf or .png"));
        return kExitUsage;
    }
    const QDate day = QDate::fromString(opts.day, Qt::ISODate);
    // Qt's ISO parsing can accept a date with more text after it, such as a time; the length of 10
    // admits the bare date only.
    if (!day.isValid() || opts.day.size() != 10) {
        Err(QStringLiteral("--day takes a local date: YYYY-MM-DD"));
        return kExitUsage;
    }

    const wd::archive::ArchiveSettings settings =
        wd::archive::ReadArchiveSettings(ctx.core.m_strIniFile, ctx.core.m_strWorkDir);
    // A location with "://" is not a file path, so it cannot be looked up on disk and is left to
    // Open. A missing file is reported here, before Open is tried.
    if (!settings.location.contains(QLatin1String("://")) && !QFileInfo::exists(settings.location)) {
        Err(QStringLiteral("there is no archive at %1 (a download or archive import makes it)").arg(settings.location));
        return kExitFile;
    }
    QString error;
    auto archive = wd::archive::CArchive::Open(settings.location, &error);
    if (!archive) {
        Err(QStringLiteral("cannot open the archive %1: %2").arg(settings.location, error));
        return kExitFile;
    }

    // The day's 1-second records, or its 1-minute ones when the band brought
    // no 1-second records that day.
    const qint64 from = day.startOfDay().toMSecsSinceEpoch(), to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    wd::data::PlotSeries series;
    const char *kind = "1-second";
    // `to` is the next day's start, so the range ends 1 ms before it: a record at exactly 00:00
    // belongs to the new day alone.
    bool ok = archive->LoadSeries(opts.band, from, to - 1, wd::archive::RecordKind::Seconds, &series, &error);
    // The fallback is for a read that worked and found nothing; a failed read keeps its error. One
    // 1-second record is enough to stay with that kind, and the two are never mixed.
    if (ok && series.Count() == 0) {
        kind = "1-minute";
        ok = archive->LoadSeries(opts.band, from, to - 1, wd::archive::RecordKind::Minutes, &series, &error);
    }
    if (!ok) {
        Err(QStringLiteral("band %1: %2").arg(opts.band, error));
        return kExitFile;
    }
    if (series.Count() == 0) {
        Err(QStringLiteral("band %1 has no 1-second or 1-minute records on %2 in the archive")
                .arg(opts.band, day.toString(Qt::ISODate)));
        return kExitFile;
    }
    // Filled in before the report is computed and written, as both steps take the series.
    if (series.serialNo.isEmpty())
        series.serialNo = opts.band;
    const wd::data::DayReport report = wd::data::ComputeDayReport(series, day);
    if (!wd::data::WriteDayReport(report, series, opts.outFile, &error)) {
        Err(error);
        return kExitFile;
    }
    // Reached only after the file was written. The fields are separated by tabs, and `kind` tells
    // which records the page was drawn from.
    if (!opts.quiet)
        std::fprintf(stdout, "%s\t%d %s records\t%s at level %d or above\t%d periods\n",
                     opts.outFile.toUtf8().constData(), report.records, kind,
                     wd::data::FormatDuration(report.HighMs()).toUtf8().constData(), wd::data::kHighHeatLevel,
                     int(report.periods.size()));
    return kExitOk;
}

} // namespace wd::cli
