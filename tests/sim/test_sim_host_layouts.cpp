// wr2sim keeps its own reading of every record layout; this test puts the
// two readings side by side. Each record is built on one side with a
// different value in every field, read on the other, and compared field by
// field under the CSV column names: a field that one side puts in another
// place, width or signedness than the other fails here, by name.
#include "data/record_format.h"
#include "firmware/dfu_init_packet.h"
#include "firmware/slip.h"
#include "params/param_csv.h"
#include "params/param_records.h"
#include "sensing/live_records.h"
#include "sim/band_records.h"
#include "sim/data_generator.h"
#include "sim/dfu_wire.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <string>

namespace {

using wd::sim::RecordField;

// A value for field i that no other field of the record has and that fits
// its width and signedness.
int64_t DistinctValue(const RecordField &f, int i)
{
    // Field 3 gets -25 as a signed byte, 50 as an unsigned byte, -1071 as a signed word and 1777
    // as an unsigned word. An unsigned byte field fits up to index 18 (11 + 18 * 13 = 245); a
    // longer record with such a field beyond that needs a smaller step. Wider fields get a
    // positive value even when signed.
    switch (f.width) {
    case 1: return f.isSigned ? -(10 + i * 5) : 11 + i * 13;
    case 2: return f.isSigned ? -(300 + i * 257) : 1000 + i * 259;
    default: return 100000 + i * 65537;
    }
}

std::vector<std::string> SplitLine(const QByteArray &line)
{
    // Trimming removes the line end, which would otherwise stick to the last column. Empty fields
    // are kept by split, so positions still match the header.
    std::vector<std::string> out;
    for (const QByteArray &f : line.trimmed().split(','))
        out.push_back(f.toStdString());
    return out;
}

// One row ties the host's view of a record (kind, size, CSV writer) to the simulator's field
// table. The writer takes plain bytes so that a single loop can handle records of different types.
struct ParamCase {
    const char *kind;
    ParamKind hostKind;
    size_t size;
    std::span<const RecordField> fields;
    // The host writes the record's CSV file.
    bool (*write)(const QStringList &, const QString &, const uint8_t *);
};

template <typename R, bool (*Write)(const QStringList &, const QString &, R)>
bool WriteAs(const QStringList &id, const QString &path, const uint8_t *bytes)
{
    // The bytes are copied rather than cast, because a byte buffer promises no alignment for R.
    // This needs R to be trivially copyable and the buffer to hold at least sizeof(R) bytes.
    R r;
    std::memcpy(&r, bytes, sizeof r);
    return Write(id, path, r);
}

// Each WriteAs instance is an ordinary function with the signature of ParamCase::write; the typed
// host writer is baked in as a template argument.
const ParamCase kParamCases[] = {
    {"user", ParamKind::User, sizeof(UserParamRecord), wd::sim::kUserFields,
     WriteAs<UserParamRecord, WriteUserParamCsv>},
    {"system", ParamKind::System, sizeof(SysParamRecord), wd::sim::kSysFields,
     WriteAs<SysParamRecord, WriteSysParamCsv>},
    {"work intensity", ParamKind::WorkIntensity, sizeof(PwiParamRecord), wd::sim::kPwiFields,
     WriteAs<PwiParamRecord, WritePwiParamCsv>},
    {"mode", ParamKind::Mode, sizeof(ModeParamRecord), wd::sim::kModeFields,
     WriteAs<ModeParamRecord, WriteModeParamCsv>},
    {"calibration", ParamKind::Calibration, sizeof(CalDataRecord), wd::sim::kCalFields,
     WriteAs<CalDataRecord, WriteCalDataCsv>},
};

TEST(SimHostLayouts, SettingsRecordsHoldEveryFieldWhereTheHostReadsIt)
{
    // Same order as kParamCases, because n steps through this array alongside that table. A new
    // row there needs its size at the same position here.
    const size_t simSizes[] = {wd::sim::kUserRecordSize, wd::sim::kSysRecordSize, wd::sim::kPwiRecordSize,
                               wd::sim::kModeRecordSize, wd::sim::kCalRecordSize};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const ParamCase &c : kParamCases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(simSizes[n++], c.size);
        // The band's record, each field its own value; the bytes no field
        // names hold a pattern, so a field that one side reads wider than the
        // other writes it shows.
        uint8_t bytes[64];
        // For example, a lone byte holding 11 followed by an unnamed byte would read as 42251
        // (0xA50B) if the host took two bytes. The buffer must stay at least as large as the
        // largest record, since WriteAs copies from it.
        std::memset(bytes, 0xA5, sizeof bytes);
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const int64_t v = DistinctValue(c.fields[i], int(i));
            wd::sim::SetFieldValue(bytes, c.fields[i], v);
            // The expected text comes from the value itself, not from reading the buffer back, so
            // a mistake in SetFieldValue shows up too.
            expected.push_back(std::to_string(v));
        }
        // The host's reading of the same bytes, in its CSV columns.
        const QString path = dir.filePath(QString::fromLatin1(c.kind) + QStringLiteral(".csv"));
        ASSERT_TRUE(c.write(MakeIdentificationFields(QStringLiteral("SN"), QDateTime::currentDateTime()), path, bytes));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The file has to begin with the header line and then the values, with exactly one column
        // per field.
        const std::vector<std::string> header = SplitLine(f.readLine());
        const std::vector<std::string> values = SplitLine(f.readLine());
        EXPECT_EQ(header, SplitLine(ParamCsvHeader(c.hostKind)));
        // Both counts must match before the loop below may index the two lists by field number.
        ASSERT_EQ(header.size(), c.fields.size());
        ASSERT_EQ(values.size(), c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(header[i], c.fields[i].name) << "column " << i;
            EXPECT_EQ(values[i], expected[i]) << "field " << c.fields[i].name << " (column " << i << ")";
        }
    }
}

