// Links of generated inputs that show one rule of the link steps each: the segment check, default
// placements and the stack, moving objects, allocation in segments with alignment, fill and overflow,
// overlap areas, absolute objects and vectors, marking, the writer's holes and the map's choice of sections.
#include <filesystem>
#include <map>

#include "absimage.h"
#include "objgen.h"
#include "tool_run.h"

namespace {

using namespace objgen;

// One object of an input as a compiler writes it (linked object by object).
struct Item {
  Item(std::string name, std::string section, char kind = 'f', uint32_t size = 2,
       std::vector<std::string> refs = {}, uint8_t binding = GLOBAL, char fill = '\x11')
      : name(std::move(name)), section(std::move(section)), kind(kind), size(size), refs(std::move(refs)),
        binding(binding), fill(fill) {}
  std::string name;
  std::string section;
  char kind;                     // 'f' function, 'd' initialised data, 'c' constant, 'b' zero-initialised
  uint32_t size;                 // each reference takes a word from the start on
  std::vector<std::string> refs; // 16-bit absolute references; names not defined here are imported
  uint8_t binding;
  char fill;
};

std::string Input(const std::vector<Item> &items, char producer = 'C', int32_t model = 's') {
  ElfObject o;
  o.producer = producer;
  o.model = model;
  std::map<std::string, std::string> contents;
  std::vector<std::string> order;
  std::map<std::string, char> kinds;
  std::map<std::string, uint32_t> offsets;
  for (const Item &item : items) {
    if (!contents.count(item.section)) {
      order.push_back(item.section);
      kinds[item.section] = item.kind;
    }
    offsets[item.name] = static_cast<uint32_t>(contents[item.section].size());
    // The words that carry references hold 0: the fix-up adds the target's address to them.
    std::string bytes(item.size, item.kind == 'b' ? '\0' : item.fill);
    for (size_t i = 0; i < item.refs.size() && 2 * i + 1 < bytes.size(); ++i)
      bytes[2 * i] = bytes[2 * i + 1] = '\0';
    contents[item.section] += bytes;
  }
  std::map<std::string, uint32_t> index;
  for (const std::string &section : order) {
    const std::string &bytes = contents[section];
    switch (kinds[section]) {
    case 'f':
      index[section] = o.Code(section, bytes);
      break;
    case 'd':
      index[section] = o.Data(section, bytes);
      break;
    case 'c':
      index[section] = o.Const(section, bytes);
      break;
    default:
      index[section] = o.Bss(section, static_cast<uint32_t>(bytes.size()));
      break;
    }
  }
  static const std::map<char, uint8_t> types = {{'f', FUNC}, {'d', OBJECT}, {'c', OBJECT}, {'b', OBJECT}};
  // Inputs linked section by section know their sections by a section symbol each.
  if (producer == 'A')
    for (const std::string &section : order)
      o.SectionSymbol(static_cast<uint16_t>(index[section]));
  std::map<std::string, uint32_t> symbols;
  for (uint8_t binding : {LOCAL, GLOBAL, WEAK})
    for (const Item &item : items)
      if (item.binding == binding)
        symbols[item.name] = o.Sym(item.name, types.at(item.kind), binding,
                                   static_cast<uint16_t>(index[item.section]), offsets[item.name], item.size);
  for (const Item &item : items)
    for (const std::string &ref : item.refs)
      if (!symbols.count(ref))
        symbols[ref] = o.Sym(ref, NOTYPE, GLOBAL, SHN_UNDEF);
  for (const Item &item : items)
    for (size_t i = 0; i < item.refs.size(); ++i)
      o.AddRelocation(index[item.section], offsets[item.name] + static_cast<uint32_t>(2 * i),
                      symbols[item.refs[i]], 1, 0x000F);
  return o.Build();
}

const std::string kSegments =
    "SEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x8FFF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\n";
const std::string kPlacement = "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n";

class PlacementLink : public ToolRun {
protected:
  // Links t.prm over the inputs a.o (and more when the text names them); no startup data and no main:
  // those two warnings are switched off.
  testsupport::RunResult LinkText(const std::string &text, const std::vector<std::string> &options = {}) {
    Write("t.prm", text);
    std::vector<std::string> args = options;
    for (const char *quiet : {"-WmsgSd1107", "-WmsgSd1116"})
      args.push_back(quiet);
    args.push_back("t.prm");
    return Link(args);
  }
  static std::string Parameters(const std::string &segments, const std::string &placement,
                                const std::string &extra = "") {
    return "LINK t.abs\nNAMES a.o END\n" + segments + "END\n" + placement + "STACKSIZE 0x10\n" + extra;
  }
  static Lines Errors(const std::string &out) {
    Lines found;
    for (const std::string &line : Numbered(out))
      if (line.compare(0, 7, "WARNING") == 0 || line.compare(0, 5, "ERROR") == 0)
        found.push_back(line);
    return found;
  }
};

TEST_F(PlacementLink, EverySegmentThatIntersectsAnEarlierOneIsReportedOnce) {
  Write("a.o", Input({{"_Startup", "CODE"}}));
  struct Case {
    const char *what;
    std::string segments;
    Lines errors;
  };
  const Case cases[] = {
      {"one inside another",
       "  A = READ_ONLY 0x9000 TO 0x9FFF;\n  B = READ_ONLY 0x9100 TO 0x91FF;\n",
       {"ERROR L1100: Segments A (0X9000) and B (0X9100) overlap"}},
      {"one over two further ones",
       "  A = READ_ONLY 0x9000 TO 0x9FFF;\n  B = READ_ONLY 0x9100 TO 0x91FF;\n  C = READ_ONLY 0x9200 TO "
       "0x92FF;\n",
       {"ERROR L1100: Segments A (0X9000) and B (0X9100) overlap",
        "ERROR L1100: Segments A (0X9000) and C (0X9200) overlap"}},
      // C lies in A and in B: it is named once, with A, which reaches farthest.
      {"three on one another",
       "  A = READ_ONLY 0x9000 TO 0x9FFF;\n  B = READ_ONLY 0x9100 TO 0x93FF;\n  C = READ_ONLY 0x9200 TO "
       "0x92FF;\n",
       {"ERROR L1100: Segments A (0X9000) and B (0X9100) overlap",
        "ERROR L1100: Segments A (0X9000) and C (0X9200) overlap"}},
      {"a PAGED segment over a PAGED one and one that is not",
       "  A = READ_ONLY 0x9000 TO 0x90FF;\n  P = PAGED 0x9080 TO 0x9FFF;\n  Q = PAGED 0x9100 TO 0x91FF;\n",
       {"ERROR L1100: Segments A (0X9000) and P (0X9080) overlap"}},
      {"touching segments", "  A = READ_ONLY 0x9000 TO 0x90FF;\n  B = READ_ONLY 0x9100 TO 0x91FF;\n", {}},
      // One byte is a segment like any other: the bytes placed in both would overwrite one another.
      {"two one-byte segments at one address",
       "  A = READ_ONLY 0x9000 TO 0x9000;\n  B = READ_ONLY 0x9000 TO 0x9000;\n",
       {"ERROR L1100: Segments A (0X9000) and B (0X9000) overlap"}},
      {"a one-byte segment inside another",
       "  A = READ_ONLY 0x9000 TO 0x90FF;\n  B = READ_ONLY 0x90FF TO 0x90FF;\n",
       {"ERROR L1100: Segments A (0X9000) and B (0X90FF) overlap"}},
      {"two PAGED segments", "  A = PAGED 0x9000 TO 0x9FFF;\n  B = PAGED 0x9100 TO 0x91FF;\n", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::RunResult run = LinkText(Parameters(kSegments + c.segments, kPlacement));
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.status != 0, !c.errors.empty());
  }
}

// Sections that their inputs place at one address, one of them a single byte, or of no bytes. Two one-byte
// sections at 0x4000 once linked with "Processing ok", the first byte lost under the second.
TEST_F(PlacementLink, AbsoluteSectionsOfOneByteOverlapOthers) {
  Write("one.asm", "  ORG $4000\n  DC.B 1\n");
  Write("also.asm", "  ORG $4000\n  DC.B 5\n");
  Write("two.asm", "  ORG $4000\n  DC.B 2,3\n");
  Write("next.asm", "  ORG $4001\n  DC.B 4\n");
  Write("none.asm", "  ORG $4000\n");
  Write("a.asm", "  XDEF _Startup\nCode: SECTION\n_Startup: RTS\n");
  ASSERT_EQ(Assemble({"a.asm", "one.asm", "also.asm", "two.asm", "next.asm", "none.asm"}).status, 0);
  struct Case {
    const char *names;
    Lines errors;
  };
  const Case cases[] = {
      {"one.o also.o", {"ERROR L1100: Segments .absSeg0 (0X4000) and .absSeg1 (0X4000) overlap"}},
      {"one.o two.o", {"ERROR L1100: Segments .absSeg0 (0X4000) and .absSeg1 (0X4000) overlap"}},
      {"two.o one.o", {"ERROR L1100: Segments .absSeg0 (0X4000) and .absSeg1 (0X4000) overlap"}},
      {"two.o next.o", {"ERROR L1100: Segments .absSeg0 (0X4000) and .absSeg1 (0X4001) overlap"}},
      {"one.o next.o", {}},
      {"one.o none.o", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.names);
    std::string text = "LINK t.abs\nNAMES a.o " + std::string(c.names) + " END\n" + kSegments + "END\n" +
                       kPlacement + "STACKSIZE 0x10\n";
    testsupport::RunResult run = LinkText(text);
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.status != 0, !c.errors.empty());
    EXPECT_EQ(Exists("t.abs"), c.errors.empty());
    std::filesystem::remove(dir / "t.abs");
  }
}

