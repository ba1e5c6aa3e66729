// Payloads of the clock, serial number, tag and Advertise commands, the 0x6C
// reply and the key filters of the identity edits.
#include "params/edit_key_filter.h"
#include "params/identity_records.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace wd::identity;

namespace {
// Copies the record into a byte array, so that a failed comparison prints readable hex.
QByteArray Bytes(const ClockRecord &r) { return QByteArray(reinterpret_cast<const char *>(r.data()), int(r.size())); }
} // namespace

TEST(ClockRecord, RangeAtBothEndsAndPcClockBefore2024)
{
    ClockRecord r{};
    // The zone is given explicitly, so the results do not depend on the PC running the test.
    const QTimeZone tokyo("Asia/Tokyo");
    // The accepted span runs from 2024-01-01 00:00:00 to 2037-12-31 23:59:59, both included; one
    // second outside either end is refused.
    EXPECT_FALSE(ClockRecordFromPcTime(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), tokyo), r));
    EXPECT_TRUE(ClockRecordFromPcTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0), tokyo), r));
    EXPECT_TRUE(ClockRecordFromPcTime(QDateTime(QDate(2037, 12, 31), QTime(23, 59, 59), tokyo), r));
    EXPECT_FALSE(ClockRecordFromPcTime(QDateTime(QDate(2038, 1, 1), QTime(0, 0, 0), tokyo), r));

    // With the PC at 2023-12-31 the entered 2024-01-01 00:00 is accepted.
    EXPECT_EQ(ClockRecordFromEntry(QDate(2024, 1, 1), 0, 0, 0, -540, r), ClockEntryResult::Ok);
    EXPECT_EQ(ClockRecordFromEntry(QDate(2023, 12, 31), 23, 59, 0, -540, r), ClockEntryResult::OutOfRange);
    EXPECT_EQ(ClockRecordFromEntry(QDate(2038, 1, 1), 0, 0, 0, -540, r), ClockEntryResult::OutOfRange);
    // A default QDate is invalid and is reported as out of range, not as a separate error.
    EXPECT_EQ(ClockRecordFromEntry(QDate(), 0, 0, 0, -540, r), ClockEntryResult::OutOfRange);
}

TEST(ClockRecord, EnteredTimeChecksFieldsInOrderAndSendsSecondZero)
{
    ClockRecord r{};
    // All three time fields are wrong at first and are then put right one by one, so each result
    // shows which check comes first: hour, minute, second.
    EXPECT_EQ(ClockRecordFromEntry(QDate(2026, 5, 1), 24, 60, 60, 0, r), ClockEntryResult::BadHour);
    EXPECT_EQ(ClockRecordFromEntry(QDate(2026, 5, 1), 23, 60, 60, 0, r), ClockEntryResult::BadMinute);
    EXPECT_EQ(ClockRecordFromEntry(QDate(2026, 5, 1), 23, 59, 60, 0, r), ClockEntryResult::BadSecond);
    // The hidden second edit holds the PC's second; the band gets 0.
    ASSERT_EQ(ClockRecordFromEntry(QDate(2026, 5, 1), 23, 59, 42, -540, r), ClockEntryResult::Ok);
    // 2026 is 0x07EA, stored as ea 07; 17 and 3b are 23 and 59 in hex.
    EXPECT_EQ(Bytes(r).toHex(' '), QByteArray("ea 07 05 01 17 3b 00 e4 fd"));
}

