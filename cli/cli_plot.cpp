// wrendesk-cli plot: a downloaded 1-second data file drawn to a PNG, with
// the renderer the plot window uses, on the offscreen platform (no display).
#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "data/plot_chart.h"
#include "data/seconds_csv_reader.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace wd::cli {

namespace {

void Err(const QString &text) { std::fprintf(stderr, "wrendesk-cli: %s\n", text.toUtf8().constData()); }

// The reader's own ErrorText() is printed in parentheses after this wording, so a code that falls
// to the default still reaches the user with its detail.
const char *EnglishReason(wd::data::CSecondsCsvReader::Error e)
{
    using E = wd::data::CSecondsCsvReader::Error;
    switch (e) {
    case E::CannotOpen: return "cannot open the file";
    case E::NotOurs: return "not a 1-second data file written by a download";
    case E::OtherKind: return "a download file of another kind, not 1-second data";
    case E::NoTrailer: return "cut short: the closing line is missing";
    case E::BadRecord: return "a record line cannot be read";
    case E::NoRecords: return "no records";
    default: return "cannot be read";
    }
}

} // namespace

// Used when --quantities is absent. Battery is left out here and is drawn only when the list names
// it.
QList<wd::data::PlotQuantity> DefaultPlotQuantities()
{
    using Q = wd::data::PlotQuantity;
    return {Q::Temperature, Q::Humidity, Q::Pulse, Q::HeatIndex};
}

// Takes the options alone, with no core or session, so no band is involved. Every option is
// checked before the data file is opened: a usage error returns kExitUsage without reading or
// writing anything, while a failed load or save returns kExitFile.
int RunPlot(const CliOptions &opts)
{
    if (opts.args.size() != 1 || opts.outFile.isEmpty()) {
        Err(QStringLiteral("usage: plot FILE.csv -o FILE.png [--quantities LIST] [--size WxH]"));
        return kExitUsage;
    }
    QList<wd::data::PlotQuantity> quantities;
    if (opts.quantities.isEmpty()) {
        quantities = DefaultPlotQuantities();
    } else {
        for (const QString &key : opts.quantities.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const auto q = wd::data::PlotQuantityByKey(key.trimmed());
            if (!q) {
                Err(QStringLiteral("--quantities: unknown quantity %1 (temperature, humidity, pulse, heat-index, "
                                   "battery)")
                        .arg(key));
                return kExitUsage;
            }
            // A repeated key is dropped and the first mention sets the order:
            // "pulse,battery,pulse" gives pulse, then battery.
            if (!quantities.contains(*q))
                quantities << *q;
        }
    }
    QSize size(1200, 700);
    if (!opts.size.isEmpty()) {
        // At most five digits per side keeps toInt() from overflowing. Text that does not match,
        // such as "800" or "800X600", becomes 0 by 0 and fails the range test below, as
        // "99999x700" does after matching.
        const auto m = QRegularExpression(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$")).match(opts.size);
        const int w = m.hasMatch() ? m.captured(1).toInt() : 0, h = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (w < 200 || h < 150 || w > 8000 || h > 8000) {
            Err(QStringLiteral("--size takes WIDTHxHEIGHT in pixels, 200x150 to 8000x8000"));
            return kExitUsage;
        }
        size = QSize(w, h);
    }

    wd::data::CSecondsCsvReader data;
    if (!data.Load(opts.args.first())) {
        // The three texts go in through one arg() call, so a "%2" inside the file name is not
        // taken for a placeholder.
        Err(QStringLiteral("%1: %2 (%3)")
                .arg(opts.args.first(), QString::fromLatin1(EnglishReason(data.LastError())), data.ErrorText()));
        return kExitFile;
    }
    wd::data::CPlotChart chart(data.Series(), quantities);
    // The title is built from the chart's own series, so the chart has to exist first.
    chart.SetTitle(wd::data::PlotTitleFor(chart.Series(), QFileInfo(data.Path()).fileName(), data.Incomplete()));
    QString error;
    if (!wd::data::SavePlotPng(chart, size, opts.outFile, &error)) {
        Err(error);
        return kExitFile;
    }
    // Only this result line is silenced by -q; errors still go to standard error.
    if (!opts.quiet)
        std::fprintf(stdout, "%s\t%d records\n", opts.outFile.toUtf8().constData(), data.RecordCount());
    return kExitOk;
}

} // namespace wd::cli
