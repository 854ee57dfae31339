/*
 * Gives the shared memory map manager its station behaviour, and finds, copies and loads
 * personality files. The policy class turns a block list into server calls, and InstallMemoryMap
 * hangs the manager into the station seams when the library is loaded. The search for a
 * personality file tries the newest one for the id, then a scan of the personality folder, then a
 * file picked by the user; the last two end in a copy under the standard name. The LOADMAP and MEM
 * commands and the map dialog work on the same manager and share the real-time window state in
 * Memory().
 */
#include "debugger/targets/station/stationmap.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/scanner.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/common/memmapdialog.h"
#include "debugger/targets/station/commands.h"
#include "debugger/targets/station/detect.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationstate.h"
#include "platform/safefile.h"
#include "server/serverdefs.h"

using namespace server;

namespace kobrin {

namespace {

// The scan goes in name order, so with more matches than this the first 32 names are kept.
constexpr size_t kMaxCandidates = 32;
// Personality files are a few kilobytes; a scan reads no more of any file than this.
constexpr size_t kMaxScannedBytes = 1u << 20;

// The folder the personality file dialog showed last since the library was loaded.
std::string gPersonalityFolder;

bool SendsMemoryTypes(int kind) {
  return kind == STATION_FENNICKA || kind == STATION_FENNICKD || kind == STATION_FENEVALA;
}

// The first bytes of a plain file of any size (a FIFO or a device in the folder is passed over).
std::string ReadPrefix(const std::string &path, size_t limit, bool &opened) {
  // The size limit of the open call is lifted, since limit already bounds what is read. opened
  // tells a file that could not be opened from an empty one, as both give an empty string.
  std::FILE *in = PLAT_FopenForReading(path, nullptr, std::numeric_limits<int64_t>::max());
  opened = in != nullptr;
  std::string bytes(limit, '\0');
  size_t got = in ? std::fread(bytes.data(), 1, limit, in) : 0;
  bytes.resize(got);
  if (in)
    std::fclose(in);
  return bytes;
}

std::string LeafName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class StationMapPolicy : public MemMapPolicy {
public:
  // Returns 1 when the station kind has a use for the map and 0 when it has none. For the kinds
  // that take memory types the list must be in ascending order without overlaps, because both top
  // and the gaps are worked out from one block to the next.
  int SetMemoryMap(const MemoryBlockList &list) override {
    int kind = State().stationKind;
    if (kind == STATION_SOLVO) {
      auto eeprom =
          std::find_if(list.begin(), list.end(), [](const MemoryMap &b) { return b.type == "EEPROM"; });
      // Without an EEPROM block the range 1..0 is passed: its first address lies above its last,
      // so it covers nothing.
      if (eeprom != list.end())
        ReadEepromRange(eeprom->first, eeprom->last);
      else
        ReadEepromRange(1, 0);
      return 1;
    }
    if (!SendsMemoryTypes(kind))
      return 0;
    MemoryState &m = Memory();
    // The real-time window is off while the types are declared and gets its stored state back at
    // the end.
    Server().SetRealTimeWindow(false, m.rtAddress);
    uint32_t top = 0;
    // top ends as the last address of the final block that is not "NONE", not as a computed
    // maximum. Blocks RAM 0000..00FF, ROM 8000..8FFF and NONE 9000..FFFF give 8FFF.
    for (const MemoryMap &block : list)
      if (block.type != "NONE")
        top = block.last;
    StationMap().top = top;
    Server().SetMemoryType(255, top, top);
    uint32_t next = 0;
    // Each hole between blocks is declared as type 5. With blocks 0000..00FF and 1000..1FFF the
    // second pass finds next = 0x100, declares 0xF00 bytes from there, then the block with length
    // 0x1000, and leaves next at 0x2000, so that the tail is 0xE000 bytes long.
    for (const MemoryMap &block : list) {
      if (next < block.first)
        Server().SetMemoryType(5, next, block.first - next);
      Server().SetMemoryType(static_cast<uint8_t>(MemoryTypeCode(block.type)), block.first,
                             block.last - block.first + 1);
      next = block.last + 1;
    }
    // The last gap is declared by its length, as every other one.
    if (next <= 0xFFFF)
      Server().SetMemoryType(5, next, 0x10000 - next);
    Server().SetRealTimeWindow(m.rtEnabled, m.rtAddress);
    return 1;
  }

  bool CheckMemFile() const override { return true; }

  // The qualified name matters: without it the call would find this method again and recurse
  // without end.
  void FindPersonalityFile(std::string &path, uint16_t id) override { kobrin::FindPersonalityFile(path, id); }

  // The EEPROM range is taken over even when the file is not to go to the station; only the upload
  // depends on loadToStation.
  void PersonalityLoaded(const std::string &path, const PersonalityRecord &record,
                         int loadToStation) override {
    if (record.haveEeprom)
      ReadEepromRange(record.eepromFirst, record.eepromLast);
    if (!loadToStation)
      return;
    int16_t result = Server().LoadPersonalityFile(path.c_str());
    uint16_t id = StationMap().mcuId;
    if (result == SERVER_FILEBAD)
      CL_Error("Personality file for Id '%X' is incorrect '%s'\n", id, path.c_str());
    else if (result == SERVER_FILENOTFOUND) {
      CL_Error("Personality file for Id '%X' not found '%s'\n", id, path.c_str());
      // The file is there, but the server takes personality files only from its own folder.
      std::error_code error;
      std::string folder = PersonalityFolder();
      if (std::filesystem::is_regular_file(path, error) &&
          !std::filesystem::equivalent(std::filesystem::path(path).parent_path(), folder, error))
        CL_Error("The server reads personality files only from %s: the map of '%s' is shown, but the "
                 "station did not get it; copy the file there to give it to the station\n",
                 folder.c_str(), path.c_str());
    } else if (result != SERVER_COMPLETE)
      CL_Error("Error loading personality file for Id '%X'\n", id);
  }

  void Message(const std::string &text, const char *caption) override {
    if (caption)
      WN_MessageBox(text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
    else
      DB_Message("%s", text.c_str());
  }

  MemMapDialogRules DialogRules() const override {
    MemMapDialogRules rules;
    int kind = State().stationKind;
    rules.editable = kind != STATION_SOLVO && kind != STATION_FENEVALA;
    return rules;
  }
};

// Registered when the library is loaded.
[[maybe_unused]] const bool gInstalled = (InstallMemoryMap(), true);

} // namespace

MemMapManager &StationMap() {
  static StationMapPolicy policy;
  static MemMapManager manager(&policy);
  return manager;
}

StationMapHooks &MapHooks() {
  static StationMapHooks hooks;
  return hooks;
}

// Runs while the library's static objects are being initialised. It only registers functions; the
// manager itself is built at the first call that needs it.
void InstallMemoryMap() {
  StationSeams &seams = Seams();
  seams.initMemoryMap = [](uint16_t mcuId, const char *file, int autoSelect, int loadToStation) {
    std::string path = file ? file : "";
    StationMap().InitFromFile(path, autoSelect, mcuId, loadToStation);
  };
  seams.memoryMapHighest = [] { return StationMap().top; };
  seams.memoryMapMcuName = [] { return StationMap().personality.partName; };
  seams.findPersonalityFile = [](uint16_t probeId, std::string *path) {
    return FindPersonalityFile(*path, probeId) != 0;
  };
  MEM_InstallDialog(MEM_RunDialog);
}

// ---- Personality files ----

std::vector<PersonalityCandidate> ScanPersonalityDirectory(const std::string &folder, uint16_t mcuId) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error))
      names.push_back(it->path().filename().string());
  // Directory order is not defined, so sorting gives the same candidates, and the same cut at the
  // limit, on each run.
  std::sort(names.begin(), names.end());
  std::vector<PersonalityCandidate> candidates;
  for (const std::string &name : names) {
    if (candidates.size() >= kMaxCandidates)
      break;
    bool opened = false;
    PersonalityRecord record = ReadPersonalityText(ReadPrefix(folder + "/" + name, kMaxScannedBytes, opened));
    // Only the low 11 bits of the ids are compared: for 0x0812 a file with id 0x0012 matches,
    // since both give 0x012.
    if (!opened || !record.haveMcuId || (record.mcuId & 0x7FF) != (mcuId & 0x7FF))
      continue;
    candidates.push_back({record.partName.empty() ? "unknown" : record.partName, name});
  }
  return candidates;
}

