// CDeviceWnd over real pseudo-terminals registered as virtual devices: what
// the main window sees when bands appear, are opened, switched, unplugged,
// and restart into their DFU bootloader.
#include "app/log.h"
#include "transport/device_wnd.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "app/messages.h"
#include "transport/virtual_devices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/event_recording_owner.h"

#include <memory>
#include <pwd.h>
#include <unistd.h>

#include "pty_peer.h"
#include "tests/support/wait_for.h"

namespace {

const QString kDeviceFilter = QStringLiteral("VID_1915&PID_521A");
const QString kDfuFilter = QStringLiteral("VID_1915&PID_521F");
const QString kDongleFilter = QStringLiteral("VID_10C4&PID_EA60");

struct RecordingBoxes : wd::IMessageBoxHandler {
    QList<std::pair<QString, unsigned>> shown;
    int Show(const QString &text, unsigned style) override
    {
        shown.append({text, style});
        return wd::IDOK;
    }
};

struct RecordingSink : IFrameSink {
    QList<QByteArray> blocks;
    void ReceiveBytes(const uint8_t *b, int n) override
    {
        blocks.append(QByteArray(reinterpret_cast<const char *>(b), n));
    }
};

// A band: a pseudo-terminal plus its file in the virtual device directory.
struct Band {
    Band(const QString &dir, const QString &file, const QString &name, uint16_t pid) : m_dir(dir), m_file(file)
    {
        EXPECT_TRUE(pty.IsValid());
        EXPECT_TRUE(wd::WriteVirtualDeviceFile(dir, file, name, pty.SlavePath(), 0x1915, pid));
        friendlyName = QStringLiteral("%1 (%2)").arg(name, QFileInfo(pty.SlavePath()).fileName());
    }
    void Unplug() { wd::RemoveVirtualDeviceFile(m_dir, m_file); }
    PtyPeer pty;
    QString friendlyName;
    QString m_dir, m_file;
};

class DeviceWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(dir.path()));
        core.m_strDeviceVidPid = kDeviceFilter;
        core.m_strDfuVidPid = kDfuFilter;
        core.m_strDongleVidPid = kDongleFilter;
        wd::SetMessageBoxHandler(&boxes);
    }
    void TearDown() override
    {
        dm.reset();
        wd::SetMessageBoxHandler(nullptr);
        qunsetenv("WRENDESK_DEVICE_DIR");
    }
    CDeviceWnd &StartUsb()
    {
        dm = std::make_unique<CDeviceWnd>(&owner);
        dm->SetupForProtocol(0, &sink);
        return *dm;
    }
    std::unique_ptr<Band> AddBand(const QString &file, const QString &name, uint16_t pid = 0x521A)
    {
        return std::make_unique<Band>(dir.path(), file, name, pid);
    }
    // Opens list entry `index` and waits for the main window to hear "ready".
    void OpenAndWaitReady(int index)
    {
        const int ready = owner.Count(3);
        ASSERT_EQ(dm->OpenComDevice(index), ComResult::Ok);
        WAIT_EQ(owner.Count(3), ready + 1);
        EXPECT_EQ(dm->m_nComActiveIndex, index);
        EXPECT_EQ(dm->LinkStepNumber(), 16);
    }

    QTemporaryDir dir;
    CWrenDeskCore core;
    RecordingBoxes boxes;
    EventRecordingOwner owner;
    RecordingSink sink;
    std::unique_ptr<CDeviceWnd> dm;
};

} // namespace

