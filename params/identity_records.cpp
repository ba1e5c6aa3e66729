/*
 * Converts between the program's values and the byte layouts exchanged with the band, and holds
 * the input rules that go with them. The clock functions check a date and time and pack them with
 * the PC's bias; the text functions filter and pad the serial number and tag. The advertising
 * functions check and pack an ID, UUID and power, and unpack them from a reply. The functions keep
 * no state between calls, and the Build functions do no checking themselves, so the matching check
 * has to come first.
 */
#include "params/identity_records.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <algorithm>
#include <cstring>

namespace wd::identity {

namespace {
// Low byte first on any host: 2024 (0x07E8) becomes E8 07.
void PutLe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}
// Compares ASCII ranges because QChar::isDigit would also accept the digits of other scripts.
bool IsHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}
} // namespace

// ------------------------------------------------------------------ clock

QDateTime ClockRangeFirst() { return QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)); }
QDateTime ClockRangeLast() { return QDateTime(QDate(2037, 12, 31), QTime(23, 59, 59)); }

bool IsInClockRange(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return false;
    // Compared as calendar values: a local time skipped by a daylight change
    // is still a valid clock setting for the band.
    if (date < QDate(2024, 1, 1) || date > QDate(2037, 12, 31))
        return false;
    return true; // every time of day of an in-range date lies within the range
}

QString ClockRangeText()
{
    return QCoreApplication::translate("WrenDesk", "時刻設定範囲：2024年1月1日 0:00:00 ～ 2037年12月31日 23:59:59");
}

// Negated because the bias is UTC minus local time: Japan's offset of 32400 seconds gives -32400 /
// 60 = -540.
int16_t PcBiasMinutes(const QDateTime &at)
{
    // offsetFromUtc is local minus UTC and already holds the daylight part
    // when daylight time is in force at that moment.
    return int16_t(-at.offsetFromUtc() / 60);
}

// Layout: year in bytes 0-1, then month, day, hour, minute and second in one byte each, bias in
// bytes 7-8. The cast to uint16_t keeps the two's complement bits, so a bias of -540 is stored as
// 0xFDE4, bytes E4 FD.
ClockRecord BuildClockRecord(const QDate &date, const QTime &time, int16_t bias)
{
    ClockRecord r{};
    PutLe16(r.data(), uint16_t(date.year()));
    r[2] = uint8_t(date.month());
    r[3] = uint8_t(date.day());
    r[4] = uint8_t(time.hour());
    r[5] = uint8_t(time.minute());
    r[6] = uint8_t(time.second());
    PutLe16(r.data() + 7, uint16_t(bias));
    return r;
}

bool ClockRecordFromPcTime(const QDateTime &now, ClockRecord &out)
{
    if (!IsInClockRange(now.date(), now.time()))
        return false;
    out = BuildClockRecord(now.date(), now.time(), PcBiasMinutes(now));
    return true;
}

// The checks run in the order hour, minute, second, date, and the first failure is the one
// reported. `out` is written only on Ok.
ClockEntryResult ClockRecordFromEntry(const QDate &date, unsigned hour, unsigned minute, unsigned second, int16_t bias,
                                      ClockRecord &out)
{
    if (hour > 23)
        return ClockEntryResult::BadHour;
    if (minute > 59)
        return ClockEntryResult::BadMinute;
    if (second > 59)
        return ClockEntryResult::BadSecond;
    const QTime time(int(hour), int(minute), 0);
    if (!IsInClockRange(date, time))
        return ClockEntryResult::OutOfRange;
    out = BuildClockRecord(date, time, bias);
    return ClockEntryResult::Ok;
}

// ------------------------------------------------------ serial number, tag

QByteArray BandTextPayload(const QString &text, int field, int fit)
{
    QByteArray out(field, '\0');
    const QByteArray bytes = text.toLocal8Bit();
    // `fit` is one more than `field` for both callers, so a text may fill the field with no zero
    // after it: 14 bytes fit a serial number (14 + 1 <= 15), while 15 bytes leave the payload all
    // zero instead of cut short.
    if (bytes.size() + 1 <= fit)
        std::memcpy(out.data(), bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), field)));
    return out;
}

