// The places where later parts of the station target plug in: the memory map and personality files, the
// FLASH programmer, the setup-dialog libraries, the bus analyzer, the read and register caches, and the
// connection dialogs. Each starts as a no-op (or the answer of a cancelled dialog) until its part fills it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPU;

namespace kobrin {

struct StationSeams {
  // Memory map: load the map for the MCU-Id from the file (or choose one); its highest address.
  void (*initMemoryMap)(uint16_t mcuId, const char *file, int autoSelect, int loadToStation) = nullptr;
  uint32_t (*memoryMapHighest)() = nullptr; // 0: no map
  // The MCU name that the loaded map file gives; empty when it gives none.
  std::string (*memoryMapMcuName)() = nullptr;
  // The personality file for a probe id; false when none was found.
  bool (*findPersonalityFile)(uint16_t probeId, std::string *path) = nullptr;
  // FLASH programming.
  void (*flashInit)() = nullptr;
  void (*flashExit)() = nullptr;
  // Every memory write is offered first: 0 not taken, 1 programmed, 2 refused.
  int (*flashWriteHook)(uint32_t address, const uint8_t *data, uint32_t length) = nullptr;
  // Asked before a run, step, stop or reset: 1 when it must not take place.
  int (*confirmRun)() = nullptr;
  // The non-volatile memory dialog of the target menu.
  int (*openFlashDialog)() = nullptr;
  // Setup-dialog libraries: the reset-configuration record (12 bytes), re-apply after a reset, save on
  // exit, set up for an MCU-Id.
  void (*resetConfiguration)(uint8_t *values) = nullptr;
  void (*applySetups)() = nullptr;
  void (*saveSetupsOnExit)() = nullptr;
  void (*setupForMcu)(uint16_t mcuId) = nullptr;
  // Bus analyzer with its frame database.
  void (*installAnalyzer)() = nullptr;
  void (*releaseAnalyzer)() = nullptr;
  // The analyzer in run control: arm it for the watchpoints before a run (1 armed); after a stop on a
  // trigger, which one (0 none, 1 a watchpoint with its label and address, 2 a breakpoint at the address);
  // the armed state the station reported; a new stop (the cpu plug-in, the MCU-Id, the address mask); a run.
  int (*armForWatchpoints)() = nullptr;
  int (*findWatchpointHit)(std::string *label, uint32_t *address) = nullptr;
  void (*analyzerArmed)(bool armed) = nullptr;
  void (*analyzerContext)(CPU *cpu, uint16_t mcuId, uint32_t mask) = nullptr;
  void (*analyzerRunning)() = nullptr;
  // The cpu plug-in was replaced or freed (a LOAD, a new connection): the analyzer disassembles its frames
  // with the one in use from now on (null: none), without reading the frames again.
  void (*analyzerCpu)(CPU *cpu) = nullptr;
  // Watchpoints and banked breakpoints on the analyzer's trigger entries: control (0 count, -1 remove the
  // address *value, -2 remove all) and add (1 entered, 0 no free entry).
  int (*watchTriggerControl)(int operation, int32_t *value) = nullptr;
  int (*addWatchTrigger)(uint32_t address, uint32_t second, uint16_t access, const char *label) = nullptr;
  // The analyzer setup dialog (mode 0, mode 1 the search pattern) and the target signal dialog.
  void (*analyzerSetupDialog)(int mode, uint16_t mcuId) = nullptr;
  void (*targetSignalDialog)() = nullptr;
  // Register caches and the read cache.
  void (*invalidateCaches)() = nullptr;
  void (*flushReadCache)() = nullptr;
  // Memory reads of the target for the reset vector (1 done).
  int (*readWord)(uint32_t address, uint32_t *value) = nullptr;
  int (*readLong)(uint32_t address, uint32_t *value) = nullptr;
  // Dialogs: the MCU selection (true and the chosen id on OK), the MCU clock (true on OK, the clock and the
  // automatic flag changed), the communication settings (true on OK). Cancelled without a display.
  bool (*selectMcu)(const std::vector<std::string> &entries, uint16_t *id) = nullptr;
  bool (*clockDialog)(uint32_t *clock, bool *autoSpeed) = nullptr;
  bool (*communicationDialog)(std::string *device, uint32_t *baud, bool *protocol) = nullptr;
};

StationSeams &Seams();

} // namespace kobrin
