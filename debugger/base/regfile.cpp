#include "debugger/base/regfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/files.h"
#include "debugger/base/heaps.h"
#include "debugger/base/target.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

enum Keyword { KW_MCU = 200, KW_MODULE, KW_GROUP, KW_MEMMAP, KW_BANKWINDOW, KW_BASE, KW_SIZE, KW_ENABLED, KW_SPECIFIER };
struct KeywordRow {
  const char *text;
  Keyword code;
};
constexpr KeywordRow kKeywords[] = {
    {"MCU", KW_MCU},         {"MODULE", KW_MODULE}, {"GROUP", KW_GROUP},     {"MEMMAP", KW_MEMMAP},
    {"BANKWINDOW", KW_BANKWINDOW}, {"BASE", KW_BASE},   {"SIZE", KW_SIZE}, {"ENABLED", KW_ENABLED},
    {"SPECIFIER", KW_SPECIFIER},
};

struct Register {
  std::string name;
  uint32_t offset;
  int width;
};
struct Group {
  std::string name;
  std::vector<Register> registers;
};
// An expression kept as text with its value table (the entries' keys and results as texts).
struct TableEntry {
  std::string key, result;
  bool resultIsText;
};
struct Expression {
  std::string text;
  std::vector<TableEntry> table;
};
struct Specifier {
  std::string label;
  Expression expression;
};
struct MemoryMap {
  std::string name;
  Expression base, size, enabled;
  std::vector<Specifier> specifiers;
};
struct BankWindow {
  std::string name;
  uint32_t first, second;
  std::string secondName;
  uint32_t third, fourth;
};
struct Module {
  std::string name;
  std::vector<Register> registers;
  std::vector<Group> groups;
  std::vector<MemoryMap> maps;
  std::vector<BankWindow> windows;
};

struct RegisterFile {
  bool loaded = false;
  std::string derivative;
  uint32_t blockBase = 0, blockSize = 0;
  std::vector<Module> modules;
};

RegisterFile gFile;
bool gLoading = false;
int gShown = 0; // registers shown by the current RD, for the groups of four

const Register *FindRegister(const char *name) {
  for (const Module &m : gFile.modules) {
    for (const Register &r : m.registers)
      if (DSC_Same(r.name.c_str(), name))
        return &r;
    for (const Group &g : m.groups)
      for (const Register &r : g.registers)
        if (DSC_Same(r.name.c_str(), name))
          return &r;
  }
  return nullptr;
}

// The parser of one file: a string reader over the whole text, so that kept expressions are slices of it.
class Parser {
public:
  Parser(const std::string &path, const std::string &text) : path_(path), text_(text) {}

