#pragma once
// Turns the band's stored records into CSV lines. Pure functions over the raw
// bytes: the CSV writer threads format straight from the download buffer.
#include <cstdint>
#include <ctime>
#include <string>

namespace wd::data {

// Record layouts; the 1-second and 1-minute kinds share one.
enum class RecordLayout { Seconds, Motion, User, Ras };

RecordLayout LayoutOfKind(int kindIndex);
int RecordSize(RecordLayout layout);

// Longest record line any layout produces, line end included.
constexpr int kMaxLineLength = 256;

// Local time "%Y-%m-%d %H:%M:%S" of a band time stamp (seconds since 1970 UTC).
// Stored records come in time order, so the formatted minute is kept and only
// the seconds are rewritten while the stamp stays inside it: the zone's offset
// changes only at whole minutes. One formatter per thread.
class CLocalTimeFormatter {
public:
    // Writes 19 characters to out and returns 19.
    int Format(uint32_t stamp, char *out);

private:
    // Below every stamp a record can carry (0 and up), so the first stamp,
    // even one inside 1970's first minute, is looked up.
    static constexpr int64_t kNoMinute = -3600;
    int64_t m_minuteStart = kNoMinute;
    char m_prefix[17] = {}; // "YYYY-mm-dd HH:MM:"
};

// Header line of a kind's CSV file; the last three columns of the 1-second and
// 1-minute files are named by the band's circumstance-index mode (SIMode).
const char *CsvHeader(int kindIndex, bool siMode);
const char *RasCsvHeader();

// Formats one record into out (kMaxLineLength bytes) as a CSV line ending in
// "\n" and returns its length, or 0 when the record's marker says there is no
// record at this place (erased flash).
int FormatRecordLine(RecordLayout layout, const uint8_t *record, char *out, CLocalTimeFormatter &time);

// "*serial number,<serial>,timestamp,<local time of closing>\n"
constexpr char kTrailerPrefix[] = "*serial number,";
// A file the transfer cut short ends with one more line after the trailer.
constexpr char kIncompletePrefix[] = "*incomplete,";
std::string FormatTrailer(const std::string &serialNo, time_t closingTime);

// Local time "%Y%m%d%H%M%S" used in the CSV file names.
std::string FileTimeStamp(time_t when);

} // namespace wd::data
