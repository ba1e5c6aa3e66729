// wrendesk-cli --all against several wr2sim bands on USB: the bands are
// downloaded at the same time, each into its own folder with the very files
// a download of that band alone writes; one band vanishing mid-transfer or
// refusing the connection stops no other, and only a band whose files are
// complete is erased; the exit code is the worst band's. Bluetooth and a
// chosen --device are usage errors with --all.
#include "tests/sim/sim_peer.h"
#include "tests/support/cli_run.h"
#include "tests/support/fault_checks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

using simtest::CliRun;

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The data files and raw copies of `dir` by name without the download's time stamp.
QMap<QString, QString> FilesByName(const QString &dir)
{
    static const QRegularExpression kStamp(QStringLiteral("\\d{14}"));
    QMap<QString, QString> out;
    for (const QString &f : QDir(dir).entryList({QStringLiteral("*.csv"), QStringLiteral("*.bin")}, QDir::Files))
        out.insert(QString(f).remove(kStamp), QDir(dir).filePath(f));
    return out;
}

// A CSV file up to its identification trailer (which holds the time it was written).
QByteArray WithoutTrailer(const QByteArray &csv)
{
    const qsizetype at = csv.lastIndexOf("*serial number,");
    return at < 0 ? csv : csv.left(at);
}

// The trace's lines for one band ("<time> band<N> RX|TX <bytes>") as
// (line number, direction, code).
struct TraceFrame {
    int line;
    bool fromHost;
    uint8_t code;
};
QList<TraceFrame> BandFrames(const QString &tracePath, int band)
{
    QList<TraceFrame> out;
    const QList<QByteArray> lines = ReadAll(tracePath).split('\n');
    const QByteArray label = " band" + QByteArray::number(band) + ' ';
    for (int i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> w = lines[i].split(' ');
        // <time> band<N> RX|TX <start> <len> <len> <code> ...
        if (w.size() < 7 || !lines[i].contains(label) || (w[2] != "RX" && w[2] != "TX"))
            continue;
        out << TraceFrame{i, w[2] == "RX", static_cast<uint8_t>(w[6].toInt(nullptr, 16))};
    }
    return out;
}

class CliAll : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ini = work.filePath(QStringLiteral("WrenDesk.ini"));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[FlagInfo]\r\nSaveBinFlag=1\r\n"); // the raw copies too, to compare byte for byte
    }
    CliRun Cli(const QString &devices, const QStringList &args, const QString &workDir = QString())
    {
        return simtest::RunCli(devices, workDir.isEmpty() ? work.path() : workDir,
                               QStringList{QStringLiteral("--ini"), ini} + args);
    }
    static QString Devices(simtest::SimProcess &sim) { return sim.DeviceDir() + QStringLiteral("/devices"); }
    // The band's row of the result table.
    static QString Row(const CliRun &r, const QString &band)
    {
        for (const QString &l : r.out.split(u'\n'))
            if (l.startsWith(band))
                return l;
        return QString();
    }

    QTemporaryDir work;
    QString ini;
};

