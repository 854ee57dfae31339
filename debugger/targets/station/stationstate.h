// The module state of the station target that every part of it reads: the connected station, the cpu kind
// and the MCU settings. One station target exists per process; ResetStationState starts afresh.
#pragma once

#include <cstdint>
#include <string>

namespace kobrin {

// The station target's own numbering of the connected station.
enum StationKind : int {
  STATION_NONE = 0,
  STATION_FENNICKC = 1,
  STATION_SOLVO = 2,
  STATION_PRYDE = 3,
  STATION_FENNICKA_BOOT = 4,
  STATION_FENNICKD_BOOT = 5,
  STATION_SIMULATOR = 6,
  STATION_FENNICKA = 7,
  STATION_FENNICKD = 8,
  STATION_XSOLVO = 9,
  STATION_FENEVALA = 10,
  STATION_FENEVALA_BOOT = 11,
};

// The cpu kind derived from the MCU-Id.
enum CpuKind : int {
  CPU_UNKNOWN = 0,
  CPU_SABIK = 1,
  CPU_PINDAR = 2,
  CPU_TENNO = 3,
  CPU_CORLA = 4,
  CPU_ULMAR = 5,
  CPU_VESTRA = 6,
  CPU_OKUMO = 7,
  CPU_TAVO = 8,
};

struct StationState {
  int stationKind = STATION_NONE;
  int cpuKind = CPU_UNKNOWN;
  // MCU settings.
  uint16_t mcuId = 0;
  // The MCU-Id that MCUID gives (0 when unset or refused), read once when the target is made.
  uint16_t mcuIdSetting = 0;
  // That the MCU-Id is missing was said (MCUID refused with what to write, or no MCU list to choose from):
  // while it stays 0, it is neither asked for without a list nor said again.
  bool mcuIdMissingSaid = false;
  // The MCU-Id that the station reported for the MCU on its probe at the last detection; 0 when it reported
  // none (no probe, no power, an Id the firmware does not know).
  uint16_t probeReported = 0;
  // Where the station's address in use came from ("COMDEV of default.env", "COMDEV in [Norvane Tarsk] of
  // project.ini"): the messages that name the station say it, a COMDEV that another overrides being a
  // likely mistake.
  std::string deviceSource;
  // The modifier byte of the last identification: the station's kind as it reports it.
  int modifier = -1;
  uint32_t mcuClock = 8000000;
  bool mcuAutoSpeed = false;
  int integrationModule = 0;
  // Memory writes flagged for the station's EEPROM (inclusive range), and verified writes.
  uint32_t eepromStart = 1;
  uint32_t eepromEnd = 0;
  int32_t verifyWrites = 0;
  // SETMCUINFO is ON: every identification's ProbeID is the configured MCU-Id.
  bool setMcuInfo = false;
};

StationState &State();
void ResetStationState();

// The texts of the station kinds for the status texts ("SOLVO ready").
const char *StationKindName(int kind);

} // namespace kobrin
