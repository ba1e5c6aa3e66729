// End-to-end tests of the wr2sim executable: raw bytes over its
// pseudo-terminal, replies checked byte for byte.
#include "sim_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

using namespace simtest;

namespace {

// Takes ints rather than chars so that values above 0x7F, such as 0xA6, can be written in braces
// without a narrowing error. Each value keeps only its low eight bits.
QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(static_cast<char>(x));
    return b;
}

// Copies the value in the byte order of the machine running the test, which matches the
// little-endian fields on the wire only on a little-endian host. There U32(131071) gives FF FF 01
// 00.
QByteArray U32(uint32_t v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Builds the 13-byte payload of 0x24 and 0x34: the kind, the byte offset to read from as four
// bytes, then eight zeros. The offset counts bytes, not chunks, so the caller advances it by what
// it has received.
QByteArray ContentRequest(uint8_t kind, uint32_t offset) { return Bytes({kind}) + U32(offset) + QByteArray(8, '\0'); }

// The size is that of the whole payload, kind byte included, so it must be at least 1. The
// end-of-download requests 0x25 and 0x35 use 12 and the erase requests 0x26 and 0x36 use 10.
QByteArray KindRequest(uint8_t kind, int size) { return Bytes({kind}) + QByteArray(size - 1, '\0'); }

// Goes through memcpy because the fields need not be aligned: the time of a stored record sits at
// offset 1, right after its marker. Nothing is range-checked here, so the caller must know that
// four bytes exist at the offset.
uint32_t LeU32(const QByteArray &b, int at)
{
    uint32_t v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// As with LeU32, the caller guarantees that the bytes are there, usually by having checked the
// frame first.
uint16_t LeU16(const QByteArray &b, int at)
{
    uint16_t v;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

// Runs the executable a second time with the same options, only to print what it would generate,
// and returns the entry of the first band. The checks are EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
QJsonObject Summary(const QStringList &args)
{
    QProcess p;
    p.start(SimPath(), QStringList{QStringLiteral("--summary")} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object()[QStringLiteral("bands")].toArray()[0].toObject();
}

// One simulator with one band, and its port open.
struct Session {
    // Declared before the port because the terminal exists only once the simulator has started.
    SimProcess sim;
    std::unique_ptr<PtyPort> port;

    // A constructor cannot report failure to gtest, so a failed start just leaves the port null.
    // Each test therefore asserts Ok() before anything else, since Ask dereferences the port
    // without looking.
    explicit Session(const QStringList &args)
    {
        if (!sim.Start(args))
            return;
        port = std::make_unique<PtyPort>(sim.Band().pty);
    }
    // Every session ends with a clean exit: under the sanitizers a report
    // from the simulator fails the test that provoked it.
    ~Session()
    {
        // The host's end goes first, so the simulator is stopped with no test port still attached.
        // The garbage test has already called Stop itself by the time this runs, so a repeated
        // Stop has to report 0 as well.
        port.reset();
        QByteArray err;
        EXPECT_EQ(sim.Stop(&err), 0);
        EXPECT_FALSE(err.contains("Sanitizer") || err.contains("runtime error")) << err.toStdString();
    }
    bool Ok() const { return port && port->IsOpen(); }

    // Returns the next frame that arrives, whatever its code; nothing pairs it with the request. A
    // late reply or a stream record still waiting would be taken for the answer, so callers drain
    // such frames first or stop the stream before asking again.
    std::optional<DeviceFrame> Ask(uint8_t code, const QByteArray &payload, int timeoutMs = 15000)
    {
        if (!port->Write(HostFrame(code, payload)))
            return std::nullopt;
        return port->ReadFrame(timeoutMs);
    }
    // The eight letters are the host identifier that commands without parameters of their own
    // carry. With any other text, such as WrenDkXX in the bad-input test, the band answers status
    // 2 instead of its data.
    std::optional<DeviceFrame> Ask(uint8_t code) { return Ask(code, QByteArray("WrenDkPC")); }
};

// The bands stream over their pseudo-terminal too (--usb-sensing): the
// refusal a band gives on USB is checked in tests/data/test_band_contract.cpp.
const QStringList kSmall = {QStringLiteral("--hours"), QStringLiteral("0.5"), QStringLiteral("--erase-step-ms"),
                            QStringLiteral("5"), QStringLiteral("--usb-sensing")};

} // namespace

// ---------------------------------------------------------------- replies

TEST(Wr2Sim, RepresentativeRepliesByteForByte)
{
    Session s(kSmall);
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s.sim.Band().serial, QStringLiteral("WR2SIM000001"));

    struct Case {
        const char *what;
        uint8_t code;
        QByteArray payload;
        QByteArray reply;
    };
    const QByteArray id("WrenDkPC");
    // The rows share one session and their order matters: the read-back rows expect what the rows
    // before them have set, and starting the stream comes last because its records would be taken
    // for later replies. A reply's code is the command's plus 0x40, so 0x22 is answered by 0x62.
    // In the clock row EA 07 is 2026, then follow month 8, day 3, 12:30:00, and E4 FD is -540, the
    // minutes to add to local time to get UTC.
    const Case cases[] = {
        {"user parameters", 0x22, id, DeviceFrameBytes(0x62, Hex("23 A4 06 8A 02 01 00") + QByteArray(14, '\0'))},
        {"system parameters", 0x2E, id, DeviceFrameBytes(0x6E, Hex("02 00 00 01 00 02 0A 00") + QByteArray(16, '\0'))},
        {"work intensity", 0x38, id, DeviceFrameBytes(0x78, Hex("02 00 00") + QByteArray(17, '\0'))},
        {"mode parameters", 0x32, id, DeviceFrameBytes(0x72, Hex("04 01") + QByteArray(18, '\0'))},
        {"connection check", 0x0C, Hex("01 00 00"),
         DeviceFrameBytes(0x4C, QByteArray("WR2SIM000001") + Hex("00 00 01 00 00"))},
        {"tag and Advertise ID", 0x2C, id,
         DeviceFrameBytes(0x6C,
                          U32(1001) + QByteArray("SITE-A01") + QByteArray(5, '\0') +
                              Hex("6E 40 00 01 B5 A3 F3 93 E0 A9 E5 0E 24 DC CA 9E C5"))},
        {"set clock", 0x07, Hex("EA 07 08 03 0C 1E 00 E4 FD"), DeviceFrameBytes(0x47, Hex("00"))},
        {"set user parameters", 0x21, Hex("28 D0 07 20 03 02 01") + QByteArray(14, '\7'),
         DeviceFrameBytes(0x61, Status(0))},
        {"read back", 0x22, id, DeviceFrameBytes(0x62, Hex("28 D0 07 20 03 02 01") + QByteArray(14, '\7'))},
        {"set serial number", 0x0B, QByteArray("WR2NEW01") + QByteArray(6, '\0'), DeviceFrameBytes(0x4B, Hex("00"))},
        {"serial number changed", 0x0C, Hex("01 00 00"),
         DeviceFrameBytes(0x4C, QByteArray("WR2NEW01") + QByteArray(6, '\0') + Hex("01 00 00"))},
        {"set tag", 0x2B, QByteArray("GATE-7") + QByteArray(14, '\0'), DeviceFrameBytes(0x6B, Status(0))},
        {"set Advertise ID keeps UUID (flag 0)", 0x27,
         U32(131071) + Hex("00") + QByteArray(16, '\x11') + Hex("F0") + QByteArray(8, '\0'),
         DeviceFrameBytes(0x67, Status(0))},
        {"tag and Advertise ID changed", 0x2C, id,
         DeviceFrameBytes(0x6C,
                          U32(131071) + QByteArray("GATE-7") + QByteArray(7, '\0') +
                              Hex("6E 40 00 01 B5 A3 F3 93 E0 A9 E5 0E 24 DC CA 9E C5"))},
        {"software reset", 0x0F, id, DeviceFrameBytes(0x4F, Hex("00"))},
        {"start sensing", 0x28, id, DeviceFrameBytes(0x68, Status(0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A missing reply ends the whole test, because every later row would be read one frame out
        // of step. The bytes are compared as spaced hex so that a failure prints something
        // readable.
        const auto f = s.Ask(c.code, c.payload);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->raw.toHex(' '), c.reply.toHex(' '));
    }
    // The sensing stream: 40-byte 1-second records (marker A6) and 50-byte motion records.
    bool second = false, motion = false;
    // The two record sizes come interleaved in no order the test relies on, so it reads until both
    // have been seen. The limit of 40 frames keeps a stream that lacks one of them from running
    // on.
    for (int i = 0; i < 40 && !(second && motion); ++i) {
        const auto f = s.port->ReadFrame();
        ASSERT_TRUE(f.has_value());
        ASSERT_EQ(f->code, 0x6A);
        ASSERT_TRUE(f->checksumOk);
        ASSERT_TRUE(f->payload.size() == 40 || f->payload.size() == 50) << f->payload.size();
        if (f->payload.size() == 40) {
            EXPECT_EQ(static_cast<uint8_t>(f->payload[0]), 0xA6);
            // The band's clock was set to 2026-08-03 12:30 at UTC+9: 03:30 UTC.
            EXPECT_GE(LeU32(f->payload, 1), 1785727800u);
            second = true;
        } else {
            motion = true;
        }
    }
    EXPECT_TRUE(second && motion);
    // Stopping: the 0x69 acknowledgement arrives, and the stream ends.
    ASSERT_TRUE(s.port->Write(HostFrameNoData(0x29)));
    // Records sent before the stop took effect may still be ahead of the acknowledgement, so they
    // are skipped by their code. The loop also ends when no frame comes, and the check after it
    // then fails.
    std::optional<DeviceFrame> f;
    do
        f = s.port->ReadFrame();
    while (f && f->code == 0x6A);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->raw, DeviceFrameBytes(0x69, Status(0)));
    // Asking is possible again because the stream has ended. The state is the 16-bit field at
    // offset 14, behind the 14 bytes of the serial number; before sensing the same field read 1.
    const auto state = s.Ask(0x0C, Hex("04 00 00"));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(LeU16(state->payload, 14), 4); // sensing stopped
}

TEST(Wr2Sim, StatusCodesForBadInput)
{
    Session s(kSmall);
    ASSERT_TRUE(s.Ok());
    struct Case {
        const char *what;
        QByteArray frame;
        QByteArray reply;
    };
    QByteArray badSum = HostFrameNoData(0x22);
    // Flipping one bit with XOR is certain to change the byte, while start byte, length and code
    // stay valid. The frame is therefore still found whole, and the band can answer status 4 under
    // the code that was sent.
    badSum[badSum.size() - 1] = static_cast<char>(badSum[badSum.size() - 1] ^ 0x01);
    // Status 1 stands for an unknown code, 2 for a wrong length or identifier, 3 for a value out
    // of range and 4 for a bad checksum. The older commands answer in the short form, selected by
    // the false argument, and this holds for unknown codes too: 0x01 gets the short form and 0x55
    // the long one. Values are little-endian, so C5 09 is 0x09C5, a height of 2501, and F6 07 is
    // the year 2038. The all-zero 0x2F payload fails because a pulse gain of 0 is out of range.
    const Case cases[] = {
        {"wrong length, newer set", HostFrame(0x21, QByteArray(20, '\0')), DeviceFrameBytes(0x61, Status(2))},
        {"wrong length, older set", HostFrame(0x0C, Hex("01 00")), DeviceFrameBytes(0x4C, Status(2, false))},
        {"not the host identifier", HostFrame(0x22, QByteArray("WrenDkXX")), DeviceFrameBytes(0x62, Status(2))},
        {"age 121", HostFrame(0x21, Hex("79 00 00 00 00 00 00") + QByteArray(14, '\0')),
         DeviceFrameBytes(0x61, Status(3))},
        {"height 2501", HostFrame(0x21, Hex("00 C5 09 00 00 00 00") + QByteArray(14, '\0')),
         DeviceFrameBytes(0x61, Status(3))},
        {"belt warning 2 min", HostFrame(0x2D, Hex("00 00 00 00 00 00 02 00") + QByteArray(16, '\0')),
         DeviceFrameBytes(0x6D, Status(3))},
        {"beacon mode 80 is valid", HostFrame(0x2D, Hex("02 01 50 01 02 04 1E 00") + QByteArray(16, '\0')),
         DeviceFrameBytes(0x6D, Status(0))},
        {"beacon mode 4", HostFrame(0x2D, Hex("02 01 04 01 02 04 1E 00") + QByteArray(16, '\0')),
         DeviceFrameBytes(0x6D, Status(3))},
        {"job grade 5", HostFrame(0x37, Hex("05 00 00") + QByteArray(17, '\0')), DeviceFrameBytes(0x77, Status(3))},
        {"compatible flag 5", HostFrame(0x31, Hex("05 00") + QByteArray(18, '\0')), DeviceFrameBytes(0x71, Status(3))},
        {"pulse gain 0", HostFrame(0x2F, QByteArray(53, '\0')), DeviceFrameBytes(0x6F, Status(3))},
        {"Advertise ID 131072", HostFrame(0x27, U32(131072) + QByteArray(26, '\0')), DeviceFrameBytes(0x67, Status(3))},
        {"clock month 13", HostFrame(0x07, Hex("EA 07 0D 01 00 00 00 00 00")),
         DeviceFrameBytes(0x47, Status(3, false))},
        {"clock 2038", HostFrame(0x07, Hex("F6 07 01 01 00 00 00 00 00")), DeviceFrameBytes(0x47, Status(3, false))},
        {"clock 30 February", HostFrame(0x07, Hex("EA 07 02 1E 00 00 00 00 00")),
         DeviceFrameBytes(0x47, Status(3, false))},
        {"empty serial number", HostFrame(0x0B, QByteArray(14, '\0')), DeviceFrameBytes(0x4B, Status(3, false))},
        {"mode 5", HostFrame(0x10, Hex("05")), DeviceFrameBytes(0x50, Status(3, false))},
        {"content of kind 3", HostFrame(0x24, ContentRequest(3, 0)), DeviceFrameBytes(0x64, Status(3))},
        {"content past the end", HostFrame(0x24, ContentRequest(4, 0x7FFFFFFF)), DeviceFrameBytes(0x64, Status(3))},
        {"unknown code, newer range", HostFrameNoData(0x55), DeviceFrameBytes(0x95, Status(1))},
        {"older command not kept", HostFrameNoData(0x01), DeviceFrameBytes(0x41, Status(1, false))},
        {"bad checksum", badSum, DeviceFrameBytes(0x62, Status(4))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written directly rather than through Ask, which would build a fresh frame with a correct
        // checksum and so could not send the damaged one.
        ASSERT_TRUE(s.port->Write(c.frame));
        const auto f = s.port->ReadFrame();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->raw.toHex(' '), c.reply.toHex(' '));
    }
}

TEST(Wr2Sim, SurvivesGarbageImpossibleLengthsAndFloods)
{
    Session s(kSmall);
    ASSERT_TRUE(s.Ok());
    // A fixed seed sends the same junk on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    QByteArray junk(256 * 1024, '\0');
    for (char &c : junk)
        c = static_cast<char>(rng.bounded(256));
    ASSERT_TRUE(s.port->Write(junk));
    // The lengths are little-endian: FF FF is 65535 and 06 40 is 0x4006, or 16390, both more than
    // a frame may hold, while 00 00 leaves no room even for the code byte.
    ASSERT_TRUE(s.port->Write(Hex("7E FF FF 22 00 00 7E 00 00 7E 06 40"))); // too long, zero, too long
    // After any start byte the next two bytes read as the length 0x7E7E, which is 32382 and too
    // long as well. The receiver has to refuse and move on again and again without getting stuck.
    ASSERT_TRUE(s.port->Write(QByteArray(64 * 1024, '\x7E')));              // start bytes only
    // The length of 9 promises a code and eight payload bytes, but only three of the eight follow.
    // The receiver is left waiting inside a frame and would swallow the start of the next command
    // unless the inter-byte timeout gives the fragment up.
    ASSERT_TRUE(s.port->Write(Hex("7E 09 00 22 57 72 65")));                // cut off mid-frame
    // Reading here also empties the terminal of stray replies; Ask takes the first frame it sees
    // and would otherwise return one of those.
    s.port->ReadFor(1500); // replies to whatever the junk happened to form, and the inter-byte timeout
    const auto f = s.Ask(0x22);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->code, 0x62);
    EXPECT_EQ(f->payload.size(), 21);
    // Still alive, and it ends cleanly (under the sanitizers: no report).
    QByteArray err;
    EXPECT_EQ(s.sim.Stop(&err), 0);
    EXPECT_FALSE(err.contains("Sanitizer")) << err.toStdString();
    EXPECT_FALSE(err.contains("runtime error")) << err.toStdString();
}

TEST(Wr2Sim, FloodOfCommandsIsAnsweredInOrder)
{
    Session s(kSmall);
    ASSERT_TRUE(s.Ok());
    constexpr int kCount = 3000;
    QByteArray burst;
    // Alternating two commands makes a lost or swapped reply visible at once, since the codes then
    // fall out of step. The replies are 27 and 30 bytes long, so the 3000 of them come to 85500
    // bytes that the simulator must deliver without dropping any.
    for (int i = 0; i < kCount; ++i)
        burst += HostFrameNoData(i % 2 ? 0x2E : 0x22);
    ASSERT_TRUE(s.port->Write(burst));
    for (int i = 0; i < kCount; ++i) {
        const auto f = s.port->ReadFrame();
        ASSERT_TRUE(f.has_value()) << i;
        ASSERT_EQ(f->code, i % 2 ? 0x6E : 0x62) << i;
        ASSERT_TRUE(f->checksumOk);
    }
}

// ---------------------------------------------------------------- stored data

TEST(Wr2Sim, WholeDownloadMatchesTotalsAndSummary)
{
    const QStringList args = kSmall +
        QStringList{QStringLiteral("--seed"), QStringLiteral("42"), QStringLiteral("--chunk"), QStringLiteral("3000")};
    // The summary comes from a separate process, so comparing it with the download works only
    // because the same seed and options generate the same data each time.
    const QJsonObject summary = Summary(args);
    Session s(args);
    ASSERT_TRUE(s.Ok());

    const auto info = s.Ask(0x23);
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->code, 0x63);
    ASSERT_EQ(info->payload.size(), 32);
    const QJsonArray kinds = summary[QStringLiteral("kinds")].toArray();
    // The 0x63 payload holds four entries of eight bytes, each with the length in its first four
    // bytes and the chunk count at offset 6. The position of an entry is not its kind code: the
    // fourth entry has code 4, because 3 is the system log, which 0x24 refuses.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject k = kinds[i].toObject();
        const uint8_t code = static_cast<uint8_t>(k[QStringLiteral("kind_code")].toInt());
        const uint32_t length = LeU32(info->payload, 8 * i);
        const uint16_t chunks = LeU16(info->payload, 8 * i + 6);
        ASSERT_EQ(length, static_cast<uint32_t>(k[QStringLiteral("length")].toInteger()));
        ASSERT_GT(length, 0u);
        // Rounds up, so a last partial chunk counts: 6000 bytes make 2 chunks and 6001 make 3.
        EXPECT_EQ(chunks, (length + 2999) / 3000);

        // The host's walk: one content request per chunk, offsets by what was taken.
        QByteArray got;
        uint16_t total = 0;
        for (int c = 0; c < chunks; ++c) {
            // The offset is the number of bytes kept so far, so a chunk of unexpected size shifts
            // every later request and shows up in the totals below.
            const auto f = s.Ask(0x24, ContentRequest(code, static_cast<uint32_t>(got.size())));
            ASSERT_TRUE(f.has_value());
            ASSERT_EQ(f->code, 0x64);
            ASSERT_TRUE(f->checksumOk);
            // The sum covers the payload as received, before any cut, and wraps at 65536 like the
            // band's own 16-bit total. A padding byte is zero and so does not change it.
            for (char b : f->payload)
                total = static_cast<uint16_t>(total + static_cast<uint8_t>(b));
            // A last chunk of five bytes arrives as six, so that it does not look like an error
            // report. Cutting at the length left over drops the extra byte: with 3005 bytes in
            // all, the second chunk has six bytes and left(5) keeps the real ones.
            got += f->payload.left(static_cast<qsizetype>(length) - got.size());
        }
        EXPECT_EQ(static_cast<uint32_t>(got.size()), length);
        const auto end = s.Ask(0x25, KindRequest(code, 12));
        ASSERT_TRUE(end.has_value());
        ASSERT_EQ(end->code, 0x65);
        ASSERT_GE(end->payload.size(), 2);
        EXPECT_NE(end->payload.size(), 5); // never the shape of an error report
        // Three independent sums must agree: the one added up here, the one the band reports and
        // the one in the summary.
        EXPECT_EQ(LeU16(end->payload, 0), total);
        EXPECT_EQ(total, k[QStringLiteral("data_total")].toInt());

        // Record slots: marker or erased, as the summary counts them.
        const int size = k[QStringLiteral("record_size")].toInt();
        ASSERT_EQ(got.size() % size, 0);
        // Kind 4 is left out because its records have no marker byte; they begin directly with the
        // time, which is also why the check of the first time below reads offset 0 for it and 1
        // for the others.
        if (code != 4) {
            int records = 0, erased = 0;
            // A slot counts as a record by its marker alone, but as erased only if every byte is
            // FF. A slot that is neither raises no count, so damaged data makes one of the two
            // comparisons below fail.
            for (qsizetype at = 0; at < got.size(); at += size) {
                const uint8_t m = static_cast<uint8_t>(got[at]);
                if (m == (code == 1 ? 0xD6 : 0xA6))
                    ++records;
                else if (got.mid(at, size) == QByteArray(size, '\xFF'))
                    ++erased;
            }
            EXPECT_EQ(records, k[QStringLiteral("records")].toInt());
            EXPECT_EQ(erased, k[QStringLiteral("gap_slots")].toInt());
        }
        EXPECT_EQ(static_cast<uint32_t>(LeU32(got, code == 4 ? 0 : 1)),
                  static_cast<uint32_t>(k[QStringLiteral("first_time")].toInteger()));
    }

    // The system log through its own exchange.
    const QJsonObject ras = summary[QStringLiteral("ras")].toObject();
    // Codes 0x33 to 0x36 repeat for the log what 0x23 to 0x26 do for the other kinds. The reply
    // begins with a single entry in the same layout, with the length at 0 and the chunk count at
    // 6.
    const auto rinfo = s.Ask(0x33);
    ASSERT_TRUE(rinfo.has_value());
    ASSERT_EQ(rinfo->code, 0x73);
    const uint32_t rlen = LeU32(rinfo->payload, 0);
    EXPECT_EQ(rlen, static_cast<uint32_t>(ras[QStringLiteral("length")].toInteger()));
    QByteArray rgot;
    uint16_t rtotal = 0;
    for (int c = 0; c < LeU16(rinfo->payload, 6); ++c) {
        const auto f = s.Ask(0x34, ContentRequest(3, static_cast<uint32_t>(rgot.size())));
        ASSERT_TRUE(f.has_value());
        ASSERT_EQ(f->code, 0x74);
        for (char b : f->payload)
            rtotal = static_cast<uint16_t>(rtotal + static_cast<uint8_t>(b));
        // Nothing is trimmed here, unlike above, so the size check after the loop also requires
        // that the last chunk of the log came without a padding byte.
        rgot += f->payload;
    }
    EXPECT_EQ(static_cast<uint32_t>(rgot.size()), rlen);
    const auto rend = s.Ask(0x35, KindRequest(3, 12));
    ASSERT_TRUE(rend.has_value());
    EXPECT_EQ(LeU16(rend->payload, 0), rtotal);
}

