// wrendesk-cli against the real simulator: what a script sees (exit codes,
// output, files) and what the band receives (the simulator's frame trace).
#include "tests/support/cli_run.h"
#include "tests/sim/sim_peer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include "tests/support/free_port.h"

namespace {

using simtest::CliRun;

// One frame of the simulator's trace as Trace() cuts it up: `code` is the fourth byte, and
// `payload` is what lies between it and the last two bytes, so neither the leading bytes nor the
// two closing ones appear in comparisons.
struct TracedFrame {
    bool fromHost = false;
    uint8_t code = 0;
    QByteArray payload;
};

// StartSim sets the two paths that Trace, CountFromHost and Summary read, so it comes before them
// unless a test sets tracePath itself. Each Cli call runs the tool as a new process, while one
// simulator goes on writing one trace. Frame counts therefore add up over the runs of a test, and
// a check for 0 followed by a check for 1 shows which run sent the frame.
class CliEndToEnd : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros leave the enclosing function with a plain return.
    // `extra` is taken by value so the trace and summary options can be appended to the caller's
    // list.
    void StartSim(QStringList extra = {})
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        summaryPath = work.filePath(QStringLiteral("summary.json"));
        extra << QStringLiteral("--trace") << tracePath << QStringLiteral("--summary-file") << summaryPath;
        ASSERT_TRUE(sim.Start(extra)) << "wr2sim did not start: " << qPrintable(simtest::SimPath());
    }

    // `fileSizeLimit` > 0: the tool runs under that RLIMIT_FSIZE with SIGXFSZ
    // ignored, so its file writes beyond it fail as on a full disk.
    CliRun Cli(const QStringList &args, const QString &password = QString(), int timeoutMs = 240000,
               rlim_t fileSizeLimit = 0)
    {
        QProcess p;
        // The modifier runs in the child before the tool is executed, so the limit applies to the
        // tool and not to the test process. It has to be set before start().
        if (fileSizeLimit > 0)
            p.setChildProcessModifier([fileSizeLimit] {
                // By default SIGXFSZ ends the process at the first write past the limit. An
                // ignored signal stays ignored across exec, so the tool's write returns EFBIG
                // instead.
                signal(SIGXFSZ, SIG_IGN);
                rlimit r{};
                // Reading the current limits first keeps the hard limit as it is; only the soft
                // one is lowered.
                getrlimit(RLIMIT_FSIZE, &r);
                r.rlim_cur = fileSizeLimit;
                setrlimit(RLIMIT_FSIZE, &r);
            });
        simtest::PrepareCli(p, sim.DeviceDir() + QStringLiteral("/devices"), work.path(), password);
        p.start(simtest::CliPath(), args);
        return simtest::FinishCli(p, timeoutMs);
    }

    // Every frame of the trace, in order.
    QList<TracedFrame> Trace() const
    {
        QList<TracedFrame> frames;
        QFile f(tracePath);
        // No readable trace gives an empty list, and CountFromHost then returns 0.
        if (!f.open(QIODevice::ReadOnly))
            return frames;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            // A frame line has three leading fields and then the bytes in hex, so seven parts mean
            // at least four bytes, enough for bytes[3] below. The empty piece after the last
            // newline is dropped here too.
            if (parts.size() < 7 || (parts[2] != "RX" && parts[2] != "TX"))
                continue;
            QByteArray bytes;
            for (int i = 3; i < parts.size(); ++i)
                bytes.append(char(parts[i].toUInt(nullptr, 16)));
            TracedFrame t;
            // RX and TX are seen from the simulator: what it received came from the host.
            t.fromHost = parts[2] == "RX";
            t.code = uint8_t(bytes[3]);
            // Four bytes stand before the payload and two after it. A frame of 9 bytes gives
            // mid(4, 3), a payload of 3 bytes.
            t.payload = bytes.mid(4, bytes.size() - 6);
            frames << t;
        }
        return frames;
    }

    // Reads the trace file anew on each call, so the result covers the frames written up to that
    // moment, from all runs so far.
    int CountFromHost(uint8_t code) const
    {
        int n = 0;
        for (const auto &t : Trace())
            n += t.fromHost && t.code == code;
        return n;
    }

    // The entry of the first band only. A missing or unparsable file gives an empty object, which
    // a test notices when its "kinds" array does not have 4 entries.
    QJsonObject Summary() const
    {
        QFile f(summaryPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("bands")].toArray().at(0).toObject();
    }

    // Splits at CRLF and drops empty parts, so the line end after the last line adds no extra
    // entry and size() is the number of lines with text.
    static QStringList Lines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Declared before `sim` and so destroyed after it: the directory that holds the trace and the
    // summary outlives the simulator object.
    QTemporaryDir work;
    simtest::SimProcess sim;
    QString tracePath, summaryPath;
};