// Tens of thousands of sections that their input places at one address (the check once compared every pair:
// 40,000 of them took five minutes, and 65,600 printed 330 MB past the message limit and a negative error
// count). Each is reported once, the output stops at the message limit, and the count is right.
TEST_F(PlacementLink, ThousandsOfOverlappingAbsoluteSections) {
  constexpr uint32_t kBlocks = 40000;
  std::string source = "  XDEF _Startup\nCode: SECTION\n_Startup: RTS\n";
  for (uint32_t i = 0; i < kBlocks; ++i)
    source += "  ORG $4000\n  DC.W 0\n";
  Write("a.asm", source);
  ASSERT_EQ(Assemble({"a.asm"}).status, 0);
  timeLimitSeconds = 60;
  testsupport::RunResult run = LinkText(Parameters(kSegments, kPlacement));
  EXPECT_EQ(run.status, 1);
  Lines errors = Errors(run.out);
  EXPECT_EQ(errors.size(), 50u);
  EXPECT_EQ(errors.front(), "ERROR L1100: Segments .absSeg0 (0X4000) and .absSeg1 (0X4000) overlap");
  EXPECT_NE(run.out.find("Message overflow, skipping ERROR messages"), std::string::npos);
  EXPECT_NE(run.out.find("*** " + std::to_string(kBlocks - 1) + " error(s),"), std::string::npos) << run.out;
  EXPECT_LT(run.out.size(), 20000u);
  EXPECT_FALSE(Exists("t.abs"));
}

