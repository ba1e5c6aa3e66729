#pragma once
// The Secure DFU serial transport under the sequencer: requests leave SLIP-
// encoded through a byte writer (the device manager's Send); received bytes
// are SLIP-decoded into responses for the sequencer. Bytes that arrive
// outside a response are dropped with the trace "Discard byte[0x..]".
#include "firmware/dfu_sequencer.h"
#include "firmware/slip.h"

#include <functional>

namespace wd::fw {

class CDfuSerialLink : public IDfuLink {
public:
    using Writer = std::function<void(const QByteArray &bytes)>;
    explicit CDfuSerialLink(Writer writer) : m_fnWrite(std::move(writer)) {}

    void SetSequencer(CDfuSequencer *sequencer) { m_pSequencer = sequencer; }
    void SendRequest(const QByteArray &request) override;
    // Received bytes, in any split.
    void OnBytes(const uint8_t *bytes, int count);
    void Reset() { m_Decoder.Reset(); }

private:
    Writer m_fnWrite;
    CDfuSequencer *m_pSequencer = nullptr;
    CSlipDecoder m_Decoder{kOpResponse, 2048};
};

} // namespace wd::fw