TEST(DeviceWndRules, HardwareIdFilterMustFollowTheFirstCharacter)
{
    struct Case {
        const char *hardwareId;
        bool matches;
    } cases[] = {
        {"USB\\VID_1915&PID_521A", true},  {"usb\\vid_1915&pid_521a&rev_0100", true},
        {"VID_1915&PID_521A", false}, // position 0 is no match
        {"USB\\VID_1915&PID_521B", false}, {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HardwareIdMatches(QString::fromLatin1(c.hardwareId), kDeviceFilter), c.matches) << c.hardwareId;
    EXPECT_FALSE(HardwareIdMatches(QStringLiteral("USB\\VID_1915&PID_521A"), QString()));
}

TEST(DeviceWndRules, PortNumberOfAFriendlyName)
{
    struct Case {
        const char *name;
        int number;
    } cases[] = {
        {"USB Serial Device (COM12)", 12},
        {"Band (ttyACM3)", 3},
        {"WR2 sim (7)", 7},
        {"No port", 0},
        {"Odd (name) (x)", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PortNumberFromFriendlyName(QString::fromUtf8(c.name)), c.number) << c.name;
}

TEST_F(DeviceWndTest, SetupStartsTimersAndNormalState)
{
    CDeviceWnd &d = StartUsb();
    EXPECT_EQ(d.m_nInterface, 1);
    EXPECT_EQ(d.GetDevFuncState(), 1);
    EXPECT_EQ(d.m_strHwIdFilter, kDeviceFilter);
    EXPECT_EQ(d.m_strBlePrefix, QStringLiteral("WRN"));
    EXPECT_EQ(d.m_strTxUuid, CDeviceWnd::kNusTxUuid);
    EXPECT_EQ(d.m_strRxUuid, CDeviceWnd::kNusRxUuid);
    EXPECT_TRUE(d.IsTimerRunning(CDeviceWnd::kTimerFindDevices));
    EXPECT_TRUE(d.IsTimerRunning(CDeviceWnd::kTimerTimeouts));
    EXPECT_EQ(d.m_nOpenPort, -1);
    EXPECT_EQ(d.m_nComActiveIndex, -1);
}

TEST_F(DeviceWndTest, TwoBandsListedInDirectoryOrderAndTheSecondOpenedByItsOwnPath)
{
    auto a = AddBand(QStringLiteral("a-band"), QStringLiteral("WR2 A"));
    auto b = AddBand(QStringLiteral("b-band"), QStringLiteral("WR2 B"));
    auto other = AddBand(QStringLiteral("c-other"), QStringLiteral("Other"), 0x1234); // wrong product
    CDeviceWnd &d = StartUsb();
    // Listed at once rather than a tick later: a few passes of the event
    // loop, none of which waits, carry the first enumeration to the owner.
    for (int i = 0; i < 10 && owner.Count(1) == 0; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(owner.Count(1), 1);
    EXPECT_EQ(d.ComDeviceList(), (QStringList{a->friendlyName, b->friendlyName}));

    OpenAndWaitReady(1);
    EXPECT_EQ(d.SerialPort().SystemLocation(), b->pty.SlavePath());
    EXPECT_EQ(d.m_nComSelIndex, 1);

    // Frames go out on the second band only, its bytes come back to the sink.
    const uint8_t frame[] = {0x7E, 0x09, 0x00, 0x0C};
    d.Send(frame, sizeof frame);
    EXPECT_EQ(b->pty.Read(4), QByteArray(reinterpret_cast<const char *>(frame), 4));
    EXPECT_TRUE(a->pty.Read(1, 200).isEmpty());
    ASSERT_TRUE(b->pty.Write("reply"));
    WAIT_EQ(sink.blocks.size(), 1);
    EXPECT_EQ(sink.blocks[0], QByteArray("reply"));
}

TEST_F(DeviceWndTest, ConnectDisconnectAndSwitchThroughThePendingIndex)
{
    auto a = AddBand(QStringLiteral("a"), QStringLiteral("WR2 A"));
    auto b = AddBand(QStringLiteral("b"), QStringLiteral("WR2 B"));
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(d.ComDeviceList().size(), 2);

    EXPECT_EQ(d.OpenComDevice(2), ComResult::BadIndex); // bad index
    EXPECT_EQ(d.OpenComDevice(-1), ComResult::BadIndex);
    EXPECT_EQ(d.CloseComDevice(5), ComResult::BadIndex);

    OpenAndWaitReady(0);
    EXPECT_EQ(d.CloseComDevice(0), ComResult::Ok);
    WAIT_EQ(owner.Count(4), 1);
    EXPECT_EQ(d.m_nComActiveIndex, -1);
    EXPECT_EQ(d.m_nOpenPort, -1);
    EXPECT_FALSE(d.SerialPort().IsOpen());
    EXPECT_EQ(d.CloseComDevice(0), ComResult::NoPortOpen); // nothing open
    WAIT_EQ(d.m_nChangeIfStep, 0);
    EXPECT_EQ(d.m_nInterface, 1); // the stray close changed nothing

    // A frame sent while no port is open goes nowhere, and the log says so.
    QTemporaryDir logDir; // apart from the device directory the manager watches
    ASSERT_TRUE(logDir.isValid());
    const QString logPath = logDir.filePath(QStringLiteral("Log_dropped.txt"));
    wd::SetTextLog(true, logPath);
    const uint8_t frame[] = {0x7E, 0x09, 0x00, 0x0C};
    d.Send(frame, sizeof frame);
    wd::SetTextLog(false, QString());
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Frame of 4 bytes dropped: no port is open\r\n"));

    // Switch: band A open, B pending; closing A opens B by itself.
    OpenAndWaitReady(0);
    d.SetPendingComIndex(1);
    const int readyBefore = owner.Count(3);
    EXPECT_EQ(d.CloseComDevice(0), ComResult::Ok);
    WAIT_EQ(owner.Count(3), readyBefore + 1);
    EXPECT_EQ(owner.Count(4), 2);
    EXPECT_EQ(d.m_nComActiveIndex, 1);
    EXPECT_EQ(d.m_nComPendingIndex, -1);
    EXPECT_EQ(d.SerialPort().SystemLocation(), b->pty.SlavePath());
}

TEST_F(DeviceWndTest, OpeningAVanishedOrNonSerialEntryFails)
{
    // Band A is reached through a link of its own, so that its path can
    // vanish without the pseudo-terminal number going back to the system.
    PtyPeer pty;
    ASSERT_TRUE(pty.IsValid());
    const QString linkPath = dir.filePath(QStringLiteral("band-a-link"));
    ASSERT_TRUE(QFile::link(pty.SlavePath(), linkPath));
    ASSERT_TRUE(
        wd::WriteVirtualDeviceFile(dir.path(), QStringLiteral("a"), QStringLiteral("WR2 A"), linkPath, 0x1915, 0x521A));
    // A character device that is no serial port; listed only where this
    // user owns it (root), and then it must fail to open.
    ASSERT_TRUE(wd::WriteVirtualDeviceFile(dir.path(), QStringLiteral("z-null"), QStringLiteral("Null"),
                                           QStringLiteral("/dev/null"), 0x1915, 0x521A));
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(owner.Count(1), 1);
    const QStringList list = d.ComDeviceList();
    const int bandIndex = static_cast<int>(list.indexOf(QStringLiteral("WR2 A (band-a-link)")));
    ASSERT_EQ(bandIndex, 0);
    for (int i = 0; i < list.size(); ++i) {
        if (i != bandIndex) {
            EXPECT_EQ(d.OpenComDevice(i), ComResult::CannotOpen) << qPrintable(list[i]);
        }
    }
    ASSERT_TRUE(QFile::remove(linkPath)); // band A gone before the next tick
    EXPECT_EQ(d.OpenComDevice(bandIndex), ComResult::CannotOpen);
    EXPECT_EQ(d.m_nOpenPort, -1);
    QTest::qWait(100);
    EXPECT_EQ(owner.Count(3), 0);
    EXPECT_EQ(d.m_nComActiveIndex, -1);
}

TEST_F(DeviceWndTest, UnpluggingTheOpenBandGivesOneDisappearEventAndTheListIsRebuilt)
{
    enum class How { RemoveFile, CloseDevice };
    for (How how : {How::RemoveFile, How::CloseDevice}) {
        SCOPED_TRACE(how == How::RemoveFile ? "file removed" : "device closed");
        owner = EventRecordingOwner{};
        auto a = AddBand(QStringLiteral("a"), QStringLiteral("WR2 A"));
        auto b = AddBand(QStringLiteral("b"), QStringLiteral("WR2 B"));
        CDeviceWnd &d = StartUsb();
        WAIT_EQ(d.ComDeviceList().size(), 2);
        OpenAndWaitReady(0);
        const int listEvents = owner.Count(1);

        if (how == How::RemoveFile)
            a->Unplug();
        else
            a->pty.Close(); // the port fails; its file is removed afterwards
        WAIT_EQ(owner.Count(5), 1);
        a->Unplug();
        EXPECT_EQ(d.m_nComActiveIndex, -1);
        EXPECT_EQ(d.m_nOpenPort, -1);
        EXPECT_FALSE(d.SerialPort().IsOpen());
        EXPECT_EQ(d.m_nInterface, 1);
        EXPECT_EQ(d.GetDevFuncState(), 1);
        // The next tick lists what is left.
        WAIT_TRUE(owner.Count(1) > listEvents && d.ComDeviceList() == QStringList{b->friendlyName});
        QTest::qWait(2 * CDeviceWnd::kFindDevicesPeriodMs); // a late second report would land here
        EXPECT_EQ(owner.Count(5), 1);
        EXPECT_LE(owner.portErrors.size(), 1);
        dm.reset();
        b->Unplug();
    }
}

TEST_F(DeviceWndTest, BurstsArriveAsBlocksAndASendDropsWaitingInput)
{
    auto a = AddBand(QStringLiteral("a"), QStringLiteral("WR2 A"));
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(d.ComDeviceList().size(), 1);
    OpenAndWaitReady(0);

    ASSERT_TRUE(a->pty.Write("burst-1"));
    WAIT_EQ(sink.blocks.size(), 1);
    ASSERT_TRUE(a->pty.Write("burst-2"));
    WAIT_EQ(sink.blocks.size(), 2);
    EXPECT_EQ(sink.blocks, (QList<QByteArray>{"burst-1", "burst-2"}));

    ASSERT_TRUE(a->pty.Write("STALE"));
    ASSERT_TRUE(PtyPeer::WaitUntilWaiting(d.SerialPort().NativeHandle(), 5));
    const uint8_t frame[] = {0x7E, 0x09, 0x00, 0x22};
    d.Send(frame, sizeof frame);
    EXPECT_EQ(a->pty.Read(4).size(), 4);
    ASSERT_TRUE(a->pty.Write("FRESH"));
    WAIT_EQ(sink.blocks.size(), 3);
    EXPECT_EQ(sink.blocks.last(), QByteArray("FRESH"));
}

TEST_F(DeviceWndTest, FirmwareTransferBytesGoToTheMainWindow)
{
    auto a = AddBand(QStringLiteral("a"), QStringLiteral("WR2 A"));
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(d.ComDeviceList().size(), 1);
    OpenAndWaitReady(0);
    d.SetDevFuncState(5);
    ASSERT_TRUE(a->pty.Write("dfu-response"));
    WAIT_EQ(owner.rxForFirmware.size(), 1);
    EXPECT_EQ(owner.rxForFirmware[0], QByteArray("dfu-response"));
    EXPECT_TRUE(sink.blocks.isEmpty());

    // Restarting (state 6): bytes other than the dongle's texts are dropped.
    d.SetDevFuncState(6);
    ASSERT_TRUE(a->pty.Write("noise"));
    QTest::qWait(300);
    EXPECT_TRUE(sink.blocks.isEmpty());
    EXPECT_EQ(owner.rxForFirmware.size(), 1);
}

TEST_F(DeviceWndTest, BandRestartingIntoDfuIsFollowedToItsBootloaderWithoutUserAction)
{
    auto band = AddBand(QStringLiteral("band"), QStringLiteral("WR2 A"));
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(d.ComDeviceList().size(), 1);
    OpenAndWaitReady(0);
    const int listEvents = owner.Count(1);

    d.SetDevFuncState(3); // told to restart into its bootloader
    band->Unplug();
    band->pty.Close();
    WAIT_EQ(d.m_strHwIdFilter, kDfuFilter);
    EXPECT_EQ(d.m_strBlePrefix, QStringLiteral("DfuTarg"));
    EXPECT_EQ(owner.Count(5), 0); // awaited quietly
    EXPECT_EQ(d.GetDevFuncState(), 3);

    // The bootloader appears with its own product ID.
    auto dfu = AddBand(QStringLiteral("band"), QStringLiteral("WR2 DFU"), 0x521F);
    WAIT_EQ(owner.Count(3), 2);
    EXPECT_EQ(owner.Count(1), listEvents); // opened, not offered to the user
    EXPECT_EQ(d.ComDeviceList(), QStringList{dfu->friendlyName});
    EXPECT_EQ(d.m_nComActiveIndex, 0);
    EXPECT_EQ(d.SerialPort().SystemLocation(), dfu->pty.SlavePath());

    // Transfer, then the bootloader leaves: back to the normal filter, state 6.
    d.SetDevFuncState(5);
    dfu->Unplug();
    WAIT_EQ(owner.Count(5), 1);
    EXPECT_EQ(d.GetDevFuncState(), 6);
    EXPECT_EQ(d.m_strHwIdFilter, kDeviceFilter);
    EXPECT_EQ(d.m_strBlePrefix, QStringLiteral("WRN"));
}

TEST_F(DeviceWndTest, MalformedFilesAndOddNamesAreSkippedWithoutHarm)
{
    auto good = AddBand(QStringLiteral("m-good"), QStringLiteral("WR2 <&>\"' ü"));
    const QByteArray p = QFile::encodeName(good->pty.SlavePath());
    const QList<std::pair<const char *, QByteArray>> files = {
        {"a-garbage.device", QByteArray("\x00\x01\x02garbage", 10)},
        {"b-no-vid.device", "name=B\npath=" + p + "\npid=521A\n"},
        {"c-dir-path.device", "name=C\npath=/tmp\nvid=1915\npid=521A\n"},
        {"d-newline-name.device", "name=\x1b[31mred\npath=" + p + "\nvid=1915\npid=521A\n"},
    };
    for (const auto &[name, content] : files) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(owner.Count(1), 1);
    EXPECT_EQ(d.ComDeviceList(), QStringList{good->friendlyName});
    OpenAndWaitReady(0);
    EXPECT_EQ(d.SerialPort().SystemLocation(), good->pty.SlavePath());
}

TEST_F(DeviceWndTest, DirectoryOwnedByAnotherUserIsNotListed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a directory to another user";
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user 'nobody'";
    auto band = AddBand(QStringLiteral("a"), QStringLiteral("WR2 A"));
    ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    CDeviceWnd &d = StartUsb();
    QTest::qWait(3 * CDeviceWnd::kFindDevicesPeriodMs);
    EXPECT_TRUE(d.ComDeviceList().isEmpty());
    EXPECT_EQ(owner.Count(1), 0);
    EXPECT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 0, 0), 0);
    WAIT_EQ(d.ComDeviceList().size(), 1);
}

TEST_F(DeviceWndTest, SwitchingInterfaceClosesTheOpenPortFirst)
{
    auto a = AddBand(QStringLiteral("a"), QStringLiteral("WR2 A"));
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(d.ComDeviceList().size(), 1);
    OpenAndWaitReady(0);
    d.ChangeInterface(2, kDongleFilter);
    WAIT_EQ(d.m_nInterface, 2);
    EXPECT_EQ(d.m_nChangeIfStep, 0);
    EXPECT_FALSE(d.SerialPort().IsOpen());
    EXPECT_EQ(d.m_nComActiveIndex, -1);
    EXPECT_EQ(d.m_strHwIdFilter, kDongleFilter);
    EXPECT_EQ(owner.Count(4), 0); // the close belonged to the change

    // Nothing open: the change completes at once.
    d.ChangeInterface(1, kDeviceFilter);
    WAIT_EQ(d.m_nInterface, 1);
    EXPECT_EQ(d.m_nChangeIfStep, 0);
}

TEST_F(DeviceWndTest, ClosingForExitReportsTheLinkDownOnce)
{
    auto a = AddBand(QStringLiteral("a"), QStringLiteral("WR2 A"));
    CDeviceWnd &d = StartUsb();
    WAIT_EQ(d.ComDeviceList().size(), 1);
    OpenAndWaitReady(0);
    d.SetExitFlag(true);
    EXPECT_EQ(d.CloseComDevice(0), ComResult::Ok);
    WAIT_EQ(owner.linkDownForExit, 1);
    QTest::qWait(200);
    EXPECT_EQ(owner.linkDownForExit, 1);
    EXPECT_EQ(owner.Count(4), 0);
}

// ---------------------------------------------------------------------------
// BLE plumbing with a stand-in link and stand-in dialogs.

namespace {

struct FakeLink : IBleLink {
    explicit FakeLink(CDeviceWnd &m) : manager(m) {}
    void HandleRequest(int request, qintptr index) override
    {
        requests.append({request, index});
        if (startsDongleTimeout)
            manager.StartDongleTimeout(1);
    }
    void HandleReplyBytes(const uint8_t *b, int n) override
    {
        manager.StopDongleTimeout();
        replies.append(QByteArray(reinterpret_cast<const char *>(b), n));
    }
    QList<BleDeviceInfo> ScanResult(const QString &) override { return listToBuild; }
    CDeviceWnd &manager;
    QList<std::pair<int, qintptr>> requests;
    QList<QByteArray> replies;
    QList<BleDeviceInfo> listToBuild;
    bool startsDongleTimeout = true;
};

struct FakeDialogs : IDeviceDialogs {
    ProgressEnd RunProgressDialog(const QString &text) override
    {
        texts.append(text);
        ++runs;
        QEventLoop loop;
        closeLoop = [&](int r) {
            result = r;
            loop.quit();
        };
        loop.exec();
        closeLoop = nullptr;
        switch (result) {
        case kCloseDone: return ProgressEnd::Done;
        case kCloseTimedOut: return ProgressEnd::TimedOut;
        case kCloseEnded: return ProgressEnd::Ended;
        default: return ProgressEnd::Cancelled;
        }
    }
    void SetProgressText(const QString &text) override { texts.append(text); }
    void CloseProgressDialog(int r) override
    {
        closes.append(r);
        if (closeLoop)
            closeLoop(r);
    }
    int RunReconnectingDialog() override
    {
        ++reconnectRuns;
        if (whileReconnecting)
            whileReconnecting();
        return reconnectOutcome;
    }
    bool IsBleSending() const override { return bleSending; }

    std::function<void()> whileReconnecting;
    int reconnectRuns = 0;
    int reconnectOutcome = 1;
    bool bleSending = false;

    std::function<void(int)> closeLoop;
    QStringList texts;
    QList<int> closes;
    int runs = 0;
    int result = -1;
};

} // namespace

TEST_F(DeviceWndTest, DongleIsOpenedScannedAndItsRequestsRepeatedOnTimeout)
{
    auto dongle = std::make_unique<PtyPeer>();
    ASSERT_TRUE(wd::WriteVirtualDeviceFile(dir.path(), QStringLiteral("dongle"), QStringLiteral("BLE Dongle"),
                                           dongle->SlavePath(), 0x10C4, 0xEA60));
    dm = std::make_unique<CDeviceWnd>(&owner);
    auto link = std::make_unique<FakeLink>(*dm);
    FakeLink &fake = *link;
    dm->SetBleLink(2, std::move(link));
    dm->SetupForProtocol(2, &sink);
    CDeviceWnd &d = *dm;

    // The dongle's port shows up, is opened by itself, and a scan is asked.
    WAIT_TRUE(!fake.requests.isEmpty());
    EXPECT_EQ(fake.requests[0], (std::pair<int, qintptr>(1, 0)));
    EXPECT_EQ(d.m_LastRequest.nMessage, wd::WM_DEV_REQUEST);
    EXPECT_EQ(owner.Count(1), 0); // the dongle's list is not the main window's
    // No reply: the scan is sent again when the 1-second timeout runs out.
    WAIT_TRUE(fake.requests.size() >= 2);
    EXPECT_EQ(fake.requests[1], (std::pair<int, qintptr>(1, 0)));

    // Replies below link step 16 go to the link, not to the frame parser.
    ASSERT_TRUE(dongle->Write("Devices Found: 1\r\n"));
    WAIT_TRUE(!fake.replies.isEmpty());
    EXPECT_TRUE(sink.blocks.isEmpty());

    // Link step 3: the list is built and the main window hears "scan done".
    fake.listToBuild = {{QStringLiteral("D0AABBCCDDEE"), QStringLiteral("WRN-0001")}};
    d.PostDevEvent(6, 3);
    WAIT_EQ(owner.Count(2), 1);
    ASSERT_EQ(d.BleDeviceList().size(), 1);
    EXPECT_EQ(d.BleDeviceList()[0].strName, QStringLiteral("WRN-0001"));

    // Frames flow once the link is ready.
    d.m_LinkStep = LinkStep::Ready;
    ASSERT_TRUE(dongle->Write("frame"));
    WAIT_EQ(sink.blocks.size(), 1);

    // The dongle's reset report while the band restarts leads to a rescan.
    d.SetDevFuncState(6);
    const int before = static_cast<int>(fake.requests.size());
    ASSERT_TRUE(dongle->Write("OK+RESET\r\n"));
    WAIT_TRUE(fake.requests.size() > before);
    EXPECT_EQ(fake.requests.last(), (std::pair<int, qintptr>(1, 0)));
    EXPECT_EQ(d.GetDevFuncState(), 1);
}

TEST_F(DeviceWndTest, ConnectTimeoutEndsTheProgressDialogWithTheTimeoutBox)
{
    FakeDialogs dialogs;
    dm = std::make_unique<CDeviceWnd>(&owner);
    auto link = std::make_unique<FakeLink>(*dm);
    FakeLink &fake = *link;
    dm->SetBleLink(2, std::move(link));
    dm->SetDialogs(&dialogs);
    dm->SetupForProtocol(2, &sink);
    dm->m_BleDevList = {{QStringLiteral("D0AABBCCDDEE"), QStringLiteral("WRN-0001")}};

    dm->PostDevRequest(2, 0);
    WAIT_EQ(dialogs.closes.size(), 1);
    EXPECT_EQ(dialogs.closes[0], 1);
    EXPECT_EQ(dialogs.texts, QStringList{QStringLiteral("接続中...")});
    WAIT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(fake.requests.size(), 1); // the dialog ended instead of a repeat
    EXPECT_FALSE(dm->m_bProgressShown);
}

TEST_F(DeviceWndTest, AgentTimeoutFiresItsShortLimitAfterFourTicksAndRepeatsTheRequest)
{
    // Driven tick by tick: timer 121 is stopped so that only these ticks count.
    dm = std::make_unique<CDeviceWnd>(&owner);
    auto link = std::make_unique<FakeLink>(*dm);
    FakeLink &fake = *link;
    fake.startsDongleTimeout = false;
    dm->SetBleLink(3, std::move(link));
    dm->m_nInterface = 3;
    dm->OnDevRequest(1, 0); // scan: the agent timeout starts with 50 and 3 seconds
    ASSERT_EQ(fake.requests.size(), 1);
    EXPECT_TRUE(dm->m_AgentTimeout.bActive);
    EXPECT_EQ(dm->m_AgentTimeout.nFirstLimit, 50);
    EXPECT_EQ(dm->m_AgentTimeout.nSecondLimit, 3);
    for (int tick = 1; tick <= 3; ++tick)
        dm->OnTimer(CDeviceWnd::kTimerTimeouts);
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requests.size(), 1);
    dm->OnTimer(CDeviceWnd::kTimerTimeouts); // the 4th tick passes the 3-second limit
    WAIT_EQ(fake.requests.size(), 2);
    EXPECT_EQ(fake.requests[1], (std::pair<int, qintptr>(1, 0)));

    // The agent's "OK" clears the short limit: only the long one remains.
    dm->ClearAgentTimeoutSecondLimit();
    for (int tick = 1; tick <= 50; ++tick)
        dm->OnTimer(CDeviceWnd::kTimerTimeouts);
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requests.size(), 2);
    dm->OnTimer(CDeviceWnd::kTimerTimeouts);
    WAIT_EQ(fake.requests.size(), 3);

    // While the program closes, neither timer does anything.
    dm->SetExitFlag(true);
    for (int tick = 1; tick <= 10; ++tick)
        dm->OnTimer(CDeviceWnd::kTimerTimeouts);
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requests.size(), 3);
}