// A reading with a different value in every field, negative where the field is signed.
wd::sim::Reading DistinctReading()
{
    // Signed fields are negative so that an unsigned reading stands out: a drop flag of -1 would
    // come back as 255 from one byte. In the other direction, 40000 for bma would become -25536 if
    // read as a signed 16-bit number.
    wd::sim::Reading r;
    r.time = 1785711601;
    r.pulse = 101;
    r.statusValue = 27;
    r.statusLevel = 3;
    r.temperature = -1234;
    r.humidity = 6543;
    r.heatIndex = 4;
    r.dropFlag = -1;
    r.maxHeatIndex = 2;
    r.battery = 77;
    r.bloodIndex = -45;
    r.bma = 40000;
    r.latitude = -334512345;
    r.longitude = -706612345;
    r.deltaH = -321;
    r.ppi[0] = 611;
    r.ppi[1] = 622;
    r.ppi[2] = 633;
    return r;
}

TEST(SimHostLayouts, StoredSecondRecordReadsBackAsTheBandWroteIt)
{
    const wd::sim::Reading r = DistinctReading();
    uint8_t rec[40];
    wd::sim::EncodeReading(r, false, rec);
    char line[wd::data::kMaxLineLength];
    wd::data::CLocalTimeFormatter time;
    const int length = wd::data::FormatRecordLine(wd::data::RecordLayout::Seconds, rec, line, time);
    ASSERT_GT(length, 0);
    char stamp[32] = {};
    // The expected stamp is made by the host's own formatter, so it follows the same time zone and
    // the comparison tests the stored time rather than the text format.
    wd::data::CLocalTimeFormatter expectedTime;
    expectedTime.Format(r.time, stamp);
    // Keyed by column name, so each value is looked up under the heading the host gives it; a
    // heading without an entry here stops the test.
    const std::map<std::string, std::string> expected = {
        {"Time_stamp", stamp},
        {"Average_pulse", std::to_string(r.pulse)},
        {"Status_value", std::to_string(r.statusValue)},
        {"Status_level", std::to_string(r.statusLevel)},
        {"Temperature", std::to_string(r.temperature)},
        {"Humidity", std::to_string(r.humidity)},
        {"Heat_index", std::to_string(r.heatIndex)},
        {"Drop_flag", std::to_string(r.dropFlag)},
        {"Max_heat_index", std::to_string(r.maxHeatIndex)},
        {"Battery_remain", std::to_string(r.battery)},
        {"Blood_index", std::to_string(r.bloodIndex)},
        {"BMA", std::to_string(r.bma)},
        {"Latitude", std::to_string(r.latitude)},
        {"Longitude", std::to_string(r.longitude)},
        {"Delta_h", std::to_string(r.deltaH)},
        {"PPI_1", std::to_string(r.ppi[0])},
        {"PPI_2", std::to_string(r.ppi[1])},
        {"PPI_3", std::to_string(r.ppi[2])},
    };
    const std::vector<std::string> header = SplitLine(wd::data::CsvHeader(0, false));
    const std::vector<std::string> values = SplitLine(QByteArray(line, length));
    ASSERT_EQ(header.size(), values.size());
    for (size_t i = 0; i < header.size(); ++i) {
        ASSERT_TRUE(expected.count(header[i])) << header[i];
        EXPECT_EQ(values[i], expected.at(header[i])) << "column " << header[i];
    }
}

