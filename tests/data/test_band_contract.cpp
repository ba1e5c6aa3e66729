// The fake band the walk tests run against and wr2sim must answer the same
// stored-data script alike, so the walks are not tested against a band that
// has drifted away from the simulated one. Both hold the bytes wr2sim
// generates for its first band; the replies are compared as the host reads
// them.
#include "fake_band.h"
#include "tests/protocol/protocol_test_peers.h"
#include "tests/sim/sim_peer.h"

#include "app/app_core.h"
#include "protocol/data_protocol.h"
#include "sim/data_generator.h"
#include "sim/sim_options.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cstring>
#include <functional>
#include <map>
#include <gtest/gtest.h>

namespace {

struct Reply {
    int code = -1;
    QByteArray payload;
};

struct Step {
    uint8_t code;
    QByteArray payload; // empty: the host identifier, as a command without data
    int hostReads;      // leading payload bytes the host reads; -1 all
};

// Payloads as the download sends them: the kind, the offset, zero padding.
QByteArray OffsetRequest(uint8_t kind, uint32_t offset)
{
    QByteArray p(13, '\0');
    p[0] = char(kind);
    for (int i = 0; i < 4; ++i)
        p[1 + i] = char(offset >> (8 * i));
    return p;
}

// Info, every chunk of the kind, then its end (whose first two bytes are the
// data total the host checks the download with).
void AddWholeKind(std::vector<Step> &script, uint8_t info, uint8_t content, uint8_t end, uint8_t kind, size_t length,
                  uint32_t chunk)
{
    script.push_back({info, {}, -1});
    for (uint32_t off = 0; off < length; off += chunk)
        script.push_back({content, OffsetRequest(kind, off), -1});
    QByteArray endRequest(12, '\0');
    endRequest[0] = char(kind);
    script.push_back({end, endRequest, 2});
}

class BandContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_EQ(wd::sim::ParseSimOptions(QStringList{QStringLiteral("wr2sim")} + kArgs, &options, &error),
                  wd::sim::ParseResult::Ok)
            << error.toStdString();
        settings = wd::sim::BandSettingsFor(options, 0);
        data = wd::sim::GenerateStoredData(settings.data);
    }

    Reply FromSim(simtest::PtyPort &port, const Step &s)
    {
        const uint8_t ack = uint8_t(s.code + wd::data::cmd::AckOffset);
        const QByteArray frame =
            s.payload.isEmpty() ? simtest::HostFrameNoData(s.code) : simtest::HostFrame(s.code, s.payload);
        if (!port.Write(frame))
            return {};
        for (int i = 0; i < 20; ++i) { // skips anything the band says unasked
            const auto f = port.ReadFrame();
            if (!f)
                return {};
            if (f->code == ack && f->checksumOk)
                return {f->code, f->payload};
        }
        return {};
    }

    // wr2sim's replies to `script`, over its pseudo-terminal.
    void SimReplies(simtest::SimProcess &sim, const std::vector<Step> &script, std::vector<Reply> *out)
    {
        simtest::PtyPort port(sim.Band().pty);
        ASSERT_TRUE(port.IsOpen());
        for (const Step &s : script)
            out->push_back(FromSim(port, s));
    }

    // The fake band's replies to `script`, behind the real protocol object;
    // `serve` tells the band what to hold before the first command.
    void FakeReplies(const std::vector<Step> &script, const std::function<void(wdtest::FakeBand &)> &serve,
                     std::vector<Reply> *out)
    {
        CWrenDeskCore core;
        CDataProtocol *protocol = nullptr;
        wdtest::FakeBand *band = nullptr;
        SetDeviceManagerFactory([&](IProtocolOwner *) {
            auto b = std::make_unique<wdtest::FakeBand>(protocol);
            band = b.get();
            return b;
        });
        auto proto = std::make_unique<CDataProtocol>();
        std::vector<uint8_t> payloadBuffer(CDataProtocol::kPayloadBufferSize);
        RecordingOwner owner;
        ASSERT_EQ(proto->Open(&owner, 0, payloadBuffer.data()), 0);
        protocol = proto.get();
        ASSERT_NE(band, nullptr);
        serve(*band);
        for (const Step &s : script) {
            const size_t before = owner.acks.size();
            const bool sent = s.payload.isEmpty()
                ? proto->SendCommandNoData(s.code)
                : proto->SendCommand(s.code, reinterpret_cast<const uint8_t *>(s.payload.constData()),
                                     int32_t(s.payload.size()));
            ASSERT_TRUE(sent);
            ASSERT_TRUE(WaitFor([&] { return owner.acks.size() > before; })) << "no answer to " << int(s.code);
            const ReceivedAck &a = owner.acks.back();
            out->push_back(
                {int(a.code), QByteArray(reinterpret_cast<const char *>(a.payload.data()), int(a.payload.size()))});
        }
        proto.reset();
        SetDeviceManagerFactory({});
    }

    const QStringList kArgs{QStringLiteral("--hours"), QStringLiteral("0.25")};
    wd::sim::SimOptions options;
    wd::sim::BandSettings settings;
    wd::sim::StoredData data;
};

