// The firmware update view in the real window over Bluetooth, through the
// dongle and through the agent, against a running wr2sim: the band leaves
// for its bootloader, which is found as "DfuTarg" at the band's address plus
// one, takes the package and lets the band come back with the new image; a
// bootloader that never shows up ends with "DFU Ack Timeout!"; a link lost
// mid-run (the bootloader unplugged, or its link dropped with the bootloader
// still in range) ends with "DFU Device PlugOut!", leaves the window usable,
// and the next run completes; so does a run stopped with "中断", and the next one
// resumes the image.
#include "app/app_core.h"
#include "app/log.h"
#include "app/message_box.h"
#include "control/band_session.h"
#include "control/form_idle.h"
#include "control/function_pane.h"
#include "control/main_frame.h"
#include "control/main_menu.h"
#include "control/menu_rules.h"
#include "control/operation_engine.h"
#include "dfu_test_package.h"
#include "firmware/form_util_fw_update.h"
#include "tests/sim/sim_peer.h"
#include "tests/support/window_on_sim.h"
#include "transport/agent_link.h"
#include "transport/ble_dongle_link.h"
#include "transport/device_wnd.h"
#include "ui/list_ctrl_ex.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include "tests/support/free_port.h"

using namespace wd::fw;
using namespace wd::fw::test;

namespace {

using simtest::ReadFile;
using simtest::RecordingBoxes;

constexpr int kWaitMs = 60000;
constexpr int kRunMs = 180000;

enum class Link { Dongle, Agent };

} // namespace

