#include "debugger/windows/data/datamodel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/scanner.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/windows/common/listview.h"

namespace {

std::string Trim(const char *text) {
  std::string s(text);
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string InBase(uint32_t value, int base) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % uint32_t(base)]);
    value /= uint32_t(base);
  } while (value);
  return text;
}

std::string Binary(uint32_t value, int width) {
  std::string s = InBase(value, 2);
  if (int(s.size()) < width)
    s.insert(0, width - s.size(), '0');
  return s;
}

} // namespace

DataLine::~DataLine() { delete item; }

std::string DataIntegerText(int32_t value, int format) {
  switch (format) {
  case DF_HEX:
    return InBase(uint32_t(value), 16);
  case DF_OCT:
    return InBase(uint32_t(value), 8);
  case DF_BIN:
    return InBase(uint32_t(value), 2);
  case DF_UNSIGNED:
    return InBase(uint32_t(value), 10);
  default:
    if (value < 0)
      return '-' + InBase(0u - uint32_t(value), 10);
    return InBase(uint32_t(value), 10);
  }
}

uint32_t DataReadNumber(const std::string &text, int base, bool *found) {
  return uint32_t(DataReadNumber64(text, base, found));
}

uint64_t DataReadNumber64(const std::string &text, int base, bool *found) {
  static const char digits[] = "0123456789ABCDEF";
  size_t i = 0;
  if (base == 16 && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    i = 2;
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    char c = char(std::toupper(static_cast<unsigned char>(text[i])));
    const char *d = std::strchr(digits, c);
    if (!c || !d || d - digits >= base)
      break;
    value = value * uint64_t(base) + uint64_t(d - digits);
    any = true;
  }
  if (found)
    *found = any;
  return value;
}

bool IsFloatingNumber(const std::string &text) {
  char *end = nullptr;
  std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == 0 && text.find_first_of("xXnN") == std::string::npos;
}

std::string DataRealBits(double value, int size, int format) {
  char buffer[80];
  if (size == 8) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint32_t high = uint32_t(bits >> 32), low = uint32_t(bits);
    if (format == DF_HEX)
      std::snprintf(buffer, sizeof buffer, "%x%08x", high, low);
    else if (format == DF_OCT)
      std::snprintf(buffer, sizeof buffer, "%o%011o", high, low);
    else
      return InBase(high, 2) + Binary(low, 32);
    return buffer;
  }
  float single = float(value);
  uint32_t bits;
  std::memcpy(&bits, &single, 4);
  if (format == DF_HEX) {
    std::snprintf(buffer, sizeof buffer, "%x", bits);
    return buffer;
  }
  return InBase(bits, format == DF_OCT ? 8 : 2);
}

int &DataModel::NextScope() {
  static int scope = DS_GLOBAL;
  return scope;
}

DataModel::DataModel() : cursor_(new ItemInfo) {
  scope = NextScope();
  NextScope() = scope ? DS_GLOBAL : DS_LOCAL;
}

DataModel::~DataModel() {
  ListModel::Clear();
  delete cursor_;
}

DataLine *DataModel::Line(int index) {
  if (GoTo(index) != 1)
    return nullptr;
  return static_cast<DataLine *>(Current());
}

void DataModel::Clear() {
  auto *last = static_cast<DataLine *>(Last());
  if (!last || last->kind != DK_EXPRESSION) {
    ListModel::Clear();
    return;
  }
  GoFirst();
  while (Current() && static_cast<DataLine *>(Current())->kind != DK_EXPRESSION)
    RemoveCurrent();
}

void DataModel::Place(DataLine *line) {
  auto *last = static_cast<DataLine *>(Last());
  if (line->kind == DK_EXPRESSION || !last || last->kind != DK_EXPRESSION) {
    Append(line);
    return;
  }
  ListNode *before = First();
  while (static_cast<DataLine *>(before)->kind != DK_EXPRESSION)
    before = before->next;
  line->next = before;
  line->previous = before->previous;
  if (before->previous)
    before->previous->next = line;
  else
    first_ = line;
  if (top_ == before)
    top_ = line;
  before->previous = line;
  current_ = line;
  ++count_;
}