TEST(ClockRecord, BiasOfTheZoneIncludingDaylightTime)
{
    const QTimeZone tokyo("Asia/Tokyo");
    const QDateTime jp(QDate(2026, 7, 1), QTime(9, 30, 15), tokyo);
    // Local time is nine hours ahead of UTC, and the bias is what must be added to local time to
    // get UTC, hence the minus.
    EXPECT_EQ(PcBiasMinutes(jp), -540);
    ClockRecord r{};
    ASSERT_TRUE(ClockRecordFromPcTime(jp, r));
    // The last time byte is 0f, second 15: a record made from the PC clock keeps its second,
    // unlike an entered time.
    EXPECT_EQ(Bytes(r).toHex(' '), QByteArray("ea 07 07 01 09 1e 0f e4 fd"));

    const QTimeZone berlin("Europe/Berlin");
    // Berlin is one hour ahead in winter and two in summer, so the bias has to be worked out for
    // the given date and not once per zone.
    EXPECT_EQ(PcBiasMinutes(QDateTime(QDate(2026, 1, 15), QTime(12, 0), berlin)), -60);
    EXPECT_EQ(PcBiasMinutes(QDateTime(QDate(2026, 7, 15), QTime(12, 0), berlin)), -120);
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(ClockRecordFromPcTime(QDateTime(QDate(2026, 7, 15), QTime(12, 0), newYork), r));
    // A zone west of Greenwich gives a positive bias, low byte first: f0 00.
    EXPECT_EQ(r[7] | r[8] << 8, 240); // EDT: UTC = local + 4 h
}

TEST(BandText, SerialAndTagFields)
{
    // 14 characters fill the field completely and leave no room for a terminating zero.
    EXPECT_EQ(SerialPayload(QStringLiteral("ABCDEFGHIJKLMN")), QByteArray("ABCDEFGHIJKLMN"));
    EXPECT_EQ(SerialPayload(QStringLiteral("WR2-0001")), QByteArray("WR2-0001") + QByteArray(6, '\0'));
    EXPECT_EQ(TagPayload(QStringLiteral("TAG-1234567")), QByteArray("TAG-1234567") + QByteArray(9, '\0'));
    // Too long for the field with its zero: nothing of it is sent.
    EXPECT_EQ(SerialPayload(QStringLiteral("ABCDEFGHIJKLMNO")), QByteArray(14, '\0'));

    EXPECT_TRUE(IsNlsText(QStringLiteral("AB-12,.;"), 11));
    // 12 characters against a maximum of 11.
    EXPECT_FALSE(IsNlsText(QStringLiteral("123456789012"), 11));
    EXPECT_FALSE(IsNlsText(QStringLiteral("タグ"), 11));
    EXPECT_TRUE(NlsAcceptsKey(QLatin1Char('~')));
    EXPECT_TRUE(NlsAcceptsKey(QChar(0x08)));
    // 0xE9 fits into one Latin-1 byte but is refused as well: printable characters must be ASCII.
    // Backspace passes because editing needs it.
    EXPECT_FALSE(NlsAcceptsKey(QChar(0xE9)));
    EXPECT_FALSE(NlsAcceptsKey(QChar(0x30BF)));
}

TEST(Advertise, UuidFieldsAndKeyFilter)
{
    // Reading stops at the first character that is not a hex digit: "a.5" gives 0A, and "." gives
    // 0 because no digit comes before it.
    EXPECT_EQ(UuidFieldByte(QStringLiteral("7")), 0x07);
    EXPECT_EQ(UuidFieldByte(QStringLiteral("ff")), 0xFF);
    EXPECT_EQ(UuidFieldByte(QStringLiteral(".")), 0x00);
    EXPECT_EQ(UuidFieldByte(QStringLiteral("a.5")), 0x0A);
    for (QChar c : QStringLiteral("09afAF."))
        EXPECT_TRUE(UuidAcceptsKey(c)) << QString(c).toStdString();
    EXPECT_TRUE(UuidAcceptsKey(QChar(0x08)));
    for (QChar c : QStringLiteral("gG -x,"))
        EXPECT_FALSE(UuidAcceptsKey(c)) << QString(c).toStdString();
}

