// One page of the option sheet: the options of a group with a check box each, and for the selected option
// the one control that edits its argument. Leaving an option writes the control back into the option record
// and applies it, so that a wrong value is refused at once with the handler's own words.
#pragma once

#include <string>
#include <vector>

#include "COMMON/options.h"

struct OptionLine {
  std::string label;
  OptionRecord *record; // nullptr for the line "NO OPTIONS"
  bool checked;
};

// The lines of a group: the options shown on the pages in ascending order; in development mode the hidden
// ones stand first, in descending order.
std::vector<OptionLine> CollectOptionLines(int32_t group, bool developmentMode);

enum class OptionControl { None, Number, Buttons, Choice, Text, SubList };

// The editing control of the selected option as the page shows it.
struct ControlState {
  OptionControl kind = OptionControl::None;
  std::string text;                // number field, text field
  std::vector<std::string> labels; // sub-options (buttons, choice box, sub-option list)
  int selected = -1;               // buttons, choice box
  std::vector<bool> checks;        // sub-option list
};

// The control of an option kind, filled from the record. A kind outside 1 to 8 is an internal error.
ControlState FillControl(OptionRecord *record);
// The description line: the option's name (at most 20 characters), ": " and its prompt.
std::string OptionDescription(const OptionRecord *record);
// Writes the line's check and the control into the record and applies it. A refusal is shown in a message
// box; after a handler's refusal the check is cleared (`checked` becomes false). Answers false on a refusal.
bool CommitOption(OptionRecord *record, bool &checked, const ControlState &control);
