/*
 * Macro bodies are stored as text and replayed as a source of lines with the arguments put in.
 * MacroDirective reads lines up to ENDM into a MacroRecord and enters it as a keyword.
 * MacroCallLine splits the operands, builds a MacroCall and pushes it as a line source, whose Next
 * then hands out one substituted body line at a time until the body ends. The state g is shared by
 * all of them: its depth and innermost call are set at the push and restored in Close. Bodies lie
 * in the kernel pool, so records must not be used after MacrosStop.
 */
#include "macros.h"

#include <cstring>
#include <memory>

#include "conditional.h"
#include "directives.h"
#include "driver.h"
#include "kpools.h"
#include "lexer.h"
#include "listrec.h"
#include "source.h"

// The two vectors run in parallel: bodyLines[i] belongs to body[i].
struct MacroRecord {
  const char *name = nullptr;
  std::vector<std::string_view> body; // texts in the kernel pool
  std::vector<int32_t> bodyLines;     // the number of each body line in its own source
  uint32_t listingFlag = 0;
};

namespace {

class MacroCall;

// Owns every record; the keyword table is given plain pointers, which stay valid when the vector
// grows because each record is allocated on its own. The depth equals the length of the chain from
// innermost through outer_.
struct MacroState {
  int useCount = 0;
  std::vector<std::unique_ptr<MacroRecord>> macros;
  int32_t depth = 0;
  MacroCall *innermost = nullptr;
  int32_t uniqueCounter = 0;
};
MacroState g;

class MacroCall : public LineSource {
public:
  MacroCall(MacroRecord *macro, const Position &position, std::vector<std::string> arguments,
            const char *unique)
      : macro_(macro), position_(position), arguments_(std::move(arguments)),
        conditionalDepth_(ConditionalDepth()), outer_(g.innermost) {
    std::memcpy(unique_, unique, sizeof unique_);
  }

  LineRecord *Next() override {
    if (cursor_ >= macro_->body.size())
      return nullptr;
    // Zero stands for a body line without a recorded number.
    int32_t bodyLine = cursor_ < macro_->bodyLines.size() ? macro_->bodyLines[cursor_] : 0;
    ReplaceMacroParameters(macro_->body[cursor_++], arguments_, unique_, scratch_);
    bool tooLong = scratch_.size() > static_cast<size_t>(kLineLimit);
    // Cut before Produce but reported after it, so that the message can carry the position of the
    // produced line.
    if (tooLong)
      scratch_.resize(static_cast<size_t>(kLineLimit));
    LineRecord *line = Produce(position_, scratch_, bodyLine);
    if (tooLong)
      ReportNumbered(2338, line ? line->position : position_, kLineTooLong);
    return line;
  }

  void Close() override {
    --g.depth;
    g.innermost = outer_;
    // Nested calls share one expansion state, so only the outermost call clears it.
    if (g.depth == 0)
      LeaveListingState(LIST_MACRO_EXPANSION);
    // A conditional opened in the body must be closed there: a depth of 1 at the call and 2 here
    // reports 1000 at the call.
    if (ConditionalDepth() != conditionalDepth_) {
      ReportNumbered(1000, position_);
      PopConditionalsOfMacro(this);
    }
  }

private:
  MacroRecord *macro_;
  Position position_;
  std::vector<std::string> arguments_;
  // Holds an underscore, five digits and the terminating zero.
  char unique_[7];
  int32_t conditionalDepth_;
  MacroCall *outer_;
  size_t cursor_ = 0;
  std::string scratch_;
};

// Maps 0 to 9 onto themselves and letters of either case to 10 to 35, so \A is the argument after
// \9; -1 means no parameter.
int32_t ArgumentIndex(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  return -1;
}

// The signed comparison makes bytes from 0x80 up negative, so they separate arguments as blanks
// do.
inline bool Below33(char c) { return static_cast<signed char>(c) < 33; }

} // namespace

void MacrosStart() {
  if (g.useCount++ > 0)
    return;
  g.macros.clear();
  g.depth = 0;
  g.innermost = nullptr;
  g.uniqueCounter = 0;
}

void MacrosStop() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  g.macros.clear();
  g.depth = 0;
  g.innermost = nullptr;
}

int32_t MacroDepth() { return g.depth; }
const void *CurrentMacroCall() { return g.innermost; }

void SplitMacroArguments(std::string_view text, std::vector<std::string> &args) {
  size_t i = 0, n = text.size();
  auto skip = [&] {
    while (i < n && Below33(text[i]))
      ++i;
  };
  while (i < n) {
    skip();
    if (i >= n)
      break;
    std::string arg;
    bool bracketed = false;
    // Brackets let an argument hold blanks, commas and semicolons. Without a closing bracket
    // before a control character or the end, the text is taken as an ordinary argument, the '<'
    // included.
    if (text[i] == '<') {
      size_t close = i + 1;
      while (close < n && text[close] != '>' && static_cast<unsigned char>(text[close]) >= 32)
        ++close;
      if (close < n && text[close] == '>') {
        arg.assign(text.substr(i + 1, close - i - 1));
        i = close + 1;
        bracketed = true;
      }
    }
    if (!bracketed) {
      if (text[i] == ';')
        break;
      size_t start = i;
      while (i < n && !Below33(text[i]) && text[i] != ',')
        ++i;
      arg.assign(text.substr(start, i - start));
    }
    skip();
    bool comma = i < n && text[i] == ',';
    // An empty argument counts only when a comma follows: "a,,b" gives three arguments, the second
    // empty, while "a," gives one.
    if (!arg.empty() || comma)
      args.push_back(std::move(arg));
    if (i >= n || text[i] == ';')
      break;
    ++i; // the comma
    if (comma && i >= n)
      break;
  }
}

