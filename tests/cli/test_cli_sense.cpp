// wrendesk-cli sense against the real simulator: records on standard output
// as they arrive, and the band never left streaming, whether the run ends by
// time, by the band, by Ctrl+C or by a closed pipe.
#include "tests/support/cli_run.h"
#include "tests/sim/sim_peer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

namespace {

// Runs the tool against a streaming simulator and then judges from the trace whether the band was
// told to stop, and how often.
class CliSense : public ::testing::Test {
protected:
    void StartSim(QStringList extra = {})
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        // A band that streams over USB (--usb-sensing): these runs reach it on its pseudo-terminal.
        extra << QStringLiteral("--hours") << QStringLiteral("0.5") << QStringLiteral("--trace") << tracePath
              << QStringLiteral("--usb-sensing");
        ASSERT_TRUE(sim.Start(extra)) << "wr2sim did not start: " << qPrintable(simtest::SimPath());
    }

    // Without a program this starts the tool as "sense" plus args. With one, args is ignored and
    // only programArgs count, but the process gets the same device and work directories, so a
    // shell can start the tool in turn.
    void Launch(QProcess &p, const QStringList &args, const QString &program = QString(),
                const QStringList &programArgs = {})
    {
        simtest::PrepareCli(p, sim.DeviceDir() + QStringLiteral("/devices"), work.path());
        if (program.isEmpty())
            p.start(simtest::CliPath(), QStringList{QStringLiteral("sense")} + args);
        else
            p.start(program, programArgs);
        ASSERT_TRUE(p.waitForStarted());
    }

    // Codes of the frames the host sent, and the code of the band's last frame.
    QList<int> HostCodes(int *lastBandCode = nullptr) const
    {
        // The trace is written from the band's side: RX is a frame from the host, TX one from the
        // band. The host's codes stay in order. *lastBandCode is left alone when there is no TX
        // line, so callers set it to 0 first.
        QList<int> codes;
        QFile f(tracePath);
        if (!f.open(QIODevice::ReadOnly))
            return codes;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 7)
                continue;
            const int code = int(parts[6].toUInt(nullptr, 16));
            if (parts[2] == "RX")
                codes << code;
            else if (parts[2] == "TX" && lastBandCode)
                *lastBandCode = code;
        }
        return codes;
    }

    QTemporaryDir work;
    simtest::SimProcess sim;
    QString tracePath;
};

} // namespace

TEST_F(CliSense, TimedRunWritesEveryKindAndStopsTheBand)
{
    StartSim();
    QProcess p;
    Launch(p,
           {QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--motion"), QStringLiteral("--format"),
            QStringLiteral("jsonl")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    int seconds = 0, motion = 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Text that is not a JSON object parses to an empty one, so this catches a torn or mixed
        // line as well.
        ASSERT_FALSE(o.isEmpty()) << line.toStdString();
        if (o[QStringLiteral("record")] == QStringLiteral("second")) {
            ++seconds;
            EXPECT_TRUE(o[QStringLiteral("Temperature")].isDouble());
            EXPECT_EQ(o[QStringLiteral("Time_stamp")].toString().size(), 19);
        } else if (o[QStringLiteral("record")] == QStringLiteral("motion")) {
            ++motion;
            EXPECT_TRUE(o[QStringLiteral("GyroY")].isDouble());
        }
    }
    // Lower bounds only, as part of the two seconds can pass before the first record. Six motion
    // lines are two motion records of three samples each.
    EXPECT_GE(seconds, 1);
    EXPECT_GE(motion, 6);
    EXPECT_EQ(motion % 3, 0) << "three samples per motion record";
    int last = 0;
    const QList<int> codes = HostCodes(&last);
    EXPECT_EQ(codes.count(0x28), 1);
    EXPECT_EQ(codes.count(0x29), 1);
    // The trace keeps the order of the frames, so a record streamed after the answer to the stop
    // would be the last frame in place of 0x69.
    EXPECT_EQ(last, 0x69) << "nothing streams after the stop";
}

TEST_F(CliSense, ClosedPipeAndInterruptStopTheBand)
{
    StartSim();
    {
        // `| head -n 2`; the tool's exit status goes to a file.
        const QString rcFile = work.filePath(QStringLiteral("rc"));
        QProcess p;
        // With sh -c the first argument after the script is $0, here the tool, and the next is $1,
        // the file for the status. The braces keep $? the tool's own, because the status of the
        // whole pipeline would be that of head. Once head has its two lines and exits, the tool
        // writes into a closed pipe, and that must count as a normal end.
        Launch(p, {}, QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("{ \"$0\" sense; echo $? > \"$1\"; } | head -n 2"),
                QStringLiteral(WD_BINARY_DIR "/cli/wrendesk-cli"), rcFile});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.readAllStandardOutput().count('\n'), 2);
        QFile rc(rcFile);
        ASSERT_TRUE(rc.open(QIODevice::ReadOnly));
        EXPECT_EQ(rc.readAll().trimmed(), "0");
    }
    // The trace covers the whole life of the simulator, so counts add up over the runs: one stop
    // after this block, two after the next.
    EXPECT_EQ(HostCodes().count(0x29), 1);
    {
        QProcess p; // Ctrl+C
        Launch(p, {QStringLiteral("--format"), QStringLiteral("csv")});
        // The signal must not come before the tool has begun its output, or the run would end
        // without the header line checked below.
        ASSERT_TRUE(p.waitForReadyRead(20000));
        ::kill(pid_t(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // An interrupt is an ordinary way to end sense, so the status is 0, unlike the 130 of an
        // interrupted download.
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().startsWith("record,Time_stamp,Average_pulse,"));
    }
    int last = 0;
    EXPECT_EQ(HostCodes(&last).count(0x29), 2);
    EXPECT_EQ(last, 0x69);
}

TEST_F(CliSense, BandEndingTheStreamEndsTheRunWithItsMessage)
{
    // The simulator ends the stream by itself here, so the run has no time limit and gets no
    // signal: if the tool missed the band's message, the wait below would run out.
    StartSim({QStringLiteral("--stream-fault"), QStringLiteral("battery-low"), QStringLiteral("--stream-fault-after"),
              QStringLiteral("1")});
    QProcess p;
    Launch(p, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Not 0, although the tool ends in good order: the band broke off the run, and a script has to
    // be able to tell.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                    .contains(QStringLiteral("電池残量不足であるため、ご利用できません。")));
    EXPECT_EQ(HostCodes().count(0x29), 0) << "the band had already stopped";
}
