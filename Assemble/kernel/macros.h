// Macros: the MACRO ... ENDM body store and macro call expansion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asmtypes.h"

struct FieldRecord;

void MacrosStart();
void MacrosStop();

// The MACRO directive: defines the macro named by the line's label from the lines up to ENDM.
void MacroDirective(LineRecord *line, const FieldRecord &fields);
// A line whose operation names a macro: splits the operand text into arguments and pushes the call.
void MacroCallLine(MacroRecord *macro, LineRecord *line, const FieldRecord &fields, const char *operandText);
// MEXIT: leaves the innermost call.
void MexitDirective();

int32_t MacroDepth();
// The innermost active call (nullptr outside macros).
const void *CurrentMacroCall();

// Splits a macro call's operand text into arguments (after argument 0, the size suffix).
void SplitMacroArguments(std::string_view text, std::vector<std::string> &arguments);
// Replaces \0..\9, \A..\Z (either case) and \@ in a body line.
void ReplaceMacroParameters(std::string_view body, const std::vector<std::string> &arguments,
                            std::string_view uniqueLabel, std::string &out);
