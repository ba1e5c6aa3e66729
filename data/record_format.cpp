/*
 * Decodes little-endian record bytes at fixed offsets and writes them as CSV text straight into
 * the caller's buffer. LayoutOfKind maps a kind index to a layout, and the layout selects the
 * record size, the header and the list of fields. FormatRecordLine takes its time column from a
 * CLocalTimeFormatter that the caller keeps from record to record, so the cached minute can be
 * reused. Header names and field order must change together, because the CSV reader finds its
 * columns by header name.
 */
#include "data/record_format.h"
#include "data/data_kinds.h"

#include <charconv>
#include <cstring>

namespace wd::data {

namespace {

// Building the value byte by byte works at odd addresses, which the records need: their time stamp
// may start at offset 1. Bytes 34 12 give 0x1234.
inline uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// The cast reads the same bits as two's complement, so FF FF becomes -1.
inline int16_t I16(const uint8_t *p) { return int16_t(U16(p)); }
inline uint32_t U32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t I32(const uint8_t *p) { return int32_t(U32(p)); }

// Appends ",<value>" and returns the new end.
inline char *Field(char *out, int64_t value)
{
    *out++ = ',';
    // No terminating zero is written. An int64 takes at most 20 characters, so the limit of 24
    // cannot be hit and the error code needs no check.
    return std::to_chars(out, out + 24, value).ptr;
}

inline void Two(char *out, int v)
{
    // Holds for 0 to 99 only; 7 becomes "07".
    out[0] = char('0' + v / 10);
    out[1] = char('0' + v % 10);
}

// The 18 names match the time stamp plus the 17 fields written for RecordLayout::Seconds, in the
// same order.
const char kHeaderSeconds[] =
    "Time_stamp,Average_pulse,Status_value,Status_level,Temperature,Humidity,Heat_index,Drop_flag,"
    "Max_heat_index,Battery_remain,Blood_index,BMA,Latitude,Longitude,Delta_h,PPI_1,PPI_2,PPI_3\n";
const char kHeaderSecondsCircumstance[] =
    "Time_stamp,Average_pulse,Status_value,Status_level,Temperature,Humidity,Heat_index,Drop_flag,"
    "Max_heat_index,Battery_remain,Blood_index,BMA,Latitude,Longitude,Delta_h,Circumstance value,"
    "Circumstance level,Reserved\n";
const char kHeaderMotion[] =
    "Time_stamp,Sequence,AcclX,AcclY,AcclZ,GyroX,GyroY,GyroZ,AcclX,AcclY,AcclZ,GyroX,GyroY,GyroZ,"
    "AcclX,AcclY,AcclZ,GyroX,GyroY,GyroZ,delta_h\n";
const char kHeaderUser[] = "Time_stamp,heat-index,reserved1,reserved2\n";
const char kHeaderRas[] = "Time_stamp,flag,code_no\n";

} // namespace

RecordLayout LayoutOfKind(int kindIndex)
{
    switch (kindIndex) {
    case 1: return RecordLayout::Motion;
    case 3: return RecordLayout::User;
    // Any index other than 1 and 3 gets the Seconds layout, including one out of range.
    default: return RecordLayout::Seconds;
    }
}

int RecordSize(RecordLayout layout)
{
    // These are the strides in storage, and they include tail bytes that are not printed: a
    // Seconds record is read up to byte 35 of its 40.
    switch (layout) {
    case RecordLayout::Seconds: return 40;
    case RecordLayout::Motion: return 52;
    case RecordLayout::User: return 8;
    case RecordLayout::Ras: return kRasRecordSize;
    }
    return 0;
}

int CLocalTimeFormatter::Format(uint32_t stamp, char *out)
{
    const int64_t t = stamp;
    // The 64-bit signed t lets the negative kNoMinute compare correctly against an unsigned stamp.
    if (t < m_minuteStart || t >= m_minuteStart + 60) {
        const time_t tt = time_t(t);
        struct tm lt {};
        if (!localtime_r(&tt, &lt)) {
            // The placeholder keeps the promised 19 characters, and dropping the cached minute
            // forces a fresh lookup for the next stamp.
            std::memcpy(out, "0000-00-00 00:00:00", 19);
            m_minuteStart = kNoMinute;
            return 19;
        }
        char *p = m_prefix;
        const int year = lt.tm_year + 1900;
        p = std::to_chars(p, p + 4, year).ptr; // four digits for every stamp a uint32 can carry
        *p++ = '-';
        Two(p, lt.tm_mon + 1), p += 2;
        *p++ = '-';
        Two(p, lt.tm_mday), p += 2;
        *p++ = ' ';
        Two(p, lt.tm_hour), p += 2;
        *p++ = ':';
        Two(p, lt.tm_min), p += 2;
        *p++ = ':';
        // Stepping back by the seconds gives the start of the minute: a stamp at second 37 stores
        // t - 37, and the following 22 stamps reuse the prefix.
        m_minuteStart = t - lt.tm_sec;
    }
    // The prefix has no terminating zero; its 17 characters plus two digits make the 19 returned.
    std::memcpy(out, m_prefix, 17);
    Two(out + 17, int(t - m_minuteStart));
    return 19;
}

const char *CsvHeader(int kindIndex, bool siMode)
{
    switch (LayoutOfKind(kindIndex)) {
    case RecordLayout::Motion: return kHeaderMotion;
    case RecordLayout::User: return kHeaderUser;
    default: return siMode ? kHeaderSecondsCircumstance : kHeaderSeconds;
    }
}

const char *RasCsvHeader() { return kHeaderRas; }

int FormatRecordLine(RecordLayout layout, const uint8_t *r, char *out, CLocalTimeFormatter &time)
{
    char *p = out;
    switch (layout) {
    case RecordLayout::Seconds:
        // The marker is tested before anything is written, so a return of 0 leaves out untouched.
        // User and Ras records have no such test and yield a line for any bytes.
        if (r[0] != 0xA6)
            return 0;
        p += time.Format(U32(r + 1), p);
        p = Field(p, r[5]);          // Average_pulse
        p = Field(p, r[6]);          // Status_value
        p = Field(p, r[7]);          // Status_level
        p = Field(p, I16(r + 8));    // Temperature
        p = Field(p, U16(r + 10));   // Humidity
        p = Field(p, r[12]);         // Heat_index
        // Signed, so a stored 0xFF is written as -1.
        p = Field(p, int8_t(r[13])); // Drop_flag
        p = Field(p, r[14]);         // Max_heat_index
        p = Field(p, r[15]);         // Battery_remain
        p = Field(p, I16(r + 16));   // Blood_index
        p = Field(p, U16(r + 18));   // BMA
        p = Field(p, I32(r + 20));   // Latitude
        p = Field(p, I32(r + 24));   // Longitude
        p = Field(p, I16(r + 28));   // Delta_h
        p = Field(p, U16(r + 30));   // PPI_1 / Circumstance value
        p = Field(p, U16(r + 32));   // PPI_2 / Circumstance level
        p = Field(p, U16(r + 34));   // PPI_3 / Reserved
        break;
    case RecordLayout::Motion:
        if (r[0] != 0xD6)
            return 0;
        p += time.Format(U32(r + 1), p);
        p = Field(p, U16(r + 5));    // Sequence
        // Eighteen 2-byte values fill bytes 7 to 42, which puts delta_h at 7 + 36 = 43.
        for (int i = 0; i < 18; ++i) // three samples of Accl XYZ, Gyro XYZ
            p = Field(p, I16(r + 7 + 2 * i));
        p = Field(p, I16(r + 43)); // delta_h
        break;
    case RecordLayout::User:
        p += time.Format(U32(r), p);
        p = Field(p, r[4]);
        p = Field(p, r[5]);
        p = Field(p, r[6]);
        break;
    case RecordLayout::Ras:
        p += time.Format(U32(r), p);
        p = Field(p, r[4]);       // flag
        p = Field(p, U16(r + 5)); // code_no
        break;
    }
    *p++ = '\n';
    // The text is not zero-terminated, so the caller has to use this length.
    return int(p - out);
}

std::string FormatTrailer(const std::string &serialNo, time_t closingTime)
{
    struct tm lt {};
    localtime_r(&closingTime, &lt);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &lt);
    // The serial number lands in the second comma-separated field, where CSecondsCsvReader::Load
    // picks it up.
    return kTrailerPrefix + serialNo + ",timestamp," + stamp + "\n";
}

std::string FileTimeStamp(time_t when)
{
    struct tm lt {};
    localtime_r(&when, &lt);
    char stamp[32];
    // Fourteen digits from year down to second, so names with the same serial number sort by time.
    strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &lt);
    return stamp;
}

} // namespace wd::data
