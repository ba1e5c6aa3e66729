/*
 * Frames and unframes SLIP packets and pulls the fields of an init command out of its
 * protocol-buffers encoding. The decoder takes a byte stream in pieces of any size and passes on
 * whole packets, discarding damaged or oversized ones. The parser walks nested messages with one
 * field loop; each level hands its sub-message to the next, and a malformed field anywhere makes
 * the whole parse fail.
 */
#include "sim/dfu_wire.h"

namespace wd::sim::dfu {

// Replaces each kEnd or kEsc in the data by a two-byte escape, so a bare kEnd on the line always
// marks a packet's end. The packet A, kEnd, B becomes A, kEsc, kEscEnd, B, kEnd.
QByteArray SlipEncode(const QByteArray &packet)
{
    QByteArray out;
    out.reserve(packet.size() + 2);
    for (char c : packet) {
        const auto b = static_cast<uint8_t>(c);
        if (b == kEnd) {
            out.append(static_cast<char>(kEsc));
            out.append(static_cast<char>(kEscEnd));
        } else if (b == kEsc) {
            out.append(static_cast<char>(kEsc));
            out.append(static_cast<char>(kEscEsc));
        } else {
            out.append(c);
        }
    }
    out.append(static_cast<char>(kEnd));
    return out;
}

// Forgets a partial packet but leaves the count of dropped ones alone.
void SlipReader::Reset()
{
    m_packet.clear();
    m_escape = m_bad = false;
}

// Packet, escape and bad flag live in members, so an escape pair split over two calls is still
// decoded correctly.
void SlipReader::Feed(const uint8_t *bytes, size_t count, const std::function<void(const QByteArray &)> &onPacket)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == kEnd) {
            // An escape still open at the end byte means its second half is missing, so the packet
            // is dropped like a bad one.
            const bool whole = !m_bad && !m_escape;
            if (!whole)
                ++m_dropped;
            QByteArray packet;
            // The packet is moved out and the state reset before the callback runs, so a callback
            // that resets the reader does not disturb the packet it was given.
            packet.swap(m_packet);
            Reset();
            // Two end bytes in a row yield an empty packet, which is passed over without counting
            // as dropped.
            if (whole && !packet.isEmpty())
                onPacket(packet);
            continue;
        }
        // After an error the rest is skipped up to the next end byte, where decoding picks up
        // again.
        if (m_bad)
            continue;
        uint8_t value = b;
        if (m_escape) {
            m_escape = false;
            if (b == kEscEnd)
                value = kEnd;
            else if (b == kEscEsc)
                value = kEsc;
            else {
                m_bad = true;
                continue;
            }
        } else if (b == kEsc) {
            m_escape = true;
            continue;
        }
        // The limit is on decoded bytes, so an escape pair counts as one. A packet of exactly
        // m_max bytes still passes.
        if (m_packet.size() >= m_max) {
            m_bad = true;
            continue;
        }
        m_packet.append(static_cast<char>(value));
    }
}