  bool Run(RegisterFile &file) {
    scanner_ = DSC_InitScanner(Report);
    if (!scanner_)
      return false;
    scanner_->user = this;
    for (const KeywordRow &k : kKeywords)
      SC_Enter(scanner_, k.text, k.code);
    int savedBase = DSC_GetNumberBase();
    SC_NumberBase(10);
    reader_ = SC_StringReader(scanner_, text_.c_str());
    Next();
    Parse(file);
    SC_NumberBase(savedBase);
    SC_CloseReader(reader_);
    SC_Close(scanner_);
    return !failed_;
  }

private:
  static void Report(tagSC_Reader *reader, const char *message) {
    auto *self = static_cast<Parser *>(reader ? reader->scanner->user : nullptr);
    if (!self || self->failed_)
      return;
    self->failed_ = true;
    CL_Error("Error in register file:\nLine %d, Column %d: %s\n", reader->tokenLine + 1, reader->tokenColumn + 1,
             message);
  }
  void Fail(const char *message) {
    if (!failed_)
      SC_ReportError(reader_, message);
    failed_ = true;
  }
  void Next() {
    // Line ends are blanks in this format.
    do
      reader_->token = SC_Scan(reader_);
    while (reader_->token == SC_EOL);
  }
  bool Expect(Keyword keyword, const char *text) {
    if (reader_->token != keyword) {
      Fail((std::string(text) + " expected").c_str());
      return false;
    }
    Next();
    return true;
  }
  bool Name(std::string &name) {
    if (reader_->token == SC_IDENT) {
      name = std::string(reader_->text).substr(0, 127);
      Next();
      return true;
    }
    if (reader_->token == SC_QUOTE) {
      char text[128] = "";
      DSC_ReadString(reader_, text, sizeof text);
      name = text;
      while (reader_->token == SC_EOL)
        Next();
      return true;
    }
    Fail("name expected");
    return false;
  }
  bool Number(uint32_t &value) {
    bool negative = false;
    if (reader_->token == SC_MINUS) {
      negative = true;
      Next();
    }
    if (reader_->token != SC_NUMBER) {
      Fail("number expected");
      return false;
    }
    value = negative ? 0u - reader_->number : reader_->number;
    Next();
    return true;
  }
  bool Registers(std::vector<Register> &out) {
    while (!failed_ && (reader_->token == SC_IDENT || reader_->token == SC_QUOTE)) {
      Register r;
      uint32_t width = 0;
      if (!Name(r.name) || !Number(r.offset) || !Number(width))
        return false;
      r.width = int(width);
      out.push_back(r);
    }
    return !failed_;
  }
  // An expression kept as the text it was written with; register values answer 1 meanwhile.
  bool KeptExpression(std::string &text) {
    int start = reader_->tokenPos;
    ExpVal value{};
    gLoading = true;
    int ok = EE_Expression(reader_, value, QualIdentEval);
    gLoading = false;
    if (!ok) {
      Fail("expression expected");
      return false;
    }
    int end = reader_->token == SC_EOF ? int(text_.size()) : reader_->tokenPos;
    text = text_.substr(size_t(start), size_t(end - start));
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
      text.pop_back();
    if (reader_->token == SC_EOL)
      Next();
    return true;
  }
  bool Table(Expression &e) {
    if (reader_->token != SC_COLON)
      return true;
    Next();
    do {
      if (reader_->token != SC_LBRACKET) {
        Fail("'[' expected");
        return false;
      }
      Next();
      TableEntry entry{"", "", false};
      if (!KeptExpression(entry.key))
        return false;
      if (reader_->token != SC_COLON) {
        Fail("':' expected");
        return false;
      }
      Next();
      if (reader_->token == SC_QUOTE) {
        char text[32] = "";
        DSC_ReadString(reader_, text, sizeof text);
        entry.result = text;
        entry.resultIsText = true;
        while (reader_->token == SC_EOL)
          Next();
      } else if (!KeptExpression(entry.result)) {
        return false;
      }
      if (reader_->token != SC_RBRACKET) {
        Fail("']' expected");
        return false;
      }
      Next();
      e.table.push_back(entry);
    } while (reader_->token == SC_LBRACKET);
    return true;
  }
  bool TabledExpression(Expression &e) { return KeptExpression(e.text) && Table(e); }

  void Parse(RegisterFile &file) {
    uint32_t unused = 0;
    if (!Expect(KW_MCU, "MCU") || !Name(file.derivative) || !Number(unused) || !Number(file.blockBase) ||
        !Number(file.blockSize))
      return;
    while (!failed_ && reader_->token == KW_MODULE) {
      Next();
      Module parsed;
      if (!Name(parsed.name) || !Registers(parsed.registers))
        return;
      // The module joins once its registers parsed: its memory maps may name them, and it stays loaded
      // when a later part of it is damaged.
      file.modules.push_back(std::move(parsed));
      Module &module = file.modules.back();
      for (;;) {
        if (reader_->token == KW_GROUP) {
          Next();
          Group group;
          if (!Name(group.name) || !Registers(group.registers))
            return;
          module.groups.push_back(group);
        } else if (reader_->token == KW_MEMMAP) {
          Next();
          MemoryMap map;
          if (!Name(map.name) || !Expect(KW_BASE, "BASE") || !TabledExpression(map.base) ||
              !Expect(KW_SIZE, "SIZE") || !TabledExpression(map.size) || !Expect(KW_ENABLED, "ENABLED") ||
              !TabledExpression(map.enabled))
            return;
          while (reader_->token == KW_SPECIFIER) {
            Next();
            Specifier spec;
            if (reader_->token == SC_QUOTE) {
              char label[32] = "";
              DSC_ReadString(reader_, label, sizeof label);
              spec.label = label;
              while (reader_->token == SC_EOL)
                Next();
            }
            if (!TabledExpression(spec.expression))
              return;
            map.specifiers.push_back(spec);
          }
          module.maps.push_back(map);
        } else if (reader_->token == KW_BANKWINDOW) {
          Next();
          BankWindow w;
          if (!Name(w.name) || !Number(w.first) || !Number(w.second) || !Name(w.secondName) || !Number(w.third) ||
              !Number(w.fourth))
            return;
          module.windows.push_back(w);
        } else {
          break;
        }
      }
    }
    if (!failed_ && reader_->token != SC_EOF)
      Fail("Syntax error");
  }

  std::string path_;
  std::string text_;
  tagSC_Scanner *scanner_ = nullptr;
  tagSC_Reader *reader_ = nullptr;
  bool failed_ = false;
};