void DataModel::Build(ItemInfo &parent, int level) {
  if (symbols)
    symbols->UsePointerAsArray(pointerAsArray, elementCount);
  auto *child = new ItemInfo;
  int found = parent.GetFirstChild(IK_VARIABLE, child);
  // An array whose debug information gives no end (an upper bound of 0xFFFFFFFF) shows its first elements,
  // as many as a 16-bit address space holds, rather than filling the memory with lines.
  constexpr int kMaxChildren = 0x10000;
  for (int count = 0; found && count < kMaxChildren; ++count) {
    char name[65] = {}, type[257] = {}, value[65] = {};
    if (child->GetName(name, sizeof name) && name[0]) {
      auto *line = new DataLine;
      line->name = name;
      child->GetTypeName(type, sizeof type);
      line->type = type;
      line->kind = child->IsStringA()                           ? DK_STRING
                   : (!child->IsScalar() || child->IsPointer()) ? DK_STRUCTURED
                                                                : DK_SCALAR;
      if (child->ReadValueString(value, sizeof value))
        line->value = Trim(value);
      line->size = child->GetSize();
      line->level = level;
      Address at{};
      if (child->GetAddress(&at) && line->size > 0) {
        cacheLow = std::min(cacheLow, at.address);
        cacheHigh = std::max(cacheHigh, at.address + uint32_t(line->size));
      }
      line->item = new ItemInfo(*child);
      Place(line);
    }
    found = child->GetNextItem();
  }
  delete child;
  if (target && cacheHigh > cacheLow)
    target->SetCacheLine(cacheLow, 0, cacheHigh - cacheLow, 2);
}

int DataModel::ShowByName(SymbolTable *table, const char *name, int procedureFlag) {
  symbols = table;
  if (!table)
    return 0;
  table->UsePointerAsArray(pointerAsArray, elementCount);
  ItemInfo item;
  int found = 0;
  std::string chosen = name ? name : "";
  if (procedureFlag && scope == DS_LOCAL && chosen.empty()) {
    // The procedure of the remembered call frame.
    CallFrame *frame = table->GetCallFrame(frameLevel < 0 ? 0 : frameLevel);
    uint32_t pc = 0;
    if (frame && target && frame->GetCodeAddress(target, &pc) && table->GetProcedure(pc, &item)) {
      char own[257] = {};
      item.GetName(own, sizeof own);
      chosen = own;
      found = 1;
    }
  } else if (procedureFlag && scope == DS_LOCAL)
    found = table->GetProcedure(name, &item);
  else if (!procedureFlag && scope == DS_GLOBAL)
    found = table->GetModule(name, &item);
  bool cleared = false;
  if (!found && scope == DS_USER) {
    Clear();
    cleared = true;
  }
  if (found) {
    GoFirst();
    SetTop();
    bool differs = mode != DM_AUTOMATIC ? false : shownName != chosen;
    if (shownName.empty())
      differs = true;
    // A module's globals are read in the frame that runs its code.
    int level = scope == DS_GLOBAL && !procedureFlag ? ModuleFrameLevel(item) : 0;
    item.SetCallFrame(table->GetCallFrame(level));
    differs = differs || (mode == DM_AUTOMATIC && BlockShown(item) != shownBlock_);
    if (differs)
      Rebuild(item, chosen.c_str());
    Bind(level);
  }
  if (scope == DS_USER)
    EmptyShownName();
  return found || cleared;
}

// The module (global scope) or procedure (local) containing the address; user scope clears the list
// (answer -1). 1 found, 0 not.
int DataModel::ItemAt(SymbolTable *table, uint32_t address, ItemInfo &item) {
  table->UsePointerAsArray(pointerAsArray, elementCount);
  if (scope == DS_USER) {
    Clear();
    EmptyShownName();
    return -1;
  }
  return scope == DS_GLOBAL ? table->GetModule(address, &item) : table->GetProcedure(address, &item);
}

