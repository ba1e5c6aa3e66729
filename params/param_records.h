#pragma once
// Parameter records exchanged with the band. Packed little-endian layouts;
// each is at once a command payload, a reply payload and a CSV file's content.
// (Field layouts are filled in by the parameters module; sizes are fixed.)
#include <cstdint>

#pragma pack(push, 1)
struct UserParamRecord { uint8_t raw[21]; };
struct SysParamRecord { uint8_t raw[24]; };
struct PwiParamRecord { uint8_t raw[20]; };
struct ModeParamRecord { uint8_t raw[20]; };
struct CalDataRecord { uint8_t raw[53]; };
#pragma pack(pop)

static_assert(sizeof(UserParamRecord) == 21);
static_assert(sizeof(SysParamRecord) == 24);
static_assert(sizeof(PwiParamRecord) == 20);
static_assert(sizeof(ModeParamRecord) == 20);
static_assert(sizeof(CalDataRecord) == 53);
