// The property dialog of breakpoints and watchpoints. DLG_ControlPointEditor is the dialog without its
// window: a private copy of the session's points, the texts and check marks of the fields, the enabling of
// the buttons, and what each button and selection does. The window (DLG_ControlPoint, cpdialog_qt.cpp)
// only shows the editor's state and passes the user's actions on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/base/ctrlpt.h"

enum { DLG_BREAKPOINTS = 2, DLG_WATCHPOINTS = 3 };
// Check box states; the third shows that the selected entries differ.
enum { DLG_CLEAR = 0, DLG_CHECKED = 1, DLG_MIXED = 2 };

// The fields of the dialog.
enum DLG_Field {
  FIELD_ADDRESS,
  FIELD_SIZE,
  FIELD_CONDITION,
  FIELD_COMMAND,
  FIELD_CURRENT,
  FIELD_INTERVAL,
  FIELD_DISABLE,
  FIELD_KIND, // "Temporary" (breakpoints) or the access type (watchpoints)
  FIELD_CONDITION_DISABLE,
  FIELD_COMMAND_DISABLE,
  FIELD_COUNT
};

struct DLG_Fields {
  std::string address, size, condition, command, current, interval, name;
  int disable = DLG_CLEAR;
  int temporary = DLG_CLEAR;
  int conditionDisable = DLG_CLEAR;
  int commandDisable = DLG_CLEAR;
  int access = 0;
  int hexFormat = 1;
  int saveBreakpoints = 1;
};

// A counter or size field takes a typed character when it is a digit (or backspace, '\b') and the text
// with it appended still is a number of 32 bits.
bool DLG_NumericAccepts(const std::string &text, char typed);

class DLG_ControlPointEditor {
public:
  // selectMode 0 selects the first entry, 1 the entry at the address.
  DLG_ControlPointEditor(CTRLPT_ControlPointList *list, int mode, int selectMode = 0, uint32_t address = 0);

  int Mode() const { return mode_; }
  std::string Caption() const;
  std::string GroupText() const { return groupText_; }
  int HelpId() const { return mode_ == DLG_BREAKPOINTS ? 10000 : 10001; }
  int Count() const;
  std::string Line(int index);
  std::vector<std::string> Lines();
  bool IsSelected(int index) const;
  std::vector<int> Selection() const;
  int Editing() const { return editing_; }

  DLG_Fields fields;
  // Enabling of the controls.
  bool updateEnabled = false, addEnabled = true, deleteEnabled = true, editsEnabled = true, hexEnabled = true,
       intervalEnabled = true;

  // Whether a check box (FIELD_DISABLE, FIELD_KIND, FIELD_CONDITION_DISABLE, FIELD_COMMAND_DISABLE) offers
  // its third state: only while several entries are selected that differ in it, so that a click can go back
  // to "leave each as it is". Anywhere else one click checks or clears the box.
  bool ThirdState(DLG_Field field) const { return mixed_[field]; }
  // The user changed a field: marks it and enables "&Update".
  void Changed(DLG_Field field);
  bool Modified() const { return modified_; }
  // A new selection in the list box; false when pending changes failed their check (nothing changed).
  bool Select(const std::vector<int> &indexes);
  bool Add();
  bool Update();
  void Delete();
  // "OK": offers pending changes; false keeps the dialog open.
  bool Ok();
  // Hands the working list back to the session's list (after OK).
  void Apply();

  const std::vector<CTRLPT_BreakPoint> &WorkingBreakpoints() const { return breakpoints_; }
  const std::vector<CTRLPT_WatchPoint> &WorkingWatchpoints() const { return watchpoints_; }

private:
  CTRLPT_ControlPoint &Point(int index);
  void Fill(int index);
  void ClearFields();
  bool CheckFields(bool adding, uint32_t &address);
  bool ReadAddress(uint32_t &address);
  int IndexAt(uint32_t address) const;
  int Insert(uint32_t address); // builds a point from the fields; answers its index
  bool OfferPending();
  void SelectOnly(int index);
  void RemoveAt(int index);

  CTRLPT_ControlPointList *list_;
  int mode_;
  std::vector<CTRLPT_BreakPoint> breakpoints_;
  std::vector<CTRLPT_WatchPoint> watchpoints_;
  int editing_ = -1;
  bool modified_ = false;
  bool changed_[FIELD_COUNT] = {};
  bool mixed_[FIELD_COUNT] = {};
  std::string groupText_;
};

// Shows the dialog of an editor modally; 1 when it ended with OK. The list's dialog operations call the
// runner, which is the window (DLG_RunWindow) unless replaced.
using DLG_RunFct = int (*)(DLG_ControlPointEditor &editor, void *parent);
int DLG_RunWindow(DLG_ControlPointEditor &editor, void *parent);
DLG_RunFct &DLG_Runner();
