#pragma once
// The bootloader's own reading of the Secure DFU wire: SLIP on the serial
// transport and the init packet (the protocol-buffers message of Nordic's
// Secure DFU: Packet{1 Command | 2 SignedCommand}, Command{1 op code,
// 2 InitCommand}, SignedCommand{1 Command, 2 signature type, 3 signature},
// InitCommand{1 fw_version, 2 hw_version, 3 sd_req, 4 type, 5 sd_size,
// 6 bl_size, 7 app_size, 8 Hash{1 type, 2 hash}}). Written for the
// bootloader and kept apart from the host's on purpose.
#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace wd::sim::dfu {

constexpr uint8_t kEnd = 0xC0;
constexpr uint8_t kEsc = 0xDB;
constexpr uint8_t kEscEnd = 0xDC;
constexpr uint8_t kEscEsc = 0xDD;

// One response escaped and ended with 0xC0.
QByteArray SlipEncode(const QByteArray &packet);

// Requests out of a SLIP byte stream. As a bootloader does, it drops a packet
// that holds an escape byte not followed by 0xDC or 0xDD, and one longer than
// its buffer (`maxPacket` decoded bytes); empty packets are no requests.
class SlipReader {
public:
    explicit SlipReader(int maxPacket) : m_max(maxPacket) {}
    void Feed(const uint8_t *bytes, size_t count, const std::function<void(const QByteArray &)> &onPacket);
    void Reset();
    // Packets dropped since the start (bad escapes, overflows).
    int Dropped() const { return m_dropped; }

private:
    int m_max;
    QByteArray m_packet;
    bool m_escape = false;
    bool m_bad = false;
    int m_dropped = 0;
};

struct InitCommand {
    uint32_t fwVersion = 0;
    uint32_t hwVersion = 0;
    uint32_t type = 0; // 0 application, 1 SoftDevice, 2 bootloader, 3 both
    uint32_t sdSize = 0, blSize = 0, appSize = 0;
    uint32_t hashType = 0; // 3 SHA-256
    QByteArray hash;       // as stored: the SHA-256 bytes in reverse order
    bool isSigned = false;
    uint32_t signatureType = 0;
    QByteArray signature;
    QByteArray signedBytes; // the encoded InitCommand as received: what the signature covers
};

// Nothing when the bytes are no well-formed init packet: a field with a
// wire type it cannot have, a length past the end, a varint of more than ten
// bytes, or no init command in it.
std::optional<InitCommand> ParseInitPacket(const QByteArray &packet);

} // namespace wd::sim::dfu
