// The parameter-file parser: every command into its records, the name reader, included files, the
// checks after the command loop and the messages of the parse.
#include "prm_fixture.h"

#include "linker/scanner.h"
#include "linker/sections.h"

namespace {

using Lines = std::vector<std::string>;

// The end of the message of a word that is no command.
#define NO_COMMAND                                                                                           \
  ": a command (LINK, NAMES, SEGMENTS, PLACEMENT, STACKTOP, VECTOR, ...) or the end of the one before is "   \
  "expected here"

// A minimal complete file around extra commands.
std::string Complete(const std::string &extra) {
  // The literal text is relied on by tests that cut pieces out of it: replace(0, 12, ...) swaps
  // "LINK out.abs", and find("a.o END") with length 7 swaps the object list. A change of spelling
  // or spacing here shifts those edits. The extra commands come after the complete PLACEMENT
  // block, so they can refer to ROM and to .text.
  return "LINK out.abs\nNAMES a.o END\nSEGMENTS ROM = READ_ONLY 0x8000 TO 0xFFFF; END\n"
         "PLACEMENT DEFAULT_ROM INTO ROM; END\n" +
         extra;
}

// One text uses nearly the whole command set, and the dump is compared as a single string, so a
// change to one record or to the dump format fails here first. The narrower tests below then tell
// which rule moved.
TEST_F(PrmTest, EveryCommandIntoItsRecords) {
  const char *text = R"(LINK out.abs
NAMES a.o Lib.O- c.o+ "my file.o" END
SEGMENTS
  RAM = READ_WRITE 0x100 SIZE 0x300 ALIGN 2 [< 4: 1] [2 TO 8: 4];
  ROM = READ_ONLY 0xC000 TO 0xFFEF FILL 0xFF 0;
END
PLACEMENT
  DEFAULT_ROM, .rodata INTO ROM;
  DEFAULT_RAM, myData INTO RAM, READ_WRITE 0x1000 TO 0x10FF;
  .stack INTO NO_INIT 0x2000 SIZE 0x100;
END
OBJECT_ALLOCATION
  x AT 0x50;
  a.o:y b c.o: CODE [<= 16] IN .rodata;
END
ENTRIES * a.o:start d.o:* END
OVERLAP_GROUP f g a.o:h END
VECTOR 0 _Startup
VECTOR ADDRESS 0xFFFE _Startup OFFSET 2
VECTOR 1 0x8000
MAPFILE TARGET, FILE
STACKSIZE 0x80
INIT _Startup
MAIN main
LAYOUT ROM ( a.o:f; SPARE 4; * KEEP_SECTION: CODE [*] ALIGN 2; ) END
)";
  // The result and the message list are checked before the dump, so a failed parse shows its
  // message next to the differing records.
  EXPECT_EQ(Parse(text), 0);
  EXPECT_EQ(Messages(), Lines{});
  // Ranges in the dump are inclusive: 0x100 SIZE 0x300 ends at 0x100 + 0x300 - 1 = 0x3FF, and [<
  // 4: 1] becomes 0x0..0x3. Segments come out by start address, with the two unnamed PLACEMENT
  // ranges between RAM and ROM. Some records come from elsewhere than their own command: c.o+ in
  // NAMES gives the entry 2 "c.o", and d.o:* in ENTRIES adds d.o to the names.
  EXPECT_EQ(PRM_Dump(), R"(output "out.abs"
name "a.o"
name "Lib.O" -
name "c.o"
name "my file.o"
name "d.o"
segment RAM READ_WRITE 0x100..0x3FF SEGMENTS ALIGN 0x2 [0x0..0x3:0x1] [0x2..0x8:0x4] owner #1
segment [0x1000..0x10FF] READ_WRITE 0x1000..0x10FF PLACEMENT owner #1
segment [0x2000..0x20FF] NO_INIT 0x2000..0x20FF PLACEMENT owner #2
segment ROM READ_ONLY 0xC000..0xFFEF SEGMENTS FILL [0xFF 0x0] owner #0
  layout
  item 1 "a.o:f"
  item 6 "" SPARE 0x4
  item 5 "*" CODE 0x0..0xFFFF ALIGN 0x2
placement #0: .text .rodata INTO ROM
placement #1: .data myData INTO RAM [0x1000..0x10FF]
placement #2: .stack INTO [0x2000..0x20FF]
section .text id 0 READ_ONLY placement #0
section .rodata id 5 READ_ONLY placement #0
  move object "a.o:y"
  move object "b"
  move file "c.o" CODE 0x0..0x10
section .data id 1 READ_WRITE placement #1
section myData id 11 READ_WRITE placement #1
section .stack id 8 NO_INIT placement #2
absolute object "x" AT 0x50
entries
  entry 2 "c.o"
  entry 7 "*"
  entry 1 "a.o:start"
  entry 2 "d.o"
overlap "f" "g" "a.o:h"
vector number 0x0 "_Startup" offset 0x0
vector address 0xFFFE "_Startup" offset 0x2
vector number 0x1 0x8000 offset 0x0
mapfile 0x3
stack STACKSIZE 0x80
init "_Startup"
main "main"
startdata none
)");
}