// The processor's highest address holds for the parameter file's segments, vectors and stack top as for the
// sections that inputs place (a segment beyond it once linked, with a LOAD header at 0xFFFFFF00). The banked
// model's: the small model's addresses end at 0xFFFF.
TEST_F(PlacementLink, SegmentsBeyondTheProcessorsAddresses) {
  Write("a.o", Input({{"_Startup", "CODE", 'f', 2}}, 'C', 'm'));
  struct Case {
    const char *what;
    std::string rom;
    Lines errors;
  };
  const Case cases[] = {
      {"at the top of 32 bits",
       "  ROM = READ_ONLY 0xFFFFFF00 TO 0xFFFFFFFF;\n",
       {"ERROR L1129: Segment ROM ends at 0XFFFFFFFF, beyond the highest address of the processor "
        "(0XFFFFFF)"}},
      {"one past 24 bits",
       "  ROM = READ_ONLY 0x1000000 TO 0x1000FFF;\n",
       {"ERROR L1129: Segment ROM ends at 0X1000FFF, beyond the highest address of the processor "
        "(0XFFFFFF)"}},
      {"across the last address",
       "  ROM = READ_ONLY 0xFFFF00 TO 0x10000FF;\n",
       {"ERROR L1129: Segment ROM ends at 0X10000FF, beyond the highest address of the processor "
        "(0XFFFFFF)"}},
      {"ending at the last address", "  ROM = READ_ONLY 0xFFFF00 TO 0xFFFFFF;\n", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::RunResult run =
        LinkText(Parameters("SEGMENTS\n" + c.rom + "  RAM = READ_WRITE 0x1000 TO 0x10FF;\n", kPlacement));
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.status != 0, !c.errors.empty());
    EXPECT_EQ(Exists("t.abs"), c.errors.empty());
    std::filesystem::remove(dir / "t.abs");
  }
  // A segment written inside PLACEMENT is named by its range.
  testsupport::RunResult run = LinkText(Parameters(
      kSegments,
      "PLACEMENT\n  DEFAULT_ROM INTO READ_ONLY 0x1000000 TO 0x10000FF;\n  DEFAULT_RAM INTO RAM;\nEND\n"));
  EXPECT_EQ(Errors(run.out), (Lines{"ERROR L1129: Segment [0x1000000 .. 0x10000ff] ends at 0X10000FF, beyond "
                                    "the highest address of the processor (0XFFFFFF)"}));
  EXPECT_NE(run.status, 0);

  // A vector at an address of its own, and a stack top outside every segment.
  run = LinkText(Parameters(kSegments, kPlacement, "VECTOR ADDRESS 0xFFFFFF _Startup\n"));
  EXPECT_EQ(Errors(run.out),
            Lines{"ERROR L1130: Vector allocated at absolute address 0XFFFFFF ends at 0X1000000, beyond the "
                  "highest address of the processor (0XFFFFFF): give VECTOR ADDRESS an address up to "
                  "0XFFFFFE"});
  EXPECT_NE(run.status, 0);
  run = LinkText(Parameters(kSegments, kPlacement, "VECTOR ADDRESS 0xFFFFFE _Startup\n"));
  EXPECT_EQ(Errors(run.out), Lines{}) << run.out;
  EXPECT_EQ(run.status, 0);
  run = LinkText("LINK t.abs\nNAMES a.o END\n" + kSegments + "END\n" + kPlacement + "STACKTOP 0x1000010\n");
  EXPECT_EQ(Errors(run.out),
            Lines{"ERROR L1129: Segment .stackSeg ends at 0X1000010, beyond the highest address "
                  "of the processor (0XFFFFFF)"});
  EXPECT_NE(run.status, 0);
}

// A vector number past the processor's last vector: numbered down from 0xFFFE, a number above 32767 once
// wrapped to an address near 4 GB (reported against a false limit of 24 bits), and 2^31 wrapped to 0xFFFE,
// vector 0's own place, without a word.
TEST_F(PlacementLink, VectorNumbersPastTheLastVector) {
  Write("a.o", Input({{"_Startup", "CODE", 'f', 2}}));
  const std::string tooLarge =
      " is too large: the largest vector number of the Corla is 32767, at address 0; "
      "give a smaller number, or the vector's address with VECTOR ADDRESS";
  const struct {
    const char *vector;
    Lines errors;
  } cases[] = {
      {"VECTOR 32767 _Startup\n", {}},
      {"VECTOR 32768 _Startup\n", {"ERROR L1133: Vector number 32768" + tooLarge}},
      {"VECTOR 0 _Startup\nVECTOR 2147483648 _Startup\n",
       {"ERROR L1133: Vector number 2147483648" + tooLarge}},
      {"VECTOR 4294967295 _Startup\n", {"ERROR L1133: Vector number 4294967295" + tooLarge}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.vector);
    std::filesystem::remove(dir / "t.abs");
    testsupport::RunResult run = LinkText(Parameters(kSegments, kPlacement, c.vector));
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.status == 0, c.errors.empty()) << run.out;
    ASSERT_EQ(Exists("t.abs"), c.errors.empty());
    if (c.errors.empty()) {
      EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0, 2)), "8000");
    }
  }
}

// A section of variables (DS only: no bits in its input) placed into a READ_ONLY segment is refused by name,
// once however many variables it holds; it is in an input, so L1131 does not call it misspelt (it once did,
// and the link then failed in the writer with "Invalid section attribute for section 11 - Vars").
TEST_F(PlacementLink, VariablesPlacedIntoAReadOnlySegment) {
  Write("a.asm", "  XDEF _Startup\nCode: SECTION\n_Startup: LDAA Flag\n  LDD Count\n  RTS\n"
                 "Vars: SECTION\nFlag: DS.B 1\nCount: DS.W 1\n");
  ASSERT_EQ(Assemble({"a.asm"}).status, 0);
  const struct {
    const char *placement;
    Lines errors;
  } cases[] = {
      {"  Vars INTO ROM;\n", {"ERROR L1112: The Vars section has segment type READ_ONLY (illegal)"}},
      {"  Vars INTO RAM;\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.placement);
    std::filesystem::remove(dir / "t.abs");
    testsupport::RunResult run =
        LinkText(Parameters(kSegments, "PLACEMENT\n" + std::string(c.placement) +
                                           "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n"));
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.status == 0, c.errors.empty()) << run.out;
    EXPECT_EQ(Exists("t.abs"), c.errors.empty());
  }
}