TEST(Wr2Sim, EraseTakesSeveralStepsPerKind)
{
    Session s(kSmall);
    ASSERT_TRUE(s.Ok());
    // The lengths are read first because the expected number of steps is worked out from them, and
    // after the erase they are gone.
    const auto before = s.Ask(0x23);
    ASSERT_TRUE(before.has_value());
    for (int i : {1, 0}) { // the 96 ms kind spans several 64 KiB blocks
        const uint8_t code = static_cast<uint8_t>(i == 1 ? 1 : 0);
        const uint32_t length = LeU32(before->payload, 8 * i);
        int steps = 0;
        std::optional<DeviceFrame> f;
        // The same request is repeated until the band stops answering 0x10, which means that more
        // remains. Each such answer stands for one 64 KiB block, and the final status 0 comes on
        // top: a kind of 975000 bytes gives 15 answers of 0x10 and then the 0. The limit on steps
        // keeps a band that never finishes from hanging the test.
        for (;;) {
            f = s.Ask(0x26, KindRequest(code, 10));
            ASSERT_TRUE(f.has_value());
            ASSERT_EQ(f->code, 0x66);
            if (f->payload != Status(0x10))
                break;
            ++steps;
            ASSERT_LT(steps, 1000);
        }
        EXPECT_EQ(f->raw, DeviceFrameBytes(0x66, Status(0)));
        EXPECT_EQ(steps, static_cast<int>((length + 65535) / 65536));
    }
    const auto after = s.Ask(0x23);
    ASSERT_TRUE(after.has_value());
    // Each entry is eight bytes, so 0 and 8 are the lengths of the two erased kinds and 14 is the
    // chunk count of the second, which has to drop to 0 along with its length.
    EXPECT_EQ(LeU32(after->payload, 0), 0u);
    EXPECT_EQ(LeU32(after->payload, 8), 0u);
    EXPECT_EQ(LeU16(after->payload, 14), 0);
    EXPECT_NE(LeU32(after->payload, 16), 0u); // the 1-minute kind was not erased
    // An empty kind finishes at once, and the system log has its own erase.
    const auto again = s.Ask(0x26, KindRequest(0, 10));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->raw, DeviceFrameBytes(0x66, Status(0)));
    // Only the first step is asked for; 0x10 shows that the log still held data after the other
    // kinds were erased.
    const auto ras = s.Ask(0x36, KindRequest(3, 10));
    ASSERT_TRUE(ras.has_value());
    EXPECT_EQ(ras->raw, DeviceFrameBytes(0x76, Status(0x10)));
}

