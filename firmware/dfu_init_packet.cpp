/*
 * Writes and reads the init packet in protobuf wire format by hand. Encoding works from the inside
 * out: each nested message is built in its own array first, because its length has to stand before
 * its bytes. Parsing walks the same nesting with one Reader per level, and the levels fill a
 * single DfuInitCommand. A field that cannot be read at one level fails the whole parse.
 */
#include "firmware/dfu_init_packet.h"

namespace wd::fw {

namespace {
// Seven bits go into each byte, lowest first, with the top bit set on all but the last. 300
// becomes 0xAC 0x02, and 0 still takes one byte.
void PutVarint(QByteArray &out, uint64_t v)
{
    while (v >= 0x80) {
        out.append(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

void PutUint(QByteArray &out, int field, uint64_t v)
{
    // The key is the field number above three bits of wire type, here 0 for a varint: field 4
    // gives 0x20. Zero values are written too.
    PutVarint(out, uint64_t(field) << 3);
    PutVarint(out, v);
}

void PutBytes(QByteArray &out, int field, const QByteArray &b)
{
    // Wire type 2 means a length and then that many bytes: field 8 gives the key 0x42.
    PutVarint(out, (uint64_t(field) << 3) | 2);
    PutVarint(out, uint64_t(b.size()));
    out.append(b);
}

// A protobuf message walker: fields in order, unknown ones skipped.
class Reader {
public:
    // Only a reference is kept, so the array must outlive the reader and stay unchanged meanwhile.
    explicit Reader(const QByteArray &b) : m_b(b) {}
    bool AtEnd() const { return m_pos >= m_b.size(); }
    bool Varint(uint64_t *v)
    {
        *v = 0;
        // Shifts 0 to 63 allow ten bytes. Data that ends midway, or a tenth byte that still
        // announces another, fails.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_b.size())
                return false;
            const uint8_t c = uint8_t(m_b[m_pos++]);
            *v |= uint64_t(c & 0x7F) << shift;
            if (!(c & 0x80))
                return true;
        }
        return false;
    }
    // Reads one field: number, wire type, and its varint or bytes.
    bool Field(int *field, int *wire, uint64_t *value, QByteArray *bytes)
    {
        uint64_t key = 0;
        if (!Varint(&key))
            return false;
        *field = int(key >> 3);
        *wire = int(key & 7);
        switch (*wire) {
        case 0: return Varint(value);
        case 2: {
            uint64_t len = 0;
            // The length is compared with what is left before it is narrowed or added to the
            // position, so a huge value cannot wrap past the end.
            if (!Varint(&len) || len > uint64_t(m_b.size() - m_pos))
                return false;
            *bytes = m_b.mid(m_pos, qsizetype(len));
            m_pos += qsizetype(len);
            return true;
        }
        // Fixed 8 and 4 byte fields are stepped over and leave value and bytes untouched, so
        // callers test the wire type before using either.
        case 1: return Skip(8);
        case 5: return Skip(4);
        default: return false;
        }
    }

private:
    bool Skip(qsizetype n)
    {
        if (n > m_b.size() - m_pos)
            return false;
        m_pos += n;
        return true;
    }
    const QByteArray &m_b;
    qsizetype m_pos = 0;
};

// Returns the init fields already wrapped in their command, ready for both the plain and the
// signed packet.
QByteArray EncodeInit(const DfuInitCommand &c)
{
    QByteArray init;
    PutUint(init, 1, c.fwVersion);
    PutUint(init, 2, c.hwVersion);
    PutBytes(init, 3, QByteArray(1, '\0')); // sd_req, packed: 0x00 (none)
    PutUint(init, 4, c.type);
    PutUint(init, 5, c.sdSize);
    PutUint(init, 6, c.blSize);
    PutUint(init, 7, c.appSize);
    QByteArray hash;
    PutUint(hash, 1, c.hashType);
    PutBytes(hash, 2, c.hash);
    PutBytes(init, 8, hash);
    QByteArray command;
    PutUint(command, 1, 1); // op code INIT
    PutBytes(command, 2, init);
    return command;
}

// Fields that are absent keep what the struct held, and a repeated one overwrites the earlier
// value. Success needs the hash message; CheckInitPacketAgainstImage later tests its type and
// length.
bool ParseInit(const QByteArray &b, DfuInitCommand *c)
{
    Reader r(b);
    bool haveHash = false;
    while (!r.AtEnd()) {
        int f = 0, w = 0;
        uint64_t v = 0;
        QByteArray bytes;
        if (!r.Field(&f, &w, &v, &bytes))
            return false;
        if (w == 0) {
            switch (f) {
            case 1: c->fwVersion = uint32_t(v); break;
            case 2: c->hwVersion = uint32_t(v); break;
            case 4: c->type = uint32_t(v); break;
            case 5: c->sdSize = uint32_t(v); break;
            case 6: c->blSize = uint32_t(v); break;
            case 7: c->appSize = uint32_t(v); break;
            default: break;
            }
        } else if (w == 2 && f == 8) {
            Reader h(bytes);
            while (!h.AtEnd()) {
                int hf = 0, hw = 0;
                uint64_t hv = 0;
                QByteArray hb;
                if (!h.Field(&hf, &hw, &hv, &hb))
                    return false;
                if (hf == 1 && hw == 0)
                    c->hashType = uint32_t(hv);
                else if (hf == 2 && hw == 2)
                    c->hash = hb;
            }
            haveHash = true;
        }
    }
    return haveHash;
}

bool ParseCommand(const QByteArray &b, DfuInitCommand *c)
{
    Reader r(b);
    bool haveInit = false;
    while (!r.AtEnd()) {
        int f = 0, w = 0;
        uint64_t v = 0;
        QByteArray bytes;
        if (!r.Field(&f, &w, &v, &bytes))
            return false;
        if (f == 2 && w == 2) {
            if (!ParseInit(bytes, c))
                return false;
            // Kept exactly as received, without key and length: encoding the fields again would
            // lose unknown ones and change the bytes the signature covers.
            c->signedBytes = bytes;
            haveInit = true;
        }
    }
    return haveInit;
}
} // namespace

QByteArray EncodeInitPacket(const DfuInitCommand &cmd)
{
    QByteArray packet;
    if (!cmd.isSigned) {
        PutBytes(packet, 1, EncodeInit(cmd));
        return packet;
    }
    // The command is encoded as in the plain form, one level deeper. The signature is copied from
    // the struct, not computed here.
    QByteArray signedCommand;
    PutBytes(signedCommand, 1, EncodeInit(cmd));
    PutUint(signedCommand, 2, cmd.signatureType);
    PutBytes(signedCommand, 3, cmd.signature);
    PutBytes(packet, 2, signedCommand);
    return packet;
}

std::optional<DfuInitCommand> ParseInitPacket(const QByteArray &packet)
{
    DfuInitCommand cmd;
    Reader r(packet);
    bool haveCommand = false;
    while (!r.AtEnd()) {
        int f = 0, w = 0;
        uint64_t v = 0;
        QByteArray bytes;
        if (!r.Field(&f, &w, &v, &bytes))
            return std::nullopt;
        if (f == 1 && w == 2) {
            if (!ParseCommand(bytes, &cmd))
                return std::nullopt;
            haveCommand = true;
        } else if (f == 2 && w == 2) {
            Reader s(bytes);
            while (!s.AtEnd()) {
                int sf = 0, sw = 0;
                uint64_t sv = 0;
                QByteArray sb;
                if (!s.Field(&sf, &sw, &sv, &sb))
                    return std::nullopt;
                if (sf == 1 && sw == 2) {
                    if (!ParseCommand(sb, &cmd))
                        return std::nullopt;
                    haveCommand = true;
                } else if (sf == 2 && sw == 0) {
                    cmd.signatureType = uint32_t(sv);
                } else if (sf == 3 && sw == 2) {
                    cmd.signature = sb;
                }
            }
            // Records which form the packet had; the signature is stored but not verified here.
            cmd.isSigned = true;
        }
    }
    // An empty packet skips the loop and ends here, so it does not pass as a command with all
    // fields zero.
    if (!haveCommand)
        return std::nullopt;
    return cmd;
}

} // namespace wd::fw
