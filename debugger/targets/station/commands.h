// The station command dispatch and the places where the commands of later parts plug in.
#pragma once

#include <cstdint>

class Component;
struct tagSC_Reader;

namespace kobrin {

struct StationCommandHooks {
  // The FLASH command of the FLASH programmer.
  int (*flash)(Component *component, tagSC_Reader *reader) = nullptr;
  // The version of the bus-analyzer setup library as major * 100 + minor (0 when not loaded).
  int32_t (*analyzerLibraryVersion)() = nullptr;
};
StationCommandHooks &CommandHooks();

// Scans the token after the command word: true when it is '?' and the usage was printed.
bool UsageAsked(tagSC_Reader *reader, const char *usage);

// The default number base for one argument, restored on every road out.
struct NumberBase {
  int saved;
  explicit NumberBase(int base);
  ~NumberBase();
};

// 1 when a command ran, 0 when it failed after saying why, -1 when no table of the station kind has it.
int ExecuteStationCommand(Component *component, const char *line);

// True when the command table of the current station kind has a RESET command of its own.
bool StationHasOwnReset();

} // namespace kobrin
