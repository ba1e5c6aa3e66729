// wrendesk-cli against the real simulator: the plot of a downloaded file as a
// PNG without a display, Ctrl+C in the middle of a download, and the
// progress bar that shows on a terminal only.
#include "tests/sim/sim_peer.h"
#include "tests/support/cli_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

using simtest::CliRun;

// Indexed by kind number. The order must match the "kinds" array in the simulator's summary,
// because ExpectCompleteDownload compares the file of kSuffix[i] with the record count of
// kinds[i].
const char *const kSuffix[] = {"_1s.csv", "_96ms.csv", "_1m.csv", "_user.csv"};

// One simulator and one work directory per test. The tests compare what the tool wrote with two
// accounts kept by the simulator: the trace of frames and the summary of stored records.
class CliPlotCancel : public ::testing::Test {
protected:
    // Has to come first in a test: Prepare and Cli take the device directory from the running
    // simulator, and CountFromHost and Kinds read the two paths set here.
    void StartSim(QStringList extra)
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        summaryPath = work.filePath(QStringLiteral("summary.json"));
        extra << QStringLiteral("--trace") << tracePath << QStringLiteral("--summary-file") << summaryPath;
        ASSERT_TRUE(sim.Start(extra)) << "wr2sim did not start: " << qPrintable(simtest::SimPath());
    }

    // For tests that must act while the tool runs, such as sending a signal; the caller starts the
    // process. Cli below runs the tool to its end instead.
    void Prepare(QProcess &p, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        simtest::PrepareCli(p, sim.DeviceDir() + QStringLiteral("/devices"), work.path(), QString(), env);
    }

    CliRun Cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        return simtest::RunCli(sim.DeviceDir() + QStringLiteral("/devices"), work.path(), args, 240000, QString(), env);
    }

    // Counts the frames with this code that the simulator received. A trace line counts when it
    // has at least seven fields separated by spaces, the third is RX and the seventh is the code
    // in hex, so "24" matches 0x24. The empty piece after the last newline has too few fields and
    // drops out. A trace that cannot be opened counts as 0.
    int CountFromHost(uint8_t code) const
    {
        QFile f(tracePath);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            n += parts.size() >= 7 && parts[2] == "RX" && parts[6].toUInt(nullptr, 16) == code;
        }
        return n;
    }

    // The first band's kinds from the summary. A missing or unreadable summary gives an empty
    // array rather than an error, so callers have to check the size before they index it.
    QJsonArray Kinds() const
    {
        QFile f(summaryPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll())
            .object()[QStringLiteral("bands")]
            .toArray()
            .at(0)
            .toObject()[QStringLiteral("kinds")]
            .toArray();
    }

    // Splits at CRLF only and drops empty pieces, so the line end after the trailer does not count
    // as one more line.
    static QStringList Lines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Gives a path only when exactly one file has the suffix. None yet and more than one both give
    // an empty string, so each download in a test needs a directory of its own.
    static QString FileOf(const QString &dir, int kind)
    {
        const QStringList files = QDir(dir).entryList({QStringLiteral("*") + QLatin1String(kSuffix[kind])});
        return files.size() == 1 ? QDir(dir).filePath(files[0]) : QString();
    }

    // Every kind's file holds exactly the band's records.
    void ExpectCompleteDownload(const QString &dir)
    {
        const QJsonArray kinds = Kinds();
        ASSERT_EQ(kinds.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QString file = FileOf(dir, i);
            ASSERT_FALSE(file.isEmpty()) << kSuffix[i];
            const QStringList lines = Lines(file);
            // Two lines are not records: the one at the top and the serial number trailer. A kind
            // with 1800 records therefore makes a file of 1802 lines.
            EXPECT_EQ(lines.size() - 2, kinds[i].toObject()[QStringLiteral("records")].toInt()) << kSuffix[i];
            EXPECT_TRUE(lines.last().startsWith(QStringLiteral("*serial number,")));
        }
    }

    QTemporaryDir work;
    simtest::SimProcess sim;
    QString tracePath, summaryPath;
};

