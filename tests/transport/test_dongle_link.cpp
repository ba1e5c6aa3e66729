// The BLE dongle's AT-command link: the reply parser on its own (blocks split
// anywhere, markers recognised on their last character, buffers that must
// not overflow) and the link driving the device manager over a real
// pseudo-terminal standing in for the dongle.
#include "transport/ble_dongle_link.h"
#include "transport/device_wnd.h"
#include "transport/dongle_reply_parser.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "transport/virtual_devices.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/event_recording_owner.h"

#include "pty_peer.h"
#include "tests/support/wait_for.h"

namespace {

const QByteArray kTx = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
const QByteArray kRx = "6E400003-B5A3-F393-E0A9-E50E24DCCA9E";

struct Sink : IFrameSink {
    QByteArray bytes;
    void ReceiveBytes(const uint8_t *b, int n) override { bytes.append(reinterpret_cast<const char *>(b), n); }
};

class DongleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("WRENDESK_DEVICE_DIR", QFile::encodeName(dir.path()));
        core.m_strDongleVidPid = QStringLiteral("VID_10C4&PID_EA60");
        dm = std::make_unique<CDeviceWnd>(&owner);
        dm->SetCharUuids(QString::fromLatin1(kTx), QString::fromLatin1(kRx));
        dm->m_strBlePrefix = CDeviceWnd::kNormalPrefix;
    }
    void TearDown() override
    {
        dm.reset();
        qunsetenv("WRENDESK_DEVICE_DIR");
    }
    // `dongle` registered as the dongle's port, and the device manager's
    // dongle link set up on it.
    void PlugDongle(PtyPeer &dongle)
    {
        ASSERT_TRUE(dongle.IsValid());
        ASSERT_TRUE(wd::WriteVirtualDeviceFile(dir.path(), QStringLiteral("dongle"), QStringLiteral("BLE Dongle"),
                                               dongle.SlavePath(), 0x10C4, 0xEA60));
        dm->SetBleLink(2, std::make_unique<CBleDongleLink>(*dm));
        dm->SetupForProtocol(2, &sink);
    }
    // The link steps reached, by their numbers.
    QList<int> Feed(CDongleReplyParser &p, const QByteArray &b)
    {
        QList<int> numbers;
        for (LinkStep step : p.Feed(reinterpret_cast<const uint8_t *>(b.constData()), static_cast<int>(b.size())))
            numbers.append(LinkStepNumber(step));
        return numbers;
    }
    // A parser looking for the UART pair, as the link sets it up.
    static CDongleReplyParser Parser()
    {
        CDongleReplyParser p;
        p.SetCharUuids(QString::fromLatin1(kTx), QString::fromLatin1(kRx));
        return p;
    }

    QTemporaryDir dir;
    CWrenDeskCore core;
    EventRecordingOwner owner;
    Sink sink;
    std::unique_ptr<CDeviceWnd> dm;
};

const QByteArray kScanReply = "OK+SCAN\r\n"
                              "1:0xD0AABBCC0001,-45,WRN00001\r\n"
                              "2:0xF1F2F3F4F5F6,-60,Phone 7\r\n"
                              "3:0xD0AABBCC0002,-52,WRN00002\r\n"
                              "Devices Found: 3\r\n";

} // namespace

TEST_F(DongleTest, ConfirmationsAndResetAreRecognisedOnTheirLastCharacter)
{
    CDongleReplyParser p = Parser();
    // The RX confirmation in three blocks: nothing until its last character.
    EXPECT_TRUE(Feed(p, "OK+Se").isEmpty());
    EXPECT_TRUE(Feed(p, "t:6E400003-B5A3-F393").isEmpty());
    EXPECT_EQ(Feed(p, "-E0A9-E50E24DCCA9E"), QList<int>{13});
    EXPECT_TRUE(p.IsRxSelected());
    EXPECT_TRUE(p.ReplyLine().isEmpty());
    // Its line end forms a line of its own, with no step.
    EXPECT_TRUE(Feed(p, "\r\n").isEmpty());
    EXPECT_EQ(p.ReplyLines(), QStringList{QStringLiteral("\r\n")});

    // The TX confirmation is looked for once RX is selected.
    EXPECT_EQ(Feed(p, "OK+Set:" + kTx), QList<int>{11});
    EXPECT_TRUE(p.IsTxSelected());

    // "OK+RESET" split after "OK+RE": recognised when the T arrives.
    EXPECT_TRUE(Feed(p, "OK+RE").isEmpty());
    EXPECT_EQ(Feed(p, "SET\r\n"), QList<int>{9});
    EXPECT_TRUE(p.ReplyLine().isEmpty());

    // A link loss and the scan's end clear what they should.
    EXPECT_EQ(Feed(p, "OK+LOST\r\n"), QList<int>{15});
    EXPECT_EQ(Feed(p, "Devices Found: 0\r\n"), QList<int>{3});
    EXPECT_FALSE(p.IsTxSelected());
    EXPECT_FALSE(p.IsRxSelected());
}

