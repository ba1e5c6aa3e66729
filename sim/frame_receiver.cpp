/*
 * Cuts host frames out of a byte stream that may arrive in pieces of any size. Feed keeps its
 * place in m_index between calls: 0 hunts for a start byte, 1 and 2 collect the length, and from 3
 * on bytes are copied until m_expectedTotal is reached. A complete frame goes to the frame handler
 * even when its checksum is wrong, with checksumOk telling which.
 */
#include "sim/frame_receiver.h"

#include "sim/wire.h"

#include <algorithm>
#include <cstring>

namespace wd::sim {

void HostFrameReceiver::SetHandlers(FrameHandler onFrame, DiscardHandler onDiscard)
{
    m_onFrame = std::move(onFrame);
    m_onDiscard = std::move(onDiscard);
}

void HostFrameReceiver::Reset()
{
    // A frame cut short is reported as discarded bytes, not lost silently.
    if (m_index)
        Discard(m_buf.data(), m_index);
    m_index = 0;
    m_expectedTotal = 0;
}

void HostFrameReceiver::Discard(const uint8_t *bytes, size_t n)
{
    if (m_onDiscard && n)
        m_onDiscard(bytes, n);
}

void HostFrameReceiver::Feed(const uint8_t *data, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (m_index == 0) {
            // Hunting: pass over everything up to the next start byte in one go.
            const uint8_t *start = static_cast<const uint8_t *>(std::memchr(data + i, wire::kHostStart, n - i));
            const size_t skip = start ? static_cast<size_t>(start - (data + i)) : n - i;
            Discard(data + i, skip);
            i += skip;
            if (i == n)
                break;
            m_buf[0] = data[i++];
            m_index = 1;
            continue;
        }
        if (m_index < 3) {
            m_buf[m_index++] = data[i++];
            if (m_index == 3) {
                const uint16_t l = static_cast<uint16_t>(m_buf[1] | (m_buf[2] << 8));
                if (l == 0 || l > kMaxLength) {
                    // No code byte, or more than a frame can hold: refuse the header.
                    Discard(m_buf.data(), 3);
                    m_index = 0;
                    continue;
                }
                // The length covers code and payload; start byte, length field and checksum add 1
                // + 2 + 2. A length of 1 gives 6 bytes and an empty payload.
                m_expectedTotal = static_cast<size_t>(l) + 5;
            }
            continue;
        }
        const size_t take = std::min(n - i, m_expectedTotal - m_index);
        std::memcpy(m_buf.data() + m_index, data + i, take);
        m_index += take;
        i += take;
        if (m_index == m_expectedTotal) {
            const size_t payloadLen = m_expectedTotal - 6;
            Frame f;
            f.code = m_buf[3];
            f.payload = m_buf.data() + 4;
            f.length = payloadLen;
            const uint16_t sum = wire::Sum(f.code, f.payload, payloadLen);
            const uint16_t sent = static_cast<uint16_t>(m_buf[4 + payloadLen] | (m_buf[5 + payloadLen] << 8));
            f.checksumOk = sum == sent;
            f.raw = m_buf.data();
            f.rawLength = m_expectedTotal;
            // Cleared before the handler runs, so InFrame is already false there and a Reset from
            // it discards nothing.
            m_index = 0;
            m_expectedTotal = 0;
            if (m_onFrame)
                m_onFrame(f);
        }
    }
}

} // namespace wd::sim
