// wrendesk-cli archive: import earlier downloads, list the bands, export a
// band's records. The archive is the one of the configuration ([Archive] in
// WrenDesk.ini; archive.sqlite in the working folder by default).
#include "app/app_core.h"
#include "archive/archive.h"
#include "cli/cli_commands.h"
#include "cli/cli_session.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <limits>

namespace wd::cli {

namespace {

// The text goes out as UTF-8 by length with fwrite, so a percent sign in a path or serial number
// is never read as a format. Nothing is flushed here; the line may wait in stdio's buffer.
void Out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("wrendesk-cli: ") + text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

// Zero or a negative value counts as "no time" and becomes "-", in the bands table as well as in
// its JSON. Other values are shown in the computer's local time zone.
QString LocalTime(qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A local time: "YYYY-MM-DD" (the day's start, or with `endOfDay` its last
// second), "YYYY-MM-DD HH:MM[:SS]" or the same with a "T".
bool ParseTime(const QString &text, bool endOfDay, qint64 *ms)
{
    // With the "T" turned into a space, one set of formats serves both spellings.
    const QString t = QString(text).replace(QLatin1Char('T'), QLatin1Char(' ')).trimmed();
    // The format must match the whole text, so a date followed by a time fails here and goes on to
    // the loop.
    const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    // The end of a day is taken from the next day's start: "2024-03-05" with endOfDay gives
    // 2024-03-06 00:00 less 1 ms, that is 23:59:59.999. This stays right on days of 23 or 25
    // hours, where adding 24 hours would not.
    if (day.isValid()) {
        *ms = endOfDay ? day.addDays(1).startOfDay().toMSecsSinceEpoch() - 1 : day.startOfDay().toMSecsSinceEpoch();
        return true;
    }
    // endOfDay has no effect once a time is given: "2024-03-05 10:30" means 10:30:00.000 for --to
    // as well. When no format fits, *ms keeps the caller's value.
    for (const char *f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) {
            *ms = dt.toMSecsSinceEpoch();
            return true;
        }
    }
    return false;
}

// Fills *settings before opening, so the caller can go on using them (RunImport takes keepMotion).
// On failure the message is already printed and null returned; callers only have to return
// kExitFile.
std::unique_ptr<wd::archive::CArchive> OpenArchive(CliContext &ctx, wd::archive::ArchiveSettings *settings)
{
    *settings = wd::archive::ReadArchiveSettings(ctx.core.m_strIniFile, ctx.core.m_strWorkDir);
    QString error;
    auto archive = wd::archive::CArchive::Open(settings->location, &error);
    if (!archive)
        Err(error);
    return archive;
}

int RunImport(CliContext &ctx)
{
    // args[0] is the word "import" itself; the rest are the files.
    const QStringList files = ctx.opts.args.mid(1);
    if (files.isEmpty()) {
        Err(QStringLiteral("usage: archive import FILE.csv..."));
        return kExitUsage;
    }
    wd::archive::ArchiveSettings settings;
    auto archive = OpenArchive(ctx, &settings);
    if (!archive)
        return kExitFile;
    QList<wd::archive::FileImportReport> reports;
    QString error;
    // The result is kept until the end, so that the reports of the files are printed even when the
    // import as a whole fails.
    const bool ok = archive->ImportFiles(files, settings.keepMotion, &reports, &error);
    qint64 taken = 0, skipped = 0, added = 0;
    QJsonArray json;
    for (const auto &r : reports) {
        if (ctx.opts.json) {
            QJsonObject o{{QStringLiteral("file"), r.path},
                          {QStringLiteral("ok"), r.ok},
                          {QStringLiteral("taken"), r.rowsTaken},
                          {QStringLiteral("skipped"), r.rowsSkipped},
                          {QStringLiteral("new"), r.added}};
            if (!r.ok)
                o.insert(QStringLiteral("error"), r.error);
            // With --json a failed file is an entry with its "error", not a line on standard
            // error, so a reader finds all reports in one array.
            json.append(o);
        } else if (r.ok) {
            Out(QStringLiteral("%1: %2 rows taken, %3 skipped, %4 new")
                    .arg(r.path)
                    .arg(r.rowsTaken)
                    .arg(r.rowsSkipped)
                    .arg(r.added));
        } else {
            Err(QStringLiteral("%1: %2").arg(r.path, r.error));
        }
        // Failed files add nothing to the totals. Two good files with 100 and 50 rows taken, 0 and
        // 2 skipped, 100 and 10 new give 150, 2 and 110.
        if (r.ok) {
            taken += r.rowsTaken;
            skipped += r.rowsSkipped;
            added += r.added;
        }
    }
    // With --json the total line is left out, since it would follow the array and make standard
    // output unparsable as one document.
    if (ctx.opts.json)
        Out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    else
        Out(QStringLiteral("total: %1 rows taken, %2 skipped, %3 new").arg(taken).arg(skipped).arg(added));
    return ok ? kExitOk : kExitFile;
}

int RunBands(CliContext &ctx)
{
    if (ctx.opts.args.size() != 1) {
        Err(QStringLiteral("usage: archive bands"));
        return kExitUsage;
    }
    wd::archive::ArchiveSettings settings;
    auto archive = OpenArchive(ctx, &settings);
    if (!archive)
        return kExitFile;
    QString error;
    const auto bands = archive->Bands(&error);
    // Failure is told by the error text, not by an empty list: an archive without bands prints
    // just the header (or []) and ends with kExitOk.
    if (!error.isEmpty()) {
        Err(error);
        return kExitFile;
    }
    if (ctx.opts.json) {
        QJsonArray a;
        for (const auto &b : bands)
            a.append(QJsonObject{{QStringLiteral("serial"), b.serialNo},
                                 {QStringLiteral("first"), LocalTime(b.firstRecordMs)},
                                 {QStringLiteral("last"), LocalTime(b.lastRecordMs)},
                                 {QStringLiteral("records"), b.records},
                                 {QStringLiteral("last_download"), LocalTime(b.lastDownloadMs)}});
        Out(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
        return kExitOk;
    }
    // Negative widths align left. The header and the rows below must keep the same widths; 19 is
    // the length of a time as LocalTime writes it.
    Out(QStringLiteral("%1  %2  %3  %4  %5")
            .arg(QStringLiteral("serial"), -14)
            .arg(QStringLiteral("first record"), -19)
            .arg(QStringLiteral("last record"), -19)
            .arg(QStringLiteral("records"), 10)
            .arg(QStringLiteral("last download")));
    for (const auto &b : bands)
        Out(QStringLiteral("%1  %2  %3  %4  %5")
                .arg(b.serialNo, -14)
                .arg(LocalTime(b.firstRecordMs), -19)
                .arg(LocalTime(b.lastRecordMs), -19)
                .arg(b.records, 10)
                .arg(LocalTime(b.lastDownloadMs)));
    return kExitOk;
}

int RunExport(CliContext &ctx)
{
    const QString usage = QStringLiteral(
        "usage: archive export --band SN [--from T] [--to T] [--kind 1s|1m|ras] [--format csv|jsonl] [-o FILE]");
    if (ctx.opts.args.size() != 1 || ctx.opts.band.isEmpty()) {
        Err(usage);
        return kExitUsage;
    }
    // Without --from and --to the range runs from 1970 to a bound far beyond real dates. A quarter
    // of the maximum leaves room for arithmetic on it without overflow.
    qint64 from = 0, to = std::numeric_limits<qint64>::max() / 4;
    if (!ctx.opts.from.isEmpty() && !ParseTime(ctx.opts.from, false, &from)) {
        Err(QStringLiteral("--from takes a local time: YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\""));
        return kExitUsage;
    }
    // A bare date for --to includes that whole day, hence endOfDay is true here and false for
    // --from.
    if (!ctx.opts.to.isEmpty() && !ParseTime(ctx.opts.to, true, &to)) {
        Err(QStringLiteral("--to takes a local time: YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\""));
        return kExitUsage;
    }
    wd::archive::RecordKind kind = wd::archive::RecordKind::Seconds;
    if (!ctx.opts.kind.isEmpty() && !wd::archive::KindByKey(ctx.opts.kind, &kind)) {
        Err(QStringLiteral("--kind takes 1s, 1m, ras, 96ms or user"));
        return kExitUsage;
    }
    wd::archive::ArchiveSettings settings;
    auto archive = OpenArchive(ctx, &settings);
    if (!archive)
        return kExitFile;
    QFile out;
    if (ctx.opts.outFile.isEmpty()) {
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            Err(QStringLiteral("cannot write to standard output"));
            return kExitFile;
        }
    } else {
        // The output is opened only after the arguments are checked and the archive is open,
        // because Truncate empties an existing file at once.
        out.setFileName(ctx.opts.outFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Err(QStringLiteral("cannot write %1: %2").arg(ctx.opts.outFile, out.errorString()));
            return kExitFile;
        }
    }
    // Only the exact word "jsonl" selects JSON lines; an empty --format gives CSV.
    const auto format = ctx.opts.format == QLatin1String("jsonl") ? wd::archive::CArchive::ExportFormat::Jsonl
                                                                  : wd::archive::CArchive::ExportFormat::Csv;
    QString error;
    const bool ok = archive->Export(ctx.opts.band, from, to, kind, format, &out, &error);
    // Buffered data may fail to reach the disk only now, for example when it is full. close()
    // returns no result, so the flush has to be checked before it.
    const bool flushed = out.flush();
    out.close();
    if (!ok || !flushed) {
        // The error is empty when Export succeeded and only the flush failed; the message is then
        // made here.
        Err(error.isEmpty() ? QStringLiteral("cannot write %1").arg(ctx.opts.outFile) : error);
        return kExitFile;
    }
    return kExitOk;
}

} // namespace

// Picks the subcommand by the first argument and returns its exit code. Each one opens the archive
// itself, after its own argument checks, so a usage error never touches the archive.
int RunArchive(CliContext &ctx)
{
    // value(0) gives an empty string when there are no arguments, which matches no subcommand and
    // ends at the usage line.
    const QString sub = ctx.opts.args.value(0);
    if (sub == QLatin1String("import"))
        return RunImport(ctx);
    if (sub == QLatin1String("bands"))
        return RunBands(ctx);
    if (sub == QLatin1String("export"))
        return RunExport(ctx);
    if (sub == QLatin1String("report"))
        return RunArchiveReport(ctx);
    Err(QStringLiteral(
        "usage: archive import FILE.csv... | archive bands | archive export --band SN ... | archive report --band SN ..."));
    return kExitUsage;
}

} // namespace wd::cli
