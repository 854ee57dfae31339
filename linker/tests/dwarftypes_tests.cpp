// The DWARF type reader: the startup data's type read from DWARF 2 and DWARF 1.1, field lookup by path,
// the back end learning the startup layout, and damaged debug information.
#include "link_fixture.h"
#include "linker/dwarftypes.h"
#include "linker/linkdb.h"
#include "linker/processor.h"

namespace {

using namespace objgen;
using Lines = std::vector<std::string>;

// The startup data type in DWARF 2, as a compiler describes it:
//   struct _Range { unsigned beg; unsigned size; };          (4 bytes)
//   struct _tagStartup { unsigned char flags; void (*main)(); unsigned stackOffset; unsigned nofZeroOuts;
//                        struct _Range *pZeroOut; unsigned stackTop; } _startupData;
Dwarf2 StartupDwarf2() {
  Dwarf2 d;
  d.CompileUnit("start.c");
  uint32_t u16 = d.BaseType("unsigned int", 2);
  uint32_t u8 = d.BaseType("unsigned char", 1);
  uint32_t range = d.Structure("_Range", 4);
  d.Ref(d.Member("beg", 0), u16);
  d.Ref(d.Member("size", 2), u16);
  d.EndChildren();
  uint32_t rangePointer = d.Pointer(2);
  d.Ref(rangePointer, range);
  uint32_t function = d.Pointer(2);
  uint32_t startup = d.Structure("_tagStartup", 12);
  d.Ref(d.Member("flags", 0), u8);
  d.Ref(d.Member("main", 1), function);
  d.Ref(d.Member("stackOffset", 3), u16);
  d.Ref(d.Member("nofZeroOuts", 5), u16);
  d.Ref(d.Member("pZeroOut", 7), rangePointer);
  d.Ref(d.Member("stackTop", 9), u16);
  d.EndChildren();
  d.Ref(d.Variable("other", 0x10), u16);
  d.Ref(d.Variable("_startupData", 0x8000), startup);
  d.EndChildren();
  return d;
}

// The same type in DWARF 1.1, with a padding entry at the start.
std::string StartupDwarf1() {
  Dwarf1 d;
  d.Padding(6);
  uint32_t range = d.Entry(0x13);
  d.Name("_Range");
  d.ByteSize(4);
  d.Entry(0x0D);
  d.Name("beg");
  d.FundType(4); // 2 bytes
  d.MemberLocation(0);
  d.Entry(0x0D);
  d.Name("size");
  d.FundType(5);
  d.MemberLocation(2);
  d.Padding(4);
  uint32_t startup = d.Entry(0x13);
  d.Name("_tagStartup");
  d.ByteSize(9);
  d.Entry(0x0D);
  d.Name("flags");
  d.FundType(1); // 1 byte
  d.MemberLocation(0);
  d.Entry(0x0D);
  d.Name("main");
  d.Raw(0x0063, std::string("\x00\x03\x01\x00\x00", 5)); // pointer to a fundamental type
  d.MemberLocation(1);
  d.Entry(0x0D);
  d.Name("pZeroOut");
  d.ModUserType(range);
  d.MemberLocation(5);
  d.Entry(0x0D);
  d.Name("userOnly");
  d.UserType(range); // a user type alone: no size, no subtree
  d.MemberLocation(9);
  d.Padding(4);
  d.Entry(7);
  d.Name("_startupData");
  d.Location(0x8000);
  d.UserType(startup);
  return d.Bytes();
}

class DwarfTest : public LinkTest {
protected:
  // Reads an input with the debug sections given; answers its file index.
  int32_t ReadWith(const std::vector<std::pair<std::string, std::string>> &sections,
                   const char *name = "d.o") {
    ElfObject o;
    o.Data("DATA", std::string(12, '\0'));
    o.Sym("_startupData", OBJECT, LOCAL, 3, 0, 12);
    for (const auto &[section, bytes] : sections)
      o.AddSection({section, PROGBITS, 0, 0, bytes});
    WriteBytes(name, o.Build());
    int32_t result = LINK_ReadInput(name);
    EXPECT_EQ(result, LINK_READ_RELOCATABLE) << sink.output;
    return ELF_InputCount() - 1;
  }
  // A unit of DWARF 2 for 4-byte addresses around the bytes given.
  static std::string Unit(const std::string &bytes) {
    uint32_t length = static_cast<uint32_t>(bytes.size() + 7);
    std::string header("\0\0\0\0\0\x02\0\0\0\0\x04", 11); // length, version 2, abbreviations at 0
    for (int i = 0; i < 4; ++i)
      header[static_cast<size_t>(i)] = static_cast<char>(length >> (24 - 8 * i));
    return header + bytes;
  }
  struct Field {
    const char *path;
    bool found;
    uint32_t offset, size;
  };
  static void ExpectFields(const std::vector<Field> &fields) {
    for (const Field &f : fields) {
      uint32_t offset = 99, size = 99;
      EXPECT_EQ(DWARF_FieldOffset(f.path, offset, size), f.found ? 1 : 0) << f.path;
      if (f.found) {
        EXPECT_EQ(offset, f.offset) << f.path;
        EXPECT_EQ(size, f.size) << f.path;
      }
    }
  }
};

TEST_F(DwarfTest, Dwarf2StartupType) {
  Dwarf2 d = StartupDwarf2();
  int32_t index = ReadWith({{".debug_info", d.Info()}, {".debug_abbrev", d.Abbrev()}});
  ASSERT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_FOUND);
  ASSERT_NE(DWARF_Root(), nullptr);
  EXPECT_EQ(DWARF_Root()->offset, 0x8000u);
  ExpectFields({
      {"flags", true, 0, 1},
      {"main", true, 1, 2},
      {"stackOffset", true, 3, 2},
      {"nofZeroOuts", true, 5, 2},
      {"pZeroOut", true, 7, 2},
      {"_Range.beg", true, 0, 2},
      {"_Range.size", true, 2, 2},
      // A component matches any name that begins with it: the first in the walk.
      {"stack", true, 3, 2},
      {"nothing", false, 0, 0},
      {"_Range.nothing", false, 0, 0},
  });
  EXPECT_EQ(DWARF_FindVariable(index, "missing"), DWARF_NOT_FOUND);
  EXPECT_EQ(DWARF_FindVariable(99, "_startupData"), DWARF_NO_INPUT);
}

