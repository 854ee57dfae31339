// The analyzer, memory-test, signal and reset commands of the station target.
#include "debugger/targets/station/anacmds.h"

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/targets/common/mculist.h"
#include "debugger/targets/station/analyzer.h"
#include "debugger/targets/station/commands.h"
#include "debugger/targets/station/runctl.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/setuplibs.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationstate.h"
#include "server/serverdefs.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace server;

namespace kobrin {

namespace {

// Turns the argument tokens of each command into calls on the station server or on the loaded
// target. A command first reads its arguments through the small readers in the unnamed namespace,
// and calls the server only afterwards, so a word that cannot be read leaves the station as it
// was. Trigger terms and emulator signals are fetched from the server, changed in part and written
// back whole. The station kind selects which words are accepted and which codes are sent. The
// reset values are a record that lives between commands: one reset command rewrites it, the others
// only copy it.
bool FennickA() { return State().stationKind == STATION_FENNICKA; }
bool FennickC() { return State().stationKind == STATION_FENNICKC; }
bool AtEnd(const tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }
bool IsWord(const tagSC_Reader *r, const char *word) {
  return r->token == SC_IDENT && DSC_Same(r->text, word);
}

// A selection from a list; the list is copied because the reader lower-cases it in place.
int Select(tagSC_Reader *r, const char *list) {
  // The lists passed in are literals, which must not be written to, hence the local buffer. A list
  // longer than 159 characters would be cut short, so a new list has to stay below that.
  char copy[160];
  std::snprintf(copy, sizeof copy, "%s", list);
  return DSC_WhichSelection(r, copy);
}
// Same copying as in Select, for a word that follows ';'. Both give the position in the list, so
// the order of the names in a list is tied to the code that interprets the number.
int Option(tagSC_Reader *r, const char *list) {
  char copy[160];
  std::snprintf(copy, sizeof copy, "%s", list);
  return DSC_WhichOption(r, copy);
}

// The dialog is a hook that may be unset, in which case the user only gets a message. Mode 0 comes
// from the ST, SC and SQ commands, mode 1 from SP.
void SetupDialog(int mode) {
  if (Seams().analyzerSetupDialog)
    Seams().analyzerSetupDialog(mode, Analyzer().mcuIdForSetup);
  else
    DB_Message("This command is not implemented yet");
}

// '?' prints the usage, a bare command opens the analyzer setup dialog: true when either happened.
bool UsageOrSetup(tagSC_Reader *r, const char *usage, int mode) {
  if (UsageAsked(r, usage))
    return true;
  // False means that arguments follow and the caller must parse them; the caller returns 1 at once
  // on true.
  if (r->token != SC_EOL && r->token != SC_EOF)
    return false;
  SetupDialog(mode);
  return true;
}

// Reached from a bare SIG and a bare OSC; like SetupDialog it falls back to a message when the
// hook is unset.
void SignalDialog() {
  if (Seams().targetSignalDialog)
    Seams().targetSignalDialog();
  else
    DB_Message("This command is not implemented yet");
}

// ---- Trigger terms and the search pattern ----

// One field: value, optional ":mask", and for trigger terms an optional range.
struct Field {
  // A field left at these defaults has mask 0, so it is sent as value 0 with no bit compared. The
  // upper bound in end counts only when range is set.
  uint32_t value = 0, mask = 0, end = 0;
  bool range = false;
};

// Whether the current token ends the fields (';', the end of the line, or the LIR clause).
bool FieldsEnd(const tagSC_Reader *r) { return r->token == SC_SEMI || AtEnd(r) || IsWord(r, "LIR"); }

// Adds its own message only when the expression reader has not reported one, so the user sees a
// single error for one bad token. On failure the output is left untouched.
bool Value(tagSC_Reader *r, uint32_t *out) {
  ExpVal v{};
  if (!DSC_Expression(r, v, 0, nullptr)) {
    if (!r->errorReported)
      SC_ReportError(r, "expression, option or ',' expected");
    return false;
  }
  *out = static_cast<uint32_t>(v.lval);
  return true;
}

// Reads one of the fields, which are separated by blanks. With ranges allowed, an upper bound is
// given either as value..end or as value:mask::length; without them only value and value:mask are
// taken. Since f is cleared first, a field that is not given ends up with mask 0.
bool ReadField(tagSC_Reader *r, Field &f, bool ranges, uint32_t defaultMask) {
  f = Field{};
  // A comma stands for an omitted field and is not a separator: in "STA , 0x55" the address is
  // left open with mask 0 and 0x55 becomes the data.
  if (r->token == SC_COMMA) {
    r->token = DSC_Scan(r);
    return true;
  }
  if (FieldsEnd(r))
    return true;
  if (!Value(r, &f.value))
    return false;
  // A value without ":mask" is compared in all the bits the caller names here; a mask given after
  // the colon replaces this default.
  f.mask = defaultMask;
  if (r->token == SC_COLON) {
    r->token = DSC_Scan(r);
    if (!Value(r, &f.mask))
      return false;
    // The length form needs a mask and then two more colons: 0x100:0xFFFF::0x10 gives value 0x100,
    // mask 0xFFFF and end 0x110.
    if (ranges && r->token == SC_COLON) {
      r->token = DSC_Scan(r);
      if (r->token != SC_COLON) {
        SC_ReportError(r, "expression, option or ',' expected");
        return false;
      }
      r->token = DSC_Scan(r);
      uint32_t length = 0;
      if (!Value(r, &length))
        return false;
      f.end = f.value + length;
      f.range = true;
      return true;
    }
  }
  if (ranges && r->token == SC_DOTDOT) {
    r->token = DSC_Scan(r);
    if (!Value(r, &f.end))
      return false;
    f.range = true;
  }
  return true;
}

// LIR = H|L|X (FENNICKA): the bit 0x40 of the status.
bool ReadLir(tagSC_Reader *r, uint32_t *status, uint32_t *mask) {
  // The clause is optional, so a token that is no identifier, such as ';' or the end of the line,
  // leaves status and mask alone. An identifier other than LIR is an error.
  if (r->token != SC_IDENT)
    return true;
  if (!DSC_Same(r->text, "LIR")) {
    CL_Error("LIR expected\n");
    return false;
  }
  r->token = DSC_Scan(r);
  if (r->token != SC_ASSIGN) {
    CL_Error("'=' expected\n");
    return false;
  }
  r->token = DSC_Scan(r);
  int which = Select(r, "H|L|X");
  if (which < 0)
    return false;
  // H sets the status bit and its mask bit, L sets the mask bit alone so that a low level is asked
  // for, and X sets neither, which leaves LIR out of the comparison.
  if (which == 0)
    *status |= 0x40;
  if (which != 2)
    *mask |= 0x40;
  r->token = DSC_Scan(r);
  return true;
}

// The options after ';': the status bits, and D (disabled) for trigger terms.
bool ReadStatusOptions(tagSC_Reader *r, bool withD, uint32_t *status, uint32_t *mask, bool *disabled) {
  // Only FENNICKC accepts the as, f and ds families; the other kinds get the read/write choices.
  // The d option is offered just for trigger terms, because the search pattern has nothing to
  // disable.
  const char *list = FennickC() ? (withD ? "r|w|as|nas|f|nf|ds|nds|d|rw" : "r|w|as|nas|f|nf|ds|nds|rw")
                                : (withD ? "r|w|d|rw" : "r|w|rw");
  // One entry per family of mutually exclusive options, set once an option of that family has been
  // seen.
  bool groups[4] = {};
  while (r->token == SC_SEMI) {
    int which = Option(r, list);
    if (which < 0)
      return false;
    std::string word = r->text;
    struct Bit {
      const char *name;
      int group;
      uint32_t bit;
      bool value;
    };
    // Each row gives the mask bit an option compares and whether that bit must be 1. So ";R;F"
    // yields mask 0xC0 and status 0xC0, while ";W" yields mask 0x80 and adds nothing to status.
    // The rw row has no bit but still occupies group 0, so ";R;RW" is refused.
    static constexpr Bit kBits[] = {{"r", 0, 0x80, true},   {"w", 0, 0x80, false},   {"rw", 0, 0, false},
                                    {"as", 1, 0x10, true},  {"nas", 1, 0x10, false}, {"f", 2, 0x40, true},
                                    {"nf", 2, 0x40, false}, {"ds", 3, 0x20, true},   {"nds", 3, 0x20, false}};
    if (word == "d") {
      *disabled = true;
    } else {
      for (const Bit &b : kBits) {
        if (word != b.name)
          continue;
        if (groups[b.group]) {
          SC_ReportError(r, "illegal combination of options");
          return false;
        }
        groups[b.group] = true;
        *mask |= b.bit;
        if (b.value)
          *status |= b.bit;
      }
    }
    r->token = DSC_Scan(r);
  }
  return true;
}

// Bytes per term in the trigger record. The layout is address at 0, its mask at 4, data at 8, its
// mask at 12, status at 16, its mask at 20, the negate word at 24, the count word at 26 and flags
// at 28. Flag 0x80 means enabled; flag 0x01 means the term holds the upper bounds of the term
// before it.
constexpr size_t kTerm = 29;

// Resets a term to zero values, count 1 and disabled, but keeps flag 0x01. A caller that dissolves
// a range must clear that flag itself.
void ClearTerm(uint8_t *t) {
  std::memset(t, 0, 26);
  PutLE16(t + 26, 1);
  t[28] &= 0x01;
}

// The list of terms (A..D, commas allowed) or '*': a mask, 0 with the error reported.
int ReadTermList(tagSC_Reader *r) {
  // '*' selects all four terms: bits 0 to 3 stand for A to D, which makes 15.
  if (r->token == SC_STAR) {
    r->token = DSC_Scan(r);
    return 15;
  }
  int mask = 0;
  // Commas between names are optional, so "A C" and "A,C" both give 5. A repeated name sets the
  // same bit again and does no harm.
  while (r->token == SC_IDENT) {
    int which = Select(r, "A|B|C|D");
    if (which < 0)
      return 0;
    mask |= 1 << which;
    r->token = DSC_Scan(r);
    if (r->token == SC_COMMA)
      r->token = DSC_Scan(r);
  }
  if (mask == 0 && !r->errorReported)
    SC_ReportError(r, "Trigger or * expected");
  return mask;
}

// TE, TD and CT: the listed terms, A to D in turn, changed in the trigger record.
template <class Change> int ChangeListedTerms(tagSC_Reader *r, const char *usage, Change change) {
  if (UsageAsked(r, usage))
    return 1;
  int mask = ReadTermList(r);
  // The whole line is checked before the record is fetched, so a trailing error changes no term.
  if (mask == 0 || !DSC_EndReached(r))
    return 0;
  uint8_t record[BATRIGGERS_SIZE] = {};
  // The server takes all four terms at once. Starting from its present record keeps the terms that
  // are not listed as they were.
  Server().GetBATriggers(record);
  for (int i = 0; i < 4; ++i)
    if (mask & (1 << i))
      change(record, i);
  Server().SetBATriggers(record);
  return 1;
}

// The term's enable bit, and the previous term's when the term holds the upper bounds of its range.
int EnableOrDisable(tagSC_Reader *r, const char *usage, bool enable) {
  return ChangeListedTerms(r, usage, [enable](uint8_t *record, int i) {
    // A range occupies two adjacent terms, and enabling only the upper one would leave the pair
    // half active. With A ranging into B, "TE B" sets 0x80 in both. Index i - 1 is skipped for
    // term A, which has no predecessor.
    for (int j : {i, i - 1}) {
      if (j < 0 || (j == i - 1 && !(record[kTerm * i + 28] & 0x01)))
        continue;
      uint8_t &flags = record[kTerm * j + 28];
      flags = enable ? static_cast<uint8_t>(flags | 0x80) : static_cast<uint8_t>(flags & ~0x80);
    }
  });
}

// ---- Signals, strobes and gates ----

// Reads the emulator signals, lets the change act on them and writes all three back.
template <class Change> void ChangeSignals(Change change) {
  // The three values travel together in both server calls, so a command that changes one must send
  // the other two back as it found them.
  uint16_t sig = 0, cs = 0;
  uint32_t gates = 0;
  Server().GetEmuSignals(&sig, &cs, &gates);
  change(sig, cs, gates);
  Server().SetEmuSignals(sig, cs, gates);
}

// The bit position of an item name, or -1.
int ItemPosition(tagSC_Reader *r, const char *key) {
  if (r->token != SC_IDENT)
    return -1;
  int kind = State().stationKind;
  // On these two kinds the signal names are fixed here; elsewhere, and for strobes and gates on
  // every kind, the names come from the MCU's list.
  if (std::strcmp(key, "SIGNALS") == 0 && (kind == STATION_FENNICKA || kind == STATION_FENEVALA)) {
    if (DSC_Same(r->text, "resetin"))
      return 0;
    if (DSC_Same(r->text, "resetout"))
      return 1;
    return -1;
  }
  return FindMcuListItem(r, r->text, key);
}

// Reads item names into bits while they are known; false when the first is unknown (reported).
bool ReadItems(tagSC_Reader *r, const char *key, uint32_t *bits, bool named, bool commandWindow) {
  // Only the first word has to be known. Reading then stops at the first unknown word and leaves
  // it as the current token, which is how a following DISABLE or CONNECT is handed back to the
  // caller.
  int position = ItemPosition(r, key);
  if (position < 0) {
    if (commandWindow) {
      CL_Error("unknown item\n");
    } else if (named && r->token == SC_IDENT) {
      char message[160];
      std::snprintf(message, sizeof message, "unknown item '%.100s'", r->text);
      SC_ReportError(r, message);
    } else {
      SC_ReportError(r, "unknown item");
    }
    return false;
  }
  while (position >= 0) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so an item at such a position is
    // read but sets no bit.
    if (position < 32)
      *bits |= 1u << position;
    r->token = DSC_Scan(r);
    position = ItemPosition(r, key);
  }
  return true;
}

// SIG and STROBES share this parser. They differ in the name list, in the 16-bit field they
// change, and in that a bare SIG opens a dialog.
int SignalOrStrobe(tagSC_Reader *r, bool signals) {
  const char *key = signals ? "SIGNALS" : "STROBES";
  if (UsageAsked(r, signals ? "SIG [[ENABLE] <signal> {<signal>}] [DISABLE <signal> {<signal>}]\n"
                            : "STROBES [[ENABLE] <strobe> {<strobe>}] [DISABLE <strobe> {<strobe>}]\n"))
    return 1;
  if (signals && AtEnd(r)) {
    SignalDialog();
    return 1;
  }
  uint32_t enable = 0, disable = 0;
  // Names without a leading keyword count as ENABLE, so "SIG x" and "SIG ENABLE x" do the same.
  if (!IsWord(r, "DISABLE")) {
    if (IsWord(r, "ENABLE"))
      r->token = DSC_Scan(r);
    if (!ReadItems(r, key, &enable, true, false))
      return 0;
  }
  if (IsWord(r, "DISABLE")) {
    r->token = DSC_Scan(r);
    if (!ReadItems(r, key, &disable, false, false))
      return 0;
  }
  if (!DSC_EndReached(r))
    return 0;
  ChangeSignals([&](uint16_t &sig, uint16_t &cs, uint32_t &) {
    uint16_t &field = signals ? sig : cs;
    // Disabling is applied last, so an item named in both lists ends up off. With field 0x01,
    // enable 0x02 and disable 0x01 the result is 0x02.
    field = static_cast<uint16_t>((field | enable) & ~disable);
  });
  return 1;
}

// The searches' optional ";B" and the end of the line.
bool ReadBackward(tagSC_Reader *r, bool *backward) {
  if (r->token == SC_SEMI) {
    if (Option(r, "B") < 0)
      return false;
    *backward = true;
    r->token = DSC_Scan(r);
  }
  return DSC_EndReached(r) != 0;
}

// ---- Reset ----


// Reads an expression after an optional '='; false when it is missing (reported by the reader).
bool AssignedValue(tagSC_Reader *r, uint32_t *value) {
  DSC_ReadAssign(r);
  ExpVal v{};
  if (!DSC_Expression(r, v, 1, nullptr))
    return false;
  *value = static_cast<uint32_t>(v.lval);
  return true;
}

// A selection after an optional '='; its position or -1 (reported).
int AssignedSelection(tagSC_Reader *r, const char *list) {
  DSC_ReadAssign(r);
  int which = Select(r, list);
  // An unknown word is stepped over as well, so that the RESET loop can go on to the next keyword;
  // the -1 still tells it that the command failed. A token that is no identifier stays where it
  // is.
  if (which >= 0 || r->token == SC_IDENT)
    r->token = DSC_Scan(r);
  return which;
}

} // namespace