// ---------------------------------------------------------------- faults

TEST(Wr2SimFaults, CorruptEveryNthReply)
{
    Session s(kSmall + QStringList{QStringLiteral("--corrupt-every"), QStringLiteral("3")});
    ASSERT_TRUE(s.Ok());
    std::vector<bool> ok;
    for (int i = 0; i < 6; ++i) {
        const auto f = s.Ask(0x2E);
        ASSERT_TRUE(f.has_value());
        ok.push_back(f->checksumOk);
        EXPECT_EQ(f->payload.size(), 24); // only the checksum is touched
    }
    // Replies are counted from the start of the session, so the third and the sixth are the
    // damaged ones.
    EXPECT_EQ(ok, (std::vector<bool>{true, true, false, true, true, false}));
}

TEST(Wr2SimFaults, DelayHoldsRepliesBack)
{
    Session s(kSmall + QStringList{QStringLiteral("--delay"), QStringLiteral("3000")});
    ASSERT_TRUE(s.Ok());
    // Sent without Ask, which would simply wait through the delay and hide it. The terminal has to
    // stay silent for the first 500 ms, and the reply must then arrive whole.
    ASSERT_TRUE(s.port->Write(HostFrameNoData(0x22)));
    EXPECT_TRUE(s.port->ReadFor(500).isEmpty());
    const auto f = s.port->ReadFrame(20000);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->code, 0x62);
}