TEST_F(BandContract, StoredDataScriptGetsTheSameRepliesFromBoth)
{
    using namespace wd::data;
    // The fake band serves one chunk size for every kind: the generated
    // kinds must be small enough that wr2sim does not raise it.
    const uint32_t chunk = settings.chunk;
    const wd::sim::StoredKind *smallest = nullptr;
    for (const auto &k : data.kinds) {
        ASSERT_EQ(wd::sim::EffectiveChunk(uint32_t(k.bytes.size()), chunk), chunk);
        if (!k.bytes.empty() && (!smallest || k.bytes.size() < smallest->bytes.size()))
            smallest = &k;
    }
    ASSERT_NE(smallest, nullptr);
    ASSERT_FALSE(data.ras.bytes.empty());
    ASSERT_EQ(wd::sim::EffectiveChunk(uint32_t(data.ras.bytes.size()), chunk), chunk);

    std::vector<Step> script;
    AddWholeKind(script, cmd::GetStorageInfo, cmd::GetStorageContent, cmd::GetStorageEnd, smallest->code,
                 smallest->bytes.size(), chunk);
    AddWholeKind(script, cmd::GetRasInfo, cmd::GetRasContent, cmd::GetRasEnd, kRasKindCode, data.ras.bytes.size(),
                 chunk);

    // wr2sim over its pseudo-terminal.
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start(kArgs));
    std::vector<Reply> simReplies;
    ASSERT_NO_FATAL_FAILURE(SimReplies(sim, script, &simReplies));

    // The fake band behind the real protocol object.
    std::vector<Reply> fakeReplies;
    ASSERT_NO_FATAL_FAILURE(FakeReplies(
        script,
        [&](wdtest::FakeBand &band) {
            band.chunkSize = int(chunk);
            for (const auto &k : data.kinds) {
                const int i = wdtest::FakeBand::IndexOfCode(k.code);
                ASSERT_GE(i, 0) << "kind " << int(k.code);
                band.kinds[i] = k.bytes;
            }
            band.ras = data.ras.bytes;
        },
        &fakeReplies));

    ASSERT_EQ(simReplies.size(), fakeReplies.size());
    for (size_t i = 0; i < script.size(); ++i) {
        const Step &s = script[i];
        const Reply &fromSim = simReplies[i], &fromFake = fakeReplies[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ": 0x" << std::hex << int(s.code));
        EXPECT_EQ(fromSim.code, s.code + cmd::AckOffset);
        EXPECT_EQ(fromFake.code, fromSim.code);
        const QByteArray simRead = s.hostReads < 0 ? fromSim.payload : fromSim.payload.left(s.hostReads);
        const QByteArray fakeRead = s.hostReads < 0 ? fromFake.payload : fromFake.payload.left(s.hostReads);
        EXPECT_EQ(fakeRead.toHex(' ').toStdString(), simRead.toHex(' ').toStdString());
    }
}

// The band's erase step table and an error status in a two-byte reply, from
// the fake band told the same and from wr2sim started with --erase-steps
// defaults and --status-length 2: the host reads the same replies.
TEST_F(BandContract, EraseTableAndShortErrorReportsGetTheSameRepliesFromBoth)
{
    using namespace wd::data;
    std::vector<Step> script;
    const int steps[] = {29, 450, 5, 5};
    for (int i = 0; i < 4; ++i) {
        if (data.kinds[i].bytes.empty())
            continue;
        QByteArray request(10, '\0');
        request[0] = char(data.kinds[i].code);
        for (int n = 0; n <= steps[i]; ++n)
            script.push_back({cmd::EraseStorage, request, 1}); // the host reads the status byte
    }
    // Content of kind 0 refused with status 3 in a reply of two bytes.
    script.push_back({cmd::GetStorageContent, OffsetRequest(0, 0), -1});

    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start(kArgs + QStringList{QStringLiteral("--erase-steps"), QStringLiteral("defaults"),
                                              QStringLiteral("--erase-step-ms"), QStringLiteral("0"),
                                              QStringLiteral("--status-length"), QStringLiteral("2"),
                                              QStringLiteral("--fail"), QStringLiteral("24:03")}));
    std::vector<Reply> simReplies;
    ASSERT_NO_FATAL_FAILURE(SimReplies(sim, script, &simReplies));

    std::vector<Reply> fakeReplies;
    ASSERT_NO_FATAL_FAILURE(FakeReplies(
        script,
        [&](wdtest::FakeBand &band) {
            for (const auto &k : data.kinds)
                band.kinds[wdtest::FakeBand::IndexOfCode(k.code)] = k.bytes;
            for (int i = 0; i < 4; ++i)
                band.eraseStepsOverride[i] = steps[i];
            band.statusLength = 2;
            band.contentErrorAtKind = 0;
            band.contentErrorStatus = 3;
        },
        &fakeReplies));

    ASSERT_EQ(simReplies.size(), fakeReplies.size());
    for (size_t i = 0; i < script.size(); ++i) {
        const Step &s = script[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ": 0x" << std::hex << int(s.code));
        EXPECT_EQ(simReplies[i].code, s.code + cmd::AckOffset);
        EXPECT_EQ(fakeReplies[i].code, simReplies[i].code);
        const QByteArray simRead = s.hostReads < 0 ? simReplies[i].payload : simReplies[i].payload.left(s.hostReads);
        const QByteArray fakeRead =
            s.hostReads < 0 ? fakeReplies[i].payload : fakeReplies[i].payload.left(s.hostReads);
        ASSERT_EQ(fakeRead.toHex(' ').toStdString(), simRead.toHex(' ').toStdString());
    }
}