const DescBlock *DataModel::BlockShown(ItemInfo &item) {
  Target *frameTarget = target ? target : symbols ? symbols->target : nullptr;
  uint32_t pc = 0;
  if (item.kind != IK_PROCEDURE || !item.frame || !item.frame->GetCodeAddress(frameTarget, &pc))
    return nullptr;
  return SYM_BlockAt(item.procedure, pc);
}

int DataModel::Rebuild(ItemInfo &item, const char *name) {
  shownName = name;
  shownBlock_ = BlockShown(item);
  *cursor_ = item;
  cacheLow = 0xFFFFFFFF, cacheHigh = 0;
  Clear();
  Build(*cursor_, 0);
  return 1;
}

int DataModel::ShowByAddress(SymbolTable *table, uint32_t address) {
  symbols = table;
  if (!table)
    return 0;
  ItemInfo item;
  int found = ItemAt(table, address, item);
  if (found < 0)
    return 1;
  if (!found) {
    if (mode != DM_AUTOMATIC)
      return 0;
    Clear();
    EmptyShownName();
    return 1;
  }
  char name[257] = {};
  item.GetName(name, sizeof name);
  bool differs = mode == DM_AUTOMATIC ? shownName != name : shownName.empty();
  item.SetCallFrame(table->GetCallFrame(0));
  // In one procedure the locals shown change where the program counter enters or leaves a block.
  differs = differs || (mode == DM_AUTOMATIC && BlockShown(item) != shownBlock_);
  int rebuilt = differs ? Rebuild(item, name) : 0;
  Bind(0);
  return rebuilt;
}

int DataModel::ShowByFrame(SymbolTable *table, Target *frameTarget, int level) {
  symbols = table;
  if (!table || !frameTarget)
    return 0;
  CallFrame *frame = table->GetCallFrame(level);
  uint32_t pc = 0;
  if (!frame || !frame->GetCodeAddress(frameTarget, &pc))
    return 0;
  ItemInfo item;
  int found = ItemAt(table, pc, item);
  if (found <= 0)
    return found < 0 ? 1 : 0;
  char name[257] = {};
  item.GetName(name, sizeof name);
  bool nameDiffers = mode == DM_AUTOMATIC ? shownName != name : shownName.empty();
  bool levelDiffers = level != frameLevel;
  frameLevel = level;
  item.SetCallFrame(table->GetCallFrame(level));
  bool blockDiffers = BlockShown(item) != shownBlock_;
  int rebuilt =
      nameDiffers || (mode == DM_AUTOMATIC && (levelDiffers || blockDiffers)) ? Rebuild(item, name) : 0;
  Bind(level);
  return rebuilt;
}

int DataModel::ModuleFrameLevel(const ItemInfo &module) {
  // Deeper than any real chain: a chain that repeats itself ends here.
  constexpr int kMaxLevels = 256;
  Target *frameTarget = target ? target : symbols ? symbols->target : nullptr;
  if (!symbols || !module.module || !frameTarget)
    return 0;
  uint32_t last = 0;
  for (int level = 0; level < kMaxLevels; ++level) {
    CallFrame *frame = symbols->GetCallFrame(level);
    uint32_t pc = 0;
    ItemInfo at;
    if (!frame || !frame->GetCodeAddress(frameTarget, &pc) || !symbols->GetModule(pc, &at))
      break;
    if (at.module == module.module)
      return level;
    if (level > 0 && pc == last)
      break;
    last = pc;
  }
  return 0;
}

void DataModel::Bind(int level) {
  boundLevel_ = level;
  CallFrame *frame = symbols ? symbols->GetCallFrame(level) : nullptr;
  cursor_->SetCallFrame(frame);
  for (ListNode *n = First(); n; n = n->next)
    if (ItemInfo *item = static_cast<DataLine *>(n)->item)
      item->SetCallFrame(frame);
}

void DataModel::PositionFrame() {
  if (boundLevel_ < 0 || !symbols)
    return;
  // Walking the frame reads the target (its stack at least): a list whose lines hold no item, empty or of
  // expressions alone (which the evaluator resolves in a frame of its own), reads nothing through it.
  // The frame is the cpu plug-in's: a LOAD sets up a new plug-in, and frees the one that the lines were bound
  // to, while the windows still show the program before (and paint it under the load's progress display).
  for (ListNode *n = First(); n; n = n->next)
    if (ItemInfo *item = static_cast<DataLine *>(n)->item) {
      if (symbols->GetCallFrame(boundLevel_) != item->frame)
        Bind(boundLevel_);
      return;
    }
}

