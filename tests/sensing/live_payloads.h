/*
 * Lays out three kinds of record byte by byte, so that decoders can be fed without a device. They
 * differ in length and marker: 40 bytes starting with 0xA6, 50 bytes without a marker, and 18
 * bytes starting with 0x71. Each begins zero-filled, and bytes that no field covers stay zero.
 */
#pragma once
// Builders for the band's live payloads (0x6A data) used by the sensing tests.
#include <QByteArray>
#include <cstdint>
#include <initializer_list>

namespace wdtest {

// The buffer must already reach offset + size. Shifting the unsigned value keeps two's complement,
// so -25 in two bytes becomes E7 FF.
inline void PutLe(QByteArray &b, int offset, int64_t v, int size)
{
    for (int i = 0; i < size; ++i)
        b[offset + i] = char(uint8_t(uint64_t(v) >> (8 * i)));
}

// Scaled integers: temperature 2599 reads as 25.99 and deltaH -25 as -2.5. Tests expect texts made
// from these defaults.
struct SecondFields {
    uint32_t time = 1785711600;
    uint8_t pulse = 72, statusValue = 3, statusLevel = 1;
    int16_t temperature = 2599;
    uint16_t humidity = 6050;
    uint8_t heat = 2;
    int8_t drop = 0;
    uint8_t maxHeat = 3, battery = 88;
    int32_t latitude = 356812345, longitude = 1397671234;
    int16_t deltaH = -25;
};

inline QByteArray LiveSecond(const SecondFields &f = {})
{
    QByteArray b(40, '\0');
    b[0] = char(0xA6);
    PutLe(b, 1, f.time, 4);
    b[5] = char(f.pulse);
    b[6] = char(f.statusValue);
    b[7] = char(f.statusLevel);
    PutLe(b, 8, f.temperature, 2);
    PutLe(b, 10, f.humidity, 2);
    b[12] = char(f.heat);
    b[13] = char(f.drop);
    b[14] = char(f.maxHeat);
    b[15] = char(f.battery);
    PutLe(b, 20, f.latitude, 4);
    PutLe(b, 24, f.longitude, 4);
    PutLe(b, 28, f.deltaH, 2);
    return b;
}

// Sample s gets axis a = base + 10 * s + a (AcclX..GyroZ).
inline QByteArray LiveMotion(uint16_t sequence, int base = 100, int16_t deltaH = 37)
{
    QByteArray b(50, '\0');
    PutLe(b, 4, sequence, 2);
    for (int s = 0; s < 3; ++s)
        for (int a = 0; a < 6; ++a)
            PutLe(b, 6 + 12 * s + 2 * a, base + 10 * s + a, 2);
    // Three samples of six 2-byte values fill bytes 6 to 41, so this field follows directly.
    PutLe(b, 42, deltaH, 2);
    return b;
}

inline QByteArray Notification(uint32_t time, uint8_t level, uint8_t heat, int32_t lat, int32_t lon)
{
    QByteArray b(18, '\0');
    b[0] = char(0x71);
    PutLe(b, 1, time, 4);
    b[5] = char(level);
    b[6] = char(heat);
    PutLe(b, 7, lat, 4);
    PutLe(b, 11, lon, 4);
    return b;
}

// The pointer is valid only while b lives unchanged; a temporary lasts until the end of the
// calling expression.
inline const uint8_t *Bytes(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

} // namespace wdtest
