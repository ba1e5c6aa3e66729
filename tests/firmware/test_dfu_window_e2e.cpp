// The firmware update view in the real window against a running wr2sim: the
// package is checked before the band is switched, the band's bootloader is
// found on its own port and updated, and the band comes back with the new
// image; a bootloader pulled out mid-run, or a run stopped with "中断",
// ends the run and the next run resumes.
#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/form_idle.h"
#include "control/function_pane.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "dfu_test_package.h"
#include "firmware/form_util_fw_update.h"
#include "tests/support/window_on_sim.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace wd::fw;
using namespace wd::fw::test;

namespace {

using simtest::ReadFile;
using simtest::RecordingBoxes;

} // namespace

class DfuWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        logPath = work.filePath(QStringLiteral("log.txt"));
        wd::SetTextLog(true, logPath);
        core.m_nInterface = 0;
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strDfuVidPid = QStringLiteral("VID_1915&PID_521F");
        core.m_strWorkDir = work.path();
        RegisterFirmwareViews();
    }
    void TearDown() override
    {
        if (HasFailure())
            simtest::PrintFailureContext(boxes, logPath, 5000);
        wd::SetTextLog(false, QString());
        SetDeviceManagerFactory(nullptr);
    }

    void StartSim(QStringList args)
    {
        args << QStringLiteral("--trace") << tracePath << QStringLiteral("--hours") << QStringLiteral("0")
             << QStringLiteral("--restart-ms") << QStringLiteral("500");
        ASSERT_NO_FATAL_FAILURE(simtest::StartSimForWindow(sim, args));
    }

    // Connects the band of the device list and opens "FWアップデート".
    CFormUtilFwUpdate *OpenFwView(CMainFrame &frame)
    {
        frame.Session().Band().m_strSerialNo.clear();
        simtest::ConnectFirstRow(frame, core, sim.Band(0).serial);
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        CMainMenu *menu = CMainMenu::Of(&frame);
        menu->Refresh();
        menu->Action(wd::menu::ID_UTILITY)->trigger();
        QPushButton *fw = menu->Pane()->Button(wd::menu::IDC_BTN_FW_UPDATE);
        if (!fw)
            return nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((menu->Refresh(), fw->isEnabled()), 10000); }();
        fw->click();
        return qobject_cast<CFormUtilFwUpdate *>(frame.View());
    }

    // Starts the update of `view` with `zip` and waits for its result box;
    // true when the run resumed from a part the bootloader kept.
    bool RunToItsEnd(CFormUtilFwUpdate *view, const QString &zip)
    {
        bool resumed = false;
        QObject::connect(&view->Run(), &CDfuRun::finished, [&] {
            resumed = view->Run().Sequencer().Resumed() && view->Run().Sequencer().ResumeOffset() > 0;
        });
        view->PathEdit()->setText(zip);
        view->UpdateButton()->click();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("FWアップデート")), 120000); }();
        return resumed;
    }

    // Updates the band with `zip` from "FWアップデート" and waits for the run
    // to fail with `failure` (by default as the bootloader is pulled out).
    CFormUtilFwUpdate *RunUntilFailed(CMainFrame &frame, const QString &zip,
                                      const QString &failure = QStringLiteral("DFU Device PlugOut!"))
    {
        CFormUtilFwUpdate *view = OpenFwView(frame);
        if (!view)
            return nullptr;
        view->PathEdit()->setText(zip);
        view->UpdateButton()->click();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("FWアップデート失敗")), 120000); }();
        EXPECT_TRUE(boxes.Saw(failure)) << qPrintable(boxes.shown.join('\n'));
        return view;
    }

    QString ReadyWithFirmware()
    {
        for (;;) {
            const auto line = sim.WaitLine(QStringLiteral("ready "), 40000);
            if (!line || line->contains(QStringLiteral(" fw=")))
                return line.value_or(QString());
        }
    }

    QTemporaryDir work;
    QString tracePath, logPath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    RecordingBoxes boxes;
};

