// The setup-dialog libraries of the FENNICK stations: the five outside libraries that edit reset values,
// target signals, emulation and dual-port maps, hardware breakpoint banks and the bus analyzer set-up. The
// target loads them from the program's folder by name, opens their dialogs, sends what the user confirmed,
// and keeps each set-up in the setup store, loading it at set-up or after a reset and saving it on exit as
// the dialog configuration says per library.
#pragma once

#include "debugger/targets/station/setupabi.h"
#include "server/serverdefs.h"

#include <cstdint>
#include <string>

namespace kobrin {

// The rows of the dialog configuration, one per library.
enum SetupRow { SETUP_RESET, SETUP_SIGNAL, SETUP_MEMORYMAP, SETUP_HWBREAKPOINT, SETUP_ANALYZER, SETUP_ROWS };
// The three flags of a row.
enum SetupWhen { SETUP_AT_START, SETUP_AFTER_RESET, SETUP_ON_EXIT };

// "DialogConfiguration": 15 u32 flags (0 or 1), five rows of three.
struct DialogConfiguration {
  static constexpr int kSize = 60;
  uint32_t flags[SETUP_ROWS][3] = {};
  void Encode(uint8_t *out) const;
  void Decode(const uint8_t *in);
  bool operator==(const DialogConfiguration &) const = default;
};

// The library of a row as a file name: "<NAME>.so". The bus-analyzer library is DERUDEZA on a FENNICKC
// station and FENNMBA58 on the others.
std::string SetupLibraryFile(int row);
// The row titles of the configuration dialog.
const char *SetupRowTitle(int row);

constexpr size_t kSymbolAreaSize = 1280;
constexpr size_t kBusAnalyzerSetupSize = 150;
constexpr size_t kTargetSignalsSize = 8;

class SetupLibraries {
public:
  SetupLibraries();
  // Forgets every library and set-up (a new component): loaded libraries are closed.
  void Reset();

  // ---- Sequences ----
  // At each MCU set-up of a FENNICKC, FENNICKA or FENNICKD station: the symbol tables, the reset values,
  // the libraries, the configuration and what it loads at start-up.
  void SetupForMcu(uint16_t mcuId);
  // After a reset that left the station stopped: what the configuration loads after a reset.
  void LoadAfterReset();
  // When the target disconnects: what the configuration saves on exit.
  void SaveOnExit();
  // The save of one row as on exit, for every station kind (the configuration dialog's buttons).
  void SaveNow(int row);

  // ---- Libraries ----
  // Loads each library not loaded yet from the program's folder; a missing entry point is reported.
  void LoadLibraries();
  bool Loaded(int row) const { return handles_[row] != nullptr; }
  // The library's version (0 when it or its Version entry is missing) and as shown: "1.05", "0.00".
  uint32_t Version(int row) const;
  std::string VersionText(int row) const;

  // ---- Dialogs (menu, analyzer and signal commands) ----
  void OpenResetDialog();
  void OpenMemoryMapDialog();
  void OpenDualportMapDialog();
  void OpenHWBreakpointDialog();
  // The full analyzer set-up, or only its search pattern (SP).
  void OpenBusAnalyzerDialog(bool searchOnly);
  // The library's signal dialog, or on FENNICKA, FENEVALA and FENNICKD stations the built-in one.
  void OpenTargetSignalDialog();
  // The configuration dialog (34): 1 on OK, which stores the configuration; Cancel restores the flags.
  int ConfigurationDialog();

  // The emulation map check of the memory-map library: 0 acceptable, else an error number; false when the
  // library or its entry is missing.
  bool ValidateMemoryMap(uint8_t *map, uint32_t emulationSize, int *error);

  // ---- State ----
  DialogConfiguration &Configuration() { return config_; }
  uint8_t *ResetValues() { return resetValues_; }
  const SetupSymbolTable &Symbols(int which) const { return symbols_[which]; }
  char *SymbolArea(int which) { return areas_[which]; }
  void EmptySymbolTables();
  bool SetUp() const { return setUp_; }

private:
  void *Entry(int row, int entry) const { return entries_[row][entry]; }
  bool Missing(int row, int entry, const char *dialogName) const;
  void LoadSignals();
  void LoadMapSetup();
  void LoadBreakpoints();
  void LoadAnalyzerSetup();
  void SaveSignals();
  void SaveMapSetup();
  void SaveBreakpoints();
  void SaveAnalyzerSetup();
  void BuiltInSignalDialog();

  void *handles_[SETUP_ROWS] = {};
  std::string loadedFile_[SETUP_ROWS];
  void *entries_[SETUP_ROWS][6] = {};
  DialogConfiguration config_;
  uint8_t resetValues_[server::RESETVALUES_SIZE] = {};
  uint8_t dualPortMap_[server::PRUMEMORYMAP_SIZE] = {};
  // The symbol tables of the dual-port map, the hardware breakpoints and the bus analyzer.
  char areas_[3][kSymbolAreaSize] = {};
  SetupSymbolTable symbols_[3] = {};
  bool setUp_ = false;
};

enum SetupSymbols { SYMBOLS_DUALPORT, SYMBOLS_HWBREAKPOINT, SYMBOLS_ANALYZER };

// The one instance of the station target.
SetupLibraries &Setups();

// The FENNICKC menu entries of the setup libraries: 822 the configuration dialog, 824 the reset dialog, 825
// and 826 the memory map dialogs, 827 the hardware breakpoint dialog; 1.
int SetupMenuCommand(unsigned int id);

// Fills the target's places for the reset record, the set-up, load-after-reset and save-on-exit sequences,
// and the analyzer library version; forgets the libraries of an earlier component.
void InstallSetupLibraries();

} // namespace kobrin
