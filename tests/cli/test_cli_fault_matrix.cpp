// wrendesk-cli against wr2sim with a fault in every transfer: the band
// vanishing when the transfer starts, in its middle and at its last frame, a
// reply corrupted, a reply never sent, the tool interrupted mid-transfer;
// over USB, the BLE dongle and the BLE agent where the transfer exists.
//
// A Bluetooth link lost mid-transfer against a band that stays in range and
// accepts the reconnection (wr2sim's --link-drop-at, --link-drop-after,
// --dfu-link-drop-at): the link exit status within 5 s of the loss, at the
// default reply timeout, and the partial file named.
//
// A reply corrupted: the checksum box's text, then the reply limit's exit
// status on its own, the partial file named.
//
// After each fault: a clear error and a non-zero exit code, no file that
// claims more than arrived (a file cut short is closed with its trailer and
// marked incomplete, or not left at all), no erase after an incomplete
// download (the simulator's trace), and a second attempt that succeeds once
// the band is plugged in again.
#include "tests/firmware/dfu_test_package.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/cli_run.h"
#include "tests/support/fault_checks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include "tests/support/free_port.h"

namespace {

enum class Front { Usb, Dongle, Agent };

// What the tool is asked to do. `files` says what a run leaves behind.
enum class Files { None, ParamFile, DataCsv, RasCsv };

struct Transfer {
    const char *name;
    QStringList args; // $DIR, $FILE and $INI stand for the row's paths
    Files files = Files::None;
};

const Transfer kParamGet[] = {
    {"params get user", {"params", "get", "user", "-o", "$FILE"}, Files::ParamFile},
    {"params get pwi", {"params", "get", "pwi", "-o", "$FILE"}, Files::ParamFile},
    {"params get sys", {"params", "get", "sys", "-o", "$FILE"}, Files::ParamFile},
    {"params get mode", {"params", "get", "mode", "-o", "$FILE"}, Files::ParamFile},
    {"params get cal", {"params", "get", "cal", "-o", "$FILE"}, Files::ParamFile},
};
const Transfer kParamSet[] = {
    {"params set user", {"params", "set", "user", "$FILE"}}, {"params set pwi", {"params", "set", "pwi", "$FILE"}},
    {"params set sys", {"params", "set", "sys", "$FILE"}},   {"params set mode", {"params", "set", "mode", "$FILE"}},
    {"params set cal", {"params", "set", "cal", "$FILE"}},
};
const Transfer kDownload{"download --erase", {"download", "--dir", "$DIR", "--erase"}, Files::DataCsv};
const Transfer kErase{"erase", {"--yes", "erase"}};
const Transfer kRasCollect{"ras collect", {"ras", "collect", "--dir", "$DIR"}, Files::RasCsv};
const Transfer kRasErase{"ras erase", {"--yes", "ras", "erase"}};
const Transfer kClock{"clock set", {"clock", "set"}};
const Transfer kSerial{"serial set", {"--ini", "$INI", "serial", "set", "WR2-0001"}};
const Transfer kReset{"reset", {"--yes", "reset"}};
const Transfer kSense{"sense", {"sense", "--seconds", "1"}};
const Transfer kGps{"gps-update", {"--yes", "gps-update", "--dir", "$DIR"}};
const Transfer kDfu{"dfu", {"dfu", "$FILE", "--no-pacing"}};

// The frame counts of the simulated band that "the last frame" needs.
constexpr const char *kLastContent = "$LAST24";
constexpr const char *kLastRas = "$LAST34";

struct Row {
    const char *name;
    Front front;
    const Transfer *what;
    QStringList faults;     // wr2sim options; kLastContent/kLastRas stand for the last reply's number
    bool succeeds = false;  // the fault does not keep the transfer from completing
    int interruptAfter = 0; // a signal once the band has sent this many frames of code `interruptCode`
    uint8_t interruptCode = 0;
    int interrupts = 1; // how many signals (a GPS update runs to its end after one)
    int signal = SIGINT;
};

// The rows. Left out, and why:
// - a fault "at the last frame" of one-frame transfers (parameters, clock,
//   serial, erase of an empty kind): the reply gets through and the transfer
//   is complete; one row (params get user, vanish at 22:1) shows that, the
//   others would repeat it;
// - interrupting one-frame transfers: nothing is under way long enough;
// - corrupted and dropped DFU responses and an interrupted update: the
//   bootloader's own faults (--dfu-wrong-crc, --dfu-silent) and the resumed
//   update are test_dfu_cli_e2e's; the matrix keeps the band vanishing at
//   the change of mode and the bootloader unplugged mid-image;
// - RAS over Bluetooth from the command line, but for the lost link: the
//   RAS walk is the download walk on other codes (covered over USB);
// - interrupting a Bluetooth download: the stop path is the one the USB rows
//   take, and wr2sim's trace runs ahead of what the tool has read over the
//   dongle, so the signal cannot be timed to land mid-download there;
// - the band vanishing as a Bluetooth download starts: the same link loss
//   as in its middle, which the dongle and agent rows keep;
// - the same fault on every parameter kind: the kinds share one table
//   (params/param_kinds.h), so each kind gets one fault, the user record all.
const Row kRows[] = {
    // Parameters, one fault per kind, every fault on the user record.
    {"get user: vanish at start", Front::Usb, &kParamGet[0], {"--vanish-at", "22:0"}},
    {"get user: vanish after its reply", Front::Usb, &kParamGet[0], {"--vanish-at", "22:1"}, true},
    {"get user: reply corrupted", Front::Usb, &kParamGet[0], {"--corrupt-reply", "22:1"}},
    {"get user: reply never sent", Front::Usb, &kParamGet[0], {"--drop-reply", "22:1"}},
    {"get pwi: vanish at start", Front::Usb, &kParamGet[1], {"--vanish-at", "38:0"}},
    {"get sys: reply corrupted", Front::Usb, &kParamGet[2], {"--corrupt-reply", "2E:1"}},
    {"get mode: vanish at start", Front::Usb, &kParamGet[3], {"--vanish-at", "32:0"}},
    {"get cal: reply never sent", Front::Usb, &kParamGet[4], {"--drop-reply", "30:1"}},
    {"set user: vanish at start", Front::Usb, &kParamSet[0], {"--vanish-at", "21:0"}},
    {"set user: reply corrupted", Front::Usb, &kParamSet[0], {"--corrupt-reply", "21:1"}},
    {"set user: reply never sent", Front::Usb, &kParamSet[0], {"--drop-reply", "21:1"}},
    {"set pwi: reply never sent", Front::Usb, &kParamSet[1], {"--drop-reply", "37:1"}},
    {"set sys: vanish at start", Front::Usb, &kParamSet[2], {"--vanish-at", "2D:0"}},
    {"set mode: reply corrupted", Front::Usb, &kParamSet[3], {"--corrupt-reply", "31:1"}},
    {"set cal: vanish at start", Front::Usb, &kParamSet[4], {"--vanish-at", "2F:0"}},
    // Stored data.
    {"download: vanish at start", Front::Usb, &kDownload, {"--vanish-at", "24:0"}},
    {"download: vanish in the middle", Front::Usb, &kDownload, {"--vanish-at", "24:7"}},
    {"download: vanish at the last frame", Front::Usb, &kDownload, {"--vanish-at", kLastContent}},
    {"download: vanish before the last end", Front::Usb, &kDownload, {"--vanish-at", "25:3"}},
    {"download: reply corrupted", Front::Usb, &kDownload, {"--corrupt-reply", "24:7"}},
    {"download: reply never sent", Front::Usb, &kDownload, {"--drop-reply", "24:7"}},
    {"download: end never answered", Front::Usb, &kDownload, {"--drop-reply", "25:2"}},
    {"download: interrupted", Front::Usb, &kDownload, {"--delay", "20"}, false, 7, 0x64},
    {"download: terminated", Front::Usb, &kDownload, {"--delay", "20"}, false, 7, 0x64, 1, SIGTERM},
    {"erase: vanish at start", Front::Usb, &kErase, {"--vanish-at", "26:0"}},
    {"erase: vanish in the middle", Front::Usb, &kErase, {"--vanish-at", "26:2"}},
    {"erase: reply corrupted", Front::Usb, &kErase, {"--corrupt-reply", "26:2"}},
    {"erase: reply never sent", Front::Usb, &kErase, {"--drop-reply", "26:2"}},
    {"ras collect: vanish at start", Front::Usb, &kRasCollect, {"--vanish-at", "34:0", "--chunk", "48"}},
    {"ras collect: vanish in the middle", Front::Usb, &kRasCollect, {"--vanish-at", "34:2", "--chunk", "48"}},
    {"ras collect: vanish at the last frame", Front::Usb, &kRasCollect, {"--vanish-at", kLastRas, "--chunk", "48"}},
    {"ras collect: reply corrupted", Front::Usb, &kRasCollect, {"--corrupt-reply", "34:2", "--chunk", "48"}},
    {"ras collect: reply never sent", Front::Usb, &kRasCollect, {"--drop-reply", "34:2", "--chunk", "48"}},
    {"ras erase: vanish at start", Front::Usb, &kRasErase, {"--vanish-at", "36:0"}},
    {"ras erase: reply never sent", Front::Usb, &kRasErase, {"--drop-reply", "36:1"}},
    // Identity, clock, reset.
    {"clock: vanish at start", Front::Usb, &kClock, {"--vanish-at", "07:0"}},
    {"clock: reply corrupted", Front::Usb, &kClock, {"--corrupt-reply", "07:1"}},
    {"clock: reply never sent", Front::Usb, &kClock, {"--drop-reply", "07:1"}},
    {"serial: vanish at start", Front::Usb, &kSerial, {"--vanish-at", "0B:0"}},
    {"serial: reply never sent", Front::Usb, &kSerial, {"--drop-reply", "0B:1"}},
    {"reset: vanish at start", Front::Usb, &kReset, {"--vanish-at", "0F:0"}},
    {"reset: vanish before its erase", Front::Usb, &kReset, {"--vanish-at", "26:0"}},
    {"reset: erase reply never sent", Front::Usb, &kReset, {"--drop-reply", "26:2"}},
    {"reset: reply corrupted", Front::Usb, &kReset, {"--corrupt-reply", "0F:1"}},
    // A reply the band sends twice: the reset runs once and its erase walk
    // keeps one request per answer, so every kind ends erased.
    {"reset: acknowledgement repeated", Front::Usb, &kReset, {"--repeat-reply", "0F"}, true},
    {"reset: storage table repeated", Front::Usb, &kReset, {"--repeat-reply", "23"}, true},
    // Live sensing: a record corrupted is a record lost, the stream goes on.
    {"sense: vanish at start", Front::Usb, &kSense, {"--vanish-at", "28:0", "--usb-sensing"}},
    {"sense: vanish in the middle", Front::Usb, &kSense, {"--vanish-at", "2A:2", "--usb-sensing"}},
    {"sense: start reply never sent", Front::Usb, &kSense, {"--drop-reply", "28:1", "--usb-sensing"}},
    {"sense: record corrupted", Front::Usb, &kSense, {"--corrupt-reply", "2A:1", "--usb-sensing"}, true},
    // Firmware and GPS receiver.
    {"dfu: vanish at change mode", Front::Usb, &kDfu, {"--vanish-at", "10:0"}},
    {"dfu: unplugged mid-image", Front::Usb, &kDfu, {"--dfu-bank", "dual", "--dfu-unplug-at", "12000"}},
    {"gps: vanish at start", Front::Usb, &kGps, {"--vanish-at", "39:0"}},
    {"gps: vanish in the middle", Front::Usb, &kGps, {"--vanish-at", "3A:2"}},
    {"gps: vanish at the last progress", Front::Usb, &kGps, {"--vanish-at", "3B:3"}},
    {"gps: reply corrupted", Front::Usb, &kGps, {"--corrupt-reply", "3A:2"}},
    {"gps: reply never sent", Front::Usb, &kGps, {"--drop-reply", "3A:2"}},
    {"gps: interrupted twice", Front::Usb, &kGps, {"--delay", "50"}, false, 2, 0x7A, 2},
    {"gps: interrupted once runs to its end", Front::Usb, &kGps, {"--delay", "20"}, true, 2, 0x7A},
    // Through the BLE dongle.
    {"dongle get user: vanish at start", Front::Dongle, &kParamGet[0], {"--vanish-at", "22:0"}},
    {"dongle get user: reply never sent", Front::Dongle, &kParamGet[0], {"--drop-reply", "22:1"}},
    {"dongle download: vanish in the middle", Front::Dongle, &kDownload, {"--vanish-at", "24:7"}},
    {"dongle download: vanish at the last frame", Front::Dongle, &kDownload, {"--vanish-at", kLastContent}},
    {"dongle download: reply corrupted", Front::Dongle, &kDownload, {"--corrupt-reply", "24:7"}},
    {"dongle download: reply never sent", Front::Dongle, &kDownload, {"--drop-reply", "24:7"}},
    {"dongle sense: vanish in the middle", Front::Dongle, &kSense, {"--vanish-at", "2A:2"}},
    {"dongle gps: vanish in the middle", Front::Dongle, &kGps, {"--vanish-at", "3A:2"}},
    // DFU over Bluetooth: the band's link lost as it switches, the target's mid-image.
    {"dongle dfu: vanish at change mode", Front::Dongle, &kDfu, {"--vanish-at", "10:0"}},
    {"dongle dfu: target lost mid-image", Front::Dongle, &kDfu, {"--dfu-bank", "dual", "--dfu-unplug-at", "12000"}},
    // Through the BLE agent (the tool starts wr2sim --agent itself).
    {"agent get user: reply never sent", Front::Agent, &kParamGet[0], {"--drop-reply", "22:1"}},
    {"agent download: vanish in the middle", Front::Agent, &kDownload, {"--vanish-at", "24:7"}},
    {"agent download: vanish at the last frame", Front::Agent, &kDownload, {"--vanish-at", kLastContent}},
    {"agent download: reply corrupted", Front::Agent, &kDownload, {"--corrupt-reply", "24:7"}},
    {"agent download: reply never sent", Front::Agent, &kDownload, {"--drop-reply", "24:7"}},
    {"agent sense: vanish in the middle", Front::Agent, &kSense, {"--vanish-at", "2A:2"}},
    {"agent dfu: target lost mid-image", Front::Agent, &kDfu, {"--dfu-unplug-at", "12000"}},
    // A Bluetooth link lost, the band still in range and connectable: every
    // transfer over the dongle and over the agent. Behind the dongle the
    // bootloader is dual-bank and left idle (--dfu-idle-ms) so that the band
    // comes back with its old image for the retry; the agent's retry starts a
    // fresh agent.
    {"dongle download: link lost in the middle", Front::Dongle, &kDownload, {"--link-drop-at", "24:7"}},
    {"dongle get user: link lost at start", Front::Dongle, &kParamGet[0], {"--link-drop-at", "22:0"}},
    {"dongle ras collect: link lost in the middle", Front::Dongle, &kRasCollect,
     {"--link-drop-at", "34:2", "--chunk", "48"}},
    {"dongle dfu: link lost mid-image", Front::Dongle, &kDfu,
     {"--dfu-link-drop-at", "12000", "--dfu-idle-ms", "1500", "--dfu-bank", "dual"}},
    {"dongle gps: link lost in the middle", Front::Dongle, &kGps, {"--link-drop-at", "3A:2"}},
    {"dongle sense: link lost in the middle", Front::Dongle, &kSense, {"--link-drop-at", "2A:2"}},
    {"agent download: link lost in the middle", Front::Agent, &kDownload, {"--link-drop-at", "24:7"}},
    {"agent get user: link lost at start", Front::Agent, &kParamGet[0], {"--link-drop-at", "22:0"}},
    {"agent ras collect: link lost in the middle", Front::Agent, &kRasCollect,
     {"--link-drop-at", "34:2", "--chunk", "48"}},
    {"agent dfu: link lost mid-image", Front::Agent, &kDfu, {"--dfu-link-drop-at", "12000"}},
    {"agent gps: link lost in the middle", Front::Agent, &kGps, {"--link-drop-at", "3A:2"}},
    {"agent sense: link lost in the middle", Front::Agent, &kSense, {"--link-drop-at", "2A:2"}},
};

// Whether the row drops a Bluetooth link and leaves the band in range.
bool DropsLink(const Row &row)
{
    for (const QString &f : row.faults)
        if (f.startsWith(QLatin1String("--link-drop")) || f == QLatin1String("--dfu-link-drop-at"))
            return true;
    return false;
}

using simtest::CliRun;

// The simulated band's shape, the same for every row.
const QStringList kBand{"--hours",        "0.3", "--chunk",      "4096", "--erase-step-ms",  "2",
                        "--gps-step-ms",  "20",  "--restart-ms", "300",  "--vanish-back-ms", "300",
                        "--notify-every", "0"};

class CliFaultMatrix : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        row = GetParam();
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        file = work.filePath(QStringLiteral("record.csv"));
        ini = work.filePath(QStringLiteral("WrenDesk.ini"));
        WriteIni(row.faults);
    }

    QString Arg(const QString &a, const QString &dir) const
    {
        QString s = a;
        s.replace(QStringLiteral("$DIR"), dir)
            .replace(QStringLiteral("$FILE"), file)
            .replace(QStringLiteral("$INI"), ini);
        return s;
    }

    // The last content reply of a whole download, or of the RAS log.
    QString LastFrame(const QString &code) const
    {
        // The band as this row shapes it (--chunk), without the fault.
        QStringList shape = kBand;
        for (qsizetype i = 0; i + 1 < row.faults.size(); ++i)
            if (row.faults[i] == QLatin1String("--chunk"))
                shape << row.faults[i] << row.faults[i + 1];
        QProcess p;
        p.start(simtest::SimPath(), shape + QStringList{QStringLiteral("--summary")});
        p.waitForFinished(60000);
        const QJsonObject band = QJsonDocument::fromJson(p.readAllStandardOutput())
                                     .object()[QStringLiteral("bands")]
                                     .toArray()[0]
                                     .toObject();
        int n = 0;
        if (code == QLatin1String("34"))
            n = band[QStringLiteral("ras")].toObject()[QStringLiteral("chunk_count")].toInt();
        else
            for (const QJsonValue &k : band[QStringLiteral("kinds")].toArray())
                n += k.toObject()[QStringLiteral("chunk_count")].toInt();
        return QStringLiteral("%1:%2").arg(code).arg(n);
    }

    QStringList SimArgs(const QStringList &faults) const
    {
        QStringList args = kBand;
        args << QStringLiteral("--trace") << tracePath;
        for (const QString &f : faults)
            args << (f == QLatin1String(kLastContent)   ? LastFrame(QStringLiteral("24"))
                         : f == QLatin1String(kLastRas) ? LastFrame(QStringLiteral("34"))
                                                        : f);
        if (row.front == Front::Dongle)
            args << QStringLiteral("--dongle");
        return args;
    }

    // The configuration: the serial number may be written; over the agent,
    // the agent is wr2sim with the row's faults (or none for the retry).
    void WriteIni(const QStringList &faults)
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text("[FlagInfo]\nFuncSnFlag=1\n");
        if (row.front == Front::Agent) {
            const quint16 port = FreeTcpPort();
            ASSERT_NE(port, 0);
            const QByteArray agent = simtest::AgentSection(port, SimArgs(faults));
            ASSERT_FALSE(agent.isEmpty());
            text += agent;
        }
        f.write(text);
    }

    void StartSim()
    {
        if (row.front == Front::Agent)
            return;
        ASSERT_TRUE(sim.Start(SimArgs(row.faults), row.front == Front::Dongle ? 0 : 1));
        if (row.front == Front::Dongle) {
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
        }
    }

    // Frames of `code` the band sent so far (the trace).
    int SentFrames(uint8_t code) const { return simtest::BandSent(tracePath, code); }

    bool HostSent(uint8_t code) const { return simtest::HostSent(tracePath, code); }
    int HostFrames(uint8_t code) const { return simtest::HostFrames(tracePath, code); }

    bool TraceHas(const char *text) const
    {
        QFile f(tracePath);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
    }

    // `faulted`: the run that meets the fault, with a short reply timeout.
    CliRun Cli(const Transfer &t, const QString &dir, bool faulted, bool interrupt = false)
    {
        QStringList args;
        if (row.front != Front::Usb)
            args << QStringLiteral("--interface")
                 << (row.front == Front::Dongle ? QStringLiteral("dongle") : QStringLiteral("agent"));
        // A reply never sent is noticed after a second, not ten; the other
        // runs keep the default, which a slow (sanitizer) build needs. A
        // lost link must end the run at once, whatever the reply timeout.
        if (faulted && !DropsLink(row))
            args << QStringLiteral("--timeout") << QStringLiteral("1");
        args << QStringLiteral("-q");
        if (row.front == Front::Agent)
            args << QStringLiteral("--ini") << ini;
        for (const QString &a : t.args)
            args << Arg(a, dir);
        if (row.front == Front::Agent && args.count(QStringLiteral("--ini")) > 1) {
            const qsizetype second = args.lastIndexOf(QStringLiteral("--ini"));
            args.remove(second, 2);
        }
        QProcess p;
        // The same password opens the PWI record and the serial number.
        simtest::PrepareCli(p, sim.DeviceDir() + QStringLiteral("/devices"), work.path(),
                            QStringLiteral("QUORN_TX482"));
        p.start(simtest::CliPath(), args);
        QByteArray err;
        if (faulted && DropsLink(row)) {
            // From the moment the band's side drops the link to the tool's exit.
            QElapsedTimer waited, sinceLoss;
            waited.start();
            while (p.state() != QProcess::NotRunning && waited.elapsed() < 120000) {
                p.waitForFinished(20);
                err += p.readAllStandardError();
                if (!sinceLoss.isValid() && TraceHas("link dropped"))
                    sinceLoss.start();
            }
            msSinceLoss = sinceLoss.isValid() ? sinceLoss.elapsed() : -1;
        }
        if (interrupt) {
            p.waitForStarted();
            QElapsedTimer waited;
            waited.start();
            while (SentFrames(row.interruptCode) < row.interruptAfter && p.state() == QProcess::Running &&
                   waited.elapsed() < 60000)
                p.waitForFinished(20);
            const qint64 pid = p.processId();
            EXPECT_TRUE(p.state() == QProcess::Running && pid > 0) << "the transfer ended before the interrupt";
            for (int i = 0; i < row.interrupts && p.state() == QProcess::Running && pid > 0; ++i) {
                // Two SIGINTs pending at once merge into one: the next goes
                // once the tool has said it is stopping.
                while (i > 0 && !err.contains("stopping") && p.state() == QProcess::Running &&
                       waited.elapsed() < 60000) {
                    p.waitForFinished(20);
                    err += p.readAllStandardError();
                }
                ::kill(static_cast<pid_t>(pid), row.signal);
            }
        }
        return simtest::FinishCli(p, 120000, err);
    }

    // What a run left behind, against what the complete retry wrote.
    void CheckFiles(const QString &cutDir, const QString &fullDir, bool completed)
    {
        if (row.what->files == Files::ParamFile) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll().count("\r\n"), 3) << "header, values, trailer";
            return;
        }
        if (row.what->files != Files::DataCsv && row.what->files != Files::RasCsv)
            return;
        simtest::ExpectCutFilesTrue(cutDir, fullDir, row.what->files == Files::DataCsv ? 4 : 1, completed);
    }

    void PrepareInputs()
    {
        if (row.what == &kGps) {
            static const char *const names[] = {"ag3352_da.bin", "partition_table.bin", "bootloader.bin",
                                                "gnss_demo.bin", "gnss_config.bin"};
            const int sizes[] = {7000, 3072, 100, 20000, 100};
            ASSERT_TRUE(QDir().mkpath(inputDir));
            for (int i = 0; i < 5; ++i) {
                QFile f(QDir(inputDir).filePath(QLatin1String(names[i])));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(sizes[i], char('A' + i)));
            }
        } else if (row.what == &kDfu) {
            ASSERT_TRUE(wd::fw::test::WritePackage(file, wd::fw::test::RandomImage(20000, 5), 9));
        }
        for (int k = 0; k < 5; ++k) {
            if (row.what != &kParamSet[k])
                continue;
            // The band's own record, as `params get` writes it, is the file to send.
            const CliRun r = Cli(kParamGet[k], QString(), false);
            ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
        }
    }

    Row row;
    QTemporaryDir work;
    simtest::SimProcess sim;
    QString tracePath, file, ini;
    qint64 msSinceLoss = -1; // a link-drop row's faulted run: its exit after the loss
    QString inputDir = work.filePath(QStringLiteral("images"));
};