// Returns 1 once the file lies under the standard name and, for ids from 0x800 up, the server has
// accepted it; 0 otherwise. A source that cannot be opened gives 0 without a message.
int CopyPersonalityFile(const std::string &source, const std::string &folder, uint16_t mcuId) {
  bool opened = false;
  std::string text = ReadPrefix(source, kMaxScannedBytes, opened);
  if (!opened)
    return 0;
  // A text file: the copy ends at a zero byte.
  text = text.substr(0, text.find('\0'));
  std::string copy = PersonalityPath(folder, mcuId, 0);
  std::error_code error;
  // Remembers whether this call wrote the copy, so that a refusal by the station removes only such
  // a file and not a source that was already in place.
  bool written = false;
  // When there is no copy yet the comparison fails and gives false, which leads to the writing
  // branch.
  if (std::filesystem::equivalent(source, copy, error)) {
    // Copying a file onto itself would empty it; it is already in place.
  } else {
    // Written beside and renamed, so that no half-written personality file is ever found.
    std::filesystem::create_directories(folder, error);
    std::string reason;
    if (!PLAT_WriteWholeFile(copy, text, &reason, PLAT_NamedBy::kProgram)) {
      DB_Message("Could not write %s: %s", copy.c_str(), reason.c_str());
      return 0;
    }
    written = true;
  }
  // The station takes its personality files only from the personality folder, so it is given the copy;
  // a file it refuses is not left there to be found next time.
  if (mcuId >= 0x800) {
    int16_t result = Server().LoadPersonalityFile(copy.c_str());
    if (result != SERVER_COMPLETE) {
      if (written)
        std::filesystem::remove(copy, error);
      if (result == SERVER_FILEBAD)
        DB_Message("Personality file '%s' for Id '%X' is incorrect!", source.c_str(), mcuId);
      else if (result == SERVER_FILENOTFOUND)
        DB_Message("Personality file for Id '%X' not found '%s'", mcuId, source.c_str());
      else
        DB_Message("Error loading personality file for Id '%X'", mcuId);
      return 0;
    }
  }
  DB_Message("!The personality file for Id '%X' was copied from file '%s' into file '%s'.\nThis file will be "
             "used in future. In order to use another personality file, delete the file '%s' and restart the "
             "debugger'.",
             mcuId, source.c_str(), copy.c_str(), copy.c_str());
  return 1;
}

