// wrendesk-cli's waits end, against wr2sim's dongle and agent when they
// fail: a band that cannot be connected, a dongle refusing the scan, an
// agent refusing every scan or ending before it connects. For each case the
// tool ends (within a generous bound) with the link's exit code, erases
// nothing, and says what the window says.
//
// The band's error status ends every command that waits for a reply, in a
// reply of any length: its text, exit status 1, no success line, nothing
// sent after it. A question answered at the terminal long after the reply
// limit: the command goes on as answered. Ctrl+C while a command waits for
// a reply that does not come, or while a Bluetooth scan runs: exit 130 at
// once, nothing sent after it (but the stop of sensing the band may have
// started); an erase under way runs to its end after one Ctrl+C and is
// abandoned by a second; a RAS log's transfer stops with its file closed.
//
// A reply that fails its checksum (the band answered once, nothing valid
// came): the tool ends at the reply limit given with --timeout, over USB, the
// dongle and the agent, with the checksum box's text, the limit in the unit
// --timeout takes, exit 4, the partial file named and nothing erased.
#include "tests/firmware/dfu_test_package.h"
#include "tests/support/cli_run.h"
#include "tests/support/fault_checks.h"
#include "tests/sim/sim_peer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include "tests/support/free_port.h"

namespace {

struct Case {
    const char *name;
    int iface; // 2 dongle, 3 agent
    QStringList simArgs;
    int rc;
    QStringList said; // each on standard error
};

// wr2sim as the row's band: on USB (iface 0), behind its dongle (2), or as
// the agent the tool starts (3, through WrenDesk.ini in `work`). Fills in
// the devices the tool looks at and its interface option.
void StartFront(int iface, const QStringList &simArgs, const QTemporaryDir &work, const QString &tracePath,
                simtest::SimProcess &sim, QString *devices, QStringList *args)
{
    *devices = work.filePath(QStringLiteral("devices"));
    if (iface == 0 || iface == 2) {
        QStringList a = QStringList{QStringLiteral("--trace"), tracePath} + simArgs;
        if (iface == 2)
            a.prepend(QStringLiteral("--dongle"));
        ASSERT_TRUE(sim.Start(a, iface == 2 ? 0 : 1));
        if (iface == 2) {
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
            *args << QStringLiteral("--interface") << QStringLiteral("dongle");
        }
        *devices = sim.DeviceDir() + QStringLiteral("/devices");
        return;
    }
    const quint16 port = FreeTcpPort();
    ASSERT_NE(port, 0);
    QFile ini(work.filePath(QStringLiteral("WrenDesk.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray agent = simtest::AgentSection(port, QStringList{QStringLiteral("--trace"), tracePath} + simArgs);
    ASSERT_FALSE(agent.isEmpty());
    ini.write(agent);
    ini.close();
    *args << QStringLiteral("--interface") << QStringLiteral("agent");
}

class CliWaitsEnd : public ::testing::TestWithParam<Case> {};

TEST_P(CliWaitsEnd, TheToolEndsErasingNothing)
{
    const Case &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    simtest::SimProcess sim;
    QString devices;
    // Long enough for three refused scans of the agent (about 4 s each).
    QStringList args{QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"),
                     QStringLiteral("20")};
    ASSERT_NO_FATAL_FAILURE(
        StartFront(c.iface, QStringList{QStringLiteral("--hours"), QStringLiteral("1")} + c.simArgs, work, tracePath,
                   sim, &devices, &args));
    args << QStringLiteral("download") << QStringLiteral("--dir") << work.filePath(QStringLiteral("out"))
         << QStringLiteral("--erase");
    QElapsedTimer took;
    took.start();
    const simtest::CliRun r = simtest::RunCli(devices, work.path(), args, 120000);
    // Ends as soon as the failure is known, not at the reply limit (the
    // connect's own timeout is 30 s; the CLI's limit here 20 s).
    EXPECT_LT(took.elapsed(), c.iface == 3 ? 19000 : 60000);
    EXPECT_EQ(r.rc, c.rc) << qPrintable(r.err);
    for (const QString &s : c.said)
        EXPECT_TRUE(r.err.contains(s)) << qPrintable(s) << "\n" << qPrintable(r.err);
    EXPECT_EQ(r.err.count(c.said.value(0)), 1) << qPrintable(r.err); // said once
    QFile trace(tracePath);
    const QByteArray traced = trace.open(QIODevice::ReadOnly) ? trace.readAll() : QByteArray();
    // "<time> <band> RX 7E <length> <code> ...": no erase (0x26) reached the band.
    static const QRegularExpression erase(QStringLiteral("RX 7E [0-9A-Fa-f]{2} [0-9A-Fa-f]{2} 26"));
    EXPECT_FALSE(QString::fromLatin1(traced).contains(erase));
    if (c.iface == 2)
        sim.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliWaitsEnd,
    ::testing::Values(
        Case{"DongleConnectFails", 2, {QStringLiteral("--dongle-connect-fail")}, 4, {QStringLiteral("no reply")}},
        Case{"DongleRefusesTheScan", 2, {QStringLiteral("--dongle-error-on"), QStringLiteral("SCAN")}, 3,
             {QStringLiteral("no band")}},
        Case{"AgentRefusesEveryScan", 3, {QStringLiteral("--agent-scan-error")}, 3,
             {QStringLiteral("BLE エージェントが要求を受け付けません。"), QStringLiteral("ERROR:No Bluetooth adapter")}},
        Case{"AgentEndsBeforeItConnects", 3, {QStringLiteral("--agent-exit-at"), QStringLiteral("start")}, 3,
             {QStringLiteral("BLE エージェントが終了しました。"), QStringLiteral("wr2sim: agent exits at start")}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// --------------------------------------------------- the band's error status

const QString kParamError = QStringLiteral("パラメータエラー!");
const QString kArgumentError = QStringLiteral("引数エラー!");
const QString kNotInThisMode = QStringLiteral("この機能は現在のモードでは利用できません。");

struct StatusCommand {
    const char *name;
    QStringList sim; // wr2sim's fault: the status the band answers with
    QStringList cli; // $FILE and $INI stand for the case's paths
    int status;
    QString text;    // what the window's error box says
    QString success; // the command's success line (standard output), or empty
    int neverSent;   // a command the host must not send after the refusal, or -1
    bool newCodes;   // the reply is of the newer set: its status has five bytes
};

// clang-format off
const StatusCommand kStatusCommands[] = {
    {"ClockSet", {"--fail", "07:03"}, {"clock", "set"}, 3, kParamError, QStringLiteral("clock\t"), -1, false},
    // Every band at once: each band's session notes its status the same way.
    {"AllClockSet", {"--fail", "07:03"}, {"--all", "clock", "set"}, 3, kParamError, QString(), -1, false},
    {"SerialSet", {"--fail", "0B:03"}, {"--ini", "$INI", "serial", "set", "WR2-0001"}, 3, kParamError,
     QStringLiteral("シリアル番号："), -1, false},
    {"TagSet", {"--fail", "2B:03"}, {"--yes", "tag", "set", "TAG-1"}, 3, kParamError, QStringLiteral("WR2の管理記号"),
     -1, true},
    {"AdvertiseSet", {"--fail", "27:02"}, {"--yes", "advertise", "set", "--id", "5"}, 2, kArgumentError,
     QStringLiteral("現在のID番号"), -1, true},
    {"ParamsSetUser", {"--fail", "21:03"}, {"params", "set", "user", "$FILE"}, 3, kParamError, QString(), -1, true},
    // A reply shorter than the record is no record: nothing is written.
    {"ParamsGetUser", {"--fail", "22:03"}, {"params", "get", "user", "-o", "$FILE"}, 3, kParamError, QString(), -1,
     true},
    {"Erase", {"--fail", "26:03"}, {"--yes", "erase"}, 3, kParamError, QStringLiteral("データ削除完了!"), -1, true},
    {"RasErase", {"--fail", "36:03"}, {"--yes", "ras", "erase"}, 3, kParamError, QStringLiteral("RAS消去完了!"), -1,
     true},
    // The reset refused: no erase follows a reset the band did not make.
    {"Reset", {"--fail", "0F:05"}, {"--yes", "reset"}, 5, kNotInThisMode, QStringLiteral("FWリセット完了!"), 0x26,
     false},
    // Over USB the band refuses real-time sensing by itself.
    {"SenseStart", {}, {"sense", "--seconds", "1"}, 5, kNotInThisMode, QString(), -1, true},
    // The switch to the bootloader refused: no image is sent.
    {"DfuChangeMode", {"--fail", "10:03"}, {"dfu", "$FILE", "--no-pacing"}, 3, kParamError, QString(), -1, false},
    // A GPS image's address refused: no block and no start follow.
    {"GpsAddress", {"--fail", "39:03"}, {"--yes", "gps-update", "--dir", "$DIR"}, 3, kParamError,
     QStringLiteral("GPS update OK."), 0x3B, true},
};
// clang-format on

struct StatusCase {
    const StatusCommand *command;
    int length; // payload bytes of the error reply; 0: the status length (1 or 5)
};

std::vector<StatusCase> StatusCases()
{
    std::vector<StatusCase> cases;
    for (const StatusCommand &c : kStatusCommands) {
        cases.push_back({&c, 0});
        if (c.newCodes)
            cases.push_back({&c, 3}); // shorter than a status
        cases.push_back({&c, 12});    // longer
    }
    return cases;
}

class CliBandStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CliBandStatus, ErrorTextAndExitOneInAReplyOfAnyLength)
{
    const StatusCommand &c = *GetParam().command;
    const int length = GetParam().length;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    const QString file = work.filePath(QStringLiteral("record.csv"));
    const QString ini = work.filePath(QStringLiteral("WrenDesk.ini"));
    const QString images = work.filePath(QStringLiteral("images"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[FlagInfo]\nFuncSnFlag=1\n");
    }
    QStringList simArgs{QStringLiteral("--hours"), QStringLiteral("0.1"),     QStringLiteral("--erase-step-ms"),
                        QStringLiteral("2"),       QStringLiteral("--trace"), tracePath};
    simArgs << c.sim;
    if (length > 0)
        simArgs << QStringLiteral("--status-length") << QString::number(length);
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start(simArgs));
    const QString devices = sim.DeviceDir() + QStringLiteral("/devices");
    const QString password = QStringLiteral("QUORN_TX482"); // the tag has its own
    auto run = [&](const QStringList &args, const QString &pw) {
        QStringList full{QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"),
                         QStringLiteral("20")};
        for (QString a : args)
            full << a.replace(QStringLiteral("$FILE"), file)
                        .replace(QStringLiteral("$INI"), ini)
                        .replace(QStringLiteral("$DIR"), images);
        return simtest::RunCli(devices, work.path(), full, 120000, pw);
    };
    if (c.cli.contains(QStringLiteral("set")) && c.cli.contains(QStringLiteral("$FILE"))) {
        // The band's own record is the file to send.
        const simtest::CliRun get = run({QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("user"),
                                         QStringLiteral("-o"), QStringLiteral("$FILE")},
                                        QString());
        ASSERT_EQ(get.rc, 0) << qPrintable(get.err);
    } else if (c.cli.first() == QLatin1String("dfu")) {
        ASSERT_TRUE(wd::fw::test::WritePackage(file, wd::fw::test::RandomImage(20000, 5), 9));
    } else if (c.cli.contains(QStringLiteral("gps-update"))) {
        // The receiver's five images, each within its flash area.
        const char *const names[] = {"ag3352_da.bin", "partition_table.bin", "bootloader.bin", "gnss_demo.bin",
                                     "gnss_config.bin"};
        const int sizes[] = {7000, 3072, 100, 20000, 100};
        ASSERT_TRUE(QDir().mkpath(images));
        for (int i = 0; i < 5; ++i) {
            QFile f(QDir(images).filePath(QLatin1String(names[i])));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(sizes[i], char('A' + i)));
        }
    }
    const bool wroteBefore = QFile::exists(file);

    const simtest::CliRun r =
        run(c.cli, c.cli.contains(QStringLiteral("tag")) ? QStringLiteral("TR7359146") : password);
    EXPECT_EQ(r.rc, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(c.text)) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("band reported status %1").arg(c.status))) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QStringLiteral("no reply"))) << qPrintable(r.err);
    if (!c.success.isEmpty()) {
        EXPECT_FALSE(r.out.contains(c.success)) << qPrintable(r.out);
        EXPECT_FALSE(r.err.contains(c.success)) << qPrintable(r.err);
    }
    EXPECT_FALSE(r.err.contains(QStringLiteral("OK!"))) << qPrintable(r.err);
    if (c.neverSent >= 0) {
        EXPECT_FALSE(simtest::HostSent(tracePath, uint8_t(c.neverSent))) << "sent after the refusal";
    }
    if (c.cli.contains(QStringLiteral("get"))) {
        EXPECT_FALSE(QFile::exists(file)) << "a file from a refused read";
    }
    if (c.cli.first() == QLatin1String("dfu")) {
        EXPECT_TRUE(wroteBefore);
        EXPECT_FALSE(r.out.contains(QStringLiteral("完了"))) << qPrintable(r.out);
        EXPECT_FALSE(sim.WaitLine(QStringLiteral("dfu "), 200).has_value()) << "the band went to its bootloader";
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CliBandStatus, ::testing::ValuesIn(StatusCases()),
                         [](const ::testing::TestParamInfo<StatusCase> &info) {
                             const StatusCase &c = info.param;
                             return std::string(c.command->name) +
                                 (c.length == 0 ? "_StatusLength" : "_Bytes" + std::to_string(c.length));
                         });

// ------------------------------------- a question answered after the limit

struct LateAnswer {
    const char *name;
    QByteArray typed;
    int rc;
    int resets; // 0x0F frames the band received
};

class CliLateAnswer : public ::testing::TestWithParam<LateAnswer> {};

TEST_P(CliLateAnswer, TheReplyLimitWaitsForTheUser)
{
    const LateAnswer &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--hours"), QStringLiteral("0.2"), QStringLiteral("--erase-step-ms"),
                           QStringLiteral("10"), QStringLiteral("--trace"), tracePath}));
    const QString devices = sim.DeviceDir() + QStringLiteral("/devices");

    simtest::CliTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    QProcess p;
    simtest::PrepareCli(p, devices, work.path());
    terminal.Attach(p);
    // One second for each reply.
    p.start(simtest::CliPath(),
            {QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"), QStringLiteral("1"),
             QStringLiteral("reset")});
    ASSERT_TRUE(p.waitForStarted());
    terminal.Started();
    QByteArray err;
    ASSERT_TRUE(simtest::WaitForErr(p, err, "[y/N]", 60000)) << err.constData();
    EXPECT_TRUE(err.contains("WR2をリセットしますか？")) << err.constData();
    // The user thinks it over for three times the reply limit.
    QThread::msleep(3000);
    ASSERT_EQ(p.state(), QProcess::Running) << "the tool gave up while the question waited: " << err.constData();
    ASSERT_TRUE(terminal.Type(c.typed));
    const simtest::CliRun r = simtest::FinishCli(p, 120000, err);
    EXPECT_EQ(r.rc, c.rc) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QStringLiteral("no reply"))) << qPrintable(r.err);
    EXPECT_EQ(simtest::HostFrames(tracePath, 0x0F), c.resets);
    if (c.rc == 0) {
        EXPECT_TRUE(r.out.contains(QStringLiteral("FWリセット完了!"))) << qPrintable(r.out);
        // Every kind was erased: a download finds nothing.
        const simtest::CliRun after = simtest::RunCli(
            devices, work.path(),
            {QStringLiteral("download"), QStringLiteral("--dir"), work.filePath(QStringLiteral("after"))});
        EXPECT_EQ(after.rc, 0) << qPrintable(after.err);
        EXPECT_TRUE(after.out.contains(QStringLiteral("the band holds no stored data"))) << qPrintable(after.out);
    } else {
        EXPECT_FALSE(simtest::HostSent(tracePath, 0x26)) << "an erase after No";
        EXPECT_TRUE(r.err.contains(QStringLiteral("FWリセットが中断されました!"))) << qPrintable(r.err);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CliLateAnswer,
                         ::testing::Values(LateAnswer{"Yes", "y\n", 0, 1}, LateAnswer{"No", "n\n", 1, 0}),
                         [](const ::testing::TestParamInfo<LateAnswer> &info) { return std::string(info.param.name); });

