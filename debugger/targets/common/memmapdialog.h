// The memory map dialog "Memory Configuration": the rules of its controls on the dialog's own copies of the
// block list, the file name, the automatic choice and the real-time (dual-port) memory window. The Qt form
// (memmapdialog_qt.cpp) only shows this object and passes the user's actions to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/targets/common/memmap.h"

class QDialog;

// The dialog's own copies of what it was given (blocks, types, file name, automatic choice, window) are the
// data record it derives from.
class MemMapDialog : public MemMapDialogData {
public:
  // The three edits of the block fields.
  enum Field { FIELD_START, FIELD_END, FIELD_COMMENT, FIELD_COUNT };
  // Where a check put the keyboard focus.
  enum Focus { FOCUS_NONE, FOCUS_START, FOCUS_COMMENT };

  MemMapDialog(MemMapManager *manager, const MemMapDialogData &data);

  // The list box line of a block: type, tab, first and last address, tab, comment.
  static std::string Line(const MemoryMap &block);
  std::vector<std::string> Lines() const;
  // The text of the window's range label.
  std::string RangeText() const;
  // Whether a typed character passes a hexadecimal address edit (digits, A-F, a-f, backspace).
  static bool HexKeyPasses(int character);
  bool Editable() const { return rules.editable; }

  // ---- The user's actions ----
  // Typing changes an edit's text and marks it changed.
  void TypeField(Field field, const std::string &text);
  // An edit lost the focus: every changed field goes into the edit buffer.
  void FieldsLeft();
  void SelectType(int index);
  void SelectLine(int index);
  // Each answers 1 when the list changed.
  int Add();
  int Update();
  int Delete();
  // Load and Save ask for a file; 1 when a file was read or written.
  int Load();
  int Save();
  // 1 when the dialog may end with OK.
  int Ok();
  void ToggleAutoSelect() { autoSelect = !autoSelect; }
  void ToggleEnable();
  void WindowAddressLeft(const std::string &text);
  // What OpenDialog takes over on OK.
  void Result(MemMapDialogData &data) const;

  // ---- What the form shows ----
  MemMapManager *manager;
  std::string fieldText[FIELD_COUNT];
  bool fieldChanged[FIELD_COUNT] = {};
  int typeIndex = -1; // the drop-down list's selection
  int selected = -1;  // the list box's selected line
  Focus focus = FOCUS_NONE;

  // The edit buffer, what the edit fields hold; modified while it was changed and not applied.
  MemoryMap edit;
  bool modified = false;
  int current = 0; // the line whose block the edit fields show

private:
  void ShowBlock(int index);
  void Settle();
  // The overlap check; where it leaves the list sorted, the selection stays on its block.
  int CheckBlocks();
  // Update's check and copy into the block at the index; true when the block changed.
  bool ApplyEdit(int index);
  void Warn(const char *text);
  bool ChooseFile(bool open, std::string &path);
};

// The folders the station's Load and Save dialogs start in, forgotten (back to the MEM folder).
void MEM_ResetDialogFolders();
// Runs dialog 35 modally on the data; 1 on OK with the data changed. Cancelled without a display.
int MEM_RunDialog(MemMapManager &manager, MemMapDialogData &data);
// The form for the dialog's logic; null without a Qt application. A test may show it without running it.
QDialog *MEM_DialogForm(MemMapDialog &dialog);