TEST_F(DongleTest, ScanReplyKeepsOnlyBandsWithTheNamePrefix)
{
    CDongleReplyParser p = Parser();
    EXPECT_EQ(Feed(p, kScanReply), QList<int>{3});
    const QList<BleDeviceInfo> list = CDongleReplyParser::ScanResult(p.ReplyLines(), QStringLiteral("WRN"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].strAddress, QStringLiteral("D0AABBCC0001"));
    EXPECT_EQ(list[0].strName, QStringLiteral("WRN00001"));
    EXPECT_EQ(list[1].strAddress, QStringLiteral("D0AABBCC0002"));

    // Lines that break the layout give nothing; the first and last lines are
    // never device lines; fewer than three lines give an empty list.
    const QStringList odd = {QStringLiteral("1:0xD0AABBCC0003,-1,WRN-first\r\n"),
                             QStringLiteral(":0xD0AABBCC0004,-1,WRN-colon-first\r\n"),
                             QStringLiteral("5,0xD0AABBCC0005:-1,WRN-comma-first\r\n"),
                             QStringLiteral("6:0xD0AABBCC0006,-1\r\n"),
                             QStringLiteral("7: 0xD0AABBCC0007 , -1 , wrn-lower\r\n"),
                             QStringLiteral("8: 0xD0AABBCC0008 , -1 ,  WRN-spaced \r\n"),
                             QStringLiteral("9:0xD0AABBCC0009,-1,WRN-last\r\n")};
    const QList<BleDeviceInfo> kept = CDongleReplyParser::ScanResult(odd, QStringLiteral("WRN"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].strAddress, QStringLiteral("D0AABBCC0008"));
    EXPECT_EQ(kept[0].strName, QStringLiteral("WRN-spaced"));
    EXPECT_TRUE(CDongleReplyParser::ScanResult(odd.mid(0, 2), QStringLiteral("WRN")).isEmpty());
    EXPECT_EQ(CDongleReplyParser::ScanResult({odd[0], QStringLiteral("1:0xD0AABBCC00AA,-3,DfuTarg\r\n"), odd[6]},
                                             QStringLiteral("DfuTarg"))
                  .size(),
              1);
}

TEST_F(DongleTest, OverlongLinesAndHandlesNeverOverflowTheirBuffers)
{
    CDongleReplyParser p = Parser();
    // A line that never ends is dropped each time the buffer fills.
    const QByteArray endless(5000, 'x');
    EXPECT_TRUE(Feed(p, endless).isEmpty());
    EXPECT_LT(p.ReplyLine().size(), CDongleReplyParser::kMaxReplyLine);
    EXPECT_TRUE(p.ReplyLines().isEmpty());
    // After the drop a fresh line is read as usual.
    p.StartReply();
    EXPECT_EQ(Feed(p, "Devices Found: 0\r\n"), QList<int>{3});

    // A line that just fits, line end included, is complete and kept.
    p.StartReply();
    const QByteArray fits = QByteArray(CDongleReplyParser::kMaxReplyLine - 2, 'y') + "\r\n";
    EXPECT_TRUE(Feed(p, fits).isEmpty());
    ASSERT_EQ(p.ReplyLines().size(), 1);
    EXPECT_EQ(p.ReplyLines()[0].size(), CDongleReplyParser::kMaxReplyLine);

    // Handles: up to nine characters are taken, longer ones refused.
    EXPECT_EQ(CDongleReplyParser::HandleOf(QStringLiteral("0x0000000E:") + QString::fromLatin1(kTx)), QByteArray());
    EXPECT_EQ(CDongleReplyParser::HandleOf(QStringLiteral("0x000000E:") + QString::fromLatin1(kTx)),
              QByteArray("0x000000E"));
    EXPECT_EQ(CDongleReplyParser::HandleOf(QString::fromLatin1(kTx)), QByteArray());
}

