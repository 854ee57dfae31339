// The startup data: the structure variable of the runtime (by default _startupData) that tells the startup
// code which RAM to clear, which initial values to copy from ROM to RAM, where the stack starts and which
// ROM libraries and routines to call before main, and the copy-down blocks that carry those initial values.
//
// The structure's layout is not fixed here: the processor back end learns it from the debug information of
// the input that defines the variable (StartupMembers(), sorted by group and offset). The link steps fill
// the lists below; the generation of code writes the structure into .startData and the blocks into .copy,
// and the map file prints the structure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct LinkObject;

// Kinds of a copy-down entry.
enum : int32_t {
  COPY_OBJECT = 0,  // an object whose contents are copied
  COPY_PATTERN = 1, // a fill pattern repeated over the size
};

struct CopyDownEntry {
  int32_t kind = COPY_OBJECT;
  uint32_t destination = 0;
  uint32_t size = 0;
  std::vector<uint8_t> pattern;
  LinkObject *object = nullptr;
};

struct ZeroOutRange {
  uint32_t start = 0;
  uint32_t size = 0;
};

void STARTUP_Init();
void STARTUP_Exit();

// Stores the names, clears the main address and the stack offset and computes the sizes of the layout.
void STARTUP_SetNames(bool romLibraryMode, const std::string &mainName, const std::string &startupName,
                      const std::string &startupDataName);
void STARTUP_SetStackOffset(uint32_t value);
void STARTUP_AddZeroOut(uint32_t start, uint32_t size);
void STARTUP_AddLibInit(uint32_t address);
void STARTUP_AddInitBody(LinkObject *object);
void STARTUP_AddFiniBody(LinkObject *object);
const std::vector<uint32_t> &STARTUP_LibInits();
const std::vector<LinkObject *> &STARTUP_InitBodies();
const std::vector<LinkObject *> &STARTUP_FiniBodies();
const std::vector<ZeroOutRange> &STARTUP_ZeroOuts();
// Enters an entry in ascending order of destination (equal destinations in order of arrival).
void STARTUP_AddCopyDown(const CopyDownEntry &entry);
const std::vector<CopyDownEntry> &STARTUP_CopyDowns();

// Writes the structure and its tables at `address` (the start of .startData), exactly `size` bytes, into
// the output list. Answers 1 when out of memory, else 0.
int32_t STARTUP_Write(uint32_t size, uint32_t address);
// Writes the copy-down blocks from `address` (the start of .copy), never beyond `limit` (the last address
// allowed); answers the next free address. `failed` is set after error 1121.
uint32_t STARTUP_WriteCopyDown(uint32_t address, uint32_t limit, bool &failed, int32_t &answers);

// The STARTUP section of the map file; `address` is the start of .startData.
void STARTUP_PrintMap(std::FILE *map, uint32_t address);

// Looks the startup data variable up by its name among the link objects and remembers it.
LinkObject *STARTUP_FindDataObject(const std::string &name);
LinkObject *STARTUP_DataObject();
// Calls the callback for every object that `object` refers to; answers the AND of its answers (1 when there
// is nothing to call). The startup data variable also refers to MAIN and to every initialisation and
// finalisation routine. `answers` collects the answers of the messages reported.
int32_t STARTUP_ForEachReference(LinkObject &object, const std::function<int32_t(LinkObject &)> &callback,
                                 int32_t &answers);