TEST_F(CliEndToEnd, ListsAndIdentifiesTheBand)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("0")});
    const CliRun list = Cli({QStringLiteral("list")});
    ASSERT_EQ(list.rc, 0) << qPrintable(list.err);
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("0\tWR2 Simulator (")));
    EXPECT_TRUE(list.out.contains(sim.Band().pty));

    const CliRun info = Cli({QStringLiteral("--json"), QStringLiteral("info")});
    ASSERT_EQ(info.rc, 0) << qPrintable(info.err);
    const QJsonObject o = QJsonDocument::fromJson(info.out.toUtf8()).object();
    EXPECT_EQ(o[QStringLiteral("serial")].toString(), sim.Band().serial);
    EXPECT_EQ(o[QStringLiteral("state")].toInt(), 1);
    // The connection request carries SystemState 1, 0 and the last mode byte.
    const auto frames = Trace();
    // The trace covers the `list` run as well, so front() is the first frame of the two runs
    // together. It may only be called on a list that is not empty.
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.front().code, 0x0C);
    EXPECT_EQ(frames.front().payload, QByteArray::fromHex("010000"));

    // --device naming nothing present: exit 3 with the list of bands.
    const CliRun none = Cli({QStringLiteral("--device"), QStringLiteral("7"), QStringLiteral("info")});
    EXPECT_EQ(none.rc, 3);
    EXPECT_TRUE(none.err.contains(QStringLiteral("WR2 Simulator")));
}

// Reads the parameters to a file, changes one column, sends the file back and compares the frame
// sent with the band's earlier reply, byte by byte.
TEST_F(CliEndToEnd, ParameterFileRoundTripKeepsTheKeptBytes)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("0")});
    const QString file = work.filePath(QStringLiteral("f.csv"));
    ASSERT_EQ(
        Cli({QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("user"), QStringLiteral("-o"), file}).rc,
        0);
    QStringList lines = Lines(file);
    ASSERT_EQ(lines.size(), 3);
    QStringList values = lines[1].split(QLatin1Char(','));
    // The column is looked up by its header name, so the test does not depend on the column order.
    // indexOf gives -1 when it is missing, which the next check catches before the index is used.
    const int heightColumn = lines[0].split(QLatin1Char(',')).indexOf(QStringLiteral("Height"));
    ASSERT_GE(heightColumn, 0);
    values[heightColumn] = QStringLiteral("1705");
    lines[1] = values.join(QLatin1Char(','));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Lines() removed the line ends, so they are put back here, the last one included. The
        // enclosing block closes the file before the tool opens it.
        f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    const CliRun set = Cli({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("user"), file});
    ASSERT_EQ(set.rc, 0) << qPrintable(set.err);

    const CliRun get = Cli({QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("user")});
    ASSERT_EQ(get.rc, 0);
    EXPECT_TRUE(get.out.contains(QStringLiteral("Height=1705")));

    // The set went out with the band's own bytes but the new height
    // (bytes 1-2, little-endian tenths).
    QByteArray lastReply, sent;
    for (const auto &t : Trace()) {
        // `sent` is still empty until the set frame turns up, which freezes lastReply at the last
        // 0x62 reply before it. Without that condition the reply to the `get` after the set, which
        // already holds the new height, would take its place.
        if (!t.fromHost && t.code == 0x62 && sent.isEmpty())
            lastReply = t.payload;
        if (t.fromHost && t.code == 0x21)
            sent = t.payload;
    }
    ASSERT_EQ(lastReply.size(), 21);
    ASSERT_EQ(sent.size(), 21);
    QByteArray expected = lastReply;
    // 1705 is 0x06A9, so byte 1 becomes A9 and byte 2 becomes 06. The other 19 bytes must be those
    // of the reply.
    expected[1] = char(1705 & 0xFF);
    expected[2] = char(1705 >> 8);
    EXPECT_EQ(sent.toHex(' '), expected.toHex(' '));
}

