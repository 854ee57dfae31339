#include "conditional.h"

#include <string>
#include <vector>

#include "directives.h"
#include "driver.h"
#include "expr.h"
#include "labels.h"
#include "lexer.h"
#include "listrec.h"
#include "macros.h"
#include "sections.h"
#include "source.h"
#include "target.h"

namespace {

enum : int { KIND_IF = 1, KIND_ELSEIF = 2, KIND_ELSE = 3 };

struct Entry {
  int kind;
  int state;
  const void *macroCall;
  Position opened;
};

struct ConditionalState {
  int useCount = 0;
  std::vector<Entry> stack;
  int32_t skipCounter = 0;
};
ConditionalState g;

// Line classes of skipped lines: 1 IF-type, 2 ELSEIF-type, 3 ELSE, 4 ENDIF, 0 any other.
int Classify(LineRecord *line) {
  const char *cursor = line->text;
  FieldRecord f;
  ParseFields(cursor, line->text, f);
  if (f.state != 2)
    return 0;
  KeywordEntry *k = LookupOperation(f.Operation());
  if (!k || k->header.kind != KW_DIRECTIVE)
    return 0;
  if (IsIfDirective(k->code))
    return 1;
  switch (k->code) {
  case DIR_ELSEIF_TYPE:
    return 2;
  case DIR_ELSE:
    return 3;
  case DIR_ENDIF:
    return 4;
  default:
    return 0;
  }
}

enum class Stop { AtElse, AtElseIf, AtEndif, AtEnd };

// How a skip treats the ELSE and ELSEIF lines of its own block.
enum class Branches {
  Stop,   // a false IF or ELSEIF: stop at them
  Report, // after an ELSE: report 1001 and go on
  Skip,   // after a taken branch: skip them
};

// Skips the lines of a block up to its ELSE or ELSEIF (by `branches`) or its ENDIF. Skipped lines are
// counted and listed under listing state bit 16; the line that ends the skip is listed as an ordinary
// line, except an ELSEIF, which is handed back to the line loop.
Stop SkipBlock(Branches branches, const Position &opened) {
  if (g.skipCounter++ == 0)
    EnterListingState(LIST_FALSE_CONDITIONAL);
  std::vector<bool> nestedElse; // per nested block: its ELSE was seen
  Stop result = Stop::AtEnd;
  LineRecord *last = nullptr;
  SkippedLines skipping;
  for (;;) {
    LineRecord *line = NextLine();
    if (!line) {
      ReportNumbered(1000, opened);
      break;
    }
    int cls = Classify(line);
    if (!nestedElse.empty()) {
      if (cls == 1)
        nestedElse.push_back(false);
      else if (cls == 2 || cls == 3) {
        if (nestedElse.back())
          ReportNumbered(1001, line->position);
        else if (cls == 3)
          nestedElse.back() = true;
      } else if (cls == 4)
        nestedElse.pop_back();
      ListLine(line, false);
      continue;
    }
    if (cls == 1) {
      nestedElse.push_back(false);
    } else if (cls == 4) {
      result = Stop::AtEndif;
      last = line;
      break;
    } else if ((cls == 3 || cls == 2) && branches == Branches::Stop) {
      result = cls == 3 ? Stop::AtElse : Stop::AtElseIf;
      last = line;
      break;
    } else if ((cls == 3 || cls == 2) && branches == Branches::Report) {
      ReportNumbered(1001, line->position);
    }
    ListLine(line, false);
  }
  if (--g.skipCounter == 0)
    LeaveListingState(LIST_FALSE_CONDITIONAL);
  ReportCutLine(last); // the ELSE, ELSEIF or ENDIF that ends the skip is assembled
  if (result == Stop::AtElseIf) {
    PushBackLine(last);
  } else if (last) {
    ListLine(last, false);
    MarkLastListed(true);
  }
  return result;
}

} // namespace

bool IsIfDirective(int32_t code) {
  switch (code) {
  case DIR_IF:
  case DIR_IFEQ:
  case DIR_IFNE:
  case DIR_IFLE:
  case DIR_IFLT:
  case DIR_IFGE:
  case DIR_IFGT:
  case DIR_IFC:
  case DIR_IFNC:
  case DIR_IFDEF:
  case DIR_IFNDEF:
    return true;
  default:
    return false;
  }
}

void ConditionalsStart() {
  if (g.useCount++ > 0)
    return;
  g.stack.clear();
  g.skipCounter = 0;
}

void ConditionalsStop() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  g.stack.clear();
  g.skipCounter = 0;
}

void ConditionalStart(LineRecord *line, bool truth) {
  Position opened = line ? line->position : Position{};
  if (truth) {
    g.stack.push_back({KIND_IF, 1, CurrentMacroCall(), opened});
    return;
  }
  Stop stop = SkipBlock(Branches::Stop, opened);
  if (stop == Stop::AtElse)
    g.stack.push_back({KIND_ELSE, 1, CurrentMacroCall(), opened});
  else if (stop == Stop::AtElseIf)
    g.stack.push_back({KIND_ELSEIF, 3, CurrentMacroCall(), opened});
}

