#pragma once
// The band's identity, clock and advertising payloads, and the key filters of
// the identity edits, kept free of widgets so that the views, wrendesk-cli
// and the tests share one set of rules.
//   0x07 set clock       ClockRecord (9 bytes)
//   0x0B set serial      14 bytes of text, zero-padded
//   0x2B set tag         20 bytes of text, zero-padded
//   0x27 set Advertise   AdvertiseRecord (30 bytes)
//   0x6C reply           tag, Advertise ID, UUID and power (first 34 bytes)
#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "app/band_state.h"

namespace wd::identity {

// ------------------------------------------------------------------ clock

using ClockRecord = std::array<uint8_t, 9>;

// The band's calendar: 2024-01-01 00:00:00 to 2037-12-31 23:59:59, local time.
QDateTime ClockRangeFirst();
QDateTime ClockRangeLast();
bool IsInClockRange(const QDate &date, const QTime &time);
// "時刻設定範囲：2024年1月1日 0:00:00 ～ 2037年12月31日 23:59:59"
QString ClockRangeText();

// The PC's bias in minutes at `at` (UTC = local time + bias): Japan -540, a
// zone one hour east of UTC -60 in winter and -120 while daylight time is in
// force.
int16_t PcBiasMinutes(const QDateTime &at);

ClockRecord BuildClockRecord(const QDate &date, const QTime &time, int16_t bias);

// The PC-time button: `now` is the PC's local time. Out of range: false.
bool ClockRecordFromPcTime(const QDateTime &now, ClockRecord &out);

// The entered-time button: date, hour and minute from the controls; the band
// always gets second 0. The second edit is checked though never sent.
enum class ClockEntryResult { Ok, BadHour, BadMinute, BadSecond, OutOfRange };
ClockEntryResult ClockRecordFromEntry(const QDate &date, unsigned hour, unsigned minute, unsigned second, int16_t bias,
                                      ClockRecord &out);

// ------------------------------------------------------ serial number, tag

constexpr int kSerialMaxChars = 14; // CEditNLS limit of the serial number edit
constexpr int kTagMaxChars = 11;    // CEditNLS limit of the tag edit
constexpr int kSerialField = 14;    // payload of 0x0B
constexpr int kTagField = 20;       // payload of 0x2B

// The text in the local 8-bit encoding, a zero after it when shorter than
// the field, every further byte zero. Converted only when the text and its
// terminating zero fit in `fit` bytes (15 for 0x0B, 21 for 0x2B); otherwise
// the field stays all zero.
QByteArray BandTextPayload(const QString &text, int field, int fit);
inline QByteArray SerialPayload(const QString &sn) { return BandTextPayload(sn, kSerialField, 15); }
inline QByteArray TagPayload(const QString &tag) { return BandTextPayload(tag, kTagField, 21); }

// CEditNLS: a typed character below 128 goes in, any other is dropped.
bool NlsAcceptsKey(QChar key);
// Text a CEditNLS edit of `maxChars` could hold (the command-line checks).
bool IsNlsText(const QString &text, int maxChars);

// ------------------------------------------------------------ Advertise ID

constexpr uint32_t kAdvertiseIdMax = 131071;
constexpr int kUuidFields = 16;
constexpr int kUuidGroups[] = {5, 3, 2, 2, 4}; // fields per group on screen, separated by "－"

using AdvertiseRecord = std::array<uint8_t, 30>;

// CEditUUID: digits, a-f, A-F, backspace and "." go in; every other key is dropped.
bool UuidAcceptsKey(QChar key);
// The low byte of the text read as hexadecimal; reading stops at the first
// character that is not a hexadecimal digit ("7" 0x07, "ff" 0xFF, "." 0).
uint8_t UuidFieldByte(const QString &text);

struct AdvertiseInput {
    qint64 id = 0;       // 0-131071
    bool change = false; // "UUID & Power Change Flag"
    QStringList uuid;    // 16 field texts in screen order
    int power = 0;       // dB at 1 m, -128-127
};

enum class AdvertiseCheck { Ok, BadId, EmptyUuid, BadPower };
// In the order the view checks: ID, first empty UUID field (its index in
// `field`), power.
AdvertiseCheck CheckAdvertise(const AdvertiseInput &in, int *field = nullptr);
AdvertiseRecord BuildAdvertiseRecord(const AdvertiseInput &in);

// Reply 0x6C, first 34 bytes.
struct TagReply {
    uint32_t advertiseId = 0;
    QString tag;
    std::array<uint8_t, 16> uuid{};
    int8_t power = 0;
};
TagReply DecodeTagReply(const uint8_t *payload, int length);
// The UUID as the sixteen edits show it: two upper-case hexadecimal digits each.
QStringList UuidFieldTexts(const std::array<uint8_t, 16> &uuid);
// 32 hexadecimal digits (dashes ignored) into sixteen field texts; false if
// the text is anything else.
bool ParseUuidHex32(const QString &hex, QStringList &fields);

// ------------------------------------------------------- one band's requests

// What the band session's identity and clock requests send to one band
// (CBandSession::SetClock, SetSerial, SetTag, SetAdvertiseId fill it before
// they post the command), and the band's kept 0x6C reply. It hangs on the
// band's state and lives as long as the session.
struct BandIdentity {
    ClockRecord clock{};
    AdvertiseRecord advertise{};
    std::array<uint8_t, 34> tagReply{};
    QString newSerialNo; // at most 14 bytes in the local 8-bit encoding
    QString newTag;      // at most 20 bytes
};
inline BandIdentity &IdentityOf(CBandState &band) { return band.Attached<BandIdentity>(); }

} // namespace wd::identity
