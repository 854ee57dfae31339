// The FLASH programmer of the station target: the MCU's non-volatile modules are erased, enabled,
// disabled, protected, unprotected and programmed by small target-resident routines (applets) that a
// FLASH parameter file (".fpp") brings. The programmer writes an applet and its parameter block into a RAM
// workspace of the MCU through the target's memory access, runs it through the target's run control and
// reads its result back. Nothing of a parameter file runs on the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Target;
struct tagSC_Reader;

namespace kobrin {

// Flags byte of a module (written by its INFO applet).
enum : uint8_t {
  FLASH_FLAG_RESIDENT = 0x01,    // the PROGRAM applet is started once and then waits for pieces
  FLASH_FLAG_PROTECTABLE = 0x02, // the module can be protected and unprotected
  FLASH_FLAG_SWITCHABLE = 0x04,  // the module can be enabled and disabled
  FLASH_FLAG_MEASURE = 0x80,     // written by the host: measure the clock
};

// Status byte of a module.
enum : uint8_t {
  FLASH_STATUS_ENABLED = 0x01,
  FLASH_STATUS_BLANK = 0x02,
  FLASH_STATUS_PROTECTED = 0x04,
  FLASH_STATUS_BAD = 0x80,
};

// Command codes of the CONTROL applet.
enum : uint8_t {
  FLASH_ERASE = 1,
  FLASH_DISABLE = 2,
  FLASH_ENABLE = 4,
  FLASH_UNPROTECT = 8,
  FLASH_PROTECT = 16,
};

// Limits of a parameter file.
constexpr int kFlashMaxModules = 20;
constexpr size_t kFlashMaxImage = 1024;
constexpr size_t kFlashMaxPath = 1024;
constexpr size_t kFlashMaxName = 127;

struct FlashApplet {
  std::vector<uint8_t> image;
  int32_t numbers[4] = {}; // INFO: loop cycles; CONTROL: factor, divisor, correction; PROGRAM: those and
                           // the buffer offset
  bool read = false;       // the section stood in the file
};

struct FlashModule {
  std::string name;
  int selected = 0;
  int savedSelected = 0;
  int position = 0;
  uint32_t first = 0, last = 0;
  uint32_t size = 0; // 0: no range (the INFO applet did not run or reported none)
  uint8_t flags = 0, status = 0;
  int resident = 0;
  FlashApplet info, control, program;
};

class FlashProgrammer {
public:
  // ---- Life ----
  void FlashInit(Target *target);
  void FlashExit();
  void FlashSaveSettings();

  // ---- The ways in ----
  int FlashCommand(tagSC_Reader *reader);
  // 0 the write is not ours, 1 written, 2 refused.
  int FlashWriteHook(uint32_t address, const uint8_t *data, uint32_t length);
  // 1 when the run, step, stop or reset must not take place.
  int ConfirmRunWithSelection();
  int OpenFlashDialog();

  // ---- Parameter files ----
  int LoadDefaultParameterFile();
  int LoadParameterFile(const char *path);
  int LoadGivenParameterFile(const char *path);
  int ReloadForTarget();
  int CheckParameterFileForMcu();

  // ---- Applet operations ----
  int ReadModuleInfo(int print);
  int ControlModules(int position, int command);
  int ArmFlash();
  void DisarmFlash();
  int SaveWorkspace();
  int RestoreWorkspace();

  // ---- Selection and queries ----
  int SelectModules(int position) { return MarkModules(position, 1); }
  int UnselectModules(int position) { return MarkModules(position, 0); }
  bool AnyModuleSelected() const;
  int ModuleCount() const { return static_cast<int>(modules_.size()); }
  const std::string &ParameterFile() const { return path_; }
  void SnapshotSelection();
  void RestoreSelection();
  const FlashModule *Module(int position) const;
  bool AutoChoice() const { return autoChoice_; }
  void SetAutoChoice(bool on) { autoChoice_ = on; }
  bool SaveWorkspaceFlag() const { return saveWorkspace_; }
  void SetSaveWorkspaceFlag(bool on) { saveWorkspace_ = on; }
  bool Valid() const { return valid_; }
  void DropValid() { valid_ = false; }
  bool Armed() const { return armed_; }
  bool WorkspaceSaved() const { return haveCopy_; }
  int32_t Clock() const { return clock_; }
  int32_t McuId() const { return mcuId_; }
  const std::string &InterfaceName() const { return interface_; }
  uint32_t WorkspaceFirst() const { return wspFirst_; }
  uint32_t WorkspaceSize() const { return wspSize_; }
  int AddressSize() const { return addressSize_; }

  // Set by the dialog while it is open: errors are also shown in boxes.
  bool dialogOpen = false;

  // The timing value of an applet's numbers at a clock in Hz: 1 to 0xFFFF.
  static uint16_t TimingValue(int32_t clock, int32_t factor, int32_t divisor, int32_t correction);

  // Back to the state of a new library (tests).
  void Reset();

private:
  bool ParseFile(tagSC_Reader *reader);
  // Selects (1) or unselects (0) the module at the position, or all for a negative one.
  int MarkModules(int position, int selected);
  int McuIdOfTarget() const;
  void StopIfRunning();
  void MeasureClock();
  void WriteAddressField(uint32_t at, uint32_t value);
  uint32_t ReadAddressField(const uint8_t *bytes) const;
  void WriteImage(const FlashApplet &applet);
  int ProgramRange(FlashModule &module, uint32_t address, const uint8_t *data, uint32_t length);
  void LoadProgramApplet(FlashModule &module);
  bool ReportProgramResult(int result, const FlashModule &module);
  void PlayFile(const char *name);
  void ErrorBox(const std::string &text, const char *title);

  Target *target_ = nullptr;
  std::string path_;
  bool autoChoice_ = true;
  bool saveWorkspace_ = false;
  bool valid_ = false;
  int32_t mcuId_ = -1;
  std::string interface_;
  uint16_t fileMcuId_ = 0;
  uint32_t wspFirst_ = 0, wspSize_ = 0;
  int addressSize_ = 2;
  std::vector<FlashModule> modules_;
  bool armed_ = false, busy_ = false, autoSelected_ = false;
  int loadedProgram_ = -1;
  int32_t clock_ = 0;
  bool clockMeasured_ = false;
  int hookDepth_ = 0;
  bool haveCopy_ = false;
  std::vector<uint8_t> copy_;
};

// The programmer of the station target.
FlashProgrammer &Flash();

// "Bad Device", "Disabled", or e.g. "Enabled/Blank/Unprotected".
std::string ModuleStateText(uint8_t status, uint8_t flags);
inline const char *SelectionText(int selected) { return selected ? "- Selected" : "- Unselected"; }

// Plugs the programmer into the station target: its start and end, the FLASH command, the write hook,
// the run question and the menu's dialog.
void InstallFlashProgrammer();

} // namespace kobrin