void DataModel::RebindToModuleFrame() {
  if (scope != DS_GLOBAL || !cursor_->module)
    return;
  Bind(ModuleFrameLevel(*cursor_));
}

namespace {

// The evaluator's message for the expression being evaluated, for the line that cannot be written.
std::string gEvaluationError;
void KeepError(tagSC_Reader *, const char *message) {
  if (gEvaluationError.empty())
    gEvaluationError = message ? message : "";
}

// A value of 64 bits in a format: as its type has it in the symbolic format, else as the 32-bit texts are.
std::string WideText(const ExpVal &value, int format) {
  char text[80];
  auto bits = static_cast<unsigned long long>(value.wide);
  switch (format) {
  case DF_HEX:
    std::snprintf(text, sizeof text, "%llX", bits);
    return text;
  case DF_OCT:
    std::snprintf(text, sizeof text, "%llo", bits);
    return text;
  case DF_BIN:
    // The low word in full behind a high word, as the hexadecimal and octal texts have no leading zero.
    if (uint32_t high = uint32_t(bits >> 32))
      return InBase(high, 2) + Binary(uint32_t(bits), 32);
    return InBase(uint32_t(bits), 2);
  case DF_UNSIGNED:
    return std::to_string(bits);
  case DF_SIGNED:
    return std::to_string(static_cast<long long>(value.wide));
  default:
    return value.isUnsigned ? std::to_string(bits) : std::to_string(static_cast<long long>(value.wide));
  }
}

} // namespace

bool DataModel::Evaluate(const std::string &text, ExpVal &value) {
  bool ok = false;
  gEvaluationError.clear();
  tagSC_Scanner *scanner = DSC_InitScanner(KeepError);
  tagSC_Reader *reader = scanner ? SC_StringReader(scanner, text.c_str()) : nullptr;
  if (reader) {
    EE_WideResults whole;
    reader->token = DSC_Scan(reader);
    ok = DSC_Expression(reader, value, 1, QualIdentEval) && DSC_EndReached(reader);
    SC_CloseReader(reader);
  }
  if (scanner)
    SC_Close(scanner);
  return ok;
}

namespace {

// An expression's value in a format: a floating one as such in the symbolic format, else its integer; an
// unsigned one without sign in the symbolic format; a long long whole in every format.
std::string ShownText(const DataLine::Shown &value, int format) {
  if (value.isWide) {
    ExpVal wide{};
    wide.isWide = 1;
    wide.wide = value.wide;
    wide.isUnsigned = value.isUnsigned;
    return WideText(wide, format);
  }
  if (format == DF_SYMBOLIC && value.isFloat) {
    char floating[40];
    std::snprintf(floating, sizeof floating, "%.10g", value.real);
    return floating;
  }
  if (format == DF_SYMBOLIC && value.isUnsigned)
    return DataIntegerText(value.integer, DF_UNSIGNED);
  return DataIntegerText(value.isFloat ? EE_ToInteger(value.real) : value.integer, format);
}

} // namespace

std::string DataModel::ExpressionText(const std::string &text, DataLine::Shown *shown) {
  ExpVal value{};
  DataLine::Shown now;
  now.known = Evaluate(text, value);
  if (now.known) {
    now.isFloat = value.isFloat != 0;
    now.isWide = !now.isFloat && value.isWide != 0;
    now.isUnsigned = !now.isFloat && value.isUnsigned != 0;
    now.integer = value.lval;
    now.wide = value.wide;
    now.real = value.dval;
  }
  if (shown)
    *shown = now;
  if (!now.known)
    return target && target->IsRunning() ? "running" : "undefined expression";
  return ShownText(now, format);
}

