// The non-volatile memory control dialog (101): the FLASH parameter file, the modules with their state,
// their selection, the module operations and loading an application into them. Its logic lives in
// FlashDialog and works only through the FLASH programmer; the Qt form (flashdlg_qt.cpp) shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QDialog;

namespace kobrin {

class FlashProgrammer;

// Control ids of dialog 101.
enum : int {
  IDC_NV_MODULES = 1000,
  IDC_NV_MCUID = 1001,
  IDC_NV_ERASE = 1002,
  IDC_NV_DISABLE = 1003,
  IDC_NV_UNPROTECT = 1004,
  IDC_NV_SELECTALL = 1005,
  IDC_NV_LOAD = 1006,
  IDC_NV_ENABLE = 1007,
  IDC_NV_FILE = 1008,
  IDC_NV_AUTO = 1009,
  IDC_NV_SAVEWSP = 1010,
  IDC_NV_BROWSE = 1011,
  IDC_NV_PROTECT = 1012,
};

constexpr uint32_t kFlashDialogHelpId = 10110;

class FlashDialog {
public:
  FlashDialog(FlashProgrammer &programmer, uint16_t mcuId);

  // What the controls show.
  std::string fileText;  // 1008
  std::string mcuIdText; // 1001
  bool autoChoice = false;
  bool saveWorkspace = false;
  std::vector<std::string> lines; // 1000, one per module
  std::vector<bool> lineSelected;
  struct Buttons {
    bool selectAll = false, load = false, erase = false, enable = false, disable = false, protect = false,
         unprotect = false;
  } buttons;

  // The handlers, as the form calls them.
  void OnInitDialog();
  void OnSelectionChange(const std::vector<int> &rows);
  void OnSelectAll();
  void OnAutoChoice(bool on);
  void OnSaveWorkspace(bool on);
  void OnErase();
  void OnDisable();
  void OnUnprotect();
  void OnEnable();
  void OnProtect();
  void OnLoad();
  // Asks for a file and loads it; false when no file was chosen.
  bool OnBrowse();
  // The second half of Browse: loads the chosen file.
  void LoadChosenFile(const std::string &path);

  // The line of a module: name, first and last address, state.
  static std::string ModuleLine(const std::string &name, uint32_t first, uint32_t last,
                                const std::string &state);

  uint16_t McuId() const { return mcuId_; }
  uint32_t helpId = kFlashDialogHelpId;
  // Runs once the form repainted (tests and the form may leave it empty).
  void (*repaint)(void *user) = nullptr;
  void *repaintUser = nullptr;

private:
  void FillList();
  void SetButtons();
  void Repaint();
  // Runs ControlModules on every selected module that `wanted` accepts, then refreshes.
  template <class Wanted> void Operate(int command, Wanted wanted);

  FlashProgrammer &p_;
  uint16_t mcuId_;
};

// Runs the dialog modally and settles its results; answers 1.
int RunFlashDialog(uint16_t mcuId);

// The form; a test may replace it. Answers 1 for OK.
struct FlashDialogHooks {
  int (*run)(FlashDialog &dialog) = nullptr;
};
FlashDialogHooks &FLASH_DialogHooks();

// The Qt form made for the dialog's logic; null without a Qt application.
QDialog *FLASH_DialogForm(FlashDialog &dialog);

} // namespace kobrin