// ------------------------------------------- Ctrl+C while a reply is awaited

// Starts the tool with `args`, waits until `started` holds, sends it one
// SIGINT and waits for its end: `r` is the run, `tookMs` the time from the
// signal to the end.
void RunUntilThenInterrupt(QProcess &p, const QStringList &args, const std::function<bool()> &started,
                           const char *neverStarted, simtest::CliRun *r, qint64 *tookMs)
{
    p.start(simtest::CliPath(), args);
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!started() && p.state() == QProcess::Running && waited.elapsed() < 30000)
        p.waitForFinished(50);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().constData();
    ASSERT_TRUE(started()) << neverStarted;
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGINT), 0);
    QElapsedTimer took;
    took.start();
    *r = simtest::FinishCli(p, 30000);
    *tookMs = took.elapsed();
}

// What every wait ended by Ctrl+C shows: at once, 130, "interrupted", and
// never a reply limit's text.
void ExpectInterrupted(const simtest::CliRun &r, qint64 tookMs)
{
    EXPECT_LT(tookMs, 5000);
    EXPECT_EQ(r.rc, 130) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("interrupted"))) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QStringLiteral("no reply"))) << qPrintable(r.err);
}

struct StopCase {
    const char *name;
    QString drop;    // wr2sim's --drop-reply: the reply that never comes
    QStringList cli; // $FILE and $INI stand for the case's paths
    uint8_t waits;   // the command whose reply is awaited when the signal comes
    int neverSent;   // a command that must not follow, or -1
    QStringList sim = {}; // more of wr2sim's options
    int sentAfter = -1;   // the one command that must follow (sensing told to stop), or -1
};

