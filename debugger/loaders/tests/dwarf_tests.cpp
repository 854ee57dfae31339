// The DWARF readers through the loader component: builder files with DWARF 2 units (an assembler unit of
// code labels, a C unit with types, procedures and variables, a unit of line rows) and DWARF 1 units, read
// through the symbol table's queries; damaged debug information gives the loader's warning.
#include "debugger/base/symtypes.h"
#include "debugger/loaders/tests/loadertest.h"

namespace {

using elfbuilder::Bytes;
using elfbuilder::ElfBuilder;
using elfbuilder::Segment;
using loadertest::LoaderTest;

constexpr const char *kWarning = "ELF Loader: Warning: Error in object file (debug information)";

// ---- DWARF 2 ----

// Abbreviation codes of the fixtures.
enum {
  A_UNIT = 1,
  A_BASE,
  A_VARIABLE,
  A_PROCEDURE,
  A_STRUCT,
  A_MEMBER,
  A_LABEL,
  A_TYPEDEF,
  A_UNIT_ASM,
  A_VARIABLE_LIST,
  A_UNIT_PLAIN
};

Bytes Abbreviations() {
  Bytes b;
  auto entry = [&](uint32_t code, uint32_t tag, bool children, std::vector<std::pair<int, int>> pairs) {
    b.Abbreviation(code, tag, children, pairs);
  };
  entry(A_UNIT, 17, true, {{3, 8}, {27, 8}, {16, 6}, {17, 1}, {18, 1}, {19, 11}});
  entry(A_BASE, 36, false, {{3, 8}, {11, 11}, {62, 11}});
  entry(A_VARIABLE, 52, false, {{3, 8}, {73, 19}, {2, 10}});
  entry(A_PROCEDURE, 46, true, {{3, 8}, {17, 1}, {18, 1}, {73, 19}});
  entry(A_STRUCT, 19, true, {{3, 8}, {11, 11}});
  entry(A_MEMBER, 13, false, {{3, 8}, {73, 19}, {56, 10}});
  entry(A_LABEL, 10, false, {{3, 8}, {17, 1}});
  entry(A_TYPEDEF, 22, false, {{3, 8}, {73, 19}});
  entry(A_UNIT_ASM, 17, true, {{3, 8}, {27, 8}, {16, 6}, {17, 1}, {18, 1}, {19, 15}});
  entry(A_VARIABLE_LIST, 52, false, {{3, 8}, {73, 19}, {2, 6}});
  entry(A_UNIT_PLAIN, 17, true, {{3, 8}, {16, 6}, {19, 11}}); // as sdcc writes it: no range
  b.U8(0);
  return b;
}

// A line program of one file; `program` writes the opcodes.
void LineProgram(Bytes &b, uint32_t opcodeBase, const std::string &file, void (*program)(Bytes &)) {
  size_t start = b.Size();
  b.U32(0).U16(2);
  size_t headerLength = b.Size();
  b.U32(0);
  b.U8(1).U8(1).U8(0).U8(4).U8(opcodeBase);
  for (uint8_t length : {0, 1, 1, 1, 1, 0, 0, 0, 1})
    b.U8(length);
  b.U8(0);
  b.Text(file).ULeb(0).ULeb(0).ULeb(0).U8(0);
  b.Patch32(headerLength, uint32_t(b.Size() - headerLength - 4));
  program(b);
  b.U8(0).ULeb(1).U8(1); // end of sequence
  b.Patch32(start, uint32_t(b.Size() - start - 4));
}

void SetAddress(Bytes &b, uint32_t address) { b.U8(0).ULeb(5).U8(2).Address(address); }

struct Dwarf2File {
  Bytes info, line, loc;
  uint32_t asmLines = 0, cLines = 0, rowLines = 0;
};

// Unit 1: assembler code labels at 0x100 and 0x180 in [0x100, 0x200). Unit 2: main.c in [0x1000, 0x1100).
// Unit 3: lines.c, whose line program has the given opcode base.
Dwarf2File MakeDwarf2(bool little, uint32_t rowsOpcodeBase) {
  Dwarf2File f{Bytes(little), Bytes(little), Bytes(little)};
  // A location list of two ranges (addresses most significant byte first, lengths in the file's order).
  f.loc.U32(0xDEAD);
  f.loc.Address(0x1000).Address(0x1040).U16(1).U8(0x50);
  f.loc.Address(0x1040).Address(0x1080).U16(1).U8(0x51);
  f.loc.Address(0).Address(0);
  Bytes &line = f.line;
  f.asmLines = uint32_t(line.Size());
  LineProgram(line, 10, "start.asm", [](Bytes &b) {
    SetAddress(b, 0x100);
    b.U8(3).SLeb(4).U8(1);       // line 5 at 0x100
    b.U8(10 + 1 + 4 * 0x20 / 4); // not used: keeps the arithmetic plain
  });
  f.cLines = uint32_t(line.Size());
  LineProgram(line, 10, "main.c", [](Bytes &b) {
    SetAddress(b, 0x1000);
    b.U8(3).SLeb(2).U8(1); // line 3 at 0x1000
    b.U8(10 + 1 + 4 * 4);  // line 4 at 0x1004
  });
  f.rowLines = uint32_t(line.Size());
  LineProgram(line, rowsOpcodeBase, "lines.c", [](Bytes &b) {
    SetAddress(b, 0x380); // 300 rows of one file: two tables
    for (int i = 0; i < 300; ++i)
      b.U8(1);
    b.U8(0).ULeb(1).U8(1);
    SetAddress(b, 0x300);
    b.U8(2).ULeb(4); // advance the address
    b.U8(1);         // copy
    b.U8(3).SLeb(1); // advance the line
    b.U8(20);        // special
    b.U8(6);         // is-statement off
    b.U8(1);         // copy
  });

  Bytes &info = f.info;
  auto unit = [&](auto body) {
    size_t start = info.Size();
    info.U32(0).U16(2).U32(0).U8(4);
    body(uint32_t(start));
    info.U8(0);
    info.Patch32(start, uint32_t(info.Size() - start - 4));
  };
  unit([&](uint32_t start) {
    info.ULeb(A_UNIT_ASM)
        .Text("start.dbg")
        .Text("/src")
        .U32(f.asmLines)
        .Address(0x100)
        .Address(0x200)
        .ULeb(65);
    info.ULeb(A_LABEL).Text("First").Address(0x100);
    info.ULeb(A_LABEL).Text("Second").Address(0x180);
    // A DS.W variable as older assemblers typed it: a signed "int".
    uint32_t word = uint32_t(info.Size() - start);
    info.ULeb(A_BASE).Text("int").U8(2).U8(5);
    info.ULeb(A_VARIABLE).Text("CrcVal").U32(word).U8(5).U8(3).Address(0x2100);
  });
  unit([&](uint32_t start) {
    auto here = [&] { return uint32_t(info.Size() - start); };
    info.ULeb(A_UNIT).Text("main.c").Text("/src").U32(f.cLines).Address(0x1000).Address(0x1100).U8(1);
    uint32_t intType = here();
    info.ULeb(A_BASE).Text("int").U8(2).U8(5);
    info.ULeb(A_VARIABLE).Text("v").U32(intType).U8(5).U8(3).Address(0x2000);
    info.ULeb(A_VARIABLE).Text("x");
    size_t forward = info.Size();
    info.U32(0).U8(5).U8(3).Address(0x2004);
    info.ULeb(A_VARIABLE).Text("w");
    size_t aliased = info.Size();
    info.U32(0).U8(5).U8(3).Address(0x2008);
    info.Patch32(aliased, here());
    info.ULeb(A_TYPEDEF).Text("count_t").U32(intType);
    info.ULeb(A_PROCEDURE).Text("init").Address(0x1000).Address(0x1080).U32(intType);
    info.ULeb(A_VARIABLE_LIST).Text("r").U32(intType).U32(4);
    info.ULeb(A_VARIABLE).Text("table");
    size_t tableType = info.Size();
    info.U32(0).U8(5).U8(3).Address(0x2010);
    info.U8(0);
    uint32_t structType = here();
    info.Patch32(forward, structType);
    info.Patch32(tableType, structType);
    info.ULeb(A_STRUCT).Text("tab").U8(4);
    info.ULeb(A_MEMBER).Text("count").U32(intType).U8(2).U8(0x23).U8(0);
    info.ULeb(A_MEMBER).Text("next").U32(intType).U8(2).U8(0x23).U8(2);
    info.U8(0);
  });
  unit([&](uint32_t) {
    info.ULeb(A_UNIT).Text("lines.c").Text("").U32(f.rowLines).Address(0x300).Address(0x400).U8(1);
  });
  return f;
}

ElfBuilder Dwarf2Elf(bool little, uint32_t rowsOpcodeBase = 10) {
  Dwarf2File f = MakeDwarf2(little, rowsOpcodeBase);
  ElfBuilder elf(little);
  elf.machine = 53;
  elf.entry = 0x100;
  Bytes abbrev = Abbreviations();
  elf.AddSection(".debug_info", f.info.Data())
      .AddSection(".debug_abbrev", abbrev.Data())
      .AddSection(".debug_line", f.line.Data())
      .AddSection(".debug_loc", f.loc.Data());
  return elf;
}

// A file of more sections than the header's 16-bit fields count (an assembly of some 65,000 sections) keeps
// their count and the name table's number in section 0; the loader finds its sections all the same.
TEST_F(LoaderTest, ExtendedSectionNumbering) {
  ElfBuilder elf = Dwarf2Elf(false);
  elf.extendedNumbering = true;
  Segment code;
  code.vaddr = 0x100;
  code.data = std::vector<uint8_t>(0x100, 0xA7);
  elf.AddSegment(code);
  ASSERT_EQ(Load(Write("extended.abs", elf)), 1) << printed << shown;
  EXPECT_EQ(shown, "");
  EXPECT_EQ(Memory(0x100, 4), (std::vector<uint8_t>{0xA7, 0xA7, 0xA7, 0xA7}));
  ItemInfo procedure;
  ASSERT_EQ(table->GetProcedure(0x17F, &procedure), 1);
  EXPECT_STREQ(procedure.procedure->name, "First");
}

std::vector<std::pair<uint32_t, int32_t>> Rows(DescModule *m) {
  std::vector<std::pair<uint32_t, int32_t>> rows;
  for (DescLineTable *t = m ? m->lines : nullptr; t; t = t->next)
    for (int32_t i = 0; i < t->count; ++i)
      rows.emplace_back(t->addresses[i], t->lines[i]);
  return rows;
}

TEST_F(LoaderTest, Dwarf2UnitsInBothByteOrders) {
  for (bool little : {false, true}) {
    SCOPED_TRACE(little);
    ASSERT_EQ(Load(Write("d2.abs", Dwarf2Elf(little)), 2), 1) << printed << shown;
    EXPECT_EQ(shown, "");
    ItemInfo module;
    ASSERT_EQ(table->GetModuleNo(0, &module), 1);
    EXPECT_STREQ(module.module->name, "start.dbg");
    EXPECT_EQ(module.module->language, 1);

    // Labels without ends: each ends where the next begins, the last at the unit's end.
    ItemInfo procedure;
    ASSERT_EQ(table->GetProcedure(0x17F, &procedure), 1);
    EXPECT_STREQ(procedure.procedure->name, "First");
    EXPECT_EQ(procedure.procedure->low, 0x100u);
    EXPECT_EQ(procedure.procedure->high, 0x180u);
    ASSERT_EQ(table->GetProcedure(0x180, &procedure), 1);
    EXPECT_STREQ(procedure.procedure->name, "Second");
    EXPECT_EQ(procedure.procedure->high, 0x200u);

    // The assembler unit's lines name its debug listing, which is also its source file.
    char file[64] = "";
    int32_t lineNo = 0, column = 0;
    EXPECT_EQ(table->GetSourcePos(0x100, file, sizeof file, &lineNo, &column), 1);
    EXPECT_STREQ(file, "/src/start.dbg");
    EXPECT_EQ(lineNo, 4);
    FileLocDesc *source = nullptr;
    ASSERT_EQ(module.GetSourceFile(&source), 1);
    EXPECT_STREQ(source->name, "start.dbg");

    // The C unit: qualified paths and names.
    ItemInfo item;
    ASSERT_EQ(table->GetItem(0x1000, "main.c::v", &item), 1);
    EXPECT_STREQ(item.variable->name, "v");
    EXPECT_EQ(item.GetSize(), 2);
    EXPECT_EQ(SYM_ResolveType(item.type)->word, TE_SIGNED);
    // An assembler's variable has no sign, also where an older assembler called its word a signed int.
    ASSERT_EQ(table->GetItem(0x100, "start.dbg::CrcVal", &item), 1) << "CrcVal";
    EXPECT_EQ(item.GetSize(), 2);
    EXPECT_EQ(SYM_ResolveType(item.type)->word, TE_UNSIGNED);
    ASSERT_EQ(table->GetItem(0x300, "MAIN::v", &item), 1);
    EXPECT_STREQ(item.variable->name, "v");
    ASSERT_EQ(table->GetItem(0x1010, ":init", &item), 1);
    EXPECT_EQ(item.kind, IK_PROCEDURE);
    EXPECT_STREQ(item.procedure->name, "init");
    ASSERT_EQ(table->GetItem(0x1010, "main.c:init:table.count", &item), 1);
    char id[64];
    ASSERT_EQ(item.GetId(id, sizeof id), 1);
    EXPECT_STREQ(id, "main.c.init:table.count");
    Address at{};
    ASSERT_EQ(table->GetItem(0x1010, "main.c:init:table.next", &item), 1);
    ASSERT_EQ(item.GetAddress(&at), 1);
    EXPECT_EQ(at.address, 0x2012u);

    // A location list, kept in reverse order of reading.
    ASSERT_EQ(table->GetItem(0x1010, "main.c:init:r", &item), 1);
    DescLocation *l = item.variable->location;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->low, 0x1040u);
    EXPECT_EQ(l->high, 0x1080u);
    EXPECT_EQ(l->expression[0], 0x51);
    ASSERT_NE(l->next, nullptr);
    EXPECT_EQ(l->next->low, 0x1000u);
    EXPECT_EQ(l->next->expression[0], 0x50);

    // A type that follows its variable is filled in; a typedef is an alias of its type.
    ASSERT_EQ(table->GetItem(0x1000, "main.c::x", &item), 1);
    EXPECT_EQ(item.type->kind, TK_STRUCT);
    EXPECT_STREQ(item.type->name, "tab");
    EXPECT_EQ(item.GetSize(), 4);
    ASSERT_EQ(table->GetItem(0x1000, "main.c::w", &item), 1);
    EXPECT_EQ(item.type->kind, TK_ALIAS);
    EXPECT_STREQ(item.type->name, "count_t");
    EXPECT_EQ(item.GetSize(), 2);
    EXPECT_EQ(table->GetSourcePos(0x1004, file, sizeof file, &lineNo, &column), 1);
    EXPECT_STREQ(file, "main.c");
    EXPECT_EQ(lineNo, 3);
    EXPECT_EQ(column, -1);
  }
}