class DfuBleWindow : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        tracePath = work.filePath(QStringLiteral("trace.txt"));
        logPath = work.filePath(QStringLiteral("log.txt"));
        wd::SetTextLog(true, logPath);
        core.m_strDeviceVidPid = QStringLiteral("VID_1915&PID_521A");
        core.m_strDongleVidPid = QStringLiteral("VID_10C4&PID_EA60");
        core.m_strDfuVidPid = QStringLiteral("VID_1915&PID_521F");
        core.m_strWorkDir = work.path();
        RegisterFirmwareViews();
    }
    void TearDown() override
    {
        frame.reset();
        if (HasFailure())
            simtest::PrintFailureContext(boxes, logPath, 6000, tracePath, 3000);
        wd::SetTextLog(false, QString());
        SetDeviceManagerFactory(nullptr);
        SetBleLinkFactory(2, nullptr);
        SetBleLinkFactory(3, nullptr);
    }

    // wr2sim behind the dongle, or as the agent the window starts.
    void Start(QStringList args)
    {
        args << QStringLiteral("--hours") << QStringLiteral("0") << QStringLiteral("--restart-ms")
             << QStringLiteral("500") << QStringLiteral("--trace") << tracePath;
        if (GetParam() == Link::Dongle) {
            ASSERT_TRUE(sim.Start(args << QStringLiteral("--dongle"), 0)) << qPrintable(simtest::SimPath());
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("ready dongle")).has_value());
            qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(sim.DeviceDir() + QStringLiteral("/devices")));
            core.m_nInterface = 2;
            core.m_nUseBleWithDongleFlag = 1;
            RegisterDongleLinkFactory();
        } else {
            core.m_nAgentPort = FreeTcpPort();
            ASSERT_NE(core.m_nAgentPort, 0);
            qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(work.filePath(QStringLiteral("devices"))));
            core.m_nInterface = 3;
            core.m_strAgentCommandLine = (QStringList{simtest::SimPath(), QStringLiteral("--agent"),
                                                      QStringLiteral("--port"), QString::number(core.m_nAgentPort)} +
                                          args)
                                             .join(QLatin1Char(' '));
            RegisterAgentLink();
        }
        RegisterDeviceManagerFactory();
        frame = std::make_unique<CMainFrame>();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    CFormIdle *Idle() const { return qobject_cast<CFormIdle *>(frame->View()); }

    // Whether a row of the device list shows `text`.
    bool ListShows(const char *text) const
    {
        const CListCtrlEx *list = Idle() ? Idle()->List() : nullptr;
        for (int r = 0; list && r < list->rowCount(); ++r)
            for (int c = 0; c < list->columnCount(); ++c)
                if (list->item(r, c) && list->item(r, c)->text().contains(QLatin1String(text)))
                    return true;
        return false;
    }

    // Connects the band of the list and opens "FWアップデート".
    CFormUtilFwUpdate *OpenFwView()
    {
        // The staged return to idle of a run before ends first (it would
        // take this view away).
        if (!QTest::qWaitFor(
                [&] { return Idle() && frame->Engine().m_bBackToIdle == 0 && Idle()->List()->rowCount() == 1; },
                kWaitMs))
            return nullptr;
        frame->Session().Band().m_strSerialNo.clear();
        QTest::mouseClick(Idle()->List()->ButtonAt(0), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !frame->Session().Band().m_strSerialNo.isEmpty() && frame->Session().Band().m_bBusy == 0; }, kWaitMs))
            return nullptr;
        CMainMenu *menu = CMainMenu::Of(frame.get());
        menu->Refresh();
        menu->Action(wd::menu::ID_UTILITY)->trigger();
        QPushButton *fw = menu->Pane()->Button(wd::menu::IDC_BTN_FW_UPDATE);
        if (!fw || !QTest::qWaitFor([&] { return (menu->Refresh(), fw->isEnabled()); }, 10000))
            return nullptr;
        fw->click();
        return qobject_cast<CFormUtilFwUpdate *>(frame->View());
    }

    // wr2sim with `args`, a package of an 11000-byte image (three data
    // objects) and the firmware update view open.
    void Prepare(const QStringList &args, int seed, int version)
    {
        ASSERT_NO_FATAL_FAILURE(Start(args));
        image = RandomImage(11000, seed);
        zip = work.filePath(QStringLiteral("app.zip"));
        ASSERT_TRUE(WritePackage(zip, image, version));
        view = OpenFwView();
        ASSERT_NE(view, nullptr);
    }

    // Runs the update with the package; the end box's text. With
    // `msAfterLinkDrop`: the time from the bootloader's link dropping
    // (wr2sim's trace) to the end box, -1 when it did not drop.
    QString Update(CFormUtilFwUpdate *view, const QString &zip, qint64 *msAfterLinkDrop = nullptr)
    {
        boxes.shown.clear();
        QElapsedTimer sinceDrop;
        view->PathEdit()->setText(zip);
        view->UpdateButton()->click();
        if (!QTest::qWaitFor(
                [&] {
                    if (msAfterLinkDrop && !sinceDrop.isValid() &&
                        ReadFile(tracePath).contains(QStringLiteral("dfu link dropped after")))
                        sinceDrop.start();
                    return boxes.Saw(QStringLiteral("FWアップデート"));
                },
                kRunMs))
            return QString();
        if (msAfterLinkDrop)
            *msAfterLinkDrop = sinceDrop.isValid() ? sinceDrop.elapsed() : -1;
        return boxes.shown.filter(QStringLiteral("FWアップデート")).value(0);
    }

    bool BandHasImage(const QByteArray &image, int version) const
    {
        const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
        return ReadFile(tracePath).contains(
            QStringLiteral("firmware version %1 image sha256 %2").arg(version).arg(QString::fromLatin1(sha)));
    }

    // The row of the band waiting in its bootloader, once the idle view lists it.
    int WaitForBootloaderRow()
    {
        int row = -1;
        (void)QTest::qWaitFor(
            [&] {
                if (!Idle() || frame->Engine().m_bBackToIdle != 0)
                    return false;
                const CListCtrlEx *list = Idle()->List();
                for (int r = 0; r < list->rowCount(); ++r)
                    if (list->item(r, 1) && list->item(r, 1)->text().contains(QStringLiteral("DfuTarg")) &&
                        list->item(r, 1)->text().contains(QStringLiteral("ブートローダーで待機中")))
                        row = r;
                return row >= 0;
            },
            kWaitMs);
        return row;
    }

    // The band is left in its bootloader by a run cut once the old
    // application is gone (single bank), is listed as such and updated from
    // its row. `scanDuringReset`: before that, the link is reset and
    // "スキャン" clicked while the scan after the reset is due.
    void RunLeftInBootloader(bool scanDuringReset)
    {
        ASSERT_NO_FATAL_FAILURE(Prepare({QStringLiteral("--dfu-bank"), QStringLiteral("single"),
                                         QStringLiteral("--dfu-unplug-at"), QStringLiteral("7000")},
                                        66, 19));
        QString end = Update(view, zip);
        EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート失敗 [")) &&
                    end.endsWith(QStringLiteral("DFU Device PlugOut!")))
            << qPrintable(end);
        if (GetParam() == Link::Dongle) {
            // Announced when the band switched, then again after the cut (the
            // agent the window starts tells only its trace).
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("dfu band=1"), kWaitMs).has_value());
            ASSERT_TRUE(sim.WaitLine(QStringLiteral("dfu band=1"), kWaitMs).has_value())
                << "the bootloader advertises again";
        }
        EXPECT_TRUE(ReadFile(tracePath).contains(QStringLiteral("dfu single bank: the old application is overwritten")));

        // Listed by the scan after the link's reset as a band in its
        // bootloader, with the update as its action.
        int row = WaitForBootloaderRow();
        ASSERT_GE(row, 0);
        const bool dongle = GetParam() == Link::Dongle;
        const QString scanSent = dongle ? QStringLiteral("AT+SCAN?") : QStringLiteral("@SCAN_START:WRN");
        qsizetype resetAt = -1;
        if (scanDuringReset) {
            bool clicked = false;
            const QMetaObject::Connection c = QObject::connect(
                &frame->Session(), &CBandSession::deviceEvent, frame.get(), [&](int event, qintptr) {
                    if (event != kDevEventDongleReset || clicked)
                        return;
                    // Queued: the click comes from the user, after this event.
                    QTimer::singleShot(0, frame.get(), [&] {
                        if (Idle() && Idle()->ScanButton()->isEnabled()) {
                            clicked = true;
                            QTest::mouseClick(Idle()->ScanButton(), Qt::LeftButton);
                        }
                    });
                });
            resetAt = ReadFile(logPath).size();
            frame->Session().DeviceManager()->DropBleLinkAndRescan();
            EXPECT_TRUE(QTest::qWaitFor([&] { return clicked; }, kWaitMs)) << "スキャン was not clicked in time";
            QObject::disconnect(c);
            row = WaitForBootloaderRow();
            ASSERT_GE(row, 0);
        }

        QPushButton *button = Idle()->List()->ButtonAt(row);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("FWアップデート"));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<CFormUtilFwUpdate *>(frame->View()) != nullptr; }, 10000));
        view = qobject_cast<CFormUtilFwUpdate *>(frame->View());
        EXPECT_EQ(view->BootloaderRow(), row);
        end = Update(view, zip);
        EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート成功 ["))) << qPrintable(end);
        EXPECT_TRUE(BandHasImage(image, 19));
        EXPECT_EQ(ReadFile(tracePath).count(QStringLiteral("restart into mode 4")), 1) << "no second switch";
        if (scanDuringReset) {
            // One scan between the reset and the bootloader's connection.
            const QString log = ReadFile(logPath).mid(resetAt);
            const QString connect = dongle ? QStringLiteral("AT+CON") : QStringLiteral("@CONNECT:");
            const QString untilConnect = log.left(log.indexOf(connect));
            EXPECT_EQ(untilConnect.count(scanSent), 1) << qPrintable(untilConnect.right(4000));
            EXPECT_EQ(log.count(connect), 1) << "the bootloader is connected once";
        }

        // The band is found again by its own name, and no bootloader is listed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Idle() && frame->Engine().m_bBackToIdle == 0 && ListShows("WRN-") && !ListShows("DfuTarg"); },
            kWaitMs));
    }

    QTemporaryDir work;
    QString tracePath, logPath;
    simtest::SimProcess sim;
    CWrenDeskCore core;
    RecordingBoxes boxes;
    std::unique_ptr<CMainFrame> frame;
    QByteArray image;
    QString zip;
    CFormUtilFwUpdate *view = nullptr;
};