// `params set` sends what the set view's Import followed by Save sends: the
// file's values as the view shows them (sending_flag 1 has no box on the
// view and goes out as 0), the band's kept bytes after them.
TEST_F(CliEndToEnd, ParamsSetSendsWhatImportAndSaveSend)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("0")});
    const QString file = work.filePath(QStringLiteral("sys.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("sending_flag,SIMode,beacon_mode,record_mode,sending_interval,Threshold,BeltWarning\r\n"
                "1,1,80,0,2,4,30\r\n*serial number,X,timestamp,2026-08-03 08:00:00\r\n");
    }
    const CliRun set = Cli({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("sys"), file});
    ASSERT_EQ(set.rc, 0) << qPrintable(set.err);
    QByteArray lastReply, sent;
    for (const auto &t : Trace()) {
        // Keeps the last 0x6E reply that came before the set frame, as the kept bytes are compared
        // with what the band reported by then.
        if (!t.fromHost && t.code == 0x6E && sent.isEmpty())
            lastReply = t.payload;
        if (t.fromHost && t.code == 0x2D)
            sent = t.payload;
    }
    ASSERT_EQ(lastReply.size(), 24);
    ASSERT_EQ(sent.size(), 24);
    // The row 1,1,80,0,2,4,30 in order: the first 1 goes out as 00, 80 as 50 and 30 as 1e followed
    // by 00.
    EXPECT_EQ(sent.left(8).toHex(' '), QByteArray("00 01 50 00 02 04 1e 00"));
    // Bytes 8 to 23 have no column in the file and must equal those of the band's reply.
    EXPECT_EQ(sent.mid(8), lastReply.mid(8));
}

// Three kinds of refusal, each with its own exit status: 5 for a malformed file, 6 for a wrong
// password and 2 for an unknown parameter name. For the first two the trace must also show that
// the request never went out.
TEST_F(CliEndToEnd, RefusedInputSendsNothing)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("0")});
    const QString bad = work.filePath(QStringLiteral("bad.csv"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The header names three columns and the row has only two values.
        f.write("Height,Weight,Age\r\n1705,650\r\n");
    }
    const CliRun malformed = Cli({QStringLiteral("params"), QStringLiteral("set"), QStringLiteral("user"), bad});
    EXPECT_EQ(malformed.rc, 5) << qPrintable(malformed.err);
    EXPECT_EQ(CountFromHost(0x21), 0);

    // This password differs from the accepted one below only in letter case, so the comparison
    // must be case-sensitive.
    const CliRun wrong =
        Cli({QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("pwi")}, QStringLiteral("quorn_tx482"));
    EXPECT_EQ(wrong.rc, 6);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("パスワードエラー")));
    EXPECT_EQ(CountFromHost(0x38), 0);

    const CliRun right =
        Cli({QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("pwi")}, QStringLiteral("QUORN_TX482"));
    EXPECT_EQ(right.rc, 0) << qPrintable(right.err);
    // Exactly one request over both runs, so it belongs to the run with the accepted password.
    EXPECT_EQ(CountFromHost(0x38), 1);

    EXPECT_EQ(Cli({QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("nope")}).rc, 2);
}