// Returns 1 with path naming an existing file. On 0 path holds the standard name the file would
// have in the personality folder.
int FindPersonalityFile(std::string &path, uint16_t mcuId) {
  std::string folder = PersonalityFolder();
  std::string found = NewestPersonalityFile(folder, mcuId);
  if (!found.empty()) {
    path = found;
    return 1;
  }
  // CopyPersonalityFile builds its target from the same arguments, so path is already right when
  // the copy succeeds.
  path = PersonalityPath(folder, mcuId, 0);
  // Ids below 0x800 get neither the folder scan nor the question to the user.
  if (mcuId < 0x800)
    return 0;
  std::string source;
  std::vector<PersonalityCandidate> candidates = ScanPersonalityDirectory(folder, mcuId);
  if (candidates.size() == 1) {
    source = folder + "/" + candidates[0].fileName;
  } else if (candidates.size() > 1) {
    // With no hook installed the choice is -1, which ends the same way as a cancelled one; the
    // range check keeps a bad index away from the list.
    int chosen = MapHooks().choosePersonality ? MapHooks().choosePersonality(candidates, mcuId) : -1;
    if (chosen < 0 || static_cast<size_t>(chosen) >= candidates.size())
      return 0;
    source = folder + "/" + candidates[static_cast<size_t>(chosen)].fileName;
  } else {
    char text[2600];
    if (WN_Headless())
      // Without a window there is no 'Retry' to click and no file to choose: the user copies the file.
      std::snprintf(text, sizeof text,
                    "The personality file for Id '%X' was not found in directory '%s'!\nCopy a matching .MEM "
                    "file into that directory, named \u2018%s\u2019.\n\nCAUTION: If such a file is not "
                    "available or if a wrong file is installed, proper operation will NOT be possible!",
                    mcuId, folder.c_str(), LeafName(path).c_str());
    else
      std::snprintf(
          text, sizeof text,
          "The personality file for Id '%X' was not found in directory '%s'!\nIf a matching .MEM file is "
          "available click 'Retry' to select and copy this file in the directory '%s'.\nThe file will be "
          "named \u2018%s\u2019.\n\nCAUTION: If such a file is not available or if a wrong file is "
          "installed, proper operation will NOT be possible!",
          mcuId, folder.c_str(), folder.c_str(), LeafName(path).c_str());
    // A configuration left wrong is an error of the session: a command file played without a window
    // ends with status 1 unless a file is chosen and copied.
    if (WN_MessageBox(text, "Configuration Error",
                      (WN_Headless() ? MB_OK : MB_RETRYCANCEL) | MB_ICONEXCLAMATION) != IDRETRY) {
      WN_NoteErrorShown();
      return 0;
    }
    WN_FileDialogRequest request;
    request.open = true;
    request.title = "Open Personality File";
    request.filter = "Personality files|*.mem|All files|*.*||";
    request.directory = gPersonalityFolder.empty() ? folder : gPersonalityFolder;
    if (!WN_FileDialog(request, source) || source.empty()) {
      WN_NoteErrorShown();
      return 0;
    }
    // The folder is remembered before the copy is tried, so it is offered next time even if the
    // copy fails. For "/maps/a.mem" that is "/maps".
    size_t slash = source.find_last_of('/');
    if (slash != std::string::npos)
      gPersonalityFolder = source.substr(0, slash);
  }
  return CopyPersonalityFile(source, folder, mcuId);
}