TEST_F(DfuWindow, BadPackageIsRefusedAtOnceAndAGoodOneUpdatesTheBand)
{
    StartSim({QStringLiteral("--dfu-mtu"), QStringLiteral("131")});
    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(frame));
    CFormUtilFwUpdate *view = OpenFwView(frame);
    ASSERT_NE(view, nullptr);
    // The run consumes the firmware transfer; the view only presents it.
    EXPECT_EQ(frame.Engine().ActiveTransfer(), TransferKind::Firmware);
    EXPECT_EQ(frame.Engine().TransferConsumer(), &view->Run());

    // Nothing chosen yet; then a package whose manifest is one line.
    view->UpdateButton()->click();
    EXPECT_TRUE(boxes.Saw(QStringLiteral("アップデート用のファームウェアを選択してから")));
    const QByteArray image = RandomImage(4000, 41);
    const QString bad = work.filePath(QStringLiteral("bad.zip"));
    ASSERT_TRUE(WriteZip(bad,
                         {{QStringLiteral("manifest.json"),
                           ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat")).replace('\n', ' ')},
                          {QStringLiteral("app.bin"), RandomImage(12000, 1)},
                          {QStringLiteral("app.dat"), InitPacketFor(image, 1)}}));
    view->PathEdit()->setText(bad);
    view->UpdateButton()->click();
    // Read on the reader's worker: the window goes on, the controls wait.
    EXPECT_TRUE(view->IsReadingPackage());
    EXPECT_FALSE(view->UpdateButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("DFU File Data Error!")), 10000);
    EXPECT_TRUE(view->UpdateButton()->isEnabled()) << "usable again after a refused package";
    QTest::qWait(300);
    EXPECT_FALSE(ReadFile(tracePath).contains(QStringLiteral("restart into mode 4"))) << "the band kept its firmware";
    EXPECT_EQ(frame.View(), view);

    // A good package: the bootloader turns up, takes it, the band returns.
    const QString good = work.filePath(QStringLiteral("good.zip"));
    ASSERT_TRUE(
        WriteZip(good,
                 {{QStringLiteral("manifest.json"), ManifestFor(QStringLiteral("app.bin"), QStringLiteral("app.dat"))},
                  {QStringLiteral("app.bin"), image},
                  {QStringLiteral("app.dat"), InitPacketFor(image, 8)},
                  {QStringLiteral("padding.bin"), RandomImage(8000, 2)}}));
    view->PathEdit()->setText(good);
    view->UpdateButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!view->UpdateButton()->isEnabled(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("FWアップデート")), 120000);
    EXPECT_TRUE(boxes.Saw(QStringLiteral("FWアップデート成功 ["))) << qPrintable(boxes.shown.join('\n'));
    const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(ReadyWithFirmware().endsWith(QStringLiteral(" fw=8 image=") + QString::fromLatin1(sha)));
    // Back to the device list; every extracted file (the archive's fourth
    // one too) and the folder went with the view.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CFormIdle *>(frame.View()) != nullptr, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(work.filePath(QStringLiteral("good"))), 5000);
    EXPECT_EQ(frame.Session().Band().m_bBusy, 0);
}

TEST_F(DfuWindow, PulledOutBootloaderEndsWithPlugOutAndTheNextRunResumes)
{
    StartSim({QStringLiteral("--dfu-bank"), QStringLiteral("dual"), QStringLiteral("--dfu-unplug-at"), QStringLiteral("6000")});
    const QByteArray image = RandomImage(11000, 51);
    const QString zip = work.filePath(QStringLiteral("app.zip"));
    ASSERT_TRUE(WritePackage(zip, image, 9));
    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(frame));

    CFormUtilFwUpdate *view = RunUntilFailed(frame, zip);
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CFormIdle *>(frame.View()) != nullptr, 20000);

    // The band is back with its old image; the second run goes on from
    // what the bootloader kept (fewer bytes than the fault needs).
    boxes.shown.clear();
    view = OpenFwView(frame);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->PathEdit()->text(), QString()) << "the path is only remembered when chosen with \"...\"";
    view->PathEdit()->setText(zip);
    view->UpdateButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("FWアップデート")), 120000);
    EXPECT_TRUE(boxes.Saw(QStringLiteral("FWアップデート成功 ["))) << qPrintable(boxes.shown.join('\n'));
    const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(ReadyWithFirmware().endsWith(QStringLiteral(" fw=9 image=") + QString::fromLatin1(sha)));
}