TEST_F(CliEndToEnd, DownloadWithEraseWritesEveryKindThenEmptiesTheBand)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("1")});
    const QString dir = work.filePath(QStringLiteral("out"));
    const CliRun run = Cli({QStringLiteral("download"), QStringLiteral("--dir"), dir, QStringLiteral("--erase")});
    ASSERT_EQ(run.rc, 0) << qPrintable(run.err);

    const QJsonArray kinds = Summary()[QStringLiteral("kinds")].toArray();
    ASSERT_EQ(kinds.size(), 4);
    // The order has to match the "kinds" array of the summary, because suffix[i] is checked
    // against kinds[i].
    static const char *suffix[] = {"_1s.csv", "_96ms.csv", "_1m.csv", "_user.csv"};
    for (int i = 0; i < 4; ++i) {
        const QStringList files = QDir(dir).entryList({QStringLiteral("*") + QLatin1String(suffix[i])});
        ASSERT_EQ(files.size(), 1) << suffix[i];
        const QStringList lines = Lines(QDir(dir).filePath(files[0]));
        // Header, one line per record, the identification trailer.
        EXPECT_EQ(lines.size() - 2, kinds[i].toObject()[QStringLiteral("records")].toInt()) << suffix[i];
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("*serial number,WR2SIM000001")));
    }
    // A lower bound and not an exact count: a kind may be asked for more than once while its erase
    // goes on.
    EXPECT_GE(CountFromHost(0x26), 4);

    // Goes to a fresh directory, so the files of the first download play no part in the result.
    const CliRun again =
        Cli({QStringLiteral("download"), QStringLiteral("--dir"), work.filePath(QStringLiteral("again"))});
    EXPECT_EQ(again.rc, 0);
    EXPECT_TRUE(again.out.contains(QStringLiteral("no stored data")));
}

TEST_F(CliEndToEnd, BandVanishingMidDownloadLeavesClosedPartialFileAndNoErase)
{
    StartSim(
        {QStringLiteral("--hours"), QStringLiteral("2"), QStringLiteral("--vanish-after"), QStringLiteral("500000")});
    const QString dir = work.filePath(QStringLiteral("out"));
    const CliRun run = Cli({QStringLiteral("download"), QStringLiteral("--dir"), dir, QStringLiteral("--erase")});
    EXPECT_EQ(run.rc, 4) << qPrintable(run.err);
    const QStringList files = QDir(dir).entryList(QDir::Files);
    // Without any file the loop below would check nothing.
    ASSERT_FALSE(files.isEmpty());
    // Every file is closed with its trailer; the one the loss cut short says
    // so in a last line, and the tool names it.
    int partial = 0;
    for (const QString &f : files) {
        QStringList lines = Lines(QDir(dir).filePath(f));
        ASSERT_FALSE(lines.isEmpty()) << qPrintable(f);
        // The *incomplete line stands after the identification trailer, so it is removed before
        // the trailer is looked for as the last line.
        if (lines.last().startsWith(QStringLiteral("*incomplete,"))) {
            ++partial;
            EXPECT_TRUE(run.err.contains(f)) << qPrintable(run.err);
            lines.removeLast();
        }
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("*serial number,"))) << qPrintable(f);
    }
    // The link is lost once, so one file is cut short; those of kinds finished before it carry no
    // such line.
    EXPECT_EQ(partial, 1);
    EXPECT_EQ(CountFromHost(0x26), 0);
}

