// The band model and its parts in-process: frame finding on hostile input,
// the parameter range checks field by field, and the stored-data edge cases.
#include "protocol/frame_codec.h"
#include "sim/band_model.h"
#include "sim/data_generator.h"
#include "sim/frame_receiver.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using namespace wd::sim;

namespace {

QByteArray HostFrame(uint8_t code, const QByteArray &payload)
{
    QByteArray f(payload.size() + 6, '\0');
    wd::frame::Encode(reinterpret_cast<uint8_t *>(f.data()), wd::frame::kHostStart, code,
                      reinterpret_cast<const uint8_t *>(payload.constData()), static_cast<size_t>(payload.size()));
    return f;
}

struct FakeFront : IBandFront {
    std::vector<QByteArray> frames;
    int restarts = 0, vanishes = 0;
    void SendFrame(const QByteArray &f) override { frames.push_back(f); }
    void Restart(uint8_t) override { ++restarts; }
    void Vanish(int) override { ++vanishes; }
    // Payload of the last frame.
    QByteArray LastPayload() const
    {
        return frames.empty() ? QByteArray() : frames.back().mid(4, frames.back().size() - 6);
    }
};

struct ModelRig {
    FakeFront front;
    BandModel model;
    explicit ModelRig(BandSettings s = {}, double hours = 0.05)
        : model(s, GenerateStoredData([&] {
                    GeneratorSettings g = s.data;
                    g.hours = hours;
                    return g;
                }()))
    {
        model.SetFront(&front);
    }
    QByteArray Ask(uint8_t code, const QByteArray &payload)
    {
        const QByteArray f = HostFrame(code, payload);
        front.frames.clear();
        model.ReceiveBytes(reinterpret_cast<const uint8_t *>(f.constData()), static_cast<size_t>(f.size()));
        return front.frames.empty() ? QByteArray() : front.frames.back();
    }
    uint8_t StatusOf(uint8_t code, const QByteArray &payload)
    {
        const QByteArray r = Ask(code, payload);
        return r.size() > 4 ? static_cast<uint8_t>(r[4]) : 0xEE;
    }
};

} // namespace

TEST(HostFrameReceiver, FrameSplitAtEveryPositionArrivesOnce)
{
    // A payload full of start bytes: only the length field finds the end.
    const QByteArray frame = HostFrame(0x21, QByteArray(21, '\x7E'));
    for (int cut = 1; cut < frame.size(); ++cut) {
        HostFrameReceiver r;
        int frames = 0;
        r.SetHandlers(
            [&](const HostFrameReceiver::Frame &f) {
                ++frames;
                EXPECT_TRUE(f.checksumOk);
                EXPECT_EQ(f.code, 0x21);
                EXPECT_EQ(f.length, 21u);
            },
            {});
        const auto *p = reinterpret_cast<const uint8_t *>(frame.constData());
        r.Feed(p, static_cast<size_t>(cut));
        r.Feed(p + cut, static_cast<size_t>(frame.size() - cut));
        EXPECT_EQ(frames, 1) << cut;
        EXPECT_FALSE(r.InFrame());
    }
}

TEST(HostFrameReceiver, RefusesImpossibleLengthsAndRecovers)
{
    HostFrameReceiver r;
    std::vector<uint8_t> codes;
    size_t dropped = 0;
    r.SetHandlers([&](const HostFrameReceiver::Frame &f) { codes.push_back(f.code); },
                  [&](const uint8_t *, size_t n) { dropped += n; });
    QByteArray in = QByteArray::fromHex("7E0000"   // no code byte
                                        "7E0640"   // 16390: more than a frame may hold
                                        "7EFFFF"   // 65535
                                        "AABBCC"); // strays
    in += HostFrame(0x22, QByteArray("WrenDkPC"));
    QByteArray biggest = HostFrame(0x3A, QByteArray(HostFrameReceiver::kMaxLength - 1, '\x01'));
    in += biggest;
    r.Feed(reinterpret_cast<const uint8_t *>(in.constData()), static_cast<size_t>(in.size()));
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x22, 0x3A}));
    EXPECT_EQ(dropped, 12u);
}

