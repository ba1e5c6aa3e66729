// The real window (main frame, engine, device manager, views) against wr2sim
// with a fault in each transfer the window offers: the band vanishing when the
// transfer starts, in its middle and at its last frame, a reply corrupted, a
// reply never sent, the window closed mid-transfer; over USB, the BLE dongle
// and the BLE agent where the window offers the transfer (stored data is
// offered over USB only); over the dongle and the agent the Bluetooth link
// lost with the band still in range, in a parameter transfer, the system log
// and the GPS update (the window in its GPS download mode).
//
// After each fault: the window is back at a state its menus tell truly (not
// busy, the device list and the active band as they are, every menu command
// enabled as the rules say for that state), no file claims more than
// arrived, no erase was sent after an incomplete download, and the same
// transfer then succeeds. After a lost link the list is back within 5 s
// with the report of that transfer.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "app/password_prompt.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "data/form_data_views.h"
#include "firmware/dlg_gps_download.h"
#include "params/form_param_user.h"
#include "params/param_form.h"
#include "params/param_views.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/fault_checks.h"
#include "tests/support/window_on_sim.h"
#include "transport/ble_dongle_link.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"
#include "tests/support/free_port.h"

namespace {

using simtest::ReadFile;
using simtest::RecordingBoxes;

constexpr int kWaitMs = 30000;
constexpr int kHeightBox = 1015; // the user view's height, 170 cm on the simulated band
// After a lost link the list is back (a GPS run ended) within this.
constexpr int kLinkLossBoundMs = 5000;

enum class Front { Usb, Dongle, Agent };
// Ras: the system log collected ("RAS収集"). Gps: the window in its GPS
// download mode, whose run starts when the band is connected.
enum class Op { Download, Erase, UserGet, UserSave, Ras, Gps };
// How the fault ends for the user: the band goes (and comes back), or the
// transfer stops with a message, or nothing more comes and the user closes
// the window.
enum class Ends { Vanished, Message, CloseWindow, NoReply, LinkLost };

struct Row {
    const char *name;
    Front front;
    Op op;
    QStringList faults; // "$LAST" stands for the number of the download's last content reply
    Ends ends;
    int closeAfterContent = 0; // close the window once this many content replies went out
};

// Left out, and why: faults at the last frame of one-frame transfers (the
// reply gets through, the transfer is complete); the other parameter kinds,
// identity, clock and reset views (the same engine path as the user record:
// one command, one acknowledgement, and the CLI matrix covers their codes);
// the RAS log in the window (behind the administrator password and its
// collect button; the same walk as the download on other codes, covered with
// every fault by the CLI matrix); live sensing, the firmware update and the
// GPS download in the window but for their lost links
// (their own end-to-end tests drive the refusal paths; the CLI matrix adds
// the band vanishing and replies lost); stored data over Bluetooth (the
// window does not offer it there).
// The Bluetooth link lost with the band still in range: every transfer the
// window offers over Bluetooth but the firmware update, whose lost link
// (to the band and to its bootloader, over the dongle and the agent)
// test_dfu_ble_window_e2e drives with the same checks and its own report
// ("DFU Device PlugOut!").
const Row kRows[] = {
    {"download: vanish at start", Front::Usb, Op::Download, {"--vanish-at", "24:0"}, Ends::Vanished},
    {"download: vanish in the middle", Front::Usb, Op::Download, {"--vanish-at", "24:7"}, Ends::Vanished},
    {"download: vanish at the last frame", Front::Usb, Op::Download, {"--vanish-at", "$LAST"}, Ends::Vanished},
    {"download: reply corrupted", Front::Usb, Op::Download, {"--corrupt-reply", "24:7"}, Ends::Message},
    {"download: end reply corrupted", Front::Usb, Op::Download, {"--corrupt-reply", "25:1"}, Ends::Message},
    {"download: reply never sent", Front::Usb, Op::Download, {"--drop-reply", "24:7"}, Ends::CloseWindow},
    {"download: window closed", Front::Usb, Op::Download, {"--delay", "20"}, Ends::CloseWindow, 7},
    {"erase: vanish in the middle", Front::Usb, Op::Erase, {"--vanish-at", "26:2"}, Ends::Vanished},
    {"erase: reply never sent", Front::Usb, Op::Erase, {"--drop-reply", "26:2"}, Ends::CloseWindow},
    {"user get: vanish at start", Front::Usb, Op::UserGet, {"--vanish-at", "22:0"}, Ends::Vanished},
    {"user get: reply corrupted", Front::Usb, Op::UserGet, {"--corrupt-reply", "22:1"}, Ends::Message},
    {"user get: reply never sent", Front::Usb, Op::UserGet, {"--drop-reply", "22:1"}, Ends::CloseWindow},
    {"user save: vanish at start", Front::Usb, Op::UserSave, {"--vanish-at", "21:0"}, Ends::Vanished},
    {"user save: reply never sent", Front::Usb, Op::UserSave, {"--drop-reply", "21:1"}, Ends::CloseWindow},
    {"dongle user get: vanish at start", Front::Dongle, Op::UserGet, {"--vanish-at", "22:0"}, Ends::Vanished},
    {"dongle user get: reply corrupted", Front::Dongle, Op::UserGet, {"--corrupt-reply", "22:1"}, Ends::Message},
    {"dongle user get: reply never sent", Front::Dongle, Op::UserGet, {"--drop-reply", "22:1"}, Ends::CloseWindow},
    {"dongle user save: vanish at start", Front::Dongle, Op::UserSave, {"--vanish-at", "21:0"}, Ends::Vanished},
    {"agent user get: vanish at start", Front::Agent, Op::UserGet, {"--vanish-at", "22:0"}, Ends::Vanished},
    {"agent user get: reply never sent", Front::Agent, Op::UserGet, {"--drop-reply", "22:1"}, Ends::CloseWindow},
    // The same replies waited for past the reply limit: the window says the
    // band did not answer and the list comes back, with the band still there.
    {"download: no reply within the limit", Front::Usb, Op::Download, {"--drop-reply", "24:7"}, Ends::NoReply},
    {"erase: no reply within the limit", Front::Usb, Op::Erase, {"--drop-reply", "26:2"}, Ends::NoReply},
    {"user get: no reply within the limit", Front::Usb, Op::UserGet, {"--drop-reply", "22:1"}, Ends::NoReply},
    {"dongle user get: no reply within the limit", Front::Dongle, Op::UserGet, {"--drop-reply", "22:1"},
     Ends::NoReply},
    // A reply that failed its checksum is no reply either: after the box,
    // the limit brings the list back, usable, and the retry succeeds.
    {"download: corrupted, then the limit", Front::Usb, Op::Download, {"--corrupt-reply", "24:7"}, Ends::NoReply},
    {"user get: corrupted, then the limit", Front::Usb, Op::UserGet, {"--corrupt-reply", "22:1"}, Ends::NoReply},
    {"dongle user get: corrupted, then the limit", Front::Dongle, Op::UserGet, {"--corrupt-reply", "22:1"},
     Ends::NoReply},
    {"agent user get: corrupted, then the limit", Front::Agent, Op::UserGet, {"--corrupt-reply", "22:1"},
     Ends::NoReply},
    // The Bluetooth link lost, the band still in range and connectable.
    {"dongle user get: link lost", Front::Dongle, Op::UserGet, {"--link-drop-at", "22:0"}, Ends::LinkLost},
    {"dongle user save: link lost", Front::Dongle, Op::UserSave, {"--link-drop-at", "21:0"}, Ends::LinkLost},
    {"agent user get: link lost", Front::Agent, Op::UserGet, {"--link-drop-at", "22:0"}, Ends::LinkLost},
    {"agent user save: link lost", Front::Agent, Op::UserSave, {"--link-drop-at", "21:0"}, Ends::LinkLost},
    {"dongle ras: link lost in the middle", Front::Dongle, Op::Ras, {"--link-drop-at", "34:2", "--chunk", "48"},
     Ends::LinkLost},
    {"agent ras: link lost in the middle", Front::Agent, Op::Ras, {"--link-drop-at", "34:2", "--chunk", "48"},
     Ends::LinkLost},
    {"dongle gps: link lost in the middle", Front::Dongle, Op::Gps, {"--link-drop-at", "3A:2"}, Ends::LinkLost},
    {"agent gps: link lost in the middle", Front::Agent, Op::Gps, {"--link-drop-at", "3A:2"}, Ends::LinkLost},
};

const QStringList kBand{"--hours",        "0.3", "--chunk",          "4096", "--erase-step-ms", "2",
                        "--restart-ms",   "300", "--vanish-back-ms", "1500", "--notify-every",  "0",
                        "--gps-step-ms", "20"};

// The GPS images the window reads from its working folder: a file of two
// blocks and a bit, one of exactly one block, small ones and a larger one.
const int kGpsImageSizes[wd::fw::kGpsFileCount] = {7000, 3072, 100, 20000, 100};

// What a GPS run showed when it ended (the dialog is then closed, as the
// user does).
struct GpsRunSeen {
    wd::fw::GpsEnd end = wd::fw::GpsEnd::None;
    QString log;
    qint64 msAfterLinkLoss = -1; // -1: the link was not lost during the run
    bool busy = true;
};

class WindowFaultMatrix : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        boxes.yesNoAnswer = wd::IDYES;
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        row = GetParam();
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        logPath = work.filePath(QStringLiteral("log.txt"));
        dataDir = work.filePath(QStringLiteral("data"));
        QDir().mkpath(dataDir);
        wd::SetTextLog(true, logPath);
        core.m_strWorkDir = work.path();
        core.m_nEraseAllFlag = 1;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        wd::data::RegisterDataViews();
        RegisterParamViews();
        // The system log is behind the password.
        core.m_strPassWord = QStringLiteral("0000");
        password.typed.assign(8, QStringLiteral("0000"));
        if (row.op == Op::Gps) {
            core.m_nGpsDownloadFlag = 1;
            core.m_GpsFiles = wd::fw::DefaultGpsFiles();
            const QString images = work.filePath(QStringLiteral("images"));
            QDir().mkpath(images);
            for (int i = 0; i < wd::fw::kGpsFileCount; ++i) {
                QFile f(QDir(images).filePath(core.m_GpsFiles.at(i)));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(kGpsImageSizes[i], char('A' + i)));
            }
            oldCurrent = QDir::currentPath();
            QDir::setCurrent(images);
        }

        QStringList args = kBand;
        args << QStringLiteral("--trace") << tracePath;
        for (const QString &f : row.faults)
            args << (f == QLatin1String("$LAST") ? LastContent() : f);
        if (row.front == Front::Agent) {
            core.m_nAgentPort = FreeTcpPort();
            ASSERT_NE(core.m_nAgentPort, 0);
            core.m_nInterface = 3;
            const QStringList agent{simtest::SimPath(), QStringLiteral("--agent"), QStringLiteral("--port"),
                                    QString::number(core.m_nAgentPort)};
            core.m_strAgentCommandLine = (agent + args).join(u' ');
            // The agent a new window starts: the same band, without the fault.
            agentWithoutFault = (agent + kBand + QStringList{QStringLiteral("--trace"), tracePath}).join(u' ');
            qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(work.filePath(QStringLiteral("devices"))));
        } else {
            if (row.front == Front::Dongle)
                args << QStringLiteral("--dongle");
            ASSERT_TRUE(sim.Start(args, row.front == Front::Dongle ? 0 : 1));
            if (row.front == Front::Dongle) {
                ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
                core.m_nInterface = 2;
                core.m_nUseBleWithDongleFlag = 1;
                core.m_strDongleVidPid = QStringLiteral("VID_10C4&PID_EA60");
                RegisterDongleLinkFactory();
            } else {
                core.m_nInterface = 0;
            }
            qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(sim.DeviceDir() + QStringLiteral("/devices")));
        }
        RegisterDeviceManagerFactory();
    }
    void TearDown() override
    {
        gpsWatch.stop();
        frame.reset();
        if (!oldCurrent.isEmpty())
            QDir::setCurrent(oldCurrent);
        if (HasFailure())
            simtest::PrintFailureContext(boxes, logPath, 5000);
        wd::SetTextLog(false, QString());
        SetDeviceManagerFactory(nullptr);
        SetBleLinkFactory(2, nullptr);
    }

    static QString LastContent()
    {
        QProcess p;
        p.start(simtest::SimPath(), kBand + QStringList{QStringLiteral("--summary")});
        p.waitForFinished(60000);
        int n = 0;
        for (const QJsonValue &k : QJsonDocument::fromJson(p.readAllStandardOutput())
                                       .object()[QStringLiteral("bands")]
                                       .toArray()[0]
                                       .toObject()[QStringLiteral("kinds")]
                                       .toArray())
            n += k.toObject()[QStringLiteral("chunk_count")].toInt();
        return QStringLiteral("24:%1").arg(n);
    }

    CFormIdle *Idle() const { return frame ? qobject_cast<CFormIdle *>(frame->View()) : nullptr; }
    CMainMenu *Menu() const { return CMainMenu::Of(frame.get()); }
    template <class View>
    View *Shown() const
    {
        return frame ? qobject_cast<View *>(frame->View()) : nullptr;
    }
    bool Connected() const { return !frame->Session().Band().m_strSerialNo.isEmpty() && wd::menu::DeviceActive(Menu()->CurrentInputs()); }

    int TraceCount(const QString &what) const { return ReadFile(tracePath).count(what); }
    // The band's frames of `code` so far.
    int Sent(uint8_t code) const { return simtest::BandSent(tracePath, code); }
    bool HostSent(uint8_t code) const { return simtest::HostSent(tracePath, code); }

    void OpenWindow()
    {
        // A new window stands for the program started again: its band
        // session starts with nothing of the last one's operation under way.
        frame = std::make_unique<CMainFrame>();
        if (row.op == Op::Gps) {
            wd::fw::InstallGpsDownload(*frame);
            WatchGpsRuns();
        }
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    // The GPS dialog runs modally inside the connection's handlers: it is
    // looked at from a timer and closed once its run has ended, as the user
    // does. The time from the link's loss (wr2sim's trace) to the run's end
    // is noted.
    void WatchGpsRuns()
    {
        gpsWatch.disconnect();
        QObject::connect(&gpsWatch, &QTimer::timeout, [this] {
            if (!frame)
                return;
            if (!sinceLoss.isValid() && TraceCount(QStringLiteral("link dropped on request")) > 0)
                sinceLoss.start();
            auto *dlg = frame->findChild<wd::fw::CDlgGpsDownload *>();
            if (!dlg || !dlg->isVisible() || !dlg->Download().IsFinished() || dlg->property("seen").toBool())
                return;
            dlg->setProperty("seen", true);
            GpsRunSeen seen;
            seen.end = dlg->Download().End();
            seen.log = dlg->LogControl()->toPlainText();
            seen.busy = frame->Session().Band().m_bBusy;
            if (sinceLoss.isValid()) {
                seen.msAfterLinkLoss = sinceLoss.elapsed();
                sinceLoss.invalidate();
            }
            gpsRuns.push_back(seen);
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        gpsWatch.start(20);
    }

    void Connect()
    {
        frame->Session().Band().m_strSerialNo.clear();
        // Over Bluetooth a band that came back after the last scan needs the
        // user's "scan" to be listed again.
        for (int tries = 0; tries < 6; ++tries) {
            if (QTest::qWaitFor([&] { return Idle() != nullptr && Idle()->List()->rowCount() == 1; }, 5000))
                break;
            if (row.front != Front::Usb && Idle() && Idle()->ScanButton() && Idle()->ScanButton()->isEnabled())
                QTest::mouseClick(Idle()->ScanButton(), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(Idle() != nullptr && Idle()->List()->rowCount() == 1, kWaitMs);
        QTest::mouseClick(Idle()->List()->ButtonAt(0), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(frame->Session().Band().m_strSerialNo, QStringLiteral("WR2SIM000001"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(frame->Session().Band().m_bBusy, 0, kWaitMs);
    }

    // Starts the row's transfer as the user does.
    void Start()
    {
        using namespace wd::menu;
        CMainMenu *menu = Menu();
        ASSERT_NE(menu, nullptr);
        if (row.op == Op::Gps)
            return; // the run starts with the connection
        const int id = row.op == Op::Download ? ID_DATA_GET
            : row.op == Op::Erase             ? ID_DATA_ERASE
            : row.op == Op::Ras               ? ID_RAS_DATA
                                              : ID_PARAM_SET;
        QTRY_VERIFY_WITH_TIMEOUT((menu->Refresh(), menu->Action(id)->isEnabled()), kWaitMs);
        menu->Action(id)->trigger();
        if (row.op == Op::Ras) {
            QTRY_VERIFY_WITH_TIMEOUT(Shown<wd::data::CFormRasData>() != nullptr, kWaitMs);
            QPushButton *collect = Shown<wd::data::CFormRasData>()->CollectButton();
            QTRY_VERIFY_WITH_TIMEOUT(collect->isEnabled(), kWaitMs);
            QTest::mouseClick(collect, Qt::LeftButton);
        }
        if (row.op == Op::UserSave) {
            QTRY_VERIFY_WITH_TIMEOUT(Shown<CFormParamSet>() != nullptr, kWaitMs);
            auto *box = qobject_cast<QLineEdit *>(Shown<CFormParamSet>()->Control(kHeightBox));
            QTRY_COMPARE_WITH_TIMEOUT(box->text(), QStringLiteral("170"), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(frame->Session().Band().m_bBusy, 0, kWaitMs);
            QTest::mouseClick(qobject_cast<QPushButton *>(Shown<CFormParamSet>()->Control(kIdSave)), Qt::LeftButton);
        }
    }

    // The transfer completed: what the user sees when it went well.
    void ExpectSuccess()
    {
        switch (row.op) {
        case Op::Download:
            QTRY_VERIFY_WITH_TIMEOUT(
                Shown<wd::data::CFormDataLog>() && Shown<wd::data::CFormDataLog>()->Downloader().EraseDone(), kWaitMs);
            EXPECT_TRUE(Shown<wd::data::CFormDataLog>()->Downloader().IsDownloadComplete());
            break;
        case Op::Erase:
            QTRY_VERIFY_WITH_TIMEOUT(
                Shown<wd::data::CFormDataErase>() && Shown<wd::data::CFormDataErase>()->Eraser().EraseDone(), kWaitMs);
            break;
        case Op::UserGet:
            QTRY_VERIFY_WITH_TIMEOUT(
                Shown<CFormParamSet>() &&
                    qobject_cast<QLineEdit *>(Shown<CFormParamSet>()->Control(kHeightBox))->text() ==
                        QStringLiteral("170"),
                kWaitMs);
            break;
        case Op::UserSave: QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("OK!")), kWaitMs); break;
        case Op::Ras:
            QTRY_VERIFY_WITH_TIMEOUT(Shown<wd::data::CFormRasData>() &&
                                         Shown<wd::data::CFormRasData>()->Collector().IsDownloadComplete() &&
                                         !Shown<wd::data::CFormRasData>()->Collector().WriterRunning(),
                                     kWaitMs);
            break;
        case Op::Gps:
            // The run after the faulted one.
            QTRY_VERIFY_WITH_TIMEOUT(gpsRuns.size() >= 2, kWaitMs * 2);
            EXPECT_EQ(gpsRuns.back().end, wd::fw::GpsEnd::Ok) << qPrintable(gpsRuns.back().log);
            break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(frame->Session().Band().m_bBusy, 0, kWaitMs);
    }

    // The menus say what the window can do now, and that is the truth.
    void ExpectUsable(bool bandPresent)
    {
        QTRY_COMPARE_WITH_TIMEOUT(frame->Session().Band().m_bBusy, 0, kWaitMs);
        CMainMenu *menu = Menu();
        ASSERT_NE(menu, nullptr);
        menu->Refresh();
        const wd::menu::EnableInputs in = menu->CurrentInputs();
        EXPECT_FALSE(in.bBusy);
        EXPECT_FALSE(wd::menu::Streaming(in));
        if (!bandPresent) {
            EXPECT_FALSE(wd::menu::DeviceActive(in)) << "a band that went away is not in use";
        }
        ExpectMenusFollowRules();
    }

    // Every menu command is enabled exactly as the rules say for the
    // window's present state.
    void ExpectMenusFollowRules()
    {
        CMainMenu *menu = Menu();
        ASSERT_NE(menu, nullptr);
        menu->Refresh();
        const wd::menu::EnableInputs in = menu->CurrentInputs();
        using namespace wd::menu;
        for (int id : {ID_INTERFACE_SELECT, ID_PARAM_SET, ID_PARAM_GET, ID_DATA_GET, ID_DATA_ERASE, ID_UTILITY,
                       ID_RAS_DATA, ID_PARAM_SYS_SET, ID_PARAM_PWI_SET, ID_BLE_DATA, ID_MODE_SELECT})
            if (QAction *a = menu->Action(id)) {
                EXPECT_EQ(a->isEnabled(), IsEnabled(id, in)) << "menu command " << id;
            }
        if (row.front == Front::Usb && Idle()) {
            // The list shows the bands that are there.
            const int present = QDir(sim.DeviceDir() + QStringLiteral("/devices")).entryList(QDir::Files).size();
            QTRY_COMPARE_WITH_TIMEOUT(Idle()->List()->rowCount(), present, kWaitMs);
        }
    }

    void CheckFiles(const QString &cutDir)
    {
        if (row.op == Op::Download)
            simtest::ExpectCutFilesTrue(cutDir, dataDir, 4, false);
        if (row.op == Op::Ras)
            simtest::ExpectCutFilesTrue(cutDir, dataDir, 1, false);
    }

    Row row;
    QTemporaryDir work;
    QString tracePath, logPath, dataDir, agentWithoutFault;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    RecordingBoxes boxes;
    wd::CScriptedPasswordPrompt password;
    QString oldCurrent;
    QTimer gpsWatch;
    QElapsedTimer sinceLoss;
    std::vector<GpsRunSeen> gpsRuns;
    std::unique_ptr<CMainFrame> frame;
};

TEST_P(WindowFaultMatrix, WindowStaysTrueAndTheRetrySucceeds)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Start());

    switch (row.ends) {
    case Ends::Vanished:
        QTRY_VERIFY_WITH_TIMEOUT(TraceCount(QStringLiteral("vanishing on request")) == 1, kWaitMs);
        // Back at the device list with nothing in use, before the band returns.
        QTRY_VERIFY_WITH_TIMEOUT(Idle() != nullptr && !wd::menu::DeviceActive(Menu()->CurrentInputs()), kWaitMs);
        ASSERT_NO_FATAL_FAILURE(ExpectUsable(false));
        break;
    case Ends::NoReply: {
        if (row.faults.contains(QStringLiteral("--corrupt-reply"))) {
            QTRY_VERIFY_WITH_TIMEOUT(TraceCount(QStringLiteral("corrupted on request")) == 1, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("チェックサムエラー!")), kWaitMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(TraceCount(QStringLiteral("dropped on request")) == 1, kWaitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("バンドが応答しませんでした。")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Idle() != nullptr, kWaitMs);
        const qsizetype erases = simtest::TracedFrames(tracePath, "RX", 0x26).size();
        ASSERT_NO_FATAL_FAILURE(ExpectUsable(true));
        QTest::qWait(1500);
        EXPECT_EQ(simtest::TracedFrames(tracePath, "RX", 0x26).size(), erases) << "an erase after the band went silent";
        break;
    }
    case Ends::LinkLost:
        QTRY_VERIFY_WITH_TIMEOUT(TraceCount(QStringLiteral("link dropped on request")) == 1, kWaitMs);
        // Back at the device list with nothing in use; the band is still there.
        QTRY_VERIFY_WITH_TIMEOUT(Idle() != nullptr && !wd::menu::DeviceActive(Menu()->CurrentInputs()),
                                 kLinkLossBoundMs);
        ASSERT_NO_FATAL_FAILURE(ExpectUsable(false));
        switch (row.op) {
        case Op::Ras:
            // The report of a cut transfer: the interruption, the partial file named.
            QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("データ転送が中断されました。")), kLinkLossBoundMs);
            EXPECT_TRUE(boxes.Saw(QStringLiteral("_exc.csv"))) << qPrintable(boxes.shown.join(u'|'));
            break;
        case Op::Gps: {
            // The run ended with the link, not at its reply limit, and its log
            // says why; nothing else was shown but the question.
            QTRY_VERIFY_WITH_TIMEOUT(!gpsRuns.empty(), kWaitMs);
            const GpsRunSeen &run = gpsRuns.front();
            EXPECT_EQ(run.end, wd::fw::GpsEnd::LinkLost) << qPrintable(run.log);
            EXPECT_GE(run.msAfterLinkLoss, 0) << qPrintable(run.log);
            EXPECT_LT(run.msAfterLinkLoss, kLinkLossBoundMs) << qPrintable(run.log);
            EXPECT_TRUE(run.log.contains(QStringLiteral("The link to the band was lost"))) << qPrintable(run.log);
            EXPECT_TRUE(run.log.contains(QStringLiteral("GPS update Error."))) << qPrintable(run.log);
            EXPECT_FALSE(run.busy);
            EXPECT_EQ(boxes.shown.size(), 1) << qPrintable(boxes.shown.join(u'|'));
            EXPECT_FALSE(HostSent(0x3B)) << "the update started after the link was lost";
            break;
        }
        default:
            // The same report as for a band that vanished during a parameter
            // transfer: the list again, no box.
            EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join(u'|'));
            break;
        }
        break;
    case Ends::Message:
    case Ends::CloseWindow:
        if (row.ends == Ends::Message) {
            // The frame is dropped and the box says so; until the reply limit
            // the transfer waits for an answer that will not come, with the
            // menus closed to everything but leaving.
            QTRY_VERIFY_WITH_TIMEOUT(TraceCount(QStringLiteral("corrupted on request")) == 1, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("チェックサムエラー!")), kWaitMs);
        } else if (row.closeAfterContent > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(Sent(0x64) >= row.closeAfterContent, kWaitMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(TraceCount(QStringLiteral("dropped on request")) == 1, kWaitMs);
        }
        QTest::qWait(200);
        ExpectMenusFollowRules();
        // Nothing more comes: the user closes the window, which goes within
        // its grace period even so.
        frame->close();
        QTRY_VERIFY_WITH_TIMEOUT(!frame->isVisible(), kWaitMs);
        frame.reset();
        break;
    }
    if (row.op == Op::Download) {
        EXPECT_FALSE(HostSent(0x26)) << "an erase frame after an incomplete download";
    }

    // Keep what the fault left apart from what the retry writes.
    const QString cutDir = work.filePath(QStringLiteral("cut"));
    QDir().mkpath(cutDir);
    QTest::qWait(600); // the writer threads end their files
    for (const QString &f : QDir(dataDir).entryList(QDir::Files))
        QFile::rename(QDir(dataDir).filePath(f), QDir(cutDir).filePath(f));

    // The second attempt, after the band came back (or in a new window).
    if (!frame) {
        if (row.front == Front::Agent)
            core.m_strAgentCommandLine = agentWithoutFault;
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
    }
    if (Idle() == nullptr)
        frame->ReplaceView(kViewIdle);
    if (!Connected()) {
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    boxes.shown.clear();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ExpectSuccess());
    CheckFiles(cutDir);
}

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Rows, WindowFaultMatrix, ::testing::ValuesIn(kRows),
                         simtest::RowName<::testing::TestParamInfo<Row>>);

} // namespace