TEST_F(CliAll, TwoBandsAtOnceWriteTheFilesOfEachBandAlone)
{
    const QString trace = work.filePath(QStringLiteral("trace.txt"));
    simtest::SimProcess sim;
    // (Every frame a millisecond late: the downloads take long enough to overlap.)
    ASSERT_TRUE(sim.Start({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--hours"),
                           QStringLiteral("0.5"), QStringLiteral("--delay"), QStringLiteral("1"), QStringLiteral("--trace"),
                           trace},
                          2));
    const QString all = work.filePath(QStringLiteral("all"));
    const CliRun r = Cli(Devices(sim), {QStringLiteral("--all"), QStringLiteral("download"), QStringLiteral("--dir"), all});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    for (const char *serial : {"WR2SIM000001", "WR2SIM000002"}) {
        const QString row = Row(r, QLatin1String(serial));
        EXPECT_TRUE(row.contains(QStringLiteral("ok (0)"))) << qPrintable(r.out);
        EXPECT_TRUE(row.contains(QRegularExpression(QStringLiteral("\\s4\\s+\\d+\\s")))) << "four kinds: " << qPrintable(row);
    }

    // At the same time: each band was asked for stored data before the
    // other's last content reply went out.
    const QList<TraceFrame> b1 = BandFrames(trace, 1), b2 = BandFrames(trace, 2);
    auto first = [](const QList<TraceFrame> &f, bool host, uint8_t code) {
        for (const TraceFrame &t : f)
            if (t.fromHost == host && t.code == code)
                return t.line;
        return -1;
    };
    auto last = [](const QList<TraceFrame> &f, bool host, uint8_t code) {
        int at = -1;
        for (const TraceFrame &t : f)
            if (t.fromHost == host && t.code == code)
                at = t.line;
        return at;
    };
    ASSERT_GE(first(b1, true, 0x24), 0);
    ASSERT_GE(first(b2, true, 0x24), 0);
    EXPECT_LT(first(b2, true, 0x24), last(b1, false, 0x64)) << "band 2 waited for band 1";
    EXPECT_LT(first(b1, true, 0x24), last(b2, false, 0x64)) << "band 1 waited for band 2";

    // Each band alone, into a folder of its own: the same files.
    for (int i = 0; i < 2; ++i) {
        const QString serial = QStringLiteral("WR2SIM00000%1").arg(i + 1);
        // (Working in that folder: a lone download writes its raw copies to
        // the working folder, a band's run under --all to the band's folder.)
        const QString alone = work.filePath(QStringLiteral("alone%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(alone));
        const CliRun one = Cli(Devices(sim), {QStringLiteral("--device"), sim.Band(i).pty, QStringLiteral("download"),
                                              QStringLiteral("--dir"), alone},
                               alone);
        ASSERT_EQ(one.rc, 0) << qPrintable(one.err);
        const QMap<QString, QString> a = FilesByName(alone), b = FilesByName(QDir(all).filePath(serial));
        ASSERT_EQ(a.size(), 8) << "four CSV files and four raw copies";
        ASSERT_EQ(a.keys(), b.keys());
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            const QByteArray x = ReadAll(it.value()), y = ReadAll(b[it.key()]);
            EXPECT_FALSE(x.isEmpty()) << qPrintable(it.key());
            if (it.key().endsWith(QLatin1String(".bin"))) {
                EXPECT_TRUE(x == y) << qPrintable(it.key());
            } else {
                EXPECT_TRUE(WithoutTrailer(x) == WithoutTrailer(y)) << qPrintable(it.key());
            }
        }
    }
}

// One band of two with a fault of its own (a second wr2sim in the same
// device folder): the other band's download completes and is erased, the
// faulty one is left as it is, and the run ends with the faulty band's code.
// The boxes the faulty band's files and link raise are its own lines, named
// by it, like its engine's.
struct OtherBandCase {
    const char *name;
    QStringList faults;
    int rc;
    enum { Partial, NoFolder, Unwritable } folder; // what the faulty band's folder shows
    const char *box = nullptr; // a box the faulty band raised, shown as its own line
};
const OtherBandCase kOtherBand[] = {
    {"vanishes mid-transfer", {"--vanish-at", "24:7"}, 4, OtherBandCase::Partial},
    {"refuses the connection", {"--refuse-connection"}, 1, OtherBandCase::NoFolder},
    // Its folder is one no file can be created in (the CLI's own /proc
    // entry), for any user: the file's box.
    {"cannot create its files", {}, 5, OtherBandCase::Unwritable, "Operation Failed. [ErrorCode="},
};

TEST_F(CliAll, ABandFailingStopsNoOther)
{
    for (const OtherBandCase &c : kOtherBand) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString traceGood = dir.filePath(QStringLiteral("good.txt")), traceBad = dir.filePath(QStringLiteral("bad.txt"));
        simtest::SimProcess good, bad;
        ASSERT_TRUE(good.Start({QStringLiteral("--hours"), QStringLiteral("0.3"), QStringLiteral("--trace"), traceGood}));
        ASSERT_TRUE(bad.Start(QStringList{QStringLiteral("--serial"), QStringLiteral("WR2SIM000009"),
                                          QStringLiteral("--hours"), QStringLiteral("0.3"), QStringLiteral("--device-dir"),
                                          Devices(good), QStringLiteral("--trace"), traceBad} +
                              c.faults));
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString badDir = QDir(out).filePath(QStringLiteral("WR2SIM000009"));
        if (c.folder == OtherBandCase::Unwritable) {
            ASSERT_TRUE(QDir().mkpath(out));
            ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self"), badDir));
        }
        const CliRun r = Cli(Devices(good), {QStringLiteral("--all"), QStringLiteral("download"), QStringLiteral("--erase"),
                                             QStringLiteral("--dir"), out});
        EXPECT_EQ(r.rc, c.rc) << "the worst band's code: " << qPrintable(r.out) << qPrintable(r.err);

        // The good band: complete files, then (only then) erased.
        EXPECT_TRUE(Row(r, QStringLiteral("WR2SIM000001")).contains(QStringLiteral("ok (0)"))) << qPrintable(r.out);
        const QString goodDir = QDir(out).filePath(QStringLiteral("WR2SIM000001"));
        int csv = 0;
        for (const QString &f : FilesByName(goodDir)) {
            if (!f.endsWith(QLatin1String(".csv")))
                continue;
            ++csv;
            bool closed = false, incomplete = false;
            simtest::DataLines(f, &closed, &incomplete);
            EXPECT_TRUE(closed && !incomplete) << qPrintable(f);
        }
        EXPECT_EQ(csv, 4);
        EXPECT_TRUE(simtest::HostSent(traceGood, 0x26)) << "the complete band is erased";

        // The faulty band: its failure in the table, nothing erased.
        EXPECT_FALSE(simtest::HostSent(traceBad, 0x26)) << "an erase frame to the band that failed";
        EXPECT_TRUE(r.out.contains(QStringLiteral("(%1)").arg(c.rc))) << qPrintable(r.out);
        if (c.box) {
            // Every line of it names the band it came from.
            int lines = 0;
            for (const QString &l : r.err.split(u'\n'))
                if (l.contains(QString::fromUtf8(c.box))) {
                    ++lines;
                    EXPECT_TRUE(l.startsWith(QStringLiteral("wrendesk-cli: [WR2SIM000009] "))) << qPrintable(l);
                }
            EXPECT_GE(lines, 1) << qPrintable(r.err);
        }
        if (c.folder == OtherBandCase::Partial) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("partial file"))) << qPrintable(r.err);
            bool closed = false, incomplete = false;
            const QStringList files = QDir(badDir).entryList({QStringLiteral("*.csv")}, QDir::Files);
            ASSERT_FALSE(files.isEmpty());
            simtest::DataLines(QDir(badDir).filePath(files.last()), &closed, &incomplete);
            EXPECT_TRUE(closed);
        } else if (c.folder == OtherBandCase::NoFolder) {
            EXPECT_FALSE(QDir(badDir).exists()) << "no folder for a band never connected";
        }
    }
}

