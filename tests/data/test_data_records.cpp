// Record decoding, CSV lines, the download buffer and the erase step totals.
#include "data/download_buffer.h"
#include "data/record_format.h"
#include "protocol/frame_codec.h"
#include "record_builders.h"
#include "tests/support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace wd::data;
using namespace wdtest;

namespace {

// Pins the process-wide TZ variable to one zone for the length of a scope. Restoring in the
// destructor means that a failed ASSERT, which returns early from the test, still gives the old
// zone back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone)
    {
        // The old value is copied into a string first, because the pointer from getenv may no
        // longer be valid once setenv has replaced the variable.
        if (const char *old = getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        // tzset makes the C library read the new TZ at once; localtime_r is not required to do
        // that by itself.
        tzset();
    }
    ~ZoneGuard()
    {
        // An unset TZ and an empty one are different states, so m_had decides between writing the
        // old text back and removing the variable.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Uses a fresh formatter per call, so no cached minute passes from one record to the next. The
// count from FormatRecordLine sets the string length, so a refused record (count 0) comes back as
// an empty string.
std::string Line(RecordLayout layout, const std::vector<uint8_t> &r)
{
    char out[kMaxLineLength];
    CLocalTimeFormatter tf;
    const int n = FormatRecordLine(layout, r.data(), out, tf);
    return std::string(out, size_t(n));
}

} // namespace

TEST(DataRecords, HeadersFollowKindAndCircumstanceMode)
{
    const std::string plain = CsvHeader(0, false);
    const std::string circ = CsvHeader(2, true);
    // The tail length is counted from the text: three names of six characters with their commas,
    // plus the line feed, make 19.
    EXPECT_EQ(plain.substr(plain.size() - 19), ",PPI_1,PPI_2,PPI_3\n");
    EXPECT_EQ(circ.substr(circ.size() - 48), ",Circumstance value,Circumstance level,Reserved\n");
    EXPECT_EQ(std::string(CsvHeader(2, false)), plain); // 1-minute shares the 1-second header
    EXPECT_EQ(std::string(CsvHeader(0, true)), circ);
    EXPECT_EQ(std::string(CsvHeader(3, true)), "Time_stamp,heat-index,reserved1,reserved2\n");
    EXPECT_EQ(std::string(CsvHeader(1, true)).rfind("Time_stamp,Sequence,AcclX,", 0), 0u);
    EXPECT_EQ(std::string(RasCsvHeader()), "Time_stamp,flag,code_no\n");
}

TEST(DataRecords, SecondsRecordSignedAndUnsignedFieldsInLocalTime)
{
    ZoneGuard tz("Asia/Tokyo");
    std::vector<uint8_t> r(40, 0);
    // Byte 0 is the lead byte and the stamp fills bytes 1 to 4. It stays zero here, which Tokyo
    // time shows as 09:00:00.
    r[0] = 0xA6;
    r[5] = 200; // Average_pulse, uint8 above 127
    r[6] = 3;
    r[7] = 1;
    Put16(r, 8, -5);      // Temperature int16
    // 0xFFFB has the same bits as the -5 written just above. One field must print -5 and the other
    // 65531, so a wrong signedness in either one shows.
    Put16(r, 10, 0xFFFB); // Humidity uint16
    r[12] = 4;
    r[13] = 0xFF; // Drop_flag int8
    r[14] = 250;
    r[15] = 80;
    Put16(r, 16, -300);   // Blood_index int16
    Put16(r, 18, 0xFFFF); // BMA uint16
    Put32(r, 20, -356812345);
    Put32(r, 24, 1397654321);
    Put16(r, 28, -12);
    Put16(r, 30, 0xFFFE);
    Put16(r, 32, 7);
    Put16(r, 34, 0x8000);
    r[36] = 0x55; // not written
    EXPECT_EQ(Line(RecordLayout::Seconds, r),
              "1970-01-01 09:00:00,200,3,1,-5,65531,4,-1,250,80,-300,65535,-356812345,1397654321,-12,65534,7,32768\n");
}

TEST(DataRecords, OtherLayouts)
{
    ZoneGuard tz("Asia/Tokyo");
    // 65535 must not print as -1. The stamp is 22:13:20 UTC on 14 November, so the local date is
    // already the 15th.
    auto m = MotionRecord(1700000000, 65535);
    EXPECT_EQ(
        Line(RecordLayout::Motion, m),
        "2023-11-15 07:13:20,65535,-899,-799,-699,-599,-499,-399,-299,-199,-99,1,101,201,301,401,501,601,701,801,1\n");
    EXPECT_EQ(Line(RecordLayout::User, UserRecord(0, 255)), "1970-01-01 09:00:00,255,1,2\n");

    // A RAS record has no lead byte: bytes 0 to 3 are the stamp, byte 4 is the flag, and bytes 5
    // and 6 are the code, low byte first: 0x02 + 0x01 * 256 = 258. Byte 7 does not reach the line.
    std::vector<uint8_t> ras = {0, 0, 0, 0, 0x02, 0x02, 0x01, 0x99};
    EXPECT_EQ(Line(RecordLayout::Ras, ras), "1970-01-01 09:00:00,2,258\n");
}

TEST(DataRecords, ErasedFlashHasNoLine)
{
    char out[kMaxLineLength];
    CLocalTimeFormatter tf;
    EXPECT_EQ(FormatRecordLine(RecordLayout::Seconds, SecondsRecord(5, 1, 0xFF).data(), out, tf), 0);
    EXPECT_EQ(FormatRecordLine(RecordLayout::Seconds, SecondsRecord(5, 1, 0xD6).data(), out, tf), 0);
    // 0xA6 opens a valid seconds record, yet the motion layout refuses it: which lead byte is
    // accepted depends on the layout.
    EXPECT_EQ(FormatRecordLine(RecordLayout::Motion, MotionRecord(5, 1, 0xA6).data(), out, tf), 0);
    EXPECT_EQ(FormatRecordLine(RecordLayout::Motion, MotionRecord(5, 1, 0x00).data(), out, tf), 0);
}

// The formatter keeps the last minute; it must agree with the C library for
// any order of stamps, across day, year and daylight-saving changes.
TEST(DataRecords, LocalTimeCacheMatchesLibraryAcrossZoneChanges)
{
    // Lord Howe shifts its clock by half an hour, so a cache that assumed whole-hour changes would
    // fail there. Tokyo and UTC have no shifts in 2021.
    for (const char *zone : {"Asia/Tokyo", "America/New_York", "Australia/Lord_Howe", "UTC"}) {
        ZoneGuard tz(zone);
        std::mt19937 rng(42);
        // Created after the zone is set and anew for each zone, since a minute cached under the
        // previous zone would be wrong here.
        CLocalTimeFormatter tf;
        // A walk through 2021's transitions in one-second to one-hour steps,
        // with occasional jumps backwards and to far stamps.
        uint32_t t = 1609459000; // 2020-12-31 23:56:40 UTC
        for (int i = 0; i < 200000; ++i) {
            // Of 1000 draws, 700 advance one second and mostly stay in the cached minute, 290
            // advance by up to 3599 seconds, 5 go back and 5 land on any 32-bit stamp.
            const int r = int(rng() % 1000);
            if (r < 700)
                t += 1;
            else if (r < 990)
                t += uint32_t(rng() % 3600);
            else if (r < 995)
                t -= uint32_t(rng() % 100000);
            else
                t = uint32_t(rng());
            char got[20] = {};
            tf.Format(t, got);
            const time_t tt = t;
            struct tm lt {};
            localtime_r(&tt, &lt);
            char want[32];
            strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &lt);
            ASSERT_EQ(std::string(got, 19), std::string(want)) << zone << " stamp " << t;
        }
    }
}

TEST(DataRecords, FirstStampInsideTheFirstMinuteIsLookedUp)
{
    // A fresh formatter has no minute yet; a first stamp of 0..59 (a band
    // whose clock was never set) must not pass as "same minute".
    ZoneGuard tz("UTC");
    for (uint32_t first : {0u, 1u, 59u, 60u}) {
        CLocalTimeFormatter tf;
        char got[20] = {};
        tf.Format(first, got);
        char want[32];
        std::snprintf(want, sizeof want, "1970-01-01 00:%02u:%02u", first / 60, first % 60);
        EXPECT_EQ(std::string(got, 19), std::string(want)) << first;
    }
}

TEST(DataRecords, TrailerAndFileStamp)
{
    ZoneGuard tz("Asia/Tokyo");
    EXPECT_EQ(FormatTrailer("WR2-0001", 0), "*serial number,WR2-0001,timestamp,1970-01-01 09:00:00\n");
    // The stamp is 18:04:05 UTC on 1 January 2025; nine hours later it is 03:04:05 on the 2nd, so
    // the digits prove local time.
    EXPECT_EQ(FileTimeStamp(1735754645), "20250102030405");
}

TEST(DataBuffer, AppendAcceptsOnlyWhatTheEntryAnnounced)
{
    CDataDownloadBuffer b;
    // An entry takes 8 bytes: the length in bytes 0 to 3 and the chunk count in bytes 6 and 7, low
    // byte first. Kind 0 announces 10 bytes in 3 chunks.
    const uint8_t table[32] = {10, 0, 0, 0, 0, 0, 3, 0, /* kind 1 */ 0, 0, 0, 0, 0, 0, 0, 0};
    b.StoreStorageInfo(table, sizeof table);
    EXPECT_EQ(b.Entry(0).wChunkCount, 3);
    b.PrepareDataBuffer(0);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(b.AppendDataContent(data, 8), 8u);
    EXPECT_EQ(b.AppendDataContent(data, 8), 2u); // surplus dropped
    EXPECT_EQ(b.AppendDataContent(data, 8), 0u);
    EXPECT_EQ(b.Received(), 10u);
    // Index 8 and 9 come from the second append, which contributed only its first two bytes, 1 and
    // 2.
    EXPECT_EQ(b.Data()[9], 2);
    b.PrepareDataBuffer(1); // length 0: no block
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.AppendDataContent(data, 8), 0u);
}