TEST_P(DfuBleWindow, UpdateCompletesAndTheBandComesBackWithTheNewImage)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({}, 61, 14));

    const QString end = Update(view, zip);
    EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート成功 ["))) << qPrintable(end);
    EXPECT_TRUE(BandHasImage(image, 14));
    // The target was looked for at the band's address plus one.
    EXPECT_EQ(view->Run().DfuTargetAddress().size(), 12);
    EXPECT_TRUE(ReadFile(logPath).contains(QStringLiteral("SetDevFuncState from 4 to 5")));

    // The band is found again by its own name and answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle() != nullptr; }, kWaitMs));
    frame->Session().Band().m_strSerialNo.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle()->List()->rowCount() == 1; }, kWaitMs));
    QTest::mouseClick(Idle()->List()->ButtonAt(0), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->Session().Band().m_strSerialNo.isEmpty(); }, kWaitMs));
    EXPECT_EQ(frame->Session().Band().m_bBusy, 0);
}

TEST_P(DfuBleWindow, TargetNotFoundInTimeEndsWithAckTimeout)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({QStringLiteral("--dfu-target-missing")}, 62, 15));
    // The real wait is 200 one-second ticks; five are enough here.
    view->Run().SetBootloaderWaitTicks(5);

    const QString end = Update(view, zip);
    EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート失敗 [")) &&
                end.endsWith(QStringLiteral("DFU Ack Timeout!")))
        << qPrintable(end);
    EXPECT_TRUE(ReadFile(logPath).contains(QStringLiteral("not find the dfu device, rescan")));
    EXPECT_EQ(frame->Session().Band().m_bBusy, 0);
}