// What a real band refuses, and the shapes its replies take, as wr2sim
// gives them: one command per row, on a band started with the row's options.
struct RefusalCase {
    const char *name;
    QStringList args;
    uint8_t code;
    QByteArray payload; // empty: the host identifier
    QByteArray expected; // the reply's payload; empty: check the length only
    int expectedLength;
    int replies; // frames of the acknowledgement code that arrive
};

QByteArray AdvertiseRecord(int reservedByte)
{
    QByteArray p(30, '\0');
    p[0] = char(0x10); // ID 16, change flag 1, UUID and power zero
    p[4] = 1;
    if (reservedByte >= 0)
        p[reservedByte] = 1;
    return p;
}

QByteArray SensingSwitch(bool on)
{
    QByteArray p(9, '\0');
    p[0] = on ? 1 : 0;
    return p;
}

TEST(BandContractRefusals, TheBandRefusesAndShapesAsARealOne)
{
    using simtest::Hex;
    const RefusalCase cases[] = {
        {"sensing start over USB", {}, 0x28, {}, Hex("05 00 00 00 00"), 5, 1},
        {"Bluetooth sending over USB", {}, 0x2A, SensingSwitch(true), Hex("05 00 00 00 00"), 5, 1},
        {"sensing over USB on a development band", {QStringLiteral("--usb-sensing")}, 0x28, {},
         Hex("00 00 00 00 00"), 5, 1},
        {"advertise record with byte 22 set", {}, 0x27, AdvertiseRecord(22), Hex("02 00 00 00 00"), 5, 1},
        {"advertise record with byte 29 set", {}, 0x27, AdvertiseRecord(29), Hex("02 00 00 00 00"), 5, 1},
        {"advertise record as the host sends it", {}, 0x27, AdvertiseRecord(-1), Hex("00 00 00 00 00"), 5, 1},
        {"error status of two bytes",
         {QStringLiteral("--status-length"), QStringLiteral("2"), QStringLiteral("--fail"), QStringLiteral("22:03")},
         0x22, {}, Hex("03 00"), 2, 1},
        {"error status of eight bytes on an older code",
         {QStringLiteral("--status-length"), QStringLiteral("8"), QStringLiteral("--refuse-connection")}, 0x0C,
         Hex("00 00 00"), Hex("05 00 00 00 00 00 00 00"), 8, 1},
        {"a success keeps its length", {QStringLiteral("--status-length"), QStringLiteral("2")}, 0x27,
         AdvertiseRecord(-1), Hex("00 00 00 00 00"), 5, 1},
        {"short tag reply", {QStringLiteral("--tag-reply-bytes"), QStringLiteral("20")}, 0x2C, {}, {}, 20, 1},
        {"long tag reply", {QStringLiteral("--tag-reply-bytes"), QStringLiteral("40")}, 0x2C, {}, {}, 40, 1},
        {"reset acknowledged twice", {QStringLiteral("--repeat-reply"), QStringLiteral("0F")}, 0x0F, {},
         Hex("00"), 1, 2},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        simtest::SimProcess sim;
        ASSERT_TRUE(sim.Start(QStringList{QStringLiteral("--hours"), QStringLiteral("0")} + c.args));
        simtest::PtyPort port(sim.Band().pty);
        ASSERT_TRUE(port.IsOpen());
        const QByteArray frame =
            c.payload.isEmpty() ? simtest::HostFrameNoData(c.code) : simtest::HostFrame(c.code, c.payload);
        ASSERT_TRUE(port.Write(frame));
        const int ack = c.code + 0x40;
        int seen = 0;
        QElapsedTimer t; // a stream started by the row goes on: read for a while only
        t.start();
        while (t.elapsed() < 3000) {
            const auto f = port.ReadFrame(seen < c.replies ? 10000 : 500);
            if (!f)
                break;
            if (f->code != ack)
                continue;
            ++seen;
            EXPECT_TRUE(f->checksumOk);
            EXPECT_EQ(int(f->payload.size()), c.expectedLength);
            if (!c.expected.isEmpty()) {
                EXPECT_EQ(f->payload.toHex(' ').toStdString(), c.expected.toHex(' ').toStdString());
            }
        }
        EXPECT_EQ(seen, c.replies);
    }
}