TEST(BandModel, ParameterRangesFieldByField)
{
    ModelRig rig;
    struct Case {
        const char *what;
        uint8_t code;
        int size;
        int offset;
        int width; // bytes, little-endian
        long long value;
        uint8_t status;
    };
    const Case cases[] = {
        {"Age 120", 0x21, 21, 0, 1, 120, 0},
        {"Age 121", 0x21, 21, 0, 1, 121, 3},
        {"Weight 2500", 0x21, 21, 3, 2, 2500, 0},
        {"Weight 2501", 0x21, 21, 3, 2, 2501, 3},
        {"Practice 4", 0x21, 21, 5, 1, 4, 3},
        {"History 10", 0x21, 21, 6, 1, 10, 0},
        {"History 11", 0x21, 21, 6, 1, 11, 3},
        {"sending_flag 3", 0x2D, 24, 0, 1, 3, 3},
        {"SIMode 2", 0x2D, 24, 1, 1, 2, 3},
        {"record_mode 2", 0x2D, 24, 3, 1, 2, 3},
        {"sending_interval 3", 0x2D, 24, 4, 1, 3, 3},
        {"Threshold 5", 0x2D, 24, 5, 1, 5, 3},
        {"BeltWarning 30", 0x2D, 24, 6, 2, 30, 0},
        {"BeltWarning 31", 0x2D, 24, 6, 2, 31, 3},
        {"pulse_delta 3", 0x37, 20, 1, 1, 3, 3},
        {"blood_delta 3", 0x37, 20, 2, 1, 3, 3},
        {"job_intensity 2", 0x31, 20, 1, 1, 2, 3},
        {"AccelerationX -2048", 0x2F, 53, 0, 2, -2048, 0},
        {"AccelerationX -2049", 0x2F, 53, 0, 2, -2049, 3},
        {"GeomagneZ 3201", 0x2F, 53, 10, 2, 3201, 3},
        {"Humidity sensor 101", 0x2F, 53, 18, 2, 101, 3},
        {"Pressure -10001", 0x2F, 53, 22, 2, -10001, 3},
        {"WBGT 200", 0x2F, 53, 26, 1, 200, 0},
        {"WBGT 201", 0x2F, 53, 26, 1, 201, 3},
        {"humidity offset -1001", 0x2F, 53, 29, 2, -1001, 3},
        {"PulseGain 1001", 0x2F, 53, 31, 2, 1001, 3},
        {"PulseOffset 1000000", 0x2F, 53, 33, 4, 1000000, 0},
        {"PulseOffset 1000001", 0x2F, 53, 33, 4, 1000001, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Start from what the band holds, so only the field under test changes.
        const QByteArray current = rig.Ask(static_cast<uint8_t>(c.code + 1), QByteArray("WrenDkPC"));
        ASSERT_EQ(current.size(), c.size + 6);
        QByteArray p = current.mid(4, c.size);
        std::memcpy(p.data() + c.offset, &c.value, static_cast<size_t>(c.width));
        EXPECT_EQ(rig.StatusOf(c.code, p), c.status);
        EXPECT_EQ(rig.Ask(c.code, p).size(), 11); // five-byte result form
    }
}

TEST(BandModel, FiveByteTailIsPaddedAndChunkCountFits)
{
    // The 1-minute kind of 0.05 h is 3 records = 120 bytes; a chunk of 115
    // leaves a tail of 5, which must not look like an error report.
    BandSettings s;
    s.chunk = 115;
    ModelRig rig(s, 0.05);
    const QByteArray info = rig.Ask(0x23, QByteArray("WrenDkPC"));
    uint32_t len;
    std::memcpy(&len, info.constData() + 4 + 16, 4);
    ASSERT_EQ(len, 120u);
    const QByteArray tail = rig.Ask(0x24, QByteArray::fromHex("0273000000") + QByteArray(8, '\0'));
    EXPECT_EQ(tail.size(), 6 + 6);
    EXPECT_EQ(static_cast<uint8_t>(tail[tail.size() - 3]), 0); // the padding byte

    EXPECT_EQ(ChunkCount(0, 2048), 0);
    EXPECT_EQ(ChunkCount(1, 2048), 1);
    EXPECT_EQ(ChunkCount(65535u * 6u, 6), 65535);
    EXPECT_EQ(EffectiveChunk(65535u * 6u + 1u, 6), 7u); // raised so the count fits 16 bits
    EXPECT_LE(ChunkCount(40u * 1000u * 1000u, 6), 65535);
}

TEST(BandModel, ResetCancelsAPendingEraseStep)
{
    BandSettings s;
    s.eraseStepMs = 50;
    ModelRig rig(s, 0.05);
    EXPECT_TRUE(rig.Ask(0x26, QByteArray(10, '\0')).isEmpty()); // answered after the step's time
    EXPECT_EQ(rig.StatusOf(0x0F, QByteArray("WrenDkPC")), 0);
    QTest::qWait(300);
    EXPECT_EQ(rig.front.frames.size(), 1u); // only the reset's acknowledgement
    EXPECT_NE(rig.model.Data().kinds[0].bytes.size(), 0u);
}

TEST(BandModel, ChangeModeRestartsTheFront)
{
    ModelRig rig;
    EXPECT_EQ(rig.StatusOf(0x10, QByteArray::fromHex("04")), 0);
    EXPECT_EQ(rig.front.restarts, 1);
    EXPECT_EQ(rig.model.Mode(), BandModel::kModeDfu);
}

TEST(BandModel, FlatBatteryEndsTheStream)
{
    BandSettings s;
    s.data.startBattery = 4; // an hour at work drains the rest
    ModelRig rig(s, 1.0);
    ASSERT_LE(rig.model.Data().endBattery, 2);
    EXPECT_EQ(rig.StatusOf(0x28, QByteArray("WrenDkPC")), 0);
    const QByteArray end = QByteArray::fromHex("7D0600"
                                               "7C"
                                               "0700000000"
                                               "8300");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.front.frames.empty() && rig.front.frames.back() == end; }, 20000));
    EXPECT_EQ(rig.model.StateValue(), BandModel::kSensingStopped);
}