// The link over a pseudo-terminal registered as the dongle: commands leave
// exactly as texts without line end, replies move the connection sequence.
TEST_F(DongleTest, ConnectionSequenceOverTheDonglePort)
{
    PtyPeer dongle;
    ASSERT_NO_FATAL_FAILURE(PlugDongle(dongle));
    QByteArray sent;
    auto expectCommand = [&](const QByteArray &text) {
        const QByteArray got = dongle.Read(static_cast<int>(text.size()));
        sent += got;
        EXPECT_EQ(got, text);
        // Nothing more follows: no line end, no NUL.
        EXPECT_TRUE(dongle.Read(1, 50).isEmpty());
    };

    expectCommand("AT+SCAN?");
    EXPECT_EQ(dm->LinkStepNumber(), 2);
    ASSERT_TRUE(dm->m_DongleTimeout.bActive);
    EXPECT_EQ(dm->m_DongleTimeout.nLimit, 60);
    // Any byte, even the start of a line, stops the timeout.
    ASSERT_TRUE(dongle.Write("O"));
    WAIT_TRUE(!dm->m_DongleTimeout.bActive);
    ASSERT_TRUE(dongle.Write(kScanReply.mid(1)));
    WAIT_EQ(owner.Count(2), 1);
    ASSERT_EQ(dm->BleDeviceList().size(), 2);

    // The connect reply shows TX already selected: RX is selected, the list
    // read again, and no AT+CHTX is ever sent.
    dm->PostDevRequest(2, 0);
    expectCommand("AT+COND0AABBCC0001");
    EXPECT_EQ(dm->m_DongleTimeout.nLimit, 30);
    ASSERT_TRUE(dongle.Write("Connecting D0AABBCC0001\r\nOK+CONN\r\n"
                             "0x000E:" +
                             kTx +
                             ":WRITE:TX\r\n"
                             "0x0010:" +
                             kRx +
                             ":NOTIFY\r\n"
                             "Chars Found: 2\r\n"));
    expectCommand("AT+CHRX0x0010");
    EXPECT_EQ(dm->m_nBleActiveIndex, 0);
    ASSERT_TRUE(dongle.Write("OK+Set:" + kRx));
    expectCommand("AT+CHARS");
    ASSERT_TRUE(
        dongle.Write("OK+CHARS\r\n0x000E:" + kTx + ":WRITE:TX\r\n0x0010:" + kRx + ":NOTIFY:RX\r\nChars Found: 2\r\n"));
    WAIT_EQ(owner.Count(3), 1);
    EXPECT_EQ(dm->LinkStepNumber(), 16);
    // From now on bytes are frames.
    ASSERT_TRUE(dongle.Write("\x7D frame"));
    WAIT_EQ(sink.bytes, QByteArray("\x7D frame"));

    // Switching to the other band without a scan between: the lost link
    // brings the pending connect, and the new band's characteristics are
    // selected afresh instead of taking over the first band's flags.
    dm->SetPendingBleIndex(1);
    dm->PostDevRequest(3, 0);
    expectCommand("AT+DISCON");
    ASSERT_TRUE(dongle.Write("OK+LOST\r\n"));
    WAIT_EQ(owner.Count(7), 1);
    expectCommand("AT+COND0AABBCC0002");
    ASSERT_TRUE(dongle.Write("Connecting D0AABBCC0002\r\nOK+CONN\r\n"
                             "0x0020:" +
                             kTx + ":WRITE\r\n0x0022:" + kRx + ":NOTIFY\r\nChars Found: 2\r\n"));
    expectCommand("AT+CHRX0x0022");
    ASSERT_TRUE(dongle.Write("OK+Set:" + kRx + "\r\n"));
    expectCommand("AT+CHARS");
    ASSERT_TRUE(
        dongle.Write("OK+CHARS\r\n0x0020:" + kTx + ":WRITE\r\n0x0022:" + kRx + ":NOTIFY:RX\r\nChars Found: 2\r\n"));
    expectCommand("AT+CHTX0x0020");
    ASSERT_TRUE(dongle.Write("OK+Set:" + kTx + "\r\n"));
    expectCommand("AT+CHARS");
    EXPECT_EQ(owner.Count(3), 1);
    ASSERT_TRUE(
        dongle.Write("OK+CHARS\r\n0x0020:" + kTx + ":WRITE:TX\r\n0x0022:" + kRx + ":NOTIFY:RX\r\nChars Found: 2\r\n"));
    WAIT_EQ(owner.Count(3), 2);
    EXPECT_EQ(dm->m_nBleActiveIndex, 1);
    EXPECT_EQ(sent.count("AT+CHTX"), 1);

    // A reset: "OK+RESET" without line end, then a new scan after a second.
    dm->PostDevRequest(7, 0);
    expectCommand("AT+RESET");
    ASSERT_TRUE(dongle.Write("OK+RESET"));
    WAIT_EQ(owner.Count(100), 1);
    const QByteArray rescan = dongle.Read(8, 5000);
    EXPECT_EQ(rescan, QByteArray("AT+SCAN?"));
}