// ---- Commands ----

int TimeBetween(Component *, tagSC_Reader *r) {
  NumberBase base(10);
  if (UsageAsked(r, "TT [<sframe> [<eframe>]]\n"))
    return 1;
  // Without arguments the time is taken over frames 0 to 65535; a single number replaces only the
  // start.
  int32_t start = 0, end = 65535;
  if (r->token == SC_NUMBER) {
    // Dropping the top bit keeps the frame number from turning negative in the signed type.
    start = static_cast<int32_t>(r->number & 0x7FFFFFFF);
    r->token = DSC_Scan(r);
    if (r->token == SC_NUMBER) {
      end = static_cast<int32_t>(r->number & 0x7FFFFFFF);
      r->token = DSC_Scan(r);
    }
  }
  if (!DSC_EndReached(r))
    return 0;
  char text[BA_TEXT_SIZE];
  TimeBetweenFrames(start, end, text, sizeof text);
  CL_Printf("%s\n", text);
  return 1;
}

int MoveMemoryCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "MM <range> <address>"))
    return 1;
  ExpVal first{}, last{}, destination{};
  if (!DSC_Range(r, first, last, 2, nullptr) || !DSC_Expression(r, destination, 1, nullptr))
    return 0;
  if (!DSC_EndReached(r))
    return 0;
  uint32_t start = static_cast<uint32_t>(first.lval), end = static_cast<uint32_t>(last.lval);
  // Checked before the length is computed, because the unsigned subtraction would otherwise wrap
  // to a huge count.
  if (end < start) {
    CL_Error("Error: the range ends before it starts\n");
    return 0;
  }
  uint32_t to = static_cast<uint32_t>(destination.lval);
  // The range is inclusive: its last byte moves too.
  uint32_t length = end - start + 1;
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("There is no target loaded\n");
    return 0;
  }
  // What the station refused or could not do is said, as for the other writes.
  if (target->MoveMemory(start, 0, to, 0, 1, length) != 1) {
    CL_Error("Error while moving memory from %X..%X to %X\n", start, end, to);
    // A move that failed may have written part of its destination, so the components are still
    // told that memory changed, with no range because the extent is not known here.
    UpdateComponents(EV_MEMORY_CHANGED, nullptr);
    return 0;
  }
  // The second bound is one past the last byte written: moving 0x100..0x1FF to 0x200 has length
  // 0x100 and announces 0x200 to 0x300.
  Argument range;
  range.first = static_cast<int32_t>(to);
  range.second = static_cast<int32_t>(to + length);
  UpdateComponents(EV_MEMORY_CHANGED, &range);
  return 1;
}

int MemoryTestCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "MT <range> [<pattern>] [;WR] [;RD] [;C] [;B | ;W | ;L]"))
    return 1;
  ExpVal first{}, last{};
  if (!DSC_Range(r, first, last, 2, nullptr))
    return 0;
  // All ones is the pattern used when the line gives none.
  uint32_t pattern = 0xFFFFFFFF;
  if (!AtEnd(r) && r->token != SC_SEMI) {
    ExpVal v{};
    if (!DSC_Expression(r, v, 1, nullptr))
      return 0;
    pattern = static_cast<uint32_t>(v.lval);
  }
  uint8_t options = 0;
  // Stays -1 until a size option is seen, which lets a second one be detected. When none is given,
  // 0 is sent, the same as for B.
  int size = -1;
  while (r->token == SC_SEMI) {
    int which = Option(r, "WR|RD|C|B|W|L");
    if (which < 0)
      return 0;
    if (which == 0)
      options |= 1;
    else if (which == 1)
      options |= 2;
    else if (which >= 3) {
      if (size >= 0) {
        CL_Error("Error: illegal combination of option\n");
        return 0;
      }
      // B, W and L stand at positions 3, 4 and 5 of the list and become 0, 1 and 2.
      size = which - 3;
    }
    r->token = DSC_Scan(r);
  }
  if (!AtEnd(r))
    return 0;
  uint32_t start = static_cast<uint32_t>(first.lval), end = static_cast<uint32_t>(last.lval);
  if (end < start) {
    CL_Error("Error: the range ends before it starts\n");
    return 0;
  }
  // The server fills this record. The word at 0 is zero on success; otherwise the address is at 2,
  // the written and the read pattern at 6 and 10, the cause at 14 and the pass count at 18.
  uint8_t result[TESTRESULTS_SIZE] = {};
  Server().TargetMemoryTest(options, start, end - start, pattern, static_cast<uint8_t>(size < 0 ? 0 : size),
                            1, result);
  if (GetLE16(result) == 0) {
    CL_Printf("Memory Test OK\n");
  } else {
    uint16_t type = GetLE16(result + 14);
    static constexpr struct {
      int code;
      const char *text;
    } kCauses[] = {{2, "Address error on READ"}, {3, "Address error on WRITE"}, {4, "Bus error on READ"},
                   {5, "Bus error on WRITE"},    {6, "BDM error on READ"},      {7, "BDM error on WRITE"},
                   {256, "Old Pattern failure"}, {512, "New Pattern failure"}};
    char cause[32];
    // Set first as the fallback and overwritten when a known cause matches. The comparison ignores
    // the top four bits of the word, so 0x1004 is reported as "Bus error on READ", while the
    // fallback prints the word in full.
    std::snprintf(cause, sizeof cause, "unknown (%X)", type);
    for (const auto &c : kCauses)
      if (c.code == (type & 0xFFF))
        std::snprintf(cause, sizeof cause, "%s", c.text);
    CL_Error("Memory Test FAILED at %X\n", GetLE32(result + 2));
    CL_Error("   Cause: %s\n", cause);
    CL_Error("   Patterns: %X(w) / %X(r)\n", GetLE32(result + 6), GetLE32(result + 10));
    CL_Error("   Pass count %X\n", GetLE32(result + 18));
  }
  // The test ran on the server without passing through the target object, so what that object has
  // cached may no longer match memory. It must be flushed before the components are told to
  // refresh.
  if (Target *target = GetTheTarget())
    target->FlushCache();
  UpdateComponents(EV_MEMORY_CHANGED, nullptr);
  return 1;
}