// clang-format off
const StopCase kStopCases[] = {
    {"ParamsGet", QStringLiteral("22:1"), {"params", "get", "user"}, 0x22, -1},
    {"ParamsSet", QStringLiteral("21:1"), {"params", "set", "user", "$FILE"}, 0x21, -1},
    {"TagGet", QStringLiteral("2C:1"), {"tag", "get"}, 0x2C, -1},
    {"SerialSet", QStringLiteral("0B:1"), {"--ini", "$INI", "serial", "set", "WR2-0001"}, 0x0B, -1},
    // No erase follows a reset whose reply never came.
    {"Reset", QStringLiteral("0F:1"), {"--yes", "reset"}, 0x0F, 0x26},
    // The band may have started streaming all the same: it is told to stop.
    {"SenseStart", QStringLiteral("28:1"), {"sense"}, 0x28, -1, {"--usb-sensing"}, 0x29},
};
// clang-format on

class CliStopWhileWaiting : public ::testing::TestWithParam<StopCase> {};

TEST_P(CliStopWhileWaiting, EndsWith130AtOnceSendingNothingMore)
{
    const StopCase &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    const QString file = work.filePath(QStringLiteral("record.csv"));
    const QString ini = work.filePath(QStringLiteral("WrenDesk.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[FlagInfo]\nFuncSnFlag=1\n");
    }
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start(QStringList{QStringLiteral("--hours"), QStringLiteral("0.1"), QStringLiteral("--trace"),
                                      tracePath, QStringLiteral("--drop-reply"), c.drop} +
                          c.sim));
    const QString devices = sim.DeviceDir() + QStringLiteral("/devices");
    const QString password = c.cli.contains(QStringLiteral("tag")) ? QStringLiteral("TR7359146")
                                                                    : QStringLiteral("QUORN_TX482");
    if (c.cli.contains(QStringLiteral("$FILE"))) {
        // The band's own record is the file to send (its get is answered).
        const simtest::CliRun get = simtest::RunCli(
            devices, work.path(), {QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("user"),
                                   QStringLiteral("-o"), file});
        ASSERT_EQ(get.rc, 0) << qPrintable(get.err);
    }
    // The reply limit is far away: only the signal can end the wait.
    QStringList args{QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"),
                     QStringLiteral("60")};
    for (QString a : c.cli)
        args << a.replace(QStringLiteral("$FILE"), file).replace(QStringLiteral("$INI"), ini);
    QProcess p;
    simtest::PrepareCli(p, devices, work.path(), password);
    simtest::CliRun r;
    qint64 took = 0;
    ASSERT_NO_FATAL_FAILURE(RunUntilThenInterrupt(
        p, args, [&] { return simtest::HostSent(tracePath, c.waits); }, "the command was never sent", &r, &took));
    ExpectInterrupted(r, took);
    if (c.neverSent >= 0) {
        EXPECT_FALSE(simtest::HostSent(tracePath, uint8_t(c.neverSent))) << "sent after the stop";
    }
    if (c.sentAfter >= 0) {
        EXPECT_EQ(simtest::HostFrames(tracePath, uint8_t(c.sentAfter)), 1) << "not sent once after the stop";
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CliStopWhileWaiting, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

// ------------------------------------ Ctrl+C while a Bluetooth scan runs

// The dongle answers the scan's first line and then nothing more: only the
// signal ends the wait. Every command that scans ends with 130 at once and
// connects nothing.
struct ScanStop {
    const char *name;
    QStringList cli; // $FILE and $DIR stand for the case's paths
};

const ScanStop kScanStops[] = {
    {"Dfu", {"dfu", "$FILE", "--no-pacing"}},
    {"List", {"list"}},
    {"Download", {"download", "--dir", "$DIR"}},
};

void PrintTo(const ScanStop &c, std::ostream *os) { *os << c.name; }

class CliStopDuringScan : public ::testing::TestWithParam<ScanStop> {};

TEST_P(CliStopDuringScan, EndsWith130AtOnceConnectingNothing)
{
    const ScanStop &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    const QString file = work.filePath(QStringLiteral("update.zip"));
    ASSERT_TRUE(wd::fw::test::WritePackage(file, wd::fw::test::RandomImage(20000, 5), 9));
    simtest::SimProcess sim;
    QString devices;
    // The reply limit is far away: only the signal can end the wait.
    QStringList args{QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"), QStringLiteral("60")};
    ASSERT_NO_FATAL_FAILURE(StartFront(
        2,
        {QStringLiteral("--hours"), QStringLiteral("0.1"), QStringLiteral("--dongle-partial"), QStringLiteral("SCAN")},
        work, tracePath, sim, &devices, &args));
    for (const QString &a : c.cli)
        args << QString(a)
                    .replace(QStringLiteral("$FILE"), file)
                    .replace(QStringLiteral("$DIR"), work.filePath(QStringLiteral("out")));
    auto traced = [&] {
        QFile f(tracePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QProcess p;
    simtest::PrepareCli(p, devices, work.path());
    simtest::CliRun r;
    qint64 took = 0;
    ASSERT_NO_FATAL_FAILURE(RunUntilThenInterrupt(
        p, args, [&] { return traced().contains("AT+SCAN?"); }, "the scan never started", &r, &took));
    ExpectInterrupted(r, took);
    EXPECT_FALSE(r.err.contains(QStringLiteral("did not finish a scan"))) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_FALSE(traced().contains("AT+CON")) << "connected after the stop";
    sim.Stop();
}

INSTANTIATE_TEST_SUITE_P(Commands, CliStopDuringScan, ::testing::ValuesIn(kScanStops),
                         [](const ::testing::TestParamInfo<ScanStop> &info) { return std::string(info.param.name); });

// ---------------------------------------------- Ctrl+C during a walk

struct WalkStop {
    const char *name;
    QStringList sim;
    QStringList cli;   // $DIR stands for the case's folder
    uint8_t started;   // the walk is under way once `frames` frames of this code were
    int frames;        // sent (by the host; a code above 0x40 by the band)
    int stops;     // SIGINTs sent
    int rc;
    QString said;      // on standard error
    QString out;       // on standard output, or empty
    int neverSent;     // a command that must not follow, or -1
};

// clang-format off
const WalkStop kWalkStops[] = {
    {"EraseOnceRunsToItsEnd", {"--erase-step-ms", "700"}, {"--yes", "erase"}, 0x26, 1, 1, 0,
     QStringLiteral("stopping: the erase already started runs to its end"), QStringLiteral("データ削除完了!"), -1},
    {"EraseTwiceAbandons", {"--erase-step-ms", "700"}, {"--yes", "erase"}, 0x26, 1, 2, 130,
     QStringLiteral("interrupted: the erase was abandoned"), QString(), -1},
    {"RasEraseTwiceAbandons", {"--erase-step-ms", "3000"}, {"--yes", "ras", "erase"}, 0x36, 1, 2, 130,
     QStringLiteral("interrupted: the log's erase was abandoned"), QString(), -1},
    {"RasCollectStops", {"--hours", "24", "--chunk", "16", "--delay", "30"}, {"ras", "collect", "--dir", "$DIR"}, 0x74, 3, 1, 130,
     QStringLiteral("interrupted: the log's transfer is incomplete and nothing was erased"), QString(), 0x36},
};
// clang-format on

class CliStopDuringWalk : public ::testing::TestWithParam<WalkStop> {};

TEST_P(CliStopDuringWalk, OneStopLetsAnEraseEndTwoAbandonIt)
{
    const WalkStop &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    const QString dir = work.filePath(QStringLiteral("out"));
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start(QStringList{QStringLiteral("--hours"), QStringLiteral("0.1"), QStringLiteral("--trace"),
                                      tracePath} +
                          c.sim));
    QStringList args{QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"),
                     QStringLiteral("60")};
    for (QString a : c.cli)
        args << a.replace(QStringLiteral("$DIR"), dir);
    QProcess p;
    simtest::PrepareCli(p, sim.DeviceDir() + QStringLiteral("/devices"), work.path(), QStringLiteral("QUORN_TX482"));
    p.start(simtest::CliPath(), args);
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    auto sent = [&] {
        return c.started >= 0x40 ? simtest::BandSent(tracePath, c.started) : simtest::HostFrames(tracePath, c.started);
    };
    while (sent() < c.frames && p.state() == QProcess::Running && waited.elapsed() < 60000)
        p.waitForFinished(20);
    ASSERT_EQ(p.state(), QProcess::Running) << "the walk ended before the stop";
    QByteArray err;
    for (int i = 0; i < c.stops && p.state() == QProcess::Running; ++i) {
        // Two signals pending at once merge into one: the second goes once
        // the tool has said it is stopping.
        while (i > 0 && !err.contains("stopping") && p.state() == QProcess::Running && waited.elapsed() < 60000) {
            p.waitForFinished(20);
            err += p.readAllStandardError();
        }
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGINT), 0);
    }
    const simtest::CliRun r = simtest::FinishCli(p, 120000, err);
    EXPECT_EQ(r.rc, c.rc) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(c.said)) << qPrintable(r.err);
    if (!c.out.isEmpty()) {
        EXPECT_TRUE(r.out.contains(c.out)) << qPrintable(r.out);
    }
    EXPECT_FALSE(r.err.contains(QStringLiteral("no reply"))) << qPrintable(r.err);
    if (c.neverSent >= 0) {
        EXPECT_FALSE(simtest::HostSent(tracePath, uint8_t(c.neverSent))) << "sent after the stop";
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, CliStopDuringWalk, ::testing::ValuesIn(kWalkStops),
                         [](const ::testing::TestParamInfo<WalkStop> &info) { return std::string(info.param.name); });

// ------------------------------------------------------- a corrupted reply

struct CorruptCase {
    const char *name;
    int iface; // 0 USB, 2 dongle, 3 agent
    const char *reply; // wr2sim --corrupt-reply CODE:N
    QStringList command;
    const char *partialSuffix = nullptr; // the file the transfer had begun
};

const QStringList kDownloadCmd{QStringLiteral("download"), QStringLiteral("--dir"), QStringLiteral("$OUT"),
                               QStringLiteral("--erase")};
const QStringList kParamsCmd{QStringLiteral("params"), QStringLiteral("get"), QStringLiteral("user"),
                             QStringLiteral("-o"), QStringLiteral("$OUT/user.csv")};
const QStringList kRasCmd{QStringLiteral("ras"), QStringLiteral("collect"), QStringLiteral("--dir"),
                          QStringLiteral("$OUT")};
const QStringList kInfoCmd{QStringLiteral("info")};

const CorruptCase kCorruptCases[] = {
    {"UsbDownload", 0, "24:7", kDownloadCmd, "_1s.csv"},
    {"UsbParamsGet", 0, "22:1", kParamsCmd},
    {"UsbRasCollect", 0, "34:2", kRasCmd, "_exc.csv"},
    {"UsbInfo", 0, "0C:1", kInfoCmd},
    {"DongleDownload", 2, "24:7", kDownloadCmd, "_1s.csv"},
    {"DongleParamsGet", 2, "22:1", kParamsCmd},
    {"DongleRasCollect", 2, "34:2", kRasCmd, "_exc.csv"},
    {"AgentDownload", 3, "24:7", kDownloadCmd, "_1s.csv"},
    {"AgentParamsGet", 3, "22:1", kParamsCmd},
    {"AgentInfo", 3, "0C:1", kInfoCmd},
};

class CliCorruptReply : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CliCorruptReply, EndsAtItsTimeoutNamingThePartialFile)
{
    const CorruptCase &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tracePath = work.filePath(QStringLiteral("trace.txt"));
    const QString out = work.filePath(QStringLiteral("out"));
    simtest::SimProcess sim;
    QString devices;
    QStringList args{QStringLiteral("--lang"), QStringLiteral("ja"), QStringLiteral("--timeout"), QStringLiteral("2")};
    ASSERT_NO_FATAL_FAILURE(StartFront(c.iface,
                                       {QStringLiteral("--hours"), QStringLiteral("0.3"), QStringLiteral("--chunk"),
                                        c.command == kRasCmd ? QStringLiteral("48") : QStringLiteral("4096"),
                                        QStringLiteral("--notify-every"), QStringLiteral("0"),
                                        QStringLiteral("--corrupt-reply"), QLatin1String(c.reply)},
                                       work, tracePath, sim, &devices, &args));
    for (const QString &a : c.command)
        args << QString(a).replace(QStringLiteral("$OUT"), out);
    QElapsedTimer took;
    took.start();
    const simtest::CliRun r = simtest::RunCli(devices, work.path(), args, 120000, QStringLiteral("QUORN_TX482"));
    // A generous bound: the run ends on its own, at 2 s after the fault
    // plus the connection, far below the default reply limit's repeats.
    EXPECT_LT(took.elapsed(), 60000) << qPrintable(r.err);
    EXPECT_EQ(r.rc, 4) << qPrintable(r.err);
    EXPECT_TRUE(QFile(tracePath).size() > 0) << "the band never heard the tool";
    EXPECT_EQ(r.err.count(QStringLiteral("チェックサムエラー!")), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no reply from the band within 2 s (--timeout)"))) << qPrintable(r.err);
    EXPECT_FALSE(simtest::HostSent(tracePath, 0x26)) << "an erase after an incomplete download";
    EXPECT_FALSE(simtest::HostSent(tracePath, 0x36)) << "an erase of the RAS log";
    EXPECT_FALSE(QFile::exists(QDir(out).filePath(QStringLiteral("user.csv")))) << "a parameter file from no record";
    if (c.partialSuffix) {
        const qsizetype at = r.err.indexOf(QStringLiteral("partial file"));
        ASSERT_GE(at, 0) << "the partial file is named: " << qPrintable(r.err);
        const QString named = r.err.mid(at).section(u' ', 2, 2).section(u'\n', 0, 0).trimmed();
        EXPECT_TRUE(named.endsWith(QLatin1String(c.partialSuffix))) << qPrintable(named);
        EXPECT_TRUE(QFile::exists(named)) << qPrintable(named);
    }
    if (c.iface == 2)
        sim.Stop();
}

INSTANTIATE_TEST_SUITE_P(Commands, CliCorruptReply, ::testing::ValuesIn(kCorruptCases),
                         [](const ::testing::TestParamInfo<CorruptCase> &info) { return std::string(info.param.name); });

} // namespace