TEST_F(CliAll, InfoAndParamsOfEveryBandAndTheUsageErrors)
{
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--hours"), QStringLiteral("0")}, 3));
    const CliRun info = Cli(Devices(sim), {QStringLiteral("--all"), QStringLiteral("info")});
    ASSERT_EQ(info.rc, 0) << qPrintable(info.err);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(info.out.contains(QStringLiteral("serial\tWR2SIM00000%1").arg(i))) << qPrintable(info.out);

    const QString dir = work.filePath(QStringLiteral("params"));
    const CliRun get = Cli(Devices(sim), {QStringLiteral("--all"), QStringLiteral("params"), QStringLiteral("get"),
                                          QStringLiteral("user"), QStringLiteral("--dir"), dir});
    ASSERT_EQ(get.rc, 0) << qPrintable(get.err);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("WR2SIM00000%1/user.csv").arg(i))));

    // Bluetooth keeps one link at a time; --all chooses every band itself.
    for (const QStringList &args :
         {QStringList{QStringLiteral("--all"), QStringLiteral("--interface"), QStringLiteral("dongle"), QStringLiteral("download")},
          QStringList{QStringLiteral("--all"), QStringLiteral("--interface"), QStringLiteral("agent"), QStringLiteral("info")},
          QStringList{QStringLiteral("--all"), QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("info")},
          QStringList{QStringLiteral("--all"), QStringLiteral("erase")},
          QStringList{QStringLiteral("--all"), QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("user"),
                      QStringLiteral("-o"), QStringLiteral("x.csv")}}) {
        const CliRun r = Cli(Devices(sim), args);
        EXPECT_EQ(r.rc, 2) << qPrintable(args.join(u' ')) << qPrintable(r.err);
    }
    EXPECT_TRUE(Cli(Devices(sim), {QStringLiteral("--all"), QStringLiteral("--interface"), QStringLiteral("dongle"),
                                   QStringLiteral("download")})
                    .err.contains(QStringLiteral("Bluetooth keeps one link at a time")));
    // No band at all.
    EXPECT_EQ(Cli(work.filePath(QStringLiteral("none")), {QStringLiteral("--all"), QStringLiteral("info")}).rc, 3);
}