TEST_F(PlacementLink, DefaultHomesAndTheStack) {
  // A data section that no PLACEMENT line names goes behind .bss, into the .data placement.
  Write("a.o", Input({{"_Startup", "CODE", 'f', 4, {"zero", "value"}},
                      {"zero", ".bss", 'b', 4},
                      {"value", "MYDATA", 'd', 2}}));
  testsupport::RunResult run = LinkText(Parameters(kSegments, kPlacement));
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(image.SymbolValue("zero"), 0x1000u);
  EXPECT_EQ(image.SymbolValue("value"), 0x1004u);
  EXPECT_EQ(Hex(image.Loaded(0x8000, 4)), "10001004");

  // A section name in PLACEMENT that no input has (MYDATA misspelt) places nothing: a warning names it, and
  // the section meant goes to its default home as before. Names the inputs have, and the predefined ones,
  // give no such warning.
  const struct {
    const char *placement;
    Lines warnings;
    uint32_t value; // where the data section went
  } named[] = {
      {"  MYDTAA INTO RAM;\n",
       {"WARNING L1131: Section MYDTAA of the PLACEMENT block is in no input: a misspelt name places "
        "nothing, and "
        "the section it meant goes with its kind into DEFAULT_ROM or DEFAULT_RAM"},
       0x1004},
      {"  MYDATA INTO RAM;\n", {}, 0x1000},
      {"  ROM_VAR, STRINGS INTO ROM;\n", {}, 0x1004},
  };
  for (const auto &c : named) {
    SCOPED_TRACE(c.placement);
    run = LinkText(Parameters(kSegments, "PLACEMENT\n" + std::string(c.placement) +
                                             "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Errors(run.out), c.warnings);
    EXPECT_EQ(AbsImage(Read("t.abs")).SymbolValue("value"), c.value);
  }

  // .bss in a READ_ONLY segment.
  run = LinkText(
      Parameters(kSegments, "PLACEMENT\n  DEFAULT_ROM, .bss INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n"));
  EXPECT_EQ(Errors(run.out), Lines{"ERROR L1112: The .bss section has segment type READ_ONLY (illegal)"});

  // STACKTOP outside every segment: a segment of its own; the stack is no area to clear.
  Write("t.prm", "LINK t.abs\nNAMES a.o END\n" + kSegments + "END\n" + kPlacement + "STACKTOP 0x2FFF\n");
  run = Link({"-WmsgSd1107", "-WmsgSd1116", "t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(
      Read("t.map").find(".stack                             1   R/W     0x2fff     0x2fff   .stackSeg\n"),
      std::string::npos)
      << Read("t.map");

  // No stack at all.
  Write("t.prm", "LINK t.abs\nNAMES a.o END\n" + kSegments + "END\n" + kPlacement);
  run = Link({"-WmsgSd1107", "-WmsgSd1116", "t.prm"});
  EXPECT_EQ(Errors(run.out), Lines{"WARNING L1201: No stack defined"});
}

TEST_F(PlacementLink, AllocationInSegments) {
  // An object exactly as large as the rest of its segment fits; the next one moves on to the placement's
  // next segment, in a piece of its section.
  Write("a.o", Input({{"_Startup", "START", 'f', 1, {}}, {"f1", "CODE", 'f', 3}, {"f2", "CODE", 'f', 1}}));
  testsupport::RunResult run = LinkText(
      "LINK t.abs\nNAMES a.o END\nENTRIES f1 f2 END\nSEGMENTS\n  ROM1 = READ_ONLY 0x8000 TO 0x8003;\n"
      "  ROM2 = READ_ONLY 0x9000 TO 0x90FF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
      "PLACEMENT\n  DEFAULT_ROM INTO ROM1, ROM2;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n");
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(image.SymbolValue("f1"), 0x8001u);
  EXPECT_EQ(image.SymbolValue("f2"), 0x9000u);
  EXPECT_NE(Read("t.map").find("SECTION: \"CODE_0\"\n  f2 \n"), std::string::npos) << Read("t.map");

  // An object that fits in no segment of the placement is named with its size and the room left; the next
  // one, smaller, still goes into the next segment.
  Write("a.o", Input({{"_Startup", "START", 'f', 1, {}},
                      {"f1", "CODE", 'f', 3},
                      {"f2", "CODE", 'f', 3},
                      {"f3", "CODE", 'f', 2}}));
  run = LinkText(
      "LINK t.abs\nNAMES a.o END\nENTRIES f1 f2 f3 END\nSEGMENTS\n  ROM1 = READ_ONLY 0x8000 TO 0x8003;\n"
      "  ROM2 = READ_ONLY 0x9000 TO 0x9001;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
      "PLACEMENT\n  DEFAULT_ROM INTO ROM1, ROM2;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(Errors(run.out),
            (std::vector<std::string>{
                "ERROR L1102: Out of allocation space in segment ROM1 at address 0X8004: f2 of a.o "
                "needs 3 bytes, the segment has 0 bytes left there; make the segment larger "
                "or place sections in another one"}))
      << run.out;

  // A 3-byte object after a 1-byte one, aligned to 2: the gap and the rest of the segment take the fill.
  Write("a.o", Input({{"_Startup", "START", 'f', 1, {}}, {"g", "CODE", 'f', 3, {}, GLOBAL, '\x22'}}));
  run = LinkText(
      "LINK t.abs\nNAMES a.o END\nENTRIES g END\nSEGMENTS\n"
      "  ROM = READ_ONLY 0x8000 TO 0x800F ALIGN [3:2] FILL 0xAA;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\n"
      "END\n" +
      kPlacement + "STACKSIZE 0x10\n");
  ASSERT_EQ(run.status, 0) << run.out;
  image = AbsImage(Read("t.abs"));
  EXPECT_EQ(Hex(image.Loaded(0x8000, 16)), "11AA222222AAAAAAAAAAAAAAAAAAAAAA");
}

TEST_F(PlacementLink, VectorsAndAbsoluteObjects) {
  Write("a.o", Input({{"_Startup", "CODE", 'f', 2},
                      {"handler", "CODE", 'f', 2},
                      {"c1", "CONST", 'c', 2, {}, GLOBAL, '\x31'},
                      {"c2", "CONST", 'c', 2, {}, GLOBAL, '\x32'},
                      {"c3", "CONST", 'c', 1, {}, GLOBAL, '\x33'}}));
  // Vector numbers count down from 0xFFFE; objects at consecutive addresses outside every segment share a
  // generated segment, a gap starts the next one.
  testsupport::RunResult run = LinkText(
      Parameters(kSegments, kPlacement,
                 "VECTOR 1 handler\nVECTOR ADDRESS 0xFFF0 handler OFFSET 2\nVECTOR 0 0x1234\nMAPFILE ALL\n"
                 "OBJECT_ALLOCATION\n  c1 AT 0xA000;\n  c2 AT 0xA002;\n  c3 AT 0xA005;\nEND\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(Hex(image.Loaded(0xFFFC, 4)), "80021234");
  EXPECT_EQ(Hex(image.Loaded(0xFFF0, 2)), "8004");
  EXPECT_EQ(Hex(image.Loaded(0xA000, 4)), "31313232");
  EXPECT_EQ(Hex(image.Loaded(0xA005, 1)), "33");
  std::string map = Read("t.map");
  EXPECT_EQ(Block(map, "VECTOR-ALLOCATION SECTION"),
            (Lines{"VECTOR-ALLOCATION SECTION", "    Address     InitValue   InitFunction",
                   std::string(81, '-'), "     0XFFF0        0X8004   handler:     0X2",
                   "     0XFFFC        0X8002   handler", "     0XFFFE        0X1234"}));
  for (const char *line : {".absSeg0_abs                       4     R     0xa000     0xa003   .absSeg0\n",
                           ".absSeg1_abs                       1     R     0xa005     0xa005   .absSeg1\n"})
    EXPECT_NE(map.find(line), std::string::npos) << line << map;

  // Vectors inside segments: one that PLACEMENT uses, one that is not READ_ONLY (allocation fails).
  run = LinkText(Parameters(kSegments + "  VECT = READ_WRITE 0xF000 TO 0xF0FF;\n", kPlacement,
                            "VECTOR ADDRESS 0x8800 handler\nVECTOR ADDRESS 0xF000 handler\n"));
  EXPECT_EQ(
      Errors(run.out),
      (Lines{"ERROR L1119: Vector allocated at absolute address 0X8800 overlaps with sections placed in "
             "segment ROM",
             "ERROR L1120: Vector allocated at absolute address 0XF000 placed in segment VECT, which has not "
             "READ_ONLY qualifier."}))
      << run.out;
  // A vector and an object at one address, and a vector to nothing (generation fails).
  run = LinkText(Parameters(kSegments, kPlacement,
                            "VECTOR ADDRESS 0xA000 handler\nVECTOR ADDRESS 0xB000 missing\n"
                            "OBJECT_ALLOCATION\n  c1 AT 0xA000;\nEND\n"));
  EXPECT_EQ(
      Errors(run.out),
      (Lines{
          "ERROR L1105: Absolute object c1 overlaps with another absolutely allocated object or with a "
          "vector.",
          "ERROR L1106: missing not found: VECTOR ADDRESS 0XB000 names it, and no input exports that name: "
          "give the vector an exported label (XDEF) of an object of NAMES, such as the entry _Startup, or "
          "an address"}))
      << run.out;
}

TEST_F(PlacementLink, MovingObjectsAcrossSections) {
  Write("a.o",
        Input({{"_Startup", "CODE", 'f', 2, {"f2", "v"}}, {"f2", "CODE", 'f', 2}, {"v", "DATA", 'd', 2}}));
  testsupport::RunResult run =
      LinkText("LINK t.abs\nNAMES a.o END\n" + kSegments + "  MORE = READ_ONLY 0x9000 TO 0x90FF;\nEND\n" +
               "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\n  MYCODE INTO "
               "MORE;\nEND\nSTACKSIZE 0x10\n"
               "OBJECT_ALLOCATION\n  f2 v IN MYCODE;\nEND\n");
  // Data cannot go into code: the link fails and writes nothing (it once went on and wrote v where it was).
  EXPECT_EQ(Errors(run.out),
            Lines{"ERROR L1502: v cannot be moved from section DATA to section MYCODE: section "
                  "DATA holds variables and section MYCODE code; an object moves only into a "
                  "section of its own kind"});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists("t.abs"));
  // f2 moves (MYCODE takes the kind code from it).
  run = LinkText("LINK t.abs\nNAMES a.o END\n" + kSegments + "  MORE = READ_ONLY 0x9000 TO 0x90FF;\nEND\n" +
                 "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\n  MYCODE INTO "
                 "MORE;\nEND\nSTACKSIZE 0x10\n"
                 "OBJECT_ALLOCATION\n  f2 IN MYCODE;\nEND\n");
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(image.SymbolValue("f2"), 0x9000u);
  EXPECT_EQ(image.SymbolValue("v"), 0x1000u);
  // An assembler's section takes no object of another section.
  Write("b.o", Input({{"g", "ASMCODE", 'f', 2}}, 'A'));
  std::filesystem::remove(dir / "t.abs");
  run =
      LinkText("LINK t.abs\nNAMES a.o b.o END\n" + kSegments + "  MORE = READ_ONLY 0x9000 TO 0x90FF;\nEND\n" +
               "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\n  ASMCODE INTO MORE;\nEND\n"
               "STACKSIZE 0x10\nENTRIES g END\nOBJECT_ALLOCATION\n  f2 IN ASMCODE;\nEND\n");
  EXPECT_EQ(
      Errors(run.out),
      Lines{"ERROR L1502: f2 cannot be moved from section CODE to section ASMCODE: ASMCODE is an assembler's "
            "section, which takes no objects of other sections: move it into a section that only PLACEMENT "
            "names, or a predefined one such as .data"});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists("t.abs"));
}

// INIT names the startup function. A data object, and any symbol of a writable or no-bits section, is refused
// by name: the link once moved its whole section into .init, in ROM, and made it the entry.
TEST_F(PlacementLink, TheStartupFunctionIsCode) {
  ElfObject o;
  uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string(4, '\x11')));
  uint16_t data = static_cast<uint16_t>(o.Data("DATA", std::string(2, '\0')));
  uint16_t bss = static_cast<uint16_t>(o.Bss("BSS", 2));
  uint16_t constants = static_cast<uint16_t>(o.Const("CONST", "ab"));
  for (uint16_t section : {code, data, bss, constants})
    o.SectionSymbol(section);
  o.Sym("f", FUNC, GLOBAL, code, 0, 2);
  o.Sym("v", OBJECT, GLOBAL, data, 0, 2);
  o.Sym("z", OBJECT, GLOBAL, bss, 0, 2);
  o.Sym("bssFunction", FUNC, GLOBAL, bss, 0, 2);
  o.Sym("k", OBJECT, GLOBAL, constants, 0, 2);
  o.Sym("shared", OBJECT, GLOBAL, SHN_COMMON, 2, 2);
  Write("a.o", o.Build());
  const std::string refused =
      ", not a function: INIT and -E= name the startup function, the label of the code "
      "that runs first (such as _Startup)";
  const struct {
    const char *init;
    const char *what; // empty when it links
  } cases[] = {
      {"f", ""},
      {"v", "a variable in section DATA of a.o"},
      {"z", "a variable in section BSS of a.o"},
      {"bssFunction", "a variable in section BSS of a.o"},
      {"k", "a constant in section CONST of a.o"},
      {"shared", "a variable of a.o"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.init);
    std::filesystem::remove(dir / "t.abs");
    testsupport::RunResult run =
        LinkText(Parameters(kSegments, kPlacement, "INIT " + std::string(c.init) + "\n"));
    if (!*c.what) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(AbsImage(Read("t.abs")).entry, 0x8000u);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Errors(run.out), Lines{"ERROR L1132: " + std::string(c.init) + " is " + c.what + refused});
    EXPECT_FALSE(Exists("t.abs"));
  }
}