// One handler serves STA to STD. It parses address, data, clips, then LIR or a count depending on
// the station, then the options, and writes the term. A range also takes over the following term,
// which receives the upper bounds.
int TriggerTerm(Component *, tagSC_Reader *r) {
  bool fennickA = FennickA();
  // 4 means that the text matched none of the four names. The comparison has to come before the
  // arguments are scanned, since each scan replaces the reader's text.
  int term = 4;
  for (int i = 0; i < 4; ++i)
    if (DSC_Same(r->text, (const char *[]){"STA", "STB", "STC", "STD"}[i]))
      term = i;
  if (UsageOrSetup(r,
                   fennickA
                       ? "ST<id> [!] [(<address> | <address range> | , )\n    [(<data> | <data range> | ,)\n"
                         "    [(<clips> | ,)\n    [LIR = H|L|X]]]] \n    [;R | ;W | ;RW] [;D]\n"
                       : "ST<id> [!] [(<address> | <address range> | , )\n    [(<data> | <data range> | ,)\n"
                         "    [(<clips> | ,)\n    [<count>]]]]\n    [;R | ;W | ;RW] [;AS |; NAS] [;F | "
                         ";NF] [;DS | ;NDS] [;D]\n",
                   0))
    return 1;
  if (term == 4) {
    DSC_EndReached(r);
    return 1;
  }
  bool negate = DSC_ReadExclamation(r) != 0;
  Field address, data, clips;
  if (!ReadField(r, address, true, 0xFFFFFFFF) || !ReadField(r, data, true, 0xFFFFFFFF) ||
      !ReadField(r, clips, false, fennickA ? 0x1F : 0xFFFFFFFF))
    return 0;
  // Clip bit 7 is never compared. On FENNICKA the clips share their byte with the read/write
  // status bit 0x80, so its mask bit must be left for the R and W options to set.
  clips.mask &= ~0x80u;
  if (fennickA && (clips.value & 0x20)) {
    SC_ReportError(r, "Logic clip bit 5 does not exist");
    return 0;
  }
  if (fennickA && (clips.value & 0x80)) {
    SC_ReportError(r, "Logic clip bit 7 does not exist");
    return 0;
  }
  // FENNICKA takes no count, so its terms are written with 1, as are those of other stations when
  // the count is omitted.
  uint32_t count = 1;
  if (!fennickA && !FieldsEnd(r)) {
    if (!Value(r, &count))
      return 0;
    if (count > 32767) {
      CL_Error("count value limited to 32767\n");
      return 0;
    }
  }
  // The upper term needs both an address and a data value. If only one of them is a range, the
  // other repeats its single value: address 0x100..0x1FF with data 0x55 puts 0x1FF and 0x55 in the
  // upper term.
  if (address.range && !data.range)
    data.end = data.value;
  if (data.range && !address.range)
    address.end = address.value;
  bool range = address.range || data.range;
  uint32_t status = 0, statusMask = 0;
  // FENNICKA keeps the clips in the low byte of the status, together with the LIR and read/write
  // bits; on the other kinds they start at bit 8, above the option bits.
  if (fennickA) {
    status = clips.value;
    statusMask = clips.mask;
    if (!ReadLir(r, &status, &statusMask))
      return 0;
  } else {
    status = clips.value << 8;
    statusMask = clips.mask << 8;
  }
  bool disabled = false;
  if (!ReadStatusOptions(r, true, &status, &statusMask, &disabled) || !DSC_EndReached(r))
    return 0;
  uint8_t record[BATRIGGERS_SIZE] = {};
  Server().GetBATriggers(record);
  // Writes one 29-byte term. Both halves of a range share masks, status, negation, count and the
  // enabled flag; only the two values and the range flag differ.
  auto fill = [&](uint8_t *t, uint32_t a, uint32_t d, uint8_t rangeBit) {
    PutLE32(t, a);
    PutLE32(t + 4, address.mask);
    PutLE32(t + 8, d);
    PutLE32(t + 12, data.mask);
    PutLE32(t + 16, status);
    PutLE32(t + 20, statusMask);
    PutLE16(t + 24, negate ? 1 : 0);
    PutLE16(t + 26, static_cast<uint16_t>(count));
    t[28] = static_cast<uint8_t>((disabled ? 0 : 0x80) | rangeBit);
  };
  uint8_t *t = record + kTerm * static_cast<size_t>(term);
  // Passing range flag 0 also detaches this term from the one before it, if it held that term's
  // upper bounds until now.
  fill(t, address.value, data.value, 0);
  // With a range the following term is overwritten with the upper bounds. Without one it keeps its
  // contents and loses only flag 0x01, so that it is no longer taken as the upper half of this
  // term.
  if (term < 3) {
    uint8_t *next = t + kTerm;
    if (range)
      fill(next, address.end, data.end, 0x01);
    else
      next[28] &= static_cast<uint8_t>(~0x01);
  }
  Server().SetBATriggers(record);
  return 1;
}