TEST(Wr2SimFaults, SplitRepliesArriveInPiecesAndReassemble)
{
    Session s(kSmall + QStringList{QStringLiteral("--split"), QStringLiteral("--chunk"), QStringLiteral("400")});
    ASSERT_TRUE(s.Ok());
    const auto plain = s.Ask(0x22);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->raw, DeviceFrameBytes(0x62, Hex("23 A4 06 8A 02 01 00") + QByteArray(14, '\0')));
    // The counter runs over the life of the port, so only the difference belongs to the next
    // reply. More than one read for its 406 bytes shows that it came in pieces.
    const int readsBefore = s.port->ReadCalls();
    const auto f = s.Ask(0x24, ContentRequest(0, 0));
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->checksumOk);
    EXPECT_EQ(f->payload.size(), 400);
    EXPECT_GT(s.port->ReadCalls() - readsBefore, 1);
}

TEST(Wr2SimFaults, VanishAfterStoredBytes)
{
    Session s(kSmall +
              QStringList{QStringLiteral("--vanish-after"), QStringLiteral("1000"), QStringLiteral("--chunk"),
                          QStringLiteral("256")});
    ASSERT_TRUE(s.Ok());
    // Noted while the band is present, so that its removal can be checked afterwards. Three
    // replies carry 768 bytes, still below 1000, and the fourth reaches 1024; that one must still
    // arrive complete before the band goes.
    const QString device = s.sim.Band().device;
    ASSERT_TRUE(QFileInfo::exists(device));
    uint32_t offset = 0;
    for (int i = 0; i < 4; ++i) { // 4 x 256 bytes reach 1000
        const auto f = s.Ask(0x24, ContentRequest(0, offset));
        ASSERT_TRUE(f.has_value()) << i;
        ASSERT_EQ(f->payload.size(), 256);
        offset += 256;
    }
    // The line is awaited before the file is looked for, as the band disappears at some moment
    // after its last reply and an immediate check could come too early.
    ASSERT_TRUE(s.sim.WaitLine(QStringLiteral("gone band=1 reason=vanish")).has_value());
    EXPECT_FALSE(QFileInfo::exists(device));
    EXPECT_TRUE(s.port->WaitHangup());
}

