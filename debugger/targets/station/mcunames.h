// What the station target asks of the MCU definition list: the name of an MCU-Id for the status bar and
// the information texts, a name to register for an id, and the list for the MCU selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kobrin {

std::string McuName(uint16_t mcuId);
void McuRegisterName(uint16_t mcuId, const char *name);
// "name" and "0x...." pairs of the list, at most `limit`.
std::vector<std::pair<std::string, std::string>> McuEnumerate(int limit);

} // namespace kobrin
