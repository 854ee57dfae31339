// What the station target asks of the shared MCU definition list: the name of an MCU-Id for the status bar
// and the information texts, a name to register for an id, the list for the MCU selection, and the item
// lookup of the signal, strobe and gate names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tagSC_Reader;

namespace kobrin {

std::string McuName(uint16_t mcuId);
void McuRegisterName(uint16_t mcuId, const char *name);
// "name" and "0x...." pairs of the list, at most `limit`.
std::vector<std::pair<std::string, std::string>> McuEnumerate(int limit);
// The position of the reader's identifier among the current MCU's items of the key (SIGNALS, STROBES,
// XGATES), or -1. The station compares the '/' alternatives without regard to case, like the names.
int McuListItem(tagSC_Reader *reader, const char *text, const char *key);

} // namespace kobrin