TEST(DataBuffer, RawCopyHoldsExactlyTheAcceptedBytes)
{
    ZoneGuard tz("Asia/Tokyo");
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The raw copy has a relative name, so the working directory decides where it lands.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CDataDownloadBuffer b;
    b.m_nSaveBinFlag = 1;
    uint8_t table[32] = {};
    table[8] = 100; // kind 1 (96 ms): 100 bytes
    b.StoreStorageInfo(table, sizeof table);
    b.PrepareDataBuffer(1);
    const std::string name = b.RawCopyPath();
    // Only the length and the prefix are compared; the 14 stamp digits in the middle are left
    // open.
    EXPECT_EQ(name.size(), std::string("data32ms20250102030405.bin").size());
    EXPECT_EQ(name.rfind("data32ms", 0), 0u);
    std::vector<uint8_t> payload(70);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i);
    b.AppendDataContent(payload.data(), 70);
    b.AppendDataContent(payload.data(), 70); // 30 accepted
    // The file is read while the buffer still exists, so the appended bytes must have reached it
    // without waiting for the destructor.
    QFile f(QString::fromStdString(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    ASSERT_EQ(raw.size(), 100);
    EXPECT_EQ(uint8_t(raw[69]), 69);
    EXPECT_EQ(uint8_t(raw[70]), 0);
    EXPECT_EQ(uint8_t(raw[99]), 29);
    QDir::setCurrent(old);
}

TEST(DataBuffer, GrowsWithTheContentUpToWhatTheChunksCanCarry)
{
    // 0xFFFFFFFF bytes announced in 70 chunks: at most 70 full frames can come.
    CDataDownloadBuffer b;
    const uint8_t table[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 70, 0};
    b.StoreStorageInfo(table, sizeof table);
    ASSERT_TRUE(b.PrepareDataBuffer(0));
    const uint32_t frame = uint32_t(wd::frame::kMaxPayload);
    EXPECT_EQ(b.Deliverable(), 70 * frame);
    EXPECT_LE(b.Capacity(), 256u * 1024u);
    // Holding the first block across the appends shows that growth moves to a new block and leaves
    // the old one readable for whoever shares it.
    const auto first = b.SharedData(); // what a writer thread may still hold
    std::vector<uint8_t> chunk(frame);
    for (int i = 0; i < 70; ++i) {
        std::fill(chunk.begin(), chunk.end(), uint8_t(i));
        ASSERT_EQ(b.AppendDataContent(chunk.data(), frame), frame) << i;
    }
    // One more byte is refused although the announced length is far from reached: the limit is
    // what the chunks can carry.
    EXPECT_EQ(b.AppendDataContent(chunk.data(), 1), 0u);
    EXPECT_EQ(b.Capacity(), b.Deliverable());
    EXPECT_FALSE(b.NoMemory());
    // Every growth kept the bytes, and the first block is still readable.
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(b.Data()[size_t(i) * frame + 7], uint8_t(i)) << i;
    EXPECT_EQ(first[frame + 7], 1);
}

TEST(DataBuffer, RawCopyThatCannotBeWrittenIsReported)
{
    ZoneGuard tz("Asia/Tokyo");
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CDataDownloadBuffer b;
    b.m_nSaveBinFlag = 1;
    uint8_t table[32] = {};
    table[1] = 4; // kind 0: 1024 bytes
    b.StoreStorageInfo(table, sizeof table);
    b.PrepareDataBuffer(0);
    std::vector<uint8_t> payload(600, 0x5A);
    {
        // The first 600 bytes fit below 700; the next 300 would end at 900 and cross the limit.
        // The append still accepts them in memory, and only RawCopyError tells of the failed
        // write.
        FileSizeLimit limit(700);
        EXPECT_EQ(b.AppendDataContent(payload.data(), 600), 600u);
        EXPECT_EQ(b.RawCopyError(), 0);
        EXPECT_EQ(b.AppendDataContent(payload.data(), 300), 300u);
    }
    EXPECT_EQ(b.RawCopyError(), EFBIG);
    QDir::setCurrent(old);
}

TEST(DataBuffer, EraseStepTotals)
{
    struct Case {
        int eraseAll;
        uint32_t len[4];
        int want;
    };
    // With the flag at 0 a kind costs one step per started 65536 bytes: 65536 gives 1, 65537 gives
    // 2. The 0xFFFFFFFF case must give 65536, which rounding up in 32-bit arithmetic would miss by
    // wrapping. With the flag at 1 the length no longer scales the total, but an empty table still
    // costs nothing.
    const Case cases[] = {
        {1, {4000, 0, 0, 0}, 29}, {0, {131073, 0, 0, 0}, 3},
        {1, {1, 1, 1, 1}, 489},   {0, {65536, 65537, 0, 1}, 1 + 2 + 0 + 1},
        {1, {0, 0, 0, 0}, 0},     {0, {0xFFFFFFFFu, 0, 0, 0}, 65536},
    };
    for (const Case &c : cases) {
        uint8_t table[32] = {};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                table[8 * i + k] = uint8_t(c.len[i] >> (8 * k));
        CDataDownloadBuffer b;
        b.StoreStorageInfo(table, sizeof table);
        EXPECT_EQ(b.ComputeEraseStepTotal(c.eraseAll), c.want) << c.eraseAll << " " << c.len[0];
    }
    CDataDownloadBuffer ras;
    const uint8_t entry[8] = {0x01, 0x00, 0x01, 0, 0, 0, 2, 0}; // 65537 bytes
    ras.StoreRasInfo(entry, 8);
    EXPECT_EQ(ras.ComputeRasEraseStepTotal(1), 5);
    EXPECT_EQ(ras.ComputeRasEraseStepTotal(0), 2);
    // Storing no entry replaces the earlier one, so the total falls back to 0.
    ras.StoreRasInfo(nullptr, 0);
    EXPECT_EQ(ras.ComputeRasEraseStepTotal(1), 0);
}
