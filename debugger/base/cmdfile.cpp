#include "debugger/base/cmdfile.h"

#include <strings.h>

namespace {

constexpr const char *kFileOnlyWords[] = {"goto",  "gotoif",   "if",     "elseif", "else",     "endif",
                                          "for",   "endfor",   "while",  "endwhile", "repeat", "until",
                                          "return", "focus",   "endfocus", "at"};
constexpr const char *kClosingWords[] = {"elseif", "else", "endif", "endfor", "endwhile", "until", "endfocus"};
constexpr const char *kReservedWords[] = {
    "goto",  "gotoif", "if",       "elseif",   "else",     "endif",  "for",   "endfor", "while",
    "endwhile", "repeat", "until", "call",     "return",   "focus",  "endfocus", "closelog", "setlog",
    "define", "undef", "list",     "wait",     "eval",     "tick",   "storecfg", "at",  "cf"};

template <size_t N> bool InList(const char *word, const char *const (&list)[N]) {
  if (!word)
    return false;
  for (const char *entry : list)
    if (strcasecmp(word, entry) == 0)
      return true;
  return false;
}

// The table's rows arrive with the command-file player; until then it knows no word.
constexpr Disp_CmdTableH kControlFlowTable[] = {{"", nullptr, nullptr}};

} // namespace

int CF_Playing() { return 0; }
const Disp_CmdTableH *CF_ControlFlowTable() { return kControlFlowTable; }
bool CF_IsFileOnlyWord(const char *word) { return InList(word, kFileOnlyWords); }
bool CF_IsClosingWord(const char *word) { return InList(word, kClosingWords); }
bool CF_IsReservedWord(const char *word) { return InList(word, kReservedWords); }
