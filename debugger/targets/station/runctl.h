// Registers, run control and state polling of the station target: the register record and its cache, the
// station's events as halt codes, and trap catching.
#pragma once

#include <cstdint>
#include <string>

namespace kobrin {

struct RunState {
  bool recordValid = false;
  uint32_t recordAt = 0; // when the station gave the record (NowMs)
  uint32_t w[64] = {};
  bool pcValid = false;
  uint32_t pcAt = 0; // when the pc was read, set or reported
  uint32_t pc = 0;
  int lastReported = 1; // no code reported yet
  uint32_t holdUntil = 0;
  bool holding = false;
  bool tagStart = false;
  bool analyzerArmed = false;
  uint32_t hitAddress = 0;
  std::string hitLabel;
  uint32_t writeProtectAddress = 0;
  // Trap catching.
  uint8_t vectors[16] = {};
  int lowestVector = 0, vectorCount = 0, entrySize = 2;
  uint8_t handler[4] = {};
  int handlerSize = 0;
  uint32_t handlerBase = 0, tableAddress = 0;
};

RunState &RunCtl();
// Back to the start state; the trap defaults of the cpu kind.
void ResetRunState();
void SetTrapDefaults(int cpuKind);

// The clock of the holds: milliseconds, and a wait (the layer's hooks when installed).
uint32_t NowMs();
void WaitMs(uint32_t ms);

// All the station target's parts back to their start state (a new target).
void ResetTargetParts();

} // namespace kobrin