TEST_F(CliPlotCancel, PlotWritesAPngOfTheAskedSizeWithoutADisplayAndRefusesOtherFiles)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("0.5")});
    const QString dir = work.filePath(QStringLiteral("out"));
    const CliRun download = Cli({QStringLiteral("download"), QStringLiteral("--dir"), dir});
    ASSERT_EQ(download.rc, 0) << qPrintable(download.err);
    const QString seconds = FileOf(dir, 0);
    ASSERT_FALSE(seconds.isEmpty());

    // A platform that needs a display, and no display: plot draws offscreen anyway.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString png = work.filePath(QStringLiteral("plot.png"));
    const CliRun plot =
        Cli({QStringLiteral("plot"), seconds, QStringLiteral("-o"), png, QStringLiteral("--size"),
             QStringLiteral("800x500"), QStringLiteral("--quantities"), QStringLiteral("temperature,battery")},
            noDisplay);
    ASSERT_EQ(plot.rc, 0) << qPrintable(plot.err);
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    QImageReader reader(png);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(800, 500));
    // Something was drawn: the lines' colours are there, not only white.
    int coloured = 0;
    // Every second pixel in both directions is enough: 400 x 250 = 100,000 samples. White, black
    // and grey have saturation 0, so the axes and texts in those colours do not count.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            coloured += c.saturation() > 100;
        }
    EXPECT_GT(coloured, 100);

    // Files that are not 1-second data of ours: exit 5, the reason, no PNG.
    QFile foreign(work.filePath(QStringLiteral("foreign.csv")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("date,value\r\n2024-01-01,3\r\n");
    foreign.close();
    QFile cut(work.filePath(QStringLiteral("cut_1s.csv")));
    QFile whole(seconds);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
    const QByteArray all = whole.readAll();
    // Half of the bytes keeps the beginning of a real file but loses its trailer, so this file has
    // to be refused for its end and not for its first lines.
    cut.write(all.left(all.size() / 2));
    cut.close();
    // Each row has a different reason to be refused; the third is a complete file of ours, but the
    // 96 ms one.
    const struct {
        QString file;
        const char *reason;
    } refused[] = {{foreign.fileName(), "not a 1-second data file"},
                   {cut.fileName(), "cut short"},
                   {FileOf(dir, 1), "another kind"},
                   {work.filePath(QStringLiteral("missing.csv")), "cannot open"}};
    for (const auto &r : refused) {
        // The same output path serves every row, and it must not exist after any of them.
        const QString out = work.filePath(QStringLiteral("refused.png"));
        const CliRun run = Cli({QStringLiteral("plot"), r.file, QStringLiteral("-o"), out});
        EXPECT_EQ(run.rc, 5) << qPrintable(r.file);
        EXPECT_TRUE(run.err.contains(QLatin1String(r.reason))) << qPrintable(run.err);
        EXPECT_FALSE(QFile::exists(out));
    }
    // An unknown quantity is a mistake in the command line, hence 2, while a file that cannot be
    // plotted gives 5.
    EXPECT_EQ(Cli({QStringLiteral("plot"), seconds, QStringLiteral("-o"), png, QStringLiteral("--quantities"),
                   QStringLiteral("wind")})
                  .rc,
              2);
}

TEST_F(CliPlotCancel, CtrlCMidDownloadClosesThePartialFileErasesNothingAndASecondRunGetsAll)
{
    // Every frame a little late, so that the download is still running when
    // the signal comes.
    StartSim({QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--delay"), QStringLiteral("15")});
    const QString dir = work.filePath(QStringLiteral("out"));
    QProcess p;
    Prepare(p);
    p.start(simtest::CliPath(), {QStringLiteral("download"), QStringLiteral("--dir"), dir, QStringLiteral("--erase")});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until the first kind's file is open and some content has come.
    QElapsedTimer t;
    t.start();
    // Both conditions are needed: the file can exist before any content was asked for, and then
    // there would be no download to cut. The time limit keeps a stuck tool from hanging the test.
    while (t.elapsed() < 60000 && (FileOf(dir, 0).isEmpty() || CountFromHost(0x24) < 5))
        QThread::msleep(20);
    ASSERT_FALSE(FileOf(dir, 0).isEmpty());
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGINT), 0);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A process killed by the signal itself would be reported as CrashExit. NormalExit with 130,
    // which is 128 + 2 for SIGINT, shows that the tool caught the signal and ended by its own
    // path.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130) << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("interrupted"))) << qPrintable(err);

    // Nothing erased; every file closed; the cut one says it is incomplete
    // and claims no more records than its bytes.
    EXPECT_EQ(CountFromHost(0x26), 0);
    const QStringList files = QDir(dir).entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    int partial = 0;
    for (const QString &f : files) {
        QStringList lines = Lines(QDir(dir).filePath(f));
        ASSERT_GE(lines.size(), 2) << qPrintable(f);
        // The incomplete mark comes after the serial number trailer. Once it is taken off, a cut
        // file must end like a complete one, so the trailer check below holds for both.
        if (lines.last().startsWith(QStringLiteral("*incomplete,"))) {
            ++partial;
            EXPECT_TRUE(err.contains(f)) << qPrintable(err);
            // Of the five fields the third is the amount received and the fifth the amount
            // expected.
            const QStringList mark = lines.last().split(QLatin1Char(','));
            ASSERT_EQ(mark.size(), 5);
            const int received = mark[2].toInt();
            EXPECT_LT(received, mark[4].toInt());
            lines.removeLast();
            // An upper bound on the record lines, with integer division: 1000 received allow at
            // most 25.
            EXPECT_LE(lines.size() - 2, received / 40) << qPrintable(f);
        }
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("*serial number,"))) << qPrintable(f);
    }
    EXPECT_EQ(partial, 1);

    // The band was left in a state a second run can use: it gets everything.
    const QString again = work.filePath(QStringLiteral("again"));
    const CliRun second = Cli({QStringLiteral("download"), QStringLiteral("--dir"), again});
    ASSERT_EQ(second.rc, 0) << qPrintable(second.err);
    ExpectCompleteDownload(again);
}

