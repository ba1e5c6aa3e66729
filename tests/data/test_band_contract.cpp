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

#include <QStringList>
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
    simtest::PtyPort port(sim.Band().pty);
    ASSERT_TRUE(port.IsOpen());
    std::vector<Reply> simReplies;
    for (const Step &s : script)
        simReplies.push_back(FromSim(port, s));

    // The fake band behind the real protocol object.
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
    band->chunkSize = int(chunk);
    for (const auto &k : data.kinds) {
        const int i = wdtest::FakeBand::IndexOfCode(k.code);
        ASSERT_GE(i, 0) << "kind " << int(k.code);
        band->kinds[i] = k.bytes;
    }
    band->ras = data.ras.bytes;

    std::vector<Reply> fakeReplies;
    for (const Step &s : script) {
        const size_t before = owner.acks.size();
        const bool sent = s.payload.isEmpty()
            ? proto->SendCommandNoData(s.code)
            : proto->SendCommand(s.code, reinterpret_cast<const uint8_t *>(s.payload.constData()),
                                 int32_t(s.payload.size()));
        ASSERT_TRUE(sent);
        ASSERT_TRUE(WaitFor([&] { return owner.acks.size() > before; })) << "no answer to " << int(s.code);
        const ReceivedAck &a = owner.acks.back();
        fakeReplies.push_back(
            {int(a.code), QByteArray(reinterpret_cast<const char *>(a.payload.data()), int(a.payload.size()))});
    }
    proto.reset();
    SetDeviceManagerFactory({});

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

} // namespace
