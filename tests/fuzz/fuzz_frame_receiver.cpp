// The band's receive state machine fed the way a port delivers bytes: in
// pieces of any length, with the receive state carried from one piece to the
// next, and now and then a piece arriving while an acknowledgement handler
// runs (a box's nested event loop). Whatever the split, the frames handed to
// the owner must be exactly those of the same bytes fed in one block.
#include "app/app_core.h"
#include "fuzz_support.h"
#include "protocol/data_protocol.h"

#include <memory>
#include <string>
#include <vector>

namespace {

struct Seen {
    uint32_t code;
    std::string payload;
    bool operator==(const Seen &o) const { return code == o.code && payload == o.payload; }
};

class Owner : public IProtocolOwner {
public:
    explicit Owner(const uint8_t *buffer) : m_buffer(buffer) {}

    void OnDevAck(const AckRecord &ack) override
    {
        FUZZ_CHECK(ack.pData == m_buffer);
        FUZZ_CHECK(ack.nLength >= 0 && ack.nLength <= CDataProtocol::kPayloadBufferSize);
        frames.push_back({ack.nCode, std::string(reinterpret_cast<const char *>(ack.pData), size_t(ack.nLength))});
        Nest();
    }
    void OnDevEvent(int, qintptr) override {}
    void OnChecksumError() override
    {
        ++checksumErrors;
        Nest();
    }

    std::vector<Seen> frames;
    int checksumErrors = 0;
    // Set while fed in pieces: a handler may receive the next piece.
    CDataProtocol *protocol = nullptr;
    wdfuzz::Splitter *splitter = nullptr;

private:
    void Nest()
    {
        // Stay below the protocol's block stack: deeper nesting is parsed out
        // of order on purpose, and this comparison would not hold.
        if (!protocol || !splitter || m_depth >= 8 || !splitter->Coin())
            return;
        const uint8_t *piece = nullptr;
        size_t length = 0;
        if (!splitter->Next(&piece, &length))
            return;
        ++m_depth;
        protocol->ReceiveBytes(piece, int(length));
        --m_depth;
    }
    const uint8_t *m_buffer;
    int m_depth = 0;
};

struct Run {
    std::unique_ptr<uint8_t[]> buffer{new uint8_t[CDataProtocol::kPayloadBufferSize]};
    Owner owner{buffer.get()};
    std::unique_ptr<CDataProtocol> protocol = std::make_unique<CDataProtocol>();
    Run() { (void)protocol->Open(&owner, 0, buffer.get()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The log switch on (with no log file) so every frame's log line is
    // formatted as in a logging session.
    static CWrenDeskCore *core = [] {
        auto *c = new CWrenDeskCore;
        c->m_nLogFlag = 1;
        return c;
    }();
    (void)core;

    // In one block.
    Run whole;
    whole.protocol->ReceiveBytes(data, int(size));
    const uint16_t wholeTotal = whole.protocol->DataTotal();

    // In pieces, with nested deliveries.
    Run pieces;
    wdfuzz::Splitter splitter(data, size, 40);
    pieces.owner.protocol = pieces.protocol.get();
    pieces.owner.splitter = &splitter;
    const uint8_t *piece = nullptr;
    size_t length = 0;
    while (splitter.Next(&piece, &length))
        pieces.protocol->ReceiveBytes(piece, int(length));

    FUZZ_CHECK(pieces.owner.frames == whole.owner.frames);
    FUZZ_CHECK(pieces.owner.checksumErrors == whole.owner.checksumErrors);
    FUZZ_CHECK(pieces.protocol->DataTotal() == wholeTotal);
    FUZZ_CHECK(pieces.protocol->ReceiveIndex() == whole.protocol->ReceiveIndex());
    FUZZ_CHECK(pieces.protocol->ReceiveIndex() >= 0 &&
               pieces.protocol->ReceiveIndex() < CDataProtocol::kReceiveBufferSize);
    return 0;
}
