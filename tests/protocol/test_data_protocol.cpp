// CDataProtocol against a recording device manager and owner: frames byte for
// byte, reassembly from any split, the link text window, checksum failures,
// the running data total and length fields that must not be trusted.
#include "protocol/data_protocol.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstring>

#include "app/app_core.h"
#include "app/message_box.h"
#include "protocol/status_text.h"
#include "tests/protocol/protocol_test_peers.h"
#include "tests/support/scripted_message_box.h"

namespace {

// Fixture that gives each test a CDataProtocol already opened on interface 0. Feed() and
// FeedRange() play the transport, dm records what the protocol sends down, owner records what it
// hands up, and boxes collects the message boxes shown meanwhile.
class DataProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_core.m_nLogFlag = 1; // so the protocol formats its log lines
        // The factory is process-wide and captures this, so it may only stay installed while the
        // fixture lives. Managers made by it all write to the same dm log, which is why a test can
        // still read the log after a manager has been destroyed.
        SetDeviceManagerFactory([this](IProtocolOwner *owner) {
            ++factoryCalls;
            return std::make_unique<LoggingDeviceManager>(&dm, owner);
        });
        proto = std::make_unique<CDataProtocol>();
        ASSERT_EQ(proto->Open(&owner, 0, payloadBuffer.data()), 0);
    }
    void TearDown() override
    {
        // The protocol goes first: destroying it destroys the device manager, which still writes
        // its destroyed flag into dm. Clearing the factory afterwards drops the captured this.
        proto.reset();
        SetDeviceManagerFactory({});
    }

    void Feed(const Bytes &b) { proto->ReceiveBytes(b.data(), static_cast<int>(b.size())); }
    // Feeds the half-open range [from, to). With from equal to to it makes a call with zero bytes,
    // which the split loops below do at their end points, so an empty block must leave the parser
    // unchanged.
    void FeedRange(const Bytes &b, size_t from, size_t to)
    {
        proto->ReceiveBytes(b.data() + from, static_cast<int>(to - from));
    }
    bool ReceiveBufferIsClear() const
    {
        const uint8_t *rx = proto->ReceiveBuffer();
        return std::all_of(rx, rx + CDataProtocol::kReceiveBufferSize, [](uint8_t v) { return v == 0; });
    }
    // The state between two frames: no bytes collected, no length known and the whole receive
    // buffer zeroed, so nothing of an earlier frame can leak into the next one.
    void ExpectHunting() const
    {
        EXPECT_EQ(proto->ReceiveIndex(), 0);
        EXPECT_EQ(proto->ExpectedLength(), 0);
        EXPECT_TRUE(ReceiveBufferIsClear());
    }

    CWrenDeskCore m_core;
    ScriptedMessageBox boxes;
    DeviceManagerLog dm;
    int factoryCalls = 0;
    RecordingOwner owner;
    Bytes payloadBuffer = Bytes(CDataProtocol::kPayloadBufferSize); // exact size: ASan sees overruns
    // Declared last, so it is destroyed before the log, the owner and the payload buffer, to which
    // it holds pointers.
    std::unique_ptr<CDataProtocol> proto;
};

// ------------------------------------------------------------------ open

TEST_F(DataProtocolTest, OpenCreatesAndSetsUpTheDeviceManager)
{
    EXPECT_EQ(factoryCalls, 1);
    EXPECT_EQ(dm.owner, &owner);
    EXPECT_EQ(dm.setupType, 0);
    EXPECT_EQ(dm.sink, proto.get());
    EXPECT_TRUE(proto->IsOpened());
    EXPECT_STREQ(proto->LinkText(), "           ");

    // Opening for another interface replaces the device manager.
    DeviceManagerLog first = dm;
    ASSERT_EQ(proto->Open(&owner, 3, payloadBuffer.data()), 0);
    EXPECT_EQ(factoryCalls, 2);
    // The flag is set by the first manager. Constructing a manager does not clear it, so it reads
    // true whether the old one is destroyed before or after the new one is made.
    EXPECT_TRUE(dm.destroyed);
    // Cleared by hand so that the check after reset() can only be satisfied by the second manager.
    dm.destroyed = false;
    EXPECT_EQ(dm.setupType, 3);

    proto.reset();
    EXPECT_TRUE(dm.destroyed) << "the device manager goes with the protocol object";
}