namespace {

// A protocol-buffers reader over one message's bytes.
class Reader {
public:
    // Keeps a pointer into the caller's bytes without copying, so the message must outlive the
    // reader.
    Reader(const char *p, qsizetype n) : m_p(reinterpret_cast<const uint8_t *>(p)), m_n(n) {}
    bool AtEnd() const { return m_at >= m_n; }
    bool Varint(uint64_t *v)
    {
        *v = 0;
        // Seven bits per byte, lowest group first, in at most ten bytes: 80 20 gives 0 + (32 << 7)
        // = 4096. A tenth byte that still has its continuation bit set fails.
        for (int shift = 0; shift < 70; shift += 7) {
            if (m_at >= m_n)
                return false;
            const uint8_t b = m_p[m_at++];
            *v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool Bytes(QByteArray *out)
    {
        uint64_t len = 0;
        // Compared as unsigned 64-bit before the cast, so a huge length cannot turn negative and
        // slip through.
        if (!Varint(&len) || len > static_cast<uint64_t>(m_n - m_at))
            return false;
        *out = QByteArray(reinterpret_cast<const char *>(m_p + m_at), static_cast<qsizetype>(len));
        m_at += static_cast<qsizetype>(len);
        return true;
    }
    // Passes over a field of a wire type this reader does not look into.
    bool Skip(int wireType)
    {
        uint64_t v = 0;
        QByteArray b;
        switch (wireType) {
        case 0: return Varint(&v);
        case 1: return Advance(8);
        case 2: return Bytes(&b);
        case 5: return Advance(4);
        // Wire types other than these have no length known here, so reading cannot go on past them
        // and the message fails.
        default: return false;
        }
    }

private:
    bool Advance(qsizetype k)
    {
        // Compares with what is left instead of adding to the position, which therefore never
        // passes the end.
        if (k > m_n - m_at)
            return false;
        m_at += k;
        return true;
    }
    const uint8_t *m_p;
    qsizetype m_n;
    qsizetype m_at = 0;
};

// Calls field(number, wireType, reader) for every field; false when the
// message is malformed or field() refuses.
template <typename F>
bool EachField(const QByteArray &msg, F field)
{
    Reader r(msg.constData(), msg.size());
    while (!r.AtEnd()) {
        uint64_t key = 0;
        // The key holds the field number above three bits of wire type: 0x12 is field 2, type 2.
        // Field number 0 is invalid. The callback must consume the field's value, or the next key
        // would be read from the middle of it.
        if (!r.Varint(&key) || key >> 3 == 0)
            return false;
        if (!field(static_cast<int>(key >> 3), static_cast<int>(key & 7), r))
            return false;
    }
    return true;
}

// Values wider than 32 bits are cut to their low half. A wrong wire type fails the message instead
// of being skipped.
bool U32(Reader &r, int wireType, uint32_t *out)
{
    uint64_t v = 0;
    if (wireType != 0 || !r.Varint(&v))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool ParseHash(const QByteArray &msg, InitCommand *c)
{
    return EachField(msg, [c](int n, int wt, Reader &r) {
        if (n == 1)
            return U32(r, wt, &c->hashType);
        if (n == 2)
            return wt == 2 && r.Bytes(&c->hash);
        return r.Skip(wt);
    });
}

bool ParseInit(const QByteArray &msg, InitCommand *c)
{
    return EachField(msg, [c](int n, int wt, Reader &r) {
        QByteArray sub;
        switch (n) {
        case 1: return U32(r, wt, &c->fwVersion);
        case 2: return U32(r, wt, &c->hwVersion);
        case 4: return U32(r, wt, &c->type);
        case 5: return U32(r, wt, &c->sdSize);
        case 6: return U32(r, wt, &c->blSize);
        case 7: return U32(r, wt, &c->appSize);
        // The hash is a message of its own, so its bytes are taken out first and then parsed into
        // the same InitCommand.
        case 8: return wt == 2 && r.Bytes(&sub) && ParseHash(sub, c);
        default: return r.Skip(wt); // sd_req (packed or not), is_debug, boot validation
        }
    });
}

// Command{1 op code, 2 init}: true when it held an init command.
bool ParseCommand(const QByteArray &msg, InitCommand *c, bool *hasInit)
{
    return EachField(msg, [c, hasInit](int n, int wt, Reader &r) {
        if (n == 2) {
            QByteArray sub;
            if (wt != 2 || !r.Bytes(&sub) || !ParseInit(sub, c))
                return false;
            // Kept exactly as received, without the surrounding command's key and length, because
            // the signature is checked over these encoded bytes.
            c->signedBytes = sub;
            *hasInit = true;
            return true;
        }
        return r.Skip(wt);
    });
}

} // namespace

// Field 1 holds a plain command, field 2 a signed one with the command nested a level deeper
// beside the signature type and signature. Both end in ParseCommand, so the result has the same
// shape and isSigned tells them apart.
std::optional<InitCommand> ParseInitPacket(const QByteArray &packet)
{
    InitCommand c;
    bool hasInit = false;
    const bool ok = EachField(packet, [&](int n, int wt, Reader &r) {
        QByteArray sub;
        if (n == 1)
            return wt == 2 && r.Bytes(&sub) && ParseCommand(sub, &c, &hasInit);
        if (n == 2) {
            if (wt != 2 || !r.Bytes(&sub))
                return false;
            c.isSigned = true;
            return EachField(sub, [&](int sn, int swt, Reader &sr) {
                QByteArray inner;
                if (sn == 1)
                    return swt == 2 && sr.Bytes(&inner) && ParseCommand(inner, &c, &hasInit);
                if (sn == 2)
                    return U32(sr, swt, &c.signatureType);
                if (sn == 3)
                    return swt == 2 && sr.Bytes(&c.signature);
                return sr.Skip(swt);
            });
        }
        return r.Skip(wt);
    });
    // A packet can be well formed and still hold no init command, so both conditions are needed
    // before the fields are handed out.
    if (!ok || !hasInit)
        return std::nullopt;
    return c;
}

} // namespace wd::sim::dfu
