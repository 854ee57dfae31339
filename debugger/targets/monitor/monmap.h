// The monitor target's memory map: the shared model with the monitor's policy. The monitor cannot configure
// memory, so the map documents the board and gives the EEPROM block.
#pragma once

#include "debugger/targets/common/memmap.h"

MemMapManager &MON_MapManager();
