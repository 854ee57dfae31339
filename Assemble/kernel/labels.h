// Label table: labels, EQU and SET values, section names and names referenced before their definition.
#pragma once

#include <string_view>

#include "asmtypes.h"

void LabelsStart();
void LabelsStop();

KernelHashTable &LabelTable();
// Comparison of names with or without regard to case (-CI).
void SetLabelCaseInsensitive(bool on);

// The entry of a name. With `create`, a missing name is entered as referenced (kind 11) at the position and
// `created` is set. A reserved word reports 1101 and answers nullptr.
// `checkReserved` may be false for a name the lexer has already found to be no reserved word.
LabelEntry *FindLabel(std::string_view name, bool create, const Position &position, bool *created = nullptr,
                      bool checkReserved = true);
// Looks a name up without creating it and without messages.
LabelEntry *LookupLabel(std::string_view name);
// Defines a label of a kind at the current location of the current section (1101 for a reserved word,
// 1103 for a code label defined twice). Answers the entry.
LabelEntry *DefineLabel(int32_t kind, std::string_view name, const Position &position);
// The same for an entry already found (FindLabel).
LabelEntry *DefineFoundLabel(LabelEntry *entry, int32_t kind, const Position &position);
// Counts a SET label's version suffix up by one ("_00000", "_00001", ...). After "_99999" no further
// version exists: answers false (the caller reports it) and the suffix stays.
bool NextVersionName(LabelEntry *label);
// Reports 1104 for every label still only referenced, in the order of their first references.
void ReportUndefinedLabels();
// A new hidden label for one use of the location counter ("*a", "*b", ...), defined at the location.
LabelEntry *MakeLocationLabel(const Position &position);