TEST(BandModel, IdentityClockAndAdvertiseRoundTrip)
{
    ModelRig rig;
    // Clock: 2026-07-01 09:00:00 in Japan (bias -540) is 00:00:00 UTC.
    EXPECT_EQ(rig.StatusOf(0x07,
                           QByteArray::fromHex("ea0707010900"
                                               "00"
                                               "e4fd")),
              0);
    const uint32_t expected = 1782864000u; // 2026-07-01 00:00:00 UTC
    EXPECT_LE(rig.model.ClockNow() - expected, 2u);
    EXPECT_EQ(rig.StatusOf(0x07,
                           QByteArray::fromHex("e70712310900"
                                               "00"
                                               "e4fd")),
              3); // 2023 is refused

    // Serial number of 14 characters, read back by the connection check.
    EXPECT_EQ(rig.StatusOf(0x0B, QByteArray("WR2-0123456789")), 0);
    EXPECT_EQ(rig.Ask(0x0C, QByteArray(3, '\0')).mid(4, 14), QByteArray("WR2-0123456789"));

    // Tag and Advertise record, read back by 0x2C.
    EXPECT_EQ(rig.StatusOf(0x2B, QByteArray("TAG-1234567") + QByteArray(9, '\0')), 0);
    QByteArray adv(30, '\0');
    adv[0] = char(0xFF);
    adv[1] = char(0xFF);
    adv[2] = 0x01; // 131071
    adv[4] = 0;    // UUID and power unchanged
    adv[5] = 0x12;
    adv[21] = char(-128);
    EXPECT_EQ(rig.StatusOf(0x27, adv), 0);
    QByteArray r = rig.Ask(0x2C, QByteArray("WrenDkPC")).mid(4, 34);
    EXPECT_EQ(r.left(4), QByteArray::fromHex("ffff0100"));
    EXPECT_EQ(r.mid(4, 11), QByteArray("TAG-1234567"));
    EXPECT_EQ(uint8_t(r[17]), 0x6E); // the band's own UUID and power stay
    EXPECT_EQ(int8_t(r[33]), -59);
    adv[4] = 1;
    EXPECT_EQ(rig.StatusOf(0x27, adv), 0);
    r = rig.Ask(0x2C, QByteArray("WrenDkPC")).mid(4, 34);
    EXPECT_EQ(uint8_t(r[17]), 0x12);
    EXPECT_EQ(int8_t(r[33]), -128);
    adv[2] = 0x02; // 131072
    EXPECT_EQ(rig.StatusOf(0x27, adv), 3);
}