TEST(Wr2SimFaults, RefuseConnection)
{
    Session s(kSmall + QStringList{QStringLiteral("--refuse-connection")});
    ASSERT_TRUE(s.Ok());
    const auto f = s.Ask(0x0C, Hex("01 00 00"));
    ASSERT_TRUE(f.has_value());
    // Written out by hand so that the short form is checked without the helpers: length 2 covers
    // the code and one status byte, and the checksum is 4C + 05 = 51, low byte first.
    EXPECT_EQ(f->raw, Hex("7D 02 00 4C 05 51 00"));
}

TEST(Wr2SimFaults, StreamEndsWithStorageFullOrBatteryLow)
{
    struct Case {
        const char *kind;
        uint8_t code;
        QByteArray payload;
        uint8_t ack;
        uint8_t status;
        uint16_t stateAfter;
    };
    // The state afterwards differs between the two rows: 4, sensing stopped, for the stream begun
    // with 0x28, and 2 for the one begun with 0x2A.
    const Case cases[] = {
        {"storage-full", 0x28, QByteArray("WrenDkPC"), 0x68, 6, 4},
        {"battery-low", 0x2A, Hex("01") + QByteArray(8, '\0'), 0x6A, 7, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Session s(kSmall +
                  QStringList{QStringLiteral("--stream-fault"), QString::fromLatin1(c.kind),
                              QStringLiteral("--stream-fault-after"), QStringLiteral("1")});
        ASSERT_TRUE(s.Ok());
        const auto ack = s.Ask(c.code, c.payload);
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->raw, DeviceFrameBytes(c.ack, Status(0)));
        std::optional<DeviceFrame> f;
        int data = 0;
        // Counts data frames until the first frame with another code, which must be the 0x7C
        // report. If the stream never ends, the loop stops at 100 and the comparison below fails
        // on a data frame.
        do {
            f = s.port->ReadFrame();
            ASSERT_TRUE(f.has_value());
            data += f->code == 0x6A;
        } while (f->code == 0x6A && data < 100);
        EXPECT_GT(data, 0);
        EXPECT_EQ(f->raw, DeviceFrameBytes(0x7C, Status(c.status)));
        EXPECT_TRUE(s.port->ReadFor(1500).isEmpty()); // the stream stays stopped
        const auto state = s.Ask(0x0C, Hex("01 00 00"));
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(LeU16(state->payload, 14), c.stateAfter);
    }
}