TEST_F(CliEndToEnd, DownloadWhoseFileCannotBeWrittenExitsFiveAndErasesNothing)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("1")});
    const QString dir = work.filePath(QStringLiteral("out"));
    // The last argument limits each file the tool writes to 20000 bytes, which the _1s.csv file of
    // one hour of data exceeds.
    const CliRun run = Cli({QStringLiteral("download"), QStringLiteral("--dir"), dir, QStringLiteral("--erase")},
                           QString(), 240000, 20000);
    EXPECT_EQ(run.rc, 5) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QStringLiteral("_1s.csv: ") + QString::fromLocal8Bit(std::strerror(EFBIG))))
        << qPrintable(run.err);
    EXPECT_EQ(CountFromHost(0x26), 0);
    int laterKinds = 0; // content requests for any kind after the failed first one
    for (const auto &t : Trace())
        laterKinds += t.fromHost && t.code == 0x24 && !t.payload.isEmpty() && t.payload[0] != 0;
    EXPECT_EQ(laterKinds, 0);

    // The band still holds everything it announced: a second download gets it all.
    const QString again = work.filePath(QStringLiteral("again"));
    const CliRun second = Cli({QStringLiteral("download"), QStringLiteral("--dir"), again});
    ASSERT_EQ(second.rc, 0) << qPrintable(second.err);
    const QJsonArray kinds = Summary()[QStringLiteral("kinds")].toArray();
    ASSERT_EQ(kinds.size(), 4);
    static const char *suffix[] = {"_1s.csv", "_96ms.csv", "_1m.csv", "_user.csv"};
    for (int i = 0; i < 4; ++i) {
        const QStringList files = QDir(again).entryList({QStringLiteral("*") + QLatin1String(suffix[i])});
        ASSERT_EQ(files.size(), 1) << suffix[i];
        // The header and the trailer are the two lines that are not records.
        EXPECT_EQ(Lines(QDir(again).filePath(files[0])).size() - 2,
                  kinds[i].toObject()[QStringLiteral("records")].toInt())
            << suffix[i];
    }
}

} // namespace

// ------------------------------------------------- identity, clock, reset

TEST_F(CliEndToEnd, ClockSerialAndTagAsTheViewsSendThem)
{
    StartSim({QStringLiteral("--hours"), QStringLiteral("0")});
    QFile ini(work.filePath(QStringLiteral("sn.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[FlagInfo]\r\nFuncSnFlag=1\r\n");
    // Closing writes the buffered text to disk before the tool reads the file.
    ini.close();

    // One minute before the allowed range. The next call uses the very first minute of the range
    // and must pass.
    CliRun r = Cli(
        {QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("--time"), QStringLiteral("2023-12-31 23:59")});
    EXPECT_EQ(r.rc, 2) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("時刻設定範囲：2024年1月1日 0:00:00 ～ 2037年12月31日 23:59:59")));
    r = Cli(
        {QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("--time"), QStringLiteral("2024-01-01 00:00")});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    r = Cli({QStringLiteral("clock"), QStringLiteral("set")});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    QList<QByteArray> clocks;
    for (const auto &t : Trace())
        if (t.fromHost && t.code == 0x07)
            clocks << t.payload;
    // Three clock calls but two frames: the refused one sent nothing.
    ASSERT_EQ(clocks.size(), 2);
    // e8 07 is 0x07E8, the year 2024 in little-endian order, followed by 01 01 for 1 January and
    // zeros for the time.
    EXPECT_EQ(clocks[0].toHex(),
              QByteArray("e80701010000"
                         "00"
                         "e4fd"));
    // Without --time the first seven bytes depend on when the test runs, so only the last two are
    // compared.
    EXPECT_EQ(clocks[1].mid(7).toHex(), QByteArray("e4fd"));

    // Serial number: turned off without FuncSnFlag, then behind the password.
    r = Cli({QStringLiteral("serial"), QStringLiteral("set"), QStringLiteral("WR2-0001")},
            QStringLiteral("QUORN_TX482"));
    EXPECT_EQ(r.rc, 2);
    const QString withIni[] = {QStringLiteral("--ini"), ini.fileName()};
    r = Cli({withIni[0], withIni[1], QStringLiteral("serial"), QStringLiteral("set"), QStringLiteral("WR2-0001")},
            QStringLiteral("wrong"));
    EXPECT_EQ(r.rc, 6);
    r = Cli(
        {withIni[0], withIni[1], QStringLiteral("serial"), QStringLiteral("set"), QStringLiteral("WR2-0123456789X")},
        QStringLiteral("QUORN_TX482"));
    EXPECT_EQ(r.rc, 2); // 15 characters
    // Covers all three refused attempts above: flag off, wrong password and too long a number.
    EXPECT_EQ(CountFromHost(0x0B), 0);
    r = Cli({withIni[0], withIni[1], QStringLiteral("serial"), QStringLiteral("set"), QStringLiteral("WR2-0001")},
            QStringLiteral("QUORN_TX482"));
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    // A new run with its own connection, so the number comes back from the band.
    r = Cli({QStringLiteral("info")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("serial\tWR2-0001"))) << qPrintable(r.out);

    // Tag: read, then written after the question (--yes).
    r = Cli({QStringLiteral("tag"), QStringLiteral("get")}, QStringLiteral("TR7359146"));
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("SITE-A01"));
    r = Cli({QStringLiteral("tag"), QStringLiteral("set"), QStringLiteral("TAG-1234567")}, QStringLiteral("TR7359146"));
    EXPECT_EQ(r.rc, 1) << "a question not answered yes is no success";
    EXPECT_EQ(CountFromHost(0x2B), 0); // no terminal to answer the question: No
    r = Cli({QStringLiteral("--yes"), QStringLiteral("tag"), QStringLiteral("set"), QStringLiteral("TAG-1234567")},
            QStringLiteral("TR7359146"));
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    r = Cli({QStringLiteral("tag"), QStringLiteral("get")}, QStringLiteral("TR7359146"));
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("TAG-1234567"));
}