void DataModel::SetFormat(int newFormat) {
  // The values the lines hold are written in the new format; a line without one ("undefined expression",
  // "running") keeps its text.
  for (ListNode *n = First(); n; n = n->next) {
    auto *line = static_cast<DataLine *>(n);
    if (line->kind == DK_EXPRESSION && line->shown.known)
      line->value = ShownText(line->shown, newFormat);
  }
  format = newFormat;
}

void DataModel::AddExpression(const std::string &text) {
  auto *line = new DataLine;
  line->name = text;
  line->kind = DK_EXPRESSION;
  line->type = "expression";
  line->value = ExpressionText(text, &line->shown);
  Place(line);
}

void DataModel::EditExpression(DataLine *line, const std::string &text) {
  line->name = text;
  line->value = ExpressionText(text, &line->shown);
}

bool DataModel::Refresh(DataLine *line) {
  bool was = line->changed;
  line->changed = false;
  std::string now;
  if (line->kind == DK_EXPRESSION) {
    now = ExpressionText(line->name, &line->shown);
  } else if (line->item && line->item->IsReferenced()) {
    char value[65] = {};
    line->item->ReadValueString(value, sizeof value);
    now = Trim(value);
  } else {
    now = "<not used>";
  }
  if (now != line->value) {
    line->value = now;
    line->changed = true;
  }
  return was || line->changed;
}

bool DataModel::RefreshAll() {
  PositionFrame();
  bool any = false;
  for (ListNode *n = First(); n; n = n->next)
    any = Refresh(static_cast<DataLine *>(n)) || any;
  return any;
}

bool DataModel::ValueText(ItemInfo *item, std::string &text) {
  if (symbols)
    symbols->UsePointerAsArray(pointerAsArray, elementCount);
  char buffer[80] = {};
  if (format == DF_SYMBOLIC) {
    if (!item->ReadValueString(buffer, 65))
      return false;
    text = buffer;
    return true;
  }
  ItemValue value{};
  if (!item->ReadValue(&value))
    return false;
  int size = item->GetSize();
  if (value.isReal) {
    if (format == DF_SIGNED || format == DF_UNSIGNED) {
      if (!item->ReadValueString(buffer, 65))
        return false;
      text = buffer;
    } else {
      text = DataRealBits(value.real, size, format);
    }
    return true;
  }
  if (value.isWide) {
    ExpVal wide{};
    wide.isWide = 1;
    wide.wide = value.wide;
    std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(value.wide));
    text = format == DF_HEX ? buffer : WideText(wide, format);
    return true;
  }
  uint32_t v = uint32_t(value.integer);
  if (size == 1 && format != DF_SIGNED)
    v &= 0xFF;
  else if (size == 2 && format != DF_SIGNED)
    v &= 0xFFFF;
  if (format == DF_HEX) {
    int width = size > 0 && size <= 4 ? size * 2 : 8;
    std::snprintf(buffer, sizeof buffer, "0x%0*x", width, v);
    text = buffer;
  } else {
    text = DataIntegerText(int32_t(v), format);
  }
  return true;
}