// A guarded kind under --all: the run's password is given once (here
// WRENDESK_PASSWORD) and every band's job checks it for itself; a band whose
// job gets none, or a wrong one, ends with the password code and sends
// nothing to its band.
struct PasswordCase {
    const char *name;
    const char *password; // nullptr: none given
    int rc;
};
const PasswordCase kPasswordCases[] = {
    {"none given", nullptr, 6},
    {"wrong", "not-the-password", 6},
    {"right", "QUORN_TX482", 0},
};

TEST_F(CliAll, EachBandChecksTheRunsPasswordAndClockSetReachesEveryBand)
{
    for (const PasswordCase &c : kPasswordCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace.txt"));
        simtest::SimProcess sim;
        ASSERT_TRUE(sim.Start({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--hours"), QStringLiteral("0"),
                               QStringLiteral("--trace"), trace},
                              2));
        const QString out = dir.filePath(QStringLiteral("out"));
        const CliRun r = simtest::RunCli(Devices(sim), work.path(),
                                         {QStringLiteral("--ini"), ini, QStringLiteral("--all"), QStringLiteral("params"),
                                          QStringLiteral("get"), QStringLiteral("pwi"), QStringLiteral("--dir"), out},
                                         240000, c.password ? QString::fromLatin1(c.password) : QString());
        EXPECT_EQ(r.rc, c.rc) << qPrintable(r.out) << qPrintable(r.err);
        int rows = 0;
        for (const QString &l : r.out.split(u'\n'))
            rows += l.startsWith(QLatin1String("WR2SIM")) && l.contains(QStringLiteral("(%1)").arg(c.rc));
        if (c.rc == 0) {
            EXPECT_EQ(rows, 2) << qPrintable(r.out);
            for (int i = 1; i <= 2; ++i)
                EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("WR2SIM00000%1/pwi.csv").arg(i))));
            EXPECT_TRUE(simtest::HostSent(trace, 0x38));
        } else {
            // Never connected: the rows name the bands by their devices.
            EXPECT_EQ(r.out.count(QStringLiteral("password (6)")), 2) << qPrintable(r.out);
            EXPECT_FALSE(simtest::HostSent(trace, 0x38)) << "a guarded read without the password";
            EXPECT_FALSE(QDir(out).exists(QStringLiteral("WR2SIM000001")));
        }
    }

    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--hours"), QStringLiteral("0")}, 3));
    const CliRun clock = Cli(Devices(sim), {QStringLiteral("--all"), QStringLiteral("clock"), QStringLiteral("set"),
                                            QStringLiteral("--time"), QStringLiteral("2024-01-01 00:00")});
    ASSERT_EQ(clock.rc, 0) << qPrintable(clock.err);
    for (int i = 1; i <= 3; ++i) {
        const QString serial = QStringLiteral("WR2SIM00000%1").arg(i);
        EXPECT_TRUE(clock.out.contains(QStringLiteral("[%1]\nclock\t2024-01-01 00:00:00 bias").arg(serial)))
            << qPrintable(clock.out);
        EXPECT_TRUE(Row(clock, serial).contains(QStringLiteral("ok (0)"))) << qPrintable(clock.out);
    }
}

