// The Secure DFU walk against the simulator's bootloader model over SLIP in
// one process: object sizes, write sizes for any MTU, the running CRC, every
// failure type, and resuming what an unplugged bootloader kept.
#include "dfu_test_package.h"
#include "firmware/dfu_sequencer.h"
#include "firmware/dfu_serial_link.h"
#include "firmware/dfu_texts.h"
#include "firmware/slip.h"
#include "sim/dfu_bootloader.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <cstring>
#include <utility>

using namespace wd::fw;
using namespace wd::fw::test;
using wd::sim::DfuBootloader;
using wd::sim::DfuSettings;

namespace {

// Host and bootloader joined by queued calls, as a real port would deliver.
struct Bench {
    // The members are built in the order boot, link, seq, and seq needs the finished link. The
    // link's lambda captures this but is not called until a request is sent. Link and sequencer
    // refer to each other, so the way back is set afterwards with SetSequencer.
    explicit Bench(const DfuSettings &s, bool paced = false)
        : boot(s), link([this](const QByteArray &b) { ToBootloader(b); }), seq(link)
    {
        link.SetSequencer(&seq);
        // Answers are queued, so an answer cannot re-enter the sequencer while it is still
        // sending. The lambda holds its own QByteArray, which keeps the bytes alive until
        // delivery, and seq as context drops calls still pending when it is destroyed.
        boot.m_fnSend = [this](const QByteArray &b) {
            QMetaObject::invokeMethod(
                &seq, [this, b] { link.OnBytes(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size())); },
                Qt::QueuedConnection);
        };
        // Filled in when the bootloader activates an image. Until then the version stays 0, which
        // the failure tests use as proof that nothing was activated.
        boot.m_fnActivated = [this](uint32_t version, const QByteArray &sha) {
            activatedVersion = version;
            activatedSha = sha;
        };
        boot.BeginSession();
        CDfuSequencer::Timing t;
        if (!paced) {
            t.tickMs = 0;
            t.writeWaitMs = 0;
        }
        t.ackTickMs = 10; // 20 ticks of 10 ms: a quick ack timeout
        seq.SetTiming(t);
    }
    void ToBootloader(const QByteArray &b)
    {
        // An unplugged bootloader is modelled by dropping requests without an error, so the host
        // can notice it by the missing answers alone. The flag is read when sending; bytes queued
        // earlier still arrive.
        if (unplugged)
            return;
        QMetaObject::invokeMethod(
            &seq, [this, b] { boot.ReceiveBytes(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size())); },
            Qt::QueuedConnection);
    }
    // Runs to the end; returns the failure type (0 success).
    int Run(const QByteArray &init, const QByteArray &image)
    {
        // The spy must exist before Start() so that it records the end.
        QSignalSpy done(&seq, &CDfuSequencer::finished);
        seq.Start(init, image);
        // wait() runs the event loop, which carries all the queued traffic. A run that does not
        // end within 20 seconds gives -1, distinct from success and from the failure types.
        if (!done.wait(20000))
            return -1;
        return done.at(0).at(1).toInt();
    }

    DfuBootloader boot;
    CDfuSerialLink link;
    CDfuSequencer seq;
    bool unplugged = false;
    uint32_t activatedVersion = 0;
    QByteArray activatedSha;
};

QByteArray Sha(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256); }

} // namespace

