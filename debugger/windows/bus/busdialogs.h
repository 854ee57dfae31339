// The trace window's dialogs as plain models: Items configuration with its Item content colours, and the
// checks and writing of Dump Bus Analyzer Frames. The Qt dialogs only show them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/windows/bus/busengine.h"

// The colour list of the Item content dialog, in its order.
struct BusColour {
  const char *name;
  COLORREF value;
};
const std::vector<BusColour> &BUS_Colours();
// "black" for a colour that is not in the list; black (0) for an unknown name.
const char *BUS_ColourName(COLORREF value);
COLORREF BUS_ColourValue(const std::string &name);

class BusItemsModel {
public:
  struct Item {
    std::string name, userName;
    COLORREF colour = 0;
  };
  // A working copy of the items and of the engine's layouts; the edited mode starts at the engine's.
  explicit BusItemsModel(const BusEngine &engine);

  int EditedMode() const { return mode_; }
  // 0 "Textual", 1 "Graphical", 2 "Instructions" as the combo box lists them.
  void ChooseMode(int comboIndex);
  const std::vector<Item> &Items() const { return items_; }
  Item &ItemAt(int index) { return items_[index]; }
  // The displayed columns of the edited mode: item indexes, and their texts "name <user name>".
  std::vector<int32_t> Displayed() const;
  std::vector<std::string> DisplayedTexts() const;
  int &Selection() { return selection_[ModeIndex(mode_)]; }

  // Each answers an empty text, or the refusal to show.
  std::string Add(int32_t item);
  std::string Remove(int position); // position in Displayed(), from 0
  void AddAll();
  void RemoveAll();
  std::string Up(int position);
  std::string Down(int position);

  // OK: the items take names, colours and user names, the engine the three layouts; then a refresh.
  void Apply(BusEngine &engine) const;

private:
  static int ModeIndex(int mode) { return mode == BUS_INSTRUCTIONS ? 0 : mode == BUS_GRAPHICAL ? 2 : 1; }
  int32_t *Cols() { return layouts_[ModeIndex(mode_)].data(); }
  const int32_t *Cols() const { return layouts_[ModeIndex(mode_)].data(); }
  std::vector<Item> items_;
  std::array<std::array<int32_t, kBusLayoutRows>, 3> layouts_{};
  int mode_ = BUS_TEXTUAL;
  int selection_[3] = {0, 0, 0};
};

// The From and To fields of the Dump dialog take only the digits and the backspace key; the others beep.
bool BUS_DumpFieldAccepts(char c);
// A frame number typed into a dialog, read in decimal (leading digits; none gives 0); a negative number
// gives -1, a number too large for a frame number the largest one.
int32_t BUS_FrameNumber(const std::string &text);
// The help id of a help topic of the window (the menu's, the Items and Dump dialogs').
uint32_t BUS_HelpId(uint32_t topic);

// The OK button of the Dump dialog: checks the range and the path (boxes as the dialog shows them; a missing
// folder is created when the user agrees) and writes the listing. True when the dialog closes.
bool BUS_DumpAccept(BusEngine &engine, const std::string &path, int32_t from, int32_t to, bool all);