// The first of NONE and ON decides: NONE TARGET stays 0 and ON NONE stays 0xFFFF, while TARGET ALL
// widens to the full mask. A missing command differs from an empty one, giving 0xFFFF against 0.
// The seven words from STARTUP_STRUCT to STATISTIC fill the seven bits of 0x1FC, above the two
// bits 0x3 of TARGET and FILE.
TEST_F(PrmTest, MapfileMasks) {
  struct Case {
    const char *options;
    const char *command;
    uint16_t mask;
  };
  const Case cases[] = {
      {"", "", 0xFFFF},
      {"", "MAPFILE NONE TARGET", 0},
      {"", "MAPFILE TARGET ALL", 0xFFFF},
      {"", "MAPFILE TARGET, FILE", 0x3},
      {"", "MAPFILE OFF", 0},
      {"", "MAPFILE ON NONE", 0xFFFF},
      {"", "MAPFILE STARTUP_STRUCT SEC_ALLOC OBJ_ALLOC OBJ_DEP OBJ_UBUSED COPYDOWN STATISTIC", 0x1FC},
      {"", "MAPFILE", 0},
      {"-M", "MAPFILE NONE", 0xFFFF},
      {"-M", "", 0xFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.command);
    // GoogleTest runs SetUp once for a TEST_F, so a loop over cases calls it again by hand.
    // Without it, the messages and records of one case could reach the expectations of the next.
    SetUp();
    // Options have to be in place before the parse, because -M, -O and -E take precedence over
    // commands while the file is read and checked.
    Options(c.options);
    EXPECT_EQ(Parse(Complete(c.command)), 0);
    EXPECT_EQ(PRM_Results().mapMask, c.mask);
  }
}

TEST_F(PrmTest, MapfileOverwrittenByOptionM) {
  Options("-M");
  // Overriding a command is a warning, so the result stays 0.
  EXPECT_EQ(Parse(Complete("MAPFILE NONE")), 0);
  EXPECT_EQ(Messages(), Lines{"WARNING L1002: command MAPFILE overwritten by option -M"});
}

// The end address is inclusive, start + size - 1. 0xFFFFFF00 SIZE 0x100 ends exactly at
// 0xFFFFFFFF, and one byte more wraps the 32-bit end to 0. The case 0 SIZE 0 matters separately:
// its wrapped end would be 0xFFFFFFFF, which a plain comparison of end with start would accept.
TEST_F(PrmTest, SegmentSizesAndRanges) {
  struct Case {
    const char *definition;
    bool valid;
    uint32_t start, end;
  };
  const Case cases[] = {
      {"0x8000 SIZE 0x100", true, 0x8000, 0x80FF},
      {"0 SIZE 1", true, 0, 0},
      {"0x8000 TO 0x8000", true, 0x8000, 0x8000},
      {"0xFFFFFF00 SIZE 0x100", true, 0xFFFFFF00, 0xFFFFFFFF},
      {"0x8000 SIZE 0", false, 0, 0},
      {"0 SIZE 0", false, 0, 0},
      {"0x8000 TO 0x7FFF", false, 0, 0},
      {"0xFFFFFF00 SIZE 0x101", false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.definition);
    SetUp();
    int32_t result = Parse(std::string("SEGMENTS ROM = READ_ONLY ") + c.definition + "; END");
    if (c.valid) {
      EXPECT_EQ(result, 1); // the count checks miss LINK, NAMES and PLACEMENT
      // ASSERT leaves the test when the segment is missing, because indexing an empty vector in
      // the next lines would be undefined.
      ASSERT_EQ(PRM_Results().segments.size(), 1u);
      EXPECT_EQ(PRM_Results().segments[0]->start, c.start);
      EXPECT_EQ(PRM_Results().segments[0]->end, c.end);
      // Allocation in a segment starts at its first address, so the free position equals start
      // right after the parse.
      EXPECT_EQ(PRM_Results().segments[0]->nextFree, c.start);
    } else {
      EXPECT_EQ(result, 1);
      // The text lacks LINK, NAMES and PLACEMENT here too, yet the range error stands alone: after
      // it, the count checks add no messages.
      EXPECT_EQ(Messages(), Lines{"ERROR L1123: Invalid range defined for segment ROM. End address must be "
                                  "bigger than start address"});
    }
  }
}

// Strict comparisons are turned into inclusive bounds: > 4 starts at 5 and < 4 ends at 3. An open
// upper side ends at 0xFFFF. For < 0 the result is the empty range 1..0, whose minimum lies above
// its maximum, so that no size can match; computing 0 - 1 instead would match large sizes.
TEST_F(PrmTest, AlignmentRuleSizeRanges) {
  struct Case {
    const char *rule;
    uint32_t minimum, maximum;
  };
  const Case ranges[] = {
      {"[4: 2]", 4, 4},        {"[2 TO 8: 2]", 2, 8},    {"[*: 2]", 0, 0xFFFF},
      {"[> 4: 2]", 5, 0xFFFF}, {"[>= 4: 2]", 4, 0xFFFF}, {"[< 4: 2]", 0, 3},
      {"[<= 4: 2]", 0, 4},     {"[< 0: 2]", 1, 0}, // nothing is smaller than 0
  };
  for (const Case &c : ranges) {
    SCOPED_TRACE(c.rule);
    SetUp();
    // The result is not looked at, because this short text lacks LINK, NAMES and PLACEMENT and so
    // fails the count checks in each case.
    Parse(std::string("SEGMENTS ROM = READ_ONLY 0 TO 0xFF ALIGN ") + c.rule + "; END");
    ASSERT_EQ(PRM_Results().segments.size(), 1u);
    ASSERT_EQ(PRM_Results().segments[0]->alignRules.size(), 1u);
    EXPECT_EQ(PRM_Results().segments[0]->alignRules[0].minSize, c.minimum);
    EXPECT_EQ(PRM_Results().segments[0]->alignRules[0].maxSize, c.maximum);
    EXPECT_EQ(PRM_Results().segments[0]->alignRules[0].factor, 2u);
  }
}

