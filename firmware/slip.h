#pragma once
// SLIP framing of the Secure DFU serial transport. A request goes out with
// 0xC0 sent as 0xDB 0xDC and 0xDB as 0xDB 0xDD, ended by 0xC0. Received
// responses start with 0x60 (anything before is dropped), 0xDB escapes the
// next byte and 0xC0 ends the response.
#include <QByteArray>
#include <cstdint>
#include <functional>

namespace wd::fw {

inline constexpr uint8_t kSlipEnd = 0xC0;
inline constexpr uint8_t kSlipEsc = 0xDB;
inline constexpr uint8_t kSlipEscEnd = 0xDC;
inline constexpr uint8_t kSlipEscEsc = 0xDD;

// The request escaped and terminated.
QByteArray SlipEncode(const QByteArray &request);

// Decodes SLIP in the order the bytes arrive, any split.
class CSlipDecoder {
public:
    // `start` non-zero: bytes before it are dropped (the response byte 0x60
    // on the host side); zero: every byte after an end starts a packet (the
    // bootloader side, where requests start with any opcode).
    explicit CSlipDecoder(uint8_t start = 0x60, int maxPacket = 2048) : m_nStart(start), m_nMax(maxPacket) {}

    using PacketFn = std::function<void(const QByteArray &packet)>;
    using DiscardFn = std::function<void(uint8_t byte)>;
    void Feed(const uint8_t *bytes, int count, const PacketFn &onPacket, const DiscardFn &onDiscard = {});
    void Reset();

private:
    uint8_t m_nStart;
    int m_nMax;
    QByteArray m_Packet;
    bool m_bIn = false;
    bool m_bEscape = false;
    bool m_bOverflow = false;
};

} // namespace wd::fw