void ReplaceMacroParameters(std::string_view body, const std::vector<std::string> &args,
                            std::string_view unique, std::string &out) {
  out.clear();
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      char d = body[i + 1];
      if (d == '@') {
        out.append(unique);
        ++i;
        continue;
      }
      // With arguments {"W", "#5"}, "MOVE.\0 \1,D0" becomes "MOVE.W #5,D0". A parameter past the
      // last argument yields nothing; inserted text is not scanned again. A backslash before
      // another character is kept.
      int32_t index = ArgumentIndex(d);
      if (index >= 0) {
        if (static_cast<size_t>(index) < args.size())
          out.append(args[static_cast<size_t>(index)]);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
}

void MacroDirective(LineRecord *line, const FieldRecord &fields) {
  const Position at = line->position; // the line record moves on while the body is read
  EnterListingState(LIST_MACRO_DEFINITION);
  // The destructor ends the definition state on every return below.
  struct Leave {
    ~Leave() { LeaveListingState(LIST_MACRO_DEFINITION); }
  } leave;
  if (g.depth >= 1) {
    ReportNumbered(2304, line->position);
    return;
  }
  if (!fields.hasLabel) {
    ReportNumbered(2302, line->position);
    return;
  }
  std::string_view name = fields.Label();
  if (KeywordEntry *k = LookupKeyword(name)) {
    if (k->header.kind == KW_DIRECTIVE || k->header.kind == KW_INSTRUCTION) {
      ReportNumbered(2305, line->position);
      return;
    }
    // Redefinition is reported, yet the new body is still read, so that its lines are not
    // assembled as plain source.
    if (k->header.kind == KW_MACRO)
      ReportNumbered(2307, line->position);
  }
  auto macro = std::make_unique<MacroRecord>();
  macro->name = KMEM_CopyText(KMEM_MainPool(), name);
  macro->listingFlag = ListingOptions() & LIST_MACRO_DEFINITION;
  MacroRecord *m = macro.get();
  g.macros.push_back(std::move(macro));
  AddMacroKeyword(m->name, m);
  for (;;) {
    LineRecord *body = NextLine();
    if (!body) {
      ReportNumbered(2306, at);
      return;
    }
    ListLine(body, false);
    const char *cursor = body->text;
    FieldRecord f;
    ParseFields(cursor, body->text, f);
    if (f.state == 2) {
      KeywordEntry *k = LookupOperation(f.Operation());
      if (k && k->header.kind == KW_DIRECTIVE && k->code == DIR_ENDM)
        return;
      // INCLUDE takes effect while the macro is defined; its own line is not stored in the body.
      if (k && k->header.kind == KW_DIRECTIVE && k->code == DIR_INCLUDE) {
        StartOperand(body, cursor);
        IncludeDirective();
        continue;
      }
    }
    // The text is copied because the line record is reused for the next line.
    m->body.push_back(
        std::string_view(KMEM_CopyText(KMEM_MainPool(), std::string_view(body->text, body->length)),
                         static_cast<size_t>(body->length)));
    m->bodyLines.push_back(body->sourceLine ? body->sourceLine : body->position.line);
  }
}

void MacroCallLine(MacroRecord *macro, LineRecord *line, const FieldRecord &fields, const char *operandText) {
  EnterListingState(LIST_MACRO_CALL);
  ListLine(line, false);
  LeaveListingState(LIST_MACRO_CALL);
  // Macro calls are counted as nested includes are, on their own: the 50th nested call is expanded, the
  // 51st is not (the main file and the includes around the calls are not calls).
  if (g.depth + 1 > kMacroNestingLimit) {
    ReportNumbered(2338, line->position, "Nesting of macro calls exceeds 50");
    return;
  }
  std::vector<std::string> args;
  // Argument 0 is added even when there is no size suffix, so that the first operand is always \1.
  args.emplace_back(fields.sizeChar ? std::string(1, fields.sizeChar) : std::string());
  SplitMacroArguments(operandText, args);
  char unique[16];
  // The five digits wrap after 99999, so that a source may call macros any number of times; a \@ label that a
  // call 100,000 calls later makes again is reported as the label defined twice that it is.
  g.uniqueCounter = (g.uniqueCounter + 1) % 100000;
  std::snprintf(unique, sizeof unique, "_%05d", static_cast<int>(g.uniqueCounter));
  // The lines of the expansion are reported at the call, the caret under the macro's name: the expanded text,
  // whose columns the tokens count, is not in the file.
  Position at = line->position;
  // Skips a label starting in the first column, then the blanks: for "lab  COPY a" the column is
  // 5.
  int32_t column = 0;
  const char *text = line->text ? line->text : "";
  if (text[0] != ' ' && text[0] != '\t')
    while (text[column] && text[column] != ' ' && text[column] != '\t')
      ++column;
  while (text[column] == ' ' || text[column] == '\t')
    ++column;
  if (text[column]) {
    at.column = column;
    at.offset += column;
  }
  // The constructor saves the conditional depth and the outer call, so it must run before
  // g.innermost changes.
  auto *call = new MacroCall(macro, at, std::move(args), unique);
  g.innermost = call;
  ++g.depth;
  PushSource(call);
  EnterListingState(LIST_MACRO_EXPANSION);
}

void MexitDirective() {
  MacroCall *call = g.innermost;
  if (!call)
    return;
  // Done before the pops, so that leaving from inside an IF does not look like an unclosed
  // conditional in Close.
  PopConditionalsOfMacro(call);
  while (LineSource *top = TopSource()) {
    // Compared before the pop, as the source may not outlive it. Sources above the call, such as a
    // file included from the body, are popped with it.
    bool isCall = top == call;
    PopSource();
    if (isCall)
      break;
  }
}
