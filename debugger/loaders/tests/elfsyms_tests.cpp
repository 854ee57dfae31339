// The ELF symbol table's names where a program has no debug information: which symbols become procedures
// and variables, where they end, how variables are typed, and symbol tables that are not sound.
#include "debugger/loaders/tests/loadertest.h"

#include "debugger/base/symtypes.h"
#include "debugger/loaders/elffile.h"
#include "debugger/loaders/elfsyms.h"

namespace {

using elfbuilder::Bytes;
using elfbuilder::ElfBuilder;
using elfbuilder::Section;
using elfbuilder::Segment;
using loadertest::LoaderTest;

constexpr uint32_t kAbs = 0xFFF1;

struct Symbol {
  std::string name;
  uint32_t value, size;
  uint8_t type, bind; // STT_ and STB_ values
  uint32_t section;   // the builder's section numbers: 1 .text, 2 .data, 3 .symtab, 4 .strtab
};

using Damage = void (*)(Section &symtab, Section &strtab);

// A program of code at 0xC000 (.text, 0x20 bytes) and data at 0x1000 (.data, 0x10 bytes) with the symbols,
// its symbol table damaged as `damage` says.
ElfBuilder Program(const std::vector<Symbol> &symbols, uint32_t machine = 53, Damage damage = nullptr) {
  ElfBuilder elf;
  elf.machine = machine;
  elf.entry = 0xC000;
  Segment code;
  code.vaddr = 0xC000;
  code.data = std::vector<uint8_t>(0x20, 0xA7);
  elf.AddSegment(code);
  Section text{".text", std::vector<uint8_t>(0x20, 0xA7)};
  text.flags = 6; // SHF_ALLOC | SHF_EXECINSTR
  text.addr = 0xC000;
  Section data{".data", std::vector<uint8_t>(0x10)};
  data.flags = 3; // SHF_WRITE | SHF_ALLOC
  data.addr = 0x1000;
  Bytes table, names;
  names.U8(0);
  table.U32(0).U32(0).U32(0).U8(0).U8(0).U16(0);
  for (const Symbol &s : symbols) {
    table.U32(uint32_t(names.Size())).U32(s.value).U32(s.size).U8(uint32_t(s.bind) << 4 | s.type).U8(0);
    table.U16(s.section);
    names.Text(s.name);
  }
  Section symtab{".symtab", table.Data()};
  symtab.type = 2;
  symtab.link = 4;
  symtab.entsize = 16;
  Section strtab{".strtab", names.Data()};
  strtab.type = 3;
  if (damage)
    damage(symtab, strtab);
  elf.AddSection(text).AddSection(data).AddSection(symtab).AddSection(strtab);
  return elf;
}

class ElfSymbolsTest : public LoaderTest {
protected:
  // "[low, high)" of the procedure, or "none".
  std::string Procedure(const char *name) {
    ItemInfo item;
    if (!table->GetProcedure(name, &item))
      return "none";
    char text[48];
    std::snprintf(text, sizeof text, "[%X, %X)", item.procedure->low, item.procedure->high);
    return text;
  }
  // "<type name> <size> at <address>", or "none".
  std::string Variable(const char *name) {
    ItemInfo item;
    if (!table->GetGlobalVariable(name, &item))
      return "none";
    Address at{};
    item.GetAddress(&at);
    DescType *type = SYM_ResolveType(item.type);
    char text[64];
    std::snprintf(text, sizeof text, "%s %d at %X", type->kind == TK_ARRAY ? "array" : type->name,
                  SYM_TypeSize(type), at.address);
    return text;
  }
};

// Functions, objects and untyped globals are taken; local labels, undefined and absolute symbols, sdcc's
// debug labels and names that no command can type are not. A symbol without a size runs to the next one of
// its section, or to the section's end; variables are typed by their size.
TEST_F(ElfSymbolsTest, FunctionsObjectsAndUntypedGlobalsAreNamed) {
  const std::vector<Symbol> symbols = {
      {"_start", 0xC000, 0, 0, 1, 1},      // untyped global: up to bump
      {"loop", 0xC003, 0, 0, 0, 1},        // a local label: left out
      {"bump", 0xC008, 8, 2, 1, 1},        // a function of its size
      {"bump", 0xC018, 2, 2, 1, 1},        // the same name again: the first stays
      {"helper", 0xC010, 0, 2, 0, 1},      // a local function without a size: to the section's end
      {"counter", 0x1000, 1, 1, 1, 2},     // an object of 1, 2, 4 and 6 bytes
      {"word", 0x1002, 2, 1, 0, 2},        //
      {"total", 0x1004, 0, 0, 1, 2},       // untyped, up to table: 4 bytes
      {"table", 0x1008, 6, 1, 1, 2},       //
      {"last", 0x100E, 0, 1, 1, 2},        // without a size, at the end of .data: 2 bytes
      {"moved", 0xC01C, 0, 2, 1, 2},       // numbered with the wrong section (as sdcc does): its address
      {"G$main$0$0", 0xC000, 0, 2, 1, 1},  // sdcc's debug label
      {".L1", 0xC004, 0, 2, 1, 1},         //
      {"bad name", 0xC004, 0, 2, 1, 1},    //
      {"ext", 0, 0, 0, 1, 0},              // undefined
      {"abs", 0x20, 0, 1, 1, kAbs},        // absolute
      {"outside", 0x2000, 4, 1, 1, 2},     // in no section's range
      {"file.s", 0, 0, 4, 0, kAbs},        // STT_FILE
  };
  ASSERT_EQ(Load(Write("prog.elf", Program(symbols))), 1) << printed << shown;
  EXPECT_NE(shown.find("prog.elf has no debug information, so its types, locals and source "
                       "lines are not known; its procedures and variables are those of its ELF symbol table: "
                       "build it with DWARF debug information (-g)"),
            std::string::npos)
      << shown;
  EXPECT_EQ(Procedure("_start"), "[C000, C008)");
  EXPECT_EQ(Procedure("bump"), "[C008, C010)");
  EXPECT_EQ(Procedure("helper"), "[C010, C01C)");
  EXPECT_EQ(Procedure("moved"), "[C01C, C020)");
  EXPECT_EQ(Variable("counter"), "unsigned char 1 at 1000");
  EXPECT_EQ(Variable("word"), "unsigned int 2 at 1002");
  EXPECT_EQ(Variable("total"), "unsigned long 4 at 1004");
  EXPECT_EQ(Variable("table"), "array 6 at 1008");
  EXPECT_EQ(Variable("last"), "unsigned int 2 at 100E");
  for (const char *left : {"loop", "G$main$0$0", ".L1", "bad name", "ext", "abs", "outside", "file.s"}) {
    EXPECT_EQ(Procedure(left), "none") << left;
    EXPECT_EQ(Variable(left), "none") << left;
  }
  // By address: the procedure that holds it, in the module named after the file.
  ItemInfo item;
  ASSERT_EQ(table->GetProcedure(0xC00A, &item), 1);
  EXPECT_STREQ(item.GetName(), "bump");
  EXPECT_STREQ(item.module->name, "prog.elf");
  EXPECT_EQ(table->GetProcedure(0xC004, &item), 1);
  EXPECT_STREQ(item.GetName(), "_start");
}

// sdcc writes C's names with a leading '_' (and every symbol as a function): for its machine they are the
// C names, and those in data sections are variables.
TEST_F(ElfSymbolsTest, SdccsNamesAreTheCNames) {
  ASSERT_EQ(Load(Write("plain.elf", Program({{"_main", 0xC000, 0, 2, 1, 1},
                                              {"_counter", 0x1000, 0, 2, 1, 2},
                                              {"___ret2", 0x1002, 0, 2, 1, 2}},
                                             71))),
            1)
      << shown;
  EXPECT_EQ(Procedure("main"), "[C000, C020)");
  EXPECT_EQ(Procedure("_main"), "none");
  EXPECT_EQ(Variable("counter"), "unsigned int 2 at 1000");
  EXPECT_EQ(Variable("__ret2"), "array 14 at 1002");
  EXPECT_NE(shown.find(": compile every file with sdcc's --debug --out-fmt-elf, and link with them too"),
            std::string::npos)
      << shown;
}

// A symbol table that is not sound gives no names, and the program still loads.
TEST_F(ElfSymbolsTest, AnUnsoundSymbolTableGivesNoNames) {
  struct Case {
    const char *what;
    Damage damage;
  };
  const Case cases[] = {
      {"entry size 8", [](Section &t, Section &) { t.entsize = 8; }},
      {"string table beyond the sections", [](Section &t, Section &) { t.link = 9; }},
      {"linked to no string table", [](Section &t, Section &) { t.link = 1; }},
      {"table past the file's end", [](Section &t, Section &) {
         t.overrideOffset = true;
         t.offset = 0xFFFFFF00;
       }},
      {"size past the file's end", [](Section &t, Section &) {
         t.overrideSize = true;
         t.size = 0x7FFFFFF0;
       }},
      {"strings past the file's end", [](Section &, Section &s) {
         s.overrideSize = true;
         s.size = 0x10000;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Symbol> bump = {{"bump", 0xC008, 8, 2, 1, 1}};
    ElfBuilder elf = Program(bump, 53, c.damage), sound = Program(bump);
    ASSERT_EQ(Load(Write("damaged.elf", elf)), 1) << shown;
    EXPECT_EQ(Procedure("bump"), "none");
    EXPECT_EQ(table->modules, nullptr);
    EXPECT_EQ(Count(shown, "its procedures and variables are those of its ELF symbol table"), 0u) << shown;
    // The sound one names it.
    ASSERT_EQ(Load(Write("sound.elf", sound)), 1) << shown;
    EXPECT_EQ(Procedure("bump"), "[C008, C010)");
  }
}

// A program of many sections whose symbols name the wrong section (as sdcc numbers them, one off) costs
// in proportion to the file: each section header is looked at a bounded number of times, not once for
// every symbol that looks for its section. What each symbol becomes is what the sections hold: the lowest
// section of those that hold its address (one spans them all), and a symbol without a size ends at the next
// one above it there, several at one address at the same next one.
TEST_F(ElfSymbolsTest, ManySectionsCostInProportionToTheFile) {
  for (uint32_t count : {250u, 1000u}) {
    SCOPED_TRACE(std::to_string(count) + " sections");
    ElfBuilder elf;
    elf.machine = 71;
    elf.entry = 0xC000;
    Segment code;
    code.vaddr = 0xC000;
    code.data = std::vector<uint8_t>(8 * count, 0x9D);
    elf.AddSegment(code);
    Bytes table, names;
    names.U8(0);
    table.U32(0).U32(0).U32(0).U8(0).U8(0).U16(0);
    auto symbol = [&](const std::string &name, uint32_t value, uint32_t section) {
      table.U32(uint32_t(names.Size())).U32(value).U32(0).U8(1 << 4 | 2).U8(0).U16(section);
      names.Text(name);
    };
    for (uint32_t k = 0; k < count; ++k) {
      Section code{".text." + std::to_string(k), std::vector<uint8_t>(8, 0x9D)};
      code.flags = 6; // SHF_ALLOC | SHF_EXECINSTR
      code.addr = 0xC000 + 8 * k;
      elf.AddSection(code);
      uint32_t index = k + 1;
      symbol("_f" + std::to_string(k), code.addr, index + 1); // one off, as sdcc numbers them
      symbol("_g" + std::to_string(k), code.addr + 4, index);
      symbol("_h" + std::to_string(k), code.addr + 4, index + 1);
    }
    Section all{".all", std::vector<uint8_t>(8 * count, 0x9D)};
    all.flags = 6;
    all.addr = 0xC000;
    Section symtab{".symtab", table.Data()};
    symtab.type = 2;
    symtab.link = count + 3;
    symtab.entsize = 16;
    Section strtab{".strtab", names.Data()};
    strtab.type = 3;
    elf.AddSection(all).AddSection(symtab).AddSection(strtab);
    std::string path = Write("many.elf", elf);
    ASSERT_EQ(ELF_Open(path.c_str()), 1);
    bool debugLabels = false;
    EXPECT_EQ(ELFSYM_Collect(true, &debugLabels).size(), 3 * count);
    EXPECT_LE(ELF_SectionHeaderReads(), 2 * (count + 4));
    ELF_Close();
    ASSERT_EQ(Load(path), 1) << printed << shown;
    for (uint32_t k = 0; k < count; ++k) {
      char f[32], g[32];
      std::snprintf(f, sizeof f, "[%X, %X)", 0xC000 + 8 * k, 0xC004 + 8 * k);
      std::snprintf(g, sizeof g, "[%X, %X)", 0xC004 + 8 * k, 0xC008 + 8 * k);
      ASSERT_EQ(Procedure(("f" + std::to_string(k)).c_str()), f) << k;
      ASSERT_EQ(Procedure(("g" + std::to_string(k)).c_str()), g) << k;
      ASSERT_EQ(Procedure(("h" + std::to_string(k)).c_str()), g) << k;
    }
  }
}

} // namespace