TEST(Advertise, ChecksInOrderAndRecordLayout)
{
    AdvertiseInput in;
    in.uuid = QStringList(16, QStringLiteral("00"));
    in.id = 131071;
    in.power = -128;
    EXPECT_EQ(CheckAdvertise(in), AdvertiseCheck::Ok);
    in.id = 131072;
    in.power = 128;
    // ID, UUID and power are now all wrong. Correcting them one at a time shows the order in which
    // they are checked.
    in.uuid[3].clear();
    EXPECT_EQ(CheckAdvertise(in), AdvertiseCheck::BadId);
    in.id = 5;
    int field = -1;
    // The optional second argument receives the index of the empty field, so that a caller can
    // point at it.
    EXPECT_EQ(CheckAdvertise(in, &field), AdvertiseCheck::EmptyUuid);
    EXPECT_EQ(field, 3);
    in.uuid[3] = QStringLiteral("7");
    // 128 does not fit into a signed byte, whereas -128 passed above.
    EXPECT_EQ(CheckAdvertise(in), AdvertiseCheck::BadPower);

    in.id = 131071;
    in.change = true;
    in.power = -128;
    in.uuid[0] = QStringLiteral("ff");
    in.uuid[1] = QStringLiteral(".");
    const AdvertiseRecord r = BuildAdvertiseRecord(in);
    // Four ID bytes, the change flag, 16 UUID bytes, the power at index 21 and eight zeros: 30 in
    // all. The "7" at UUID index 3 lands at byte 5 + 3 = 8.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(r.data()), 30).toHex(' '),
              QByteArray("ff ff 01 00 01 ff 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00 80 "
                         "00 00 00 00 00 00 00 00"));
    in.change = false;
    EXPECT_EQ(BuildAdvertiseRecord(in)[4], 0);
}

TEST(Advertise, PowerEditTakesMinusAndThreeDigitsOnly)
{
    const EditExSettings power{2, true, 0, false};
    // As with the other edits, limit 2 lets three digits in, and the minus is not counted.
    EXPECT_TRUE(EditExAcceptsKey(power, QStringLiteral("-12"), 3, 3, QLatin1Char('8')));
    EXPECT_FALSE(EditExAcceptsKey(power, QStringLiteral("-128"), 4, 4, QLatin1Char('0')));
    // The ID edit (limit 5) reaches six characters: 131071.
    const EditExSettings id{5, false, 0, false};
    EXPECT_TRUE(EditExAcceptsKey(id, QStringLiteral("13107"), 5, 5, QLatin1Char('1')));
    EXPECT_FALSE(EditExAcceptsKey(id, QStringLiteral("131071"), 6, 6, QLatin1Char('1')));
}

TEST(TagReply, DecodeAndUuidTexts)
{
    uint8_t p[40] = {};
    p[0] = 0xFF;
    p[1] = 0xFF;
    p[2] = 0x01;
    // Fills bytes 4 to 14, the whole symbol field. The decoder has to stop by length, or the "X"
    // after it would end up in the tag.
    std::memcpy(p + 4, "ABCDEFGHIJK", 11); // 11 bytes, no terminator
    p[15] = 'X';                           // not part of the symbol
    // Multiples of 17 have two equal hex digits, 00, 11 up to FF, so a field read from the wrong
    // offset shows at once: index 10 must be AA.
    for (int i = 0; i < 16; ++i)
        p[17 + i] = uint8_t(i * 17);
    p[33] = 0xC5;
    const TagReply r = DecodeTagReply(p, sizeof p);
    EXPECT_EQ(r.advertiseId, 131071u);
    EXPECT_EQ(r.tag, QStringLiteral("ABCDEFGHIJK"));
    // 0xC5 is 197, and 197 - 256 = -59 as a signed byte.
    EXPECT_EQ(r.power, -59);
    const QStringList texts = UuidFieldTexts(r.uuid);
    EXPECT_EQ(texts.first(), QStringLiteral("00"));
    EXPECT_EQ(texts.last(), QStringLiteral("FF"));
    EXPECT_EQ(texts.at(10), QStringLiteral("AA"));

    QStringList fields;
    // The hyphens are skipped; the 32 hex digits left give 16 fields, in upper case.
    EXPECT_TRUE(ParseUuidHex32(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"), fields));
    EXPECT_EQ(fields.at(15), QStringLiteral("FF"));
    EXPECT_FALSE(ParseUuidHex32(QStringLiteral("0011"), fields));
    // The right length but no hex digits, so the length alone is not enough.
    EXPECT_FALSE(ParseUuidHex32(QString(32, QLatin1Char('g')), fields));
}
