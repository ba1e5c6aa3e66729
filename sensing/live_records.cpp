/*
 * Unpacks the band's little-endian live payloads into plain structs. The 1-second reading is
 * checked for size and marker before any field is read, while the motion unpacker checks nothing,
 * so its caller must first make sure of 50 readable bytes. Both read through the same three byte
 * helpers, and the only state carried between calls is the sequence number the caller passes in.
 */
#include "sensing/live_records.h"

#include "app/log.h"

namespace wd::sensing {

namespace {

// Low byte first, so the bytes 34 12 give 0x1234, whatever the host's own byte order or the
// alignment of p.
inline uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline int16_t I16(const uint8_t *p) { return int16_t(U16(p)); }
inline uint32_t U32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Only the user-interface thread unpacks motion records.

} // namespace

std::optional<LiveSecondRecord> DecodeLiveSecond(const uint8_t *p, int length)
{
    if (length != kLiveSecondSize || !p || p[0] != kLiveSecondMarker)
        return std::nullopt;
    LiveSecondRecord r;
    r.time = U32(p + 1);
    r.averagePulse = p[5];
    r.statusValue = p[6];
    r.statusLevel = p[7];
    r.temperature = I16(p + 8);
    r.humidity = U16(p + 10);
    r.heatIndex = p[12];
    r.dropFlag = int8_t(p[13]);
    r.maxHeatIndex = p[14];
    r.batteryRemain = p[15];
    r.bloodIndex = I16(p + 16);
    r.bma = U16(p + 18);
    r.latitude = int32_t(U32(p + 20));
    r.longitude = int32_t(U32(p + 24));
    r.deltaH = I16(p + 28);
    for (int i = 0; i < 3; ++i)
        r.extra[i] = U16(p + 30 + 2 * i);
    return r;
}

void UnpackMotionRecord(const uint8_t *p, MotionSample out[kMotionSamplesPerRecord], uint16_t &previousSequence)
{
    const uint16_t sequence = U16(p + 4);
    const int16_t deltaH = I16(p + 42);
    for (int s = 0; s < kMotionSamplesPerRecord; ++s) {
        // Each sample takes 12 bytes, six int16 axes, so the three start at 6, 18 and 30 and end
        // just before the shared deltaH at 42.
        const uint8_t *q = p + 6 + 12 * s;
        MotionSample &m = out[s];
        m.value[kSequence] = int16_t(sequence);
        for (int a = 0; a < 6; ++a)
            m.value[kAcclX + a] = I16(q + 2 * a);
        m.value[kDeltaH] = deltaH;
    }
    // Zero is accepted after any number. With 7 before, 9 is logged and 10 is then expected.
    if (sequence != 0 && sequence != uint16_t(previousSequence + 1))
        LogPrintf("sequence error: before=%d, now = %d\r\n", int(previousSequence), int(sequence));
    previousSequence = sequence;
}


} // namespace wd::sensing
