#pragma once
// The band's live stream records (0x6A data payloads) as plain values.
//
// While sensing runs (0x28) or while the band sends over Bluetooth (0x2A) it
// streams a 1-second reading (40 bytes, marker 0xA6, laid out like the stored
// 1-second record) every second and motion records (50 bytes, three 96 ms
// samples each) several times a second. Both views and wrendesk-cli decode
// them here.
#include <cstdint>
#include <optional>

namespace wd::sensing {

constexpr int kLiveSecondSize = 40;
constexpr uint8_t kLiveSecondMarker = 0xA6;
constexpr int kLiveMotionSize = 50;
constexpr int kMotionSamplesPerRecord = 3;

struct LiveSecondRecord {
    uint32_t time = 0; // seconds since 1970 UTC
    uint8_t averagePulse = 0;
    uint8_t statusValue = 0;
    uint8_t statusLevel = 0;
    int16_t temperature = 0; // hundredths of a degree
    uint16_t humidity = 0;   // hundredths of a percent
    uint8_t heatIndex = 0;
    int8_t dropFlag = 0;
    uint8_t maxHeatIndex = 0;
    uint8_t batteryRemain = 0;
    int16_t bloodIndex = 0;
    uint16_t bma = 0;
    int32_t latitude = 0;   // 1e-7 degrees
    int32_t longitude = 0;  // 1e-7 degrees
    int16_t deltaH = 0;     // tenths of a metre
    uint16_t extra[3] = {}; // PPI_1..3, or circumstance value/level/reserved
};

// The 1-second reading, or nothing when the payload is not 40 bytes starting
// with the marker 0xA6.
std::optional<LiveSecondRecord> DecodeLiveSecond(const uint8_t *payload, int length);

// One motion sample: eight int16 in this order.
enum MotionField { kSequence, kAcclX, kAcclY, kAcclZ, kGyroX, kGyroY, kGyroZ, kDeltaH, kMotionFieldCount };
struct MotionSample {
    int16_t value[kMotionFieldCount] = {};
};

// Turns a 50-byte motion record into its three samples (they share the
// sequence number and the altitude difference). `previousSequence` is the
// stream's last sequence number, kept by whoever reads that band's stream (a
// live view, the CLI's writer): a nonzero sequence that does not follow it
// (modulo 65536) writes "sequence error: before=%d, now = %d" to the log, and
// it becomes the new previous one. The data is used either way.
void UnpackMotionRecord(const uint8_t *record, MotionSample out[kMotionSamplesPerRecord], uint16_t &previousSequence);

} // namespace wd::sensing