void DistinctMotion(wd::sim::MotionSample s[3])
{
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < 3; ++a) {
            // The digits tell where a value belongs: sample 1, axis 2 gives -221 for acceleration
            // and 2022 for gyro. The leading digit is the sample plus one, the tens digit the
            // axis, and the last digit is 1 for acceleration or 2 for gyro. A swapped axis, sample
            // or sensor can thus be read off the failure message.
            s[i].accl[a] = int16_t(-(100 * (i + 1) + 10 * a + 1));
            s[i].gyro[a] = int16_t(1000 * (i + 1) + 10 * a + 2);
        }
}

TEST(SimHostLayouts, StoredMotionRecordReadsBackAsTheBandWroteIt)
{
    wd::sim::MotionSample s[3];
    DistinctMotion(s);
    uint8_t rec[52];
    wd::sim::EncodeMotionRecord(1785711601, 4321, s, -77, rec);
    char line[wd::data::kMaxLineLength];
    wd::data::CLocalTimeFormatter time;
    const int length = wd::data::FormatRecordLine(wd::data::RecordLayout::Motion, rec, line, time);
    ASSERT_GT(length, 0);
    // The empty first entry only holds the place of the time column, which the comparison skips by
    // starting at 1. Then come the sequence number, three groups of three accelerations and three
    // gyro values, and the final -77: 21 columns in all.
    std::vector<std::string> expected = {"", "4321"};
    for (int i = 0; i < 3; ++i) {
        for (int a = 0; a < 3; ++a)
            expected.push_back(std::to_string(s[i].accl[a]));
        for (int a = 0; a < 3; ++a)
            expected.push_back(std::to_string(s[i].gyro[a]));
    }
    expected.push_back("-77");
    std::vector<std::string> values = SplitLine(QByteArray(line, length));
    ASSERT_EQ(values.size(), expected.size());
    const std::vector<std::string> header = SplitLine(wd::data::CsvHeader(1, false));
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_EQ(values[i], expected[i]) << "column " << i << " " << header[i];
    }
}

TEST(SimHostLayouts, LiveRecordsDecodeAsTheBandEncodedThem)
{
    const wd::sim::Reading r = DistinctReading();
    uint8_t rec[40];
    wd::sim::EncodeReading(r, false, rec);
    // The live decoder gets the output of the same encoder as the stored record test, so both host
    // readers are held to one layout.
    const auto d = wd::sensing::DecodeLiveSecond(rec, 40);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->time, r.time);
    EXPECT_EQ(d->averagePulse, r.pulse);
    EXPECT_EQ(d->statusValue, r.statusValue);
    EXPECT_EQ(d->statusLevel, r.statusLevel);
    EXPECT_EQ(d->temperature, r.temperature);
    EXPECT_EQ(d->humidity, r.humidity);
    EXPECT_EQ(d->heatIndex, r.heatIndex);
    EXPECT_EQ(d->dropFlag, r.dropFlag);
    EXPECT_EQ(d->maxHeatIndex, r.maxHeatIndex);
    EXPECT_EQ(d->batteryRemain, r.battery);
    EXPECT_EQ(d->bloodIndex, r.bloodIndex);
    EXPECT_EQ(d->bma, r.bma);
    EXPECT_EQ(d->latitude, r.latitude);
    EXPECT_EQ(d->longitude, r.longitude);
    EXPECT_EQ(d->deltaH, r.deltaH);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d->extra[i], r.ppi[i]) << "PPI_" << i + 1;

    wd::sim::MotionSample s[3];
    DistinctMotion(s);
    uint8_t live[wd::sim::kLiveMotionRecordSize];
    wd::sim::EncodeLiveMotion(1785711601, 4321, s, -77, live);
    wd::sensing::MotionSample out[wd::sensing::kMotionSamplesPerRecord];
    // One less than the record's 4321, so the record follows on without a gap in the sequence.
    uint16_t previous = 4320;
    wd::sensing::UnpackMotionRecord(live, out, previous);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        // Sequence number and height difference occur once in the record, yet the host must repeat
        // them in all three samples; only the axes differ from sample to sample.
        EXPECT_EQ(out[i].value[wd::sensing::kSequence], 4321);
        EXPECT_EQ(out[i].value[wd::sensing::kAcclX], s[i].accl[0]);
        EXPECT_EQ(out[i].value[wd::sensing::kAcclY], s[i].accl[1]);
        EXPECT_EQ(out[i].value[wd::sensing::kAcclZ], s[i].accl[2]);
        EXPECT_EQ(out[i].value[wd::sensing::kGyroX], s[i].gyro[0]);
        EXPECT_EQ(out[i].value[wd::sensing::kGyroY], s[i].gyro[1]);
        EXPECT_EQ(out[i].value[wd::sensing::kGyroZ], s[i].gyro[2]);
        EXPECT_EQ(out[i].value[wd::sensing::kDeltaH], -77);
    }
}

} // namespace