int EnableTriggers(Component *, tagSC_Reader *r) { return EnableOrDisable(r, "TE <list> | *\n", true); }
int DisableTriggers(Component *, tagSC_Reader *r) { return EnableOrDisable(r, "TD <list> | *\n", false); }

// Clearing either half of a range clears both. If A ranges into B, "CT A" and "CT B" both leave A
// and B empty, and flag 0x01 is removed from B.
int ClearTriggers(Component *, tagSC_Reader *r) {
  return ChangeListedTerms(r, "CT <list> | *\n", [](uint8_t *record, int i) {
    uint8_t *t = record + kTerm * static_cast<size_t>(i);
    // Tested before ClearTerm touches this term; the flag is then cleared by hand because
    // ClearTerm preserves it.
    if (i > 0 && (t[28] & 0x01)) {
      ClearTerm(t - kTerm);
      t[28] &= static_cast<uint8_t>(~0x01);
    }
    ClearTerm(t);
    if (i < 3 && (t[kTerm + 28] & 0x01)) {
      ClearTerm(t + kTerm);
      t[kTerm + 28] &= static_cast<uint8_t>(~0x01);
    }
  });
}

int ArmCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "ARM\n"))
    return 1;
  return SetAnalyzerArmed(true);
}

int DisarmCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "DARM\n"))
    return 1;
  return SetAnalyzerArmed(false);
}

// Leaves the pattern with the server for later searches; GP takes no pattern of its own. The
// fields are read as for a trigger term, but without ranges, count or the D option.
int SearchPatternCommand(Component *, tagSC_Reader *r) {
  bool fennickA = FennickA();
  if (UsageOrSetup(
          r,
          fennickA ? "SP [!] [(<address>|,) [(<data>|,) [(<clips>|,) [LIR = H|L|X]]]]\n   [;R | ;W | ;RW]\n"
                   : "SP [!] [(<address>|,) [(<data>|,) [(<clips>|,)]]]\n   [;R | ;W | ;RW] [;AS |; NAS] "
                     "[;F | ;NF] [;DS | ;NDS]\n",
          1))
    return 1;
  bool negate = DSC_ReadExclamation(r) != 0;
  Field address, data, clips;
  if (!ReadField(r, address, false, 0xFFFFFFFF) || !ReadField(r, data, false, 0xFFFFFFFF) ||
      !ReadField(r, clips, false, 0xFFFFFFFF))
    return 0;
  // The clips start at bit 8 here on every station, which keeps the low byte for LIR and the
  // options.
  uint32_t status = clips.value << 8, statusMask = clips.mask << 8;
  if (fennickA && !ReadLir(r, &status, &statusMask))
    return 0;
  bool disabled = false;
  if (!ReadStatusOptions(r, false, &status, &statusMask, &disabled) || !DSC_EndReached(r))
    return 0;
  // The record is the negate word at 0, followed by six 32-bit values at offsets 2, 6, 10, 14, 18
  // and 22.
  uint8_t search[ANALYZERSEARCH_SIZE] = {};
  PutLE16(search, negate ? 1 : 0);
  const uint32_t values[6] = {address.value, address.mask, data.value, data.mask, status, statusMask};
  for (int i = 0; i < 6; ++i)
    PutLE32(search + 2 + 4 * i, values[i]);
  Server().SetAnalyzerSearch(search);
  return 1;
}

