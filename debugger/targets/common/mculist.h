// The MCU definition list shared by the targets: names of microcontrollers by their 16-bit MCU-Id, and per
// MCU the address value and the signal, strobe and gate names. The list is a profile file of the board or
// station maker; its path is the key Path of the section [FENNEMCU] of the locator file RAVUZUDE.INI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tagSC_Reader;

constexpr const char *MCU_LOCATOR_FILE = "RAVUZUDE.INI";
constexpr int MCU_LIST_CAPACITY = 350;

// One entry of the enumeration: the name (at most 19 characters) and the id text ("0x" and its digits).
struct McuListEntry {
  char name[20];
  char id[8];
};

// The list's path: RAVUZUDE.INI is looked up beside the program, else in the user's configuration folder.
// Read at the first use and kept; read again while it is empty.
std::string MCU_ListPath();
// Forgets the kept path and the cached name (a new session, a test).
void MCU_Reset();

int ReadMcuListValue(const char *section, const char *key, char *buffer, int size);
void WriteMcuListValue(const char *section, const char *key, const char *value);

// The name of an MCU-Id; an id the list does not name becomes "Unknown($%03X)" and is written into the list.
std::string GetMcuName(uint16_t id);
// Makes sure the list names the id: a missing entry gets the name given.
void RegisterMcuName(uint16_t id, const char *name);
// The MCU's ADDRESS value; 0xFFFFFF when absent or not exactly one number.
uint32_t GetMcuAddress(uint16_t id);
// The position of the reader's identifier in the current MCU's list of that key (SIGNALS, STROBES, XGATES).
int FindMcuListItem(tagSC_Reader *reader, const char *text, const char *key);

// How the enumeration reads a [processors] line: the hexadecimal digits kept after "0x", the characters of
// the name kept, and the shortest name that counts.
struct McuListRules {
  int maxDigits;
  int nameKeep;
  int minName;
};
constexpr McuListRules MCU_STATION_RULES{5, 19, 7};
// Fills at most `capacity` entries from the [processors] section (2048 bytes of it); answers the count.
int EnumerateMcus(McuListEntry *entries, int capacity, const McuListRules &rules = MCU_STATION_RULES);

// The processor family an MCU-Id names ("corla", "pindar", "sabik", or another kind's name), "" when the Id
// names none.
const char *McuFamilyOfId(uint16_t id);
// The settings of MCUID that the messages give as examples, for a target of any family.
constexpr const char *MCU_ID_EXAMPLES = "MCUID=0x3C4 for a Corla, MCUID=0xC20 for a Pindar";

// The MCU-Id of the environment key MCUID: 0 when unset. A value that is not a whole number (decimal, or
// hexadecimal with 0x) from 1 to 0x7FFF is refused with a message that names it and the `examples` of
// right settings, counts as unset and sets `refused`.
uint16_t ReadMcuIdSetting(const char *examples = MCU_ID_EXAMPLES, bool *refused = nullptr);
// Says that there is no MCU definition list to choose an MCU from, and what to do, with the `examples`.
void ReportNoMcuList(const char *examples = MCU_ID_EXAMPLES);