TEST_F(DfuWindow, StopMidImageLeavesTheBootloaderAndTheNextRunResumes)
{
    // Left alone after the stop, the bootloader starts the old firmware again.
    StartSim({QStringLiteral("--dfu-bank"), QStringLiteral("dual"), QStringLiteral("--dfu-idle-ms"), QStringLiteral("3000")});
    const QByteArray image = RandomImage(20000, 61);
    const QString zip = work.filePath(QStringLiteral("app.zip"));
    ASSERT_TRUE(WritePackage(zip, image, 10));
    CMainFrame frame;
    ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(frame));

    CFormUtilFwUpdate *view = OpenFwView(frame);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->StopButton()->isVisible()) << "nothing to stop before a run";
    view->PathEdit()->setText(zip);
    view->UpdateButton()->click();
    // Past two of the image's 4096-byte objects, which the bootloader keeps.
    const CDfuSequencer &seq = view->Run().Sequencer();
    QTRY_VERIFY_WITH_TIMEOUT(seq.TotalSize() == uint32_t(image.size()) && seq.SendSize() >= 10000, 60000);
    QPushButton *stop = view->StopButton();
    ASSERT_TRUE(stop->isVisible() && stop->isEnabled());
    EXPECT_EQ(stop->accessibleName(), stop->text());
    EXPECT_EQ(QApplication::focusWidget(), stop) << "the keyboard is on 中断 while the run goes on";
    QTest::keyClick(stop, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.Saw(QStringLiteral("FWアップデート失敗")), 10000);
    EXPECT_TRUE(boxes.Saw(QStringLiteral("中断"))) << qPrintable(boxes.shown.join('\n'));
    // Nothing more reached the bootloader: it gave up for want of requests,
    // keeping part of the image.
    std::optional<QString> gone; // the switch to the bootloader went first
    do
        gone = sim.WaitLine(QStringLiteral("gone "), 20000);
    while (gone && !gone->contains(QStringLiteral("reason=unplug")));
    ASSERT_TRUE(gone);
    EXPECT_TRUE(ReadFile(tracePath).contains(QStringLiteral("dfu idle for")));
    ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready "), 20000));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CFormIdle *>(frame.View()) != nullptr && frame.Session().Band().m_bBusy == 0, 20000);

    boxes.shown.clear();
    view = OpenFwView(frame);
    ASSERT_NE(view, nullptr);
    const bool resumed = RunToItsEnd(view, zip);
    EXPECT_TRUE(boxes.Saw(QStringLiteral("FWアップデート成功 ["))) << qPrintable(boxes.shown.join('\n')) << "\nwr2sim's trace, last lines:\n"
                                                                << qPrintable(ReadFile(tracePath).right(3000));
    EXPECT_TRUE(resumed);
    const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(ReadyWithFirmware().endsWith(QStringLiteral(" fw=10 image=") + QString::fromLatin1(sha)));
}

