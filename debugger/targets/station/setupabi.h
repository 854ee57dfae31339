// The C entry points of the station maker's setup-dialog libraries, as the station target calls them. The
// libraries are not part of the tool set; these are the argument lists and results the target relies on.
// Records travel as byte arrays in the server interface's layout (little-endian, packed); a window handle is
// an opaque pointer.
#pragma once

#include <cstdint>

extern "C" {

// A symbol table of a setup dialog: the count 39 (the libraries' own number) and 32 entries that point into
// a 1280-byte text area, 32 bytes apart.
struct SetupSymbolTable {
  uint16_t count;
  char *entries[32];
};

// Resolves a symbol name for a library: 1 and the address when the debugger knows the name, else 0.
typedef int (*SetupSymbolResolver)(const char *name, uint32_t *address);

typedef uint32_t (*SetupVersionFn)();
typedef int (*SetupValidateFn)();

// The reset library: edits the 12-byte reset record in place.
typedef int (*ResetDialogFn)(void *window, uint16_t mcuId, uint8_t *resetValues);
// The target signal library: 0 when the user confirmed.
typedef int (*TargetSignalDialogFn)(void *window, uint16_t mcuId, uint16_t *signals, uint16_t *csMask,
                                    uint32_t *xGateOverride);
// The memory map library: the emulation map (386 bytes, modifier 1) and the dual-port map (modifier 2).
typedef int (*MemoryMapDialogFn)(void *window, uint16_t mcuId, uint8_t resetMode, uint8_t *map,
                                 uint32_t emulationSize);
typedef int (*MemoryMapValidateFn)(uint16_t mcuId, uint8_t resetMode, uint8_t *map, uint32_t emulationSize);
typedef int (*DualportMapDialogFn)(void *window, uint16_t mcuId, uint8_t resetMode, uint8_t *map,
                                   SetupSymbolTable *symbols, SetupSymbolResolver resolver);
// The hardware breakpoint library: the eight 48-byte bank records.
typedef int (*HWBreakpointDialogFn)(void *window, uint16_t mcuId, uint32_t mcuAddress,
                                    SetupSymbolTable *symbols, uint8_t *breakpoints,
                                    SetupSymbolResolver resolver);
// The bus-analyzer library. The search-pattern form passes null for the clock, divider, sequence and
// triggers.
typedef int (*BusAnalyzerDialogFn)(void *window, uint16_t mcuId, uint32_t mcuAddress, uint8_t *clockCode,
                                   uint16_t *divider, uint8_t *sequence, uint8_t *triggers, uint8_t *search,
                                   SetupSymbolTable *symbols, SetupSymbolResolver resolver);
}