TEST(Slip, EscapesBothWaysAndDropsBytesBeforeAResponse)
{
    const QByteArray req = QByteArray::fromHex("08c0dbc001");
    const QByteArray enc = SlipEncode(req);
    // 0xC0 ends a packet and 0xDB escapes, so both are replaced inside the data: c0 becomes db dc,
    // db becomes db dd. The request 08 c0 db c0 01 thus grows from five bytes to eight, plus the
    // closing c0.
    EXPECT_EQ(enc.toHex(), QByteArray("08dbdcdbdddbdc01c0"));

    CSlipDecoder host; // responses start with 0x60
    QList<QByteArray> got;
    QByteArray dropped;
    // Noise, then a response with an escaped 0xC0, an escaped 0xDB and an
    // escaped other byte (kept as it is), fed one byte at a time.
    const QByteArray wire = QByteArray::fromHex("11c0") +
        QByteArray::fromHex("6003"
                            "01"
                            "dbdc"
                            "dbdd"
                            "db41"
                            "c0");
    // Feeding single bytes splits each escape pair across two calls, so the decoder has to
    // remember a pending 0xDB between them.
    for (char c : wire)
        host.Feed(
            reinterpret_cast<const uint8_t *>(&c), 1, [&](const QByteArray &p) { got << p; },
            [&](uint8_t b) { dropped.append(char(b)); });
    ASSERT_EQ(got.size(), 1);
    // The pairs db dc and db dd turn back into c0 and db; from db 41 the 41 is kept and the escape
    // is dropped.
    EXPECT_EQ(got[0].toHex(), QByteArray("600301c0db41"));
    // Even an end byte counts as noise before a response has begun: it is reported as dropped and
    // does not produce an empty packet.
    EXPECT_EQ(dropped.toHex(), QByteArray("11c0"));
}