TEST_F(DwarfTest, Dwarf1StartupTypeWinsOverDwarf2) {
  Dwarf2 d = StartupDwarf2();
  int32_t index =
      ReadWith({{".debug", StartupDwarf1()}, {".debug_info", d.Info()}, {".debug_abbrev", d.Abbrev()}});
  ASSERT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_FOUND);
  EXPECT_EQ(DWARF_Root()->offset, 0x8000u);
  ExpectFields({
      {"flags", true, 0, 1},
      {"main", true, 1, 4},
      {"pZeroOut", true, 5, 4},
      {"_Range.beg", true, 0, 2},
      {"_Range.size", true, 2, 2},
      {"userOnly", true, 9, 0},
      {"userOnly._Range", false, 0, 0},
      {"stackOffset", false, 0, 0}, // only in the DWARF 2 description
  });
}

TEST_F(DwarfTest, OnlyTheFirstUnitIsSearched) {
  Dwarf2 d;
  d.CompileUnit("a.c");
  d.EndChildren();
  d.NextUnit();
  d.CompileUnit("b.c");
  d.Ref(d.Variable("_startupData", 0x10), d.BaseType("int", 2));
  d.EndChildren();
  int32_t index = ReadWith({{".debug_info", d.Info()}, {".debug_abbrev", d.Abbrev()}});
  EXPECT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_NOT_FOUND);
}

TEST_F(DwarfTest, UnitsThatCannotBeRead) {
  Dwarf2 wide = StartupDwarf2();
  wide.addressSize = 8;
  int32_t index = ReadWith({{".debug_info", wide.Info()}, {".debug_abbrev", wide.Abbrev()}});
  EXPECT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_MALFORMED);

  // A unit whose first entry is no compile unit.
  Dwarf2 d;
  d.BaseType("int", 2);
  index = ReadWith({{".debug_info", d.Info()}, {".debug_abbrev", d.Abbrev()}}, "e.o");
  EXPECT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_MALFORMED);

  index = ReadWith({}, "f.o");
  EXPECT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_NOT_FOUND);
}

