/*
 * Turns a command or acknowledgement code into the text for the protocol log. Two lists of code
 * and name pairs are expanded at compile time into arrays indexed by the code, and the lookup
 * functions only read those arrays. Nothing is built at start-up and nothing changes later, so
 * lookups need no lock. The returned pointers refer to string literals: they stay valid for the
 * whole run and must not be freed.
 */
#include "protocol/command_table.h"

#include <array>
#include <cstddef>

namespace wd::protocol {
namespace {
// One row of the lists below. The name pointer is copied into the index as it is, so it has to
// point to static storage such as a literal.
struct NamedCode {
    uint8_t code;
    const char *name;
};

// Row order does not matter, because BuildIndex places each name by its code; if a code appeared
// twice, the later row would win without any warning. Codes between the two generations, 0x13 to
// 0x20, have no row and therefore give "". The texts are returned unchanged, including the code
// that the rows 0x21 to 0x38 repeat at their start.
constexpr NamedCode kCommands[] = {
    {0x01, "set parameter"},
    {0x02, "get parameter"},
    {0x03, "get storage data information"},
    {0x04, "get storage data content"},
    {0x05, "get storage data end"},
    {0x06, "erase storage data"},
    {0x07, "set clock time"},
    {0x08, "start realtime sensing"},
    {0x09, "stop realtime sensing"},
    {0x0A, "send sensing data"},
    {0x0B, "set product unique ID (serial number)"},
    {0x0C, "get product unique ID (serial number)"},
    {0x0D, "set sensor calibration value"},
    {0x0E, "get sensor calibration value"},
    {0x0F, "reset software"},
    {0x10, "change mode"},
    {0x11, "set product tag"},
    {0x12, "get product tag"},
    {0x21, "0x21 Set User Parameters"},
    {0x22, "0x22 Get User Parameters"},
    {0x23, "0x23 get storage data information"},
    {0x24, "0x24 get storage data content"},
    {0x25, "0x25 get storage data end"},
    {0x26, "0x26 erase storage data"},
    {0x27, "0x27 set Advertise ID"},
    {0x28, "0x28 start realtime sensing"},
    {0x29, "0x29 stop realtime sensing"},
    {0x2A, "0x2A send sensing data"},
    {0x2B, "0x2B set product TAG"},
    {0x2C, "0x2C get product TAG and Advertise ID"},
    {0x2D, "0x2D set system Parameters"},
    {0x2E, "0x2E get system Parameters"},
    {0x2F, "0x2F set sensor calibration value"},
    {0x30, "0x30 get sensor calibration value"},
    {0x31, "0x31 set mode parameters"},
    {0x32, "0x32 get mode parameters"},
    {0x33, "0x33 get storage system LOG information"},
    {0x34, "0x34 get storage system LOG content"},
    {0x35, "0x35 get storage system LOG end"},
    {0x36, "0x36 erase storage system LOG data"},
    {0x37, "0x37 set physical work intensity parameters"},
    {0x38, "0x38 get physical work intensity parameters"},
    {0x39, "Download GPS bin files address"},
    {0x3A, "Download GPS bin files data"},
    {0x3B, "Start Update GPS"},
};

// Apart from the two end results, each row answers the command 0x40 below it: 0x61 - 0x40 = 0x21,
// the user parameters. A new command therefore needs a row in both lists, or its reply is logged
// without a name.
constexpr NamedCode kAcks[] = {
    {0x41, "ack for set parameter"},
    {0x42, "ack for get parameter"},
    {0x43, "ack for get storage data information"},
    {0x44, "ack for get storage data content"},
    {0x45, "ack for get storage data end"},
    {0x46, "ack for erase storage data"},
    {0x47, "ack for set clock time"},
    {0x48, "ack for start realtime sensing"},
    {0x49, "ack for stop realtime sensing"},
    {0x4A, "ack for send sensing data"},
    {0x4B, "ack for set product unique ID (serial number)"},
    {0x4C, "ack for get product unique ID (serial number)"},
    {0x4D, "ack for set sensor calibration value"},
    {0x4E, "ack for get sensor calibration value"},
    {0x4F, "ack for reset software"},
    {0x50, "ack for change mode"},
    {0x51, "ack for set product tag"},
    {0x52, "ack for get product tag"},
    {0x61, "ack for Set User Parameters"},
    {0x62, "ack for Get User Parameters"},
    {0x63, "ack for get storage data information"},
    {0x64, "ack for get storage data content"},
    {0x65, "ack for get storage data end"},
    {0x66, "ack for erase storage data"},
    {0x67, "ack for set Advertise ID"},
    {0x68, "ack for start realtime sensing"},
    {0x69, "ack for stop realtime sensing"},
    {0x6A, "ack for send sensing data"},
    {0x6B, "ack for set product TAG"},
    {0x6C, "ack for get product TAG and Advertise ID"},
    {0x6D, "ack for set system Parameters"},
    {0x6E, "ack for get system Parameters"},
    {0x6F, "ack for set sensor calibration value"},
    {0x70, "ack for get sensor calibration value"},
    {0x71, "ack for set mode parameters"},
    {0x72, "ack for get mode parameters"},
    {0x73, "ack for get storage system LOG information"},
    {0x74, "ack for get storage system LOG content"},
    {0x75, "ack for get storage system LOG end"},
    {0x76, "ack for erase storage system LOG data"},
    {0x77, "ack for set physical work intensity parameters"},
    {0x78, "ack for get physical work intensity parameters"},
    {0x79, "ack for download GPS bin files address"},
    {0x7A, "ack for download GPS bin files data"},
    {0x7B, "ack for start Update GPS"},
    // The general results that end an operation, one per generation.
    {kAckEndOld, "ack End"},
    {kAckEndNew, "ack End"},
};

// Codes index a 256-entry table so a lookup on every frame costs one load.
template <size_t N>
constexpr std::array<const char *, 256> BuildIndex(const NamedCode (&named)[N])
{
    std::array<const char *, 256> index{};
    // The array starts out with null pointers. Replacing them with "" lets callers pass any result
    // straight to a %s format, where a null pointer would be undefined behaviour.
    for (auto &n : index)
        n = "";
    // The code is a uint8_t, so the index cannot pass 255 and each write stays inside the array.
    // The row for 0x21, for example, fills entry 33.
    for (const NamedCode &n : named)
        index[n.code] = n.name;
    return index;
}

// Being constexpr, both arrays must be computed by the compiler, so a row that could not be
// evaluated then would stop the build.
constexpr auto kCommandIndex = BuildIndex(kCommands);
constexpr auto kAckIndex = BuildIndex(kAcks);
} // namespace

// The parameter is wider than a code, so the bound check is needed: 0x121 gives "" instead of
// reading beyond the array or being taken for 0x21.
const char *CommandLogName(uint32_t code) { return code < kCommandIndex.size() ? kCommandIndex[code] : ""; }

// Uses its own index, so a command code passed here finds no name: 0x21 gives "", while 0x61 gives
// the acknowledgement text.
const char *AckLogName(uint32_t code) { return code < kAckIndex.size() ? kAckIndex[code] : ""; }
} // namespace wd::protocol