TEST(Wr2SimFaults, IgnoredCommandIsNeverAnswered)
{
    // The codes are given once with the 0x prefix and once without, and both must be read as
    // hexadecimal. Taken as decimal, 38 would be 0x26, and the 0x38 sent below would be answered.
    Session s(kSmall +
              QStringList{QStringLiteral("--ignore"), QStringLiteral("0x22"), QStringLiteral("--ignore"),
                          QStringLiteral("38")});
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(s.port->Write(HostFrameNoData(0x22)));
    ASSERT_TRUE(s.port->Write(HostFrameNoData(0x38)));
    EXPECT_TRUE(s.port->ReadFor(1500).isEmpty());
    const auto f = s.Ask(0x2E);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->code, 0x6E);
}

// The Nth reply to a command dropped, corrupted, or the last before the band
// is unplugged; plugged in again, it answers afresh on a new terminal.
TEST(Wr2SimFaults, NthReplyDroppedCorruptedOrLastBeforeVanishing)
{
    // The numbers count the replies to 0x22 alone: the first is dropped, the second gets a bad
    // checksum and the third arrives intact before the band disappears. Number 0 for 0x2E means on
    // arrival, before any reply. The band returns after 200 ms.
    Session s(kSmall +
              QStringList{QStringLiteral("--drop-reply"), QStringLiteral("22:1"), QStringLiteral("--corrupt-reply"),
                          QStringLiteral("22:2"), QStringLiteral("--vanish-at"), QStringLiteral("22:3"),
                          QStringLiteral("--vanish-at"), QStringLiteral("2E:0"), QStringLiteral("--vanish-back-ms"),
                          QStringLiteral("200")});
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(s.port->Write(HostFrameNoData(0x22)));
    EXPECT_TRUE(s.port->ReadFor(500).isEmpty());
    const auto corrupted = s.Ask(0x22);
    ASSERT_TRUE(corrupted.has_value());
    EXPECT_FALSE(corrupted->checksumOk);
    const auto last = s.Ask(0x22);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->checksumOk);
    ASSERT_TRUE(s.sim.WaitLine(QStringLiteral("gone band=1 reason=vanish")).has_value());
    EXPECT_TRUE(s.port->WaitHangup());

    // Back: the count goes on, so the same replies are no longer touched;
    // 0x2E makes it vanish as it arrives, unanswered.
    const auto back = s.sim.WaitLine(QStringLiteral("ready band=1"));
    ASSERT_TRUE(back.has_value());
    // The returned band has a terminal of its own, so its path is taken from the new ready line;
    // the port inside the session has hung up and stays unusable.
    PtyPort again(simtest::ParseReady(*back)->pty);
    ASSERT_TRUE(again.IsOpen());
    ASSERT_TRUE(again.Write(HostFrameNoData(0x22)));
    const auto answered = again.ReadFrame();
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->checksumOk);
    ASSERT_TRUE(again.Write(HostFrameNoData(0x2E)));
    EXPECT_TRUE(again.WaitHangup());
}

// ---------------------------------------------------------------- streams, device files, process

TEST(Wr2Sim, BluetoothSendingCarriesNotifications)
{
    Session s(kSmall + QStringList{QStringLiteral("--notify-every"), QStringLiteral("1")});
    ASSERT_TRUE(s.Ok());
    const auto ack = s.Ask(0x2A, Hex("01") + QByteArray(8, '\0'));
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->raw, DeviceFrameBytes(0x6A, Status(0)));
    bool note = false, reading = false;
    // Notifications are told from readings by size and marker: 18 bytes starting with 71 against
    // 40 bytes starting with A6. Other records in between are passed over.
    for (int i = 0; i < 60 && !(note && reading); ++i) {
        const auto f = s.port->ReadFrame();
        ASSERT_TRUE(f.has_value());
        ASSERT_EQ(f->code, 0x6A);
        if (f->payload.size() == 18) {
            EXPECT_EQ(static_cast<uint8_t>(f->payload[0]), 0x71);
            int32_t lat;
            std::memcpy(&lat, f->payload.constData() + 7, 4);
            EXPECT_NEAR(lat, 356300000, 20000); // on the site
            note = true;
        }
        reading = reading || (f->payload.size() == 40 && static_cast<uint8_t>(f->payload[0]) == 0xA6);
    }
    EXPECT_TRUE(note && reading);
    ASSERT_TRUE(s.port->Write(HostFrame(0x2A, QByteArray(9, '\0'))));
    std::optional<DeviceFrame> f;
    // The acknowledgement has the same code, 0x6A, as the stream records, so only its five-byte
    // payload sets it apart. Testing the code, as is done when 0x29 stops a stream, would not work
    // here.
    do
        f = s.port->ReadFrame();
    while (f && f->payload.size() != 5);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->raw, DeviceFrameBytes(0x6A, Status(0)));
}