bool NlsAcceptsKey(QChar key) { return key.unicode() < 128; }

bool IsNlsText(const QString &text, int maxChars)
{
    if (text.size() > maxChars)
        return false;
    // Stricter than the key filter alone: control characters are below 128 but not printable, so
    // they are refused here.
    for (QChar c : text)
        if (!NlsAcceptsKey(c) || !c.isPrint())
            return false;
    return true;
}

// ------------------------------------------------------------ Advertise ID

bool UuidAcceptsKey(QChar key) { return IsHexDigit(key) || key == QChar(0x08) || key == QLatin1Char('.'); }

uint8_t UuidFieldByte(const QString &text)
{
    unsigned value = 0;
    for (QChar c : text) {
        if (!IsHexDigit(c))
            break;
        // Long texts may wrap around, but the low eight bits stay right: "1FF" gives 0x1FF and
        // returns 0xFF.
        value = value * 16 + unsigned(QString(c).toUInt(nullptr, 16));
    }
    return uint8_t(value & 0xFF);
}

AdvertiseCheck CheckAdvertise(const AdvertiseInput &in, int *field)
{
    if (in.id < 0 || in.id > qint64(kAdvertiseIdMax))
        return AdvertiseCheck::BadId;
    for (int i = 0; i < kUuidFields; ++i) {
        // A list shorter than 16 entries counts as having empty fields from its end on. A lone "."
        // is not empty, so it passes and is later packed as 0.
        if (i >= in.uuid.size() || in.uuid.at(i).isEmpty()) {
            if (field)
                *field = i;
            return AdvertiseCheck::EmptyUuid;
        }
    }
    if (in.power < -128 || in.power > 127)
        return AdvertiseCheck::BadPower;
    return AdvertiseCheck::Ok;
}

// Layout: ID in bytes 0-3 with the low byte first, change flag in 4, UUID in 5-20, power in 21,
// the rest zero. ID 131071 (0x1FFFF) gives FF FF 01 00, and a power of -59 gives 0xC5.
AdvertiseRecord BuildAdvertiseRecord(const AdvertiseInput &in)
{
    AdvertiseRecord r{};
    const uint32_t id = uint32_t(in.id);
    for (int i = 0; i < 4; ++i)
        r[size_t(i)] = uint8_t(id >> (8 * i));
    r[4] = in.change ? 1 : 0;
    for (int i = 0; i < kUuidFields && i < in.uuid.size(); ++i)
        r[size_t(5 + i)] = UuidFieldByte(in.uuid.at(i));
    r[21] = uint8_t(int8_t(in.power));
    return r;
}

TagReply DecodeTagReply(const uint8_t *p, int length)
{
    uint8_t buf[34] = {};
    // The clamp keeps the copy inside the buffer, and a short reply reads as if padded with zeros,
    // so the fixed offsets below always hit initialised bytes.
    std::memcpy(buf, p, size_t(std::clamp(length, 0, 34)));
    TagReply r;
    r.advertiseId = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    int n = 0;
    // The tag takes up to 11 bytes from offset 4 and may fill them without a terminating zero,
    // hence the bounded count instead of a string function.
    while (n < 11 && buf[4 + n] != 0)
        ++n;
    r.tag = QString::fromLocal8Bit(reinterpret_cast<const char *>(buf + 4), n);
    std::memcpy(r.uuid.data(), buf + 17, 16);
    r.power = int8_t(buf[33]);
    return r;
}

QStringList UuidFieldTexts(const std::array<uint8_t, 16> &uuid)
{
    QStringList out;
    for (uint8_t b : uuid)
        out << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

// Dashes are dropped wherever they stand, so the usual 8-4-4-4-12 form is accepted. `fields` is
// cleared only after the checks, and a refused text leaves it unchanged.
bool ParseUuidHex32(const QString &hex, QStringList &fields)
{
    QString digits = hex;
    digits.remove(QLatin1Char('-'));
    if (digits.size() != 32)
        return false;
    for (QChar c : digits)
        if (!IsHexDigit(c))
            return false;
    fields.clear();
    for (int i = 0; i < 32; i += 2)
        fields << digits.mid(i, 2).toUpper();
    return true;
}

} // namespace wd::identity