int DataModel::WriteText(DataLine *line, const std::string &text) {
  writeError.clear();
  if (!line || !line->item)
    return 0;
  PositionFrame();
  ItemInfo *item = line->item;
  const std::string typed = Trim(text.c_str());
  // A character between single quotes, as the window shows a char ('Z' 90): the command language has no
  // character constants, and no format reads one.
  if (typed.size() == 3 && typed.front() == '\'' && typed.back() == '\'' && !item->IsStringA()) {
    writeError = "Not written: a character is typed as its number (" +
                 std::to_string(static_cast<unsigned char>(typed[1])) + " for " + typed + ")";
    return 0;
  }
  switch (format) {
  case DF_SYMBOLIC: {
    if (item->IsStringA()) {
      size_t open = text.find('"');
      if (open == std::string::npos) {
        writeError = "Not written: a string is typed between double quotes";
        return 0;
      }
      std::string inner;
      for (size_t i = open + 1;
           i < text.size() && text[i] != '"' && std::isprint(static_cast<unsigned char>(text[i])); ++i)
        inner += text[i];
      return item->WriteValueString(inner.c_str());
    }
    return WriteSymbolic(item, text);
  }
  case DF_HEX:
  case DF_OCT:
  case DF_BIN: {
    bool found = false;
    uint64_t number = DataReadNumber64(text, format == DF_HEX ? 16 : format == DF_OCT ? 8 : 2, &found);
    if (!found) {
      writeError = "Not written: '" + typed + "' is no " +
                   (format == DF_HEX   ? "hexadecimal"
                    : format == DF_OCT ? "octal"
                                       : "binary") +
                   " number";
      return 0;
    }
    ItemValue value{};
    value.integer = int32_t(uint32_t(number));
    // A long long takes all the digits typed.
    value.isWide = item->GetSize() == 8 ? 1 : 0;
    value.wide = int64_t(number);
    return item->WriteValue(value);
  }
  default: {
    ItemValue value{};
    if (!item->ReadValue(&value)) {
      writeError = "Not written: its value cannot be read";
      return 0;
    }
    if (value.isReal || value.isWide)
      return item->WriteValueString(text.c_str());
    char *end = nullptr;
    long long number = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) {
      writeError = "Not written: '" + typed + "' is no decimal number";
      return 0;
    }
    value.integer = int32_t(number);
    return item->WriteValue(value);
  }
  }
}

int DataModel::WriteSymbolic(ItemInfo *item, const std::string &text) {
  writeError.clear();
  ItemValue now{};
  bool read = item->ReadValue(&now) != 0;
  // A floating item and a long long take a number as it is written (2.75, -9000000000): the command
  // language has no floating constant, and its integers have 32 bits.
  std::string typed = Trim(text.c_str());
  if (read && (now.isReal || now.isWide) && !typed.empty() &&
      (now.isReal ? IsFloatingNumber(typed) : typed.find_first_not_of("-0123456789") == std::string::npos) &&
      item->WriteValueString(typed.c_str()))
    return 1;
  ExpVal value{};
  if (!Evaluate(text, value)) {
    writeError =
        "Not written: " + (gEvaluationError.empty() ? "no value in '" + typed + "'" : gEvaluationError);
    return 0;
  }
  // The value as C assigns it to the item: a floating one's integer part to an integer.
  std::string number;
  if (read && now.isReal) {
    char floating[40];
    std::snprintf(floating, sizeof floating, "%.17g", EE_ToDouble(value));
    number = floating;
  } else if (value.isWide) {
    number = value.isUnsigned ? std::to_string(uint64_t(value.wide)) : std::to_string(value.wide);
  } else if (value.isUnsigned) {
    number = std::to_string(uint32_t(value.lval));
  } else {
    number = std::to_string(value.isFloat ? EE_ToInteger(value.dval) : value.lval);
  }
  if (item->WriteValueString(number.c_str()))
    return 1;
  writeError = "Not written: " + typed + " does not fit this item";
  return 0;
}

bool DataModel::FindLineByAddress(uint32_t address) {
  for (ListNode *n = First(); n; n = n->next) {
    auto *line = static_cast<DataLine *>(n);
    Address at{};
    if (line->item && line->item->GetAddress(&at) && at.address == address) {
      current_ = n;
      return true;
    }
  }
  return false;
}

int DataModel::ToggleExpand(SymbolTable *table, int index) {
  DataLine *line = Line(index);
  if (!line || (line->kind != DK_STRUCTURED && line->kind != DK_STRING) || !line->item)
    return 0;
  if (line->collapsed) {
    DataModel children;
    children.symbols = table;
    children.format = format;
    children.Build(*line->item, line->level + 1);
    Splice(children, index);
    line->collapsed = false;
  } else {
    while (line->next && static_cast<DataLine *>(line->next)->level > line->level) {
      current_ = line->next;
      RemoveCurrent();
    }
    line->collapsed = true;
  }
  return 1;
}