// --motion-gap-every N: after every Nth live motion record one sequence
// number is skipped, as if a record was lost on the way.
TEST(Wr2Sim, MotionSequenceGapOnRequest)
{
    Session s(kSmall + QStringList{QStringLiteral("--motion-gap-every"), QStringLiteral("2")});
    ASSERT_TRUE(s.Ok());
    const auto ack = s.Ask(0x28, QByteArray("WrenDkPC"));
    ASSERT_TRUE(ack.has_value());
    std::vector<int> sequences;
    // Only the 50-byte motion records carry the sequence number at offset 4. With a gap after
    // every second record, 1 and 2 are followed by 4 and 5, and then by 7, so 3 and 6 are missing.
    while (sequences.size() < 5) {
        const auto f = s.port->ReadFrame();
        ASSERT_TRUE(f.has_value());
        if (f->payload.size() == 50)
            sequences.push_back(LeU16(f->payload, 4));
    }
    EXPECT_EQ(sequences, (std::vector<int>{1, 2, 4, 5, 7}));
    ASSERT_TRUE(s.port->Write(HostFrameNoData(0x29)));
}

TEST(Wr2Sim, ModeChangeReenumerates)
{
    // Session is not used because it holds a single port for its whole life, while here the
    // terminal is replaced in the middle of the test.
    SimProcess sim;
    ASSERT_TRUE(sim.Start(kSmall + QStringList{QStringLiteral("--restart-ms"), QStringLiteral("300")}));
    const ReadyLine first = sim.Band();
    {
        // The inner scope destroys the old port before the band's new terminal is opened.
        PtyPort port(first.pty);
        ASSERT_TRUE(port.Write(HostFrame(0x10, Hex("02"))));
        const auto f = port.ReadFrame();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->raw, DeviceFrameBytes(0x50, Hex("00")));
        ASSERT_TRUE(sim.WaitLine(QStringLiteral("gone band=1 reason=restart mode=2")).has_value());
        EXPECT_FALSE(QFileInfo::exists(first.device));
        EXPECT_TRUE(port.WaitHangup());
    }
    const auto back = sim.WaitLine(QStringLiteral("ready band=1 "));
    ASSERT_TRUE(back.has_value());
    // The device file keeps its path over the restart, but its contents must name the new
    // terminal; a host that went on using the old path would find it hung up.
    const ReadyLine again = *ParseReady(*back);
    EXPECT_EQ(again.device, first.device);
    QFile file(again.device);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(content.contains(QStringLiteral("name=WR2 Simulator")));
    EXPECT_TRUE(content.contains(QStringLiteral("path=") + again.pty));
    EXPECT_TRUE(content.contains(QStringLiteral("vid=1915")));
    EXPECT_TRUE(content.contains(QStringLiteral("pid=521A"), Qt::CaseInsensitive));
    PtyPort port(again.pty);
    ASSERT_TRUE(port.Write(HostFrame(0x0C, Hex("01 00 00"))));
    const auto f = port.ReadFrame();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->code, 0x4C);
}

TEST(Wr2Sim, SeveralBandsWithIdentityAndCleanExitOnSignals)
{
    // Each signal gets a simulator of its own, since the first one ends the process.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        SimProcess sim;
        ASSERT_TRUE(
            sim.Start(kSmall +
                          QStringList{QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--serial"),
                                      QStringLiteral("SITE0098"), QStringLiteral("--name"), QStringLiteral("Band Sim"),
                                      QStringLiteral("--vid"), QStringLiteral("ABCD"), QStringLiteral("--pid"),
                                      QStringLiteral("0042")},
                      3));
        QStringList serials;
        for (int i = 0; i < 3; ++i) {
            // The serials count up from the given one with the digits kept at four, so 0098 and
            // 0099 are followed by 0100. The connection check must return the same serial as the
            // ready line.
            const ReadyLine b = sim.Band(i);
            serials << b.serial;
            ASSERT_TRUE(QFileInfo::exists(b.device));
            QFile file(b.device);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString content = QString::fromUtf8(file.readAll());
            EXPECT_TRUE(content.contains(QStringLiteral("name=Band Sim")));
            EXPECT_TRUE(content.contains(QStringLiteral("vid=ABCD"), Qt::CaseInsensitive));
            EXPECT_TRUE(content.contains(QStringLiteral("pid=0042")));
            PtyPort port(b.pty);
            ASSERT_TRUE(port.Write(HostFrame(0x0C, Hex("01 00 00"))));
            const auto f = port.ReadFrame();
            ASSERT_TRUE(f.has_value());
            EXPECT_EQ(f->payload.left(8), b.serial.toLatin1());
        }
        EXPECT_EQ(serials,
                  (QStringList{QStringLiteral("SITE0098"), QStringLiteral("SITE0099"), QStringLiteral("SITE0100")}));
        ASSERT_TRUE(sim.Signal(sig));
        ASSERT_TRUE(sim.WaitFinished());
        // A process killed by an unhandled signal would be reported as a crash, so this shows that
        // the simulator catches the signal and shuts down by itself, removing its device files on
        // the way.
        EXPECT_EQ(sim.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.Process().exitCode(), 0);
        EXPECT_TRUE(QDir(sim.DeviceDir() + QStringLiteral("/devices"))
                        .entryList(QStringList{QStringLiteral("*.device")}, QDir::Files)
                        .isEmpty());
    }
}

TEST(Wr2Sim, TraceRecordsFramesBothWays)
{
    // Declared before the session so that it is destroyed after it; the simulator has stopped
    // writing the trace by the time the directory is deleted.
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    Session s(kSmall + QStringList{QStringLiteral("--trace"), trace});
    ASSERT_TRUE(s.Ok());
    ASSERT_TRUE(s.Ask(0x22).has_value());
    // None of these bytes is a start byte, so they belong to no frame. The command that follows
    // makes sure they have been handled before the trace is read.
    ASSERT_TRUE(s.port->Write(Hex("01 02 03")));
    ASSERT_TRUE(s.Ask(0x38).has_value());
    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} band1 "));
    for (const QString &l : lines)
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral(" RX ") + QString::fromLatin1(HostFrameNoData(0x22).toHex(' ').toUpper())));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" TX 7D 16 00 62 23 A4 06 8A 02 01 00")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" DROP 01 02 03")));
}