// Standard error a terminal: each draw is one line per band, in the bands'
// order, the cursor taken back over them before the next; the last draw
// shows every band's result. (How many draws there are depends on the
// machine; what each one holds does not.)
TEST_F(CliAll, OnATerminalEachBandHasOneProgressLineRedrawnInPlace)
{
    simtest::SimProcess sim;
    // (Every frame a millisecond late: long enough for the lines to be drawn more than once.)
    ASSERT_TRUE(sim.Start({QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--hours"), QStringLiteral("0.3"),
                           QStringLiteral("--delay"), QStringLiteral("1")},
                          2));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK), 0);
    QProcess p;
    simtest::PrepareCli(p, Devices(sim), work.path());
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    p.start(simtest::CliPath(), {QStringLiteral("--ini"), ini, QStringLiteral("--all"), QStringLiteral("download"),
                                 QStringLiteral("--dir"), work.filePath(QStringLiteral("all"))});
    ::close(slave);
    QByteArray terminal;
    auto drain = [&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            terminal.append(buf, n);
    };
    const QDeadlineTimer deadline(240000);
    while (!p.waitForFinished(50) && !deadline.hasExpired())
        drain(); // a full terminal would stop the tool
    drain();
    ::close(master);
    ASSERT_EQ(p.state(), QProcess::NotRunning) << terminal.constData();
    ASSERT_EQ(p.exitCode(), 0) << terminal.constData();

    // (A band not connected yet is named by its device.)
    static const QRegularExpression line(QStringLiteral("\\r([^\\r\\n]+?) +\\[[#.]{24}\\] ([^\\x1b]*)\\x1b\\[K"));
    QStringList bands, states;
    for (auto m = line.globalMatch(QString::fromUtf8(terminal)); m.hasNext();) {
        const QRegularExpressionMatch l = m.next();
        bands << l.captured(1);
        states << l.captured(2);
    }
    ASSERT_GE(bands.size(), 2) << terminal.constData();
    ASSERT_EQ(bands.size() % 2, 0) << "a draw of one line per band: " << terminal.constData();
    const QStringList last = bands.mid(bands.size() - 2);
    EXPECT_TRUE(last.contains(QStringLiteral("WR2SIM000001")) && last.contains(QStringLiteral("WR2SIM000002")))
        << qPrintable(last.join(u' '));
    for (int i = 0; i + 2 < bands.size(); i += 2)
        EXPECT_NE(bands[i], bands[i + 1]) << "draw " << i / 2 << ": the two bands, each once";
    EXPECT_EQ(terminal.count("\x1b[2A"), bands.size() / 2 - 1) << "each draw after the first goes back over two lines";
    EXPECT_EQ(states[states.size() - 2], QStringLiteral("ok (0)"));
    EXPECT_EQ(states.last(), QStringLiteral("ok (0)"));
    // The table is on standard output.
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("result")));
}

} // namespace
