/*
 * Holds the dialog's state as plain strings and flags and works on the modules through the
 * programmer. A handler acts on the programmer first, then FillList copies the modules into the
 * rows and SetButtons derives the buttons from those rows, so these two run in that order.
 * RunFlashDialog spans a session: it notes the programmer's settings, lets a hook or the Qt form
 * run the handlers, and on Cancel puts settings and selection back.
 */
#include "debugger/targets/station/flashdlg.h"

#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/helpids.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/station/flash.h"

#include <cstdio>

namespace kobrin {

FlashDialog::FlashDialog(FlashProgrammer &programmer, uint16_t mcuId) : p_(programmer), mcuId_(mcuId) {
  uint32_t id = 0;
  helpId =
      PHELP_GetSingleHelpId(PHELP_ApplicationHelpFile(), kFlashDialogHelpId, &id) ? id : kFlashDialogHelpId;
}

// The padded name is not cut here, but even one of kFlashMaxName characters gives 127 + 1 + 19 + 1
// + 50 = 198, which fits the buffer. The tabs are left for the form to expand.
std::string FlashDialog::ModuleLine(const std::string &name, uint32_t first, uint32_t last,
                                    const std::string &state) {
  char text[256];
  std::snprintf(text, sizeof text, "%-15s\t%.8X - %.8X\t%.50s", name.c_str(), first, last, state.c_str());
  return text;
}

void FlashDialog::Repaint() {
  if (repaint)
    repaint(repaintUser);
}

void FlashDialog::FillList() {
  lines.clear();
  lineSelected.clear();
  for (int i = 0; i < p_.ModuleCount(); ++i) {
    const FlashModule *m = p_.Module(i);
    lines.push_back(ModuleLine(m->name, m->first, m->last, ModuleStateText(m->status, m->flags)));
    lineSelected.push_back(m->selected != 0);
  }
}

// An operation's button is on when at least one selected module can use it: one enabled and one
// disabled switchable module turn on both Enable and Disable, and Operate later sorts out which
// module gets the command. Load needs no selection, because OnLoad then takes all modules.
void FlashDialog::SetButtons() {
  bool any = p_.ModuleCount() > 0;
  buttons = Buttons();
  buttons.selectAll = buttons.load = any;
  bool selected = false;
  for (size_t i = 0; i < lineSelected.size(); ++i)
    selected = selected || lineSelected[i];
  if (!selected)
    return;
  buttons.load = true;
  for (size_t i = 0; i < lineSelected.size(); ++i) {
    const FlashModule *m = p_.Module(static_cast<int>(i));
    if (!lineSelected[i] || !m)
      continue;
    if (m->flags & FLASH_FLAG_SWITCHABLE) {
      if (m->status & FLASH_STATUS_ENABLED)
        buttons.disable = true;
      else
        buttons.enable = true;
    }
    if (!(m->status & FLASH_STATUS_BLANK))
      buttons.erase = true;
    if (m->flags & FLASH_FLAG_PROTECTABLE) {
      if (m->status & FLASH_STATUS_PROTECTED)
        buttons.unprotect = true;
      else
        buttons.protect = true;
    }
  }
}

void FlashDialog::OnInitDialog() {
  // Set before the programmer is used, so that errors while the file is checked or loaded also
  // appear in boxes.
  p_.dialogOpen = true;
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", mcuId_);
  mcuIdText = text;
  autoChoice = p_.AutoChoice();
  saveWorkspace = p_.SaveWorkspaceFlag();
  if (p_.CheckParameterFileForMcu()) {
    // The INFO applet runs in the MCU's RAM workspace, so the content is saved before
    // ReadModuleInfo overwrites it.
    p_.SaveWorkspace();
    p_.ReadModuleInfo(0);
  } else {
    p_.ReloadForTarget();
  }
  if (p_.Valid()) {
    fileText = p_.ParameterFile();
    p_.SnapshotSelection();
  } else {
    fileText = "No .FPP file!";
  }
  FillList();
  SetButtons();
}

void FlashDialog::OnSelectionChange(const std::vector<int> &rows) {
  // The rows are the complete new selection, so the old one is cleared first; an empty list leaves
  // nothing selected.
  p_.UnselectModules(-1);
  for (int row : rows)
    p_.SelectModules(row);
  FillList();
  SetButtons();
}

void FlashDialog::OnSelectAll() {
  p_.SelectModules(-1);
  FillList();
  SetButtons();
}

void FlashDialog::OnAutoChoice(bool on) {
  autoChoice = on;
  p_.SetAutoChoice(on);
}

void FlashDialog::OnSaveWorkspace(bool on) {
  saveWorkspace = on;
  p_.SetSaveWorkspaceFlag(on);
}

template <class Wanted> void FlashDialog::Operate(int command, Wanted wanted) {
  for (int i = 0; i < p_.ModuleCount(); ++i) {
    const FlashModule *m = p_.Module(i);
    if (m->selected && wanted(*m))
      p_.ControlModules(m->position, command);
  }
  // The rows and buttons are made from the status bytes, which the operation may have changed, so
  // they are read again.
  p_.ReadModuleInfo(0);
  FillList();
  SetButtons();
}

void FlashDialog::OnErase() {
  Operate(FLASH_ERASE, [](const FlashModule &) { return true; });
}

void FlashDialog::OnDisable() {
  Operate(FLASH_DISABLE, [](const FlashModule &m) {
    return (m.flags & FLASH_FLAG_SWITCHABLE) && (m.status & FLASH_STATUS_ENABLED);
  });
}

void FlashDialog::OnUnprotect() {
  Operate(FLASH_UNPROTECT, [](const FlashModule &m) {
    return (m.flags & FLASH_FLAG_PROTECTABLE) && (m.status & FLASH_STATUS_PROTECTED);
  });
}

void FlashDialog::OnEnable() {
  Operate(FLASH_ENABLE, [](const FlashModule &m) {
    return (m.flags & FLASH_FLAG_SWITCHABLE) && !(m.status & FLASH_STATUS_ENABLED);
  });
}

void FlashDialog::OnProtect() {
  Operate(FLASH_PROTECT, [](const FlashModule &m) {
    return (m.flags & FLASH_FLAG_PROTECTABLE) && !(m.status & FLASH_STATUS_PROTECTED);
  });
}

void FlashDialog::OnLoad() {
  // With nothing selected the load goes to all modules, and that mark is taken off again
  // afterwards; a selection the user made is not cleared here.
  bool allOfThem = !p_.AnyModuleSelected();
  if (allOfThem) {
    p_.SelectModules(-1);
    FillList();
    SetButtons();
  }
  p_.ArmFlash();
  ExecuteCmd("LOAD");
  Repaint();
  p_.DisarmFlash();
  if (allOfThem)
    p_.UnselectModules(-1);
  p_.ReadModuleInfo(0);
  FillList();
  SetButtons();
}

bool FlashDialog::OnBrowse() {
  WN_FileDialogRequest request;
  request.open = true;
  request.defaultExt = "FPP";
  request.fileName = "*.FPP";
  request.filter = "Flash monitoring file (*.fpp)|*.fpp|All files (*.*)|*.*||";
  std::string path;
  if (!WN_FileDialog(request, path))
    return false;
  Repaint();
  LoadChosenFile(path);
  return true;
}

void FlashDialog::LoadChosenFile(const std::string &path) {
  if (p_.LoadGivenParameterFile(path.c_str())) {
    fileText = p_.ParameterFile();
    // Taken anew for this file's modules: Cancel goes back to this selection, while the chosen
    // file itself stays loaded.
    p_.SnapshotSelection();
    OnAutoChoice(false); // a file chosen by hand
  } else {
    // The old file is gone as well: the text says so.
    fileText = "No .FPP file!";
    lines.clear();
    lineSelected.clear();
    WN_MessageBox("It is not possible to load this file.", "FPP file loading error",
                  MB_OK | MB_ICONINFORMATION);
  }
  FillList();
  SetButtons();
}

// ---- Running it ----

FlashDialogHooks &FLASH_DialogHooks() {
  static FlashDialogHooks hooks;
  return hooks;
}

int RunFlashDialog(uint16_t mcuId) {
  FlashProgrammer &p = Flash();
  if (!FLASH_DialogHooks().run && !DLG_CanShow())
    return 1; // without a display the dialog answers as cancelled, before it opened
  // The handlers write to the programmer at once, so Cancel needs the values from before the
  // dialog.
  bool savedAuto = p.AutoChoice(), savedWorkspace = p.SaveWorkspaceFlag();
  FlashDialog dialog(p, mcuId);
  int ok = 0;
  if (FLASH_DialogHooks().run) {
    // A hook has to call OnInitDialog itself, which the Qt form does while it is built.
    ok = FLASH_DialogHooks().run(dialog);
  } else {
    QDialog *form = FLASH_DialogForm(dialog);
    ok = form && DLG_ExecForm(form) == IDOK;
  }
  if (!ok) {
    p.SetAutoChoice(savedAuto);
    p.SetSaveWorkspaceFlag(savedWorkspace);
    p.RestoreSelection();
  } else if (dialog.autoChoice && !savedAuto) {
    p.DropValid();
  }
  if (p.CheckParameterFileForMcu())
    p.RestoreWorkspace();
  // Cleared last, so that an error while restoring the workspace still gets its box.
  p.dialogOpen = false;
  return 1;
}

int FlashProgrammer::OpenFlashDialog() {
  int32_t id = 0;
  if (target_)
    target_->GetTargetInfo(7, &id);
  return RunFlashDialog(static_cast<uint16_t>(id));
}

} // namespace kobrin
