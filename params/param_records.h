#pragma once
// Parameter records exchanged with the band. Packed little-endian layouts;
// each is at once a command payload, a reply payload and a CSV file's content.
//
// The "Kept" bytes are not interpreted here: they hold what the band last
// returned and go back unchanged with the matching set command, so a newer
// firmware's extra settings survive a round trip through this tool.
//
// Multi-byte fields are stored in host order; the build targets are all
// little-endian (checked below), so a record can be memcpy'd to and from a
// frame payload as it stands.
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "parameter records are copied byte for byte to and from the wire");

#pragma pack(push, 1)

struct UserParamRecord {
    uint8_t Age;      // years
    uint16_t Height;  // 0.1 cm
    uint16_t Weight;  // 0.1 kg
    uint8_t Practice; // exercise habit
    uint8_t History;  // medical history
    uint8_t Kept[14];
};

struct SysParamRecord {
    uint8_t sending_flag;     // 2 = store every 96 ms, 0 = not
    uint8_t SIMode;           // circumstance-index mode on/off
    uint8_t beacon_mode;      // 0 off, 1..3 beacon settings, 80 "WR2"
    uint8_t record_mode;      // continuous recording on/off
    uint8_t sending_interval; // 0 1 s, 1 30 s, 2 1 min
    uint8_t Threshold;        // notification threshold
    uint16_t BeltWarning;     // minutes
    uint8_t Kept[16];
};

struct PwiParamRecord {
    uint8_t job_grade;   // physical work intensity 0..4
    uint8_t pulse_delta; // pulse-rate threshold correction 0..2
    uint8_t blood_delta; // blood-flow index threshold 0..2
    uint8_t Kept[17];
};

struct ModeParamRecord {
    uint8_t compatible_flag; // WR2/WR1 compatibility setting 0..4
    uint8_t job_intensity;   // use work intensity for the heat stress level
    uint8_t Kept[18];
};

struct CalDataRecord {
    int16_t AccelerationX, AccelerationY, AccelerationZ;
    int16_t GeomagneX, GeomagneY, GeomagneZ;
    int16_t GyroX, GyroY, GyroZ;
    int16_t Humidity; // humidity sensor, 0.1 %
    int16_t Optical;
    int16_t Pressure;       // Pa
    int16_t Temp;           // temperature sensor, 0.1 degC
    uint8_t WBGT;           // WBGT offset, 0.1 degC
    int16_t Temperature;    // temperature offset, 0.1 degC
    int16_t HumidityOffset; // humidity offset, 0.1 % (CSV column "Humidity" too)
    int16_t PulseGain;
    uint32_t PulseOffset;
    uint8_t Kept[16];
};

#pragma pack(pop)

static_assert(sizeof(UserParamRecord) == 21);
static_assert(sizeof(SysParamRecord) == 24);
static_assert(sizeof(PwiParamRecord) == 20);
static_assert(sizeof(ModeParamRecord) == 20);
static_assert(sizeof(CalDataRecord) == 53);

static_assert(offsetof(UserParamRecord, Height) == 1);
static_assert(offsetof(UserParamRecord, Weight) == 3);
static_assert(offsetof(UserParamRecord, History) == 6);
static_assert(offsetof(UserParamRecord, Kept) == 7);
static_assert(offsetof(SysParamRecord, BeltWarning) == 6);
static_assert(offsetof(SysParamRecord, Kept) == 8);
static_assert(offsetof(PwiParamRecord, Kept) == 3);
static_assert(offsetof(ModeParamRecord, Kept) == 2);
static_assert(offsetof(CalDataRecord, Humidity) == 18);
static_assert(offsetof(CalDataRecord, Temp) == 24);
static_assert(offsetof(CalDataRecord, WBGT) == 26);
static_assert(offsetof(CalDataRecord, Temperature) == 27);
static_assert(offsetof(CalDataRecord, HumidityOffset) == 29);
static_assert(offsetof(CalDataRecord, PulseGain) == 31);
static_assert(offsetof(CalDataRecord, PulseOffset) == 33);
static_assert(offsetof(CalDataRecord, Kept) == 37);
