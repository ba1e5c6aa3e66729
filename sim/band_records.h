#pragma once
// The band's settings records as the band keeps them: fixed-size byte blocks
// read and written through a table of named fields (offset, width,
// signedness, the range the band accepts). The tables are the band's own
// reading of the layouts, independent of the host's structs, so a test can
// check that both sides put every field in the same place.
//
// Bytes outside the named fields are kept as received and sent back with the
// record (a newer firmware's extra settings).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace wd::sim {

struct RecordField {
    const char *name; // the CSV column the host writes it under
    int offset;
    int width; // 1, 2 or 4 bytes, little-endian
    bool isSigned;
    int64_t min, max; // what the band accepts on a set
};

// Fields of each settings record, in CSV column order.
extern const std::array<RecordField, 5> kUserFields;  // 21 bytes (0x21 / 0x62)
extern const std::array<RecordField, 7> kSysFields;   // 24 bytes (0x2D / 0x6E)
extern const std::array<RecordField, 3> kPwiFields;   // 20 bytes (0x37 / 0x78)
extern const std::array<RecordField, 2> kModeFields;  // 20 bytes (0x31 / 0x72)
extern const std::array<RecordField, 18> kCalFields;  // 53 bytes (0x2F / 0x70)

constexpr size_t kUserRecordSize = 21;
constexpr size_t kSysRecordSize = 24;
constexpr size_t kPwiRecordSize = 20;
constexpr size_t kModeRecordSize = 20;
constexpr size_t kCalRecordSize = 53;

// One field's value in `bytes` (sign-extended when the field is signed).
int64_t FieldValue(const uint8_t *bytes, const RecordField &f);
void SetFieldValue(uint8_t *bytes, const RecordField &f, int64_t value);
// The field called `name`, or nullptr. A record may name a column twice
// (the calibration's two "Humidity"): `nth` picks which, from 0.
const RecordField *FindField(std::span<const RecordField> fields, const char *name, int nth = 0);

// A settings record: its bytes and its field table.
class BandRecord {
public:
    BandRecord(size_t size, std::span<const RecordField> fields) : m_size(size), m_fields(fields) {}

    const uint8_t *Bytes() const { return m_bytes.data(); }
    size_t Size() const { return m_size; }
    std::span<const RecordField> Fields() const { return m_fields; }

    int64_t Get(const char *name, int nth = 0) const;
    void Set(const char *name, int64_t value, int nth = 0);
    // Every field of `p` (Size() bytes) in its range.
    bool Accepts(const uint8_t *p) const;
    void Assign(const uint8_t *p);

private:
    size_t m_size;
    std::span<const RecordField> m_fields;
    std::array<uint8_t, 64> m_bytes{};
};

} // namespace wd::sim
