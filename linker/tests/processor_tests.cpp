// Processor selection and the back ends' rules: memory models, segment checks, section kinds, stack top,
// writers, vector addresses and the startup member list.
#include <cstdio>

#include "link_fixture.h"
#include "linker/linkdb.h"
#include "linker/phases.h"
#include "linker/processor.h"

namespace {

using Lines = std::vector<std::string>;

// Corla, Vestra and Okumo each answer to a second number too (0x4D12, 0x4D32 and 0x4DFF). The
// tests that need one write it out, since SelectedProcessor keeps the number that was given first.
constexpr uint32_t kCorla = 53, kPindar = 0x4D08, kSabik = 0x4D05, kTenno = 0x4D11, kVestra = 4, kOkumo = 39;

class ProcessorTest : public LinkTest {
protected:
  // Starts over with one machine and, if a letter is given, one memory model. The release comes
  // first because a second machine on top of a chosen one is reported as incompatible, and so is a
  // second model. The output is emptied last, so Messages() shows only what the test itself
  // caused. A failed ASSERT leaves only Choose; the calling test goes on.
  void Choose(uint32_t machine, int32_t model = 0) {
    ReleaseBackEnd();
    ASSERT_EQ(SelectProcessor(machine), 0);
    if (model) {
      ASSERT_EQ(CheckMemoryModel(model), 0);
    }
    sink.output.clear();
  }
};

TEST_F(ProcessorTest, SelectionByMachineNumber) {
  struct Case {
    uint32_t first, second;
    const char *name;
  };
  const Case same[] = {{53, 0x4D12, "Corla"},    {0x4D12, 53, "Corla"},     {4, 0x4D32, "Vestra"},
                       {39, 0x4DFF, "Okumo"},    {0x4D05, 0x4D05, "Sabik"}, {0x4D08, 0x4D08, "Pindar"},
                       {0x4D11, 0x4D11, "Tenno"}};
  for (const Case &c : same) {
    ReleaseBackEnd();
    EXPECT_EQ(SelectProcessor(c.first), 0) << c.name;
    EXPECT_EQ(SelectProcessor(c.second), 0) << c.name;
    // The first number stays recorded even when the second names the same back end: after 0x4D12
    // and then 53 the answer is still 0x4D12.
    EXPECT_EQ(SelectedProcessor(), c.first);
    EXPECT_STREQ(BackEnd()->name, c.name);
  }
  EXPECT_EQ(Messages(), Lines{});

  ReleaseBackEnd();
  EXPECT_EQ(SelectProcessor(kPindar), 0);
  // Both refusals leave Pindar selected. The known but different machine gives one message; 0x1234
  // gives two, first that it is unknown and then that it does not match, so two calls produce
  // three lines.
  EXPECT_EQ(SelectProcessor(kCorla), 1);
  EXPECT_EQ(SelectProcessor(0x1234), 1);
  EXPECT_EQ(SelectedProcessor(), kPindar);
  EXPECT_EQ(
      Messages(),
      (Lines{"ERROR L1400: Incompatible processor: Pindar in previous files and Corla in current file",
             "ERROR L1403: Unknown processor 1234",
             "ERROR L1400: Incompatible processor: Pindar in previous files and unknown processor 1234 in "
             "current file"}));

  // Numbers of the table without a back end, and numbers outside it, choose nothing.
  for (uint32_t machine : {0x4D16u, 0x5D01u, 0x5D07u, 0x99u}) {
    ReleaseBackEnd();
    sink.output.clear();
    EXPECT_EQ(SelectProcessor(machine), 1);
    EXPECT_EQ(SelectedProcessor(), 0u);
    EXPECT_EQ(Messages(), Lines{STR_Printf("ERROR L1403: Unknown processor %X", machine)});
  }

  // Lowered to a warning, an incompatible processor no longer fails the input.
  Options("-WmsgSw1400");
  Choose(kPindar);
  EXPECT_EQ(SelectProcessor(kSabik), 0);
  EXPECT_EQ(Messages(),
            Lines{"WARNING L1400: Incompatible processor: Pindar in previous files and Sabik in current "
                  "file"});
}

// Without a back end the checks answer non-zero codes, while the queries answer 0, an empty name
// or an empty list. The size starts at 9 so that the 0 expected after StackTop proves the call
// wrote it.
TEST_F(ProcessorTest, WithoutABackEnd) {
  ReleaseBackEnd();
  uint32_t size = 9;
  EXPECT_EQ(CheckMemoryModel('s'), 3);
  EXPECT_EQ(CheckSegmentAddress(0, 1, QUAL_READ_ONLY), 1);
  EXPECT_EQ(KindsMovable(KIND_CODE, KIND_CODE), 1);
  EXPECT_EQ(KindFitsQualifier(KIND_CODE, QUAL_READ_ONLY), 1);
  EXPECT_EQ(StackTop(0x100, size), 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(MemoryModelName('s'), "");
  uint8_t bytes[4] = {1, 2, 3, 4};
  Write16(0xFFFF, bytes);
  Write32(0xFFFFFFFF, bytes);
  EXPECT_EQ(Write24(0xFFFFFF, bytes, false), 0);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(ApplyFixup(FixupRequest{}, FixupPlace{bytes, 4, 0}), 1);
  EXPECT_EQ(VectorSize(), 0u);
  EXPECT_EQ(AddStartupMember(0, "flags", 0, 2), 18);
  EXPECT_TRUE(DataAlignmentRules().empty());
}

TEST_F(ProcessorTest, MemoryModels) {
  struct Case {
    uint32_t machine;
    std::vector<std::pair<char, const char *>> models;
  };
  // The letters are case-sensitive and belong to a machine: 'm' is BANKED on Corla but SMALL
  // EXTENDED on Sabik, while Vestra's MEDIUM is 'M'.
  const Case cases[] = {
      {kCorla, {{'s', "SMALL"}, {'m', "BANKED"}}},
      {kPindar, {{'s', "SMALL"}, {'m', "BANKED"}}},
      {kTenno, {{'s', "SMALL"}, {'m', "BANKED"}}},
      {kSabik, {{'s', "SMALL"}, {'m', "SMALL EXTENDED"}, {'L', "LARGE"}, {'x', "LARGE EXTENDED"}}},
      {kVestra,
       {{'s', "SMALL"}, {'r', "SMALL_SHORT"}, {'M', "MEDIUM"}, {'k', "MEDIUM_SHORT"}, {'L', "LARGE"}}},
      {kOkumo, {{'L', "LARGE"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.machine);
    for (auto [letter, name] : c.models) {
      // Chosen anew for each letter, because a model already recorded would turn the next letter
      // into a clash.
      Choose(c.machine);
      EXPECT_EQ(CheckMemoryModel(letter), 0);
      EXPECT_EQ(CheckMemoryModel(letter), 0);
      EXPECT_STREQ(MemoryModelName(letter), name);
      EXPECT_STREQ(MemoryModelName(0), name);
      EXPECT_EQ(RecordedMemoryModel(), letter);
    }
    EXPECT_STREQ(MemoryModelName('q'), "");
  }
  EXPECT_EQ(Messages(), Lines{});

  Choose(kCorla, 's');
  // A known letter that differs from the recorded 's' gives L1401 with both names. An unknown one
  // gives only L1404, with its character code in decimal: 'q' is 113.
  EXPECT_EQ(CheckMemoryModel('m'), 3);
  EXPECT_EQ(CheckMemoryModel('q'), 3);
  EXPECT_EQ(Messages(),
            (Lines{"ERROR L1401: Incompatible memory model: SMALL in previous files and BANKED in current "
                   "file",
                   "ERROR L1404: Unknown memory model 113"}));
  Choose(kCorla);
  EXPECT_EQ(CheckMemoryModel('q'), 3);
  EXPECT_EQ(RecordedMemoryModel(), 0);
  EXPECT_EQ(Messages(), Lines{"ERROR L1404: Unknown memory model 113"});

  // Okumo: a first letter other than L is neither recorded nor reported.
  Choose(kOkumo);
  EXPECT_EQ(CheckMemoryModel('s'), 0);
  EXPECT_EQ(RecordedMemoryModel(), 0);
  EXPECT_EQ(CheckMemoryModel('L'), 0);
  // Once L is recorded, 's' does clash. Okumo has no name for it, so the message carries an empty
  // name and two spaces in a row, which the expected text must keep.
  EXPECT_EQ(CheckMemoryModel('s'), 3);
  EXPECT_EQ(Messages(),
            Lines{"ERROR L1401: Incompatible memory model: LARGE in previous files and  in current file"});

  // Lowered messages let the link go on.
  Options("-WmsgSw1401 -WmsgSw1404");
  Choose(kPindar, 'm');
  EXPECT_EQ(CheckMemoryModel('s'), 0);
  Choose(kPindar);
  EXPECT_EQ(CheckMemoryModel('?'), 0);
}

TEST_F(ProcessorTest, SegmentChecks) {
  struct Case {
    uint32_t machine;
    char model;
    uint32_t start, end;
    int32_t qualifier;
    int32_t answer;
    const char *message; // nullptr: none
  };
  // Corla looks at the start alone: 0xFFFF to 0x10010 passes although it runs into the next bank.
  // Pindar also looks at the end: 0x100 to 0xFFFF passes, while an end of 0x10000 fails. On Okumo
  // 0x1002 to 0x2000 is reported, since 0x1002 mod 4 is 2, but 0x1002 to 0x1005, only 3 bytes
  // long, is not.
  const Case cases[] = {
      // Corla, small model: a segment must start in bank 0; 0xFFFF still does.
      {kCorla, 's', 0xFFFF, 0x10010, QUAL_READ_ONLY, 0, nullptr},
      {kCorla, 's', 0x10000, 0x10010, QUAL_READ_ONLY, 0,
       "WARNING L1127: Object allocated outside of segment bounds."},
      {kCorla, 'm', 0x10000, 0x10010, QUAL_READ_ONLY, 0, nullptr},
      // Pindar and Tenno, small model: READ_WRITE segments on bank 0.
      {kPindar, 's', 0x100, 0xFFFF, QUAL_READ_WRITE, 0, nullptr},
      {kPindar, 's', 0x100, 0x10000, QUAL_READ_WRITE, 19,
       "ERROR L1125: In small memory model, code and data must be located on bank 0."},
      {kTenno, 's', 0x10000, 0x10001, QUAL_READ_WRITE, 19,
       "ERROR L1125: In small memory model, code and data must be located on bank 0."},
      {kPindar, 's', 0x10000, 0x20000, QUAL_READ_ONLY, 0, nullptr},
      {kPindar, 'm', 0x10000, 0x20000, QUAL_READ_WRITE, 0, nullptr},
      // Sabik: small and small extended models.
      {kSabik, 'm', 0x8000, 0x18000, QUAL_READ_WRITE, 19,
       "ERROR L1125: In small memory model, code and data must be located on bank 0."},
      {kSabik, 'L', 0x8000, 0x18000, QUAL_READ_WRITE, 0, nullptr},
      // Vestra and Okumo: starts on 4-byte boundaries.
      {kVestra, 's', 0x1000, 0x1001, QUAL_READ_ONLY, 0, nullptr},
      {kVestra, 's', 0x1002, 0x2000, QUAL_READ_ONLY, 0,
       "WARNING L1012: Segment starting at 0X1002 is not aligned on a 4 bytes boundary"},
      {kOkumo, 'L', 0x1002, 0x2000, QUAL_READ_ONLY, 0,
       "WARNING L1012: Segment starting at 0X1002 is not aligned on a 4 bytes boundary"},
      {kOkumo, 'L', 0x1002, 0x1005, QUAL_READ_ONLY, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(STR_Printf("%X %c %X", c.machine, c.model, c.start));
    Choose(c.machine, c.model);
    EXPECT_EQ(CheckSegmentAddress(c.start, c.end, c.qualifier), c.answer);
    EXPECT_EQ(Messages(), c.message ? Lines{c.message} : Lines{});
  }
  // Made errors, the warnings fail the check.
  Options("-WmsgSe1127 -WmsgSe1012");
  // In the table such addresses answered 0 with a warning. Raised to errors, they answer 19 for
  // the bounds and 7 for the alignment, so the caller can tell the two apart.
  Choose(kCorla, 's');
  EXPECT_EQ(CheckSegmentAddress(0x10000, 0x10010, QUAL_READ_ONLY), 19);
  Choose(kVestra, 's');
  EXPECT_EQ(CheckSegmentAddress(0x1001, 0x1010, QUAL_READ_ONLY), 7);
}

TEST_F(ProcessorTest, SectionKindsAndMoves) {
  // Rows: from code, data, constant; columns: to code, data, constant.
  const int32_t kinds[] = {KIND_CODE, KIND_DATA, KIND_CONST};
  // 0 allows the move and any other number refuses it. Data may not become constant (12), but
  // constants may become data (0). The two tables differ in a single cell, constant to code: 11
  // here and 13 on Vestra and Okumo.
  const int32_t bitField[3][3] = {{0, 11, 11}, {11, 0, 12}, {11, 0, 0}};
  const int32_t wide[3][3] = {{0, 11, 11}, {11, 0, 12}, {13, 0, 0}};
  for (uint32_t machine : {kCorla, kPindar, kSabik, kTenno, kVestra, kOkumo}) {
    Choose(machine);
    bool is32 = machine == kVestra || machine == kOkumo;
    for (int from = 0; from < 3; ++from)
      for (int to = 0; to < 3; ++to)
        EXPECT_EQ(KindsMovable(kinds[from], kinds[to]), is32 ? wide[from][to] : bitField[from][to])
            << machine << " " << from << "->" << to;
    EXPECT_EQ(KindFitsQualifier(KIND_CODE, QUAL_READ_ONLY), 0);
    EXPECT_EQ(KindFitsQualifier(KIND_CODE, QUAL_READ_WRITE), 15);
    EXPECT_EQ(KindFitsQualifier(KIND_CODE, QUAL_NO_INIT), 15);
    EXPECT_EQ(KindFitsQualifier(KIND_DATA, QUAL_READ_ONLY), 15);
    EXPECT_EQ(KindFitsQualifier(KIND_DATA, QUAL_PAGED), 0);
    EXPECT_EQ(KindFitsQualifier(KIND_CONST, QUAL_READ_WRITE), 0);
    EXPECT_EQ(KindFitsQualifier(KIND_NONE, QUAL_READ_ONLY), 0);
  }
}

TEST_F(ProcessorTest, StackTopVectorsAndConstants) {
  struct Case {
    uint32_t machine;
    uint32_t top, adjusted, defaultSize;
    uint32_t vectorSize, stackOffset;
    size_t dataRules, codeRules, otherRules;
  };
  // The top is rounded down, never up past the given address: 0x0FFF stays as it is on the first
  // four, becomes 0x0FFC on Vestra (a multiple of 4) and 0x0FF8 on Okumo (a multiple of 8).
  const Case cases[] = {
      {kCorla, 0x0FFF, 0x0FFF, 2, 2, 0, 1, 1, 1},  {kPindar, 0x0FFF, 0x0FFF, 2, 2, 0, 1, 1, 1},
      {kSabik, 0x0FFF, 0x0FFF, 2, 2, 0, 1, 1, 1},  {kTenno, 0x0FFF, 0x0FFF, 2, 2, 0, 1, 1, 1},
      {kVestra, 0x0FFF, 0x0FFC, 4, 4, 3, 2, 1, 2}, {kOkumo, 0x0FFF, 0x0FF8, 8, 4, 3, 3, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.machine);
    Choose(c.machine);
    // A size of 0 asks for the back end's default, which StackTop writes back; a size given by the
    // caller, 0x40 below, is left as it is.
    uint32_t size = 0;
    EXPECT_EQ(StackTop(c.top, size), c.adjusted);
    EXPECT_EQ(size, c.defaultSize);
    size = 0x40;
    StackTop(c.top, size);
    EXPECT_EQ(size, 0x40u);
    EXPECT_EQ(VectorSize(), c.vectorSize);
    EXPECT_EQ(StackOffset(), c.stackOffset);
    EXPECT_EQ(DataAlignmentRules().size(), c.dataRules);
    EXPECT_EQ(CodeAlignmentRules().size(), c.codeRules);
    ASSERT_EQ(ReadOnlyRules().size(), 1u);
    EXPECT_EQ(ReadOnlyRules()[0].filter, 0);
    EXPECT_EQ(ReadOnlyRules()[0].maxSize, 0xFFFFFFFFu);
    ASSERT_EQ(OtherRules().size(), c.otherRules);
    EXPECT_EQ(OtherRules()[0].filter, c.otherRules == 2 ? 3 : 0);
  }
  Choose(kOkumo);
  EXPECT_EQ(DataAlignmentRules()[1].alignment, 2u);
  EXPECT_EQ(DataAlignmentRules()[2].minSize, 3u);
  EXPECT_EQ(DataAlignmentRules()[2].alignment, 4u);
  EXPECT_EQ(CodeAlignmentRules()[0].alignment, 4u);
}

TEST_F(ProcessorTest, VectorAddresses) {
  struct Case {
    uint32_t machine;
    uint32_t number;
    uint32_t address;
  };
  // Corla, Pindar, Sabik and Tenno count down from 0xFFFE in steps of 2: number 3 gives 0xFFFE - 6
  // = 0xFFF8. Vestra and Okumo count up from 0 in steps of 4: number 3 gives 12. The second
  // machine numbers must lead to the same addresses.
  const Case cases[] = {{kCorla, 0, 0xFFFE}, {kCorla, 1, 0xFFFC}, {0x4D12, 3, 0xFFF8}, {kPindar, 1, 0xFFFC},
                        {kSabik, 2, 0xFFFA}, {kTenno, 0, 0xFFFE}, {kVestra, 0, 0},     {kVestra, 3, 12},
                        {kOkumo, 2, 8},      {0x4D32, 1, 4}};
  for (const Case &c : cases) {
    Choose(c.machine);
    EXPECT_EQ(LINK_VectorAddress(c.number), c.address) << c.machine << " " << c.number;
  }
}

TEST_F(ProcessorTest, Writers) {
  struct Case {
    uint32_t machine;
    bool layout;
    std::vector<uint8_t> bytes; // after Write24 of 0x123456 onto AA AA AA
    uint8_t answer;
  };
  // For 0x123456 the flag makes Corla put the top byte last (34 56 12), while Tenno, given the
  // same flag, keeps it first. Sabik, Vestra and Okumo leave the bytes untouched. The answer is
  // the middle byte, 0x34, even where nothing is written, except on Okumo, which answers 0.
  const Case cases[] = {
      {kCorla, false, {0x12, 0x34, 0x56}, 0x34},  {kCorla, true, {0x34, 0x56, 0x12}, 0x34},
      {kPindar, false, {0x12, 0x34, 0x56}, 0x34}, {kTenno, true, {0x12, 0x34, 0x56}, 0x34},
      {kSabik, false, {0xAA, 0xAA, 0xAA}, 0x34},  {kVestra, false, {0xAA, 0xAA, 0xAA}, 0x34},
      {kOkumo, false, {0xAA, 0xAA, 0xAA}, 0},
  };
  for (const Case &c : cases) {
    Choose(c.machine);
    std::vector<uint8_t> bytes(3, 0xAA);
    EXPECT_EQ(Write24(0x123456, bytes.data(), c.layout), c.answer) << c.machine;
    EXPECT_EQ(bytes, c.bytes) << c.machine;
    uint8_t four[4] = {};
    Write16(0xABCD, four);
    EXPECT_EQ(four[0], 0xAB);
    EXPECT_EQ(four[1], 0xCD);
    Write32(0x12345678, four);
    EXPECT_EQ(four[0], 0x12);
    EXPECT_EQ(four[3], 0x78);
  }
}

TEST_F(ProcessorTest, StartupMemberOrderAndSizes) {
  Choose(kCorla);
  struct Member {
    int32_t code;
    const char *name;
    uint32_t offset, size;
  };
  // The members are added in mixed order and must come out grouped: first those without a group
  // prefix, then _Range, _LibInit, _Cpp and _Copy, by rising offset within a group. Of main and
  // stackOffset, both at offset 2, the one added first stays in front.
  const Member added[] = {
      {STARTUP_RANGE_SIZE, "_Range.size", 2, 2},      {STARTUP_FLAGS, "flags", 0, 1},
      {STARTUP_RANGE_BEG, "_Range.beg", 0, 2},        {STARTUP_MAIN, "main", 2, 2},
      {STARTUP_COPY_DEST, "_Copy.dest", 2, 2},        {STARTUP_COPY_SIZE, "_Copy.size", 0, 2},
      {STARTUP_CPP_INIT_FUNC, "_Cpp.initFunc", 0, 2}, {STARTUP_LIBINIT_STARTUP, "_LibInit.startup", 0, 2},
      {STARTUP_STACK_OFFSET, "stackOffset", 2, 2}, // the same offset as main: behind it
      {STARTUP_NOF_ZERO_OUTS, "nofZeroOuts", 1, 1},
  };
  for (const Member &m : added)
    ASSERT_EQ(AddStartupMember(m.code, m.name, m.offset, m.size), 0);
  Lines order;
  for (const StartupMember &m : StartupMembers())
    order.push_back(m.name);
  EXPECT_EQ(order, (Lines{"flags", "nofZeroOuts", "main", "stackOffset", "_Range.beg", "_Range.size",
                          "_LibInit.startup", "_Cpp.initFunc", "_Copy.size", "_Copy.dest"}));
  // Each size is the sum of the member sizes in its group, not the highest end: flags 1,
  // nofZeroOuts 1, main 2 and stackOffset 2 give 6, although these members end at offset 4. A
  // range is 2 + 2 = 4, and so is a copy header.
  StartupLayoutSizes sizes = StartupSizes();
  EXPECT_EQ(sizes.structure, 6u);
  EXPECT_EQ(sizes.range, 4u);
  EXPECT_EQ(sizes.library, 2u);
  EXPECT_EQ(sizes.routine, 2u);
  EXPECT_EQ(sizes.copyHeader, 4u);
  // 6 + 3 ranges x 4 + 2 libraries x 2 + (1 + 2) routines x 2.
  EXPECT_EQ(StartupDataSize(3, 2, 1, 2), 6u + 12u + 4u + 6u);
  // Releasing the back end forgets the list.
  Choose(kCorla);
  EXPECT_TRUE(StartupMembers().empty());
}

TEST_F(ProcessorTest, TargetSectionOfTheMapFile) {
  objgen::ElfObject o;
  o.model = 'm';
  o.AddSection({".debug_info", objgen::PROGBITS, 0, 0, "x"});
  WriteBytes("a.o", o.Build());
  ASSERT_EQ(LINK_ReadInput("a.o"), LINK_READ_RELOCATABLE) << sink.output;
  std::FILE *map = std::tmpfile();
  TargetSectionText(map);
  // The stream was written and is read next, so it has to be repositioned in between, as C
  // requires.
  std::rewind(map);
  char text[200] = {};
  size_t length = std::fread(text, 1, sizeof text - 1, map);
  std::fclose(map);
  EXPECT_EQ(std::string(text, length),
            "Processor   : Corla\nMemory Model: BANKED\nFile Format : ELF\\Dwarf 2.0\n");

  // The section record of the input being read.
  std::string path = PathOf("a.o");
  int32_t index = -1;
  // Opened once more by hand, because InputSectionByIndex looks in the input that is currently
  // open. An index past the section table, such as 99, answers a null pointer.
  ASSERT_EQ(ELF_OpenInput(path, index, nullptr), ELF_OPEN_RELOCATABLE);
  ASSERT_NE(InputSectionByIndex(1), nullptr);
  EXPECT_EQ(InputSectionByIndex(1)->nameText, ".symtab");
  EXPECT_EQ(InputSectionByIndex(99), nullptr);
}

} // namespace
