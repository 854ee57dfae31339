#include "options.h"

#include "COMMON/files.h"

namespace {

constexpr int32_t kVisible = 0;
constexpr int32_t kScopeNone = 1;
constexpr int32_t kScopeApplication = 2;
constexpr int32_t kPage = 3; // listed on the option settings pages when a handler is registered

constexpr OptionDefinition kFormatDefinitions[] = {
    {LOPT_FORMAT, OPT_KIND_LETTERSET, kVisible, OPT_GROUP_INPUT, kScopeNone, kPage, 0, LOPT_FORMAT_AUTO, ""},
    {LOPT_FORMAT_AUTO, OPT_KIND_FLAG, kVisible, OPT_GROUP_INPUT, kScopeNone, kPage, 0, 0, ""},
    {LOPT_FORMAT_ELF, OPT_KIND_FLAG, kVisible, OPT_GROUP_INPUT, kScopeNone, kPage, 0, 0, ""},
    {LOPT_FORMAT_NATIVE, OPT_KIND_FLAG, kVisible, OPT_GROUP_INPUT, kScopeNone, kPage, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kFormatTexts[] = {
    {LOPT_FORMAT, "-F", "Object File Format", "", ""},
    {LOPT_FORMAT_AUTO, "a", "Automatic Detection", "", ""},
    {LOPT_FORMAT_ELF, "e", "ELF (DWARF 1.1 / DWARF 2.0)", "", ""},
    {LOPT_FORMAT_NATIVE, "h", "PELRIX", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

constexpr OptionDefinition kGeneralDefinitions[] = {
    {LOPT_OUTPUT, OPT_KIND_GLUED, kVisible, OPT_GROUP_OUTPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_MAP, OPT_KIND_FLAG, kVisible, OPT_GROUP_OUTPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_ENTRY, OPT_KIND_TEXT, kVisible, OPT_GROUP_INPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_BATCH, OPT_KIND_FLAG, OPT_HIDDEN, OPT_GROUP_LANGUAGE, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_STRIP, OPT_KIND_FLAG, kVisible, OPT_GROUP_OUTPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_SEARCH, OPT_KIND_REPEAT, kVisible, OPT_GROUP_INPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_NO_USER_MESSAGES, OPT_KIND_FLAG, kVisible, OPT_GROUP_MESSAGE, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_XREF, OPT_KIND_FLAG, kVisible, OPT_GROUP_OUTPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_FIXUPS, OPT_KIND_FLAG, kVisible, OPT_GROUP_OUTPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_ROMDEBUG, OPT_KIND_FLAG, OPT_HIDDEN, OPT_GROUP_OUTPUT, kScopeApplication, kPage, 0, 0, ""},
    {LOPT_SRECORD, OPT_KIND_FLAG, kVisible, OPT_GROUP_OUTPUT, kScopeApplication, kPage, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kGeneralTexts[] = {
    {LOPT_OUTPUT, "-O", "Specify the name of the output file", "",
     "When checked, specifies the name of the absolute file generated"},
    {LOPT_MAP, "-M", "Generate a map file", "",
     "When checked, force generation of a MAP file even if MAPFILE NONE is specified in the PRM file"},
    {LOPT_ENTRY, "-E", "Specify the name of the startup function (-E=<name>)", "",
     "When checked, specifies the name of the application entry point"},
    {LOPT_BATCH, "-^B", "Batch Modus", "", ""},
    {LOPT_STRIP, "-S", "Strip symbolic informations", "",
     "When checked, debug information are not inserted in the absolute file"},
    {LOPT_SEARCH, "-L", "Add a path to the search path", "", ""},
    {LOPT_NO_USER_MESSAGES, "-U", "Do not show user messages", "", ""},
    {LOPT_XREF, "-X", "Generate a cross reference listing", "", ""},
    {LOPT_FIXUPS, "-SFixups", "Generate fixups in abs file", "", ""},
    {LOPT_ROMDEBUG, "-^ROMDEBUG", "Generate debug info for ROM libraries", "", ""},
    {LOPT_SRECORD, "-B", "Generate S-Record file", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

// Driver state: every link reads its inputs as ELF (no handler for -F is registered).
int32_t objectFormat = FORMAT_ELF;

// Link database options.
bool strip = false;
bool romDebug = false;
std::vector<std::string> searchDirs;
std::string searchError;

} // namespace

void LINK_RegisterOptionTables() {
  OPT_RegisterTable(kFormatTexts, kFormatDefinitions);
  OPT_RegisterTable(kGeneralTexts, kGeneralDefinitions);
}

int32_t LINK_ObjectFormat() { return objectFormat; }

void LINK_SetObjectFormat(int32_t choice) { objectFormat = choice; }

int LINK_DriverOptionHandler(int request, int32_t id, OptionValue &value, std::string &out) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case LOPT_BATCH:
    return OPT_DONE;
  case LOPT_FORMAT:
    if (!value.set)
      objectFormat = FORMAT_AUTOMATIC;
    return OPT_DONE;
  case LOPT_FORMAT_AUTO:
    if (value.set)
      objectFormat = FORMAT_AUTOMATIC;
    return OPT_DONE;
  case LOPT_FORMAT_ELF:
    if (value.set)
      objectFormat = FORMAT_ELF;
    return OPT_DONE;
  case LOPT_FORMAT_NATIVE:
    if (value.set)
      objectFormat = FORMAT_NATIVE;
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

namespace {

constexpr int32_t kOptionVersion = 933; // -V
constexpr int32_t kLinkingBuild = 37;

} // namespace

void LINK_RegisterOptions() {
  OPT_Register(kOptionVersion, LINK_OptionHandler);
  OPT_Register(LOPT_STRIP, LINK_OptionHandler);
  OPT_Register(LOPT_SEARCH, LINK_OptionHandler);
  OPT_Register(LOPT_ROMDEBUG, LINK_OptionHandler);
}

int LINK_OptionHandler(int request, int32_t id, OptionValue &value, std::string &out) {
  if (request == OPT_REQ_ERROR_TEXT && id == LOPT_SEARCH && !searchError.empty()) {
    out = searchError;
    return OPT_VALUE_REFUSED;
  }
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case kOptionVersion:
    if (value.set) {
      std::string line = STR_Printf("ELF/Dwarf Object Linking %s.%i, Date %s", RES_VersionText(),
                                    static_cast<int>(kLinkingBuild), "Nov 30 1998");
      OPT_SetValueText(value, line.c_str(), 0);
    }
    return OPT_DONE;
  case LOPT_STRIP:
    strip = value.set != 0;
    return OPT_DONE;
  case LOPT_ROMDEBUG:
    romDebug = value.set != 0;
    return OPT_DONE;
  case LOPT_SEARCH:
    searchError.clear();
    if (!value.set || value.text.empty()) {
      searchDirs.clear();
      return OPT_DONE;
    }
    if (searchDirs.size() >= LINK_MAX_SEARCH_DIRS) {
      searchError = STR_Printf("at most %zu search directories may be given", LINK_MAX_SEARCH_DIRS);
      return OPT_FAILED;
    }
    searchDirs.push_back(value.text);
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

bool LINK_Strip() { return strip; }

bool LINK_FixupsInAbs() { return false; }

bool LINK_RomDebug() { return romDebug; }

const std::vector<std::string> &LINK_SearchDirs() { return searchDirs; }