TEST_F(CliEndToEnd, AdvertiseKeepsWhatIsNotGivenAndErrorsComeBack)
{
    // Makes the simulator answer code 0x07, the clock frame, with status 3. The advertise commands
    // use other codes and still succeed in the same session.
    StartSim({QStringLiteral("--hours"), QStringLiteral("0"), QStringLiteral("--fail"), QStringLiteral("07:03")});
    // 131071 (0x1FFFF) is the largest id accepted below; this is one more.
    CliRun r = Cli({QStringLiteral("--yes"), QStringLiteral("advertise"), QStringLiteral("set"), QStringLiteral("--id"),
                    QStringLiteral("131072")});
    EXPECT_EQ(r.rc, 2);
    // -128 is the lowest value of a signed byte. It also shows that an argument with a leading
    // minus is taken as the value of --power. The uuid is left out on purpose, for the check that
    // it is kept.
    r = Cli({QStringLiteral("--yes"), QStringLiteral("advertise"), QStringLiteral("set"), QStringLiteral("--id"),
             QStringLiteral("131071"), QStringLiteral("--power"), QStringLiteral("-128")});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    r = Cli({QStringLiteral("--json"), QStringLiteral("advertise"), QStringLiteral("get")});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    const QJsonObject adv = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(adv[QStringLiteral("id")].toInt(), 131071);
    EXPECT_EQ(adv[QStringLiteral("power")].toInt(), -128);
    EXPECT_EQ(adv[QStringLiteral("uuid")].toString(), QStringLiteral("6E400001B5A3F393E0A9E50E24DCCA9E")); // kept

    // The band's error status is reported with its text and exit status 1.
    r = Cli({QStringLiteral("clock"), QStringLiteral("set")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("status 3"))) << qPrintable(r.err);
}

// Declines the reset, confirms it, then declines again. The last run is there for its table reply,
// which shows the state of the band after the erase.
TEST_F(CliEndToEnd, ResetAsksThenErasesEveryKind)
{
    StartSim(
        {QStringLiteral("--hours"), QStringLiteral("0.2"), QStringLiteral("--erase-step-ms"), QStringLiteral("10")});
    CliRun r = Cli({QStringLiteral("reset")});
    EXPECT_EQ(r.rc, 1) << "a question not answered yes is no success";
    EXPECT_TRUE(r.err.contains(QStringLiteral("WR2をリセットしますか？"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("FWリセットが中断されました!")));
    EXPECT_EQ(CountFromHost(0x0F), 0);

    r = Cli({QStringLiteral("--yes"), QStringLiteral("reset")});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("FWリセット完了!")));
    EXPECT_EQ(CountFromHost(0x0F), 1);
    QList<int> kinds;
    QByteArray lastTable;
    for (const auto &t : Trace()) {
        // Collapses repeated requests for the same kind, so 0, 0, 1, 2, 2, 4 would give 0, 1, 2,
        // 4. Only a change of kind is added, which leaves the order in which the kinds were
        // erased.
        if (t.fromHost && t.code == 0x26 && (kinds.isEmpty() || kinds.last() != uint8_t(t.payload[0])))
            kinds << uint8_t(t.payload[0]);
    }
    EXPECT_EQ(kinds, (QList<int>{0, 1, 2, 4}));

    r = Cli({QStringLiteral("reset")}); // declined again: only the table is read
    EXPECT_EQ(r.rc, 1);
    // The last 0x63 reply wins, the one from the run just made, after the erase.
    for (const auto &t : Trace())
        if (!t.fromHost && t.code == 0x63)
            lastTable = t.payload;
    ASSERT_EQ(lastTable.size(), 32);
    // The 32 bytes are four entries of 8 bytes, at offsets 0, 8, 16 and 24. The first four bytes
    // of each must be zero once everything is erased.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lastTable.mid(8 * i, 4), QByteArray(4, '\0')) << "kind " << i;
}