TEST(BandModel, FailOnRequestAnswersTheStatusAndChangesNothing)
{
    BandSettings s;
    s.faults.failCodes.insert(0x0B, 0x03);
    s.faults.failCodes.insert(0x28, 0x05);
    ModelRig rig(s);
    const QString before = rig.model.Serial();
    EXPECT_EQ(rig.StatusOf(0x0B, QByteArray("WR2-0123456789")), 3);
    EXPECT_EQ(rig.model.Serial(), before);
    const QByteArray r = rig.Ask(0x28, QByteArray("WrenDkPC"));
    EXPECT_EQ(r.mid(3, 6), QByteArray::fromHex("680500000000")); // the five-byte form from 0x53 on
    EXPECT_EQ(rig.model.StateValue(), BandModel::kIdle);
}

// A day of generated data takes every value its fields can take: each level
// 0 to 4, a fall detected, the battery from full to below half (flat takes
// the longer shifts --hours allows), positions
// on both sides of the site, a height below and above the start, and the
// 96-millisecond sequence numbers wrapping past 65535. With the edge values
// the coordinates are negative and the drop flag -1 shows up as well.
TEST(DataGenerator, ADayCoversEveryFieldsRange)
{
    for (const bool edge : {false, true}) {
        SCOPED_TRACE(edge ? "edge values" : "the usual site");
        wd::sim::GeneratorSettings g;
        g.hours = 24.0;
        g.edgeValues = edge;
        const wd::sim::StoredData d = wd::sim::GenerateStoredData(g);
        std::set<int> levels, heat, maxHeat, drop;
        int minBattery = 255, maxBattery = 0, minDeltaH = 1 << 20, maxDeltaH = -(1 << 20);
        bool negativeLat = false, positiveLat = false;
        const auto &s = d.kinds[0].bytes;
        for (size_t at = 0; at + 40 <= s.size(); at += 40) {
            const uint8_t *r = s.data() + at;
            if (r[0] != 0xA6)
                continue;
            levels.insert(r[7]);
            heat.insert(r[12]);
            drop.insert(int8_t(r[13]));
            maxHeat.insert(r[14]);
            minBattery = std::min<int>(minBattery, r[15]);
            maxBattery = std::max<int>(maxBattery, r[15]);
            int16_t dh;
            std::memcpy(&dh, r + 28, 2);
            minDeltaH = std::min<int>(minDeltaH, dh);
            maxDeltaH = std::max<int>(maxDeltaH, dh);
            int32_t lat;
            std::memcpy(&lat, r + 20, 4);
            (lat < 0 ? negativeLat : positiveLat) = true;
        }
        EXPECT_EQ(levels, (std::set<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(heat, (std::set<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(maxHeat.count(4), 1u);
        EXPECT_TRUE(drop.count(0) && drop.count(1));
        EXPECT_EQ(drop.count(-1), edge ? 1u : 0u);
        EXPECT_GE(maxBattery, 95);
        EXPECT_LE(minBattery, 60);
        EXPECT_LT(minDeltaH, 0);
        EXPECT_GT(maxDeltaH, 0);
        EXPECT_EQ(negativeLat, edge);
        EXPECT_EQ(positiveLat, !edge);
        // Sequence numbers of the 96 ms kind run past 65535 and start again at 0.
        bool wrapped = false;
        int last = -1;
        const auto &m = d.kinds[1].bytes;
        for (size_t at = 0; at + 52 <= m.size(); at += 52) {
            if (m[at] != 0xD6)
                continue;
            const int seq = m[at + 5] | (m[at + 6] << 8);
            wrapped = wrapped || (last == 65535 && seq == 0);
            last = seq;
        }
        EXPECT_TRUE(wrapped);
    }
}
