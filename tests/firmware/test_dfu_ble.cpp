// The Secure DFU walk over the Bluetooth framing against the simulator's
// bootloader as a "DfuTarg" peripheral, in one process: where the target is
// looked for, the 244-byte writes with the 192-byte 17th, the link control
// bytes, receipt notifications discarded while the writes go on, and the
// dongle's status texts among the dropped bytes.
#include "app/log.h"
#include "dfu_test_package.h"
#include "firmware/dfu_ble_link.h"
#include "firmware/dfu_sequencer.h"
#include "firmware/dfu_target_address.h"
#include "firmware/dfu_texts.h"
#include "sim/dfu_ble_target.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QSignalSpy>
#include <QTimer>

#include <cstring>
#include <functional>
#include <utility>

using namespace wd::fw;
using namespace wd::fw::test;
using wd::sim::DfuBleTarget;
using wd::sim::DfuSettings;

namespace {

class RecordingConsole : public wd::IConsoleSink {
public:
    explicit RecordingConsole(QStringList *lines) : m_lines(lines) {}
    void Write(const QString &text, int) override { *m_lines << text; }

private:
    QStringList *m_lines;
};

// The console trace of a run, for the lines the walk leaves.
struct Console {
    Console()
    {
        wd::SetDebugWinFlag(1);
        wd::SetConsoleSinkFactory([this] { return std::make_unique<RecordingConsole>(&lines); });
    }
    ~Console()
    {
        wd::ReleaseConsole();
        wd::SetConsoleSinkFactory(nullptr);
        wd::SetDebugWinFlag(0);
    }
    int Count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.count(part);
        return n;
    }
    QStringList lines;
};

// Host and target joined by queued calls, as the dongle or the agent would
// carry them; writes land on the target one by one.
struct BleBench {
    explicit BleBench(const DfuSettings &s = {})
        : target(QStringLiteral("AB12CD34EF09"), s),
          link([this](const QByteArray &b) { ToTarget(b); }, true, [this] { ++lost; }), seq(link)
    {
        link.SetSequencer(&seq);
        target.m_fnRespond = [this](const QByteArray &b) {
            QMetaObject::invokeMethod(
                &seq, [this, b] { link.OnBytes(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size())); },
                Qt::QueuedConnection);
        };
        target.Boot().m_fnActivated = [this](uint32_t version, const QByteArray &sha) {
            activatedVersion = version;
            activatedSha = sha;
        };
        target.BeginSession();
        seq.SetFraming(CDfuSequencer::kDongle);
        // Paced, but a hundred times faster than on the air.
        seq.SetTiming({1, 1, 10, 20, 5, 1});
    }
    void ToTarget(const QByteArray &b)
    {
        sent << b;
        if (onSend)
            onSend(b);
        if (pieceSeed == 0) {
            QMetaObject::invokeMethod(
                &seq, [this, b] { target.FromHost(b); }, Qt::QueuedConnection);
            return;
        }
        // A serial line: what the host wrote in one turn of the loop is read
        // as one stream, cut anywhere.
        if (stream.isEmpty())
            QMetaObject::invokeMethod(
                &seq,
                [this] {
                    const QByteArray all = std::exchange(stream, QByteArray());
                    for (qsizetype at = 0; at < all.size();) {
                        pieceSeed = pieceSeed * 6364136223846793005ULL + 1442695040888963407ULL;
                        const qsizetype n = qMin<qsizetype>(all.size() - at, 1 + qsizetype((pieceSeed >> 33) % 700));
                        target.FromHost(all.mid(at, n));
                        at += n;
                    }
                },
                Qt::QueuedConnection);
        stream += b;
    }
    int Run(const QByteArray &init, const QByteArray &image)
    {
        QSignalSpy done(&seq, &CDfuSequencer::finished);
        seq.Start(init, image);
        if (!done.wait(30000))
            return -1;
        return done.at(0).at(1).toInt();
    }

    DfuBleTarget target;
    CDfuBleLink link;
    CDfuSequencer seq;
    QList<QByteArray> sent;
    std::function<void(const QByteArray &)> onSend;
    uint64_t pieceSeed = 0; // nonzero: the target reads one stream in pieces, as over the dongle
    QByteArray stream;
    int lost = 0;
    uint32_t activatedVersion = 0;
    QByteArray activatedSha;
};

} // namespace