int DataModel::WriteValue(CMyListView *view, const char *text, int index, int, int, int) {
  DataLine *line = Line(index);
  if (!line || !line->item || !text || !WriteText(line, text))
    return 0;
  char value[65] = {};
  if (line->item->ReadValueString(value, sizeof value))
    line->value = Trim(value);
  // The rows that show the same memory: repainted where the window shows them.
  auto repaint = [&](ListNode *n) {
    if (view)
      view->RepaintRow(IndexOf(n) - TopIndex());
  };
  if (line->level > 0) {
    // The parent shows the members' values too.
    for (ListNode *n = line->previous; n; n = n->previous)
      if (static_cast<DataLine *>(n)->level < line->level) {
        Refresh(static_cast<DataLine *>(n));
        repaint(n);
        break;
      }
  } else if (!line->collapsed) {
    for (ListNode *n = line->next; n && static_cast<DataLine *>(n)->level > 0; n = n->next) {
      std::string before = static_cast<DataLine *>(n)->value;
      Refresh(static_cast<DataLine *>(n));
      if (static_cast<DataLine *>(n)->value != before)
        repaint(n);
    }
  }
  Address at{};
  char registerName[64] = {};
  int32_t reg = 0;
  if (line->item->GetAddress(&at)) {
    Argument range;
    range.first = int32_t(at.address);
    range.second = int32_t(at.address + uint32_t(line->size));
    UpdateComponents(EV_MEMORY_CHANGED, &range);
    UpdateComponents(EV_VALUES_CHANGED, nullptr);
  } else if (line->item->GetRegister(registerName, &reg)) {
    UpdateComponents(EV_REGISTERS_CHANGED, nullptr);
  }
  return 1;
}

int DataValueColumnChars(int format) {
  switch (format) {
  case DF_BIN:
    return 64;
  case DF_OCT:
    return 22;
  case DF_SIGNED:
    return 21;
  case DF_UNSIGNED:
    return 20;
  case DF_HEX:
    return 16;
  default:
    return 15; // symbolic: the width of a 4-byte value
  }
}

int DataValueColumnPixels(int format, const FontMetricsInfo &metrics, int widestValue) {
  const char *digits = format == DF_OCT        ? "01234567"
                       : format == DF_BIN      ? "01"
                       : format == DF_SIGNED   ? "-0123456789"
                       : format == DF_UNSIGNED ? "0123456789"
                                               : "0123456789ABCDEF";
  int widest = 0;
  for (const char *d = digits; *d; ++d)
    widest = std::max(widest, metrics.widths[static_cast<unsigned char>(*d)]);
  return std::max((DataValueColumnChars(format) + 1) * widest, widestValue);
}

DataRowLayout DataLayoutRow(const FontMetricsInfo &metrics, int x0, int level, int listWidth,
                            int nameWidthHint, int levelHint, int valuePixels) {
  int a = std::max(1, metrics.averageWidth), m = std::max(1, metrics.maxWidth);
  DataRowLayout l;
  l.markerX = x0 + 3;
  l.foldX = x0 + a * level * 2 + 8;
  l.nameX = l.foldX + 9 + a;
  l.nameColumns = nameWidthHint / a;
  l.namePixels = nameWidthHint;
  if (l.nameColumns > 16) {
    l.nameColumns = 16;
    l.namePixels = 16 * a;
  }
  int rest = valuePixels + (levelHint > 3 ? m * (levelHint + 2) : 2 * m) + 1;
  l.valueRight = x0 + l.namePixels + rest;
  while (listWidth < l.valueRight && l.nameColumns > 8) {
    --l.nameColumns;
    l.namePixels = l.nameColumns * a;
    l.valueRight = x0 + l.namePixels + rest;
  }
  l.typeX = l.valueRight + m;
  return l;
}

void DataModel::ComputeValueColumn() {
  PositionFrame();
  int widest = 0;
  for (ListNode *n = First(); n; n = n->next)
    widest = std::max(widest, metrics.TextWidth(static_cast<DataLine *>(n)->value));
  valuePixels = DataValueColumnPixels(format, metrics, widest);
}

void DataModel::GetValueRect(ListRect *rect, int rowHeight, int, int y) {
  if (rect)
    *rect = ListRect{lastLayout.valueRight - valuePixels, y, lastLayout.valueRight, y + rowHeight};
}

