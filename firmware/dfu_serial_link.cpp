/*
 * Carries the sequencer's requests and the bootloader's responses over a byte stream,
 * SLIP-encoding on the way out and decoding on the way in.
 */
#include "firmware/dfu_serial_link.h"

#include "app/log.h"

namespace wd::fw {

void CDfuSerialLink::SendRequest(const QByteArray &request)
{
    // A new request starts a new response.
    m_Decoder.Reset();
    if (m_fnWrite)
        m_fnWrite(SlipEncode(request));
}

void CDfuSerialLink::OnBytes(const uint8_t *bytes, int count)
{
    m_Decoder.Feed(
        bytes, count,
        [this](const QByteArray &response) {
            // Until SetSequencer is called, decoded responses are dropped.
            if (m_pSequencer)
                m_pSequencer->OnResponse(response);
        },
        [](uint8_t b) { ConsolePrintf("Discard byte[0x%x]\r\n", b); });
}

} // namespace wd::fw
