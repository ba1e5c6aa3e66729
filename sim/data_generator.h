#pragma once
// What the simulated band has measured: a work shift in summer heat on a
// building site, generated deterministically from a seed so that a test can
// predict every byte the band will hand out.
//
// The same WorkShift drives both the stored data (generated once, at start)
// and the live stream (stepped in real time), so live values look like the
// continuation of what is in storage.
#include <QByteArray>
#include <QJsonObject>

#include <array>
#include <cstdint>
#include <vector>

namespace wd::sim {

// Storage kinds as the band numbers them. Index = position in the storage
// information table; code = what the host puts in content/end/erase requests.
constexpr int kKindCount = 4;
constexpr std::array<uint8_t, kKindCount> kKindCodes = {0, 1, 2, 4};
constexpr std::array<int, kKindCount> kKindRecordSizes = {40, 52, 40, 8};
constexpr uint8_t kRasKindCode = 3;
constexpr int kRasRecordSize = 8;

constexpr uint8_t kMarker1s = 0xA6;     // 1-second and 1-minute records
constexpr uint8_t kMarkerMotion = 0xD6; // 96-millisecond records
constexpr uint8_t kErasedByte = 0xFF;   // erased flash: no record marker
constexpr int kLiveMotionRecordSize = 50;
constexpr int kNotificationSize = 18;
constexpr uint8_t kNotificationKind = 0x71;

// Index of a kind code in the table, or -1.
int KindIndexOfCode(uint8_t code);

// One 1-second reading, the fields of a 40-byte record.
struct Reading {
    uint32_t time = 0;
    uint8_t pulse = 0;
    uint8_t statusValue = 0; // circumstance index value
    uint8_t statusLevel = 0; // circumstance index level 0..4
    int16_t temperature = 0; // hundredths of a degree C
    uint16_t humidity = 0;   // hundredths of a percent
    uint8_t heatIndex = 0;   // heat stress level 0..4
    int8_t dropFlag = 0;
    uint8_t maxHeatIndex = 0;
    uint8_t battery = 0; // percent
    int16_t bloodIndex = 0;
    uint16_t bma = 0;      // body movement amount
    int32_t latitude = 0;  // 1e-7 degrees
    int32_t longitude = 0; // 1e-7 degrees
    int16_t deltaH = 0;    // tenths of a metre
    uint16_t ppi[3] = {0, 0, 0};
};

struct MotionSample {
    int16_t accl[3] = {0, 0, 0};
    int16_t gyro[3] = {0, 0, 0};
};

// Small, fast, reproducible generator (xorshift64*); the standard engines'
// distributions are not guaranteed to give the same numbers everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed);
    uint64_t Next();
    // Uniform in [lo, hi] (inclusive).
    int Range(int lo, int hi);
    // Uniform in [0, 1).
    double Unit();
    // Roughly normal, mean 0, deviation 1 (sum of uniforms).
    double Gauss();

private:
    uint64_t m_state;
};

// The wearer's day: activity phases, weather, body response, position.
class WorkShift {
public:
    WorkShift(uint64_t seed, uint32_t startTime, uint8_t startBattery = 100, bool edgeValues = false);

    // Advances the shift by one second and returns the reading for it.
    Reading NextSecond();
    // Three consecutive 96 ms motion samples (one motion record's worth).
    void NextMotion(MotionSample out[3]);

    uint32_t Now() const { return m_time; }
    int16_t DeltaH() const { return static_cast<int16_t>(m_altitude); }
    const Reading &Last() const { return m_last; }

private:
    enum class Activity { Rest, Walk, Carry, Climb, Heavy };
    void PickActivity();
    double Intensity() const;

    Rng m_rng;
    uint32_t m_time;
    uint32_t m_activityUntil = 0;
    Activity m_activity = Activity::Walk;
    double m_temp = 30.0;     // degrees C near the body
    double m_humidity = 65.0; // percent
    double m_pulse = 75.0;
    double m_battery;                // percent
    double m_lat = 0.0, m_lon = 0.0; // offsets from the site, 1e-7 degrees
    double m_altitude = 0.0;         // tenths of a metre above the start
    double m_targetAltitude = 0.0;
    double m_blood = 50.0;
    uint8_t m_maxHeat = 0;
    double m_phase = 0.0; // gait phase for the motion samples
    Reading m_last;
    bool m_edge = false;
};

// Encoders for the band's record layouts.
void EncodeReading(const Reading &r, bool circumstanceMode, uint8_t out[40]);
void EncodeMotionRecord(uint32_t time, uint16_t sequence, const MotionSample s[3], int16_t deltaH, uint8_t out[52]);
void EncodeLiveMotion(uint32_t time, uint16_t sequence, const MotionSample s[3], int16_t deltaH,
                      uint8_t out[kLiveMotionRecordSize]);
void EncodeNotification(const Reading &r, bool circumstanceMode, uint8_t out[kNotificationSize]);

struct GeneratorSettings {
    uint64_t seed = 1;
    double hours = 8.0;
    uint32_t startTime = 1785711600; // 2026-08-03 08:00:00 in Japan: a shift's start
    uint8_t startBattery = 100;      // percent, at the shift's start
    bool edgeValues = false;         // a site west and south of 0/0, the band taken off now and then (drop flag -1)
};

// One kind's stored bytes and what a host should find in them.
struct StoredKind {
    uint8_t code = 0;
    int recordSize = 0;
    std::vector<uint8_t> bytes;
    uint32_t records = 0;  // slots holding a record
    uint32_t gapSlots = 0; // erased slots (no marker)
    uint32_t firstTime = 0, lastTime = 0;
};

struct StoredData {
    GeneratorSettings settings;
    std::array<StoredKind, kKindCount> kinds;
    StoredKind ras;
    uint8_t endBattery = 100;
};

StoredData GenerateStoredData(const GeneratorSettings &settings);

// Sum of the bytes modulo 65536: the "data total" a host checks a transfer with.
uint16_t DataTotal(const std::vector<uint8_t> &bytes);

// Chunk size the band uses for a kind of `length` bytes when asked for
// `chunk`: the count must fit the table's 16-bit field.
uint32_t EffectiveChunk(uint32_t length, uint32_t chunk);
uint16_t ChunkCount(uint32_t length, uint32_t chunk);

// Machine-readable description of the stored data: per kind its size,
// record counts, data total, chunk count and the decoded first and last
// records (field names as the host's CSV columns), for end-to-end checks.
QJsonObject SummaryJson(const StoredData &data, uint32_t chunk, const QString &serial);

} // namespace wd::sim