TEST_F(DataProtocolTest, WithoutAFactoryFramesAreEncodedButGoNowhere)
{
    // Replaces the factory installed by SetUp. It affects only later Open() calls; the fixture's
    // own proto keeps the manager it already has.
    SetDeviceManagerFactory({});
    CDataProtocol bare;
    // Opened without a payload buffer as well. Receiving has to work all the same, and the frame
    // fed below still reaches the owner with its three payload bytes.
    ASSERT_EQ(bare.Open(&owner, 0, nullptr), 0);
    EXPECT_EQ(bare.DeviceManager(), nullptr);
    EXPECT_FALSE(bare.SendCommandNoData(0x0C)); // encoded, then dropped with a log line
    EXPECT_EQ(bare.TxLength(), 14);
    EXPECT_STREQ(bare.LastLogLine(), "Send Command[0C] dropped: no device manager\r\n");
    const Bytes frame = DeviceFrame(0x4C, {0, 1, 2});
    bare.ReceiveBytes(frame.data(), static_cast<int>(frame.size()));
    ASSERT_EQ(owner.acks.size(), 1u);
    EXPECT_EQ(owner.acks[0].payload, (Bytes{0, 1, 2}));
}

// --------------------------------------------------------------- sending

TEST_F(DataProtocolTest, ParameterlessCommandIsTheFourteenByteIdentifierFrame)
{
    ASSERT_TRUE(proto->SendCommandNoData(0x22));
    // "WrenDkPC" sums to 0x2DE; with the code 0x22 the checksum is 0x0300.
    const Bytes expected{0x7E, 0x09, 0x00, 0x22, 'W', 'r', 'e', 'n', 'D', 'k', 'P', 'C', 0x00, 0x03};
    // The length field 09 00 is little-endian and counts the code plus the eight identifier bytes.
    // Start byte, length field and checksum are not counted, hence 14 bytes in all.
    ASSERT_EQ(dm.sent.size(), 1u);
    EXPECT_EQ(dm.sent[0], expected);
    EXPECT_EQ(Bytes(proto->TxFrame(), proto->TxFrame() + proto->TxLength()), expected);
    EXPECT_STREQ(proto->LastLogLine(), "Send Command[22] Without Data,Len=14 ** 0x22 Get User Parameters **\r\n");
}

TEST_F(DataProtocolTest, LargePayloadFrameByteForByte)
{
    Bytes payload(3072);
    // Starts at the command code because the checksum covers code and payload, but neither the
    // start byte nor the length field.
    uint32_t sum = 0x3A;
    for (size_t i = 0; i < payload.size(); ++i) {
        // i * 7 alone repeats every 256 bytes in its low byte. Adding i >> 8 makes successive
        // 256-byte blocks differ, so a block copied twice or from the wrong offset shows up in the
        // comparison.
        payload[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        sum += payload[i];
    }
    ASSERT_TRUE(proto->SendCommand(0x3A, payload.data(), 3072));
    ASSERT_EQ(dm.sent.size(), 1u);
    const Bytes &f = dm.sent[0];
    ASSERT_EQ(f.size(), 3078u);
    EXPECT_EQ(f[0], 0x7E);
    // 3072 payload bytes plus the code give 3073, sent low byte first as 01 0C.
    EXPECT_EQ(f[1] | (f[2] << 8), 3073);
    EXPECT_EQ(f[3], 0x3A);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 4));
    EXPECT_EQ(f[3076] | (f[3077] << 8), static_cast<int>(sum & 0xFFFF));
    EXPECT_STREQ(proto->LastLogLine(), "Send Command[3A] With Data,Len=3078 ** Download GPS bin files data **\r\n");
}