int SignalsCommand(Component *, tagSC_Reader *r) { return SignalOrStrobe(r, true); }
int StrobesCommand(Component *, tagSC_Reader *r) { return SignalOrStrobe(r, false); }

int XGatesCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "XGATES [[DISCONNECT]<pin>{<pin>}][CONNECT<pin>{<pin>}]\n"))
    return 1;
  uint32_t disconnect = 0, connect = 0;
  if (!AtEnd(r) && !IsWord(r, "CONNECT")) {
    if (IsWord(r, "DISCONNECT"))
      r->token = DSC_Scan(r);
    if (!ReadItems(r, "XGATES", &disconnect, false, true))
      return 0;
  }
  if (IsWord(r, "CONNECT")) {
    r->token = DSC_Scan(r);
    if (!ReadItems(r, "XGATES", &connect, false, true))
      return 0;
  }
  if (!DSC_EndReached(r))
    return 0;
  // A set bit means disconnected. CONNECT is applied last and wins for a pin named twice: gates 5
  // with disconnect 2 and connect 1 becomes 6. A bare XGATES writes the gates back unchanged.
  ChangeSignals([&](uint16_t &, uint16_t &, uint32_t &gates) { gates = (gates | disconnect) & ~connect; });
  return 1;
}

int ClockCommand(Component *, tagSC_Reader *r) {
  NumberBase base(10);
  if (UsageOrSetup(r, "SC [<timetag> [<frequency>]]\n", 0))
    return 1;
  bool fennickA = FennickA();
  int source = Select(r, fennickA ? "OSC1MHZ|OSC2MHZ|OSC4MHZ|OSC8MHZ|OSC16MHZ|EXT|BUS|PROGRAM"
                                  : "OSC1MHZ|OSC2MHZ|OSC5MHZ|OSC10MHZ|OSC20MHZ|OSC40MHZ|BUS|PROGRAM");
  if (source < 0)
    return 0;
  r->token = DSC_Scan(r);
  uint16_t divider = 0;
  // Position 7 is PROGRAM, the one source that takes a frequency; after any other source a number
  // is left over and the end-of-line check fails.
  if (source == 7) {
    uint32_t frequency = 50;
    if (r->token == SC_NUMBER) {
      frequency = r->number;
      if (frequency < 50 || frequency > 50000) {
        CL_Error("frequency should be in 50..50000 Hz\n");
        return 0;
      }
      r->token = DSC_Scan(r);
    } else if (!AtEnd(r)) {
      CL_Error("number expected\n");
      return 0;
    }
    // The limits on the frequency keep the divider between 10 (50000 Hz) and 10000 (50 Hz), so it
    // fits in 16 bits. The default of 50 Hz gives 10000.
    divider = static_cast<uint16_t>(500000 / frequency);
  }
  if (!DSC_EndReached(r))
    return 0;
  // Indexed by the position in the list chosen above, so list and table must be changed together.
  // OSC1MHZ is code 4 on FENNICKA and 5 on the others.
  static constexpr uint8_t kCodesA[] = {4, 3, 2, 1, 0, 5, 7, 6};
  static constexpr uint8_t kCodesC[] = {5, 4, 3, 2, 1, 8, 14, 15};
  uint8_t code = fennickA ? kCodesA[source] : kCodesC[source];
  // On FENNICKA the top two bits of the clock byte do not belong to the source, so they are read
  // back and kept.
  if (fennickA) {
    uint8_t current = 0;
    uint16_t value = 0;
    Server().GetBAClock(&current, &value);
    code = static_cast<uint8_t>(code | (current & 0xC0));
  }
  Server().SetBAClock(code, divider);
  return 1;
}

int SequencerCommand(Component *, tagSC_Reader *r) {
  NumberBase base(10);
  if (UsageOrSetup(r, "SQ [<mode> [<count>] [;S]]\n", 0))
    return 1;
  bool fennickA = FennickA();
  // The empty names hold positions 2 and 3 free for the counted forms of ALL and EVENT, which puts
  // SEQ0 at 4. The code tables below rely on these positions.
  int mode = Select(r, fennickA ? "ALL|EVENT|||SEQ0|SEQ1|SEQ2|SEQ3|SEQ4" : "ALL|EVENT|||SEQ0|SEQ1|SEQ2|SEQ3");
  if (mode < 0)
    return 0;
  r->token = DSC_Scan(r);
  uint32_t count = 1;
  bool counted = false;
  if (r->token == SC_NUMBER) {
    count = r->number;
    // The limit depends on station and mode; position 8 is SEQ4, which allows only half the range
    // of the other FENNICKA modes.
    uint32_t maximum = fennickA ? (mode == 8 ? 4095 : 8191) : 32768;
    if (count > maximum) {
      CL_Error("Error: maximum count allowed is %d\n", static_cast<int>(maximum));
      return 0;
    }
    counted = true;
    // A count turns ALL or EVENT into its counted form: "ALL 100" moves from position 0 to 2 and
    // is sent as code 8. The SEQ modes keep their position.
    if (mode < 2)
      mode += 2;
    r->token = DSC_Scan(r);
  }
  uint8_t stop = 0;
  if (r->token == SC_SEMI) {
    if (Option(r, "S") < 0)
      return 0;
    // ALL and EVENT without a count run on without end, so there is no point at which ";S" could
    // take effect.
    if (mode < 2 && !counted) {
      SC_ReportError(r, "Error: Stop option is not valid in Continuous mode");
      return 0;
    }
    stop = 1;
    r->token = DSC_Scan(r);
  }
  if (!DSC_EndReached(r))
    return 0;
  static constexpr uint8_t kCodesA[] = {0, 4, 8, 9, 10, 12, 13, 14, 15};
  static constexpr uint8_t kCodesC[] = {0, 4, 8, 9, 10, 12, 13, 11};
  // Byte 0 is the stop flag, byte 1 the mode code, and the word at 2 the count, which is 1 when
  // none was given.
  uint8_t sequence[BASEQUENCE_SIZE] = {};
  sequence[0] = stop;
  sequence[1] = fennickA ? kCodesA[mode] : kCodesC[mode];
  PutLE16(sequence + 2, static_cast<uint16_t>(count));
  Server().SetBASequence(sequence);
  return 1;
}

int FindEventCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "GE (<list> | *) [;B]\n"))
    return 1;
  // Zero reaches SearchEvent only when the line has no list at all; a zero from ReadTermList means
  // an error already reported and ends the command.
  int mask = 0;
  if (r->token == SC_STAR || r->token == SC_IDENT) {
    mask = ReadTermList(r);
    if (mask == 0)
      return 0;
  }
  bool backward = false;
  if (!ReadBackward(r, &backward))
    return 0;
  if (!SearchEvent(static_cast<uint16_t>(mask), backward)) {
    CL_Error("event not found\n");
    return 0;
  }
  // The frame is taken from the shared analyzer state after the search has succeeded.
  CL_Printf("Event found at frame %d\n", static_cast<int>(Analyzer().currentFrame));
  return 1;
}

int FindPatternCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "GP [;B]\n"))
    return 1;
  bool backward = false;
  if (!ReadBackward(r, &backward))
    return 0;
  if (!SearchPattern(backward)) {
    CL_Error("pattern not found\n");
    return 0;
  }
  CL_Printf("Pattern found at frame %d\n", static_cast<int>(Analyzer().currentFrame));
  return 1;
}

int OscillatorCommand(Component *, tagSC_Reader *r) {
  NumberBase base(10);
  if (UsageAsked(r, "OSC [<rate>|<source>]\n"))
    return 1;
  if (AtEnd(r)) {
    SignalDialog();
    return 1;
  }
  int source = Select(r, "OSC1MHZ|OSC2MHZ|OSC4MHZ|OSC8MHZ|OSC16MHZ|EXT");
  if (source < 0)
    return 0;
  // Indexed by the position in the list above: OSC8MHZ is at position 3 and gives code 1.
  static constexpr uint16_t kCodes[] = {4, 3, 2, 1, 0, 7};
  // The code replaces the whole cs value, the same one STROBES changes bit by bit; signals and
  // gates go back as read.
  ChangeSignals([&](uint16_t &, uint16_t &cs, uint32_t &) { cs = kCodes[source]; });
  return 1;
}

// One reset record for the station: the one the setup libraries load, change and save.
uint8_t *CurrentResetValues() { return Setups().ResetValues(); }

namespace {

// Resets the station with the record; 1 when the program was left stopped. The reset renews the MCU's
// registers and memory, so nothing the target read before may answer for them, and the program now stands
// at its reset vector or runs (GO): the next poll reports that, and the windows show the new state. A
// program started by the reset stops at its breakpoints as after G; when they cannot be placed, it stays
// stopped at its reset vector.
int ResetStation(const uint8_t *record) {
  // The go bit may be cleared below, so the work is done on a copy and the caller's record stays
  // intact.
  uint8_t values[RESETVALUES_SIZE];
  std::memcpy(values, record, sizeof values);
  StationTarget *target = TheStationTarget();
  // With no station target object there is nothing to place breakpoints or follow a running
  // program, so the go bit 0x02 is dropped and the reset leaves the program stopped.
  if (!target) {
    values[1] &= static_cast<uint8_t>(~0x02);
    Server().TargetReset(values);
    return 1;
  }
  bool go = target->SendReset(values);
  target->InvalidateRegisters();
  target->SetHaltCode(go ? 0 : -29);
  target->MarkStateChanged();
  return go ? 0 : 1;
}

} // namespace

// Repeats the reset with the kept values. A forced stop clears the go bit in the copy only, so a
// GO kept in the record still holds for the next call. Returns 1 when the program was left
// stopped.
int ResetWithCurrentValues(bool stop) {
  uint8_t values[RESETVALUES_SIZE];
  std::memcpy(values, CurrentResetValues(), sizeof values);
  if (stop)
    values[1] &= static_cast<uint8_t>(~0x02);
  return ResetStation(values);
}