TEST_F(DeviceWndTest, RegisteredFactoryCreatesTheDeviceManager)
{
    RegisterDeviceManagerFactory();
    ASSERT_TRUE(GetDeviceManagerFactory());
    std::unique_ptr<IDeviceManager> made = GetDeviceManagerFactory()(&owner);
    EXPECT_NE(dynamic_cast<CDeviceWnd *>(made.get()), nullptr);
    SetDeviceManagerFactory({});
}

TEST_F(DeviceWndTest, LinkLostReconnectsWhileStreamingAndOtherwiseResetsTheDongle)
{
    struct Case {
        bool streaming;
        int outcome;
        int reconnectRuns;
        QList<std::pair<int, qintptr>> requests; // what the dongle link is asked
    } cases[] = {
        {false, 1, 0, {{7, 0}}},        // not streaming: reset the dongle
        {true, 1, 1, {{2, 0}, {7, 0}}}, // reconnect to the same band, gave up: reset
        {true, 2, 1, {{2, 0}}},         // reconnected
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "streaming " << c.streaming << " outcome " << c.outcome);
        FakeDialogs dialogs;
        dialogs.bleSending = c.streaming;
        dialogs.reconnectOutcome = c.outcome;
        dm = std::make_unique<CDeviceWnd>(&owner);
        auto link = std::make_unique<FakeLink>(*dm);
        FakeLink &fake = *link;
        fake.startsDongleTimeout = false;
        dm->SetBleLink(2, std::move(link));
        dm->SetDialogs(&dialogs);
        dm->m_nInterface = 2;
        dm->m_DeviceFuncState = kFuncNormal;
        dm->m_BleDevList = {{QStringLiteral("D0AABBCCDDEE"), QStringLiteral("WRN-0001")}};
        dm->m_nBleActiveIndex = 0;
        // The connect request is posted before the dialog runs its loop.
        dialogs.whileReconnecting = [&] { WaitFor([&] { return !fake.requests.isEmpty(); }); };

        dm->PostDevEvent(kDevEventLinkTextLost, 0);
        WAIT_EQ(fake.requests.size(), c.requests.size());
        QTest::qWait(100);
        EXPECT_EQ(fake.requests, c.requests);
        EXPECT_EQ(dialogs.reconnectRuns, c.reconnectRuns);
        EXPECT_FALSE(dm->m_bReconnectingShown);
        dm.reset();
    }
}

