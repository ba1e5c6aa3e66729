/*
 * Builds fixed-size records by writing low-byte-first fields into a zeroed buffer, each numeric
 * field a constant or a simple function of the arguments, so a test can recompute the value it
 * expects.
 */
#pragma once
// Builders of the band's stored records for the stored-data tests.
#include <cstdint>
#include <vector>

namespace wdtest {

// Keeps the low 16 bits, so -1 is stored as FF FF; `v` must already reach `at + 1`.
inline void Put16(std::vector<uint8_t> &v, size_t at, int value)
{
    v[at] = uint8_t(value);
    v[at + 1] = uint8_t(value >> 8);
}
// The 64-bit parameter takes both unsigned stamps and negative coordinates without loss.
inline void Put32(std::vector<uint8_t> &v, size_t at, int64_t value)
{
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// 1-second / 1-minute record whose fields are derived from `i`.
inline std::vector<uint8_t> SecondsRecord(uint32_t stamp, int i, uint8_t marker = 0xA6)
{
    std::vector<uint8_t> r(40, 0);
    r[0] = marker;
    Put32(r, 1, stamp);
    r[5] = uint8_t(60 + i % 100);      // Average_pulse
    r[6] = uint8_t(i % 7);             // Status_value
    r[7] = uint8_t(i % 3);             // Status_level
    Put16(r, 8, 2500 - i);             // Temperature (may go negative)
    Put16(r, 10, 5000 + i);            // Humidity
    r[12] = uint8_t(i % 5);            // Heat_index
    r[13] = uint8_t(i % 2 ? 0xFF : 1); // Drop_flag -1 / 1
    r[14] = 9;
    // Cycles from 100 down to 1, never reaching 0.
    r[15] = uint8_t(100 - i % 100);
    Put16(r, 16, -i);              // Blood_index
    Put16(r, 18, 65535 - i);       // BMA
    Put32(r, 20, 356812345 + i);   // Latitude
    Put32(r, 24, -1397654321 - i); // Longitude
    Put16(r, 28, -(i % 50));       // Delta_h
    Put16(r, 30, i);
    Put16(r, 32, i + 1);
    Put16(r, 34, i + 2);
    return r;
}

inline std::vector<uint8_t> MotionRecord(uint32_t stamp, int seq, uint8_t marker = 0xD6)
{
    std::vector<uint8_t> r(52, 0);
    r[0] = marker;
    Put32(r, 1, stamp);
    Put16(r, 5, seq);
    // Fills bytes 7 to 42: with `seq` 5 the values run from -905 to 795.
    for (int k = 0; k < 18; ++k)
        Put16(r, size_t(7 + 2 * k), (k - 9) * 100 - seq);
    Put16(r, 43, -seq);
    return r;
}

// Unlike the other records, this one has no marker, so the stamp starts at byte 0.
inline std::vector<uint8_t> UserRecord(uint32_t stamp, int heat)
{
    std::vector<uint8_t> r(8, 0);
    Put32(r, 0, stamp);
    r[4] = uint8_t(heat);
    r[5] = 1;
    r[6] = 2;
    r[7] = 0xEE;
    return r;
}

// `r` must not be `to` itself, as insert cannot take its own vector's range.
inline void Append(std::vector<uint8_t> &to, const std::vector<uint8_t> &r) { to.insert(to.end(), r.begin(), r.end()); }

} // namespace wdtest