TEST_F(DataProtocolTest, FramesBuiltInPlaceMatchSendCommand)
{
    const Bytes request{2, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // content request, kind 2
    ASSERT_TRUE(proto->SendCommand(0x24, request.data(), static_cast<int32_t>(request.size())));
    // The payload is written straight into the transmit buffer; SendBuiltFrame then only needs the
    // code and the length to complete the frame. The log holds copies of both sends, so comparing
    // them does not compare the buffer with itself.
    std::memcpy(proto->TxPayload(), request.data(), request.size());
    ASSERT_TRUE(proto->SendBuiltFrame(0x24, static_cast<int32_t>(request.size())));
    ASSERT_EQ(dm.sent.size(), 2u);
    EXPECT_EQ(dm.sent[0], dm.sent[1]);
    EXPECT_STREQ(proto->LastLogLine(), "Send Command[24] With Data,Len=19 ** 0x24 get storage data content **\r\n");
}

TEST_F(DataProtocolTest, RefusedSendsLeaveNothingBehind)
{
    const uint8_t one = 1;
    static uint8_t big[CDataProtocol::kMaxTxPayload + 1];
    // In turn: a null payload with a length, a length of zero, one byte over the limit, and a
    // frame built in place with no payload. Each must be refused before anything reaches the
    // device manager.
    EXPECT_FALSE(proto->SendCommand(0x21, nullptr, 1));
    EXPECT_FALSE(proto->SendCommand(0x21, &one, 0));
    EXPECT_FALSE(proto->SendCommand(0x21, big, CDataProtocol::kMaxTxPayload + 1));
    EXPECT_FALSE(proto->SendBuiltFrame(0x21, 0));
    EXPECT_TRUE(dm.sent.empty());
    // The largest payload still fits the transmit buffer.
    EXPECT_TRUE(proto->SendCommand(0x3A, big, CDataProtocol::kMaxTxPayload));
    // The limit plus the six bytes of framing equals the receive buffer size, so the largest frame
    // is equally long in both directions.
    EXPECT_EQ(proto->TxLength(), CDataProtocol::kReceiveBufferSize);
}

TEST_F(DataProtocolTest, SendingDropsAHalfReceivedFrame)
{
    const Bytes frame = DeviceFrame(0x62, Bytes(21, 0x55));
    // Ten of 27 bytes: start byte, two length bytes, code and six payload bytes, so the parser
    // already knows the length and waits for the rest.
    FeedRange(frame, 0, 10);
    EXPECT_EQ(proto->ReceiveIndex(), 10);
    ASSERT_TRUE(proto->SendCommandNoData(0x22));
    ExpectHunting();
    // The tail contains no 0x7D, so none of its bytes can be taken for the start of a frame.
    FeedRange(frame, 10, frame.size()); // the tail alone is stray bytes
    EXPECT_TRUE(owner.acks.empty());
    Feed(frame);
    ASSERT_EQ(owner.acks.size(), 1u);
}

// ------------------------------------------------------------- receiving

TEST_F(DataProtocolTest, AcceptedFrameFillsTheAckRecordAndLogsIt)
{
    const Bytes payload{0x7D, 0x7E, 0x00, 0x7D, 1, 2, 3}; // start bytes inside a payload are data
    Feed(DeviceFrame(0x62, payload));
    ASSERT_EQ(owner.acks.size(), 1u);
    EXPECT_EQ(owner.acks[0].code, 0x62u);
    EXPECT_EQ(owner.acks[0].payload, payload);
    EXPECT_EQ(owner.acks[0].pData, payloadBuffer.data()) << "the payload is handed over in the owner's buffer";
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), payloadBuffer.begin()));
    EXPECT_STREQ(proto->LastLogLine(), "Ack[62],Len=13 ** ack for Get User Parameters **\r\n");
    ExpectHunting();

    // A code without a known description is still accepted and logged, with an empty text between
    // the asterisks.
    Feed(DeviceFrame(0x5A, {1}));
    EXPECT_STREQ(proto->LastLogLine(), "Ack[5A],Len=7 **  **\r\n");
}

