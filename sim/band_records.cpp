/*
 * Reads, writes and checks settings records as raw little-endian bytes, driven by the field tables
 * below. Get and Set find a field by name and leave the byte work to FieldValue and SetFieldValue.
 * Assign copies whatever it is given, so a caller that wants the ranges kept must call Accepts on
 * the same bytes first.
 */
#include "sim/band_records.h"

#include <cstring>

namespace wd::sim {

const std::array<RecordField, 5> kUserFields = {{
    {"Height", 1, 2, false, 0, 2500},
    {"Weight", 3, 2, false, 0, 2500},
    {"Age", 0, 1, false, 0, 120},
    {"Practice", 5, 1, false, 0, 3},
    {"History", 6, 1, false, 0, 10},
}};

const std::array<RecordField, 7> kSysFields = {{
    {"sending_flag", 0, 1, false, 0, 2},
    {"SIMode", 1, 1, false, 0, 1},
    {"beacon_mode", 2, 1, false, 0, 80}, // 0-3 or 80: checked apart
    {"record_mode", 3, 1, false, 0, 1},
    {"sending_interval", 4, 1, false, 0, 2},
    {"Threshold", 5, 1, false, 0, 4},
    {"BeltWarning", 6, 2, false, 3, 30},
}};

const std::array<RecordField, 3> kPwiFields = {{
    {"job_grade", 0, 1, false, 0, 4},
    {"pulse_delta", 1, 1, false, 0, 2},
    {"blood_delta", 2, 1, false, 0, 2},
}};

const std::array<RecordField, 2> kModeFields = {{
    {"compatible_flag", 0, 1, false, 0, 4},
    {"job_intensity", 1, 1, false, 0, 1},
}};

const std::array<RecordField, 18> kCalFields = {{
    {"AccelerationX", 0, 2, true, -2048, 2048},
    {"AccelerationY", 2, 2, true, -2048, 2048},
    {"AccelerationZ", 4, 2, true, -2048, 2048},
    {"GeomagneX", 6, 2, true, -3200, 3200},
    {"GeomagneY", 8, 2, true, -3200, 3200},
    {"GeomagneZ", 10, 2, true, -3200, 3200},
    {"GyroX", 12, 2, true, -2048, 2048},
    {"GyroY", 14, 2, true, -2048, 2048},
    {"GyroZ", 16, 2, true, -2048, 2048},
    {"Humidity", 18, 2, true, -100, 100},
    {"Optical", 20, 2, true, -1000, 1000},
    {"Pressure", 22, 2, true, -10000, 10000},
    {"Temp", 24, 2, true, -100, 100},
    {"WBGT", 26, 1, false, 0, 200},
    {"Temperature", 27, 2, true, -1000, 1000},
    {"Humidity", 29, 2, true, -1000, 1000},
    {"PulseGain", 31, 2, true, 1, 1000},
    {"PulseOffset", 33, 4, false, 0, 1000000},
}};

int64_t FieldValue(const uint8_t *bytes, const RecordField &f)
{
    uint64_t v = 0;
    for (int i = 0; i < f.width; ++i)
        v |= static_cast<uint64_t>(bytes[f.offset + i]) << (8 * i);
    // Sign extension for the field's own width: bytes 00 F8 read as 63488, the top bit is set, and
    // 63488 - 65536 gives -2048.
    if (f.isSigned && (v >> (8 * f.width - 1)) & 1)
        return static_cast<int64_t>(v) - (static_cast<int64_t>(1) << (8 * f.width));
    return static_cast<int64_t>(v);
}

// Stores the low `width` bytes and checks no range; -1 in a 2-byte field becomes FF FF.
void SetFieldValue(uint8_t *bytes, const RecordField &f, int64_t value)
{
    const auto v = static_cast<uint64_t>(value);
    for (int i = 0; i < f.width; ++i)
        bytes[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

const RecordField *FindField(std::span<const RecordField> fields, const char *name, int nth)
{
    // nth counts down only on a name match, since && skips the decrement otherwise: "Humidity"
    // with nth 1 passes the entry at offset 18 and returns the one at offset 29.
    for (const RecordField &f : fields)
        if (std::strcmp(f.name, name) == 0 && nth-- == 0)
            return &f;
    return nullptr;
}

int64_t BandRecord::Get(const char *name, int nth) const
{
    const RecordField *f = FindField(m_fields, name, nth);
    // An unknown name reads as 0, just like a stored 0.
    return f ? FieldValue(m_bytes.data(), *f) : 0;
}

void BandRecord::Set(const char *name, int64_t value, int nth)
{
    if (const RecordField *f = FindField(m_fields, name, nth))
        SetFieldValue(m_bytes.data(), *f, value);
}

bool BandRecord::Accepts(const uint8_t *p) const
{
    for (const RecordField &f : m_fields) {
        const int64_t v = FieldValue(p, f);
        if (v < f.min || v > f.max)
            return false;
        // The table's range alone would let 50 through.
        if (std::strcmp(f.name, "beacon_mode") == 0 && v > 3 && v != 80)
            return false;
    }
    return true;
}

// Copies m_size bytes, unnamed ones included, so p must hold that many.
void BandRecord::Assign(const uint8_t *p) { std::memcpy(m_bytes.data(), p, m_size); }

} // namespace wd::sim