TEST_F(PrmTest, FillPatternAboveAByteIsAnError) {
  // The seven characters replaced are "0xFFFF;", so the new text has to bring its own semicolon
  // after the fill bytes.
  EXPECT_EQ(Parse(Complete("").replace(Complete("").find("0xFFFF;"), 7, "0xFFFF FILL 0x1AB 2;")), 1);
  EXPECT_EQ(Messages(), Lines{"ERROR L1005: Fill pattern will be truncated (>0xFF)"});
  // The error does not drop the pattern: 0x1AB is stored as its low byte 0xAB, and the 2 after it
  // is still read.
  EXPECT_EQ(PRM_Results().segmentStore.back()->fill, (std::vector<uint8_t>{0xAB, 0x02}));
}

TEST_F(PrmTest, NamesKeepTheirSpellingAndCompareCaseBlind) {
  // Dir/Lib.O shows that the spelling is kept, and A.O is taken as a repeat of a.o. The message
  // gives the spelling of the first occurrence, and the repeat adds no second record.
  EXPECT_EQ(Parse("NAMES Dir/Lib.O a.o A.O END"), 1);
  EXPECT_EQ(Messages(), Lines{"ERROR L1016: File a.o found twice in the NAMES block"});
  EXPECT_EQ(DumpLines("name"), (Lines{"name \"Dir/Lib.O\"", "name \"a.o\""}));
}

TEST_F(PrmTest, NameReaderEndings) {
  struct Case {
    const char *names;
    Lines expected;
  };
  const Case cases[] = {
      {"a.o b.o", {"name \"a.o\"", "name \"b.o\""}},
      {"lib/x.o /abs/y.o", {"name \"lib/x.o\"", "name \"/abs/y.o\""}},
      {"a.o// comment END\n b.o", {"name \"a.o\"", "name \"b.o\""}},
      {"a.o/* END */b.o", {"name \"a.o\"", "name \"b.o\""}},
      {"/* first */ a.o", {"name \"a.o\""}},
      {"C:\\dir\\file.o", {"name \"C:\\dir\\file.o\""}},
      {"\"with blank.o\"- x.o+", {"name \"with blank.o\" -", "name \"x.o\""}},
      {"\ta.o\r\n\tb.o\r\n", {"name \"a.o\"", "name \"b.o\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.names);
    SetUp();
    // The replaced piece includes END, so it is added again after a blank; the blank keeps it from
    // running into the last name.
    EXPECT_EQ(Parse(Complete("").replace(Complete("").find("a.o END"), 7, std::string(c.names) + " END")), 0);
    EXPECT_EQ(Messages(), Lines{});
    EXPECT_EQ(DumpLines("name"), c.expected);
  }
}

TEST_F(PrmTest, NameErrors) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"NAMES a.o; END", "ERROR L1007: ':' or '>' not allowed in file name (restriction)"},
      {"NAMES a.o + END", "ERROR L1124: '+' or '-' should directly follow the file name"},
      // A list without its END runs into the next command or the end of the input: told as the END missing.
      {"NAMES a.o", "ERROR L1004: The END of the NAMES list of line 1 (the input ends) expected"},
      {"NAMES a.o\nSEGMENTS\n ROM = READ_ONLY 0x100 TO 0x1FF; END",
       "ERROR L1004: The END of the NAMES list of line 1 (SEGMENTS is a command) expected"},
      {"NAMES a.o PLACEMENT .text INTO ROM; END",
       "ERROR L1004: The END of the NAMES list of line 1 (PLACEMENT is a command) expected"},
      {"NAMES a.o ", "ERROR L1004: The END of the NAMES list of line 1 (the input ends) expected"},
      {"\nENTRIES Tab0\nMAPFILE ALL",
       "ERROR L1004: The END of the ENTRIES list of line 2 (MAPFILE is a command) expected"},
      {"ENTRIES Tab0 ", "ERROR L1004: The END of the ENTRIES list of line 1 (the input ends) expected"},
      {"OVERLAP_GROUP f g\nINIT f",
       "ERROR L1004: The END of the OVERLAP_GROUP list of line 1 (INIT is a command) expected"},
      {"NAMES \"a.o", "ERROR L1626: Unexpected end of file"},
      {"NAMES \"a.o\"x END", "ERROR L1633: Illegal Filename"},
      {"LINK a.abs;", "ERROR L1007: ';', ':' or '>' not allowed in file name (restriction)"},
      {"LINK\nNAMES a.o END",
       "ERROR L1004: The name of the absolute file after LINK (LINK name.abs; NAMES is a command) expected"},
      {"NAMES a.o/* END", "ERROR L1625: Comment not closed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    EXPECT_EQ(Parse(c.text), 1);
    EXPECT_EQ(Messages(), Lines{c.message});
  }
}