TEST_F(DataProtocolTest, TwoFrameStreamSplitAnywhereIsDeliveredTwiceInOrder)
{
    Bytes bigPayload(300);
    for (size_t i = 0; i < bigPayload.size(); ++i)
        bigPayload[i] = static_cast<uint8_t>(0x70 + i % 16); // plenty of 0x7D/0x7E inside
    // The payload consists entirely of the device start byte. A parser that looked for a new start
    // inside a frame, or after a block boundary, would fail here.
    const Bytes a = DeviceFrame(0x62, Bytes(21, 0x7D));
    const Bytes b = DeviceFrame(0x64, bigPayload);
    const Bytes stream = Concat({a, b});

    // Checks one complete delivery of the stream and then clears the records, so each split is
    // judged alone. The parser itself is not reset between splits; ExpectHunting() confirms that
    // the next one starts from a clean state.
    auto check = [&](const std::string &how) {
        ASSERT_EQ(owner.acks.size(), 2u) << how;
        EXPECT_EQ(owner.acks[0].code, 0x62u) << how;
        EXPECT_EQ(owner.acks[0].payload, Bytes(21, 0x7D)) << how;
        EXPECT_EQ(owner.acks[1].code, 0x64u) << how;
        EXPECT_EQ(owner.acks[1].payload, bigPayload) << how;
        ExpectHunting();
        owner.acks.clear();
    };

    // Both end points are included: a cut at 0 or at the full size delivers an empty block before
    // or after the whole stream.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        FeedRange(stream, 0, cut);
        FeedRange(stream, cut, stream.size());
        check("one cut at " + std::to_string(cut));
    }
    // Every pair of cuts around the first frame and the second one's header.
    for (size_t i = 0; i <= a.size() + 6; ++i) {
        // Starting at i includes an empty middle block. Going six bytes past the first frame
        // places cuts inside the second one's start, length field, code and first payload bytes.
        for (size_t j = i; j <= a.size() + 6; ++j) {
            FeedRange(stream, 0, i);
            FeedRange(stream, i, j);
            FeedRange(stream, j, stream.size());
            check("cuts at " + std::to_string(i) + "," + std::to_string(j));
        }
    }
    for (size_t k = 0; k < stream.size(); ++k)
        FeedRange(stream, k, k + 1);
    check("byte by byte");
}

TEST_F(DataProtocolTest, BytesAfterAFrameStartTheNextOneEvenWhenTheHandlerSends)
{
    // The handler answers every frame with a command, as the download loop
    // does; the unsolicited frame behind it in the same block still arrives.
    owner.onAck = [this](const AckRecord &) { EXPECT_TRUE(proto->SendCommandNoData(0x23)); };
    // Sending normally throws away receive state, as SendingDropsAHalfReceivedFrame shows. Here
    // the send happens inside the acknowledgement callback, and the unread remainder of the
    // current block must survive it.
    Feed(Concat({DeviceFrame(0x6A, {5, 6, 7}), DeviceFrame(0x6A, {8})}));
    ASSERT_EQ(owner.acks.size(), 2u);
    EXPECT_EQ(owner.acks[1].payload, Bytes{8});
    EXPECT_EQ(dm.sent.size(), 2u);
}

// ------------------------------------------------------- link text window

TEST_F(DataProtocolTest, LinkLostTextIsRecognisedAcrossAnySplit)
{
    // The noise ends in "OK+CONN", which shares its beginning with the text that follows directly.
    // The window therefore has to slide byte by byte; collecting up to a mismatch and restarting
    // could lose the match.
    const Bytes noise = Concat({Text("xx\r\n"), Bytes{0x00, 0xFF}, Text("OK+CONN")});
    const Bytes frame = DeviceFrame(0x6A, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Bytes stream = Concat({noise, Text("OK+LOST\r\n"), frame});
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        dm.events.clear();
        owner.acks.clear();
        FeedRange(stream, 0, cut);
        FeedRange(stream, cut, stream.size());
        ASSERT_EQ(dm.events.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(dm.events[0], (std::pair<int, qintptr>(kDevEventLinkTextLost, 0)));
        ASSERT_EQ(owner.acks.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(owner.acks[0].code, 0x6Au);
        // The window is blanked after a match, so the same text cannot raise the event a second
        // time.
        EXPECT_STREQ(proto->LinkText(), "           ");
    }
}

TEST_F(DataProtocolTest, LinkTextWindowOnlyMatchesWholeTextsOfStrayBytes)
{
    // A reset reply is logged and cleared but raises no event.
    Feed(Text("OK+RESET"));
    EXPECT_TRUE(dm.events.empty());
    EXPECT_STREQ(proto->LinkText(), "           ");
    // The window is eleven characters wide and bytes enter at the right: the eight characters of
    // "OK+RESET" leave three blanks in front.
    EXPECT_STREQ(proto->LastLogLine(), "   OK+RESET\r\n");

    // Each stray byte is logged as it is dropped.
    Feed(Text("Q"));
    EXPECT_STREQ(proto->LastLogLine(), "Discard byte[0x51]\r\n");

    // The text inside a payload is data.
    Feed(DeviceFrame(0x7B, Text("OK+LOST\r\n")));
    EXPECT_TRUE(dm.events.empty());
}

// -------------------------------------------------------- checksum errors

TEST_F(DataProtocolTest, ChecksumErrorShowsOneBoxAndTheNextFrameArrives)
{
    Bytes bad = DeviceFrame(0x62, Bytes(21, 3));
    // Changes only the high checksum byte. The length stays valid, so the parser consumes exactly
    // this frame and finds the good one right behind it.
    bad.back() ^= 0x01;
    const Bytes good = DeviceFrame(0x78, Bytes(20, 4));
    const Bytes stream = Concat({bad, good});

    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        boxes.shown.clear();
        owner.acks.clear();
        owner.checksumErrors = 0;
        FeedRange(stream, 0, cut);
        FeedRange(stream, cut, stream.size());

        ASSERT_EQ(boxes.shown.size(), 1) << "cut at " << cut;
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("チェックサムエラー!"));
        EXPECT_EQ(boxes.shown[0].style, wd::MB_OK | wd::MB_ICONSTOP);
        // The owner is told in addition to the box, and just as often: once per bad frame.
        EXPECT_EQ(owner.checksumErrors, 1);
        ASSERT_EQ(owner.acks.size(), 1u) << "only the good frame is delivered, cut at " << cut;
        EXPECT_EQ(owner.acks[0].code, 0x78u);
        EXPECT_EQ(owner.acks[0].payload, Bytes(20, 4));
        ExpectHunting();
    }
    EXPECT_STREQ(proto->LastLogLine(), "Ack[78],Len=26 ** ack for get physical work intensity parameters **\r\n");
}