// The stack pointer of the 8-bit families holds 16 bits, whatever their pages: a stack top above 0xFFFF is
// refused on each (it once linked into a LOAD header there).
TEST_F(PlacementLink, TheStackTopLiesWhereTheStackPointerReaches) {
  for (uint16_t machine : {CORLA, PINDAR, SABIK}) {
    SCOPED_TRACE(machine);
    ElfObject o;
    o.machine = machine;
    o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(o.Code("CODE", "\x9D\x9D")), 0, 2);
    Write("a.o", o.Build());
    for (const char *top : {"0xFFFF", "0x10000"}) {
      std::filesystem::remove(dir / "t.abs");
      testsupport::RunResult run =
          LinkText("LINK t.abs\nNAMES a.o END\n" + kSegments +
                   "  STACK = READ_WRITE 0xFF00 TO 0xFFFF;\nEND\n" + kPlacement + "STACKTOP " + top + "\n");
      bool beyond = std::string(top) == "0x10000";
      EXPECT_EQ(Errors(run.out),
                beyond
                    ? Lines{"ERROR L1208: The stack top 0X10000 lies beyond the highest address the stack "
                            "pointer holds (0XFFFF): give STACKTOP an address below it, or place SSTACK in a "
                            "READ_WRITE segment below it"}
                    : Lines{})
          << run.out;
      EXPECT_EQ(run.status, beyond ? 1 : 0);
      EXPECT_EQ(Exists("t.abs"), !beyond);
    }
  }
}