// ---- Commands and the menu's dialog ----

void StoreMapSettings() {
  // LOADMAP and the map dialog come here only after success, so a failed load or a cancelled
  // dialog leaves the stored settings as they were.
  MemMapManager &map = StationMap();
  WriteProjectString("MapFileName", map.fileName.c_str());
  WriteProjectNumber("AutoSelectMapFile", map.autoSelect);
  WriteProjectNumber("DualPortEnabled", Memory().rtEnabled ? 1 : 0);
  WriteProjectHex("DualPortAddress", Memory().rtAddress);
}

int LoadMapCommand(Component *component, tagSC_Reader *reader) {
  if (UsageAsked(reader, "LOADMAP (<file name> | <MCU ID>\n"))
    return 1;
  std::string path = "Undefined!!";
  uint16_t mcuId = StationMap().mcuId;
  int autoSelect = 0;
  if (reader->token == SC_NUMBER) {
    mcuId = static_cast<uint16_t>(reader->number);
    autoSelect = 1;
    reader->token = DSC_Scan(reader);
  } else {
    char name[1028] = "";
    if (reader->token == SC_EOL || reader->token == SC_EOF || !DSC_ReadFileName(reader, name)) {
      CL_Error("<file name> or <number> expected\n");
      return 0;
    }
    path = name;
  }
  int kind = State().stationKind;
  MemoryState &m = Memory();
  // m.rtEnabled itself is left alone here, so the window can be put back after the load, whether
  // or not it succeeded; this is why a failure is reported only afterwards.
  Server().SetRealTimeWindow(false, m.rtAddress);
  int loaded = StationMap().InitFromFile(path, autoSelect, mcuId, 1);
  auto *target = static_cast<StationTarget *>(component);
  if (loaded && SendsMemoryTypes(kind) && StationMap().top && target)
    target->SetHighestAddress(StationMap().top);
  if (m.rtEnabled && kind != STATION_SOLVO)
    Server().SetRealTimeWindow(true, m.rtAddress);
  if (!loaded) {
    CL_Error("file not found or wrong format\n");
    return 0;
  }
  StoreMapSettings();
  return 1;
}

int MemCommand(Component *, tagSC_Reader *reader) {
  if (UsageAsked(reader, "MEM\n"))
    return 1;
  if (!DSC_EndReached(reader))
    return 0;
  const MemoryBlockList &blocks = StationMap().blocks;
  if (blocks.empty()) {
    CL_Printf("No Memory Map loaded\n");
    return 1;
  }
  const std::string rule(55, '-');
  CL_Printf("Type    Addresses   Comment\n%s\n", rule.c_str());
  for (const MemoryMap &block : blocks)
    CL_Printf("%-7s %4X..%4X  %s\n", block.type.c_str(), block.first, block.last, block.comment.c_str());
  int kind = State().stationKind;
  if (kind == STATION_FENNICKA || kind == STATION_FENNICKD) {
    const MemoryState &m = Memory();
    // The window is 1024 bytes long, so its last address is the base plus 1023: 1000 hex gives
    // 1000..13FF.
    CL_Printf("RT MEM  %4X..%4X  %s\n", m.rtAddress, m.rtAddress + 1023,
              m.rtEnabled ? "(enabled)" : "(disabled)");
  }
  CL_Printf("%s\n", rule.c_str());
  return 1;
}

int MemoryMapDialogCommand(StationTarget &target) {
  int kind = State().stationKind;
  MemoryState &m = Memory();
  MemMapManager &map = StationMap();
  // Cancel returns 1 as well, before anything is stored or sent.
  if (!map.OpenDialog(SendsMemoryTypes(kind) ? 1 : 0, m.rtAddress, m.rtEnabled ? 1 : 0))
    return 1;
  // The dialog leaves the window settings in the manager; they are brought into Memory() first
  // because the server call and StoreMapSettings read them from there.
  m.rtEnabled = map.dualPortEnabled != 0;
  m.rtAddress = map.dualPortBase;
  if (kind != STATION_SOLVO) {
    Server().SetRealTimeWindow(m.rtEnabled, m.rtAddress);
    if (map.top)
      target.SetHighestAddress(map.top);
  }
  StoreMapSettings();
  return 1;
}

} // namespace kobrin