TEST_P(DfuBleWindow, LinkLostMidRunEndsWithPlugOutAndTheNextRunCompletes)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({QStringLiteral("--dfu-bank"), QStringLiteral("dual"), QStringLiteral("--dfu-unplug-at"), QStringLiteral("7000")}, 63, 16));

    QString end = Update(view, zip);
    EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート失敗 [")) &&
                end.endsWith(QStringLiteral("DFU Device PlugOut!")))
        << qPrintable(end);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle() != nullptr; }, kWaitMs));
    EXPECT_EQ(frame->Session().Band().m_bBusy, 0);

    // The band is back with its old image; the second run goes on from
    // what the bootloader kept (7000 bytes: the fault, once per session at
    // 7000, does not strike again) and gets through.
    view = OpenFwView();
    ASSERT_NE(view, nullptr);
    end = Update(view, zip);
    EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート成功 ["))) << qPrintable(end);
    EXPECT_TRUE(BandHasImage(image, 16));
}

// The link to the bootloader drops while it stays in range (and, left idle,
// starts the old firmware again): the same end as a bootloader unplugged.
TEST_P(DfuBleWindow, LinkDroppedWithTheTargetInRangeEndsWithPlugOutAndTheNextRunCompletes)
{
    // (Dual bank: the old application stays, so the bootloader left idle starts it.)
    ASSERT_NO_FATAL_FAILURE(Prepare({QStringLiteral("--dfu-link-drop-at"), QStringLiteral("7000"),
                                     QStringLiteral("--dfu-idle-ms"), QStringLiteral("2000"),
                                     QStringLiteral("--dfu-bank"), QStringLiteral("dual")},
                                    65, 18));

    qint64 msAfterDrop = -1;
    QString end = Update(view, zip, &msAfterDrop);
    EXPECT_TRUE(ReadFile(tracePath).contains(QStringLiteral("dfu link dropped after")));
    EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート失敗 [")) &&
                end.endsWith(QStringLiteral("DFU Device PlugOut!")))
        << qPrintable(end);
    // Told within 5 s of the loss, and the list back as promptly.
    EXPECT_GE(msAfterDrop, 0);
    EXPECT_LT(msAfterDrop, 5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle() != nullptr; }, 5000));
    EXPECT_EQ(frame->Session().Band().m_bBusy, 0);

    // The bootloader, still in range, is what the list shows until it gives
    // up and the band is back; the user scans again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(tracePath).contains(QStringLiteral("dfu idle for")); }, kWaitMs));
    bool listed = false;
    for (int tries = 0; tries < 10 && !listed; ++tries) {
        listed = QTest::qWaitFor([&] { return Idle() && frame->Engine().m_bBackToIdle == 0 && ListShows("WRN-"); }, 3000);
        if (!listed && Idle() && Idle()->ScanButton() && Idle()->ScanButton()->isEnabled())
            QTest::mouseClick(Idle()->ScanButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(listed) << "the band was not listed again";
    view = OpenFwView();
    ASSERT_NE(view, nullptr);
    end = Update(view, zip);
    EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート成功 ["))) << qPrintable(end);
    EXPECT_TRUE(BandHasImage(image, 18));
}

TEST_P(DfuBleWindow, StopMidImageLeavesTheWindowUsableAndTheNextRunResumes)
{
    // Left alone after the stop, the bootloader starts the old firmware again.
    ASSERT_NO_FATAL_FAILURE(Prepare({QStringLiteral("--dfu-bank"), QStringLiteral("dual"), QStringLiteral("--dfu-idle-ms"), QStringLiteral("3000")}, 64, 17));

    boxes.shown.clear();
    view->PathEdit()->setText(zip);
    view->UpdateButton()->click();
    // Into the image's second object: the first, executed, stays with the
    // bootloader.
    const CDfuSequencer &seq = view->Run().Sequencer();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return seq.TotalSize() == uint32_t(image.size()) && seq.SendSize() > 4096 + 244; }, kRunMs));
    QPushButton *stop = view->StopButton();
    ASSERT_TRUE(stop->isVisible() && stop->isEnabled());
    QTest::keyClick(stop, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Saw(QStringLiteral("FWアップデート失敗")); }, kWaitMs));
    EXPECT_TRUE(boxes.Saw(QStringLiteral("中断"))) << qPrintable(boxes.shown.join('\n'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle() != nullptr && frame->Session().Band().m_bBusy == 0; }, kWaitMs));

    // The bootloader gives up for want of requests and the band returns; the
    // window looks for it by its own name again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(tracePath).contains(QStringLiteral("dfu idle for")); }, kWaitMs));
    // A bootloader still in range is listed only as a band in its
    // bootloader (its action the update): a band chosen from the list must
    // be the band itself.
    auto offersBootloaderAsBand = [&] {
        const CListCtrlEx *list = Idle() ? Idle()->List() : nullptr;
        for (int r = 0; list && r < list->rowCount(); ++r)
            if (list->item(r, 1) && list->item(r, 1)->text().contains(QStringLiteral("DfuTarg")) &&
                list->ButtonCaption(r) != QStringLiteral("FWアップデート"))
                return true;
        return false;
    };
    ASSERT_FALSE(offersBootloaderAsBand());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (Idle() && (Idle()->List()->rowCount() == 0 || ListShows("DfuTarg")) && Idle()->ScanButton()->isEnabled())
                Idle()->ScanButton()->click();
            return Idle() && Idle()->List()->rowCount() == 1 && ListShows("WRN-");
        },
        kWaitMs));
    ASSERT_FALSE(offersBootloaderAsBand());

    view = OpenFwView();
    ASSERT_NE(view, nullptr);
    bool resumed = false;
    QObject::connect(&view->Run(), &CDfuRun::finished, [&] {
        resumed = view->Run().Sequencer().Resumed() && view->Run().Sequencer().ResumeOffset() > 0;
    });
    const QString end = Update(view, zip);
    EXPECT_TRUE(end.startsWith(QStringLiteral("FWアップデート成功 ["))) << qPrintable(end);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(BandHasImage(image, 17));
}