TEST_P(CliFaultMatrix, FailsCleanlyAndTheRetrySucceeds)
{
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_NO_FATAL_FAILURE(PrepareInputs());
    const QString cutDir = row.what == &kGps ? inputDir : work.filePath(QStringLiteral("cut"));
    const CliRun cut = Cli(*row.what, cutDir, true, row.interruptAfter > 0);
    if (row.succeeds) {
        EXPECT_EQ(cut.rc, 0) << qPrintable(cut.err);
    } else {
        EXPECT_NE(cut.rc, 0) << "a fault must not end as success";
        if (row.interruptAfter > 0) {
            EXPECT_EQ(cut.rc, 130) << "an interrupted run: " << qPrintable(cut.err);
        } else {
            EXPECT_TRUE(cut.rc == 1 || cut.rc == 4) << "rc " << cut.rc << ": " << qPrintable(cut.err);
        }
        EXPECT_FALSE(cut.err.trimmed().isEmpty()) << "a clear error on standard error; output: " << qPrintable(cut.out);
    }
    if (DropsLink(row)) {
        EXPECT_GE(msSinceLoss, 0) << "the link never dropped";
        EXPECT_LT(msSinceLoss, 5000) << "the tool went on waiting after the link was lost: " << qPrintable(cut.err);
        EXPECT_EQ(cut.rc, 4) << qPrintable(cut.err);
        if (row.what->files == Files::DataCsv || row.what->files == Files::RasCsv) {
            const qsizetype at = cut.err.indexOf(QStringLiteral("partial file"));
            ASSERT_GE(at, 0) << "the partial file is named: " << qPrintable(cut.err);
            const QString named = cut.err.mid(at).section(u' ', 2, 2).section(u'\n', 0, 0).trimmed();
            EXPECT_TRUE(QFile::exists(named)) << qPrintable(named);
        }
    }
    if (row.faults.contains(QStringLiteral("--corrupt-reply")) && !row.succeeds) {
        // The reply was dropped with its box; the run ends at its reply limit
        // on its own, naming what it had begun to write.
        EXPECT_EQ(cut.rc, 4) << qPrintable(cut.err);
        EXPECT_TRUE(cut.err.contains(QStringLiteral("チェックサムエラー!"))) << qPrintable(cut.err);
        if (row.what->files == Files::DataCsv || row.what->files == Files::RasCsv) {
            const qsizetype at = cut.err.indexOf(QStringLiteral("partial file"));
            ASSERT_GE(at, 0) << "the partial file is named: " << qPrintable(cut.err);
            const QString named = cut.err.mid(at).section(u' ', 2, 2).section(u'\n', 0, 0).trimmed();
            EXPECT_TRUE(QFile::exists(named)) << qPrintable(named);
        }
    }
    if (row.what == &kDownload && !row.succeeds) {
        EXPECT_FALSE(HostSent(0x26)) << "an erase frame after an incomplete download";
    }
    if (row.what == &kRasCollect) {
        EXPECT_FALSE(HostSent(0x36));
    }
    // (A lost link stops the band's stream with the link.)
    if (row.what == &kSense && !row.faults.contains(QStringLiteral("--vanish-at")) && !DropsLink(row)) {
        EXPECT_TRUE(HostSent(0x29)) << "the band is told to stop streaming, also after a timeout";
    }
    if (row.what == &kReset && row.succeeds) {
        EXPECT_EQ(HostFrames(0x0F), 1) << "one reset, one question";
        // Nothing is left on the band: a download finds no data.
        const QString afterDir = work.filePath(QStringLiteral("after"));
        const CliRun after = Cli(kDownload, afterDir, false);
        EXPECT_EQ(after.rc, 0) << qPrintable(after.err);
        EXPECT_TRUE(simtest::FilesByKind(afterDir).isEmpty()) << "a kind left unerased after the reset";
    }

    // The band is plugged in again (over the agent: a fresh agent without
    // the fault); the same command now succeeds.
    if (row.front == Front::Agent) {
        ASSERT_NO_FATAL_FAILURE(WriteIni({}));
    } else if (row.faults.contains(QStringLiteral("--vanish-at"))) {
        QThread::msleep(400);
    } else if (DropsLink(row) && row.what == &kDfu && row.front == Front::Dongle) {
        // The bootloader, still in range, gives up once left idle; the band
        // is back after its restart.
        QElapsedTimer waited;
        waited.start();
        while (!TraceHas("dfu idle for") && waited.elapsed() < 20000)
            QThread::msleep(50);
        QThread::msleep(600);
    }
    if (row.what->files == Files::ParamFile && !row.succeeds) {
        EXPECT_FALSE(QFile::exists(file)) << "no parameter file from a failed read";
    }
    const QString fullDir = row.what == &kGps ? inputDir : work.filePath(QStringLiteral("full"));
    CliRun again = Cli(*row.what, fullDir, false);
    if (again.rc == 3 && row.front != Front::Agent) {
        // The band may still be on its way back.
        QThread::msleep(1500);
        again = Cli(*row.what, fullDir, false);
    }
    EXPECT_EQ(again.rc, 0) << "the second attempt: " << qPrintable(again.err);
    CheckFiles(cutDir, fullDir, row.succeeds);
}

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, CliFaultMatrix, ::testing::ValuesIn(kRows),
                         simtest::RowName<::testing::TestParamInfo<Row>>);

} // namespace