// A box runs a nested event loop in which the transport delivers newer bytes;
// the rest of the block that held the bad frame was sent before them.
class FeedingMessageBox : public wd::IMessageBoxHandler {
public:
    // Takes over from the handler installed at that moment, here the fixture's scripted box, and
    // the destructor puts that one back. Instances must therefore end in reverse order of
    // creation.
    explicit FeedingMessageBox(std::function<void()> whileOpen) : m_whileOpen(std::move(whileOpen))
    {
        m_previous = wd::GetMessageBoxHandler();
        wd::SetMessageBoxHandler(this);
    }
    ~FeedingMessageBox() override { wd::SetMessageBoxHandler(m_previous); }
    int Show(const QString &, unsigned) override
    {
        ++shown;
        // The callback is emptied before it runs, so a further box, even one opened from within
        // the callback, does not feed the bytes again.
        if (m_whileOpen)
            std::exchange(m_whileOpen, nullptr)();
        return wd::IDOK;
    }
    int shown = 0;

private:
    std::function<void()> m_whileOpen;
    wd::IMessageBoxHandler *m_previous;
};

TEST_F(DataProtocolTest, BytesArrivingWhileTheBoxIsOpenAreParsedAfterTheOlderOnes)
{
    Bytes bad = DeviceFrame(0x64, Bytes(40, 1));
    // Index 10 is the seventh payload byte, after four bytes of header and code. It turns from
    // 0x01 into 0x21, so the sum is off by 0x20 while the frame keeps its length.
    bad[10] ^= 0x20;
    const Bytes older = DeviceFrame(0x64, Bytes(40, 2));
    const Bytes newer = DeviceFrame(0x65, {0, 0});
    // When the box opens for the bad frame, a whole good frame and the first two bytes of another
    // are still unparsed. The callback delivers the other 44 bytes of that split frame plus a
    // newer one. Parsing those at once, ahead of the waiting rest, would break the order and the
    // split frame.
    const Bytes block = Concat({bad, older, Bytes(older.begin(), older.begin() + 2)});
    const Bytes later = Concat({Bytes(older.begin() + 2, older.end()), newer});
    FeedingMessageBox box([&] { Feed(later); });

    Feed(block);
    EXPECT_EQ(box.shown, 1);
    ASSERT_EQ(owner.acks.size(), 3u);
    EXPECT_EQ(owner.acks[0].payload, Bytes(40, 2));
    EXPECT_EQ(owner.acks[1].payload, Bytes(40, 2)) << "the split frame is put together across the nesting";
    EXPECT_EQ(owner.acks[2].code, 0x65u);
    ExpectHunting();
}

// ------------------------------------------------------ running data total