// A band left in its bootloader is found by the scan as "DfuTarg" (the
// dongle's one scan; the agent's second round, for the bootloaders) and
// listed as a band in its bootloader.
class DfuBleBootloaderWindow : public DfuBleWindow {};

TEST_P(DfuBleBootloaderWindow, BandLeftInItsBootloaderIsListedAndUpdatedThere) { RunLeftInBootloader(false); }

// "スキャン" clicked right after the dongle's reset (the agent's stand-in for
// one) while the device manager's own scan after it is due: one scan goes
// out, one list comes back, and the update on the bootloader's row is not
// disturbed by a second connect.
TEST_P(DfuBleBootloaderWindow, ScanClickedDuringTheResetBringsOneListAndTheUpdateCompletes)
{
    RunLeftInBootloader(true);
}

INSTANTIATE_TEST_SUITE_P(Links, DfuBleBootloaderWindow, ::testing::Values(Link::Dongle, Link::Agent),
                         [](const ::testing::TestParamInfo<Link> &i) {
                             return i.param == Link::Dongle ? std::string("Dongle") : std::string("Agent");
                         });

INSTANTIATE_TEST_SUITE_P(Links, DfuBleWindow, ::testing::Values(Link::Dongle, Link::Agent),
                         [](const ::testing::TestParamInfo<Link> &i) {
                             return i.param == Link::Dongle ? std::string("Dongle") : std::string("Agent");
                         });
