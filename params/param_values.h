#pragma once
// What the parameter views show and edit, and how it maps onto the records.
// Pure functions, shared by the views, the command-line tool and the tests.
//
// Decimal values travel as integers in tenths. Going back, 0.05 is added
// (subtracted for values that are not positive) before multiplying by 10 and
// truncating: this rounds halves away from zero and absorbs the error of the
// 32-bit float that holds the value on screen (170.3f * 10 is 1702.99...).
#include "params/param_records.h"

#include <QString>
#include <cstdint>

// ---- numbers on screen -------------------------------------------------------

// value -> tenths, rounded as described above.
int32_t RoundToTenths(double value);
// tenths -> the value shown (a 32-bit float, as the views keep it).
float TenthsToFloat(int32_t tenths);
// A float as the views show it: at most six significant digits, no trailing
// zeros (1705 tenths -> "170.5", 650 -> "65").
QString FormatViewFloat(float value);

// Text of an edit -> number, accepting surrounding blanks only. Empty text,
// a lone sign or trailing garbage is not a number; integers must fit 32 bits
// (16 bits for ParseViewInt16).
bool ParseViewFloat(const QString &text, float &value);
bool ParseViewInt(const QString &text, int32_t &value);
bool ParseViewInt16(const QString &text, int16_t &value);

// ---- user parameters ---------------------------------------------------------

struct UserParamValues {
    float fHeight = 0; // cm
    float fWeight = 0; // kg
    int32_t nAge = 0;
    int32_t nPractice = 0;
    int32_t nHistory = 0;
};
enum class UserField { None = -1, Height, Weight, Age, Practice, History };

UserParamValues DecodeUserParam(const UserParamRecord &record);
// The first value out of range, in screen order (integers compared unsigned).
UserField CheckUserParam(const UserParamValues &values);
// Writes the interpreted fields; the kept bytes stay.
void EncodeUserParam(const UserParamValues &values, UserParamRecord &record);

// ---- work-intensity parameters ---------------------------------------------

struct PwiParamValues {
    int32_t nJobGrade = 0;
    int32_t nPulseDelta = 0;
    int32_t nBloodDelta = 0;
};
enum class PwiField { None = -1, JobGrade, PulseDelta, BloodDelta };

PwiParamValues DecodePwiParam(const PwiParamRecord &record);
PwiField CheckPwiParam(const PwiParamValues &values);
void EncodePwiParam(const PwiParamValues &values, PwiParamRecord &record);

// ---- system (administrator) parameters --------------------------------------

// List indices are -1 for "no selection".
struct SysParamValues {
    bool bStore96ms = false;
    bool bSiMode = false;
    int nBeaconIndex = 0;
    bool bRecordMode = false;
    int nIntervalIndex = 0;
    int32_t nThreshold = 0;
    int32_t nBeltWarning = 0;
};
enum class SysField { None = -1, Threshold, BeltWarning };

constexpr int kSysSetBeaconEntries = 4; // OFF, Beacon setting1..3
constexpr int kSysGetBeaconEntries = 5; // OFF, iBeacon type1..3, WR2
constexpr int kSysIntervalEntries = 3;
constexpr uint8_t kBeaconModeWr2 = 80;

// beaconEntries is the length of the view's advertising list: any beacon_mode
// above 3 selects index 4, which the set view's list does not have.
SysParamValues DecodeSysParam(const SysParamRecord &record, int beaconEntries);
SysField CheckSysParam(const SysParamValues &values);
// Bytes 0..7; bytes 8..23 stay. No advertising selection (or any index above
// 3) sends 80; no period selection sends 255.
void EncodeSysParam(const SysParamValues &values, SysParamRecord &record);

// ---- mode parameters ----------------------------------------------------------

constexpr int kModeCompatEntries = 5;

struct ModeParamValues {
    int nCompatIndex = 0; // -1: no selection
    bool bJobIntensity = false;
};
ModeParamValues DecodeModeParam(const ModeParamRecord &record);
void EncodeModeParam(const ModeParamValues &values, ModeParamRecord &record);

// ---- sensor calibration --------------------------------------------------------

struct CalDataValues {
    int32_t nOptical = 0;
    int32_t nPressure = 0;
    int32_t nAccelX = 0, nAccelY = 0, nAccelZ = 0;
    int32_t nGeoX = 0, nGeoY = 0, nGeoZ = 0;
    int32_t nGyroX = 0, nGyroY = 0, nGyroZ = 0;
    float fTemp = 0;     // temperature sensor, degC
    float fHumidity = 0; // humidity sensor, %
    int16_t nPulseGain = 0;
    int32_t nPulseOffset = 0;
    float fWbgt = 0;       // WBGT offset, degC
    float fTempOffset = 0; // temperature offset, degC
    float fHumOffset = 0;  // humidity offset, %
};
// In the order the range check visits them.
enum class CalField {
    None = -1,
    Optical,
    Pressure,
    AccelX,
    AccelY,
    AccelZ,
    GeoX,
    GeoY,
    GeoZ,
    GyroX,
    GyroY,
    GyroZ,
    Temp,
    Humidity,
    PulseGain,
    PulseOffset,
    Wbgt,
    TempOffset,
    HumOffset
};

CalDataValues DecodeCalData(const CalDataRecord &record);
CalField CheckCalData(const CalDataValues &values);
// Bytes 0..36; the kept bytes 37..52 stay.
void EncodeCalData(const CalDataValues &values, CalDataRecord &record);
