/*
 * Escapes and terminates outgoing requests, and rebuilds packets from received bytes with a state
 * machine whose flags and partial packet persist between Feed calls until an end byte or Reset
 * clears them.
 */
#include "firmware/slip.h"

namespace wd::fw {

QByteArray SlipEncode(const QByteArray &request)
{
    QByteArray out;
    // Worst case: each byte doubles, plus the end byte. C0 01 DB becomes DB DC 01 DB DD C0.
    out.reserve(request.size() * 2 + 1);
    for (char c : request) {
        const auto b = static_cast<uint8_t>(c);
        if (b == kSlipEnd) {
            out.append(char(kSlipEsc)).append(char(kSlipEscEnd));
        } else if (b == kSlipEsc) {
            out.append(char(kSlipEsc)).append(char(kSlipEscEsc));
        } else {
            out.append(c);
        }
    }
    out.append(char(kSlipEnd));
    return out;
}

void CSlipDecoder::Reset()
{
    m_Packet.clear();
    m_bIn = false;
    m_bEscape = false;
    m_bOverflow = false;
}

void CSlipDecoder::Feed(const uint8_t *bytes, int count, const PacketFn &onPacket, const DiscardFn &onDiscard)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (!m_bIn) {
            // The start byte itself falls through and is stored as the packet's first byte.
            if (m_nStart != 0 && b != m_nStart) {
                if (onDiscard)
                    onDiscard(b);
                continue;
            }
            if (m_nStart == 0 && b == kSlipEnd)
                continue; // an empty packet between two ends
            m_bIn = true;
        }
        if (m_bEscape) {
            m_bEscape = false;
            // An escaped byte other than DC or DD is kept unchanged.
            const uint8_t v = b == kSlipEscEnd ? kSlipEnd : b == kSlipEscEsc ? kSlipEsc : b;
            if (m_Packet.size() < m_nMax)
                m_Packet.append(char(v));
            else
                m_bOverflow = true;
            continue;
        }
        if (b == kSlipEsc) {
            m_bEscape = true;
            continue;
        }
        if (b == kSlipEnd) {
            // A packet longer than the buffer is dropped whole, not cut.
            if (!m_bOverflow && onPacket)
                onPacket(m_Packet);
            // Clears the packet just passed by reference, so onPacket must copy what it keeps.
            Reset();
            continue;
        }
        // With a limit of 2048, byte 2049 sets the overflow flag; later bytes are still consumed
        // up to the end byte.
        if (m_Packet.size() < m_nMax)
            m_Packet.append(char(b));
        else
            m_bOverflow = true;
    }
}

} // namespace wd::fw
