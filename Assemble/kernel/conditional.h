// Conditional assembly: the IF family with ELSE and ENDIF, and the skipping of false blocks.
#pragma once

#include <cstdint>

#include "asmtypes.h"

void ConditionalsStart();
void ConditionalsStop();

// An IF-type directive with its truth value: a true block is assembled, a false one skipped up to its ELSE
// (whose lines are then assembled) or its ENDIF.
void ConditionalStart(LineRecord *line, bool truth);
// ELSE met while assembling: skips up to the matching ENDIF (1001 without an open block).
void ConditionalElse(LineRecord *line);
// ELSEIF (an ELSE-type directive with a condition) met while assembling.
void ConditionalElseIf(LineRecord *line, bool truth);
// ENDIF met while assembling (1001 without an open block, 1000 for one of another macro call).
void ConditionalEnd(LineRecord *line);
// At the end of the source: 1000 when a block is still open.
void ReportOpenConditional();
// Drops the blocks opened inside a macro call (MEXIT and the end of an expansion).
void PopConditionalsOfMacro(const void *call);
int32_t ConditionalDepth();

// Whether a directive code is one of the IF family (IF, IFEQ ... IFNDEF; not ELSEIF).
bool IsIfDirective(int32_t code);
// The IF family and ELSEIF: evaluates the condition of directive `code` at the current token and runs
// ConditionalStart.
void ConditionalDirective(int32_t code, LineRecord *line);