TEST_F(LoaderTest, Dwarf2OpcodeBasesAddRows) {
  using Rowlist = std::vector<std::pair<uint32_t, int32_t>>;
  struct Case {
    uint32_t base;
    Rowlist rows;
  };
  const Case cases[] = {
      {10, {{0x304, 1}, {0x306, 4}, {0x306, 4}}},
      {9, {{0x304, 1}, {0x304, 1}, {0x304, 2}, {0x306, 5}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base);
    ASSERT_EQ(Load(Write("rows.abs", Dwarf2Elf(false, c.base)), 2), 1);
    ItemInfo module;
    ASSERT_EQ(table->GetModule("lines.c", &module), 1);
    table->LoadItem(&module);
    Rowlist rows = Rows(module.module);
    ASSERT_GE(rows.size(), 300u);
    EXPECT_EQ(rows.front(), (std::pair<uint32_t, int32_t>{0x380, 1}));
    EXPECT_EQ(Rowlist(rows.begin() + 300, rows.end()), c.rows);
    // 300 rows of one file: a full table of 256, then a second one of the same file name.
    ASSERT_NE(module.module->lines, nullptr);
    ASSERT_NE(module.module->lines->next, nullptr);
    EXPECT_EQ(module.module->lines->count, 256);
    EXPECT_EQ(module.module->lines->next->count, int32_t(44 + c.rows.size())); // the later rows join it
    EXPECT_STREQ(module.module->lines->next->fileName, "lines.c");
    EXPECT_EQ(shown, "");
  }
}

// Bit fields as DWARF 2 places them: the offset counts from the most significant bit of a storage unit of
// the member's byte size (its type's when it has none), at the member's location. On the HC08 machine (71,
// sdcc's) a unit of two bytes holds its least significant byte first; elsewhere the most significant.
// Writes change only the bytes that hold the field.
TEST_F(LoaderTest, Dwarf2BitFieldsCountFromTheUnitsMostSignificantBit) {
  enum { U = 1, BASE, VARIABLE, STRUCT, FIELD, UNSIZED };
  Bytes abbrev;
  auto entry = [&](uint32_t code, uint32_t tag, bool children, std::vector<std::pair<int, int>> pairs) {
    abbrev.Abbreviation(code, tag, children, pairs);
  };
  entry(U, 17, true, {{3, 8}, {17, 1}, {18, 1}, {19, 11}});
  entry(BASE, 36, false, {{3, 8}, {11, 11}, {62, 11}});
  entry(VARIABLE, 52, false, {{3, 8}, {73, 19}, {2, 10}});
  entry(STRUCT, 19, true, {{3, 8}, {11, 11}});
  // name, byte size, bit offset, bit size, member location, type
  entry(FIELD, 13, false, {{3, 8}, {11, 11}, {12, 11}, {13, 11}, {56, 10}, {73, 19}});
  entry(UNSIZED, 13, false, {{3, 8}, {12, 11}, {13, 11}, {56, 10}, {73, 19}});
  abbrev.U8(0);
  Bytes info;
  info.U32(0).U16(2).U32(0).U8(4);
  info.ULeb(U).Text("bits.c").Address(0x1000).Address(0x1100).U8(1);
  uint32_t byte = uint32_t(info.Size());
  info.ULeb(BASE).Text("unsigned char").U8(1).U8(8);
  uint32_t word = uint32_t(info.Size());
  info.ULeb(BASE).Text("unsigned int").U8(2).U8(7);
  uint32_t signedByte = uint32_t(info.Size());
  info.ULeb(BASE).Text("signed char").U8(1).U8(6);
  uint32_t structure = uint32_t(info.Size());
  info.ULeb(STRUCT).Text("bits").U8(8);
  auto field = [&](const char *name, uint32_t unit, uint32_t offset, uint32_t size, uint32_t at,
                   uint32_t type) {
    info.ULeb(unit ? FIELD : UNSIZED).Text(name);
    if (unit)
      info.U8(unit);
    info.U8(offset).U8(size).U8(2).U8(0x23).U8(at).U32(type);
  };
  field("f1", 1, 7, 1, 0, byte);
  field("f3", 1, 4, 3, 0, byte);
  field("f4", 1, 0, 4, 0, byte);
  field("f8", 1, 0, 8, 1, word); // a 2-byte type in a unit of one byte
  field("sm", 1, 0, 5, 2, signedByte);
  field("g", 2, 4, 12, 3, word);
  field("n", 0, 1, 3, 5, byte); // the unit is its type, one byte
  field("bad", 1, 6, 4, 6, byte);
  info.U8(0);
  info.ULeb(VARIABLE).Text("S").U32(structure).U8(5).U8(3).Address(0x2000);
  info.U8(0);
  info.Patch32(0, uint32_t(info.Size() - 4));

  for (uint32_t machine : {71u, 53u}) {
    SCOPED_TRACE(machine);
    ElfBuilder elf;
    elf.machine = machine;
    elf.AddSection(".debug_info", info.Data()).AddSection(".debug_abbrev", abbrev.Data());
    ASSERT_EQ(Load(Write("bits.abs", elf), 2), 1) << printed << shown;
    const std::vector<uint8_t> memory = {0x9B, 0xC8, 0xCF, 0xBC, 0x0A, 0x5A, 0xFF, 0x77};
    ASSERT_EQ(target->WriteBlock(0x2000, 0, memory.data(), uint32_t(memory.size()), 0), 1);
    auto value = [&](const char *name, ItemValue &v) {
      ItemInfo item;
      if (!table->GetItem(0x1000, (std::string("S.") + name).c_str(), &item))
        return -1;
      return item.ReadValue(&v);
    };
    struct Case {
      const char *name;
      int32_t value;
    } cases[] = {{"f1", 1},   {"f3", 5},  {"f4", 9},
                 {"f8", 200}, {"sm", -7}, {"g", machine == 71 ? 0xABC : 0xC0A},
                 {"n", 5}};
    for (const Case &c : cases) {
      ItemValue v{};
      EXPECT_EQ(value(c.name, v), 1) << c.name;
      EXPECT_EQ(v.integer, c.value) << c.name;
    }
    ItemValue v{};
    EXPECT_EQ(value("bad", v), 0); // four bits from bit 6 of one byte

    struct Write {
      const char *name;
      int32_t value;
      std::vector<uint8_t> memory;
    } writes[] = {
        {"f3", 2, {0x95, 0xC8, 0xCF, 0xBC, 0x0A, 0x5A, 0xFF, 0x77}},
        {"f8", 0x12, {0x95, 0x12, 0xCF, 0xBC, 0x0A, 0x5A, 0xFF, 0x77}},
        {"sm", 3, {0x95, 0x12, 0x1F, 0xBC, 0x0A, 0x5A, 0xFF, 0x77}},
        {"g", 0x123,
         machine == 71 ? std::vector<uint8_t>{0x95, 0x12, 0x1F, 0x23, 0x01, 0x5A, 0xFF, 0x77}
                       : std::vector<uint8_t>{0x95, 0x12, 0x1F, 0xB1, 0x23, 0x5A, 0xFF, 0x77}},
    };
    for (const Write &w : writes) {
      ItemInfo item;
      ASSERT_EQ(table->GetItem(0x1000, (std::string("S.") + w.name).c_str(), &item), 1);
      EXPECT_EQ(item.WriteValue(ItemValue{0, w.value, 0}), 1) << w.name;
      EXPECT_EQ(Memory(0x2000, 8), w.memory) << w.name;
      ItemValue back{};
      EXPECT_EQ(value(w.name, back), 1);
      EXPECT_EQ(back.integer, w.value) << w.name;
    }
  }
}

// Lexical blocks nest their locals in the procedure's: a name is the local of the innermost block that
// holds the program counter, then the procedure's own; a walk of the procedure's variables shows those
// seen at its frame's counter. Array bounds of the data forms are unsigned (0xFFFFFFFF is no -1), of
// DW_FORM_sdata signed. 8-byte integers are read and written whole. A unit without children (sdcc's for a
// file that declares nothing of its own) is no damage.
TEST_F(LoaderTest, Dwarf2BlocksBoundsAndLongLongs) {
  enum { U = 1, EMPTY, BASE, VARIABLE, PROCEDURE, BLOCK, ARRAY, RANGE, SIGNED_RANGE };
  Bytes abbrev;
  auto entry = [&](uint32_t code, uint32_t tag, bool children, std::vector<std::pair<int, int>> pairs) {
    abbrev.Abbreviation(code, tag, children, pairs);
  };
  entry(U, 17, true, {{3, 8}, {17, 1}, {18, 1}, {19, 11}});
  entry(EMPTY, 17, false, {{3, 8}, {19, 11}});
  entry(BASE, 36, false, {{3, 8}, {11, 11}, {62, 11}});
  entry(VARIABLE, 52, false, {{3, 8}, {73, 19}, {2, 10}});
  entry(PROCEDURE, 46, true, {{3, 8}, {17, 1}, {18, 1}});
  entry(BLOCK, 11, true, {{17, 1}, {18, 1}});
  entry(ARRAY, 1, true, {{73, 19}});
  entry(RANGE, 33, false, {{47, 6}});
  entry(SIGNED_RANGE, 33, false, {{47, 13}});
  abbrev.U8(0);
  Bytes info;
  info.U32(0).U16(2).U32(0).U8(4);
  info.ULeb(U).Text("blocks.c").Address(0x1000).Address(0x1100).U8(1);
  uint32_t integer = uint32_t(info.Size());
  info.ULeb(BASE).Text("int").U8(2).U8(5);
  uint32_t longLong = uint32_t(info.Size());
  info.ULeb(BASE).Text("long long").U8(8).U8(5);
  uint32_t unsignedLongLong = uint32_t(info.Size());
  info.ULeb(BASE).Text("unsigned long long").U8(8).U8(7);
  auto variable = [&](const char *name, uint32_t type, uint32_t at) {
    info.ULeb(VARIABLE).Text(name).U32(type).U8(5).U8(3).Address(at);
  };
  info.ULeb(PROCEDURE).Text("work").Address(0x1000).Address(0x1040);
  info.ULeb(BLOCK).Address(0x1010).Address(0x1030);
  variable("v", integer, 0x2002);
  info.ULeb(BLOCK).Address(0x1014).Address(0x1018);
  variable("v", integer, 0x2004);
  variable("inner", integer, 0x2006);
  info.U8(0);
  info.U8(0);
  variable("v", integer, 0x2000);
  variable("w", integer, 0x2008);
  info.U8(0);
  uint32_t open = uint32_t(info.Size());
  info.ULeb(ARRAY).U32(integer);
  info.ULeb(RANGE).U32(0xFFFFFFFF);
  info.U8(0);
  uint32_t empty = uint32_t(info.Size());
  info.ULeb(ARRAY).U32(integer);
  info.ULeb(SIGNED_RANGE).SLeb(-1);
  info.U8(0);
  variable("tail", open, 0x2100);
  variable("none", empty, 0x2200);
  variable("ll", longLong, 0x2010);
  variable("ull", unsignedLongLong, 0x2018);
  info.U8(0);
  info.Patch32(0, uint32_t(info.Size() - 4));
  size_t second = info.Size();
  info.U32(0).U16(2).U32(0).U8(4);
  info.ULeb(EMPTY).Text("decl.c").U8(1);
  info.Patch32(second, uint32_t(info.Size() - second - 4));

  ElfBuilder elf;
  elf.machine = 71;
  elf.entry = 0x1000;
  Segment code; // loaded, so that the target has the processor's plug-in and its call frames
  code.vaddr = 0x1000;
  code.data = std::vector<uint8_t>(0x40, 0x9D);
  elf.AddSegment(code);
  elf.AddSection(".debug_info", info.Data()).AddSection(".debug_abbrev", abbrev.Data());
  ASSERT_EQ(Load(Write("blocks.abs", elf)), 1) << printed << shown;
  EXPECT_EQ(shown, "");
  ItemInfo module;
  EXPECT_EQ(table->GetModule("decl.c", &module), 1);

  struct Case {
    uint32_t pc;
    const char *name;
    uint32_t address; // 0: not seen there
  } cases[] = {{0x1000, "v", 0x2000}, {0x1010, "v", 0x2002}, {0x1014, "v", 0x2004}, {0x1018, "v", 0x2002},
               {0x1030, "v", 0x2000}, {0x1014, "w", 0x2008}, {0x1014, "inner", 0x2006}, {0x1010, "inner", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pc) + " " + c.name);
    ItemInfo item;
    Address at{};
    EXPECT_EQ(table->GetItem(c.pc, c.name, &item) && item.GetAddress(&at), c.address != 0);
    EXPECT_EQ(at.address, c.address);
    EXPECT_EQ(table->GetLocalVariable(c.pc, c.name, &item) && item.GetAddress(&at), c.address != 0);
    EXPECT_EQ(at.address, c.address);
  }
  // The procedure's variables at its frame's counter: one v, the innermost.
  ASSERT_EQ(target->SetPC(0x1015), 1);
  ItemInfo procedure, local;
  ASSERT_EQ(table->GetProcedure(0x1015, &procedure), 1);
  procedure.SetCallFrame(table->GetCallFrame(0));
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (int more = procedure.GetFirstChild(IK_VARIABLE, &local); more; more = local.GetNextItem()) {
    Address at{};
    local.GetAddress(&at);
    seen.push_back({local.name, at.address});
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{{"v", 0x2004}, {"inner", 0x2006}, {"w", 0x2008}}));

  // Bounds: an open array reaches as far as its index does; an empty one refuses every index.
  ItemInfo item;
  Address at{};
  ASSERT_EQ(table->GetItem(0x1000, "tail.100000", &item), 1);
  ASSERT_EQ(item.GetAddress(&at), 1);
  EXPECT_EQ(at.address, 0x2100u + 200000u);
  EXPECT_EQ(item.dimension->upper, 0xFFFFFFFF);
  EXPECT_EQ(table->GetItem(0x1000, "tail.-1", &item), 0);
  EXPECT_EQ(table->LookupFault(), "the index -1 is out of the range 0..4294967295");
  EXPECT_EQ(table->GetItem(0x1000, "none.0", &item), 0);
  EXPECT_EQ(table->LookupFault(), "the index 0 is out of the range 0..-1");

  // long long and unsigned long long, most significant byte first.
  const std::vector<uint8_t> memory = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                                       0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05};
  ASSERT_EQ(target->WriteBlock(0x2010, 0, memory.data(), uint32_t(memory.size()), 0), 1);
  char text[64];
  ItemValue value{};
  ASSERT_EQ(table->GetItem(0x1000, "ll", &item), 1);
  ASSERT_EQ(item.ReadValue(&value), 1);
  EXPECT_EQ(value.isWide, 1);
  EXPECT_EQ(value.wide, -2);
  ASSERT_EQ(item.ReadValueString(text, sizeof text), 1);
  EXPECT_STREQ(text, "-2");
  ASSERT_EQ(item.WriteValueString("-81985529216486896"), 1);
  EXPECT_EQ(Memory(0x2010, 8), (std::vector<uint8_t>{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}));
  EXPECT_EQ(item.WriteValueString("9223372036854775808"), 0); // beyond a long long
  ASSERT_EQ(table->GetItem(0x1000, "ull", &item), 1);
  ASSERT_EQ(item.ReadValueString(text, sizeof text), 1);
  EXPECT_STREQ(text, "9223372036854775813");
  ASSERT_EQ(item.WriteValue(ItemValue{0, -1, 0}), 1); // 32 bits of an unsigned value: no sign to extend
  EXPECT_EQ(Memory(0x2018, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A program without debug information (sdcc without --debug) is whole: LOAD says that it has none and how
// to get it, not that the file is damaged. Without a symbol table nothing of it is named.
TEST_F(LoaderTest, AProgramWithoutDebugInformationSaysSo) {
  ElfBuilder elf;
  elf.machine = 71;
  elf.entry = 0xE000;
  Segment code;
  code.vaddr = 0xE000;
  code.data = {0x9D, 0x9D};
  elf.AddSegment(code);
  ASSERT_EQ(Load(Write("plain.elf", elf)), 1) << printed << shown;
  EXPECT_EQ(Count(shown, "debug information"), 1u) << shown;
  EXPECT_EQ(Count(shown, kWarning), 0u) << shown;
  EXPECT_NE(shown.find("plain.elf has no debug information, so its types, locals and source lines are not "
                       "known: compile every file with sdcc's --debug --out-fmt-elf, and link with them too"),
            std::string::npos)
      << shown;
}

TEST_F(LoaderTest, DamagedDwarf2GivesTheWarning) {
  struct Case {
    const char *name;
    void (*damage)(Dwarf2File &, Bytes &abbrev);
    bool modules; // the build succeeds; the damage shows when the details are read
  };
  const Case cases[] = {
      {"unit length past the section", [](Dwarf2File &f, Bytes &) { f.info.Patch32(0, 0xFFFFFFF0); }, false},
      {"unknown abbreviation",
       [](Dwarf2File &f, Bytes &) {
         std::vector<uint8_t> bytes = f.info.Data();
         bytes[11] = 0x7F;
         f.info = Bytes();
         f.info.Raw(bytes);
       },
       false},
      {"unit without its compile unit",
       [](Dwarf2File &, Bytes &a) {
         a = Bytes();
         a.U8(0);
       },
       false},
      {"zero line range",
       [](Dwarf2File &f, Bytes &) {
         // The first line program's line range byte: length 4, version 2, header length 4, three bytes.
         std::vector<uint8_t> bytes = f.line.Data();
         bytes[f.asmLines + 13] = 0;
         f.line = Bytes();
         f.line.Raw(bytes);
       },
       true},
      {"cut unit",
       [](Dwarf2File &f, Bytes &) {
         std::vector<uint8_t> b = f.info.Data();
         b.resize(30);
         f.info = Bytes();
         f.info.Raw(b);
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dwarf2File f = MakeDwarf2(false, 10);
    Bytes abbrev = Abbreviations();
    c.damage(f, abbrev);
    ElfBuilder elf(false);
    elf.AddSection(".debug_info", f.info.Data()).AddSection(".debug_abbrev", abbrev.Data());
    elf.AddSection(".debug_line", f.line.Data());
    ASSERT_EQ(Load(Write("bad.abs", elf), 2), 1);
    if (c.modules) {
      ItemInfo module;
      ASSERT_EQ(table->GetModuleNo(0, &module), 1);
      testing::internal::CaptureStderr();
      table->LoadItem(&module);
      table->LoadItem(&module);
      shown += testing::internal::GetCapturedStderr();
    } else {
      EXPECT_EQ(table->modules, nullptr);
    }
    EXPECT_EQ(Count(shown, kWarning), 1u) << shown;
  }
}

// A line program whose address advance runs past 32 bits (a damaged file) puts a row below its procedure:
// through the headless driver, LOAD warns once about the rows outside the program's code, and main's
// statements are only the rows within it. Two units (C units without a range, as sdcc writes them), each
// with such a row.
TEST(DamagedLineRows, OutsideTheirProcedureAreNoStatements) {
  Bytes line, info;
  uint32_t mainLines = uint32_t(line.Size());
  LineProgram(line, 10, "main.c", [](Bytes &b) {
    SetAddress(b, 0xC000);
    b.U8(3).SLeb(1).U8(1);            // line 2 at 0xC000
    b.U8(10 + 1 + 4 * 2);             // line 3 at 0xC002
    b.U8(2).ULeb(0xFFFFFFF0).U8(1);   // the advance wraps: line 3 again at 0xBFF2
    b.U8(3).SLeb(1).U8(2).ULeb(0x12); // line 4 at 0xC004
    b.U8(1);
  });
  uint32_t utilLines = uint32_t(line.Size());
  LineProgram(line, 10, "util.c", [](Bytes &b) {
    SetAddress(b, 0xC006);
    b.U8(3).SLeb(9).U8(1);          // line 10 at 0xC006
    b.U8(2).ULeb(0xFFFFFF00).U8(1); // at 0xBF06
  });
  auto unit = [&](const char *name, uint32_t lines, const char *procedure, uint32_t low, uint32_t high) {
    size_t start = info.Size();
    info.U32(0).U16(2).U32(0).U8(4);
    info.ULeb(A_UNIT_PLAIN).Text(name).U32(lines).U8(1);
    info.ULeb(A_PROCEDURE).Text(procedure).Address(low).Address(high).U32(0);
    info.U8(0).U8(0);
    info.Patch32(start, uint32_t(info.Size() - start - 4));
  };
  unit("main.c", mainLines, "main", 0xC000, 0xC006);
  unit("util.c", utilLines, "util", 0xC006, 0xC008);
  ElfBuilder elf(false);
  elf.machine = 53;
  elf.entry = 0xC000;
  Segment code;
  code.vaddr = code.paddr = 0xC000;
  code.data = std::vector<uint8_t>(8, 0xA7);
  elf.AddSegment(code);
  elf.AddSection(".debug_info", info.Data())
      .AddSection(".debug_abbrev", Abbreviations().Data())
      .AddSection(".debug_line", line.Data());
  loadertest::DriverRoad road;
  elf.Write(road.work / "rows.abs");
  testsupport::RunResult run = road.Play("rows.cmd", "SET faketarget\nLOAD rows.abs\nBS main{1}\nBS main{2}\n"
                                                     "BS main{-1} T\nBS util{1}\nBS util{-1}\nBD\n");
  std::string shown = run.out + run.err;
  const std::string warning = "ELF Loader: Warning: the line information of main.c names addresses outside "
                              "its code (2 in all, the first at 0xBFF2): the file is damaged; a procedure's "
                              "statements are only the rows within it";
  EXPECT_NE(shown.find(warning), std::string::npos) << shown;
  EXPECT_EQ(shown.find(warning), shown.rfind(warning)) << shown;
  // main{1} and main{2} are its second and third rows within it; main{-1} its last, which main{2} holds;
  // util{-1} its one statement, which has no second.
  EXPECT_NE(run.out.find("!BD\nmain 0xc002 P\nmain 0xc004 P\nutil 0xc006 P\n"), std::string::npos) << shown;
  EXPECT_NE(
      shown.find("Error: util{1} names no statement: util has the one row {0}, or {-1} counted from its end"),
      std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Line 5 Column 14, file rows.cmd: Error: a breakpoint already exist at this address"),
            std::string::npos)
      << shown;
}

// ---- DWARF 1 ----

struct Dwarf1File {
  Bytes debug, line;
};

// One unit "m.c" with the variables i (int), pp (pointer to pointer to char), e (enumeration A=0, B=1),
// b (a structure of two bit fields), and three line entries.
Dwarf1File MakeDwarf1(bool little, bool siblingLoop = false) {
  Dwarf1File f{Bytes(little), Bytes(little)};
  Bytes &d = f.debug;
  auto entry = [&](uint32_t tag, auto attributes) {
    size_t start = d.Size();
    d.U32(0).U16(tag);
    attributes(start);
    d.Patch32(start, uint32_t(d.Size() - start));
    return start;
  };
  size_t sibling = 0;
  entry(0x0011, [&](size_t) {
    d.U16(0x0012);
    sibling = d.Size();
    d.U32(0);
    d.U16(0x0038).Text("m.c").U16(0x0106).U32(0).U16(0x0136).U32(1).U16(0x01B8).Text("/d");
  });
  entry(0x0007,
        [&](size_t) { d.U16(0x0038).Text("i").U16(0x0055).U16(7).U16(0x0023).U16(5).U8(3).Address(0x2000); });
  entry(0x0007, [&](size_t self) {
    if (siblingLoop)
      d.U16(0x0012).U32(uint32_t(self));
    d.U16(0x0038).Text("pp").U16(0x0063).U16(4).U8(1).U8(1).U16(1);
  });
  size_t enumeration = entry(
      0x0004, [&](size_t) { d.U16(0x0038).Text("E").U16(0x00F4).U32(12).U32(0).Text("A").U32(1).Text("B"); });
  entry(0x0007, [&](size_t) { d.U16(0x0038).Text("e").U16(0x0072).U32(uint32_t(enumeration)); });
  // A structure of two bit fields of one byte at offset 0: hi with its unit's size, lo with its type's.
  size_t structureSibling = 0;
  size_t structure = entry(0x0013, [&](size_t) {
    d.U16(0x0012);
    structureSibling = d.Size();
    d.U32(0).U16(0x0038).Text("bits").U16(0x00B6).U32(1);
  });
  auto member = [&](const char *name, bool sized, uint32_t offset) {
    entry(0x000D, [&](size_t) {
      d.U16(0x0038).Text(name).U16(0x0055).U16(3);
      if (sized)
        d.U16(0x00B6).U32(1);
      d.U16(0x00C5).U16(offset).U16(0x00D6).U32(3).U16(0x0023).U16(6).U8(4).U32(0).U8(7);
    });
  };
  member("hi", true, 0);
  member("lo", false, 5);
  d.Patch32(structureSibling, uint32_t(d.Size()));
  entry(0x0007, [&](size_t) {
    d.U16(0x0038).Text("b").U16(0x0072).U32(uint32_t(structure));
    d.U16(0x0023).U16(5).U8(3).Address(0x2100);
  });
  d.U32(4);
  d.Patch32(sibling, uint32_t(d.Size()));
  f.line.U32(8 + 3 * 10).U32(0x1000);
  for (uint32_t i = 0; i < 3; ++i)
    f.line.U32(10 + i).U16(0xFFFF).U32(4 * i);
  return f;
}

ElfBuilder Dwarf1Elf(bool little, uint32_t machine, bool siblingLoop = false) {
  Dwarf1File f = MakeDwarf1(little, siblingLoop);
  ElfBuilder elf(little);
  elf.machine = machine;
  elf.AddSection(".debug", f.debug.Data()).AddSection(".line", f.line.Data());
  return elf;
}

TEST_F(LoaderTest, Dwarf1Units) {
  for (bool little : {false, true}) {
    SCOPED_TRACE(little);
    ASSERT_EQ(Load(Write("d1.abs", Dwarf1Elf(little, 53)), 2), 1) << printed;
    EXPECT_EQ(shown, "");
    ItemInfo item;
    ASSERT_EQ(table->GetGlobalVariable("i", &item), 1);
    EXPECT_STREQ(item.type->name, "int");
    EXPECT_EQ(item.GetSize(), 2);
    Address at{};
    ASSERT_EQ(item.GetAddress(&at), 1);
    EXPECT_EQ(at.address, 0x2000u);
    EXPECT_EQ(item.module->language, 3);

    ASSERT_EQ(table->GetGlobalVariable("pp", &item), 1);
    ASSERT_EQ(item.type->kind, TK_POINTER);
    DescType *inner = item.type->Referenced();
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->kind, TK_POINTER);
    ASSERT_NE(inner->Referenced(), nullptr);
    EXPECT_STREQ(inner->Referenced()->name, "char");

    // Bit offsets count from the unit's most significant bit: 0xA3 holds hi 5 and lo 3.
    const uint8_t bits = 0xA3;
    ASSERT_EQ(target->WriteBlock(0x2100, 0, &bits, 1, 0), 1);
    for (auto [name, value] : {std::pair<const char *, int32_t>{"b.hi", 5}, {"b.lo", 3}}) {
      ItemValue read{};
      ASSERT_EQ(table->GetItem(0x1000, name, &item), 1) << name;
      EXPECT_EQ(item.ReadValue(&read), 1) << name;
      EXPECT_EQ(read.integer, value) << name;
    }

    ASSERT_EQ(table->GetGlobalVariable("e", &item), 1);
    ASSERT_EQ(item.type->kind, TK_ENUM);
    auto *first = reinterpret_cast<DescEnumerator *>(item.type->word);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "B");
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->name, "A");

    // Three line entries give two rows, in the file of the directory and the unit's name.
    EXPECT_EQ(Rows(item.module), (std::vector<std::pair<uint32_t, int32_t>>{{0x1000, 10}, {0x1004, 11}}));
    EXPECT_STREQ(item.module->lines->fileName, "/d/m.c");
  }
  ASSERT_EQ(Load(Write("d1.abs", Dwarf1Elf(false, 4)), 2), 1);
  ItemInfo item;
  ASSERT_EQ(table->GetGlobalVariable("i", &item), 1);
  EXPECT_EQ(item.GetSize(), 4);
}

TEST_F(LoaderTest, Dwarf1SiblingThatDoesNotMoveForward) {
  ASSERT_EQ(Load(Write("loop.abs", Dwarf1Elf(false, 53, true)), 2), 1);
  ItemInfo module;
  ASSERT_EQ(table->GetModuleNo(0, &module), 1);
  testing::internal::CaptureStderr();
  table->LoadItem(&module);
  std::string boxes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(boxes, kWarning), 1u);

  // A unit whose own sibling points back fails the build.
  Dwarf1File f = MakeDwarf1(false);
  f.debug.Patch32(8, 0);
  ElfBuilder elf(false);
  elf.AddSection(".debug", f.debug.Data());
  ASSERT_EQ(Load(Write("unitloop.abs", elf), 2), 1);
  EXPECT_EQ(table->modules, nullptr);
  EXPECT_EQ(Count(shown, kWarning), 1u);
}

} // namespace

namespace {

// Every byte of the DWARF fixtures damaged in turn: the load and the reading of every module and item end
// without a crash.
TEST_F(LoaderTest, EveryDebugByteDamagedInTurn) {
  for (const std::string &whole : {Dwarf2Elf(false).Build(), Dwarf1Elf(true, 53).Build()}) {
    for (size_t i = 52; i < whole.size(); ++i) {
      std::string damaged = whole;
      damaged[i] = char(~damaged[i]);
      if (!Load(File("flip.abs", damaged), 2))
        continue;
      testing::internal::CaptureStderr();
      ItemInfo module, item;
      for (int n = 0; table->GetModuleNo(n, &module); ++n) {
        table->LoadItem(&module);
        for (ItemInfo *parent : {&module}) {
          for (int ok = parent->GetFirstChild(IK_VARIABLE, &item); ok; ok = item.GetNextItem()) {
            char text[128];
            item.GetTypeName(text, sizeof text);
            item.GetSize();
          }
        }
      }
      table->GetItem(0x1010, "main.c:init:table.count", &item);
      testing::internal::GetCapturedStderr();
    }
  }
}

} // namespace