TEST_F(DwarfTest, TypesThatReferToThemselves) {
  // struct node { struct node *next; unsigned value; } _startupData;
  Dwarf2 d;
  d.CompileUnit("list.c");
  uint32_t node = d.Structure("node", 4);
  uint32_t next = d.Member("next", 0);
  uint32_t value = d.Member("value", 2);
  d.EndChildren();
  uint32_t pointer = d.Pointer(2);
  d.Ref(pointer, node);
  d.Ref(next, pointer);
  d.Ref(value, d.BaseType("unsigned", 2));
  d.Ref(d.Variable("_startupData", 0), node);
  d.EndChildren();
  int32_t index = ReadWith({{".debug_info", d.Info()}, {".debug_abbrev", d.Abbrev()}});
  ASSERT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_FOUND);
  ExpectFields(
      {{"value", true, 2, 2}, {"next", true, 0, 2}, {"next.next", false, 0, 0}, {"next.value", false, 0, 0}});
}

// The check of whole units walks every entry by the forms of its abbreviation: one entry holding a value of
// every form is readable, every piece of it cut short is not, nor are codes and forms the check does not
// know.
TEST_F(DwarfTest, UnitsReadableWalksEveryForm) {
  // Abbreviation 1: (attribute, form) pairs, one of each form; the last is indirect to data1.
  const std::string forms = std::string("\x03\x08\x02\x0A\x0B\x0B\x0B\x05\x0B\x06\x0B\x07\x0B\x0D\x0B\x0F"
                                        "\x49\x13\x49\x11\x49\x12\x49\x14\x49\x15\x3A\x0C\x03\x0E\x01\x10"
                                        "\x11\x01\x02\x03\x02\x04\x02\x09\x0B\x16",
                                        42);
  auto abbreviations = [](const std::string &pairs) {
    return std::string("\x01\x34\x00", 3) + pairs + std::string("\0\0\0", 3);
  };
  const std::string entry = std::string("\x01"                             // code
                                        "ab\0"                             // string
                                        "\x02xy"                           // block1
                                        "\x01"                             // data1
                                        "\x00\x02"                         // data2
                                        "\x00\x00\x00\x04"                 // data4
                                        "\x00\x00\x00\x00\x00\x00\x00\x08" // data8
                                        "\x7F"                             // sdata
                                        "\x80\x01"                         // udata
                                        "\x00\x00\x00\x0B"                 // ref4
                                        "\x0B"                             // ref1
                                        "\x00\x0B"                         // ref2
                                        "\x00\x00\x00\x00\x00\x00\x00\x0B" // ref8
                                        "\x0B"                             // ref_udata
                                        "\x01"                             // flag
                                        "\x00\x00\x00\x00"                 // strp
                                        "\x00\x00\x00\x0B"                 // ref_addr
                                        "\x00\x00\x80\x00"                 // addr
                                        "\x00\x01z"                        // block2
                                        "\x00\x00\x00\x00"                 // block4
                                        "\x01z"                            // block
                                        "\x0B\x05",                        // indirect: data1
                                        65);
  struct Case {
    std::string info, abbrev;
    bool readable;
  };
  std::vector<Case> cases{
      {Unit(entry + '\0'), abbreviations(forms), true},
      {Unit(""), abbreviations(forms), true},
      {Unit(entry), abbreviations(forms), true},
      {Unit(std::string("\x02", 1)), abbreviations(forms), false},               // unknown code
      {Unit(entry), abbreviations(forms.substr(0, 40) + "\x0B\x17"), false},     // unknown form
      {Unit(entry.substr(0, 63) + "\x16\x0B\x05"), abbreviations(forms), false}, // indirect to indirect
      {Unit(entry), abbreviations(forms).substr(0, 30), false},                  // table cut short
  };
  for (size_t length = 1; length < entry.size(); ++length)
    cases.push_back({Unit(entry.substr(0, length)), abbreviations(forms), false});
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string name = "u" + std::to_string(i) + ".o";
    int32_t index =
        ReadWith({{".debug_info", cases[i].info}, {".debug_abbrev", cases[i].abbrev}}, name.c_str());
    EXPECT_EQ(DWARF_UnitsReadable(index), cases[i].readable) << i;
  }
}

