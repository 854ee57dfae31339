// The linker's options: the option tables, the handler of the driver's own options, and the link
// database's options (-S, -L, -^ROMDEBUG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "COMMON/options.h"

// Option ids of the linker.
enum : int32_t {
  LOPT_FORMAT = 12000, // -F
  LOPT_FORMAT_AUTO = 12001,
  LOPT_FORMAT_ELF = 12002,
  LOPT_FORMAT_NATIVE = 12003,
  LOPT_OUTPUT = 10001,           // -O
  LOPT_MAP = 10002,              // -M
  LOPT_ENTRY = 10003,            // -E
  LOPT_BATCH = 10004,            // -^B
  LOPT_STRIP = 10006,            // -S
  LOPT_SEARCH = 10007,           // -L
  LOPT_NO_USER_MESSAGES = 10008, // -U
  LOPT_XREF = 10009,             // -X
  LOPT_ROMDEBUG = 10010,         // -^ROMDEBUG
  LOPT_FIXUPS = 10011,           // -SFixups
  LOPT_SRECORD = 10050,          // -B
};

// Registers the two option table pairs (-F with its sub-options, and the general options).
void LINK_RegisterOptionTables();

// Object-file-format choices: 0 automatic detection, 1 the firm's own format, 2 ELF.
enum : int32_t { FORMAT_AUTOMATIC = 0, FORMAT_NATIVE = 1, FORMAT_ELF = 2 };
int32_t LINK_ObjectFormat();
void LINK_SetObjectFormat(int32_t choice);
// The driver's option handler (-^B, and the cases of -F).
int LINK_DriverOptionHandler(int request, int32_t id, OptionValue &value, std::string &out);

// The link database's options: -S, -L and -^ROMDEBUG.
inline constexpr size_t LINK_MAX_SEARCH_DIRS = 50;
void LINK_RegisterOptions();
int LINK_OptionHandler(int request, int32_t id, OptionValue &value, std::string &out);
// -S given.
bool LINK_Strip();
// The relocation-table flag of the absolute file (-SFixups, which is not registered: always clear).
bool LINK_FixupsInAbs();
// -^ROMDEBUG given.
bool LINK_RomDebug();
// The -L directories in the order given.
const std::vector<std::string> &LINK_SearchDirs();
