/*
 * Converts between the packed parameter records and the values the views work with, and between
 * those values and edit texts. For each kind, Decode turns a record into values and Encode turns
 * them back; every kind but mode also has a Check that names the first field out of range. Check
 * has to run before Encode, which narrows to the record's field widths without testing. Encode
 * leaves Kept alone, so a record passed in keeps those bytes.
 */
#include "params/param_values.h"

#include <cmath>

// Rounds to the nearest tenth, halves away from zero, by adding 0.05 in the direction of the sign
// and truncating. A float 64.7 is held as about 64.699997: truncated alone it would give 646, but
// 64.749997 * 10 cuts to 647.
int32_t RoundToTenths(double value)
{
    const double adjusted = value > 0 ? value + 0.05 : value - 0.05;
    // Values reaching here passed a range check; the clamp only keeps a stray
    // huge number from being undefined behaviour in the conversion.
    const double scaled = std::trunc(adjusted * 10.0);
    // A negated test, so that NaN, which fails every ordered comparison, also ends here and not in
    // the cast.
    if (!(scaled > -2147483648.0))
        return INT32_MIN;
    if (scaled > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(scaled);
}

float TenthsToFloat(int32_t tenths) { return static_cast<float>(tenths) / 10.0f; }

// Six significant digits hide the float's error: 170.3, held as about 170.300003, shows as
// "170.3", and 60.0 shows as "60".
QString FormatViewFloat(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

bool ParseViewFloat(const QString &text, float &value)
{
    const QString t = text.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || t.isEmpty() || !std::isfinite(d))
        return false;
    value = static_cast<float>(d);
    return true;
}

bool ParseViewInt(const QString &text, int32_t &value)
{
    bool ok = false;
    // Base 10 is fixed, so "010" reads as 10 and "0x10" fails, as do "12.5" and an empty text.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool ParseViewInt16(const QString &text, int16_t &value)
{
    bool ok = false;
    // toShort fails outside -32768..32767, so "40000" is refused and not wrapped.
    const short v = text.trimmed().toShort(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

// ---- user ----

UserParamValues DecodeUserParam(const UserParamRecord &r)
{
    UserParamValues v;
    v.fHeight = TenthsToFloat(r.Height);
    v.fWeight = TenthsToFloat(r.Weight);
    v.nAge = r.Age;
    v.nPractice = r.Practice;
    v.nHistory = r.History;
    return v;
}

UserField CheckUserParam(const UserParamValues &v)
{
    if (v.fHeight < 0 || v.fHeight > 250)
        return UserField::Height;
    if (v.fWeight < 0 || v.fWeight > 250)
        return UserField::Weight;
    // As unsigned, a negative number becomes huge, so one comparison refuses both ends: -1 turns
    // into 4294967295, above 120.
    if (static_cast<uint32_t>(v.nAge) > 120)
        return UserField::Age;
    if (static_cast<uint32_t>(v.nPractice) > 3)
        return UserField::Practice;
    if (static_cast<uint32_t>(v.nHistory) > 10)
        return UserField::History;
    return UserField::None;
}

void EncodeUserParam(const UserParamValues &v, UserParamRecord &r)
{
    r.Age = static_cast<uint8_t>(v.nAge);
    // The checked maximum of 250 becomes 2500, well inside 16 bits.
    r.Height = static_cast<uint16_t>(RoundToTenths(v.fHeight));
    r.Weight = static_cast<uint16_t>(RoundToTenths(v.fWeight));
    r.Practice = static_cast<uint8_t>(v.nPractice);
    r.History = static_cast<uint8_t>(v.nHistory);
}

// ---- work intensity ----

PwiParamValues DecodePwiParam(const PwiParamRecord &r) { return {r.job_grade, r.pulse_delta, r.blood_delta}; }

PwiField CheckPwiParam(const PwiParamValues &v)
{
    if (static_cast<uint32_t>(v.nJobGrade) > 4)
        return PwiField::JobGrade;
    if (static_cast<uint32_t>(v.nPulseDelta) > 2)
        return PwiField::PulseDelta;
    if (static_cast<uint32_t>(v.nBloodDelta) > 2)
        return PwiField::BloodDelta;
    return PwiField::None;
}

void EncodePwiParam(const PwiParamValues &v, PwiParamRecord &r)
{
    r.job_grade = static_cast<uint8_t>(v.nJobGrade);
    r.pulse_delta = static_cast<uint8_t>(v.nPulseDelta);
    r.blood_delta = static_cast<uint8_t>(v.nBloodDelta);
}

// ---- system ----

SysParamValues DecodeSysParam(const SysParamRecord &r, int beaconEntries)
{
    SysParamValues v;
    // Only 2 counts as on; another value, say 1, shows as off and is encoded back as 0.
    v.bStore96ms = r.sending_flag == 2;
    v.bSiMode = r.SIMode == 1;
    // Modes 0 to 3 are their own list index; the rest, 80 among them, share index 4. With a list
    // of 4 entries that index is out of reach and becomes -1.
    const int beacon = r.beacon_mode <= 3 ? r.beacon_mode : 4;
    v.nBeaconIndex = beacon < beaconEntries ? beacon : -1;
    v.bRecordMode = r.record_mode != 0;
    v.nIntervalIndex = r.sending_interval < kSysIntervalEntries ? r.sending_interval : -1;
    v.nThreshold = r.Threshold;
    v.nBeltWarning = r.BeltWarning;
    return v;
}

SysField CheckSysParam(const SysParamValues &v)
{
    if (static_cast<uint32_t>(v.nThreshold) > 4)
        return SysField::Threshold;
    // Accepts 3 to 30 in one unsigned comparison: 30 - 3 is 27 and passes, 31 gives 28, and 2
    // wraps round to 4294967295.
    if (static_cast<uint32_t>(v.nBeltWarning) - 3u > 27u)
        return SysField::BeltWarning;
    return SysField::None;
}

void EncodeSysParam(const SysParamValues &v, SysParamRecord &r)
{
    r.sending_flag = v.bStore96ms ? 2 : 0;
    r.SIMode = v.bSiMode ? 1 : 0;
    // The unsigned cast sends -1 as well as 4 to kBeaconModeWr2, so an index 4 lost to a shorter
    // list is still written as that mode.
    r.beacon_mode = static_cast<unsigned>(v.nBeaconIndex) > 3 ? kBeaconModeWr2 : static_cast<uint8_t>(v.nBeaconIndex);
    r.record_mode = v.bRecordMode ? 1 : 0;
    r.sending_interval = static_cast<uint8_t>(v.nIntervalIndex);
    r.Threshold = static_cast<uint8_t>(v.nThreshold);
    r.BeltWarning = static_cast<uint16_t>(v.nBeltWarning);
}

// ---- mode ----

ModeParamValues DecodeModeParam(const ModeParamRecord &r)
{
    ModeParamValues v;
    v.nCompatIndex = r.compatible_flag < kModeCompatEntries ? r.compatible_flag : -1;
    // Any nonzero byte counts as on and is encoded back as 1.
    v.bJobIntensity = r.job_intensity != 0;
    return v;
}

void EncodeModeParam(const ModeParamValues &v, ModeParamRecord &r)
{
    r.compatible_flag = static_cast<uint8_t>(v.nCompatIndex);
    r.job_intensity = v.bJobIntensity ? 1 : 0;
}

// ---- calibration ----

CalDataValues DecodeCalData(const CalDataRecord &r)
{
    CalDataValues v;
    v.nAccelX = r.AccelerationX;
    v.nAccelY = r.AccelerationY;
    v.nAccelZ = r.AccelerationZ;
    v.nGeoX = r.GeomagneX;
    v.nGeoY = r.GeomagneY;
    v.nGeoZ = r.GeomagneZ;
    v.nGyroX = r.GyroX;
    v.nGyroY = r.GyroY;
    v.nGyroZ = r.GyroZ;
    v.nOptical = r.Optical;
    v.nPressure = r.Pressure;
    v.fTemp = TenthsToFloat(r.Temp);
    v.fHumidity = TenthsToFloat(r.Humidity);
    v.fWbgt = TenthsToFloat(r.WBGT);
    v.fTempOffset = TenthsToFloat(r.Temperature);
    v.fHumOffset = TenthsToFloat(r.HumidityOffset);
    v.nPulseGain = r.PulseGain;
    // A stored offset above 2147483647 turns negative here, and CheckCalData then refuses it.
    v.nPulseOffset = static_cast<int32_t>(r.PulseOffset);
    return v;
}

namespace {
// Both limits belong to the allowed range. A float value needs float limits, since int ones would
// make the call ambiguous.
bool Outside(int32_t v, int32_t lo, int32_t hi) { return v < lo || v > hi; }
bool Outside(float v, float lo, float hi) { return v < lo || v > hi; }
} // namespace

// The order of the tests decides which field is reported when several are out of range.
CalField CheckCalData(const CalDataValues &v)
{
    if (Outside(v.nOptical, -1000, 1000))
        return CalField::Optical;
    if (Outside(v.nPressure, -10000, 10000))
        return CalField::Pressure;
    if (Outside(v.nAccelX, -2048, 2048))
        return CalField::AccelX;
    if (Outside(v.nAccelY, -2048, 2048))
        return CalField::AccelY;
    if (Outside(v.nAccelZ, -2048, 2048))
        return CalField::AccelZ;
    if (Outside(v.nGeoX, -3200, 3200))
        return CalField::GeoX;
    if (Outside(v.nGeoY, -3200, 3200))
        return CalField::GeoY;
    if (Outside(v.nGeoZ, -3200, 3200))
        return CalField::GeoZ;
    if (Outside(v.nGyroX, -2048, 2048))
        return CalField::GyroX;
    if (Outside(v.nGyroY, -2048, 2048))
        return CalField::GyroY;
    if (Outside(v.nGyroZ, -2048, 2048))
        return CalField::GyroZ;
    if (Outside(v.fTemp, -10.0f, 10.0f))
        return CalField::Temp;
    if (Outside(v.fHumidity, -10.0f, 10.0f))
        return CalField::Humidity;
    // A gain of zero is refused too, so a record that is still all zero does not pass.
    if (v.nPulseGain <= 0 || v.nPulseGain > 1000)
        return CalField::PulseGain;
    if (Outside(v.nPulseOffset, 0, 1000000))
        return CalField::PulseOffset;
    if (Outside(v.fWbgt, 0.0f, 20.0f))
        return CalField::Wbgt;
    if (Outside(v.fTempOffset, -100.0f, 100.0f))
        return CalField::TempOffset;
    if (Outside(v.fHumOffset, -100.0f, 100.0f))
        return CalField::HumOffset;
    return CalField::None;
}

void EncodeCalData(const CalDataValues &v, CalDataRecord &r)
{
    r.AccelerationX = static_cast<int16_t>(v.nAccelX);
    r.AccelerationY = static_cast<int16_t>(v.nAccelY);
    r.AccelerationZ = static_cast<int16_t>(v.nAccelZ);
    r.GeomagneX = static_cast<int16_t>(v.nGeoX);
    r.GeomagneY = static_cast<int16_t>(v.nGeoY);
    r.GeomagneZ = static_cast<int16_t>(v.nGeoZ);
    r.GyroX = static_cast<int16_t>(v.nGyroX);
    r.GyroY = static_cast<int16_t>(v.nGyroY);
    r.GyroZ = static_cast<int16_t>(v.nGyroZ);
    r.Optical = static_cast<int16_t>(v.nOptical);
    r.Pressure = static_cast<int16_t>(v.nPressure);
    r.Temp = static_cast<int16_t>(RoundToTenths(v.fTemp));
    r.Humidity = static_cast<int16_t>(RoundToTenths(v.fHumidity));
    // The check's limit of 20.0 gives 200, which fits the single byte.
    r.WBGT = static_cast<uint8_t>(RoundToTenths(v.fWbgt));
    r.Temperature = static_cast<int16_t>(RoundToTenths(v.fTempOffset));
    r.HumidityOffset = static_cast<int16_t>(RoundToTenths(v.fHumOffset));
    r.PulseGain = v.nPulseGain;
    // The check allows 0 to 1000000, so the change to unsigned loses nothing.
    r.PulseOffset = static_cast<uint32_t>(v.nPulseOffset);
}
