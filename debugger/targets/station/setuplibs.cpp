#include "debugger/targets/station/setuplibs.h"

#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/evaluator.h"
#include "debugger/targets/common/mculist.h"
#include "debugger/targets/station/commands.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/stationdialogs.h"
#include "debugger/targets/station/stationstate.h"
#include "debugger/targets/station/tarskcfg.h"
#include "platform/system.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

using namespace server;

namespace kobrin {

namespace {

// The libraries and the entry points looked up in each; the dialog entry comes first, the version entry
// last but for the memory-map library, which has two more.
struct LibraryRow {
  const char *name;
  const char *title;
  const char *dialogName; // as the "not available" message names the dialog
  const char *entries[6];
};
constexpr LibraryRow kLibraries[SETUP_ROWS] = {
    {"DIDORUZU", "Reset", "Reset Dialog", {"ResetDialog", "ResetValidate", "ResetVersion"}},
    {"ZADIDOZE",
     "Target Signal",
     "Target Signal Dialog",
     {"TargetSignalDialog", "TargetSignalValidate", "TargetSignalVersion"}},
    {"VAVOVERI",
     "Memory Map",
     "Memory Map Dialog",
     {"MemoryMapDialog", "MemoryMapValidate", "MemoryMapVersion", "DualportMapDialog",
      "DualportMapValidate"}},
    {"DUVIZADI",
     "Hardware Breakpoint",
     "Hardware Breakpoint Dialog",
     {"HWBreakpointDialog", "HWBreakpointValidate", "HWBreakpointVersion"}},
    {"DERUDEZA",
     "Bus Analyzer",
     "BusAnalyzer Dialog",
     {"BusAnalyzerDialog", "BAvalidateSequencer", "BAvalidateTrigger", "BAvalidatePattern",
      "BAvalidateTiming", "BusAnalyzerVersion"}},
};
constexpr const char *kOtherAnalyzerLibrary = "FENNMBA58";

// Positions of the entries used by name.
constexpr int kDialog = 0;
constexpr int kMapValidate = 1;
constexpr int kDualportDialog = 3;
constexpr int kVersionEntry[SETUP_ROWS] = {2, 2, 2, 2, 5};

// Store records.
constexpr const char *kConfigRecord = "DialogConfiguration";
constexpr const char *kResetRecord = "ResetConf";
constexpr const char *kSignalsRecord = "TargetSignals";
constexpr const char *kMapRecord = "MemoryMap";
constexpr const char *kDualPortRecord = "DPMemoryMap";
constexpr const char *kDualPortSymbols = "DPMapSymbols";
constexpr const char *kBreakpointRecord = "HWBreakPoints";
constexpr const char *kBreakpointSymbols = "HWSymbols";
constexpr const char *kAnalyzerRecord = "BusAnalyzer";
constexpr const char *kAnalyzerSymbols = "BASymbols";

// The layout of "BusAnalyzer": clock code, a padding byte, divider, sequence, triggers, search.
constexpr size_t kClockAt = 0, kDividerAt = 2, kSequenceAt = 4, kTriggersAt = 8, kSearchAt = 124;
static_assert(kSearchAt + ANALYZERSEARCH_SIZE == kBusAnalyzerSetupSize);
static_assert(kTriggersAt + BATRIGGERS_SIZE == kSearchAt);

constexpr uint8_t kAllBreakpoints = 255;
constexpr uint16_t kSymbolCount = 39;

bool IsFennick(int kind) {
  return kind == STATION_FENNICKC || kind == STATION_FENNICKA || kind == STATION_FENNICKD;
}
bool IsFennickC() { return State().stationKind == STATION_FENNICKC; }

bool StoreGet(const char *name, size_t size, void *buffer) {
  return SetupStore().Get(name, static_cast<int>(size), buffer) == static_cast<int>(size);
}
void StorePut(const char *name, size_t size, const void *data) {
  SetupStore().Put(name, static_cast<int>(size), data);
}

// "TargetSignals": u16 signals, u16 csMask, u32 xGateOverride.
void PutSignals(uint16_t signals, uint16_t csMask, uint32_t xGate) {
  uint8_t record[kTargetSignalsSize];
  PutLE16(record, signals);
  PutLE16(record + 2, csMask);
  PutLE32(record + 4, xGate);
  StorePut(kSignalsRecord, sizeof record, record);
}

int ResolveSymbol(const char *name, uint32_t *address) {
  uint32_t found = 0, size = 0;
  if (!name || !address || !QualIdentAdrSize(name, found, size))
    return 0;
  *address = found;
  return 1;
}

template <class Fn> Fn As(void *entry) { return reinterpret_cast<Fn>(entry); }

} // namespace

// ---- Configuration ----

void DialogConfiguration::Encode(uint8_t *out) const {
  for (int r = 0; r < SETUP_ROWS; ++r)
    for (int k = 0; k < 3; ++k)
      PutLE32(out + 4 * (3 * r + k), flags[r][k]);
}

void DialogConfiguration::Decode(const uint8_t *in) {
  for (int r = 0; r < SETUP_ROWS; ++r)
    for (int k = 0; k < 3; ++k)
      flags[r][k] = GetLE32(in + 4 * (3 * r + k));
}

std::string SetupLibraryFile(int row) {
  if (row < 0 || row >= SETUP_ROWS)
    return std::string();
  const char *name = kLibraries[row].name;
  if (row == SETUP_ANALYZER && State().stationKind != STATION_FENNICKC)
    name = kOtherAnalyzerLibrary;
  return std::string(name) + ".so";
}

const char *SetupRowTitle(int row) { return row >= 0 && row < SETUP_ROWS ? kLibraries[row].title : ""; }

// ---- The instance ----

SetupLibraries::SetupLibraries() { EmptySymbolTables(); }

SetupLibraries &Setups() {
  static SetupLibraries setups;
  return setups;
}

void SetupLibraries::Reset() {
  for (void *&handle : handles_) {
    if (handle)
      dlclose(handle);
    handle = nullptr;
  }
  for (auto &row : entries_)
    for (void *&entry : row)
      entry = nullptr;
  for (std::string &file : loadedFile_)
    file.clear();
  config_ = DialogConfiguration();
  std::memset(resetValues_, 0, sizeof resetValues_);
  std::memset(dualPortMap_, 0, sizeof dualPortMap_);
  EmptySymbolTables();
  setUp_ = false;
}

void SetupLibraries::EmptySymbolTables() {
  for (int t = 0; t < 3; ++t) {
    std::memset(areas_[t], 0, kSymbolAreaSize);
    symbols_[t].count = kSymbolCount;
    for (int i = 0; i < 32; ++i)
      symbols_[t].entries[i] = areas_[t] + 32 * i;
  }
}

void SetupLibraries::LoadLibraries() {
  for (int row = 0; row < SETUP_ROWS; ++row) {
    if (handles_[row])
      continue;
    std::string file = SetupLibraryFile(row);
    std::string path = PLAT_FindFixedName(GetApplicationDir(), file);
    if (path.empty())
      continue;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
      continue;
    handles_[row] = handle;
    loadedFile_[row] = file;
    for (int e = 0; e < 6; ++e) {
      const char *entry = kLibraries[row].entries[e];
      if (!entry)
        break;
      entries_[row][e] = dlsym(handle, entry);
      if (!entries_[row][e])
        DB_Message("Function '%s' not found in '%s'", entry, file.c_str());
    }
  }
}

uint32_t SetupLibraries::Version(int row) const {
  if (row < 0 || row >= SETUP_ROWS)
    return 0;
  auto version = As<SetupVersionFn>(Entry(row, kVersionEntry[row]));
  return version ? version() : 0;
}

std::string SetupLibraries::VersionText(int row) const {
  uint32_t v = Version(row);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u", v / 256, v & 0xFF);
  return text;
}

// True (and the message shown) when the row's entry is missing.
bool SetupLibraries::Missing(int row, int entry, const char *dialogName) const {
  if (Entry(row, entry))
    return false;
  std::string file = loadedFile_[row].empty() ? SetupLibraryFile(row) : loadedFile_[row];
  DB_Message("%s not available\n('%s' missing)", dialogName, file.c_str());
  return true;
}

// ---- Records kept in the store ----

void SetupLibraries::LoadSignals() {
  uint8_t record[kTargetSignalsSize];
  if (StoreGet(kSignalsRecord, sizeof record, record))
    Server().SetEmuSignals(GetLE16(record), GetLE16(record + 2), GetLE32(record + 4));
}

void SetupLibraries::SaveSignals() {
  uint16_t signals = 0, csMask = 0;
  uint32_t xGate = 0;
  Server().GetEmuSignals(&signals, &csMask, &xGate);
  PutSignals(signals, csMask, xGate);
}

void SetupLibraries::LoadMapSetup() {
  uint8_t map[PRUMEMORYMAP_SIZE];
  uint32_t value = 0;
  if (StoreGet(kMapRecord, sizeof map, map))
    Server().SetPRUMemoryMap(1, map, &value);
  if (StoreGet(kDualPortRecord, sizeof map, map))
    Server().SetPRUMemoryMap(2, map, &value);
  StoreGet(kDualPortSymbols, kSymbolAreaSize, areas_[SYMBOLS_DUALPORT]);
}

void SetupLibraries::SaveMapSetup() {
  uint8_t map[PRUMEMORYMAP_SIZE] = {};
  Server().GetPRUMemoryMap(1, map);
  StorePut(kMapRecord, sizeof map, map);
  std::memset(map, 0, sizeof map);
  Server().GetPRUMemoryMap(2, map);
  StorePut(kDualPortRecord, sizeof map, map);
  StorePut(kDualPortSymbols, kSymbolAreaSize, areas_[SYMBOLS_DUALPORT]);
}

void SetupLibraries::LoadBreakpoints() {
  uint8_t records[PRUBREAKPOINTS_SIZE];
  if (StoreGet(kBreakpointRecord, sizeof records, records))
    Server().SetPRUBreakpoints(kAllBreakpoints, records);
  StoreGet(kBreakpointSymbols, kSymbolAreaSize, areas_[SYMBOLS_HWBREAKPOINT]);
}

void SetupLibraries::SaveBreakpoints() {
  uint8_t records[PRUBREAKPOINTS_SIZE] = {};
  Server().GetPRUBreakpoints(kAllBreakpoints, records);
  StorePut(kBreakpointRecord, sizeof records, records);
  StorePut(kBreakpointSymbols, kSymbolAreaSize, areas_[SYMBOLS_HWBREAKPOINT]);
}

void SetupLibraries::LoadAnalyzerSetup() {
  uint8_t record[kBusAnalyzerSetupSize];
  if (StoreGet(kAnalyzerRecord, sizeof record, record)) {
    Server().SetBAClock(record[kClockAt], GetLE16(record + kDividerAt));
    Server().SetBATriggers(record + kTriggersAt);
    Server().SetBASequence(record + kSequenceAt);
    Server().SetAnalyzerSearch(record + kSearchAt);
  }
  StoreGet(kAnalyzerSymbols, kSymbolAreaSize, areas_[SYMBOLS_ANALYZER]);
}

void SetupLibraries::SaveAnalyzerSetup() {
  uint8_t record[kBusAnalyzerSetupSize] = {};
  uint16_t divider = 0;
  Server().GetBAClock(&record[kClockAt], &divider);
  PutLE16(record + kDividerAt, divider);
  Server().GetBATriggers(record + kTriggersAt);
  Server().GetBASequence(record + kSequenceAt);
  Server().GetAnalyzerSearch(record + kSearchAt);
  StorePut(kAnalyzerRecord, sizeof record, record);
  StorePut(kAnalyzerSymbols, kSymbolAreaSize, areas_[SYMBOLS_ANALYZER]);
}

// ---- Sequences ----

void SetupLibraries::SetupForMcu(uint16_t) {
  if (!IsFennick(State().stationKind)) {
    setUp_ = false;
    return;
  }
  EmptySymbolTables();
  Server().GetResetValues(resetValues_);
  LoadLibraries();
  uint8_t record[DialogConfiguration::kSize];
  if (StoreGet(kConfigRecord, sizeof record, record))
    config_.Decode(record);
  else
    config_ = DialogConfiguration();
  setUp_ = true;
  auto &f = config_.flags;
  if (f[SETUP_RESET][SETUP_AT_START] && !StoreGet(kResetRecord, sizeof resetValues_, resetValues_))
    Server().GetResetValues(resetValues_);
  if (f[SETUP_ANALYZER][SETUP_AT_START])
    LoadAnalyzerSetup();
  if (f[SETUP_SIGNAL][SETUP_AT_START])
    LoadSignals();
  if (IsFennickC()) {
    if (f[SETUP_MEMORYMAP][SETUP_AT_START])
      LoadMapSetup();
    if (f[SETUP_HWBREAKPOINT][SETUP_AT_START])
      LoadBreakpoints();
  }
  std::memset(dualPortMap_, 0, sizeof dualPortMap_);
  Server().GetPRUMemoryMap(2, dualPortMap_);
}

void SetupLibraries::LoadAfterReset() {
  if (!setUp_)
    return;
  auto &f = config_.flags;
  if (f[SETUP_SIGNAL][SETUP_AFTER_RESET])
    LoadSignals();
  if (IsFennickC()) {
    if (f[SETUP_MEMORYMAP][SETUP_AFTER_RESET])
      LoadMapSetup();
    if (f[SETUP_HWBREAKPOINT][SETUP_AFTER_RESET])
      LoadBreakpoints();
  }
  if (f[SETUP_ANALYZER][SETUP_AFTER_RESET])
    LoadAnalyzerSetup();
}

void SetupLibraries::SaveOnExit() {
  if (!setUp_)
    return;
  auto &f = config_.flags;
  if (f[SETUP_RESET][SETUP_ON_EXIT])
    StorePut(kResetRecord, sizeof resetValues_, resetValues_);
  if (f[SETUP_ANALYZER][SETUP_ON_EXIT])
    SaveAnalyzerSetup();
  int kind = State().stationKind;
  if (kind == STATION_FENNICKC) {
    if (f[SETUP_SIGNAL][SETUP_ON_EXIT])
      SaveSignals();
    if (f[SETUP_MEMORYMAP][SETUP_ON_EXIT])
      SaveMapSetup();
    if (f[SETUP_HWBREAKPOINT][SETUP_ON_EXIT])
      SaveBreakpoints();
  } else if (kind == STATION_FENNICKA || kind == STATION_FENNICKD) {
    uint8_t record[DialogConfiguration::kSize];
    config_.Encode(record);
    StorePut(kConfigRecord, sizeof record, record);
  }
}

void SetupLibraries::SaveNow(int row) {
  switch (row) {
  case SETUP_RESET:
    StorePut(kResetRecord, sizeof resetValues_, resetValues_);
    break;
  case SETUP_SIGNAL:
    SaveSignals();
    break;
  case SETUP_MEMORYMAP:
    SaveMapSetup();
    break;
  case SETUP_HWBREAKPOINT:
    SaveBreakpoints();
    break;
  case SETUP_ANALYZER:
    SaveAnalyzerSetup();
    break;
  default:
    break;
  }
}

// ---- Dialogs ----

void SetupLibraries::OpenResetDialog() {
  if (Missing(SETUP_RESET, kDialog, kLibraries[SETUP_RESET].dialogName))
    return;
  As<ResetDialogFn>(Entry(SETUP_RESET, kDialog))(StationWindowHandle(), State().mcuId, resetValues_);
}

void SetupLibraries::OpenMemoryMapDialog() {
  if (Missing(SETUP_MEMORYMAP, kDialog, kLibraries[SETUP_MEMORYMAP].dialogName))
    return;
  uint8_t map[PRUMEMORYMAP_SIZE] = {};
  uint32_t size = 0, value = 0;
  Server().GetPRUMemoryMap(1, map);
  Server().GetPRUMemorySize(&size);
  auto dialog = As<MemoryMapDialogFn>(Entry(SETUP_MEMORYMAP, kDialog));
  if (dialog(StationWindowHandle(), State().mcuId, resetValues_[0], map, size) == 0)
    Server().SetPRUMemoryMap(1, map, &value);
}

void SetupLibraries::OpenDualportMapDialog() {
  if (Missing(SETUP_MEMORYMAP, kDualportDialog, kLibraries[SETUP_MEMORYMAP].dialogName))
    return;
  uint8_t map[PRUMEMORYMAP_SIZE] = {};
  uint32_t value = 0;
  Server().GetPRUMemoryMap(2, map);
  auto dialog = As<DualportMapDialogFn>(Entry(SETUP_MEMORYMAP, kDualportDialog));
  if (dialog(StationWindowHandle(), State().mcuId, resetValues_[0], map, &symbols_[SYMBOLS_DUALPORT],
             ResolveSymbol) == 0)
    Server().SetPRUMemoryMap(2, map, &value);
}

void SetupLibraries::OpenHWBreakpointDialog() {
  if (Missing(SETUP_HWBREAKPOINT, kDialog, kLibraries[SETUP_HWBREAKPOINT].dialogName))
    return;
  uint8_t records[PRUBREAKPOINTS_SIZE] = {};
  Server().GetPRUBreakpoints(kAllBreakpoints, records);
  uint16_t mcu = State().mcuId;
  auto dialog = As<HWBreakpointDialogFn>(Entry(SETUP_HWBREAKPOINT, kDialog));
  if (dialog(StationWindowHandle(), mcu, GetMcuAddress(mcu), &symbols_[SYMBOLS_HWBREAKPOINT], records,
             ResolveSymbol) == 0)
    Server().SetPRUBreakpoints(kAllBreakpoints, records);
}

void SetupLibraries::OpenBusAnalyzerDialog(bool searchOnly) {
  if (Missing(SETUP_ANALYZER, kDialog, kLibraries[SETUP_ANALYZER].dialogName))
    return;
  uint8_t clock = 0;
  uint16_t divider = 0;
  uint8_t sequence[BASEQUENCE_SIZE] = {}, triggers[BATRIGGERS_SIZE] = {}, search[ANALYZERSEARCH_SIZE] = {};
  if (!searchOnly) {
    Server().GetBAClock(&clock, &divider);
    Server().GetBATriggers(triggers);
    Server().GetBASequence(sequence);
  }
  Server().GetAnalyzerSearch(search);
  uint16_t mcu = State().mcuId;
  auto dialog = As<BusAnalyzerDialogFn>(Entry(SETUP_ANALYZER, kDialog));
  int result = searchOnly ? dialog(StationWindowHandle(), mcu, GetMcuAddress(mcu), nullptr, nullptr, nullptr,
                                   nullptr, search, &symbols_[SYMBOLS_ANALYZER], ResolveSymbol)
                          : dialog(StationWindowHandle(), mcu, GetMcuAddress(mcu), &clock, &divider, sequence,
                                   triggers, search, &symbols_[SYMBOLS_ANALYZER], ResolveSymbol);
  if (result != 0)
    return;
  if (!searchOnly) {
    Server().SetBAClock(clock, divider);
    Server().SetBATriggers(triggers);
    Server().SetBASequence(sequence);
  }
  Server().SetAnalyzerSearch(search);
}

void SetupLibraries::BuiltInSignalDialog() {
  uint16_t signals = 0, csMask = 0;
  uint32_t xGate = 0;
  Server().GetEmuSignals(&signals, &csMask, &xGate);
  uint32_t &keepFlag = config_.flags[SETUP_SIGNAL][SETUP_AT_START];
  TargetSignalsValues values{csMask, static_cast<uint32_t>(signals & 1), static_cast<uint32_t>(signals & 2),
                             keepFlag != 0};
  if (!RunTargetSignalsDialog(&values))
    return;
  uint32_t flag = values.saveAndReload ? 1 : 0;
  config_.flags[SETUP_SIGNAL][SETUP_AT_START] = flag;
  config_.flags[SETUP_SIGNAL][SETUP_AFTER_RESET] = flag;
  config_.flags[SETUP_SIGNAL][SETUP_ON_EXIT] = 0;
  signals = static_cast<uint16_t>((values.resetIn ? 1 : 0) | (values.resetOut ? 2 : 0));
  csMask = static_cast<uint16_t>(values.clock);
  Server().SetEmuSignals(signals, csMask, xGate);
  if (flag)
    PutSignals(signals, csMask, xGate);
}

void SetupLibraries::OpenTargetSignalDialog() {
  int kind = State().stationKind;
  if (kind == STATION_FENNICKA || kind == STATION_FENEVALA || kind == STATION_FENNICKD) {
    BuiltInSignalDialog();
    return;
  }
  if (Missing(SETUP_SIGNAL, kDialog, kLibraries[SETUP_SIGNAL].dialogName))
    return;
  uint16_t signals = 0, csMask = 0;
  uint32_t xGate = 0;
  Server().GetEmuSignals(&signals, &csMask, &xGate);
  auto dialog = As<TargetSignalDialogFn>(Entry(SETUP_SIGNAL, kDialog));
  if (dialog(StationWindowHandle(), State().mcuId, &signals, &csMask, &xGate) == 0)
    Server().SetEmuSignals(signals, csMask, xGate);
}

int SetupLibraries::ConfigurationDialog() {
  std::vector<BuildLine> lines;
  for (int row = 0; row < SETUP_ROWS; ++row) {
    BuildLine line;
    line.title = kLibraries[row].title;
    // The dialog belongs to the FENNICKC station, whose analyzer library is DERUDEZA.
    line.file = std::string(kLibraries[row].name) + ".so";
    line.version = VersionText(row);
    for (int k = 0; k < 3; ++k)
      line.flags[k] = config_.flags[row][k] != 0;
    lines.push_back(line);
  }
  DialogConfiguration saved = config_;
  ConfDlg dialog(
      lines, [](int row) { Setups().SaveNow(row); }, false, &config_);
  if (!RunConfDlg(dialog)) {
    config_ = saved;
    return 0;
  }
  uint8_t record[DialogConfiguration::kSize];
  config_.Encode(record);
  StorePut(kConfigRecord, sizeof record, record);
  return 1;
}

bool SetupLibraries::ValidateMemoryMap(uint8_t *map, uint32_t emulationSize, int *error) {
  auto validate = As<MemoryMapValidateFn>(Entry(SETUP_MEMORYMAP, kMapValidate));
  if (!validate)
    return false;
  *error = validate(State().mcuId, resetValues_[0], map, emulationSize);
  return true;
}

int SetupMenuCommand(unsigned int id) {
  SetupLibraries &s = Setups();
  switch (id) {
  case 822:
    s.ConfigurationDialog();
    break;
  case 824:
    s.OpenResetDialog();
    break;
  case 825:
    s.OpenMemoryMapDialog();
    break;
  case 826:
    s.OpenDualportMapDialog();
    break;
  case 827:
    s.OpenHWBreakpointDialog();
    break;
  default:
    return 0;
  }
  return 1;
}

// ---- Installation ----

void InstallSetupLibraries() {
  Setups().Reset();
  StationSeams &s = Seams();
  s.resetConfiguration = [](uint8_t *values) {
    std::memcpy(values, Setups().ResetValues(), RESETVALUES_SIZE);
  };
  s.applySetups = [] { Setups().LoadAfterReset(); };
  s.saveSetupsOnExit = [] { Setups().SaveOnExit(); };
  s.setupForMcu = [](uint16_t mcuId) { Setups().SetupForMcu(mcuId); };
  // The analyzer commands and the trace menu open the analyzer's dialog (mode 1: the search pattern only)
  // and the target signal dialog.
  s.analyzerSetupDialog = [](int mode, uint16_t) { Setups().OpenBusAnalyzerDialog(mode == 1); };
  s.targetSignalDialog = [] { Setups().OpenTargetSignalDialog(); };
  CommandHooks().analyzerLibraryVersion = [] {
    uint32_t v = Setups().Version(SETUP_ANALYZER);
    return static_cast<int32_t>(v / 256 * 100 + (v & 0xFF));
  };
}

} // namespace kobrin
