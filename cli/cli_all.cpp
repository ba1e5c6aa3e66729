#include "cli/cli_all.h"

#include "app/app_core.h"
#include "cli/cli_commands.h"
#include "cli/cli_console.h"
#include "cli/cli_session.h"
#include "cli/cli_stop_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace wd::cli {

namespace {

constexpr int kExitCrashed = 255; // a band's run ended by a signal

void Write(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// One band's run in its child process.
struct BandJob {
    BandJobResult result;
    std::unique_ptr<QProcess> process;
    QByteArray outPartial, errPartial;
    QStringList messages; // its lines on standard error, machine lines left out
    int percent = 0;
    QString label;
    bool ended = false;
};

void TakeErrLine(BandJob &job, const QString &line)
{
    static const QString kSerial = QStringLiteral("@band serial ");
    static const QString kProgress = QStringLiteral("@band progress ");
    if (line.startsWith(kSerial)) {
        job.result.band = line.mid(kSerial.size()).trimmed();
    } else if (line.startsWith(kProgress)) {
        const QString rest = line.mid(kProgress.size());
        job.percent = rest.section(u' ', 0, 0).toInt();
        job.label = rest.section(u' ', 1);
    } else if (!line.trimmed().isEmpty()) {
        QString text = line;
        if (text.startsWith(QLatin1String("wrendesk-cli: ")))
            text = text.mid(14);
        job.messages << text;
    }
}

void TakeOutLine(BandJob &job, const QString &line, bool download)
{
    // "<csv file>\t<n> records", one per kind the download wrote.
    static const QRegularExpression kFileLine(QStringLiteral("^(.+\\.csv)\\t(\\d+) records$"));
    const QRegularExpressionMatch m = kFileLine.match(line);
    if (download && m.hasMatch()) {
        job.result.kinds = std::max(job.result.kinds, 0) + 1;
        job.result.records += m.captured(2).toLongLong();
    }
    job.result.output += line + u'\n';
}

// Splits what arrived into lines and hands each complete one on.
template <class Fn>
void Lines(QByteArray &partial, const QByteArray &more, Fn fn)
{
    partial += more;
    qsizetype end;
    while ((end = partial.indexOf('\n')) >= 0) {
        fn(QString::fromUtf8(partial.left(end)));
        partial.remove(0, end + 1);
    }
}

// One line per band, redrawn in place on the terminal.
class CBandLines {
public:
    explicit CBandLines(bool enabled) : m_bEnabled(enabled) {}
    void Draw(const std::vector<std::unique_ptr<BandJob>> &jobs)
    {
        if (!m_bEnabled)
            return;
        QString text;
        if (m_nDrawn > 0)
            text += QStringLiteral("\x1b[%1A").arg(m_nDrawn);
        for (const auto &j : jobs) {
            constexpr int kWidth = 24;
            const int p = std::clamp(j->percent, 0, 100);
            const QString bar = QString(p * kWidth / 100, u'#') + QString(kWidth - p * kWidth / 100, u'.');
            QString state = j->ended ? ResultText(j->result.rc, QString()) : QStringLiteral("%1% %2").arg(p, 3).arg(j->label);
            text += QStringLiteral("\r%1 [%2] %3\x1b[K\n").arg(j->result.band, -14).arg(bar, state);
        }
        m_nDrawn = int(jobs.size());
        Write(stderr, text);
    }

private:
    bool m_bEnabled;
    int m_nDrawn = 0;
};

bool NeedsPassword(const CliOptions &opts)
{
    if (opts.command != QLatin1String("params"))
        return false;
    const QString kind = opts.args.value(1);
    return kind == QLatin1String("pwi") || kind == QLatin1String("mode") || kind == QLatin1String("cal");
}

} // namespace

bool AllowsAll(const QString &command, const QStringList &args)
{
    return command == QLatin1String("download") || command == QLatin1String("info") ||
        (command == QLatin1String("params") && args.value(0) == QLatin1String("get")) ||
        (command == QLatin1String("clock") && args.value(0) == QLatin1String("set"));
}

QString SerialFolderName(const QString &serial)
{
    QString s = serial.trimmed();
    for (QChar &c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_')
            c = u'_';
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
        return QStringLiteral("unknown");
    return s;
}

int WorstExitCode(const QList<BandJobResult> &results)
{
    int worst = kExitOk;
    for (const BandJobResult &r : results)
        worst = std::max(worst, r.rc);
    return worst;
}

QString ResultText(int rc, const QString &message)
{
    QString what;
    switch (rc) {
    case kExitOk: what = QStringLiteral("ok"); break;
    case kExitBandError: what = QStringLiteral("band error"); break;
    case kExitUsage: what = QStringLiteral("usage error"); break;
    case kExitNoBand: what = QStringLiteral("band not found"); break;
    case kExitLink: what = QStringLiteral("link lost or timeout"); break;
    case kExitFile: what = QStringLiteral("file error"); break;
    case kExitPassword: what = QStringLiteral("password"); break;
    case kExitInterrupted: what = QStringLiteral("interrupted"); break;
    default: what = QStringLiteral("ended abnormally"); break;
    }
    what += QStringLiteral(" (%1)").arg(rc);
    if (rc != kExitOk && !message.isEmpty())
        what += QStringLiteral(": ") + message;
    return what;
}

QString AllResultTable(const QList<BandJobResult> &results)
{
    int width = 4;
    for (const BandJobResult &r : results)
        width = std::max(width, int(r.band.size()));
    QString t = QStringLiteral("%1  %2  %3  %4\n")
                    .arg(QStringLiteral("band"), -width)
                    .arg(QStringLiteral("kinds"), -5)
                    .arg(QStringLiteral("records"), -9)
                    .arg(QStringLiteral("result"));
    for (const BandJobResult &r : results)
        t += QStringLiteral("%1  %2  %3  %4\n")
                 .arg(r.band, -width)
                 .arg(r.kinds < 0 ? QStringLiteral("-") : QString::number(r.kinds), -5)
                 .arg(r.kinds < 0 ? QStringLiteral("-") : QString::number(r.records), -9)
                 .arg(ResultText(r.rc, r.message));
    return t;
}

int RunAll(CliContext &ctx, const QStringList &arguments)
{
    const CliOptions &opts = ctx.opts;
    if (opts.interfaceSel != 0) {
        Write(stderr, QStringLiteral("wrendesk-cli: --all works over USB only: Bluetooth keeps one link at a "
                                     "time (choose the band with --device)\n"));
        return kExitUsage;
    }
    const bool download = opts.command == QLatin1String("download");
    if (!opts.dir.isEmpty() && !QDir().mkpath(opts.dir)) {
        Write(stderr, QStringLiteral("wrendesk-cli: cannot create %1\n").arg(opts.dir));
        return kExitFile;
    }
    const QList<ComPortEntry> bands = ListBands(ctx.core);
    if (bands.isEmpty()) {
        Write(stderr, QStringLiteral("wrendesk-cli: no band found\n"));
        return kExitNoBand;
    }

    // What every band's run is told: the same command line, on that band.
    QStringList common;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--all") || a == QLatin1String("-q") || a == QLatin1String("--quiet"))
            continue;
        common << a;
    }
    if (!opts.dir.isEmpty()) {
        // Every run gets the same absolute folder, whatever its own working folder.
        const qsizetype at = common.indexOf(QStringLiteral("--dir"));
        if (at >= 0 && at + 1 < common.size())
            common[at + 1] = QDir(opts.dir).absolutePath();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (NeedsPassword(opts) && !env.contains(QStringLiteral("WRENDESK_PASSWORD")) && StdinIsTerminal()) {
        // Asked once here; every band's run checks it.
        env.insert(QStringLiteral("WRENDESK_PASSWORD"), ReadHiddenLine(QStringLiteral("password: ")));
    }

    std::vector<std::unique_ptr<BandJob>> jobs;
    QEventLoop loop;
    int running = 0;
    for (const ComPortEntry &b : bands) {
        auto job = std::make_unique<BandJob>();
        // Until its serial number is read, the band is its device.
        job->result.band = b.strFriendlyName;
        if (job->result.band.isEmpty())
            job->result.band = b.strLocation;
        job->process = std::make_unique<QProcess>();
        QProcess *p = job->process.get();
        BandJob *j = job.get();
        p->setProcessEnvironment(env);
        // Its own process group: Ctrl+C at the terminal reaches this side,
        // which hands it on once to every band.
        p->setChildProcessModifier([] { ::setpgid(0, 0); });
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [j, p, download] {
            Lines(j->outPartial, p->readAllStandardOutput(),
                  [j, download](const QString &l) { TakeOutLine(*j, l, download); });
        });
        QObject::connect(p, &QProcess::readyReadStandardError, p, [j, p] {
            Lines(j->errPartial, p->readAllStandardError(), [j](const QString &l) { TakeErrLine(*j, l); });
        });
        QObject::connect(p, &QProcess::finished, p, [j, p, &running, &loop, download](int code, QProcess::ExitStatus s) {
            Lines(j->outPartial, p->readAllStandardOutput() + (j->outPartial.isEmpty() ? "" : "\n"),
                  [j, download](const QString &l) { TakeOutLine(*j, l, download); });
            Lines(j->errPartial, p->readAllStandardError() + (j->errPartial.isEmpty() ? "" : "\n"),
                  [j](const QString &l) { TakeErrLine(*j, l); });
            j->result.rc = s == QProcess::NormalExit ? code : kExitCrashed;
            j->result.message = j->messages.value(j->messages.size() - 1);
            if (download)
                j->result.kinds = std::max(j->result.kinds, 0);
            j->ended = true;
            if (--running == 0)
                loop.quit();
        });
        QObject::connect(p, &QProcess::errorOccurred, p, [j, &running, &loop](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            j->result.rc = kExitFile;
            j->result.message = QStringLiteral("cannot start %1").arg(QCoreApplication::applicationFilePath());
            j->ended = true;
            if (--running == 0)
                loop.quit();
        });
        jobs.push_back(std::move(job));
        ++running;
        p->start(QCoreApplication::applicationFilePath(),
                 common + QStringList{QStringLiteral("--device"), b.strLocation, QStringLiteral("--band-job")});
        p->closeWriteChannel();
    }

    CStopSignals stop;
    int forwarded = 0;
    CBandLines lines(!opts.quiet && StderrIsTerminal());
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        for (; forwarded < stop.Count(); ++forwarded)
            for (const auto &j : jobs)
                if (!j->ended && j->process->processId() > 0)
                    ::kill(pid_t(j->process->processId()), SIGINT);
        lines.Draw(jobs);
    });
    tick.start(100);
    if (running > 0)
        loop.exec();
    tick.stop();
    lines.Draw(jobs);

    QList<BandJobResult> results;
    for (const auto &j : jobs) {
        results << j->result;
        for (const QString &m : j->messages)
            Write(stderr, QStringLiteral("wrendesk-cli: [%1] %2\n").arg(j->result.band, m));
    }
    if (opts.json) {
        QJsonArray arr;
        for (const BandJobResult &r : results) {
            QJsonObject o{{QStringLiteral("band"), r.band},
                          {QStringLiteral("result"), r.rc},
                          {QStringLiteral("message"), r.message}};
            if (r.kinds >= 0) {
                o.insert(QStringLiteral("kinds"), r.kinds);
                o.insert(QStringLiteral("records"), r.records);
            }
            const QJsonDocument out = QJsonDocument::fromJson(r.output.toUtf8());
            if (!out.isNull())
                o.insert(QStringLiteral("output"), out.isArray() ? QJsonValue(out.array()) : QJsonValue(out.object()));
            arr.append(o);
        }
        Write(stdout, QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)) + u'\n');
        return WorstExitCode(results);
    }
    if (!download && !opts.quiet) {
        for (const BandJobResult &r : results)
            if (!r.output.isEmpty())
                Write(stdout, QStringLiteral("[%1]\n%2").arg(r.band, r.output));
    }
    Write(stdout, AllResultTable(results));
    return WorstExitCode(results);
}

} // namespace wd::cli