// Signed LEB128 numbers of every length: the value is what its low 32 bits say, however far the sign
// reaches (nine groups reach the top bit of 64).
TEST_F(DwarfTest, SignedNumbersOfAnyLength) {
  // Abbreviation 1: a compile unit with children; 2: a variable with its name and an sdata location.
  const std::string abbrev("\x01\x11\x01\0\0\x02\x34\0\x03\x08\x02\x0D\0\0\0", 15);
  const struct {
    std::string number;
    uint32_t location;
  } cases[] = {
      {std::string(8, '\x80') + '\x40', 0},                // -2^62, nine groups
      {std::string(8, '\xFF') + '\x7F', 0xFFFFFFFF},        // -1, nine groups
      {std::string(8, '\x80') + '\x7F', 0},                 // -2^56
      {'\x85' + std::string(8, '\x80') + '\x7F', 5},        // ten groups
      {'\x85' + std::string(10, '\x80') + '\x01', 5},       // beyond 64 bits
      {std::string("\x80\x80\x80\x80\x40", 5), 0},         // -2^34
      {std::string("\xFC\xFF\x7F", 3), 0xFFFFFFFC},        // -4
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string name = "s" + std::to_string(n++) + ".o";
    std::string info = Unit("\x01\x02_startupData" + std::string(1, '\0') + c.number + std::string(1, '\0'));
    int32_t index = ReadWith({{".debug_info", info}, {".debug_abbrev", abbrev}}, name.c_str());
    ASSERT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_FOUND) << name;
    EXPECT_EQ(DWARF_Root()->offset, c.location) << name;
  }
}

TEST_F(DwarfTest, DamagedDebugInformationFailsCleanly) {
  Dwarf2 d = StartupDwarf2();
  std::string info = d.Info();
  std::string one = StartupDwarf1();
  for (size_t length = 0; length < info.size(); length += 2) {
    LinkerExit();
    LinkerInit();
    int32_t index = ReadWith({{".debug_info", info.substr(0, length)}, {".debug_abbrev", d.Abbrev()}});
    int32_t result = DWARF_FindVariable(index, "_startupData");
    EXPECT_NE(result, DWARF_NO_INPUT) << length;
    uint32_t offset, size;
    DWARF_FieldOffset("_Range.beg", offset, size);
  }
  for (size_t at = 0; at < one.size(); ++at) {
    LinkerExit();
    LinkerInit();
    std::string bytes = one;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    int32_t index = ReadWith({{".debug", bytes}});
    DWARF_FindVariable(index, "_startupData");
    uint32_t offset, size;
    DWARF_FieldOffset("_Range.size", offset, size);
  }
  // An entry length below four cannot be walked over: the information counts as damaged.
  LinkerExit();
  LinkerInit();
  int32_t index = ReadWith({{".debug", std::string("\0\0\0\x02\0\0", 6) + one}});
  EXPECT_EQ(DWARF_FindVariable(index, "_startupData"), DWARF_NOT_FOUND);
}

TEST_F(DwarfTest, BackEndLearnsTheStartupLayout) {
  Options("-S"); // the inputs' DWARF versions differ; that is not what this case looks at
  Dwarf2 d = StartupDwarf2();
  int32_t index = ReadWith({{".debug_info", d.Info()}, {".debug_abbrev", d.Abbrev()}});
  ASSERT_EQ(LearnStartupLayout(index, "_startupData"), 1);
  Lines order;
  for (const StartupMember &m : StartupMembers())
    order.push_back(STR_Printf("%s %u %u", m.name.c_str(), m.offset, m.size));
  EXPECT_EQ(order, (Lines{"flags 0 1", "main 1 2", "stackOffset 3 2", "nofZeroOuts 5 2", "pZeroOut 7 2",
                          "_Range.beg 0 2", "_Range.size 2 2"}));
  EXPECT_EQ(StartupSizes().structure, 9u);
  EXPECT_EQ(StartupSizes().range, 4u);
  EXPECT_EQ(Messages(), Lines{});

  int32_t bare = ReadWith({}, "bare.o");
  EXPECT_EQ(LearnStartupLayout(bare, "_startupData"), 0);
  Dwarf2 wide = StartupDwarf2();
  wide.addressSize = 2;
  int32_t broken = ReadWith({{".debug_info", wide.Info()}, {".debug_abbrev", wide.Abbrev()}}, "broken.o");
  EXPECT_EQ(LearnStartupLayout(broken, "_startupData"), 0);
  EXPECT_EQ(Messages(), (Lines{"ERROR L1700: File bare.o should contain DWARF information",
                               "ERROR L1800: Read error in broken.o"}));
}

} // namespace