void ConditionalElseIf(LineRecord *line, bool truth) {
  if (g.stack.empty() || g.stack.back().kind == KIND_ELSE) {
    ReportNumbered(1001, line->position);
    return;
  }
  Entry &top = g.stack.back();
  size_t depth = g.stack.size();
  if (top.state == 1) {
    SkipBlock(Branches::Skip, Position(top.opened)); // a copy: the entry may go meanwhile
    if (g.stack.size() == depth)
      g.stack.pop_back();
    return;
  }
  if (truth) {
    top.state = 1;
    return;
  }
  Stop stop = SkipBlock(Branches::Stop, Position(top.opened));
  if (g.stack.size() < depth)
    return; // the macro call of the block ended while it was skipped (and its conditionals with it)
  if (stop == Stop::AtElseIf) {
    g.stack.back() = {KIND_ELSEIF, 3, g.stack.back().macroCall, g.stack.back().opened};
  } else if (stop == Stop::AtElse) {
    g.stack.back().kind = KIND_ELSE;
    g.stack.back().state = 1;
  } else {
    g.stack.pop_back();
  }
}

void ConditionalElse(LineRecord *line) {
  if (g.stack.empty() || g.stack.back().kind == KIND_ELSE) {
    ReportNumbered(1001, line->position);
    return;
  }
  const Position at = line->position; // the line record moves on while lines are skipped
  size_t depth = g.stack.size();
  SkipBlock(Branches::Report, Position(g.stack.back().opened));
  if (g.stack.size() < depth)
    return; // the macro call of the block ended while it was skipped (and its conditionals with it)
  if (g.stack.back().macroCall != CurrentMacroCall())
    ReportNumbered(1000, at);
  g.stack.pop_back();
}

void ConditionalEnd(LineRecord *line) {
  if (g.stack.empty()) {
    ReportNumbered(1001, line->position);
    return;
  }
  if (g.stack.back().macroCall != CurrentMacroCall()) {
    ReportNumbered(1000, line->position);
    return;
  }
  g.stack.pop_back();
}

void ReportOpenConditional() {
  if (!g.stack.empty())
    ReportNumbered(1000, g.stack.back().opened);
}

void PopConditionalsOfMacro(const void *call) {
  while (!g.stack.empty() && g.stack.back().macroCall == call)
    g.stack.pop_back();
}

int32_t ConditionalDepth() { return static_cast<int32_t>(g.stack.size()); }

namespace {

// Reads a string operand; false (with 2312) when there is none.
bool ReadString(std::string &out) {
  if (CurrentToken().kind != TOK_STRING) {
    ReportNumberedAtToken(2312);
    return false;
  }
  out.assign(StringBuffer(), static_cast<size_t>(StringLength()));
  ScanToken();
  return true;
}

} // namespace

void ConditionalDirective(int32_t code, LineRecord *line) {
  bool truth = false;
  if (code == DIR_IFC || code == DIR_IFNC) {
    std::string a, b;
    bool ok = ReadString(a);
    if (ok && CurrentToken().kind != TOK_COMMA) {
      ReportNumberedAtToken(Target().msgCommaExpected);
      ok = false;
    }
    if (ok) {
      ScanToken();
      ok = ReadString(b);
    }
    if (ok) {
      bool equal = EqualNoCase(a, b);
      truth = code == DIR_IFC ? equal : !equal;
    }
  } else if (code == DIR_IFDEF || code == DIR_IFNDEF) {
    if (CurrentToken().kind != TOK_IDENT) {
      ReportNumberedAtToken(2311);
    } else {
      bool defined = LookupLabel(TokenText(CurrentToken())) != nullptr;
      truth = code == DIR_IFDEF ? defined : !defined;
    }
  } else {
    ExprNode *n = EvaluateAbsolute(END_OPERAND);
    if (n) {
      int32_t v = n->value;
      AddPlaceholderItem(v);
      ReleaseExpression(n);
      switch (code) {
      case DIR_IF:
      case DIR_IFNE:
        truth = v != 0;
        break;
      case DIR_IFEQ:
        truth = v == 0;
        break;
      case DIR_IFLT:
        truth = v < 0;
        break;
      case DIR_IFLE:
        truth = v <= 0;
        break;
      case DIR_IFGT:
        truth = v > 0;
        break;
      case DIR_IFGE:
        truth = v >= 0;
        break;
      case DIR_ELSEIF_TYPE:
        truth = v != 0;
        break;
      default:
        break;
      }
    }
  }
  if (code == DIR_ELSEIF_TYPE)
    ConditionalElseIf(line, truth);
  else
    ConditionalStart(line, truth);
}