// While the band restarts (into its bootloader, or back from it), the
// dongle's "OK+LOST" may come in pieces of any size: the loss is still seen
// and the dongle reset that follows it is asked for.
TEST_F(DongleTest, LinkLossCutAcrossReadsWhileTheBandRestartsIsSeen)
{
    struct Case {
        int state;
        int piece;
    } cases[] = {{kFuncRestartingIntoDfu, 1}, {kFuncRestartingIntoDfu, 2}, {kFuncRestartingIntoDfu, 3},
                 {kFuncFirmwareFinished, 1}, {kFuncFirmwareFinished, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " pieces of " << c.piece);
        PtyPeer dongle;
        dm = std::make_unique<CDeviceWnd>(&owner);
        ASSERT_NO_FATAL_FAILURE(PlugDongle(dongle));
        ASSERT_EQ(dongle.Read(8), QByteArray("AT+SCAN?"));
        dm->SetDevFuncState(c.state);
        const QByteArray text = "\x7D\x01OK+LOST\r\n";
        for (int at = 0; at < text.size(); at += c.piece) {
            ASSERT_TRUE(dongle.Write(text.mid(at, c.piece)));
            QTest::qWait(30); // each piece its own read
        }
        EXPECT_EQ(dongle.Read(8, 5000), QByteArray("AT+RESET"));
        dm.reset();
    }
}

// One scan at a time around a reset, and one connect of a band's bootloader:
// a scan asked for while the dongle resets, or in the second before its own
// scan, sends nothing of its own; a scan reply that arrives while the
// bootloader is being connected changes neither the list nor the connection.
TEST_F(DongleTest, OneScanAroundAResetAndOneConnectOfTheBootloader)
{
    PtyPeer dongle;
    ASSERT_NO_FATAL_FAILURE(PlugDongle(dongle));
    const QByteArray scanReply = "OK+SCAN\r\n"
                                 "1:0xD0AABBCC0001,-45,WRN00001\r\n"
                                 "2:0xD0AABBCC0003,-50,DfuTarg\r\n"
                                 "Devices Found: 2\r\n";
    EXPECT_EQ(dongle.Read(8), QByteArray("AT+SCAN?"));
    ASSERT_TRUE(dongle.Write(scanReply));
    WAIT_EQ(owner.Count(2), 1);

    dm->PostDevRequest(7, 0);
    EXPECT_EQ(dongle.Read(8), QByteArray("AT+RESET"));
    dm->PostDevRequest(1, 0); // while the reset runs
    EXPECT_TRUE(dongle.Read(1, 200).isEmpty());
    ASSERT_TRUE(dongle.Write("OK+RESET"));
    WAIT_EQ(owner.Count(100), 1);
    dm->PostDevRequest(1, 0); // in the second before the dongle's own scan
    EXPECT_EQ(dongle.Read(8, 5000), QByteArray("AT+SCAN?"));
    EXPECT_TRUE(dongle.Read(1, 500).isEmpty()) << "one scan";
    ASSERT_TRUE(dongle.Write(scanReply));
    WAIT_EQ(owner.Count(2), 2);
    ASSERT_EQ(dm->BleDeviceList().size(), 2);
    ASSERT_TRUE(dm->IsBootloaderEntry(1));

    // The bootloader's row connected; a late scan reply (of a scan asked for
    // before) comes in between: no second connect, the list as it was.
    ASSERT_EQ(dm->ConnectBootloader(1), ComResult::Ok);
    EXPECT_EQ(dongle.Read(18), QByteArray("AT+COND0AABBCC0003"));
    ASSERT_TRUE(dongle.Write("OK+SCAN\r\n2:0xD0AABBCC0003,-50,DfuTarg\r\nDevices Found: 1\r\n"));
    EXPECT_TRUE(dongle.Read(1, 500).isEmpty()) << "no second connect";
    EXPECT_EQ(dm->BleDeviceList().size(), 2);
    const QByteArray dfu = "8EC90001-F315-4F60-9FB8-838830DAEA50";
    ASSERT_TRUE(dongle.Write("Connecting D0AABBCC0003\r\nOK+CONN\r\n0x000E:" + dfu +
                             ":WRITE:NOTIFY:TX:RX\r\nChars Found: 1\r\n"));
    WAIT_EQ(owner.Count(3), 1);
    EXPECT_EQ(dm->m_nBleActiveIndex, 1);
}
