// The real window (main frame, engine, device manager, views) against wr2sim
// with a fault in each transfer the window offers: the band vanishing when the
// transfer starts, in its middle and at its last frame, a reply corrupted, a
// reply never sent, the window closed mid-transfer; over USB, the BLE dongle
// and the BLE agent where the window offers the transfer (stored data and
// the system log are offered over USB only).
//
// After each fault: the window is back at a state its menus tell truly (not
// busy, the device list and the active band as they are, every menu command
// enabled as the rules say for that state), no file claims more than
// arrived, no erase was sent after an incomplete download, and the same
// transfer then succeeds.
#include <QAction>
#include <QDir>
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
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/form_idle.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "data/form_data_views.h"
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

enum class Front { Usb, Dongle, Agent };
enum class Op { Download, Erase, UserGet, UserSave };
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
// GPS download in the window
// (their own end-to-end tests drive the link-loss and refusal paths; the CLI
// matrix adds the band vanishing and replies lost); stored data and the RAS
// log over Bluetooth (the window does not offer them there).
// The Bluetooth link lost with the band still in range: the parameter
// transfers here (the only ones the window offers over Bluetooth besides
// the firmware update, whose link loss test_dfu_ble_window_e2e drives).
// --- DFU over Bluetooth: rows go here once the window's firmware update
//     over Bluetooth is built (it says so and changes nothing at present). ---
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
    // The Bluetooth link lost, the band still in range and connectable.
    {"dongle user get: link lost", Front::Dongle, Op::UserGet, {"--link-drop-at", "22:0"}, Ends::LinkLost},
    {"dongle user save: link lost", Front::Dongle, Op::UserSave, {"--link-drop-at", "21:0"}, Ends::LinkLost},
    {"agent user get: link lost", Front::Agent, Op::UserGet, {"--link-drop-at", "22:0"}, Ends::LinkLost},
    {"agent user save: link lost", Front::Agent, Op::UserSave, {"--link-drop-at", "21:0"}, Ends::LinkLost},
};

const QStringList kBand{"--hours",      "0.3", "--chunk",          "4096", "--erase-step-ms", "2",
                        "--restart-ms", "300", "--vanish-back-ms", "1500", "--notify-every",  "0"};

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
        frame.reset();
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
    bool Connected() const { return !frame->Engine().Band().m_strSerialNo.isEmpty() && wd::menu::DeviceActive(Menu()->CurrentInputs()); }

    int TraceCount(const QString &what) const { return ReadFile(tracePath).count(what); }
    // The band's frames of `code` so far.
    int Sent(uint8_t code) const { return simtest::BandSent(tracePath, code); }
    bool HostSent(uint8_t code) const { return simtest::HostSent(tracePath, code); }

    void OpenWindow()
    {
        // A new window stands for the program started again: its band
        // session starts with nothing of the last one's operation under way.
        frame = std::make_unique<CMainFrame>();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    void Connect()
    {
        frame->Engine().Band().m_strSerialNo.clear();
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
        QTRY_COMPARE_WITH_TIMEOUT(frame->Engine().Band().m_strSerialNo, QStringLiteral("WR2SIM000001"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(frame->Engine().Band().m_bBusy, 0, kWaitMs);
    }

    // Starts the row's transfer as the user does.
    void Start()
    {
        using namespace wd::menu;
        CMainMenu *menu = Menu();
        ASSERT_NE(menu, nullptr);
        const int id = row.op == Op::Download ? ID_DATA_GET : row.op == Op::Erase ? ID_DATA_ERASE : ID_PARAM_SET;
        QTRY_VERIFY_WITH_TIMEOUT((menu->Refresh(), menu->Action(id)->isEnabled()), kWaitMs);
        menu->Action(id)->trigger();
        if (row.op == Op::UserSave) {
            QTRY_VERIFY_WITH_TIMEOUT(Shown<CFormParamSet>() != nullptr, kWaitMs);
            auto *box = qobject_cast<QLineEdit *>(Shown<CFormParamSet>()->Control(kHeightBox));
            QTRY_COMPARE_WITH_TIMEOUT(box->text(), QStringLiteral("170"), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(frame->Engine().Band().m_bBusy, 0, kWaitMs);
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
        }
        QTRY_COMPARE_WITH_TIMEOUT(frame->Engine().Band().m_bBusy, 0, kWaitMs);
    }

    // The menus say what the window can do now, and that is the truth.
    void ExpectUsable(bool bandPresent)
    {
        QTRY_COMPARE_WITH_TIMEOUT(frame->Engine().Band().m_bBusy, 0, kWaitMs);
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
        if (row.op != Op::Download)
            return;
        simtest::ExpectCutFilesTrue(cutDir, dataDir, 4, false);
    }

    Row row;
    QTemporaryDir work;
    QString tracePath, logPath, dataDir, agentWithoutFault;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    RecordingBoxes boxes;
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
        QTRY_VERIFY_WITH_TIMEOUT(TraceCount(QStringLiteral("dropped on request")) == 1, kWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(Idle() != nullptr && !wd::menu::DeviceActive(Menu()->CurrentInputs()), kWaitMs);
        ASSERT_NO_FATAL_FAILURE(ExpectUsable(false));
        // The same report as for a band that vanished during a parameter
        // transfer: the list again, no box.
        EXPECT_TRUE(boxes.shown.isEmpty()) << qPrintable(boxes.shown.join(u'|'));
        break;
    case Ends::Message:
    case Ends::CloseWindow:
        if (row.ends == Ends::Message) {
            // The frame is dropped and the box says so; the transfer waits for
            // an answer that will not come (there is no reply timeout), with
            // the menus closed to everything but leaving.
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
