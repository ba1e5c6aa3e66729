/*
 * Cuts the incoming byte stream into whole responses for the sequencer. OnBytes drops bytes until
 * a response opcode appears, then collects until the length is reached and hands the response on.
 * SendRequest abandons a half-collected response, so it has to run before the bytes of its answer
 * come in.
 */
#include "firmware/dfu_ble_link.h"

#include "app/log.h"

namespace wd::fw {

CDongleStatusWatcher::Seen CDongleStatusWatcher::Feed(uint8_t byte)
{
    m_Window.append(char(byte));
    // The longest text is 9 bytes, so it still fits when the window drops its oldest byte.
    if (m_Window.size() > kWindow)
        m_Window.remove(0, m_Window.size() - kWindow);
    if (m_Window.contains("OK+LOST\r\n")) {
        ConsolePrintf("dfu--%s", m_Window.constData());
        // Without this the text would stay in the window and be reported again on the next byte.
        m_Window.clear();
        return kLost;
    }
    if (m_Window.contains("OK+RESET")) {
        ConsolePrintf("%s\r\n", m_Window.constData());
        m_Window.clear();
        return kReset;
    }
    return kNothing;
}

void CDfuBleLink::Reset()
{
    m_Response.clear();
    m_bCollecting = false;
    // Half a status text from before the reset must not join bytes that come after it. SendRequest
    // leaves this window alone.
    m_Watcher.Clear();
}

void CDfuBleLink::SendRequest(const QByteArray &request)
{
    // A new request starts a new response.
    m_Response.clear();
    m_bCollecting = false;
    if (m_fnWrite)
        m_fnWrite(request);
}

void CDfuBleLink::OnBytes(const uint8_t *bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (!m_bCollecting) {
            if (b != kOpResponse) {
                ConsolePrintf("Discard byte[0x%x]\r\n", b);
                if (m_bWatch && m_Watcher.Feed(b) == CDongleStatusWatcher::kLost && m_fnLost)
                    m_fnLost();
                continue;
            }
            m_bCollecting = true;
        }
        m_Response.append(char(b));
        // A CRC answer is 11 bytes, whatever was asked last: a receipt
        // notification that comes late must not be cut short.
        const int expected = m_Response.size() >= 2 && uint8_t(m_Response[1]) == kOpCrc ? 11
            : m_pSequencer                                                              ? m_pSequencer->ExpectedLength()
                                                                                        : 3;
        if (m_Response.size() >= expected) {
            // Copied and cleared before the call, so a SendRequest made from inside OnResponse
            // cannot empty the response being read.
            const QByteArray response = m_Response;
            m_Response.clear();
            m_bCollecting = false;
            if (m_pSequencer)
                m_pSequencer->OnResponse(response);
        }
    }
}

} // namespace wd::fw