int ResetWithValuesCommand(Component *, tagSC_Reader *r) {
  static constexpr const char *kUsage[4] = {
      "RESET [MODCLK=<clksrc>] [TESTMODE=<tstme>] [DBUS=<dbus>]\n      [PORTE=<eaddress>] [SIMCR=<imcr>] "
      "[SYPCR=<sypcr>] [GO|STOP]\n",
      "RESET [MODE=<mode>] ([MODCLK=<clksrc>] | [FASTREF=<ref>]) [TESTMODE=<tstme>]\n      DBUS=<dbus> "
      "[SCIMCR=<imcr>] [SYPCR=<sypcr>] [GO|STOP]\n",
      "RESET [MODE=<mode>] [FREEZE=<ref>] [IRQX=<multipler>] [TESTMODE=<tstme>]\n      [ADBUS=<dbus>] "
      "[MULTIPLEX|NOMULTIPLEX] [SLIMCR=<imcr>] [SYPCR=<sypcr>] [GO|STOP]\n",
      "RESET [MODE=<mode>] [INITRG=<initrg>] [GO|STOP]\n"};
  static constexpr const char *kKeywords[4] = {
      "MODCLK|TESTMODE|DBUS|PORTE|SIMCR|SYPCR|GO|STOP",
      "MODE|MODCLK|FASTREF|TESTMODE|DBUS|SCIMCR|SYPCR|GO|STOP",
      "MODE|FREEZE|IRQX|TESTMODE|ADBUS|MULTIPLEX|NOMULTIPLEX|SLIMCR|SYPCR|GO|STOP", "MODE|GO|STOP|INITRG"};
  // Bits 8 and 9 of the MCU id select one of four families, each with its own usage text and
  // keywords.
  int group = (State().mcuId >> 8) & 3;
  if (UsageAsked(r, kUsage[group]))
    return 1;
  // Edits are made on a copy and stored only when the whole line was accepted. Values that are not
  // named keep what the last accepted command or the setup left there.
  uint8_t v[RESETVALUES_SIZE];
  std::memcpy(v, CurrentResetValues(), sizeof v);
  // GO (0x02) and TESTMODE (0x04) do not carry over: they must be named on every command,
  // otherwise the reset stops with test mode off.
  v[1] &= static_cast<uint8_t>(~0x06);
  bool failed = false;
  auto flag = [&](uint8_t bit, bool on) {
    v[1] = on ? static_cast<uint8_t>(v[1] | bit) : static_cast<uint8_t>(v[1] & ~bit);
  };
  auto word = [&](size_t at, uint32_t value) { PutLE16(v + at, static_cast<uint16_t>(value)); };
  while (r->token == SC_IDENT) {
    int which = Select(r, kKeywords[group]);
    if (which < 0) {
      if (group != 2)
        return 0;
      r->token = DSC_Scan(r);
      continue;
    }
    // Copied because the next scan replaces the reader's text.
    std::string keyword = r->text; // lower case
    r->token = DSC_Scan(r);
    uint32_t value = 0;
    // Keywords without a selection leave this at 0, so the check at the end of the loop fails only
    // for a selection that returned -1.
    int position = 0;
    if (keyword == "go" || keyword == "stop") {
      flag(0x02, keyword == "go");
    } else if (keyword == "multiplex" || keyword == "nomultiplex") {
      v[0] = keyword == "multiplex" ? static_cast<uint8_t>(v[0] | 0x40) : static_cast<uint8_t>(v[0] & ~0x40);
    } else if (keyword == "modclk") {
      position = AssignedSelection(r, "INTERNAL|EXTERNAL");
      flag(0x08, position == 1);
    } else if (keyword == "fastref" || keyword == "freeze") {
      position = AssignedSelection(r, "FAST|SLOW");
      flag(0x08, position == 1);
    } else if (keyword == "testmode") {
      position = AssignedSelection(r, "DISABLE|ENABLE");
      flag(0x04, position == 1);
    } else if (keyword == "irqx") {
      DSC_ReadAssign(r);
      if (r->token == SC_NUMBER) {
        // The numbers 1 and 2 map to the same positions as X1 and X2, so bit 0x10 is set for 2 or
        // X2 alone.
        position = r->number == 2 ? 1 : r->number == 1 ? 0 : -1;
        if (position < 0)
          SC_ReportError(r, "Error: x1|x2|1|2 expected");
        r->token = DSC_Scan(r);
      } else {
        position = AssignedSelection(r, "X1|X2");
      }
      flag(0x10, position == 1);
    } else if (keyword == "mode") {
      if (group == 1) {
        DSC_ReadAssign(r);
        if (r->token == SC_NUMBER) {
          // Typed as 16, the number arrives as 16 or as 0x16 depending on the number base, and
          // both are accepted. The results 1 and 2 equal the positions of "16" and "8" in the list
          // used for words.
          position = r->number == 16 || r->number == 0x16 ? 1 : r->number == 8 ? 2 : -1;
          if (position < 0)
            SC_ReportError(r, "Error: |16|8|single|tarpru expected");
          r->token = DSC_Scan(r);
        } else {
          position = AssignedSelection(r, "|16|8|SINGLE|TARPRU");
        }
        v[0] = static_cast<uint8_t>(position);
      } else if (group == 2) {
        position = AssignedSelection(r, "|SINGLE|EXPANDED||TARPRU");
        // Only the low four bits hold the mode in this family, because bit 0x40 of the same byte
        // is the MULTIPLEX choice. A failed selection writes 15 here, but the copy is then
        // discarded.
        v[0] = static_cast<uint8_t>((v[0] & 0xF0) | (position & 0x0F));
      } else {
        position = AssignedSelection(r, "SINGLE|NARROW|WIDE");
        v[0] = static_cast<uint8_t>(position);
      }
    } else if (keyword == "dbus") {
      if (AssignedValue(r, &value))
        word(6, value);
      else
        failed = true;
    } else if (keyword == "simcr" || keyword == "scimcr" || keyword == "slimcr") {
      if (AssignedValue(r, &value))
        word(4, value);
      else
        failed = true;
    } else if (keyword == "sypcr") {
      if (AssignedValue(r, &value))
        word(2, value);
      else
        failed = true;
    } else if (keyword == "adbus") {
      // ADBUS uses the same four bytes that hold the PORTE address in another family; no keyword
      // list contains both.
      if (AssignedValue(r, &value))
        PutLE32(v + 8, value & 0xFFFF);
      else
        failed = true;
    } else if (keyword == "porte") {
      // The address must be a multiple of 256: 0x1200 is taken, 0x1280 is refused and fails the
      // command. An accepted address also sets flag 0x40.
      if (!AssignedValue(r, &value)) {
        failed = true;
      } else if (value % 256 != 0) {
        CL_Error("address has to be on 256 byte boundary\n");
        failed = true;
      } else {
        PutLE32(v + 8, value);
        flag(0x40, true);
      }
    } else if (keyword == "initrg") {
      if (!AssignedValue(r, &value))
        failed = true;
      else if (value <= 248 && value % 8 == 0)
        word(4, value);
    }
    // A word that none of the choices names was reported: the command changes nothing, neither the
    // values kept for the next reset nor the station.
    if (position < 0)
      failed = true;
  }
  if (!DSC_EndReached(r) || failed)
    return 0;
  // The values have to be stored before the reset, because ResetWithCurrentValues sends the kept
  // record and not this copy.
  std::memcpy(CurrentResetValues(), v, sizeof v);
  ResetWithCurrentValues(false);
  WaitMs(500);
  return 1;
}

// Resets with the kept values and changes only whether the program runs. Unlike the full command
// it does not store its choice, so a GO given here applies to this one reset.
int ResetGoStopCommand(Component *, tagSC_Reader *r) {
  if (UsageAsked(r, "RESET [GO|STOP]\n"))
    return 1;
  uint8_t v[RESETVALUES_SIZE];
  std::memcpy(v, CurrentResetValues(), sizeof v);
  // Stop is the default, even if the kept record says go; only an explicit GO sets the bit again.
  v[1] &= static_cast<uint8_t>(~0x02);
  if (r->token == SC_IDENT) {
    int which = Select(r, "GO|STOP");
    if (which < 0)
      return 0;
    if (which == 0)
      v[1] |= 0x02;
    r->token = DSC_Scan(r);
  }
  if (!DSC_EndReached(r))
    return 0;
  ResetStation(v);
  WaitMs(1000);
  return 1;
}

} // namespace kobrin
