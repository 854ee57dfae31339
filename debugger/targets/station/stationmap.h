// The station target's memory map: the shared memory map model with the station's policy (the map sent to
// the FENNICKA, FENNICKD and FENEVALA stations with SetMemoryType, the SOLVO's EEPROM range, personality
// files loaded into the station), the search, choice and copying of personality files, the commands
// LOADMAP and MEM, and the memory map dialog of the target menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/targets/common/memmap.h"

class Component;
struct tagSC_Reader;

namespace kobrin {

class StationTarget;

// The one memory map of the station target.
MemMapManager &StationMap();
// Fills the memory map's seams and installs the memory map dialog.
void InstallMemoryMap();

// A personality file of the MEM folder that may serve an MCU-Id.
struct PersonalityCandidate {
  std::string name;     // its part name, or "unknown"
  std::string fileName; // within the MEM folder
};
// The personality-file choice: the index of the chosen candidate, -1 when cancelled.
struct StationMapHooks {
  int (*choosePersonality)(const std::vector<PersonalityCandidate> &candidates, uint16_t mcuId) = nullptr;
};
StationMapHooks &MapHooks();

// 1 and the path of the MCU-Id's personality file (perhaps after asking the user and copying a file into
// the MEM folder); 0 and the last name tried when there is none.
int FindPersonalityFile(std::string &path, uint16_t mcuId);
// The files of the folder whose I record agrees with the MCU-Id in its low 11 bits (at most 32).
std::vector<PersonalityCandidate> ScanPersonalityDirectory(const std::string &folder, uint16_t mcuId);
// Copies the file as the MCU-Id's version-00 personality file into the folder; 1 when the copy was made.
int CopyPersonalityFile(const std::string &source, const std::string &folder, uint16_t mcuId);

// Stores the map file, the automatic choice and the real-time window in the project.
void StoreMapSettings();

// LOADMAP (<file name> | <MCU ID> and MEM.
int LoadMapCommand(Component *component, tagSC_Reader *reader);
int MemCommand(Component *component, tagSC_Reader *reader);
// The target menu's "&Memory Map...".
int MemoryMapDialogCommand(StationTarget &target);

} // namespace kobrin