TEST_F(CliPlotCancel, ProgressBarOnATerminalOnlyNotWhenPiped)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("0.5")});

    // Standard error on a pseudo-terminal, read while the tool runs so that it
    // never blocks on a full terminal buffer.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QProcess p;
    Prepare(p);
    // The modifier runs in the child after QProcess has set up its own pipes and before the tool
    // is executed, so only here does the terminal replace the standard error pipe.
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    p.start(simtest::CliPath(),
            {QStringLiteral("download"), QStringLiteral("--dir"), work.filePath(QStringLiteral("tty"))});
    ASSERT_TRUE(p.waitForStarted());
    ::close(slave);
    QByteArray terminal;
    // The master does not block, so read returns -1 once nothing is waiting, and the loop ends
    // instead of hanging.
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            terminal.append(buf, int(n));
    };
    // waitForFinished returns false every 50 ms while the tool runs, which gives the loop its
    // turns to empty the terminal.
    while (!p.waitForFinished(50))
        drain();
    // Picks up what the tool wrote between the last turn and its exit, the final 100% among it.
    drain();
    ::close(master);
    EXPECT_EQ(p.exitCode(), 0) << terminal.constData();
    // A carriage return before the bracket means that the bar is redrawn on its own line.
    EXPECT_TRUE(terminal.contains("\r[")) << terminal.constData();
    EXPECT_TRUE(terminal.contains("100%")) << terminal.constData();

    const CliRun piped =
        Cli({QStringLiteral("download"), QStringLiteral("--dir"), work.filePath(QStringLiteral("pipe"))});
    ASSERT_EQ(piped.rc, 0) << qPrintable(piped.err);
    EXPECT_FALSE(piped.err.contains(QLatin1Char('\r'))) << qPrintable(piped.err);
    EXPECT_FALSE(piped.err.contains(QStringLiteral("%"))) << qPrintable(piped.err);
}

} // namespace