namespace {

// The init packet as the host encodes it, read by the bootloader's own
// parser: every field comes back, signed or not.
TEST(SimHostLayouts, InitPacketReadsBackAsTheHostEncodedIt)
{
    // Both forms are run because the signature is present only in one of them; in the unsigned
    // pass both signatures compare as empty.
    for (const bool isSigned : {false, true}) {
        SCOPED_TRACE(isSigned ? "signed" : "unsigned");
        wd::fw::DfuInitCommand c;
        // Four different bytes, so a reversed byte order would show as 0x04030201.
        c.fwVersion = 0x01020304;
        c.hwVersion = 52;
        c.type = 0;
        c.sdSize = 0;
        c.blSize = 0;
        // Larger than 16 bits can hold: cut to two bytes it would come back as 57921.
        c.appSize = 123457;
        c.hashType = 3;
        c.hash = QByteArray(32, '\x5A');
        // A first byte unlike the rest makes a reversed or shifted hash visible.
        c.hash[0] = '\x01';
        c.isSigned = isSigned;
        c.signatureType = 0;
        if (isSigned)
            c.signature = QByteArray(64, '\x33');
        const auto parsed = wd::sim::dfu::ParseInitPacket(wd::fw::EncodeInitPacket(c));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->fwVersion, c.fwVersion);
        EXPECT_EQ(parsed->hwVersion, c.hwVersion);
        EXPECT_EQ(parsed->type, c.type);
        EXPECT_EQ(parsed->appSize, c.appSize);
        EXPECT_EQ(parsed->hashType, c.hashType);
        EXPECT_EQ(parsed->hash.toHex().toStdString(), c.hash.toHex().toStdString());
        EXPECT_EQ(parsed->isSigned, c.isSigned);
        EXPECT_EQ(parsed->signature.toHex().toStdString(), c.signature.toHex().toStdString());
        // What the signature covers is the same bytes on both sides.
        const auto host = wd::fw::ParseInitPacket(wd::fw::EncodeInitPacket(c));
        ASSERT_TRUE(host.has_value());
        EXPECT_EQ(parsed->signedBytes.toHex().toStdString(), host->signedBytes.toHex().toStdString());
    }
}

// SLIP both ways: the host's encoding of every byte value comes out of the
// bootloader's reader unchanged, and the bootloader's responses out of the
// host's decoder; a bad escape or an overlong packet is dropped whole, and
// the next packet still arrives.
TEST(SimHostLayouts, SlipAgreesBothWaysAndBadPacketsAreDropped)
{
    // Covers 0xC0 and 0xDB, the two values SLIP has to escape, along with all those that pass
    // through unchanged.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    wd::sim::dfu::SlipReader reader(1024);
    QList<QByteArray> got;
    const QByteArray wire = wd::fw::SlipEncode(all);
    reader.Feed(reinterpret_cast<const uint8_t *>(wire.constData()), size_t(wire.size()),
                [&](const QByteArray &p) { got << p; });
    // Exactly one packet: the frame delimiters must not produce an extra empty one.
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], all);

    wd::fw::CSlipDecoder host(0, 1024);
    QList<QByteArray> back;
    const QByteArray response = wd::sim::dfu::SlipEncode(QByteArray("\x60\x03\x01", 3) + all);
    host.Feed(reinterpret_cast<const uint8_t *>(response.constData()), int(response.size()),
              [&](const QByteArray &p) { back << p; });
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], QByteArray("\x60\x03\x01", 3) + all);

    // The callbacks append to got, so the packet from the first round has to go before counting
    // again.
    got.clear();
    // Three packets in one feed. In the first, 0xDB is followed by 0x01, which is no valid escape;
    // the second has 2000 bytes against the reader's limit of 1024; the third is the single byte
    // 0x09. The 0x02 after the bad escape must vanish with its packet and not be delivered alone.
    const QByteArray bad = QByteArray("\x01\xDB\x01\x02\xC0", 5) + QByteArray(2000, '\x07') + QByteArray("\xC0\x09\xC0", 3);
    reader.Feed(reinterpret_cast<const uint8_t *>(bad.constData()), size_t(bad.size()),
                [&](const QByteArray &p) { got << p; });
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], QByteArray("\x09"));
    // The same reader handled the good packet earlier, so a total of 2 also shows that nothing was
    // dropped then.
    EXPECT_EQ(reader.Dropped(), 2);
}

} // namespace