TEST_F(PrmTest, NamesLongerThan1022CharactersAreRefused) {
  // The limit is tested from both sides: 1022 characters pass and are stored uncut, and the added
  // x makes 1023, which is refused rather than cut.
  std::string exact(1022, 'n');
  EXPECT_EQ(Parse(Complete("").replace(Complete("").find("a.o END"), 7, exact + " END")), 0);
  EXPECT_EQ(PRM_Results().names.at(0).name, exact);
  SetUp();
  EXPECT_EQ(Parse("NAMES " + exact + "x END"), 1);
  EXPECT_EQ(Messages(), Lines{"ERROR L1632: Filename too long"});
}

TEST_F(PrmTest, IncludedFiles) {
  // This list has no END on purpose. The NAMES block opens here, goes on through more.prm and is
  // closed by the END in the outer text, so the end of an included file does not end a list.
  Write("names.prm", "NAMES a.o");
  Write("more.prm", "b.o");
  Write("rest.prm", "SEGMENTS ROM = READ_ONLY 0 TO 0xFF; END PLACEMENT DEFAULT_ROM INTO ROM; END");
  // No blank or newline follows out.abs, so the end of the included file has to end the name as
  // well.
  Write("link.prm", "LINK out.abs");
  // At the top, several in a row, inside NAMES, and a file that ends the input.
  EXPECT_EQ(Parse("INCLUDE link.prm INCLUDE names.prm INCLUDE more.prm c.o END\nINCLUDE rest.prm"), 0);
  EXPECT_EQ(Messages(), Lines{});
  EXPECT_EQ(DumpLines("name"), (Lines{"name \"a.o\"", "name \"b.o\"", "name \"c.o\""}));
  EXPECT_EQ(DumpLines("output"), Lines{"output \"out.abs\""});
  EXPECT_EQ(DumpLines("placement"), Lines{"placement #0: .text INTO ROM"});
}

TEST_F(PrmTest, IncludeNestingAndMissingFiles) {
  // Six nested files are read; the seventh is refused.
  for (int i = 1; i <= 7; ++i)
    Write("i" + std::to_string(i) + ".prm",
          i < 7 ? "INCLUDE i" + std::to_string(i + 1) + ".prm\n" : "LINK x\n");
  // Complete brings a second LINK besides the one in i7.prm, but the refused file ends the parse
  // before either of them is read.
  EXPECT_EQ(Parse("INCLUDE i1.prm\n" + Complete("")), 1);
  EXPECT_EQ(Messages(), Lines{"ERROR L4007: Include file nesting to deep in link parameter file"});

  SetUp();
  // The files are written again so that the chain stops at i6.prm, which now holds the LINK line
  // and names no further file.
  for (int i = 1; i <= 6; ++i)
    Write("i" + std::to_string(i) + ".prm",
          i < 6 ? "INCLUDE i" + std::to_string(i + 1) + ".prm\n" : "LINK x\n");
  // The text is taken from NAMES on, leaving out its LINK line, because i6.prm already supplies
  // one and two would give L1001.
  EXPECT_EQ(Parse("INCLUDE i1.prm\n" + Complete("").substr(Complete("").find("NAMES"))), 0);
  EXPECT_EQ(DumpLines("output"), Lines{"output \"x\""});

  SetUp();
  EXPECT_EQ(Parse("INCLUDE nothere.prm\n" + Complete("")), 1);
  EXPECT_EQ(Messages(), Lines{"ERROR L4008: Include file nothere.prm not found"});
}