// Opens a register file: REG/ beside the program first, then the GENPATH folders.
std::string FindFile(const char *name) {
  std::string given = PLAT_NativePath(name ? name : "");
  size_t slash = given.rfind('/');
  std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
  std::string found = PLAT_FindFixedName(std::string(GetApplicationDir()) + "/REG", base);
  if (!found.empty())
    return found;
  std::string path;
  int handle = FE_fopen(base.c_str(), nullptr, "GENPATH", nullptr, &path, "r");
  if (handle < 0)
    return std::string();
  FE_Close(handle);
  return path;
}

// Evaluates a kept expression in base 10: user symbols, then registers of the file.
int ResolveInFile(const char *name, ExpVal &value) {
  int32_t number = 0;
  char text[256];
  if (SLIST_Find(name, text, number) == 1) {
    value = {0, number, double(number)};
    return 1;
  }
  uint32_t reg = 0;
  if (RF_Read(name, reg)) {
    value = {0, int32_t(reg), double(reg)};
    return 1;
  }
  return 0;
}

int32_t Evaluate(const std::string &text, bool &ok) {
  ok = false;
  tagSC_Scanner *scanner = DSC_InitScanner(nullptr);
  if (!scanner)
    return 0;
  int saved = DSC_GetNumberBase();
  SC_NumberBase(10);
  tagSC_Reader *r = SC_StringReader(scanner, text.c_str());
  r->token = DSC_Scan(r);
  ExpVal value{};
  ok = EE_Expression(r, value, ResolveInFile) && (r->token == SC_EOL || r->token == SC_EOF);
  SC_NumberBase(saved);
  SC_CloseReader(r);
  SC_Close(scanner);
  return value.isFloat ? EE_ToInteger(value.dval) : value.lval;
}

// The table entry whose key equals the value, if any.
const TableEntry *TableHit(const Expression &e, int32_t value) {
  for (const TableEntry &entry : e.table) {
    bool ok = false;
    if (Evaluate(entry.key, ok) == value && ok)
      return &entry;
  }
  return nullptr;
}

void PrintRegister(const Register &r) {
  uint32_t value = 0;
  if (!RF_Read(r.name.c_str(), value))
    return;
  if (r.width != 8 && r.width != 16 && r.width != 32)
    return;
  if (gShown % 4 == 0)
    CL_Printf("\n");
  ++gShown;
  if (r.width == 8)
    CL_Printf("%7s =   0x%02X  \n", r.name.c_str(), value);
  else if (r.width == 16)
    CL_Printf("%7s = 0x%04X  \n", r.name.c_str(), value);
  else
    CL_Printf("%7s = 0x%08X  \n", r.name.c_str(), value);
}

const char kDashes[] = "-------------------------------------------------------";

} // namespace

int IO_InitRegFile(const char *name) {
  RF_Unload();
  std::string path = FindFile(name);
  if (path.empty())
    return 0;
  std::string text, reason;
  if (!PLAT_ReadWholeFile(path, text, &reason)) {
    CL_Error("\nError while loading IO registers from %s: %s\n", path.c_str(), reason.c_str());
    return 0;
  }
  // The scanner reads a zero-terminated text: a zero byte inside the file ends it there.
  // Parsed in place: while it loads, the registers read so far answer the memory maps' expressions.
  gFile.loaded = true;
  Parser parser(path, text);
  bool ok = parser.Run(gFile);
  if (!ok)
    CL_Error("\nError while loading IO registers from %s\n", path.c_str());
  else
    CL_Message("\nIO registers loaded for %s from %s\n", gFile.derivative.c_str(), path.c_str());
  return 1;
}

void RF_Unload() { gFile = RegisterFile{}; }
int RF_Loaded() { return gFile.loaded ? 1 : 0; }

int RF_Find(const char *name, uint32_t &address, int &width) {
  const Register *r = name ? FindRegister(name) : nullptr;
  if (!r)
    return 0;
  address = gFile.blockBase + r->offset;
  width = r->width;
  return 1;
}

int RF_Read(const char *name, uint32_t &value) {
  uint32_t address = 0;
  int width = 0;
  if (!RF_Find(name, address, width))
    return 0;
  if (gLoading) {
    value = 1;
    return 1;
  }
  Target *target = GetTheTarget();
  if (!target)
    return 0;
  value = 0;
  switch (width) {
  case 8:
    return target->ReadByte(address, 0, &value, 2) == 1;
  case 16:
    return target->ReadWord(address, 0, &value, 2) == 1;
  case 32:
    return target->ReadLong(address, 0, &value, 2) == 1;
  default:
    return 0;
  }
}