void DataModel::GetFoldRect(int index, ListRect *rect, int rowHeight) {
  if (!rect)
    return;
  *rect = ListRect();
  DataLine *line = Line(index);
  if (!line || (line->kind != DK_STRUCTURED && line->kind != DK_STRING))
    return;
  int left = xOrigin + 3 + line->level * std::max(1, metrics.averageWidth) * 2 + 5;
  int top = index * rowHeight + 3 + 5;
  *rect = ListRect{left, top, left + 9, top + 9};
}

std::string DataModel::EditText(DataLine *line) {
  PositionFrame();
  std::string text;
  if (!line || !line->item || !ValueText(line->item, text))
    return "undefined";
  return Trim(text.c_str());
}

int DataModel::DrawLine(int y, TextPainter &painter, int width, int nameWidth, int levelHint,
                        CMyListView *view) {
  auto *line = static_cast<DataLine *>(Current());
  if (!line)
    return 0;
  if (target && cacheHigh > cacheLow)
    target->SetCacheLine(cacheLow, 0, cacheHigh - cacheLow, 2);
  int rowHeight = metrics.height + metrics.externalLeading;
  COLORREF text = view ? view->TextColour() : 0;
  COLORREF back = view ? view->BackgroundColour() : 0xFFFFFF;
  if (line->kind == DK_EXPRESSION && line->value == "undefined expression")
    text = 0x808080;
  if (line->selected)
    std::swap(text, back);
  DataRowLayout l = DataLayoutRow(metrics, xOrigin, line->level, width, nameWidth, levelHint, valuePixels);
  lastLayout = l;
  std::string name = line->name;
  if (metrics.TextWidth(name) > l.namePixels)
    name = name.substr(0, size_t(std::max(0, l.nameColumns - 2))) + "..";
  std::string value = line->value, type = line->type;
  Address at{};
  bool hasAddress = line->item && line->item->GetAddress(&at);
  if (line->kind == DK_EXPRESSION) {
    type.clear();
  } else if (line->item) {
    std::string formatted;
    if (ValueText(line->item, formatted))
      value = formatted;
    else if (line->kind != DK_SCALAR)
      value = '<' + std::to_string(line->size) + '>';
    else
      value = "undefined";
    unsigned char offset = 0, bits = 0;
    if (line->item->IsBitField() && line->item->GetBitOffsetSize(&offset, &bits))
      type += '[' + std::to_string(offset) + ':' + std::to_string(bits) + ']';
  }
  value = Trim(value.c_str());
  int access = 0, disabled = 0;
  CTRLPT_ControlPointList *points = GetTheControlPointList();
  if (hasAddress && points &&
      points->IntersectWatchpoint(at.address, at.address + uint32_t(std::max(1, line->size)), &access,
                                  &disabled)) {
    COLORREF pen = kWatchPens[access >= 0 && access <= 2 ? access : 0];
    int bottom = y + rowHeight;
    if (!disabled) {
      painter.Line(l.markerX, y, l.markerX, bottom, pen);
    } else {
      for (int from = y + 1; from < bottom; from += 5)
        painter.Line(l.markerX, from, l.markerX, std::min(from + 3, bottom), pen);
    }
  }
  if (line->kind == DK_STRUCTURED || line->kind == DK_STRING) {
    int fx = l.foldX, fy = y + 3;
    // The box lies left of the row's filled part: always in the view's own text colour.
    COLORREF ink = view ? view->TextColour() : 0;
    painter.Frame(fx, fy, 9, 9, ink);
    painter.Line(fx + 2, fy + 4, fx + 7, fy + 4, ink);
    if (line->collapsed)
      painter.Line(fx + 4, fy + 2, fx + 4, fy + 7, ink);
  }
  widestLine = std::max(widestLine, l.typeX + metrics.TextWidth(type) - xOrigin);
  painter.Fill(l.nameX, y, std::max(0, width - l.nameX), rowHeight, back);
  painter.Text(l.nameX, y, name, text, back);
  painter.Text(l.valueRight - metrics.TextWidth(value), y, value,
               line->changed && !line->selected ? kChangedColour : text, back);
  if (!type.empty())
    painter.Text(l.typeX, y, type, text, back);
  return 1;
}
