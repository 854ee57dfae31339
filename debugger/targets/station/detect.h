// Station detection, firmware and MCU information: opens the server connection, finds out which station is
// on the device, brings it into a usable state (firmware, personality file, MCU description), programs new
// firmware into its flash EEPROM, and keeps the MCU-Id, clock and integration-module settings.
#pragma once

#include <cstdint>
#include <string>

namespace kobrin {

// Connects, detects and prepares the station. The device text (80 characters) receives the port the server
// uses; baud in and out, clock out.
int16_t OpenStation(std::string *device, uint32_t *baud, uint32_t *clock);
int16_t DetectStation(const std::string &device, uint8_t *stationId);
int16_t TryServerConnect(const std::string &device, int serverType, uint8_t *stationId);
int16_t TryEveryServerType(const std::string &device, uint8_t *stationId);
int16_t IdentifyStation(uint8_t modifier, uint8_t *stationId);
int16_t LoadStationFirmware(const char *name, uint8_t *stationId);
int16_t LoadPersonality(uint16_t probeId);

void ReadMcuSettings();
uint16_t ChooseMcu(uint16_t current);
int ClassifyMcu(uint16_t id, int previous);
bool SetupMcu();
void ResetForMcu();
// The MCU chosen in the MCU selection (ChangeMcu) or given (SetMcuId) is described to the station; false
// when the station refused it: the MCU in use then stays, in the station, the target and the project, and
// the refusal has been reported. ChangeMcu is false too when the selection kept the MCU in use (Cancel, or
// the same MCU chosen): there is nothing to set up.
bool ChangeMcu();
bool SetMcuId(uint16_t id);

bool TestCommunication();
bool ApplyClockSpeed(uint32_t clock);
uint32_t DetectClockSpeed();
bool CheckClockSpeed(bool interactive);
void ReadEepromRange(uint32_t first, uint32_t last);

int16_t ProgramStationFirmware(const char *path);

// A version of four characters as shown: "0123" as "1.23", "1234" as "12.34".
std::string VersionText(const uint8_t *four);
// The identification lines of the protocol display.
void ShowIdentification(const uint8_t *stationId);

// The MCUInfo record as last filled (82 bytes).
const uint8_t *McuInfoRecord();

// Installs the layer's hooks that lead here (MCU set-up, clock check, firmware reload).
void InstallDetectionHooks();

} // namespace kobrin