// Erase steps as the band's own table: 29, 450, 5 and 5 answers "more to
// erase" for kinds holding data; the fake band told the same step count
// answers kind 0 with the same frames.
TEST(BandContractRefusals, EraseStepsFollowTheBandsTable)
{
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--hours"), QStringLiteral("0.05"), QStringLiteral("--erase-steps"),
                           QStringLiteral("defaults"), QStringLiteral("--erase-step-ms"), QStringLiteral("0")}));
    simtest::PtyPort port(sim.Band().pty);
    ASSERT_TRUE(port.IsOpen());
    const uint8_t kinds[] = {0, 1, 2, 4};
    const int steps[] = {29, 450, 5, 5};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kinds[i]));
        QByteArray request(10, '\0');
        request[0] = char(kinds[i]);
        int more = 0;
        for (;;) {
            ASSERT_TRUE(port.Write(simtest::HostFrame(0x26, request)));
            const auto f = port.ReadFrame();
            ASSERT_TRUE(f.has_value());
            ASSERT_EQ(f->code, 0x66);
            ASSERT_FALSE(f->payload.isEmpty());
            if (uint8_t(f->payload[0]) != 0x10) {
                EXPECT_EQ(uint8_t(f->payload[0]), 0);
                break;
            }
            ASSERT_LE(++more, 1000);
        }
        // The band's user kind (index 3) may be empty in a short shift: no steps then.
        if (i == 3 && more == 0)
            continue;
        EXPECT_EQ(more, steps[i]);
    }
}

// The live stream with every odd shape asked for: the records a host must
// pass over arrive between the usual ones, and the edge values are there.
TEST(BandContractRefusals, LiveStreamCarriesTheOddShapesAndEdgeValues)
{
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--hours"), QStringLiteral("0"), QStringLiteral("--usb-sensing"),
                           QStringLiteral("--edge-values"), QStringLiteral("--live-shape"), QStringLiteral("second-39"),
                           QStringLiteral("--live-shape"), QStringLiteral("second-41"), QStringLiteral("--live-shape"),
                           QStringLiteral("second-no-marker"), QStringLiteral("--live-shape"),
                           QStringLiteral("note-not-71")}));
    simtest::PtyPort port(sim.Band().pty);
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(port.Write(simtest::HostFrameNoData(0x28)));
    std::map<QByteArray, int> shapes; // "<length>:<first byte>"
    bool negativeCoordinates = false, sequenceWrapped = false;
    int lastSequence = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3500) {
        const auto f = port.ReadFrame(2000);
        ASSERT_TRUE(f.has_value());
        if (f->code != 0x6A)
            continue;
        const QByteArray &p = f->payload;
        ++shapes[QByteArray::number(p.size()) + ':' + p.left(1).toHex()];
        if (p.size() == 40 && uint8_t(p[0]) == 0xA6) {
            int32_t lat = 0, lon = 0;
            std::memcpy(&lat, p.constData() + 20, 4);
            std::memcpy(&lon, p.constData() + 24, 4);
            negativeCoordinates = negativeCoordinates || (lat < 0 && lon < 0);
        }
        if (p.size() == 50) {
            const int seq = uint8_t(p[4]) | (uint8_t(p[5]) << 8);
            if (lastSequence == 65535 && seq == 0)
                sequenceWrapped = true;
            lastSequence = seq;
        }
    }
    ASSERT_TRUE(port.Write(simtest::HostFrameNoData(0x29)));
    EXPECT_GT(shapes["40:a6"], 0);
    EXPECT_GT(shapes["39:a6"], 0);
    EXPECT_GT(shapes["41:a6"], 0);
    EXPECT_GT(shapes["40:a7"], 0);
    EXPECT_GT(shapes["18:72"], 0);
    EXPECT_TRUE(negativeCoordinates);
    EXPECT_TRUE(sequenceWrapped);
}

} // namespace