TEST_F(DeviceWndTest, TheDonglesLinkLossDroppedByTheWritePurgeStillResetsTheDongle)
{
    // The band's last frame is read, the next request purges the input as it
    // goes out, and the dongle's "OK+LOST" had already arrived behind that
    // frame: whole in what is dropped, or cut between the last read and the
    // drop. While a dongle command's reply is awaited the purge is the
    // command's own and the text is not the link's loss.
    struct Case {
        const char *name;
        QByteArray delivered, dropped;
        LinkStep step;
        QList<std::pair<int, qintptr>> requests; // what the dongle link is asked
    } cases[] = {
        {"whole text dropped", {}, "OK+LOST\r\n", LinkStep::Ready, {{7, 0}}},
        {"text cut by the purge", QByteArray("\x7D\x02\x00\x62\x00\x62\x00OK+LO", 12), "ST\r\n", LinkStep::Ready,
         {{7, 0}}},
        {"band bytes only", {}, QByteArray("\x7D\x02\x00\x62", 4), LinkStep::Ready, {}},
        {"a command's reply awaited", {}, "OK+LOST\r\n", LinkStep::ConnectSent, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PtyPeer dongle;
        ASSERT_TRUE(wd::WriteVirtualDeviceFile(dir.path(), QStringLiteral("dongle"), QStringLiteral("BLE Dongle"),
                                               dongle.SlavePath(), 0x10C4, 0xEA60));
        FakeDialogs dialogs;
        dm = std::make_unique<CDeviceWnd>(&owner);
        auto link = std::make_unique<FakeLink>(*dm);
        FakeLink &fake = *link;
        fake.startsDongleTimeout = false;
        dm->SetBleLink(2, std::move(link));
        dm->SetupForProtocol(2, &sink);
        WAIT_TRUE(!fake.requests.isEmpty()); // the port is open: the first scan
        dm->SetDialogs(&dialogs);            // the band is not streaming
        dm->m_DeviceFuncState = kFuncNormal;
        dm->m_LinkStep = c.step;
        fake.requests.clear();
        sink.blocks.clear();
        if (!c.delivered.isEmpty()) {
            ASSERT_TRUE(dongle.Write(c.delivered));
            WAIT_EQ(sink.blocks.join(), c.delivered);
        }
        ASSERT_TRUE(dongle.Write(c.dropped));
        ASSERT_TRUE(PtyPeer::WaitUntilWaiting(dm->SerialPort().NativeHandle(), int(c.dropped.size())));
        const uint8_t frame[] = {0x7E, 0x04, 0x00, 0x34, 0x00, 0x00, 0x34, 0x00};
        dm->Send(frame, sizeof frame);
        EXPECT_EQ(dongle.Read(sizeof frame).size(), qsizetype(sizeof frame));
        if (!c.requests.isEmpty()) {
            WAIT_EQ(fake.requests.size(), c.requests.size());
        }
        QTest::qWait(100);
        EXPECT_EQ(fake.requests, c.requests);
        EXPECT_EQ(sink.blocks.join(), c.delivered) << "dropped bytes are never delivered";
        dm.reset();
        wd::RemoveVirtualDeviceFile(dir.path(), QStringLiteral("dongle"));
    }
}

TEST_F(DeviceWndTest, LostBleLinkIsReportedAndAPendingBandConnected)
{
    dm = std::make_unique<CDeviceWnd>(&owner);
    auto link = std::make_unique<FakeLink>(*dm);
    FakeLink &fake = *link;
    fake.startsDongleTimeout = false;
    dm->SetBleLink(2, std::move(link));
    dm->m_nInterface = 2;
    dm->m_BleDevList = {{QStringLiteral("A1"), QStringLiteral("WRN-1")},
                        {QStringLiteral("B2"), QStringLiteral("WRN-2")}};
    dm->m_nBleActiveIndex = 0;
    dm->SetPendingBleIndex(1);
    dm->PostDevEvent(6, 15);
    WAIT_EQ(owner.Count(7), 1);
    EXPECT_EQ(owner.events.last(), (std::pair<int, qintptr>(7, 0)));
    EXPECT_EQ(dm->m_nBleActiveIndex, -1);
    WAIT_EQ(fake.requests.size(), 1);
    EXPECT_EQ(fake.requests[0], (std::pair<int, qintptr>(2, 1)));
    EXPECT_EQ(dm->m_nBlePendingIndex, -1);
}