TEST_F(PlacementLink, OverlapAreas) {
  // main calls a and b, which never call each other: their overlap objects share addresses, and those of
  // main lie above both.
  Write("a.o", Input({{"_Startup", "CODE", 'f', 2, {"main"}},
                      {"main", "CODE", 'f', 6, {"a", "b", "__OVL_4_main_z"}},
                      {"a", "CODE", 'f', 2, {"__OVL_1_a_x"}},
                      {"b", "CODE", 'f', 2, {"__OVL_b_y"}},
                      {"__OVL_1_a_x", ".overlap", 'b', 4},
                      {"__OVL_b_y", ".overlap", 'b', 2},
                      {"__OVL_4_main_z", ".overlap", 'b', 2},
                      {"__OVL_lost", ".overlap", 'b', 2},
                      {"__OVL_3_fooBar", ".overlap", 'b', 2}}));
  testsupport::RunResult run =
      LinkText(Parameters(kSegments, kPlacement, "ENTRIES __OVL_lost __OVL_3_fooBar END\n"));
  EXPECT_EQ(
      Errors(run.out),
      (Lines{"WARNING L1650: The encoding of __OVL_lost in the special section .overlap was not recognized. "
             "The object is not overlapped.",
             "WARNING L1651: The function foo of the overlap object __OVL_3_fooBar was not found. The object "
             "is not overlapped.",
             "WARNING L1653: The object __OVL_lost was not overlapped allocated",
             "WARNING L1653: The object __OVL_3_fooBar was not overlapped allocated"}))
      << run.out;
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(image.SymbolValue("__OVL_1_a_x"), 0x1000u);
  EXPECT_EQ(image.SymbolValue("__OVL_b_y"), 0x1000u);
  EXPECT_EQ(image.SymbolValue("__OVL_4_main_z"), 0x1004u);
  EXPECT_EQ(image.SymbolValue("__OVL_lost"), 0x1006u);
  EXPECT_EQ(image.SymbolValue("__OVL_3_fooBar"), 0x1008u);
}

TEST_F(PlacementLink, TheUnusedObjectsAreListedFunctionsFirstThenVariablesInputByInput) {
  // Inputs with unused functions only, variables only, both, and neither, in the order of NAMES.
  Write("a.o", Input({{"_Startup", "CODE", 'f', 2, {"used"}},
                      {"used", "CODE", 'f', 2},
                      {"ua", "CODE", 'f', 2},
                      {"va", "DATA", 'd', 2}}));
  Write("b.o", Input({{"vb1", "DATA", 'd', 1}, {"vb2", "DATA", 'd', 3}}));
  Write("c.o", Input({{"uc", "CODE", 'f', 2}}));
  Write("d.o", Input({{"ud", "CODE", 'f', 1}, {"vd", "DATA", 'd', 2}}));
  Write("e.o", Input({{"none", "CODE", 'f', 0}}));
  std::string text = Parameters(kSegments, kPlacement, "MAPFILE ALL\n");
  text.replace(text.find("NAMES a.o END"), 13, "NAMES a.o b.o c.o d.o e.o END");
  testsupport::RunResult run = LinkText(text);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Block(Read("t.map"), "NOT USED PROCEDURES"),
            (Lines{"NOT USED PROCEDURES", "a.o:", "  ua ", "c.o:", "  uc ", "d.o:", "  ud ",
                   "NOT USED VARIABLES", "a.o:", "  va ", "b.o:", "  vb1 vb2 ", "d.o:", "  vd "}));
}