TEST(DfuSequencer, UpdatesInObjectsOfAtMost4096WithWritesSizedFromTheMtu)
{
    // A write is one opcode byte plus data; escaping can double both, and an end byte follows. For
    // 1024 bytes that is 2 x 1025 + 1 = 2051, and for 64 it is 131. With an MTU of 20, 8 bytes
    // need at most 19 while 9 could need 21. At 4099 the size stays at 1024. The objects are cut
    // at 4096: 9000 = 4096 + 4096 + 808.
    struct Case {
        int mtu;
        int imageSize;
        int writeSize;
        QList<uint32_t> objects;
    } cases[] = {
        {2051, 4097, 1024, {4096, 1}},
        {131, 4097, 64, {4096, 1}},
        {4099, 9000, 1024, {4096, 4096, 808}},
        {20, 300, 8, {300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mtu);
        DfuSettings s;
        s.mtu = c.mtu;
        Bench b(s);
        const QByteArray image = RandomImage(c.imageSize, uint32_t(c.mtu));
        const QByteArray init = InitPacketFor(image, 9);
        ASSERT_EQ(b.Run(init, image), 0);
        EXPECT_EQ(b.seq.WriteSize(), c.writeSize);
        EXPECT_EQ(b.boot.CreatedDataObjects(), c.objects);
        // The largest write is compared, since the last one of an object may be shorter.
        EXPECT_EQ(*std::max_element(b.boot.WriteSizes().begin(), b.boot.WriteSizes().end()), c.writeSize);
        EXPECT_EQ(b.activatedVersion, 9u);
        EXPECT_EQ(b.activatedSha, Sha(image));
        EXPECT_EQ(b.seq.Phase(), CDfuSequencer::kPhaseFinished);
    }
    EXPECT_EQ(CDfuSequencer::WriteSizeForMtu(2051), 1024);
}

TEST(DfuSequencer, EveryFailureEndsWithItsType)
{
    const QByteArray image = RandomImage(6000, 3);
    const QByteArray init = InitPacketFor(image, 2);

    DfuSettings wrongCrc;
    wrongCrc.wrongCrc = true;
    DfuSettings silent;
    silent.silent = true;
    DfuSettings otherHardware;
    otherHardware.hwVersion = 53; // the init command names hardware 52: refused
    struct Case {
        const char *what;
        DfuSettings settings;
        int failure;
        const char *text;
    } cases[] = {
        {"CRC mismatch", wrongCrc, kFailCrc, "DFU Error CheckSum!"},
        {"no answer", silent, kFailAckTimeout, "DFU Ack Timeout!"},
        {"result error", otherHardware, kFailAckError, "DFU Ack Error!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(c.settings);
        const int failure = b.Run(init, image);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(DfuResultText(failure + 1), QString::fromLatin1(c.text));
        EXPECT_EQ(b.seq.Phase(), CDfuSequencer::kPhaseFailed);
        // The init packet carries version 2, so 0 here means that no activation took place.
        EXPECT_EQ(b.activatedVersion, 0u);
    }
}

TEST(DfuSequencer, UnknownOpcodeInAResponseFails)
{
    // A bootloader that answers the ping with another opcode.
    struct OddLink : IDfuLink {
        // Set after construction, because the sequencer needs the link first.
        CDfuSequencer *seq = nullptr;
        void SendRequest(const QByteArray &) override
        {
            // The packet goes to OnResponse directly, without SLIP: 60 marks a response, 0a is the
            // unexpected opcode and 01 the result. Posting it lets SendRequest return first.
            QMetaObject::invokeMethod(
                seq, [this] { seq->OnResponse(QByteArray::fromHex("600a01")); }, Qt::QueuedConnection);
        }
    } link;
    CDfuSequencer seq(link);
    link.seq = &seq;
    seq.SetTiming({0, 0, 10, 20});
    QSignalSpy done(&seq, &CDfuSequencer::finished);
    seq.Start(QByteArray("init"), QByteArray("image"));
    ASSERT_TRUE(done.wait(5000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_EQ(done.at(0).at(1).toInt(), kFailUnknownAck);
    EXPECT_EQ(DfuResultText(kFailUnknownAck + 1), QStringLiteral("DFU Unknown Ack!"));
}

TEST(DfuSequencer, ResumesFromWhatTheBootloaderKept)
{
    const QByteArray image = RandomImage(20000, 4);
    const QByteArray init = InitPacketFor(image, 5);
    DfuSettings s;
    s.unplugAt = 10000; // mid-object: 10000 = 2 x 4096 + 1808
    Bench b(s);
    // The model reports the moment of the fault, and from then on the bench drops what the host
    // sends.
    b.boot.m_fnUnplug = [&] { b.unplugged = true; };
    // The unplugged bootloader answers nothing more: the host gives up.
    EXPECT_EQ(b.Run(init, image), kFailAckTimeout);
    // The fault falls within a write, so the offset may lie somewhat past 10000.
    EXPECT_GE(b.boot.DataOffset(), 10000u);
    const int writesBefore = int(b.boot.WriteSizes().size());

    // Plugged in again: the second run goes on from there.
    b.unplugged = false;
    // Cleared before the new session, so that passing 10000 bytes again does not cut the
    // connection a second time.
    b.boot.m_fnUnplug = nullptr;
    b.boot.BeginSession();
    EXPECT_EQ(b.Run(init, image), 0);
    EXPECT_TRUE(b.seq.Resumed());
    EXPECT_EQ(b.activatedSha, Sha(image));
    int resent = 0;
    for (int i = writesBefore; i < b.boot.WriteSizes().size(); ++i)
        resent += b.boot.WriteSizes()[i];
    // Going on from about 10000 sends roughly the other half of the image. Starting again at the
    // object boundary 8192 would send 20000 - 8192 = 11808 bytes, over this limit of 11000, so the
    // run has to resume inside the object.
    EXPECT_LT(resent, 20000 - 9000);

    // A different image starts from 0 (small enough for the unplug fault
    // of the new session).
    b.boot.BeginSession();
    // 8000 bytes stay below unplugAt, which is still 10000 in these settings.
    const QByteArray other = RandomImage(8000, 5);
    EXPECT_EQ(b.Run(InitPacketFor(other, 6), other), 0);
    EXPECT_FALSE(b.seq.Resumed());
    EXPECT_EQ(b.activatedSha, Sha(other));
}

TEST(DfuTexts, EndMessageCarriesTheElapsedTimeAndTheResultText)
{
    // Seconds are cut off, not rounded: 65999 ms gives 01 M 05 S. A success ends after the
    // bracket, without a result text.
    EXPECT_EQ(DfuEndMessage(true, 65999, 0), QStringLiteral("FWアップデート成功 [ 01 M 05 S ]"));
    EXPECT_EQ(DfuEndMessage(false, 20500, 12), QStringLiteral("FWアップデート失敗 [ 00 M 20 S ] DFU Ack Timeout!"));
    EXPECT_EQ(DfuEndMessage(false, 3 * 60000 + 7000, 13),
              QStringLiteral("FWアップデート失敗 [ 03 M 07 S ] DFU Device PlugOut!"));
}

// What the bootloader holds decides where a run goes on; whatever it is,
// the run completes and never loops on a checksum error.
TEST(DfuSequencer, ResumeFromAnyStateTheBootloaderWasLeftIn)
{
    const QByteArray image = RandomImage(12000, 91);
    const QByteArray init = InitPacketFor(image, 12);
    auto le32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // A create request is 01, the object type and the size, low byte first: 4096 bytes of data
    // give 01 02 00 10 00 00. Type 1 is the init packet and type 2 the image.
    auto create = [&](char type, uint32_t size) { return QList<QByteArray>{QByteArray(1, '\x01') + type + le32(size)}; };
    // Splits the data into requests of up to 1024 bytes, each led by 08; mid() shortens the last.
    // A full object of 4096 bytes takes four.
    auto write = [](const QByteArray &data) {
        QList<QByteArray> out;
        for (qsizetype at = 0; at < data.size(); at += 1024)
            out << QByteArray(1, '\x08') + data.mid(at, 1024);
        return out;
    };
    const QList<QByteArray> execute{QByteArray(1, '\x04')};
    QByteArray corrupt = image;
    // One bad byte falls in each of the first two objects, at 100 and at 4500, so either can be
    // sent damaged. The lengths stay right, and only the checksum tells the difference.
    corrupt[100] = char(corrupt[100] ^ 0xFF);
    corrupt[4500] = char(corrupt[4500] ^ 0xFF);
    // The bootloader's state when the previous run was cut.
    const QList<QByteArray> initDone = create(1, uint32_t(init.size())) + write(init) + execute;
    // An object that was not executed can be created again, which repairs a bad partial one in
    // place. An executed object cannot be taken back, so damage there forces a fresh start from
    // the init packet.
    struct Case {
        const char *what;
        QList<QByteArray> before;
        bool restarted; // started again with a fresh init packet
    } cases[] = {
        {"nothing", {}, false},
        {"init packet received, not executed", create(1, uint32_t(init.size())) + write(init), false},
        {"empty object created at a boundary", initDone + create(2, 4096) + write(image.left(4096)) + execute +
                                                   create(2, 4096),
         false},
        {"full object not executed", initDone + create(2, 4096) + write(image.left(4096)), false},
        {"partial object that went bad", initDone + create(2, 4096) + write(image.left(4096)) + execute +
                                             create(2, 4096) + write(corrupt.mid(4096, 1000)),
         false},
        {"executed object that went bad", initDone + create(2, 4096) + write(corrupt.left(4096)) + execute +
                                              create(2, 4096) + write(image.mid(4096, 1000)),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(DfuSettings{});
        // The answers to the preparing requests are swallowed. Otherwise they would be queued for
        // the sequencer and reach it during Run() as answers to requests it had not made.
        const auto send = std::exchange(b.boot.m_fnSend, [](const QByteArray &) {});
        for (const QByteArray &req : c.before) {
            const QByteArray framed = SlipEncode(req);
            // Fed straight into the bootloader without the queue, so its state is complete when
            // the loop ends.
            b.boot.ReceiveBytes(reinterpret_cast<const uint8_t *>(framed.constData()), size_t(framed.size()));
        }
        // The saved callback must be back before the run, or the host would get no answers and
        // time out.
        b.boot.m_fnSend = send;
        EXPECT_EQ(b.Run(init, image), 0);
        EXPECT_EQ(b.activatedSha, Sha(image));
        EXPECT_EQ(b.seq.Restarted(), c.restarted);
    }
}