int RF_Write(const char *name, uint32_t value) {
  uint32_t address = 0;
  int width = 0;
  Target *target = GetTheTarget();
  if (!target || !RF_Find(name, address, width))
    return 0;
  switch (width) {
  case 8:
    return target->WriteByte(address, 0, value & 0xFF, 2) == 1;
  case 16:
    return target->WriteWord(address, 0, value & 0xFFFF, 2) == 1;
  case 32:
    return target->WriteLong(address, 0, value, 2) == 1;
  default:
    return 0;
  }
}

void RF_BeginDisplay() { gShown = 0; }

int RF_Display(const char *name) {
  if (!name || !gFile.loaded)
    return 0;
  bool target = GetTheTarget() != nullptr;
  for (const Module &m : gFile.modules)
    if (DSC_Same(m.name.c_str(), name)) {
      if (target) {
        for (const Register &r : m.registers)
          PrintRegister(r);
        for (const Group &g : m.groups)
          for (const Register &r : g.registers)
            PrintRegister(r);
      }
      return 1;
    }
  for (const Module &m : gFile.modules)
    for (const Group &g : m.groups)
      if (DSC_Same(g.name.c_str(), name)) {
        if (target)
          for (const Register &r : g.registers)
            PrintRegister(r);
        return 1;
      }
  if (const Register *r = FindRegister(name)) {
    if (target)
      PrintRegister(*r);
    return 1;
  }
  return 0;
}

int RF_ListAll() {
  if (!gFile.loaded) {
    CL_Error("No register file loaded\n");
    return 0;
  }
  auto listRegisters = [](const std::vector<Register> &registers, const char *indent) {
    for (const Register &r : registers)
      CL_Printf("\n%s%-10s %8X %2X", indent, r.name.c_str(), r.offset, unsigned(r.width));
  };
  for (const Module &m : gFile.modules) {
    CL_Printf("\nMODULE: %s", m.name.c_str());
    listRegisters(m.registers, "   ");
    for (const Group &g : m.groups) {
      CL_Printf("\n   GROUP: %s", g.name.c_str());
      listRegisters(g.registers, "      ");
    }
    if (!m.windows.empty()) {
      CL_Printf("\nBANK WINDOWS:");
      for (const BankWindow &w : m.windows)
        CL_Printf("\n   %-10s %5X %5X %s %2X %2X", w.name.c_str(), w.first, w.second, w.secondName.c_str(), w.third,
                  w.fourth);
    }
  }
  CL_Printf("\n");
  return 1;
}

void RF_PrintMemoryMap() {
  CL_Printf(" Memory               Addresses\n%s\n", kDashes);
  for (const Module &m : gFile.modules)
    for (const MemoryMap &map : m.maps) {
      bool ok = false;
      uint32_t base = uint32_t(Evaluate(map.base.text, ok));
      int32_t size = Evaluate(map.size.text, ok);
      if (const TableEntry *hit = TableHit(map.size, size)) {
        bool resultOk = false;
        if (!hit->resultIsText)
          size = Evaluate(hit->result, resultOk);
      }
      bool enabled = Evaluate(map.enabled.text, ok) != 0;
      CL_Printf("\n %-20s %08X..%08X", map.name.c_str(), base, base + uint32_t(size) - 1);
      CL_Printf(enabled ? "  (enabled)" : " (disabled)");
      for (const Specifier &spec : map.specifiers) {
        int32_t value = Evaluate(spec.expression.text, ok);
        std::string shown = spec.label.empty() ? "" : spec.label + "=";
        const TableEntry *hit = TableHit(spec.expression, value);
        if (hit && hit->resultIsText)
          shown += hit->result;
        else
          shown += std::to_string(value);
        CL_Printf("; %s", shown.c_str());
      }
    }
  if (gFile.blockSize)
    CL_Printf("\n Internal Registers   %08X..%08X         \n", gFile.blockBase, gFile.blockBase + gFile.blockSize - 1);
  CL_Printf("\n%s\n", kDashes);
}

namespace {

// The register file answers IOREG:: names and names no earlier source knows.
int RegisterEval(const char *name, int32_t &value) {
  uint32_t v = 0;
  if (!RF_Read(name, v))
    return 0;
  value = int32_t(v);
  return 1;
}
int RegisterAssign(const char *name, int32_t value) { return RF_Write(name, uint32_t(value)); }
int RegisterAdrSize(const char *name, uint32_t &address, uint32_t &size) {
  int width = 0;
  if (!RF_Find(name, address, width))
    return 0;
  size = uint32_t(width / 8);
  return 1;
}

struct JoinEvaluator {
  JoinEvaluator() {
    EE_Hooks().registerEval = RegisterEval;
    EE_Hooks().registerAssign = RegisterAssign;
    EE_Hooks().registerAdrSize = RegisterAdrSize;
  }
} gJoinEvaluator;

} // namespace
