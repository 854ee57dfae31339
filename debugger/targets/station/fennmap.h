// The emulation memory map of the FENNICKC station: which address ranges the station emulates from its own
// banks, with chip selects, port width, write protection and function-code match. The commands MAP, MAPC,
// MAPD and MAPE read the whole map from the station, edit it and send it back; a new block is checked by the
// memory-map setup library before it is sent.
#pragma once

#include <cstdint>

class Component;
struct tagSC_Reader;

namespace kobrin {

// The map record: u16 automatic chip-select configuration, then 32 entries of 12 bytes.
constexpr int kMapEntryCount = 32;
constexpr int kMapEntrySize = 12;
inline uint8_t *MapEntry(uint8_t *map, int i) { return map + 2 + kMapEntrySize * i; }
inline const uint8_t *MapEntry(const uint8_t *map, int i) { return map + 2 + kMapEntrySize * i; }

// Entry bytes.
enum : int { ME_UAL = 0, ME_CODE = 1, ME_START = 2, ME_LENGTH = 6, ME_STATE = 7, ME_CS = 8, ME_FLAGS = 11 };
enum : uint8_t {
  ME_FIRST_PIECE = 0x01, // byte 7
  ME_DISABLED = 0x02,    // byte 7
  ME_ACTIVE = 0x40,      // byte 11
  ME_PORT8 = 0x08,       // byte 11
  ME_PORT16 = 0x0C,      // byte 11
};

bool MapEntryInUse(const uint8_t *map, int i);
uint32_t MapEntryStart(const uint8_t *map, int i);

// One block as the MAP command gives it.
struct MapBlock {
  uint32_t address = 0;
  uint32_t sizeBytes = 0;
  int ual = 15;
  int port = 8;
  uint8_t chipSelectCode = 0; // byte 1 without the function-code bits
  uint8_t chipSelects[3] = {};
  uint8_t protection = 0; // 0x01 WP, 0x03 WPV
  uint8_t functionCodes = 0;
};

// Enters the block into the map in front of every other block; answers its entry count.
int AddMapBlock(uint8_t *map, const MapBlock &block, uint32_t bankSize);

enum MapOperation { MAP_CLEAR, MAP_ENABLE, MAP_DISABLE };
// Applies the operation to the block that starts at the address; false when no block starts there.
bool ApplyToMapBlock(uint8_t *map, MapOperation op, uint32_t address);
// Applies it to the whole map (MAPC, MAPE, MAPD without addresses).
void ApplyToWholeMap(uint8_t *map, MapOperation op);

// The name of a validation error of the memory-map library.
const char *MapValidationErrorName(int error);

// The commands (FENNICKC table).
int MapCommand(Component *component, tagSC_Reader *reader);
int MapcCommand(Component *component, tagSC_Reader *reader);
int MapeCommand(Component *component, tagSC_Reader *reader);
int MapdCommand(Component *component, tagSC_Reader *reader);

} // namespace kobrin