TEST_F(PlacementLink, Marking) {
  // Object by object: only what is referenced; a weak reference that nothing defines gets 4 bytes in .bss.
  Write(
      "a.o",
      Input({{"_Startup", "CODE", 'f', 2, {"used"}}, {"used", "CODE", 'f', 2}, {"unused", "CODE", 'f', 2}}));
  testsupport::RunResult run = LinkText(Parameters(kSegments, kPlacement, "MAPFILE ALL\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Block(Read("t.map"), "NOT USED PROCEDURES"), (Lines{"NOT USED PROCEDURES", "a.o:", "  unused "}));
  run = LinkText(Parameters(kSegments, kPlacement, "ENTRIES * END\nMAPFILE ALL\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Block(Read("t.map"), "NOT USED PROCEDURES"), Lines{});

  // Section by section (an assembler's input): one referenced object keeps its whole section.
  Write("a.o",
        Input({{"_Startup", "CODE", 'f', 2, {"used"}}, {"used", "CODE", 'f', 2}, {"unused", "CODE", 'f', 2}},
              'A'));
  run = LinkText(Parameters(kSegments, kPlacement, "MAPFILE ALL\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Block(Read("t.map"), "NOT USED PROCEDURES"), Lines{});

  // A weak symbol that nothing defines.
  ElfObject o;
  o.producer = 'C';
  uint32_t code = o.Code("CODE", std::string(2, '\0'));
  o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 2);
  uint32_t soft = o.Sym("soft", NOTYPE, WEAK, SHN_UNDEF);
  o.AddRelocation(code, 0, soft, 1, 0x000F);
  Write("a.o", o.Build());
  run = LinkText(Parameters(kSegments, kPlacement));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Errors(run.out), Lines{"WARNING L1823: External object soft in a.o created by default"});
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(Hex(image.Loaded(0x8000, 2)), "1000");

  // A call chain deeper than 2,048 objects.
  std::vector<Item> chain;
  for (int i = 0; i <= 2050; ++i)
    chain.push_back(
        {i == 0 ? "_Startup" : 'f' + std::to_string(i),
         "CODE",
         'f',
         2,
         {i == 2050 ? std::vector<std::string>{} : std::vector<std::string>{'f' + std::to_string(i + 1)}}});
  Write("a.o", Input(chain));
  run = LinkText(Parameters(kSegments, kPlacement));
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(Errors(run.out), Lines{"ERROR L1921: Marking: too many nested procedure calls"});
}

TEST_F(PlacementLink, HolesBetweenSectionsOfOneRange) {
  // _Startup (1 byte, in .init) and g (2 bytes, aligned): a hole of 31 bytes is written as zero bytes, one
  // of 63 is too big.
  Write("a.o", Input({{"_Startup", "START", 'f', 1, {}}, {"g", "CODE", 'f', 2, {}, GLOBAL, '\x22'}}));
  std::string text =
      "LINK t.abs\nNAMES a.o END\nENTRIES g END\nSEGMENTS\n"
      "  ROM = READ_ONLY 0x8000 TO 0x80FF ALIGN [2:ALIGNMENT];\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\n"
      "END\n" +
      kPlacement + "STACKSIZE 0x10\n";
  std::string small = text, large = text;
  small.replace(small.find("ALIGNMENT"), 9, "32");
  large.replace(large.find("ALIGNMENT"), 9, "64");
  testsupport::RunResult run = LinkText(small);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0x8000, 34)), "11" + std::string(62, '0') + "2222");
  std::filesystem::remove(dir / "t.abs");
  run = LinkText(large);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(Errors(run.out), Lines{"ERROR L1915: Gap in .init at 0X8001 before g is too big"});
  EXPECT_FALSE(Exists("t.abs"));
  // Moved to a warning, the hole is written as zero bytes like a small one and the link goes on.
  run = LinkText(large, {"-WmsgSw1915"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Errors(run.out), Lines{"WARNING L1915: Gap in .init at 0X8001 before g is too big"});
  EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0x8000, 66)), "11" + std::string(126, '0') + "2222");
}

TEST_F(PlacementLink, MapSectionsChosen) {
  Write("a%s.o", Input({{"_Startup", "CODE", 'f', 2}}));
  std::string text = "LINK t.abs\nNAMES a%s.o END\n" + kSegments + "END\n" + kPlacement + "STACKSIZE 0x10\n";
  testsupport::RunResult run = LinkText(text + "MAPFILE SEC_ALLOC\n");
  ASSERT_EQ(run.status, 0) << run.out;
  std::string map = Read("t.map");
  Lines headings;
  for (const std::string &line : LinesOf(map))
    if (line.size() > 8 && line.compare(line.size() - 8, 8, " SECTION") == 0)
      headings.push_back(line);
  EXPECT_EQ(headings, (Lines{"SECTION-ALLOCATION SECTION", "SECTION USE IN OBJECT-ALLOCATION SECTION"}));

  run = LinkText(text + "MAPFILE FILE, OBJ_ALLOC\n");
  ASSERT_EQ(run.status, 0) << run.out;
  map = Read("t.map");
  EXPECT_NE(map.find("a%s.o                                   MODEL: SMALL"), std::string::npos) << map;
  EXPECT_NE(map.find("MODULE:                 -- a%s.o --\n"), std::string::npos) << map;
  EXPECT_EQ(Block(map, "VECTOR-ALLOCATION SECTION").size(), 3u);
}

// A section that its input places at an address lies at that address, also when its first symbol lies
// further in (section by section, as an assembler's input).
TEST_F(PlacementLink, SectionsPlacedByTheirInputs) {
  ElfObject o;
  uint32_t code = o.Code("CODE", std::string("\x3D", 1));
  uint32_t placed = o.Const("VECTORS", std::string("\x11\x11\x00\x00", 4), 0xFFFA);
  o.SectionSymbol(static_cast<uint16_t>(code));
  o.SectionSymbol(static_cast<uint16_t>(placed));
  uint32_t startup = o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 1);
  o.Sym("vec", OBJECT, GLOBAL, SHN_ABS, 0xFFFC, 2);
  o.AddRelocation(placed, 2, startup, 1, 0x000F);
  Write("a.o", o.Build());
  testsupport::RunResult run = LinkText(Parameters(kSegments, kPlacement));
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(Hex(image.Loaded(0xFFFA, 4)), "11118000");
  ASSERT_NE(image.Find("VECTORS"), nullptr);
  EXPECT_EQ(image.Find("VECTORS")->addr, 0xFFFAu);
  EXPECT_EQ(LinesOf(Read("t.SX"))[2], "S107FFFA111180005D");
  EXPECT_EQ(image.SymbolValue("vec"), 0xFFFCu);
}

