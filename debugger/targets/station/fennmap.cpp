#include "debugger/targets/station/fennmap.h"

#include "debugger/base/argreaders.h"
#include "debugger/base/dispatch.h"
#include "debugger/targets/common/mculist.h"
#include "debugger/targets/station/mcunames.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/setuplibs.h"
#include "server/serverdefs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace server;

namespace kobrin {

namespace {

constexpr uint8_t kEmulationMap = 1;
// The largest piece an entry can describe: 255 units of 4 KB.
constexpr uint32_t kLargestPiece = 0xFF000;

uint8_t *Entry(uint8_t *map, int i) { return MapEntry(map, i); }

void ZeroEntries(uint8_t *map, int from, int to) {
  for (int i = std::max(from, 0); i < std::min(to, kMapEntryCount); ++i)
    std::memset(Entry(map, i), 0, kMapEntrySize);
}

// Moves the entries [from, from + count) in front of the entries [0, from).
void MoveToFront(uint8_t *map, int from, int count) {
  std::rotate(Entry(map, 0), Entry(map, from), Entry(map, from + count));
}

int EntriesInUse(const uint8_t *map) {
  int n = 0;
  while (n < kMapEntryCount && MapEntryInUse(map, n))
    ++n;
  return n;
}

void Apply(uint8_t *entry, MapOperation op) {
  switch (op) {
  case MAP_CLEAR:
    std::memset(entry, 0, kMapEntrySize);
    break;
  case MAP_ENABLE:
    entry[ME_FLAGS] |= ME_ACTIVE;
    entry[ME_STATE] &= static_cast<uint8_t>(~ME_DISABLED);
    break;
  case MAP_DISABLE:
    entry[ME_FLAGS] &= static_cast<uint8_t>(~ME_ACTIVE);
    entry[ME_STATE] |= ME_DISABLED;
    break;
  }
}

// ---- Reading the map from the station and sending it ----

bool ReadMap(uint8_t *map) {
  std::memset(map, 0, PRUMEMORYMAP_SIZE);
  return Server().GetPRUMemoryMap(kEmulationMap, map) == SERVER_COMPLETE;
}

void SendMap(const uint8_t *map) {
  uint32_t value = 0;
  Server().SetPRUMemoryMap(kEmulationMap, map, &value);
}

// ---- Parsing ----

// Scans the token after the command word: true when it is '?' and the usage was printed.
bool UsageAsked(tagSC_Reader *reader, const std::string &usage) {
  reader->token = DSC_Scan(reader);
  if (reader->token != SC_QUESTION)
    return false;
  CL_Printf("%s", usage.c_str());
  return true;
}

struct NumberBase {
  int saved;
  explicit NumberBase(int base) : saved(DSC_GetNumberBase()) { DSC_SetNumberBase(base); }
  ~NumberBase() { DSC_SetNumberBase(saved); }
};

bool IsKeyword(tagSC_Reader *reader, const char *keyword) {
  return reader->token == SC_IDENT && DSC_Same(reader->text, keyword);
}

// The keyword (when given) and '=' and then the current token.
bool ReadAssignment(tagSC_Reader *reader, const char *keyword, bool readKeyword) {
  if (readKeyword) {
    if (!IsKeyword(reader, keyword)) {
      CL_Error("%s expected\n", keyword);
      return false;
    }
    reader->token = DSC_Scan(reader);
  }
  if (reader->token != SC_ASSIGN) {
    CL_Error("'=' after %s expected\n", keyword);
    return false;
  }
  reader->token = DSC_Scan(reader);
  return true;
}

bool ReadNumberAssignment(tagSC_Reader *reader, const char *keyword, bool readKeyword, uint32_t *value) {
  if (!ReadAssignment(reader, keyword, readKeyword))
    return false;
  if (reader->token != SC_NUMBER) {
    CL_Error("number after '%s =' expected\n", keyword);
    return false;
  }
  *value = reader->number;
  reader->token = DSC_Scan(reader);
  return true;
}

// <keyword> = <chip select>: its position from 1 in the MCU's strobe list.
bool ReadChipSelect(tagSC_Reader *reader, const char *keyword, bool readKeyword, uint8_t *value) {
  if (!ReadAssignment(reader, keyword, readKeyword))
    return false;
  if (reader->token != SC_IDENT) {
    CL_Error("chip-select name after '%s =' expected\n", keyword);
    return false;
  }
  int position = McuListItem(reader, reader->text, "STROBES");
  if (position < 0 || position > 254) {
    // The names come from the MCU definition list alone: say which is missing, the list or the name.
    if (MCU_ListPath().empty())
      CL_Error("Error: chip select %s unknown: no MCU definition list (RAVUZUDE.INI, [FENNEMCU] Path) names "
               "the MCU's chip selects\n",
               reader->text);
    else
      CL_Error("Error: chip select %s unknown: not in the STROBES of the MCU in the MCU definition list\n",
               reader->text);
    return false;
  }
  *value = static_cast<uint8_t>(position + 1);
  reader->token = DSC_Scan(reader);
  return true;
}

bool ReadAmpersand(tagSC_Reader *reader, const char *after) {
  if (reader->token != SC_AND) {
    CL_Error("'&' after %s assignment expected\n", after);
    return false;
  }
  reader->token = DSC_Scan(reader);
  return true;
}

// The chip-select groups: the code on an 8-bit and on a 16-bit port.
enum ChipSelectKind { CS_NONE, CS_SINGLE, CS_WRITE_READ, CS_UPPER_LOWER, CS_THREE, CS_MCUROM };
constexpr uint8_t kCode8[] = {0, 1, 2, 2, 2, 12};
constexpr uint8_t kCode16[] = {3, 4, 6, 5, 7, 12};

// The options' groups, in the order of the option list.
enum OptionGroup { GROUP_PORT, GROUP_CS, GROUP_WP, GROUP_FC0, GROUP_FC1, GROUP_FC2, GROUP_COUNT };
constexpr OptionGroup kGroupOf[] = {GROUP_PORT, GROUP_CS, GROUP_CS,  GROUP_CS,  GROUP_CS, GROUP_CS,
                                    GROUP_WP,   GROUP_WP, GROUP_FC0, GROUP_FC1, GROUP_FC2};

bool ReadChipSelectOption(tagSC_Reader *reader, int which, ChipSelectKind *kind, uint8_t *cs) {
  reader->token = DSC_Scan(reader);
  switch (which) {
  case 1: // CS=<cs>
    *kind = CS_SINGLE;
    if (!ReadChipSelect(reader, "CS", false, &cs[0]))
      return false;
    cs[1] = cs[2] = cs[0];
    return true;
  case 2: // WCS=<cs> & RCS=<cs>
    *kind = CS_WRITE_READ;
    if (!ReadChipSelect(reader, "WCS", false, &cs[0]) || !ReadAmpersand(reader, "WCS") ||
        !ReadChipSelect(reader, "RCS", true, &cs[2]))
      return false;
    cs[1] = cs[0];
    return true;
  case 3: // UCS=<cs> & LCS=<cs>
    *kind = CS_UPPER_LOWER;
    if (!ReadChipSelect(reader, "UCS", false, &cs[0]) || !ReadAmpersand(reader, "UCS") ||
        !ReadChipSelect(reader, "LCS", true, &cs[1]))
      return false;
    cs[2] = 14;
    return true;
  case 4: // UWCS=<cs> & LWCS=<cs> & RCS=<cs>
    *kind = CS_THREE;
    return ReadChipSelect(reader, "UWCS", false, &cs[0]) && ReadAmpersand(reader, "UWCS") &&
           ReadChipSelect(reader, "LWCS", true, &cs[1]) && ReadAmpersand(reader, "LWCS") &&
           ReadChipSelect(reader, "RCS", true, &cs[2]);
  default: // MCUROM
    *kind = CS_MCUROM;
    return true;
  }
}

// MAP <address> SZ=<size> UAL=<ual> [options]: the block; false after a message.
bool ReadMapBlock(tagSC_Reader *reader, MapBlock *block) {
  ExpVal address{};
  if (!DSC_Expression(reader, address, 1, nullptr))
    return false;
  block->address = static_cast<uint32_t>(address.lval);
  NumberBase base(10);
  uint32_t size = 0, ual = 0;
  if (!ReadNumberAssignment(reader, "SZ", true, &size))
    return false;
  if (size < 2 || size % 2 != 0 || size > 0x3FFFFF) {
    CL_Error("the block size must be a multiple of 2 (2K)\n");
    return false;
  }
  block->sizeBytes = size * 1024;
  if (!ReadNumberAssignment(reader, "UAL", true, &ual))
    return false;
  if (ual < 15 || ual > 23) {
    CL_Error("the UAL must be >= 15 and <= 23\n");
    return false;
  }
  block->ual = static_cast<int>(ual);

  bool seen[GROUP_COUNT] = {};
  ChipSelectKind kind = CS_NONE;
  uint32_t fc[3] = {};
  while (reader->token == SC_IDENT) {
    char options[] = "PORT|CS|WCS|UCS|UWCS|MCUROM|WP|WPV|FC0|FC1|FC2";
    int which = DSC_WhichSelection(reader, options);
    if (which < 0)
      return false;
    OptionGroup group = kGroupOf[which];
    if (seen[group]) {
      CL_Error("illegal combination of options\n");
      return false;
    }
    seen[group] = true;
    if (group == GROUP_PORT) {
      reader->token = DSC_Scan(reader);
      uint32_t port = 0;
      if (!ReadNumberAssignment(reader, "PORT", false, &port))
        return false;
      if (port != 8 && port != 16) {
        CL_Error("the port size must be 8 or 16\n");
        return false;
      }
      block->port = static_cast<int>(port);
    } else if (group == GROUP_CS) {
      if (!ReadChipSelectOption(reader, which, &kind, block->chipSelects))
        return false;
    } else if (group == GROUP_WP) {
      block->protection = which == 6 ? 0x01 : 0x03;
      reader->token = DSC_Scan(reader);
    } else {
      static const char *kFcNames[] = {"FC0", "FC1", "FC2"};
      int n = group - GROUP_FC0;
      reader->token = DSC_Scan(reader);
      if (!ReadAssignment(reader, kFcNames[n], false))
        return false;
      char values[] = "X|H|L";
      int value = DSC_WhichSelection(reader, values);
      if (value < 0)
        return false;
      fc[n] = static_cast<uint32_t>(value + 1);
      reader->token = DSC_Scan(reader);
    }
  }
  if (!DSC_EndReached(reader))
    return false;
  block->chipSelectCode = block->port == 16 ? kCode16[kind] : kCode8[kind];
  block->functionCodes = static_cast<uint8_t>(fc[0] << 5 | fc[1] << 6 | fc[2] << 7);
  return true;
}

int ReadWholeMapThen(void (*change)(uint8_t *map, int value), int value) {
  uint8_t map[PRUMEMORYMAP_SIZE];
  ReadMap(map);
  change(map, value);
  SendMap(map);
  return 1;
}

int MapBlocksCommand(tagSC_Reader *reader, const char *name, MapOperation op) {
  if (UsageAsked(reader, std::string(name) + " (* | <address> { <address> }\n"))
    return 1;
  std::vector<uint32_t> addresses;
  if (reader->token == SC_STAR) {
    reader->token = DSC_Scan(reader);
  } else {
    while (reader->token == SC_NUMBER && addresses.size() < 16) {
      addresses.push_back(reader->number);
      reader->token = DSC_Scan(reader);
    }
  }
  if (!DSC_EndReached(reader))
    return 0;
  uint8_t map[PRUMEMORYMAP_SIZE];
  ReadMap(map);
  if (addresses.empty())
    ApplyToWholeMap(map, op);
  for (uint32_t address : addresses)
    if (!ApplyToMapBlock(map, op, address))
      CL_Error("Memory block not found (%X)\n", address);
  SendMap(map);
  return 1;
}

} // namespace

bool MapEntryInUse(const uint8_t *map, int i) {
  const uint8_t *e = MapEntry(map, i);
  return (e[ME_FLAGS] & ME_ACTIVE) || (e[ME_STATE] & ME_DISABLED);
}

uint32_t MapEntryStart(const uint8_t *map, int i) { return GetLE32(MapEntry(map, i) + ME_START); }

int AddMapBlock(uint8_t *map, const MapBlock &block, uint32_t bankSize) {
  int start = 0;
  while (start < 16 && MapEntryInUse(map, start))
    ++start;
  uint32_t pieceLimit = std::min(bankSize, kLargestPiece);
  uint8_t flags =
      static_cast<uint8_t>((block.port == 16 ? ME_PORT16 : ME_PORT8) | block.protection | ME_ACTIVE);
  int index = start;
  uint32_t address = block.address;
  uint32_t remaining = block.sizeBytes;
  bool first = true;
  while (index < 31 && remaining > 0 && pieceLimit > 0) {
    uint32_t piece = std::min(remaining, pieceLimit);
    uint8_t *e = Entry(map, index);
    e[ME_UAL] = static_cast<uint8_t>(128u >> (23 - block.ual));
    e[ME_CODE] = static_cast<uint8_t>(block.functionCodes | block.chipSelectCode);
    PutLE32(e + ME_START, address);
    e[ME_LENGTH] = static_cast<uint8_t>(piece >> 12);
    e[ME_STATE] = static_cast<uint8_t>(block.functionCodes | (first ? ME_FIRST_PIECE : 0));
    std::memcpy(e + ME_CS, block.chipSelects, 3);
    e[ME_FLAGS] = flags;
    ++index;
    if (block.port != 16) {
      // On an 8-bit port every piece is followed by its copy for the other byte lane.
      uint8_t *copy = Entry(map, index);
      std::memcpy(copy, e, kMapEntrySize);
      copy[ME_FLAGS] &= static_cast<uint8_t>(~0x08);
      ++index;
    }
    address += piece;
    remaining -= piece;
    first = false;
  }
  ZeroEntries(map, index, kMapEntryCount);
  int count = index - start;
  MoveToFront(map, start, count);
  return count;
}

bool ApplyToMapBlock(uint8_t *map, MapOperation op, uint32_t address) {
  int found = -1;
  for (int i = 0; i < kMapEntryCount && found < 0; ++i)
    if (MapEntryStart(map, i) == address && (MapEntry(map, i)[ME_STATE] & (ME_FIRST_PIECE | ME_DISABLED)))
      found = i;
  if (found < 0)
    return false;
  int j = found;
  int count = 0;
  do {
    // The port is read before the operation: a cleared entry no longer tells it.
    bool port8 = (Entry(map, j)[ME_FLAGS] & 0x04) == 0;
    Apply(Entry(map, j), op);
    ++count;
    ++j;
    if (port8 && j < kMapEntryCount && MapEntryInUse(map, j)) {
      Apply(Entry(map, j), op);
      ++count;
      ++j;
    }
  } while (j < kMapEntryCount && MapEntryInUse(map, j) && !(Entry(map, j)[ME_STATE] & ME_FIRST_PIECE));

  std::vector<uint8_t> touched(Entry(map, found), Entry(map, found + count));
  switch (op) {
  case MAP_CLEAR:
    std::memmove(Entry(map, found), Entry(map, found + count),
                 static_cast<size_t>(kMapEntryCount - found - count) * kMapEntrySize);
    ZeroEntries(map, kMapEntryCount - count, kMapEntryCount);
    break;
  case MAP_ENABLE:
    MoveToFront(map, found, count);
    break;
  case MAP_DISABLE: {
    std::memmove(Entry(map, found), Entry(map, found + count),
                 static_cast<size_t>(kMapEntryCount - found - count) * kMapEntrySize);
    ZeroEntries(map, kMapEntryCount - count, kMapEntryCount);
    int end = EntriesInUse(map);
    std::memcpy(Entry(map, end), touched.data(), touched.size());
    break;
  }
  }
  return true;
}

void ApplyToWholeMap(uint8_t *map, MapOperation op) {
  for (int i = 0; i < kMapEntryCount; ++i) {
    uint8_t *e = Entry(map, i);
    if (op == MAP_CLEAR)
      Apply(e, op);
    // Entries not in use stay empty: enabling one would make an empty block active.
    else if (op == MAP_ENABLE && MapEntryInUse(map, i))
      Apply(e, op);
    else if (op == MAP_DISABLE && (e[ME_FLAGS] & ME_ACTIVE) && !(e[ME_STATE] & ME_DISABLED))
      Apply(e, op);
  }
}

const char *MapValidationErrorName(int error) {
  static constexpr const char *kNames[] = {nullptr,
                                           "Bad MCUID",
                                           "NULLSTRUCT",
                                           nullptr,
                                           "INVALID START",
                                           "INVALID ADDRESS",
                                           "OVERLAPPING BLOCKS",
                                           "INVALID BLOCKSIZE",
                                           "INVALID CONFIGURATION",
                                           "INVALID FCMATCH",
                                           "INVALID PROTECTION",
                                           "INVALID UPPER ADDRESS",
                                           "CAPACITY EXCEEDED"};
  if (error > 0 && error < static_cast<int>(std::size(kNames)))
    return kNames[error];
  return nullptr;
}

int MapCommand(Component *, tagSC_Reader *reader) {
  if (UsageAsked(reader, "MAP <address> SZ=<size> UAL=<ual> [PORT=<port>]\n"
                         "    [ CS=<cs>|WCS=<cs> & RCS=<cs>|UCS=<cs> & LCS=<cs>|\n"
                         "    UWCS=<cs> & LWCS=<cs> & RCS=<cs>|MCUROM ]\n"
                         "    [WP|WPV] [FC0=<b>] [FC1=<b>] [FC2=<b>]\n"
                         "MAP CLEAR\n"
                         "MAP AUTOCS=[ON|OFF]\n"))
    return 1;
  if (IsKeyword(reader, "CLEAR"))
    return ReadWholeMapThen([](uint8_t *map, int) { ZeroEntries(map, 0, kMapEntryCount); }, 0);
  if (IsKeyword(reader, "AUTOCS")) {
    reader->token = DSC_Scan(reader);
    if (reader->token == SC_ASSIGN)
      reader->token = DSC_Scan(reader);
    char values[] = "OFF|ON";
    int on = DSC_WhichSelection(reader, values);
    if (on < 0)
      return 0;
    return ReadWholeMapThen([](uint8_t *map, int value) { PutLE16(map, static_cast<uint16_t>(value)); }, on);
  }

  MapBlock block;
  if (!ReadMapBlock(reader, &block))
    return 0;
  uint8_t map[PRUMEMORYMAP_SIZE];
  ReadMap(map);
  uint32_t memorySize = 0;
  Server().GetPRUMemorySize(&memorySize);
  uint32_t bankSize = memorySize / 16;
  if (bankSize < 0x1000) {
    CL_Error("the station's emulation memory size is not known\n");
    return 0;
  }
  AddMapBlock(map, block, bankSize);
  int error = 0;
  if (!Setups().ValidateMemoryMap(map, memorySize, &error)) {
    CL_Error("the memory map cannot be validated ('%s' missing)\n",
             SetupLibraryFile(SETUP_MEMORYMAP).c_str());
    return 0;
  }
  if (error != 0) {
    if (const char *name = MapValidationErrorName(error))
      CL_Error("%s\n", name);
    else
      CL_Error("memory map error %d\n", error);
    return 0;
  }
  SendMap(map);
  return 1;
}

int MapcCommand(Component *, tagSC_Reader *reader) { return MapBlocksCommand(reader, "MAPC", MAP_CLEAR); }

int MapeCommand(Component *, tagSC_Reader *reader) { return MapBlocksCommand(reader, "MAPE", MAP_ENABLE); }

int MapdCommand(Component *, tagSC_Reader *reader) { return MapBlocksCommand(reader, "MAPD", MAP_DISABLE); }

} // namespace kobrin