TEST(Wr2Sim, SummaryIsDeterministicAndConsistent)
{
    const QJsonObject a =
        Summary({QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--seed"), QStringLiteral("9")});
    const QJsonObject b =
        Summary({QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--seed"), QStringLiteral("9")});
    const QJsonObject c =
        Summary({QStringLiteral("--hours"), QStringLiteral("1"), QStringLiteral("--seed"), QStringLiteral("10")});
    EXPECT_EQ(a, b);
    EXPECT_NE(a[QStringLiteral("kinds")], c[QStringLiteral("kinds")]);
    for (const QJsonValue v : a[QStringLiteral("kinds")].toArray()) {
        const QJsonObject k = v.toObject();
        SCOPED_TRACE(k[QStringLiteral("name")].toString().toStdString());
        // Gaps take up whole slots, so the length covers records and gaps alike. Gaps do not
        // reduce the number of records, which is why the counts below are exact.
        EXPECT_EQ(k[QStringLiteral("length")].toInteger(),
                  (k[QStringLiteral("records")].toInteger() + k[QStringLiteral("gap_slots")].toInteger()) *
                      k[QStringLiteral("record_size")].toInteger());
        EXPECT_GT(k[QStringLiteral("records")].toInteger(), 0);
    }
    // An hour: 3600 one-second readings, 60 minutes, 6 user records.
    const QJsonArray kinds = a[QStringLiteral("kinds")].toArray();
    EXPECT_EQ(kinds[0].toObject()[QStringLiteral("records")].toInteger(), 3600);
    EXPECT_EQ(kinds[2].toObject()[QStringLiteral("records")].toInteger(), 60);
    EXPECT_EQ(kinds[3].toObject()[QStringLiteral("records")].toInteger(), 6);
    const QJsonObject first = kinds[0].toObject()[QStringLiteral("first_record")].toObject();
    EXPECT_NEAR(first[QStringLiteral("Temperature")].toInt(), 3000, 500); // hundredths of a degree, summer
    EXPECT_NEAR(first[QStringLiteral("Latitude")].toInt(), 356300000, 20000);
}

TEST(Wr2Sim, RefusesBadOptions)
{
    // Each list has one bad value, so no other option can cause the refusal. The last serial has
    // 19 characters, while the protocol field holds 14.
    for (const QStringList &args : {QStringList{QStringLiteral("--chunk"), QStringLiteral("5")},
                                    QStringList{QStringLiteral("--hours"), QStringLiteral("100")},
                                    QStringList{QStringLiteral("--vid"), QStringLiteral("19")},
                                    QStringList{QStringLiteral("--stream-fault"), QStringLiteral("flood")},
                                    QStringList{QStringLiteral("--ignore"), QStringLiteral("zz")},
                                    QStringList{QStringLiteral("--serial"), QStringLiteral("WAY-TOO-LONG-SERIAL")}}) {
        // A plain process is enough, because with bad options the simulator must exit with code 2
        // by itself and no ready line is waited for.
        QProcess p;
        p.start(SimPath(), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(u' ').toStdString();
    }
}

// The host opens the band with QSerialPort, closes it and opens it again
// (switching bands, reconnecting): the simulator's terminal must allow that.
TEST(Wr2Sim, SerialPortHostCanReconnect)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start(kSmall));
    // All rounds use the same process and the same terminal, so closing the port must not make the
    // simulator end or replace it.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QSerialPort port(sim.Band().pty);
        port.setBaudRate(115200);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.clear();
        const QByteArray ask = HostFrame(0x0C, Hex("01 00 00"));
        ASSERT_EQ(port.write(ask), ask.size());
        QByteArray got;
        const QByteArray want = DeviceFrameBytes(0x4C, QByteArray("WR2SIM000001") + Hex("00 00 01 00 00"));
        QDeadlineTimer deadline(15000);
        // QSerialPort may hand over the 23-byte reply in several parts, so they are collected
        // until the expected size is reached. The result of the wait is ignored, since the
        // deadline alone decides when to give up.
        while (got.size() < want.size() && !deadline.hasExpired()) {
            port.waitForReadyRead(200);
            got += port.readAll();
        }
        EXPECT_EQ(got.toHex(' '), want.toHex(' '));
        port.close();
    }
}

// The dongle takes its commands exactly as written, as a real one does:
// one row per command, on a fresh dongle with one band and nothing linked.
TEST(Wr2SimDongle, RefusesWhatARealDongleRefuses)
{
    struct Case {
        const char *what;
        QByteArray command;
        QByteArray reply; // the whole answer
    };
    // A command has to match in full, so even a trailing space or line end spoils it. The address
    // to connect to is the twelve digits of the scan result without 0x, which makes D0A1B2C3000
    // one digit short.
    const Case cases[] = {
        {"scan without the question mark", "AT+SCAN", "ERROR\r\n"},
        {"scan with a line end", "AT+SCAN?\r\n", "ERROR\r\n"},
        {"characteristics with trailing text", "AT+CHARS ", "ERROR\r\n"},
        {"reset with a line end", "AT+RESET\r\n", "ERROR\r\n"},
        {"disconnect with nothing linked", "AT+DISCON", "ERROR\r\n"},
        {"connect to an address of eleven digits", "AT+COND0A1B2C3000", "ERROR\r\n"},
        {"connect with a line end", "AT+COND0A1B2C30001\r\n", "ERROR\r\n"},
        {"an unknown command", "AT+HELLO", "ERROR\r\n"},
        {"the scan as the host sends it", "AT+SCAN?",
         "OK+SCAN\r\n1:0xD0A1B2C30001,-45,WRN-WR2SIM000001\r\nDevices Found: 1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim;
        // The 0 is the number of bands to wait for: in this mode the simulator announces the
        // dongle on a line of its own, which is awaited next.
        ASSERT_TRUE(sim.Start({QStringLiteral("--dongle"), QStringLiteral("--hours"), QStringLiteral("0")}, 0));
        const auto ready = sim.WaitLine(QStringLiteral("ready dongle"));
        ASSERT_TRUE(ready.has_value());
        // Takes what follows pty= up to the next space, because the line may carry further fields.
        const QString pty = ready->section(QStringLiteral("pty="), 1).section(u' ', 0, 0);
        PtyPort port(pty);
        ASSERT_TRUE(port.IsOpen());
        ASSERT_TRUE(port.Write(c.command));
        // The answers are text rather than frames, so everything that arrives within a fixed time
        // is compared. Anything extra after the expected reply therefore fails the row too.
        EXPECT_EQ(port.ReadFor(1500).toStdString(), c.reply.toStdString());
    }
}