TEST(DfuTargetAddress, IsTheBandAddressPlusOneInItsLastByte)
{
    const struct {
        const char *band, *target;
    } cases[] = {
        {"AB12CD34EF09", "ab12cd34ef0a"}, {"AB12CD34EFFF", "ab12cd34ef00"}, {"AB12CD34EF9F", "ab12cd34efa0"},
        {"ab12cd34ef99", "ab12cd34ef9a"}, {"AB12CD34EF0F", "ab12cd34ef10"}, {"D0A1B2C30001", "d0a1b2c30002"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DfuTargetAddress(QString::fromLatin1(c.band)), QString::fromLatin1(c.target)) << c.band;
        // The simulator counts its own way; both must agree.
        EXPECT_EQ(wd::sim::DfuTargetAddressOf(QString::fromLatin1(c.band)).toLower(), QString::fromLatin1(c.target));
    }
    EXPECT_EQ(DfuTargetAddress(QString()), kDfuFallbackAddress);
    EXPECT_EQ(kDfuFallbackAddress.size(), 12);
}

TEST(DfuBle, InitPacketIsOneWriteAndFullObjectsAre16WritesOf244AndOneOf192)
{
    Console console;
    BleBench b;
    const QByteArray image = RandomImage(3 * 4096 + 1, 7); // three full objects and one byte
    // An init packet of 141 bytes: the packaging tool's own with a field
    // the bootloader skips (field 15, eight bytes) at its end.
    const QByteArray init = InitPacketFor(image, 4) + QByteArray::fromHex("7a08") + QByteArray(8, 'x');
    ASSERT_EQ(init.size(), 141);
    ASSERT_EQ(b.Run(init, image), 0);
    EXPECT_EQ(b.activatedVersion, 4u);
    EXPECT_EQ(b.activatedSha, QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    EXPECT_EQ(b.target.Boot().CreatedDataObjects(), (QList<uint32_t>{4096, 4096, 4096, 1}));

    QList<int> perObject{141};
    for (int o = 0; o < 3; ++o) {
        for (int i = 0; i < 16; ++i)
            perObject << 244;
        perObject << 192;
    }
    perObject << 1;
    EXPECT_EQ(b.target.Boot().WriteSizes(), perObject);

    // What went on the link: requests as they are, writes without opcode,
    // each object's writes between 0xFF and 0xF1; the image's receipt
    // notifications (every 12 writes) were answered and discarded.
    ASSERT_GE(b.sent.size(), 4);
    EXPECT_EQ(b.sent[0].toHex(), QByteArray("0601"));   // select command
    EXPECT_EQ(b.sent[1].toHex(), QByteArray("020000")); // PRN 0
    EXPECT_EQ(b.sent[2].toHex(), QByteArray("01018d000000"));
    EXPECT_EQ(b.sent[3].toHex(), QByteArray("ff"));
    EXPECT_EQ(b.sent[4], init);
    EXPECT_EQ(b.sent[5].toHex(), QByteArray("f1"));
    EXPECT_TRUE(b.sent.contains(QByteArray::fromHex("020c00"))) << "PRN 12 for the image";
    EXPECT_EQ(b.sent.count(QByteArray::fromHex("ff")), 5);
    EXPECT_EQ(b.sent.count(QByteArray::fromHex("f1")), 5);
    EXPECT_EQ(console.Count(QStringLiteral("Discard the unknown Ack for data write!")), (3 * 17 + 1) / 12);
    EXPECT_EQ(console.Count(QStringLiteral("Data Write,Len=244 , SendLen = 244 **  **")), 1);
    EXPECT_EQ(b.lost, 0);
}

// Over the dongle the bootloader gets a byte stream: without pacing, writes
// run together and two requests can arrive in one read. The simulated
// peripheral must still see the host's writes and requests one by one, so
// that receipt notifications come every 12 writes and every request is
// answered.
TEST(DfuBle, StreamedTargetSeesTheWritesAndRequestsTheHostMade)
{
    for (const uint64_t seed : {1ULL, 2ULL, 3ULL}) {
        SCOPED_TRACE(seed);
        Console console;
        BleBench b;
        b.target.SetStreamed(true);
        b.pieceSeed = seed;
        b.seq.SetTiming({0, 0, 10, 20, 0, 0});
        const QByteArray image = RandomImage(3 * 4096 + 300, 11);
        const QByteArray init = InitPacketFor(image, 5);
        ASSERT_EQ(b.Run(init, image), 0);
        EXPECT_EQ(b.activatedVersion, 5u);
        QList<int> sizes{int(init.size())};
        for (int o = 0; o < 3; ++o)
            sizes << QList<int>(16, 244) << 192;
        sizes << 244 << 56;
        EXPECT_EQ(b.target.Boot().WriteSizes(), sizes);
        EXPECT_EQ(console.Count(QStringLiteral("Discard the unknown Ack for data write!")), (3 * 17 + 2) / 12);
    }
}

TEST(DfuBle, ResponseArrivesInPiecesAndIsCompleteAtItsExpectedLength)
{
    // A select response (15 bytes) after noise, split anyhow; what follows
    // a complete response starts the next only at 0x60.
    struct Link : IDfuLink {
        void SendRequest(const QByteArray &) override {}
    } sink;
    CDfuSequencer seq(sink);
    seq.SetFraming(CDfuSequencer::kAgent);
    seq.SetTiming({0, 0, 1000, 20, 0, 0});
    QList<QByteArray> responses;
    CDfuBleLink link([](const QByteArray &) {}, false, nullptr);
    link.SetSequencer(&seq);
    seq.Start(QByteArray(10, 'i'), QByteArray(10, 'd'));
    QCoreApplication::processEvents(); // the select goes out
    ASSERT_EQ(seq.ExpectedLength(), 15);
    const QByteArray select = QByteArray::fromHex("11"
                                                  "600601"
                                                  "00020000"
                                                  "00000000"
                                                  "00000000"
                                                  "22");
    for (char c : select)
        link.OnBytes(reinterpret_cast<const uint8_t *>(&c), 1);
    QCoreApplication::processEvents();
    // The select was taken: the init packet's PRN is next.
    EXPECT_EQ(seq.StepValue(), CDfuSequencer::kStepPrn);
    EXPECT_EQ(seq.ExpectedLength(), 3);
    seq.Stop();
}

TEST(DongleStatusWatcher, SeesLostAcrossBlocksAndTracesReset)
{
    CDongleStatusWatcher w;
    int lost = 0, reset = 0;
    auto feed = [&](const QByteArray &block) {
        for (char c : block) {
            const auto seen = w.Feed(uint8_t(c));
            lost += seen == CDongleStatusWatcher::kLost;
            reset += seen == CDongleStatusWatcher::kReset;
        }
    };
    feed("xxOK+LO");
    EXPECT_EQ(lost, 0);
    feed("ST\r");
    EXPECT_EQ(lost, 0) << "the line end is part of it";
    feed("\n");
    EXPECT_EQ(lost, 1);
    feed("OK+RE");
    feed("SET");
    EXPECT_EQ(reset, 1);
    feed("OK+LOST");
    feed("\r\n");
    EXPECT_EQ(lost, 2);
}

TEST(DfuBle, LostLinkMidObjectAndALostResponseEnd)
{
    // The bootloader's link drops mid-object: the dongle says "OK+LOST"
    // among the dropped bytes.
    DfuSettings s;
    s.unplugAt = 2000;
    BleBench b(s);
    b.target.Boot().m_fnUnplug = [&] {
        b.link.OnBytes(reinterpret_cast<const uint8_t *>("OK+LOST\r\n"), 9);
        b.seq.Stop();
    };
    const QByteArray image = RandomImage(6000, 9);
    QSignalSpy done(&b.seq, &CDfuSequencer::finished);
    b.seq.Start(InitPacketFor(image, 3), image);
    QTRY_COMPARE_WITH_TIMEOUT(b.lost, 1, 20000);

    // One response lost on the air: the ack wait runs out.
    DfuSettings lose;
    lose.loseResponse = 4;
    BleBench c(lose);
    EXPECT_EQ(c.Run(InitPacketFor(image, 3), image), kFailAckTimeout);
}

// Over the agent the image writes are paced by the bootloader's receipt
// notifications: never more than 12 writes past the last one received.
TEST(DfuBle, ReceiptNotificationsPaceTheImageOverTheAgent)
{
    BleBench b;
    b.seq.SetFraming(CDfuSequencer::kAgent);
    b.seq.SetTiming(CDfuSequencer::AgentPace());
    uint32_t confirmed = 0; // the highest offset a notification or CRC response told the host
    int notifications = 0;
    uint32_t maxAhead = 0;
    // Responses take a while on the air: a host that does not wait runs ahead.
    b.target.m_fnRespond = [&](const QByteArray &r) {
        QTimer::singleShot(3, &b.seq, [&, r] {
            if (b.seq.Phase() == CDfuSequencer::kPhaseAgentData && r.size() >= 11 && uint8_t(r[1]) == kOpCrc) {
                uint32_t offset = 0;
                std::memcpy(&offset, r.constData() + 3, 4);
                confirmed = std::max(confirmed, offset);
                ++notifications;
            }
            b.link.OnBytes(reinterpret_cast<const uint8_t *>(r.constData()), int(r.size()));
        });
    };
    b.onSend = [&](const QByteArray &) {
        if (b.seq.Phase() == CDfuSequencer::kPhaseAgentData && b.seq.StepValue() >= CDfuSequencer::kStepWrite)
            maxAhead = std::max(maxAhead, b.seq.SendSize() - std::min(confirmed, b.seq.SendSize()));
    };
    const QByteArray image = RandomImage(30000, 81);
    EXPECT_EQ(b.Run(InitPacketFor(image, 8), image), 0);
    EXPECT_EQ(b.activatedSha, QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    EXPECT_GT(notifications, 5);
    EXPECT_LE(maxAhead, uint32_t(CDfuSequencer::kBlePrnImage) * CDfuSequencer::kBlePacketLimit)
        << "never more than 12 writes past what the bootloader confirmed";
}

// The bootloader answers what it cannot take with an error response rather
// than dropping it: the host then fails at once instead of waiting 20 s.
TEST(DfuBootloaderModel, BadRequestsGetAnErrorResponse)
{
    const QByteArray image = RandomImage(9000, 82);
    const QByteArray init = InitPacketFor(image, 9);
    auto le32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char *what;
        std::function<void(DfuBleTarget &)> act;
        const char *response;
    } cases[] = {
        {"image write with no object",
         [](DfuBleTarget &t) {
             t.FromHost(QByteArray::fromHex("0602"));
             t.FromHost(QByteArray(1, char(0xFF)));
             t.FromHost(QByteArray("\x01\x02", 2));
         },
         "600808"},
        {"execute with no data object",
         [](DfuBleTarget &t) {
             t.FromHost(QByteArray::fromHex("0602"));
             t.FromHost(QByteArray::fromHex("04"));
         },
         "600408"},
        {"write longer than the MTU",
         [&](DfuBleTarget &t) {
             t.FromHost(QByteArray::fromHex("0102") + le32(4096));
             t.FromHost(QByteArray(1, char(0xFF)));
             t.FromHost(QByteArray(300, 'x'));
         },
         "600803"},
        {"write past the command object",
         [&](DfuBleTarget &t) {
             t.FromHost(QByteArray::fromHex("0101") + le32(4));
             t.FromHost(QByteArray(1, char(0xFF)));
             t.FromHost(QByteArray(8, 'x'));
         },
         "600805"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DfuBleTarget t(QStringLiteral("AB12CD34EF09"), DfuSettings{});
        QList<QByteArray> responses;
        t.m_fnRespond = [&](const QByteArray &r) { responses << r; };
        t.BeginSession();
        // An accepted init packet first (command object: create, write, execute).
        t.FromHost(QByteArray::fromHex("0101") + le32(uint32_t(init.size())));
        // The link switches characteristics on one-byte writes of 0xFF and 0xF1.
        t.FromHost(QByteArray(1, char(0xFF)));
        t.FromHost(init);
        t.FromHost(QByteArray(1, char(0xF1)));
        t.FromHost(QByteArray::fromHex("04"));
        ASSERT_EQ(responses.size(), 2);
        EXPECT_EQ(responses.last().toHex(), QByteArray("600401"));
        responses.clear();
        c.act(t);
        ASSERT_FALSE(responses.isEmpty()) << "answered, not dropped";
        EXPECT_EQ(responses.last().toHex(), QByteArray(c.response));
    }
}

// As the agent writes it: only a one-byte write of 0xFF switches to the
// packet characteristic; 0xFF with more bytes in one write is a control
// point request (an unknown opcode), and no image byte is taken.
TEST(DfuBootloaderModel, OnlyAOneByteWriteSwitchesTheCharacteristic)
{
    DfuBleTarget t(QStringLiteral("AB12CD34EF09"), DfuSettings{});
    QList<QByteArray> responses;
    t.m_fnRespond = [&](const QByteArray &r) { responses << r; };
    t.BeginSession();
    t.FromHost(QByteArray("\xFF\x01\x02", 3));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.last().toHex(), QByteArray("60ff02"));
    // Still on the control point: a select of the command object is answered.
    t.FromHost(QByteArray::fromHex("0601"));
    ASSERT_EQ(responses.size(), 2);
    EXPECT_TRUE(responses.last().startsWith(QByteArray::fromHex("600601")));
}