TEST_F(DataProtocolTest, RunningDataTotalCountsContentPayloadsOnly)
{
    struct Case {
        const char *what;
        uint8_t code;
        Bytes payload;
        bool corrupt;
        // Expected total after this one frame, since the total is reset before each case. For
        // example 0x10 + 0x20 + 0x30 = 0x60; neither the code nor the checksum is added in.
        uint16_t added;
    };
    const Case cases[] = {
        {"stored data content", 0x64, {0x10, 0x20, 0x30}, false, 0x60},
        {"system log content", 0x74, {0xFF, 0xFF}, false, 0x1FE},
        {"stored data end", 0x65, {0x34, 0x12}, false, 0},
        {"live data", 0x6A, {9, 9, 9}, false, 0},
        {"content failing its checksum still counts", 0x64, {1, 2, 3, 4}, true, 10},
    };
    for (const Case &c : cases) {
        proto->ResetDataTotal();
        Bytes f = DeviceFrame(c.code, c.payload);
        // Damages the checksum only, so the payload sum stays 1 + 2 + 3 + 4 = 10. The resulting
        // error box goes to the fixture's scripted handler.
        if (c.corrupt)
            f.back() ^= 0xFF;
        Feed(f);
        EXPECT_EQ(proto->DataTotal(), c.added) << c.what;
    }

    // The sum wraps at 16 bits over a long transfer.
    proto->ResetDataTotal();
    for (int i = 0; i < 30; ++i)
        Feed(DeviceFrame(0x64, Bytes(3000, 0xFF)));
    // 30 * 3000 * 255 is 22950000, which leaves 12400 after the wrap at 65536.
    EXPECT_EQ(proto->DataTotal(), static_cast<uint16_t>(30u * 3000u * 0xFFu));
}

// ------------------------------------------------------ bad length fields

TEST_F(DataProtocolTest, BadLengthFieldsAreDroppedAndHuntingResumes)
{
    const Bytes good = DeviceFrame(0x62, Bytes(21, 9));
    const struct {
        uint16_t length;
        const char *log;
    } cases[] = {
        {0, "Discard package, bad length field[0]\r\n"},
        {16390, "Discard package, bad length field[16390]\r\n"},
        {0xFFFF, "Discard package, bad length field[65535]\r\n"},
    };
    for (const auto &c : cases) {
        // The bad header is followed by what would be its body, then a good frame.
        Bytes bad{0x7D, static_cast<uint8_t>(c.length & 0xFF), static_cast<uint8_t>(c.length >> 8)};
        // The filler is zeros, so it holds no start byte and hunting must drop all of it.
        bad.insert(bad.end(), 600, 0x00);
        for (bool byteByByte : {false, true}) {
            owner.acks.clear();
            if (byteByByte) {
                for (size_t k = 0; k < bad.size(); ++k)
                    FeedRange(bad, k, k + 1);
            } else {
                Feed(bad);
            }
            // Nothing may be pending here. With the length 0xFFFF taken at face value, the parser
            // would still be collecting and would swallow the good frame as payload.
            EXPECT_EQ(proto->ReceiveIndex(), 0) << c.length;
            Feed(good);
            ASSERT_EQ(owner.acks.size(), 1u) << c.length;
            EXPECT_EQ(owner.acks[0].code, 0x62u);
            ExpectHunting();
        }
        // Only the three header bytes are fed this time. The length is judged as soon as its
        // second byte is in, and without filler behind it no discarded stray byte can overwrite
        // the log line being checked.
        Feed(Bytes{bad.begin(), bad.begin() + 3});
        EXPECT_STREQ(proto->LastLogLine(), c.log);
    }
}

TEST_F(DataProtocolTest, LargestFrameFillsTheBuffersExactly)
{
    // The length field counts the code too, so the longest payload is one byte less than its
    // maximum.
    Bytes payload(CDataProtocol::kMaxLengthField - 1);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    const Bytes frame = DeviceFrame(0x64, payload);
    ASSERT_EQ(frame.size(), static_cast<size_t>(CDataProtocol::kReceiveBufferSize));
    // Cuts before the frame, in the middle of the length field, inside the payload and just before
    // the last checksum byte.
    for (size_t cut : {size_t(0), size_t(2), size_t(8000), frame.size() - 1}) {
        owner.acks.clear();
        FeedRange(frame, 0, cut);
        FeedRange(frame, cut, frame.size());
        ASSERT_EQ(owner.acks.size(), 1u) << cut;
        EXPECT_EQ(owner.acks[0].payload, payload);
        ExpectHunting();
    }
}

} // namespace
