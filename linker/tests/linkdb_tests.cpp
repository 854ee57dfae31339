// The link database: its tables, the import of inputs with the resolution of names defined more than once,
// units and common units, placements, lookups and iterations, and the reading of inputs along -L.
#include "link_fixture.h"
#include "linker/linkdb.h"
#include "linker/phases.h"
#include "linker/sections.h"

namespace {

using namespace objgen;
using Lines = std::vector<std::string>;

// The expected buckets are the sum of the characters taken modulo 3989. "main" gives 109 + 97 +
// 105 + 110 = 421, below the modulus, so it stays as it is.
TEST(LinkTables, GlobalBuckets) {
  struct Case {
    std::string name;
    uint32_t bucket;
  };
  // "\xFF" counts as -1, which read unsigned is 4294967295, and modulo 3989 that leaves 3017.
  // "\x80" followed by "A" sums to -128 + 65 = -63, which leaves 2955; its two literals stay apart
  // because A is a hexadecimal digit and would join the escape. The last name is 65 times '='
  // (3965) and one character of 24, exactly 3989, so it wraps to bucket 0.
  const Case cases[] = {
      {"A", 65},
      {"main", 421},
      {"", 0},
      // Bytes above 0x7F count negative; the sum is read unsigned.
      {"\xFF", 3017},
      {"\x80"
       "A",
       2955},
      {std::string(3989 / 61, '=') + std::string(3989 % 61 ? 1 : 0, static_cast<char>(3989 % 61)), 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LK_GlobalBucket(c.name), c.bucket) << c.name;
}

// The expected counts climb in fixed steps: the largest step that is at most half the symbol
// count, never below 59 and never above 3989. The cases sit on the edges of the steps.
TEST(LinkTables, LocalBucketCounts) {
  struct Case {
    uint32_t symbols;
    uint32_t buckets;
  };
  // 225 symbols halve to 112, short of 113, so 59 remains; 226 reach 113. At the top, 7977 halve
  // to 3988 and stay at 3671, while 7978 reach 3989, which 100000 symbols do not exceed.
  const Case cases[] = {{0, 59},      {117, 59},    {118, 59},    {225, 59},     {226, 113},
                        {302, 151},   {626, 313},   {1226, 613},  {2458, 1229},  {4678, 2339},
                        {7342, 3671}, {7977, 3671}, {7978, 3989}, {100000, 3989}};
  for (const Case &c : cases)
    EXPECT_EQ(LK_LocalBucketCount(c.symbols), c.buckets) << c.symbols;
}

// The tests build object files in memory, write them into the test's folder, read them and then
// look into the link database. Inputs get their file index from 0 in the order they are read, and
// each library member takes an index of its own; the checks on fileIndex, LINK_InputData and
// LINK_FindUnit depend on that order.
class LinkDbTest : public LinkTest {
protected:
  // An input with a code section (index 3) and a data section (index 4), their section symbols (1, 2) and
  // the symbols the case adds.
  static std::string Input(const std::function<void(ElfObject &)> &add, char producer = 'C',
                           uint16_t machine = CORLA) {
    ElfObject o;
    o.producer = producer;
    o.machine = machine;
    o.Code("CODE", std::string(16, '\x01'));
    o.Data("DATA", std::string(16, '\x02'));
    // The section symbols go in before the case's symbols, so these start at symbol number 3.
    // Tests that look a local up by its number, or that count on the section symbol coming first
    // among equal values, break if this order changes.
    o.SectionSymbol(3);
    o.SectionSymbol(4);
    add(o);
    return o.Build();
  }
  // Reads the files as NAMES entries; answers the OR of the read answers' failures.
  int32_t Read(const Lines &names) {
    // Collects two kinds of failure: the bits that the reader stores in its answers, and a 1 for a
    // result that means failed, damaged or check failed. Other results, such as the end of a
    // library, count as success. Reading goes on after a failure, so later files still get in.
    int32_t failed = 0;
    for (const std::string &name : names) {
      int32_t answers = 0;
      int32_t result = LINK_ReadInput(name, &answers);
      failed |= answers | (result == LINK_READ_FAILED || result == LINK_READ_DAMAGED ||
                           result == LINK_READ_CHECK_FAILED);
    }
    return failed;
  }
  static std::string FileOf(const LinkObject *object) {
    std::string name;
    ELF_FileNameOf(object->fileIndex, name);
    return name;
  }
};

TEST_F(LinkDbTest, ImportedObjectsWithTheirKindsPlacementsAndLists) {
  WriteBytes("a.o", Input([](ElfObject &o) {
               o.Sym("helper", FUNC, LOCAL, 3, 8, 4);   // 3
               o.Sym("main", FUNC, GLOBAL, 3, 0, 8);    // 4
               o.Sym("table", OBJECT, GLOBAL, 4, 4, 4); // 5
               o.Sym("count", OBJECT, GLOBAL, 4, 0, 2); // 6
               o.Sym("ext", NOTYPE, GLOBAL, SHN_UNDEF); // 7
             }));
  ASSERT_EQ(Read({"a.o"}), 0) << sink.output;
  EXPECT_EQ(Messages(), Lines{});
  // The progress text goes to the same sink but is no message: Messages() is empty although the
  // output holds this line.
  EXPECT_NE(sink.output.find("Reading file 'a.o'"), std::string::npos);

  LinkObject *main = LK_LO_Find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->kind, SYMKIND_FUNCTION);
  EXPECT_EQ(main->binding, 1);
  EXPECT_EQ(main->fileIndex, 0);
  // Built objects have their first added section at index 3, so CODE is 3 and DATA is 4 in objects
  // made by Input.
  EXPECT_EQ(main->sectionIndex, 3);
  EXPECT_EQ(main->size, 8u);
  int32_t code = -1;
  ASSERT_EQ(SECT_Find("CODE", code), SECT_OK);
  EXPECT_EQ(main->placement, code);
  EXPECT_EQ(SECT_Kind(code), KIND_CODE);
  EXPECT_EQ(LK_LO_Find("table")->kind, SYMKIND_IDATA);
  EXPECT_EQ(LK_LO_Find("helper"), nullptr); // locals stay out of the global table
  EXPECT_TRUE(LK_LO_Find("ext")->IsUndefined());

  // The input's list: by section index, then value; undefined last.
  LinkData *data = LINK_InputData(0);
  // The input has eight symbols with the null symbol, far below the 226 at which the local table
  // grows past 59 buckets.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->bucketCount, 59u);
  Lines order;
  for (LinkObject *o : data->Objects())
    order.push_back(o->name);
  // CODE and main both have value 0 in section 3, and DATA and count both have value 0 in section
  // 4. Ties keep the order of the symbol table, so the section symbols, being numbers 1 and 2,
  // come before the objects at the start of their sections.
  EXPECT_EQ(order, (Lines{"CODE", "main", "helper", "DATA", "count", "table", "ext"}));
  // The second argument is the symbol's number in its input, which is how a local is reached that
  // the global table does not hold. The form "file:name" finds it by name, and the file part
  // matches without regard to case.
  EXPECT_EQ(LK_LO_FindLocal(*data, 3)->name, "helper");
  EXPECT_EQ(LINK_FindObject("a.o:helper")->name, "helper");
  EXPECT_EQ(LINK_FindObject("A.O:main"), main);

  // Addresses for the writers: only used objects and sections answer.
  uint32_t address = 7;
  // Symbol 0, the null symbol of an ELF table, answers true with address 0; the 7 set beforehand
  // shows that the result is written. Symbol 4 is main, refused until it carries LO_USED, and
  // after that it answers with the address set here by hand.
  EXPECT_TRUE(LK_AddressOf(data, 0, address));
  EXPECT_EQ(address, 0u);
  EXPECT_FALSE(LK_AddressOf(data, 4, address));
  main->flags |= LO_USED;
  main->address = 0x8000;
  EXPECT_TRUE(LK_AddressOf(data, 4, address));
  EXPECT_EQ(address, 0x8000u);
}

// The resolution of a name that two inputs define or reference.
TEST_F(LinkDbTest, ResolutionTable) {
  // One definition or reference of "f". With section 0 it is a reference, and a size on such a
  // reference makes the tentative case.
  struct Side {
    uint8_t type;
    uint8_t binding;
    uint16_t section; // 0 undefined, 3 CODE, 4 DATA
    uint32_t size;
    bool library = false;
  };
  struct Case {
    const char *what;
    Side first, second;
    // An index equals the position of the input: 0 for the first side, 1 for the second, also when
    // the second comes as the sole member of a library.
    int32_t winner; // file index of the definition kept (-1: none)
    // The ELF binding expected on the object that is kept: 1 is global, 2 is weak. It need not be
    // that of the first side: a weak definition followed by a global one ends as 1.
    uint8_t binding;
    Lines messages;
  };
  // Two global definitions are an error unless one comes from a library, where equal sizes pass
  // silently and different sizes give a warning. Two weak definitions follow the same size rule
  // with a warning of their own. In each of these the first definition stays; a global definition
  // replaces a weak one, even of another type, without a message.
  const Case cases[] = {
      {"global defined twice",
       {FUNC, GLOBAL, 3, 4},
       {FUNC, GLOBAL, 3, 4},
       0,
       1,
       {"ERROR L1818: Symbol 3 - f duplicated in b.o and a.o"}},
      {"library member with the same size", {FUNC, GLOBAL, 3, 4}, {FUNC, GLOBAL, 3, 4, true}, 0, 1, {}},
      {"library member with another size",
       {FUNC, GLOBAL, 3, 4},
       {FUNC, GLOBAL, 3, 6, true},
       0,
       1,
       {"WARNING L1919: Duplicate definition of f in library file(s) b.a and/or a.o discarded"}},
      {"weak defined twice, other size",
       {FUNC, WEAK, 3, 4},
       {FUNC, WEAK, 3, 6},
       0,
       2,
       {"WARNING L1820: Weak symbol f duplicated in b.o and a.o"}},
      {"weak defined twice, same size", {FUNC, WEAK, 3, 4}, {FUNC, WEAK, 3, 4}, 0, 2, {}},
      {"global reference, then definition", {NOTYPE, GLOBAL, 0, 0}, {FUNC, GLOBAL, 3, 4}, 1, 1, {}},
      {"definition, then global reference", {FUNC, GLOBAL, 3, 4}, {NOTYPE, GLOBAL, 0, 0}, 0, 1, {}},
      {"global reference, then weak definition", {NOTYPE, GLOBAL, 0, 0}, {FUNC, WEAK, 3, 4}, 1, 2, {}},
      {"weak definition, then global of the same type", {FUNC, WEAK, 3, 4}, {FUNC, GLOBAL, 3, 6}, 1, 1, {}},
      {"weak definition, then global of another type", {FUNC, WEAK, 3, 4}, {OBJECT, GLOBAL, 4, 2}, 1, 1, {}},
      {"weak definition, then global reference", {FUNC, WEAK, 3, 4}, {NOTYPE, GLOBAL, 0, 0}, 0, 2, {}},
      {"global definition, then weak definition", {FUNC, GLOBAL, 3, 4}, {FUNC, WEAK, 3, 6}, 0, 1, {}},
      {"weak reference, then global definition", {NOTYPE, WEAK, 0, 0}, {OBJECT, GLOBAL, 4, 2}, 1, 1, {}},
      {"tentative, then global definition", {NOTYPE, GLOBAL, 0, 4}, {OBJECT, GLOBAL, 4, 4}, 1, 1, {}},
      {"two references", {NOTYPE, GLOBAL, 0, 0}, {NOTYPE, GLOBAL, 0, 0}, -1, 1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The link database outlives a read, so each case restarts the modules; otherwise "f" of the
    // previous case would take part in the resolution and the file indexes would not start at 0.
    // The output is cleared because Messages() reads from it.
    LinkerExit();
    LinkerInit();
    sink.output.clear();
    auto file = [](const Side &side) {
      return Input(
          [&side](ElfObject &o) { o.Sym("f", side.type, side.binding, side.section, 0, side.size); });
    };
    WriteBytes("a.o", file(c.first));
    std::string second = file(c.second);
    if (c.second.library)
      WriteBytes("b.a", Archive({{"b.o/", second}}));
    else
      WriteBytes("b.o", second);
    // The answer of Read is left aside: the case of two global definitions reports an error on
    // purpose, and the messages are compared instead.
    Read({"a.o", c.second.library ? "b.a" : "b.o"});
    EXPECT_EQ(Messages(), c.messages);
    LinkObject *f = LK_LO_Find("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->binding, c.binding);
    if (c.winner < 0) {
      EXPECT_TRUE(f->IsUndefined());
    } else {
      EXPECT_FALSE(f->IsUndefined());
      // The section and the size must come from the same side as the file index, so a mixture of
      // both definitions in one object would show here.
      const Side &kept = c.winner == 0 ? c.first : c.second;
      EXPECT_EQ(f->sectionIndex, kept.section);
      EXPECT_EQ(f->size, kept.size);
      EXPECT_EQ(f->fileIndex, c.winner);
    }
  }
}

TEST_F(LinkDbTest, SharedSegmentsMayBeDefinedTwice) {
  // In these two sections a second global definition from a plain object file is accepted in
  // silence, where the same pair in CODE gives error L1818. The first definition stays, as in the
  // other cases.
  for (const char *section : {"GEN_FUNCS_SEGMENT", "VIRTUAL_TABLE_SEGMENT"}) {
    LinkerExit();
    LinkerInit();
    sink.output.clear();
    auto file = [section](uint32_t size) {
      ElfObject o;
      o.producer = 'C';
      o.Code(section, std::string(8, '\0'));
      o.Sym("g", FUNC, GLOBAL, 3, 0, size);
      return o.Build();
    };
    WriteBytes("a.o", file(4));
    WriteBytes("b.o", file(4));
    Read({"a.o", "b.o"});
    EXPECT_EQ(Messages(), Lines{}) << section;
    EXPECT_EQ(LK_LO_Find("g")->fileIndex, 0);
  }
}

// Names made of the same characters in another order share the classic bucket; the global table holds
// far more of them than its first size and still finds each name's first definition.
TEST_F(LinkDbTest, ManyGlobalsOfTheSameCharacters) {
  constexpr int kNames = 6000;
  auto name = [](int i) {
    // The digits before the underscore are followed by their mirror image: 12 gives "f12_21" and
    // 21 gives "f21_12", with the same characters and thus the same sum. The part before the
    // underscore differs for each i, so no name comes twice.
    std::string digits = std::to_string(i);
    return "f" + digits + "_" + std::string(digits.rbegin(), digits.rend());
  };
  auto file = [&](uint32_t size) {
    return Input([&](ElfObject &o) {
      // The symbols are weak with one size in both files, the pairing that the resolution accepts
      // without a message. The values i % 16 stay inside the 16 bytes of CODE and let the checks
      // tell neighbouring names apart.
      for (int i = 0; i < kNames; ++i)
        o.Sym(name(i), FUNC, WEAK, 3, static_cast<uint32_t>(i % 16), size);
    });
  };
  WriteBytes("a.o", file(4));
  WriteBytes("b.o", file(4));
  Read({"a.o", "b.o"});
  EXPECT_EQ(Messages(), Lines{});
  for (int i = 0; i < kNames; ++i) {
    LinkObject *f = LK_LO_Find(name(i));
    ASSERT_NE(f, nullptr) << name(i);
    EXPECT_EQ(f->name, name(i));
    EXPECT_EQ(f->fileIndex, 0) << name(i);
    EXPECT_EQ(f->value, static_cast<uint32_t>(i % 16)) << name(i);
  }
  // No i gives this name, since the part after the underscore must mirror the part before it. A
  // lookup that went by the character sum alone could answer with a wrong object.
  EXPECT_EQ(LK_LO_Find("f1_2"), nullptr);
}

TEST_F(LinkDbTest, SectionUnitsAndTheCommonUnit) {
  WriteBytes("u.o", Input(
                        [](ElfObject &o) {
                          // These symbols get the numbers 3 to 7, after the two section symbols.
                          // The producer 'A' makes the reader form units; the same sections from
                          // producer 'C', further down, give none.
                          o.Sym("f", FUNC, GLOBAL, 3, 0, 4);
                          o.Sym("v", OBJECT, GLOBAL, 4, 2, 2);
                          o.Sym("c1", OBJECT, GLOBAL, SHN_COMMON, 0, 2);
                          o.Sym("c2", OBJECT, GLOBAL, SHN_COMMON, 0, 4);
                          o.Sym("c3", OBJECT, LOCAL, SHN_COMMON, 0, 1);
                        },
                        'A'));
  ASSERT_EQ(Read({"u.o"}), 0) << sink.output;
  LinkData *data = LINK_InputData(0);
  // One unit each for CODE and DATA and one for the commons, which have no section in the file.
  ASSERT_EQ(data->units.size(), 3u);
  UnitEntry *code = LINK_FindUnit(0, 3);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->object->name, "CODE");
  // The flags are compared as a whole, not bit by bit: after reading alone, neither units nor
  // their objects carry LO_USED.
  EXPECT_EQ(code->object->flags, uint32_t{LO_SECTUNIT});
  UnitEntry *dataUnit = LINK_FindUnit(0, 4);
  EXPECT_EQ(dataUnit->object->flags, uint32_t{LO_SECTUNIT | LO_WRITABLE});
  EXPECT_EQ(LK_LO_Find("f")->flags, uint32_t{LO_INUNIT});
  int32_t codeId = -1;
  SECT_Find("CODE", codeId);
  EXPECT_TRUE(SECT_Flags(codeId) & SECT_FLAG_UNIT);

  // Commons lie one after the other in the common unit, in symbol-table order.
  UnitEntry *common = LINK_FindUnit(0, LO_SECTION_COMMON);
  ASSERT_NE(common, nullptr);
  ASSERT_EQ(common->object, data->commonUnit);
  EXPECT_EQ(common->object->name, ".common");
  EXPECT_EQ(common->object->kind, SYMKIND_SECTION);
  EXPECT_EQ(common->object->flags, uint32_t{LO_SECTUNIT | LO_COMMONUNIT});
  // The commons are packed without gaps: c1 takes bytes 0 and 1, c2 starts at 2 although it is 4
  // bytes long, and c3 takes byte 6, so the unit is 2 + 4 + 1 = 7 bytes.
  EXPECT_EQ(common->object->size, 7u);
  EXPECT_EQ(LK_LO_Find("c1")->value, 0u);
  EXPECT_EQ(LK_LO_Find("c2")->value, 2u);
  // c3 is local and absent from the global table, so it is looked up by its symbol number 7. The
  // common unit has no symbol in the file and is kept under a key of its own.
  EXPECT_EQ(LK_LO_FindLocal(*data, 7)->value, 6u);
  EXPECT_EQ(LK_LO_FindLocal(*data, LK_COMMON_UNIT_KEY), common->object);
  int32_t commonId = -1;
  ASSERT_EQ(SECT_Find(".common", commonId), SECT_OK);
  EXPECT_EQ(common->object->placement, commonId);

  // Linked object by object: no units.
  LinkerExit();
  LinkerInit();
  WriteBytes("c.o", Input([](ElfObject &o) { o.Sym("f", FUNC, GLOBAL, 3, 0, 4); }, 'C'));
  Read({"c.o"});
  EXPECT_TRUE(LINK_InputData(0)->units.empty());
  EXPECT_EQ(LK_LO_Find("f")->flags, 0u);
}

TEST_F(LinkDbTest, SectionsPlacedByTheirInput) {
  // The address given to the first section makes it a placed one. The second has none, and its
  // name alone makes it private to the input.
  ElfObject o;
  o.producer = 'A';
  uint16_t rom = static_cast<uint16_t>(o.Code("_ORGROM", std::string(8, '\0'), 0xE000));
  uint16_t sec = static_cast<uint16_t>(o.Code("_SEC000000", std::string(4, '\0')));
  o.SectionSymbol(rom);
  o.SectionSymbol(sec);
  o.Sym("entry", FUNC, GLOBAL, rom, 2, 2);
  o.Sym("other", FUNC, GLOBAL, sec, 0, 2);
  WriteBytes("mod.o", o.Build());
  ASSERT_EQ(Read({"mod.o"}), 0) << sink.output;

  // The placed section: its own name per input, a placement and a segment of its own.
  int32_t id = -1;
  // The name is built from the file name without its extension, an underscore and the section
  // name, so "_ORGROM" gives two underscores. For "_SEC000000" the file name is put straight in
  // front, which leaves one.
  ASSERT_EQ(SECT_Find("mod__ORGROM", id), SECT_OK);
  int32_t qualifier = -1;
  SECT_Qualifier(id, qualifier);
  EXPECT_EQ(qualifier, QUAL_READ_ONLY);
  PrmResults &prm = PRM_Results();
  // A segment is made only for the placed section, and it covers exactly that section: 8 bytes
  // from 0xE000 end at 0xE007, and the next free address is 0xE008.
  ASSERT_EQ(prm.segments.size(), 1u);
  EXPECT_EQ(prm.segments[0]->name, ".absSeg0");
  EXPECT_EQ(prm.segments[0]->start, 0xE000u);
  EXPECT_EQ(prm.segments[0]->end, 0xE007u);
  EXPECT_EQ(prm.segments[0]->nextFree, 0xE008u);
  ASSERT_NE(prm.segments[0]->owner, nullptr);
  ASSERT_EQ(prm.segments[0]->owner->sections.size(), 1u);
  EXPECT_EQ(prm.segments[0]->owner->sections[0]->sectionId, id);

  LinkObject *entry = LK_LO_Find("entry");
  // The address is the section's 0xE000 plus the symbol's value 2. It is known on reading, and the
  // object already counts as used and placed, with no marking or allocation run before.
  EXPECT_EQ(entry->address, 0xE002u);
  EXPECT_EQ(entry->flags, uint32_t{LO_INUNIT | LO_FIXED | LO_FIXEDUNIT | LO_USED | LO_PLACED});
  LinkObject *unit = LINK_FindUnit(0, rom)->object;
  EXPECT_EQ(unit->placement, id);
  EXPECT_EQ(unit->flags & (LO_FIXED | LO_FIXEDUNIT), uint32_t{LO_FIXED | LO_FIXEDUNIT});
  EXPECT_EQ(LINK_PlacedSections(), std::vector<int32_t>{id});
  EXPECT_EQ(LINK_FixedUnits(), std::vector<LinkObject *>{unit});

  // A "_SEC000000" section is the input's own.
  ASSERT_EQ(SECT_Find("mod_SEC000000", id), SECT_OK);
  EXPECT_EQ(LINK_FindUnit(0, sec)->object->placement, id);
}

TEST_F(LinkDbTest, RomLibraryObjectsAreFixedAndSpecialsResolved) {
  // Type 2 is an ELF executable, which the reader takes as a ROM library. Its symbol values are
  // absolute addresses, so 0xC004 is romf's address and not an offset into ROMCODE.
  ElfObject rom;
  rom.type = 2;
  rom.producer = 'C';
  uint16_t code = static_cast<uint16_t>(rom.Code("ROMCODE", std::string(0x10, '\0'), 0xC000));
  uint16_t startData = static_cast<uint16_t>(rom.Const(".startData", std::string(4, '\0'), 0xC100));
  rom.Sym("romf", FUNC, GLOBAL, code, 0xC004, 2);
  rom.Sym("sd", OBJECT, GLOBAL, startData, 0xC100, 4);
  WriteBytes("rom.abs", rom.Build());

  WriteBytes("s.o", Input([](ElfObject &o) {
               o.Sym("base", FUNC, LOCAL, 3, 4, 4);         // 3
               o.Sym("alias", SPECIAL, GLOBAL, 3, 2, 0);    // 4: base + 2
               o.Sym("constant", SPECIAL, GLOBAL, 0, 0x77); // 5: no section, its value
             }));
  EXPECT_EQ(LINK_ReadInput("rom.abs"), LINK_READ_ROM_LIBRARY) << sink.output;
  EXPECT_EQ(LINK_ReadInput("s.o"), LINK_READ_RELOCATABLE);
  LinkObject *romf = LK_LO_Find("romf");
  EXPECT_EQ(romf->address, 0xC004u);
  EXPECT_EQ(romf->flags, uint32_t{LO_FIXED | LO_FIXEDUNIT | LO_ROMLIB});
  EXPECT_EQ(romf->placement, LO_PLACEMENT_ROMLIB);
  EXPECT_EQ(LINK_StartDataAddress(), 0xC100u);

  LinkObject *alias = LK_LO_Find("alias");
  EXPECT_EQ(alias->placement, LO_PLACEMENT_SPECIAL);
  // Only alias waits in this list, because its address depends on another object. The constant has
  // no base and gets its value as its address on reading.
  EXPECT_EQ(LINK_SpecialObjects(), std::vector<LinkObject *>{alias});
  EXPECT_EQ(LK_LO_Find("constant")->address, 0x77u);
  // The base must have its address before the special objects are resolved. It is set by hand
  // here, since no allocation has run: 0x9000 plus alias's 2 gives 0x9002.
  LINK_FindObject("s.o:base")->address = 0x9000;
  LINK_ResolveSpecial();
  EXPECT_EQ(alias->address, 0x9002u);
}

TEST_F(LinkDbTest, FileNamesSelectMembersAndMarkTypes) {
  std::string m1 = Input([](ElfObject &o) { o.Sym("one", FUNC, GLOBAL, 3, 0, 2); });
  std::string m2 = Input([](ElfObject &o) {
    o.Sym("two", FUNC, GLOBAL, 3, 0, 2);
    o.Sym("hidden", FUNC, LOCAL, 3, 2, 2);
  });
  // The inputs become m1.o with index 0, m2.o with index 1 and n1.o with index 2. The last holds
  // the same bytes as m1.o, so "one" arrives twice from libraries with equal sizes and draws no
  // message.
  WriteBytes("lib.a", Archive({{"m1.o/", m1}, {"m2.o/", m2}}));
  WriteBytes("n.lib", NativeLibrary({{"n1.o", m1}}));
  EXPECT_EQ(LINK_ReadInput("lib.a"), LINK_READ_LIBRARY_END);
  EXPECT_EQ(LINK_ReadInput("n.lib"), LINK_READ_LIBRARY_END);
  EXPECT_EQ(Messages(), Lines{});
  // The first definition of "one" is kept: the archive's member.
  EXPECT_EQ(LK_LO_Find("one")->fileIndex, 0);
  EXPECT_EQ(LK_LO_Find("one")->flags & LO_LIBRARY, uint32_t{LO_LIBRARY});

  ASSERT_NE(LINK_FindObject("m2.o:hidden"), nullptr);
  ASSERT_NE(LINK_FindObject("lib.a:hidden"), nullptr); // the library's name reaches every member
  // A known file without such an object answers null in silence; an unknown file also reports
  // L1302.
  EXPECT_EQ(LINK_FindObject("m1.o:hidden"), nullptr);
  EXPECT_EQ(Messages(), Lines{});
  EXPECT_EQ(LINK_FindObject("zz.o:hidden"), nullptr);
  EXPECT_EQ(Messages(), Lines{"ERROR L1302: File zz.o not found"});

  sink.output.clear();
  Lines seen;
  // The callback's answer steers the iteration: a nonzero value goes on, 0 ends it.
  auto collect = [&seen](LinkObject &o) {
    seen.push_back(o.name);
    return 1;
  };
  EXPECT_EQ(LINK_ForEach(MARK_OBJECT, "two", {}, collect), 0);
  EXPECT_EQ(LINK_ForEach(MARK_FILE, "m2.o", {}, collect), 0);
  // The first "two" comes from the search by object name. The rest is the list of m2.o by section
  // and value, with its section symbols included.
  EXPECT_EQ(seen, (Lines{"two", "CODE", "two", "hidden", "DATA"}));
  seen.clear();
  LINK_ForEach(MARK_ALL, "", {}, collect);
  // The lists of the three inputs are added up, two section symbols and their own symbols each.
  // "one" is therefore met twice, once through m1.o and once through n1.o.
  EXPECT_EQ(seen.size(), 3u + 4u + 3u);
  seen.clear();
  LINK_ForEach(MARK_ALL, "", {}, [&seen](LinkObject &o) {
    seen.push_back(o.name);
    return 0; // stop at once
  });
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(Messages(), Lines{});

  EXPECT_NE(LINK_ForEach(MARK_OBJECT, "nothing", {}, collect), 0);
  LINK_ForEach(MARK_OBJECT, "zz.o:f", {}, collect);
  LINK_ForEach(MARK_FILE, "zz.o", {}, collect);
  LINK_ForEach(4, "x", {}, collect);
  EXPECT_EQ(Messages(), (Lines{"ERROR L1106: nothing not found", "ERROR L1302: File zz.o not found",
                               "ERROR L1302: File zz.o not found", "ERROR L1824: Invalid mark type for x"}));

  // Marking (for now it only sets the used marks of the object and its input).
  EXPECT_EQ(LINK_Mark(MARK_OBJECT, "two", {}), 0);
  EXPECT_TRUE(LK_LO_Find("two")->flags & LO_USED);
  EXPECT_TRUE(ELF_IsMarkedFile(1));
  EXPECT_FALSE(ELF_IsMarkedFile(0));
}

TEST_F(LinkDbTest, IterationsByFileAndPlacement) {
  WriteBytes("a.o", Input([](ElfObject &o) {
               o.Sym("fa", FUNC, GLOBAL, 3, 0, 2);
               o.Sym("ca", OBJECT, GLOBAL, 4, 0, 2);
             }));
  ElfObject b;
  b.producer = 'C';
  b.Code("CODE", std::string(4, '\0'));
  b.Const("CONST", std::string(4, '\0'));
  b.Sym("fb", FUNC, GLOBAL, 3, 0, 2);
  b.Sym("kb", OBJECT, GLOBAL, 4, 0, 2);
  b.Sym("fa", NOTYPE, GLOBAL, 0); // a reference: fa belongs to a.o
  WriteBytes("b.o", b.Build());
  Read({"a.o", "b.o"});

  // The object returned last is the position of the iteration: a null pointer starts it, and each
  // answer is handed back to get the next one.
  auto names = [](auto next) {
    Lines out;
    LinkObject *o = nullptr;
    while (next(o))
      out.push_back(o->name);
    return out;
  };
  // Unlike LINK_ForEach, these iterations leave out the section symbols. A name that the input
  // only references is returned too: fa appears for b.o under the code filter, after fb because
  // undefined symbols are sorted last.
  EXPECT_EQ(names([](LinkObject *&o) { return LINK_NextInFile("a.o", FILTER_ANY, o); }), (Lines{"fa", "ca"}));
  EXPECT_EQ(names([](LinkObject *&o) { return LINK_NextInFile("b.o", FILTER_CODE, o); }),
            (Lines{"fb", "fa"}));
  EXPECT_EQ(names([](LinkObject *&o) { return LINK_NextInFile("b.o", FILTER_CONST, o); }), (Lines{"kb"}));
  int32_t code = -1;
  SECT_Find("CODE", code);
  EXPECT_EQ(names([code](LinkObject *&o) { return LINK_NextInPlacement(code, FILTER_ANY, o); }),
            (Lines{"fa", "fb"}));
  EXPECT_EQ(names([code](LinkObject *&o) { return LINK_NextInPlacement(code, FILTER_DATA, o); }), Lines{});

  // Iterations over two placements nest; an object that was not the last one returned answers false.
  int32_t data = -1;
  SECT_Find("DATA", data);
  LinkObject *outer = nullptr, *inner = nullptr;
  // The position is kept per placement, so starting on DATA does not disturb the one in CODE, and
  // outer goes on from fa to fb. "ca" lies in DATA and was never returned for CODE, so it cannot
  // continue that iteration.
  ASSERT_TRUE(LINK_NextInPlacement(code, FILTER_ANY, outer));
  ASSERT_TRUE(LINK_NextInPlacement(data, FILTER_ANY, inner));
  EXPECT_EQ(inner->name, "ca");
  ASSERT_TRUE(LINK_NextInPlacement(code, FILTER_ANY, outer));
  EXPECT_EQ(outer->name, "fb");
  LinkObject *stranger = LK_LO_Find("ca");
  EXPECT_FALSE(LINK_NextInPlacement(code, FILTER_ANY, stranger));
}

TEST_F(LinkDbTest, SearchDirectoriesAndReadFailures) {
  WriteBytes("sub/x.o", Input([](ElfObject &o) { o.Sym("x", FUNC, GLOBAL, 3, 0, 2); }));
  // The name is tried as given and then under each -L folder in order, so a folder that does not
  // exist is passed over. Attempts that fail take no input index: the file found in sub is input
  // 0, under its full path.
  Options("-Lnone -Lsub");
  sink.output.clear();
  EXPECT_EQ(LINK_ReadInput("x.o"), LINK_READ_RELOCATABLE) << sink.output;
  for (const char *tried : {"Reading file 'x.o'", "Reading file 'none/x.o'", "Reading file 'sub/x.o'"})
    EXPECT_NE(sink.output.find(tried), std::string::npos) << tried;
  EXPECT_EQ(Messages(), Lines{});
  EXPECT_EQ(ELF_Input(0)->Path(), "sub/x.o");

  EXPECT_EQ(LINK_ReadInput("gone.o"), LINK_READ_FAILED);
  // When no folder holds the file, there is one message for the whole search, and it names the
  // last path tried.
  EXPECT_EQ(Messages(), Lines{"ERROR L1934: ELF: Cannot open sub/gone.o: no such file (nor in the object paths)"});
}

TEST_F(LinkDbTest, DwarfVersionsOfTheInputs) {
  auto withDebug = [](const char *section) {
    ElfObject o;
    if (section)
      o.AddSection({section, PROGBITS, 0, 0, "x"});
    return o.Build();
  };
  WriteBytes("d2.o", withDebug(".debug_info"));
  WriteBytes("d1.o", withDebug(".debug"));
  WriteBytes("d2b.o", withDebug(".debug_line"));
  // The two section names count as the same version, so the second file passes without a message.
  Read({"d2.o", "d2b.o"});
  EXPECT_EQ(LINK_DwarfVersion(), 5);
  EXPECT_EQ(Messages(), Lines{});
  // Read without a restart, so the new file is compared with the version found before. The
  // mismatch resets the version to 0 and names the file that differs.
  Read({"d1.o"});
  EXPECT_EQ(LINK_DwarfVersion(), 0);
  EXPECT_EQ(Messages(),
            Lines{"WARNING L1922: File d1.o has DWARF data of different version, DWARF data may not be "
                  "generated !"});
  // With -S the versions are not compared.
  LinkerExit();
  LinkerInit();
  Options("-S");
  sink.output.clear();
  Read({"d2.o", "d1.o"});
  EXPECT_EQ(Messages(), Lines{});
}

TEST_F(LinkDbTest, SectionOfAnotherSegmentKind) {
  // The same section name as code in one input and as data in the next.
  ElfObject a;
  a.producer = 'C';
  a.Code("MIXED", "\x01");
  WriteBytes("a.o", a.Build());
  ElfObject b;
  b.producer = 'C';
  b.Data("MIXED", "\x01");
  WriteBytes("b.o", b.Build());
  // The first input fixes MIXED as a code section. The second then fails on its data section of
  // that name, so the order of the two reads decides which file is refused.
  Read({"a.o"});
  EXPECT_EQ(LINK_ReadInput("b.o"), LINK_READ_DAMAGED);
  EXPECT_EQ(Messages(),
            (Lines{"ERROR L1112: The MIXED section has segment type  (illegal)",
                   "ERROR L1934: ELF: Section 'MIXED' located in a segment with invalid qualifier."}));
}

// An input's list comes out by section, then value, equal keys in arrival order, whatever the order of
// arrival: sections mixed, values falling, more sections than an input mostly has.
TEST(LinkDataListTest, SortedBySectionThenValueInArrivalOrder) {
  using Key = std::pair<uint32_t, uint32_t>; // section, value
  // In the first case the expected order of positions is 6, 4, 0, 2, 5, 1, 3: section 1 by value,
  // then section 3 with its two equal keys in arrival order, and 0xFFFFFFFF last.
  std::vector<std::vector<Key>> cases = {
      {{3, 0}, {0xFFFFFFFF, 0}, {3, 4}, {0xFFFFFFFF, 0}, {1, 2}, {3, 4}, {1, 0}},
      {{2, 9}, {2, 5}, {2, 5}, {2, 1}, {1, 7}, {1, 7}},
  };
  std::vector<Key> many; // more sections than are gathered one by one
  // As 7 and 20 have no common factor, the 60 items spread over 20 sections with three items each,
  // and the three values within a section differ.
  for (uint32_t i = 0; i < 60; ++i)
    many.push_back({(i * 7) % 20, i % 3});
  cases.push_back(many);
  // As many sections as are gathered one by one, low and high numbers alternating, values falling.
  std::vector<Key> mixed;
  // The 16 sections are gone through three times with values 10, 9 and 8, so within each section
  // the arrival order is the reverse of the expected one.
  const uint32_t sections[] = {63, 64, 0, 0xFFFFFFFF, 1, 65, 62, 1000, 5, 0xFFFF, 7, 9, 11, 13, 200, 0xFF00};
  for (uint32_t round = 0; round < 3; ++round)
    for (uint32_t section : sections)
      mixed.push_back({section, 10 - round});
  cases.push_back(mixed);
  for (const std::vector<Key> &keys : cases) {
    // The vector gets its full size at once because the list keeps pointers into it. Those
    // pointers also give each object's position back when subtracted from the start of the vector.
    std::vector<LinkObject> objects(keys.size());
    LinkData data;
    for (size_t i = 0; i < keys.size(); ++i)
      data.list.push_back({keys[i].first, keys[i].second, &objects[i]});
    // The items are put into the list directly, so the flag has to say that they are not in order
    // yet.
    data.sorted = false;
    std::vector<size_t> expected(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
      expected[i] = i;
    // A stable sort of the positions by key serves as the reference. Stability matters because
    // items with equal keys must come out in arrival order.
    std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<size_t> got;
    for (LinkObject *o : data.Objects())
      got.push_back(static_cast<size_t>(o - objects.data()));
    EXPECT_EQ(got, expected) << keys.size() << " items";
  }
}

} // namespace