// --interface agent: the tool starts wr2sim as its BLE agent from the
// configuration file, as the window does.
TEST_F(CliEndToEnd, OverBluetoothThroughTheAgent)
{
    // StartSim is not called at first, as the tool starts the simulator itself, so the work
    // directory check and tracePath are set up here.
    ASSERT_TRUE(work.isValid());
    tracePath = work.filePath(QStringLiteral("trace.txt"));
    // Writes a new configuration with a free port and the agent's options. As a lambda returning
    // void it can use ASSERT, and its callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
    // as well.
    auto configure = [&](const QString &extra) {
        const quint16 port = FreeTcpPort();
        ASSERT_NE(port, 0);
        QFile ini(work.filePath(QStringLiteral("WrenDesk.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray agent = simtest::AgentSection(
            port, QStringList{QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--trace"), tracePath} +
                      extra.split(u' ', Qt::SkipEmptyParts));
        ASSERT_FALSE(agent.isEmpty());
        ini.write(agent);
    };
    const QStringList agent{QStringLiteral("--interface"), QStringLiteral("agent")};
    ASSERT_NO_FATAL_FAILURE(configure(QStringLiteral("--hours 1")));

    const CliRun list = Cli(agent + QStringList{QStringLiteral("list")});
    ASSERT_EQ(list.rc, 0) << qPrintable(list.err);
    EXPECT_EQ(list.out, QStringLiteral("0\tWRN-WR2SIM000001\tD0A1B2C30001\n1\tWRN-WR2SIM000002\tD0A1B2C30002\n"));

    const CliRun info = Cli(agent +
                            QStringList{QStringLiteral("--device"), QStringLiteral("WRN-WR2SIM000002"),
                                        QStringLiteral("--json"), QStringLiteral("info")});
    ASSERT_EQ(info.rc, 0) << qPrintable(info.err);
    EXPECT_EQ(QJsonDocument::fromJson(info.out.toUtf8()).object()[QStringLiteral("serial")].toString(),
              QStringLiteral("WR2SIM000002"));

    // Picks the first band by its address in lower case, while `list` prints it in upper case.
    const QString dir = work.filePath(QStringLiteral("out"));
    const CliRun run =
        Cli(agent +
            QStringList{QStringLiteral("--device"), QStringLiteral("d0a1b2c30001"), QStringLiteral("download"),
                        QStringLiteral("--dir"), dir, QStringLiteral("--erase")});
    ASSERT_EQ(run.rc, 0) << qPrintable(run.err);
    EXPECT_GE(CountFromHost(0x26), 4);

    // The same band over USB gives the same files, byte for byte (up to the
    // download time in the trailer).
    auto files = [](const QString &in) {
        // Keyed by the name from its last underscore on, such as _1s.csv, so files of the two
        // downloads pair up even when the rest of the name differs.
        QMap<QString, QByteArray> byKind;
        for (const QString &name : QDir(in).entryList({QStringLiteral("*.csv")}, QDir::Files)) {
            QFile f(QDir(in).filePath(name));
            // EXPECT and not ASSERT, because this lambda returns a value.
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray text = f.readAll();
            // Cuts the trailer just before its timestamp field. The serial number in front of it
            // stays in the comparison.
            text.truncate(text.lastIndexOf(",timestamp,"));
            byKind.insert(name.mid(name.lastIndexOf(QLatin1Char('_'))), text);
        }
        return byKind;
    };
    // StartSim points tracePath at its own trace file, so the present value is saved and put back
    // after the USB download.
    const QString agentTrace = tracePath;
    StartSim({QStringLiteral("--hours"), QStringLiteral("1")});
    const QString usbDir = work.filePath(QStringLiteral("usb"));
    const CliRun usb = Cli({QStringLiteral("download"), QStringLiteral("--dir"), usbDir});
    ASSERT_EQ(usb.rc, 0) << qPrintable(usb.err);
    const QMap<QString, QByteArray> overAgent = files(dir), overUsb = files(usbDir);
    ASSERT_EQ(overAgent.size(), 4);
    EXPECT_EQ(overAgent.keys(), overUsb.keys());
    for (const QString &kind : overUsb.keys()) {
        // Two empty files would also be equal, so each must hold more than a few bytes.
        EXPECT_GT(overUsb[kind].size(), 100) << qPrintable(kind);
        EXPECT_TRUE(overAgent[kind] == overUsb[kind]) << qPrintable(kind);
    }
    tracePath = agentTrace;

    // The agent quitting mid-download: the link was lost, nothing erased.
    QFile::remove(tracePath);
    ASSERT_NO_FATAL_FAILURE(configure(QStringLiteral("--hours 2 --agent-quit-after 300000")));
    const CliRun cut =
        Cli(agent +
            QStringList{QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("download"),
                        QStringLiteral("--dir"), work.filePath(QStringLiteral("cut")), QStringLiteral("--erase")});
    EXPECT_EQ(cut.rc, 4) << qPrintable(cut.err);
    EXPECT_EQ(CountFromHost(0x26), 0);
}

// The exit statuses a script reads, in --help and in the man page made from
// it: every one the tool uses, 1 also for a question not answered yes.
TEST(CliHelp, EveryExitStatusInHelpAndManPage)
{
    QProcess help;
    help.start(simtest::CliPath(), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    // The newline in front makes the heading match only at the start of a line. mid(at + 1) then
    // drops it and keeps everything to the end of the help text.
    const qsizetype at = text.indexOf(QStringLiteral("\nExit status:\n"));
    ASSERT_GE(at, 0) << qPrintable(text);
    const QString section = text.mid(at + 1);
    for (int code : {0, 1, 2, 3, 4, 5, 6, 130}) {
        // The two spaces on each side of the number keep 1 from matching the line for 130, and \S
        // demands a description after it.
        const QRegularExpression line(QStringLiteral("\n  %1  \\S").arg(code));
        EXPECT_TRUE(section.contains(line)) << "exit status " << code << " not described:\n" << qPrintable(section);
    }
    // Everything before the line for status 2, which holds the texts for 0 and 1.
    const QString one = section.section(QStringLiteral("\n  2  "), 0, 0);
    EXPECT_TRUE(one.contains(QStringLiteral("error status"))) << qPrintable(one);
    // simplified() turns line breaks and indentation into single spaces, so the phrase is found
    // even where the help text wraps.
    EXPECT_TRUE(one.simplified().contains(QStringLiteral("a question was not answered yes"))) << qPrintable(one);

    QProcess man;
    man.start(QStringLiteral("gzip"),
              {QStringLiteral("-dc"), QStringLiteral(WD_BINARY_DIR "/packaging/man/wrendesk-cli.1.gz")});
    ASSERT_TRUE(man.waitForFinished(30000));
    ASSERT_EQ(man.exitCode(), 0) << man.readAllStandardError().constData();
    const QString page = QString::fromUtf8(man.readAllStandardOutput());
    // The whole section has to appear in the page character for character, line breaks included.
    EXPECT_TRUE(page.contains(section.trimmed())) << "the man page's exit statuses differ from --help";
}