// Lines that name the same single segment are merged into one placement. When one of them has a
// longer segment list, the second use of ROM is an error instead, in either order. Syntax errors
// and unknown segments leave a placement with no segments behind, while the rule errors L1110,
// L1011 and L1111 keep the segments that were read.
TEST_F(PrmTest, PlacementLines) {
  struct Case {
    const char *placement;
    Lines messages;
    Lines placements;
  };
  const Case cases[] = {
      {".text INTO ROM; .rodata INTO ROM;", {}, {"placement #0: .text .rodata INTO ROM"}},
      {".text INTO ROM, ROM2; .rodata INTO ROM;",
       {"ERROR L1110: ROM appears twice in PLACEMENT block"},
       {"placement #0: .text INTO ROM ROM2", "placement #1: .rodata INTO ROM"}},
      {".text INTO ROM; .rodata INTO ROM, ROM2;",
       {"ERROR L1110: ROM appears twice in PLACEMENT block"},
       {"placement #0: .text INTO ROM", "placement #1: .rodata INTO ROM ROM2"}},
      {".text INTO ROM, RAM;",
       {"ERROR L1011: Incompatible segment qualifier: READ_ONLY in previous segment and READ_WRITE in RAM"},
       {"placement #0: .text INTO ROM RAM"}},
      {"DEFAULT_ROM INTO ROM; .text INTO ROM2;",
       {"ERROR L1111: .text appears twice in PLACEMENT block"},
       {"placement #0: .text INTO ROM", "placement #1: .text INTO ROM2"}},
      {".text INTO NOPE;", {"ERROR L1009: Segment Name NOPE unknown"}, {"placement #0: .text INTO"}},
      {".text ROM;", {"ERROR L1004: , or 'INTO' expected"}, {"placement #0: .text INTO"}},
      {".text INTO ROM ROM2;", {"ERROR L1004: ',' expected"}, {"placement #0: .text INTO"}},
      {".text INTO ROM END", {"ERROR L1004: ';' expected"}, {"placement #0: .text INTO"}},
      {"; END", {"ERROR L1004: Section name expected"}, {"placement #0: INTO"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.placement);
    SetUp();
    // The result is left unchecked because the message list already tells the good case from the
    // bad ones.
    Parse(std::string("LINK x NAMES a.o END SEGMENTS ROM = READ_ONLY 0 TO 0xFF; ROM2 = READ_ONLY 0x100 TO "
                      "0x1FF; RAM = READ_WRITE 0x200 TO 0x2FF; END PLACEMENT ") +
          c.placement + " END");
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(DumpLines("placement"), c.placements);
  }
}

TEST_F(PrmTest, PlacementNamesAndNewSections) {
  EXPECT_EQ(Parse(Complete("").replace(Complete("").find("DEFAULT_ROM"), 11, "FUNCS, STRINGS")), 0);
  // A new name gets id 11, as myData does above, and takes READ_ONLY from the segment it is placed
  // in. STRINGS is a PLACEMENT name for the predefined .rodata1, so it creates no new section.
  EXPECT_EQ(DumpLines("section"), (Lines{"section FUNCS id 11 READ_ONLY placement #0",
                                         "section .rodata1 id 6 READ_ONLY placement #0"}));
}

// A predefined section such as .data may follow IN without being placed, but Code, which the
// PLACEMENT block does not name, may not. Objects at absolute addresses are kept sorted by
// address, and equal addresses keep the order of the file: x stays before z at 0x200.
TEST_F(PrmTest, ObjectAllocation) {
  struct Case {
    const char *lines;
    Lines messages;
    Lines records;
  };
  const Case cases[] = {
      {"a b c IN .data;",
       {},
       {"section .data id 1 unplaced placement none", "  move object \"a\"", "  move object \"b\"",
        "  move object \"c\""}},
      {"lib.o: CODE [< 16] IN .text;",
       {},
       {"section .text id 0 READ_ONLY placement #0", "  move file \"lib.o\" CODE 0x0..0xF"}},
      {"seg> DATA [*] IN .text;",
       {},
       {"section .text id 0 READ_ONLY placement #0", "  move section \"seg\" DATA 0x0..0xFFFF"}},
      {"x AT 0x200; y AT 0x100; z AT 0x200;",
       {},
       {"absolute object \"y\" AT 0x100", "absolute object \"x\" AT 0x200",
        "absolute object \"z\" AT 0x200"}},
      {"a b AT 0x100;", {"ERROR L1008: only single object allowed at absolut address"}, {}},
      {"lib.o: * [*] IN .text;", {"ERROR L1006: * not allowed"}, {}},
      {"a IN DEFAULT_RAM;",
       {"ERROR L1010: Section Name DEFAULT_RAM unknown: DEFAULT_RAM is a name of PLACEMENT only; write .data "
        "after IN"},
       {}},
      {"a IN Code;",
       {"ERROR L1010: Section Name Code unknown: IN takes a section that the PLACEMENT block above names, or "
        "a "
        "predefined one such as .data"},
       {}},
      {"a; b IN .text;", {"ERROR L1007: ';' not allowed in file name (restriction)"}, {}},
      {"lib.o: CODE 4 IN .text;", {"ERROR L1004: Object size range expected"}, {}},
      {"lib.o: READ_ONLY [4] IN .text;", {"ERROR L1004: DATA, IDATA, CODE or CONST expected"}, {}},
      {"a AT;", {"ERROR L1004: Absolute address expected"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    SetUp();
    Parse(Complete(std::string("OBJECT_ALLOCATION ") + c.lines + " END"));
    EXPECT_EQ(Messages(), c.messages);
    // Records are compared for the cases without messages; what a failed line leaves behind is not
    // fixed here.
    if (c.messages.empty()) {
      Lines records;
      // The whole dump is filtered by line prefix. Complete places .text in each case, so its
      // section line is taken only when the case itself names .text; otherwise it would turn up in
      // cases that do not touch it.
      for (const std::string &line : DumpLines(""))
        if (line.rfind("section .d", 0) == 0 || line.rfind("absolute", 0) == 0 ||
            line.rfind("  move", 0) == 0 ||
            (line.rfind("section .text", 0) == 0 && std::string(c.lines).find(".text") != std::string::npos))
          records.push_back(line);
      EXPECT_EQ(records, c.records);
    }
  }
  SetUp();
  Parse(Complete("OBJECT_ALLOCATION lib.o: CODE [< 16] IN .text; END"));
  // The file of a move line joins the names to link, although NAMES does not list it.
  EXPECT_EQ(DumpLines("name"), (Lines{"name \"a.o\"", "name \"lib.o\""}));
}

TEST_F(PrmTest, ObjectAllocationLineHasALimit) {
  std::string line;
  // This makes 1025 distinct names, one above the limit of 1024 for a single line. They need not
  // exist as objects, since the limit strikes while the line is read.
  for (int i = 0; i < 1025; ++i)
    line += 'o' + std::to_string(i) + ' ';
  EXPECT_EQ(Parse(Complete("OBJECT_ALLOCATION " + line + "IN .text; END")), 1);
  EXPECT_EQ(Messages(),
            Lines{"FATAL L1051: Can't proceed. more than 1024 objects in one OBJECT_ALLOCATION line"});
}

TEST_F(PrmTest, EntriesAndRomLibraries) {
  EXPECT_EQ(Parse(Complete("ENTRIES * x.o:* y.o:f g END")), 0);
  EXPECT_EQ(DumpLines("  entry"),
            (Lines{"  entry 7 \"*\"", "  entry 2 \"x.o\"", "  entry 1 \"y.o:f\"", "  entry 1 \"g\""}));
  // x.o:* brings a whole file into the names, but y.o:f does not add y.o.
  EXPECT_EQ(DumpLines("name"), (Lines{"name \"a.o\"", "name \"x.o\""}));

  SetUp();
  EXPECT_EQ(Parse(Complete("").replace(0, 12, "LINK lib.abs AS ROM_LIB")), 0);
  EXPECT_EQ(DumpLines("output"), Lines{"output \"lib.abs\" AS ROM_LIB"});
  // A ROM library without an ENTRIES block gets the entry * by itself.
  EXPECT_EQ(DumpLines("  entry"), Lines{"  entry 7 \"*\""});

  SetUp();
  // An ENTRIES block that is present but empty suppresses that default, so the parser has to tell
  // an empty block from a missing one.
  EXPECT_EQ(Parse(Complete("ENTRIES END").replace(0, 12, "LINK lib.abs STRICT AS ROM_LIB")), 0);
  EXPECT_EQ(DumpLines("entries"), Lines{"entries"});
  EXPECT_EQ(DumpLines("  entry"), Lines{});

  SetUp();
  EXPECT_EQ(Parse(Complete("ENTRIES x.o> END")), 1);
  EXPECT_EQ(Messages(), Lines{"ERROR L1004: Object name, file name or '*' expected"});
}

// The unsupported START_DATA raises the result to 1, yet the records of the commands and even its
// own name are stored. A name with a file part is kept as one string, colon included, and a dot
// does not split it: name.ext is a plain function name.
TEST_F(PrmTest, VectorsAndStartupNames) {
  EXPECT_EQ(Parse(Complete("VECTOR 2 file.o:func VECTOR 3 name.ext OFFSET 4\nINIT a.o:start\nMAIN x.o:main\n"
                           "START_DATA sd\n")),
            1);
  EXPECT_EQ(Messages(), Lines{"ERROR L1629: START_DATA command not supported yet"});
  EXPECT_EQ(DumpLines("vector"), (Lines{"vector number 0x2 \"file.o:func\" offset 0x0",
                                        "vector number 0x3 \"name.ext\" offset 0x4"}));
  EXPECT_EQ(DumpLines("init"), Lines{"init \"a.o:start\""});
  EXPECT_EQ(DumpLines("main"), Lines{"main \"x.o:main\""});
  EXPECT_EQ(DumpLines("startdata"), Lines{"startdata \"sd\""});

  struct Case {
    const char *command;
    const char *message;
  };
  const Case cases[] = {
      {"VECTOR x", "ERROR L1004: 'ADDRESS' or vector number expected"},
      {"VECTOR ADDRESS x", "ERROR L1004: Vector address expected"},
      {"VECTOR 0 ;", "ERROR L1004: Function name or absolute address expected"},
      {"VECTOR 0 f:", "ERROR L1004: Function name expected"},
      {"VECTOR 0 f OFFSET", "ERROR L1004: Offset expected"},
      {"INIT a.o:;", "ERROR L1004: Function name expected"},
      {"MAIN m>", "ERROR L1004: Function name expected"},
      {"STACKSIZE x", "ERROR L1004: Stack size expected"},
      {"STACKTOP ;", "ERROR L1004: Stack top expected"},
      // A sign or a number where a command belongs is named too.
      {"STACKSIZE 0x100;", "ERROR L1903: Unexpected Symbol ;" NO_COMMAND},
      {"STACKTOP 0x10FF 0x20", "ERROR L1903: Unexpected Symbol 0x20" NO_COMMAND},
      // A word that is no command is named: a misspelt command, a word after a complete command.
      {"PLACEMNET x", "ERROR L1903: Unexpected Symbol PLACEMNET" NO_COMMAND},
      {"MAPFILE ALL SEC_ALOC", "ERROR L1903: Unexpected Symbol SEC_ALOC" NO_COMMAND},
      // A command in small letters: the commands are written in capitals.
      {"stacktop 0x10FF",
       "ERROR L1903: Unexpected Symbol stacktop: the commands and their words are written in "
       "capitals (STACKTOP)"},
      {"STACKTOP 0x10FG", "ERROR L1630: Bad digit in hexadecimal number"},
      {"PRESTART OFF", "ERROR L1627: PRESTART command not supported yet"},
      {"HEXFILE h.s19 OFFSET 2", "ERROR L1628: HEXFILE command not supported yet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    SetUp();
    // The commands follow a complete file, so the single message comes from the command under test
    // and not from the count checks.
    EXPECT_EQ(Parse(Complete(c.command)), 1);
    EXPECT_EQ(Messages(), Lines{c.message});
  }
}

TEST_F(PrmTest, NotSupportedCommandsMayBeLowered) {
  // Each option turns the error of that number into a warning, so the parse goes on and returns 0.
  Options("-WmsgSw1627 -WmsgSw1628 -WmsgSw1629");
  // The words after PRESTART and HEXFILE are skipped up to the next command, without being taken
  // for unexpected symbols. MAIN at the end proves that reading resumes at the right place.
  EXPECT_EQ(Parse(Complete("PRESTART anything here\nHEXFILE h.s19 OFFSET 2\nSTART_DATA x.o:sd\nMAIN m")), 0);
  EXPECT_EQ(Messages(), (Lines{"WARNING L1627: PRESTART command not supported yet",
                               "WARNING L1628: HEXFILE command not supported yet",
                               "WARNING L1629: START_DATA command not supported yet"}));
  EXPECT_EQ(DumpLines("main"), Lines{"main \"m\""});
  EXPECT_EQ(DumpLines("startdata"), Lines{"startdata \"x.o:sd\""});
}

TEST_F(PrmTest, HasBankedDataWarnsAndTheParseGoesOn) {
  // Unlike the three commands above, this one is a warning without any option.
  EXPECT_EQ(Parse(Complete("HAS_BANKED_DATA\nMAIN m")), 0);
  EXPECT_EQ(Messages(), Lines{"WARNING L1631: HAS_BANKED_DATA not needed for ELF Object File Format"});
  EXPECT_EQ(DumpLines("main"), Lines{"main \"m\""});
}

TEST_F(PrmTest, Layout) {
  // The three forms give three kinds of item: a file before a colon is 2, a section before > is 3
  // and a star before a colon is 4. The star as a type means ANY here, while OBJECT_ALLOCATION
  // refuses it with L1006. The fill bytes run up to the semicolon.
  EXPECT_EQ(Parse(Complete("LAYOUT ROM ( x.o: CONST [>= 2] FILL 1 2; seg> * [*]; * : DATA [4]; ) END")), 0);
  EXPECT_EQ(DumpLines("  item"), (Lines{"  item 2 \"x.o\" CONST 0x2..0xFFFF FILL [0x1 0x2]",
                                        "  item 3 \"seg\" ANY 0x0..0xFFFF", "  item 4 \"*\" DATA 0x4..0x4"}));
  struct Case {
    const char *command;
    const char *message;
  };
  const Case cases[] = {
      {"LAYOUT NOPE ( a; ) END", "ERROR L1009: Segment Name NOPE unknown"},
      {"LAYOUT ROM a; ) END", "ERROR L1004: ( expected"},
      {"LAYOUT ROM ( * x; ) END", "ERROR L1004: ':' or KEEP_SECTION expected"},
      {"LAYOUT ROM ( SPARE; ) END", "ERROR L1004: Size expected"},
      {"LAYOUT ROM ( a ALIGN; ) END", "ERROR L1004: Alignment factor expected"},
      {"LAYOUT ROM ( a ) END", "ERROR L1004: ';' expected"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    SetUp();
    EXPECT_EQ(Parse(Complete(c.command)), 1);
    EXPECT_EQ(Messages(), Lines{c.message});
  }
}

// The checks count blocks and not their contents, so an empty PLACEMENT END is enough. -O stands
// in for a missing LINK and wins over a present one with a warning. SEGMENTS and SECTIONS are
// counted together, so one of each is already too many.
TEST_F(PrmTest, CountChecks) {
  struct Case {
    const char *options;
    const char *text;
    int32_t result;
    Lines messages;
  };
  const Case cases[] = {
      {"",
       "NAMES a.o END PLACEMENT END",
       1,
       {"ERROR L1000: LINK not found: name the absolute file with LINK <file.abs> in the parameter file or "
        "-O<file.abs> on the command line"}},
      {"-Ox.abs", "NAMES a.o END PLACEMENT END", 0, {}},
      {"-Ox.abs",
       "LINK y.abs NAMES a.o END PLACEMENT END",
       0,
       {"WARNING L1002: command LINK overwritten by option -O"}},
      {"", "LINK a LINK b NAMES a.o END PLACEMENT END", 1, {"ERROR L1001: LINK multiply defined"}},
      {"",
       "LINK a PLACEMENT END",
       1,
       {"ERROR L1000: NAMES not found: list the objects to link with NAMES <file.o> ... END"}},
      {"",
       "LINK a NAMES a.o END",
       1,
       {"ERROR L1000: PLACEMENT not found: place the sections with PLACEMENT DEFAULT_ROM INTO <a READ_ONLY "
        "segment>; DEFAULT_RAM INTO <a READ_WRITE segment>; END"}},
      {"",
       "LINK a NAMES a.o END SEGMENTS END SECTIONS END PLACEMENT END",
       1,
       {"ERROR L1003: Only a single SEGMENTS or SECTIONS block is allowed"}},
      {"", "LINK a NAMES a.o END PLACEMENT END MAIN a MAIN b", 1, {"ERROR L1001: MAIN multiply defined"}},
      {"",
       "LINK a NAMES a.o END PLACEMENT END STACKTOP 1 STACKSIZE 2",
       1,
       {"ERROR L1200: Both STACKTOP and STACKSIZE defined"}},
      {"-E=my_start",
       "LINK a NAMES a.o END PLACEMENT END INIT other",
       0,
       {"WARNING L1002: command INIT overwritten by option -E"}},
      {"", "LINK a NAMES a.o END PLACEMENT END ;", 1, {"ERROR L1903: Unexpected Symbol ;" NO_COMMAND}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    Options(c.options);
    EXPECT_EQ(Parse(c.text), c.result);
    // The full list is compared, so an additional message fails a case just as a missing one does.
    EXPECT_EQ(Messages(), c.messages);
  }
}

TEST_F(PrmTest, OptionsOverrideTheFile) {
  Options("-Ox.abs -E=my_start");
  EXPECT_EQ(Parse(Complete("INIT other")), 0);
  // The warnings for such overrides are tested above; here the stored values must be those of the
  // options.
  EXPECT_EQ(DumpLines("output"), Lines{"output \"x.abs\""});
  EXPECT_EQ(DumpLines("init"), Lines{"init \"my_start\""});
  // The reset of -E clears the results of the previous parse.
  ASSERT_TRUE(OPT_ResetAll());
  EXPECT_EQ(DumpLines("output"), Lines{"output \"\""});
  EXPECT_EQ(DumpLines("name"), Lines{});
}

TEST_F(PrmTest, LexicalErrorsEndTheParse) {
  // The suffix b marks a binary number, in which the 2 is no digit. Had the parse gone on, MAIN m
  // would be recorded and MAIN n would add L1001; the dump shows neither happened.
  EXPECT_EQ(Parse(Complete("STACKSIZE 12b\nMAIN m\nMAIN n")), 1);
  EXPECT_EQ(Messages(), Lines{"ERROR L1620: Bad digit in binary number"});
  EXPECT_EQ(DumpLines("main"), Lines{"main none"});

  SetUp();
  Options("-WmsgSw1624");
  // The name has 32 characters, one more than is kept. With L1624 lowered to a warning the parse
  // continues, which the later complaint about the second SEGMENTS block proves.
  EXPECT_EQ(Parse(Complete("SEGMENTS abcdefghijabcdefghijabcdefghijab = READ_ONLY 0 TO 0xFF; END")), 1);
  EXPECT_EQ(Messages(), (Lines{"WARNING L1624: Ident too long. Cut after 31 characters",
                               "ERROR L1001: SEGMENTS multiply defined"}));
}

// The full name table is fatal, and a fatal message ends the parse where it stands: nothing more of the
// file is read or said (a SEGMENTS block went on through every further segment, a damaged one among them).
TEST_F(PrmTest, TooManyNamesEndTheParseAtOnce) {
  std::string segments = "LINK out.abs\nNAMES a.o END\nSEGMENTS\n";
  // The bound is inclusive, so the loop alone makes one name more than the table holds. The
  // decimal digits of i are read as hexadecimal, which still gives distinct starts, and with SIZE
  // 1 the segments do not overlap.
  for (int i = 0; i <= SCAN_MAX_NAMES; ++i)
    segments += "  S" + std::to_string(i) + " = READ_ONLY 0x" + std::to_string(i) + " SIZE 1;\n";
  // Each tail would cause a message of its own if it were read: a segment without a range, a block
  // without END, and a NAMES where the block is still open.
  for (const char *rest : {"  BAD = READ_ONLY;\nEND\n", "  LAST = READ_ONLY 0 SIZE 1;\n", "NAMES b.o\n"}) {
    SCOPED_TRACE(rest);
    EXPECT_EQ(Parse(segments + rest), 1);
    EXPECT_EQ(Messages(),
              Lines{"FATAL L1051: Can't proceed. too many names in the link parameter file (at most 32768)"});
    // The first round uses the SetUp that GoogleTest has run, so the call stands at the end, ready
    // for the next tail.
    SetUp();
  }
}

// A file may name as many sections as it has names; the section table holds every one of them (it once
// stopped at 4,096, and the link could not go on).
TEST_F(PrmTest, TooManyNamesButNotTooManySections) {
  std::string vectors;
  // Each function name is different and takes a place in the name table, so the limit is reached
  // without a single new section.
  for (int i = 0; i <= SCAN_MAX_NAMES; ++i)
    vectors += "VECTOR 0 f" + std::to_string(i) + "\n";
  EXPECT_EQ(Parse(Complete(vectors)), 1);
  EXPECT_EQ(Messages(),
            Lines{"FATAL L1051: Can't proceed. too many names in the link parameter file (at most 32768)"});

  SetUp();
  std::string sections;
  // 5000 lies above the former section limit of 4,096 and well below the 32768 names allowed, so
  // the sections are what is tested. The first name goes without a comma because the text before
  // it already ends with one.
  for (int i = 0; i < 5000; ++i)
    sections += (i ? ", s" : "s") + std::to_string(i);
  EXPECT_EQ(Parse("LINK out.abs\nNAMES a.o END\nSEGMENTS ROM = READ_ONLY 0x8000 TO 0xFFFF; END\n"
                  "PLACEMENT DEFAULT_ROM, " +
                  sections + " INTO ROM; END\n"),
            0);
  EXPECT_EQ(Messages(), Lines{});
  int32_t id = 0;
  // The last section is looked up by name, which shows that the table reaches to the end of the
  // list.
  EXPECT_EQ(SECT_Find("s4999", id), SECT_OK);
}

} // namespace