// Single bank: a run that fails once the old application is overwritten
// leaves the band waiting in its bootloader, whether the bootloader was
// pulled out or a corrupted object failed its checksum. The device list shows
// it as such; its "FWアップデート" opens the update for it, which starts on the
// bootloader without a connection check or a switch and resumes what it
// kept; the band then comes back with the new image and is listed as a band
// again.
TEST_F(DfuWindow, BandLeftInItsBootloaderIsListedAndUpdatedThere)
{
    struct Case {
        const char *what;
        QStringList fault;
        const char *failure;  // the failed run's end
        int announcements;    // "dfu band=1" lines before the bootloader is listed
        bool resumes;         // the update goes on from what the bootloader kept
    } cases[] = {
        {"pulled out", {QStringLiteral("--dfu-unplug-at"), QStringLiteral("14000")}, "DFU Device PlugOut!", 2, true},
        // Object 8192..12287 arrives with a byte bad, in the run's retry of
        // the image too: its CRC fails after two objects were executed. What
        // the bootloader holds then does not match: the update starts the
        // image again.
        {"checksum error", {QStringLiteral("--dfu-corrupt-at"), QStringLiteral("10000")}, "DFU Error CheckSum!", 1,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.Stop();
        QFile::remove(tracePath);
        boxes.shown.clear();
        ASSERT_NO_FATAL_FAILURE(StartSim(QStringList{QStringLiteral("--dfu-bank"), QStringLiteral("single")} + c.fault));
        const QByteArray image = RandomImage(20000, 71);
        const QString zip = work.filePath(QStringLiteral("app.zip"));
        ASSERT_TRUE(WritePackage(zip, image, 11));
        CMainFrame frame;
        ASSERT_NO_FATAL_FAILURE(simtest::ShowWindow(frame));
        CFormUtilFwUpdate *view = RunUntilFailed(frame, zip, QString::fromLatin1(c.failure));
        ASSERT_NE(view, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        // Announced when the band switched (and again after a cut).
        for (int i = 0; i < c.announcements; ++i)
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("dfu band=1"), 30000)) << "the bootloader stays, not the band";
        EXPECT_TRUE(ReadFile(tracePath).contains(QStringLiteral("dfu single bank: the old application is overwritten")));

        // Listed as a band in its bootloader, with the update as its action.
        auto idle = [&] { return qobject_cast<CFormIdle *>(frame.View()); };
        auto rowText = [&](int row) {
            QTableWidgetItem *item = idle() ? idle()->List()->item(row, 1) : nullptr;
            return item ? item->text() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle() && frame.Engine().m_bBackToIdle == 0 && idle()->List()->rowCount() == 1 &&
                                     rowText(0).contains(QStringLiteral("ブートローダーで待機中")),
                                 30000);
        QPushButton *button = idle()->List()->ButtonAt(0);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("FWアップデート"));
        const int checksBefore = ReadFile(logPath).count(QStringLiteral("Send Command[0C]"));
        boxes.shown.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CFormUtilFwUpdate *>(frame.View()) != nullptr, 10000);
        view = qobject_cast<CFormUtilFwUpdate *>(frame.View());
        EXPECT_EQ(view->BootloaderRow(), 0);
        EXPECT_TRUE(view->TargetLabel()->isVisible());
        const bool resumed = RunToItsEnd(view, zip);
        EXPECT_TRUE(boxes.Saw(QStringLiteral("FWアップデート成功 ["))) << qPrintable(boxes.shown.join('\n'));
        EXPECT_EQ(resumed, c.resumes);
        EXPECT_EQ(ReadFile(logPath).count(QStringLiteral("Send Command[0C]")), checksBefore) << "no connection check";
        EXPECT_EQ(ReadFile(tracePath).count(QStringLiteral("restart into mode 4")), 1) << "no second switch";
        const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
        EXPECT_TRUE(ReadyWithFirmware().endsWith(QStringLiteral(" fw=11 image=") + QString::fromLatin1(sha)));

        // A band again: connected as one.
        QTRY_VERIFY_WITH_TIMEOUT(idle() && frame.Engine().m_bBackToIdle == 0 && idle()->List()->rowCount() == 1 &&
                                     !rowText(0).contains(QStringLiteral("ブートローダーで待機中")),
                                 30000);
        EXPECT_EQ(idle()->List()->ButtonAt(0)->text(), QStringLiteral("接続"));
        frame.Session().Band().m_strSerialNo.clear();
        ASSERT_NO_FATAL_FAILURE(simtest::ConnectFirstRow(frame, core, sim.Band(0).serial));
    }
}