// A section an input places at its address (NOINIT, allocated or not) gets a placement of its own, not one of
// the PLACEMENT block: even when its type is none the linker knows (a damaged input; its kind stays unknown),
// it is no name the block misspelt, and L1131 does not name it.
TEST_F(PlacementLink, ASectionPlacedByItsInputIsNoMisspeltPlacement) {
  for (uint32_t flags : {A | W | NOINIT, A | NOINIT, 0xFFFFFF00u, NOINIT}) {
    SCOPED_TRACE(flags);
    ElfObject o;
    uint32_t code = o.Code("CODE", std::string("\x3D", 1));
    o.AddSection(Section("ODD", 0xFF, flags, 0x2000, std::string(4, '\x22')));
    o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 1);
    Write("a.o", o.Build());
    testsupport::RunResult run = LinkText(Parameters(kSegments, kPlacement));
    for (const std::string &line : Errors(run.out))
      EXPECT_EQ(line.find("L1131"), std::string::npos) << run.out;
  }
}

TEST_F(PlacementLink, RomLibraries) {
  // A ROM library is linked on its own; an application then takes its objects at their addresses.
  Write("lib.o", Input({{"libf", "LIBCODE", 'f', 2}, {"main", "LIBCODE", 'f', 2}}));
  testsupport::RunResult run =
      LinkText("LINK lib.abs AS ROM_LIB\nNAMES lib.o END\nSEGMENTS\n  LIBROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
               "  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO LIBROM;\n"
               "  DEFAULT_RAM INTO RAM;\nEND\nMAPFILE ALL\n");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Errors(run.out), Lines{"WARNING L1600: main function detected in ROM library"});
  EXPECT_EQ(Read("lib.map").substr(0, 31), "\nPROGRAM \"lib.abs\" IS ROM_LIB\n\n");
  EXPECT_EQ(AbsImage(Read("lib.abs")).SymbolValue("libf"), 0xC000u);

  Write("a.o", Input({{"_Startup", "CODE", 'f', 2, {"libf"}}}));
  run = LinkText("LINK t.abs\nNAMES a.o lib.abs END\n" + kSegments + "END\n" + kPlacement +
                 "STACKSIZE 0x10\nMAPFILE ALL\n");
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(Hex(image.Loaded(0x8000, 2)), "C000");
  EXPECT_EQ(image.Loaded(0xC000, 1), ""); // the library's bytes are not the application's
  std::string map = Read("t.map");
  EXPECT_NE(map.find("MODULE:                 -- lib.abs --\n- STRINGS:\n- PROCEDURES:\n"
                     "     libf                                      C000       2       2       1  @\n"),
            std::string::npos)
      << map;
}

TEST_F(PlacementLink, DebugInformationOfTheInputs) {
  // Debug information without its abbreviations cannot be merged; without line, location or frame
  // information it can, unless it cannot be read: then it is left out. -S leaves it all out.
  auto withDebug = [](const std::vector<std::string> &sections) {
    ElfObject o;
    o.producer = 'C';
    uint32_t code = o.Code("CODE", std::string(2, '\0'));
    o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 2);
    for (const std::string &name : sections)
      o.AddSection({name, PROGBITS, 0, 0, std::string(8, '\x5A')});
    return o.Build();
  };
  std::string text = Parameters(kSegments, kPlacement);
  Write("a.o", withDebug({".debug_info", ".debug_abbrev"}));
  testsupport::RunResult run = LinkText(text);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Errors(run.out),
            Lines{"WARNING L1933: ELF: the debug information of a.o is damaged and left out"});
  AbsImage image(Read("t.abs"));
  ASSERT_NE(image.Find(".debug_info"), nullptr);
  EXPECT_EQ(image.Find(".debug_info")->size, 0u);
  EXPECT_EQ(image.Find(".debug_loc")->size, 0u);

  Write("a.o", withDebug({".debug_info", ".debug_line"}));
  run = LinkText(text);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(Errors(run.out),
            Lines{"ERROR L1927: Fixups for DWARF section .debug_abbrev not correctly generated"});
  run = LinkText(text, {"-S"});
  EXPECT_EQ(run.status, 0) << run.out;

  // DWARF 1.1: the line entries get the final addresses of their code, the address ranges are made from
  // the objects allocated.
  ElfObject o;
  o.producer = 'C';
  uint32_t code = o.Code("CODE", std::string(4, '\0'));
  std::string lines;
  for (uint32_t word : {30u, 0u}) // length, base (relocated against CODE)
    Put32(lines, word);
  for (uint32_t line : {10u, 11u, 0u}) {
    Put32(lines, line);
    Put16(lines, 0);
    Put32(lines, line == 11 ? 2 : 0);
  }
  uint32_t lineSection = o.AddSection({".line", PROGBITS, 0, 0, lines});
  o.AddSection({".debug", PROGBITS, 0, 0, std::string(8, '\x5A')});
  uint32_t codeSymbol = o.SectionSymbol(static_cast<uint16_t>(code));
  o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 4);
  o.AddRelocation(lineSection, 4, codeSymbol, 1, 0x001F);
  Write("a.o", o.Build());
  run = LinkText(text);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Generating DWARF data version 1.1"), std::string::npos);
  image = AbsImage(Read("t.abs"));
  ASSERT_NE(image.Find(".line"), nullptr);
  EXPECT_EQ(Hex(image.Contents(*image.Find(".line"))), "0000001E00000000"
                                                       "0000000A000000008000"
                                                       "0000000B000000008002"
                                                       "00000000000000000000");
  EXPECT_EQ(Hex(image.Contents(*image.Find(".debug_aranges"))),
            "00000000"         // length
            "01"               // version
            "00000000"         // the input's place in .debug
            "0000800000000004" // _Startup: 4 bytes at 0x8000
            "0000000000000000");
}

} // namespace
