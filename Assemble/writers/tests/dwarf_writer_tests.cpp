#include "Assemble/writers/dwarf_writer.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using wtest::BytesOf;

namespace {

// Header bytes before the first entry and line sequence for the names below.
constexpr std::uint32_t kInfoHeader = 11;
constexpr std::uint32_t kLineHeader = 10 + 5 + 9 + 1 + 13 + 3 + 1; // "src/prog.asm"
// Offsets of the base types: the unit entry takes 2 + 9 + 8 + 4 + 1 + 4 bytes.
constexpr std::uint32_t kByteType = kInfoHeader + 28;
constexpr std::uint32_t kShortType = kByteType + 18;
constexpr std::uint32_t kLongType = kShortType + 17; // "unsigned int"

class DwarfWriterTest : public ::testing::Test {
protected:
  void Start(bool relocatable, const WriterTarget &target = kCorlaTarget) {
    for (int i = 0; i < 5; ++i) {
      sections[i].debug = true;
      sections[i].sectionSymbol = kSectionSymbolBase + 1 + i;
    }
    writer = std::make_unique<DwarfWriter>(target, relocatable,
                                           [this](std::string_view text) { warnings.emplace_back(text); });
    writer->Start(DwarfSections{&sections[0], &sections[1], &sections[2], &sections[3], &sections[4]},
                  DwarfUnitNames{"prog.dbg", "NORVANE", "src", "src/prog.asm"});
  }
  ObjSection &Info() { return sections[0]; }
  ObjSection &Abbrev() { return sections[1]; }
  ObjSection &Line() { return sections[3]; }
  ObjSection &Frame() { return sections[4]; }

  std::vector<std::uint8_t> Tail(const ObjSection &section, std::uint32_t from) {
    auto bytes = section.bytes.Contents();
    return std::vector<std::uint8_t>(bytes.begin() + from, bytes.end());
  }
  std::vector<std::uint8_t> Sequence(std::vector<DwarfLine> lines, std::uint32_t address = 0x8000,
                                     std::uint32_t end = 0) {
    std::uint32_t from = Line().bytes.Length();
    writer->LineSequence(kSectionSymbolBase + 6, address, lines, end);
    return Tail(Line(), from);
  }

  ObjSection sections[5];
  std::unique_ptr<DwarfWriter> writer;
  std::vector<std::string> warnings;
};

TEST_F(DwarfWriterTest, LineProgramRowsAndOpcodes) {
  Start(false);
  EXPECT_EQ(Line().bytes.Length(), kLineHeader);
  const std::vector<std::uint8_t> setAddress = BytesOf({0x00, 0x05, 0x02, 0x00, 0x00, 0x80, 0x00});
  const std::vector<std::uint8_t> end = BytesOf({0x00, 0x01, 0x01});
  auto with = [&](std::vector<std::uint8_t> rows) {
    std::vector<std::uint8_t> all = setAddress;
    all.insert(all.end(), rows.begin(), rows.end());
    all.insert(all.end(), end.begin(), end.end());
    return all;
  };
  // First line 5 at offset 0: advance_line 4, copy, then the special opcode 10.
  EXPECT_EQ(Sequence({{5, 0}}), with(BytesOf({0x03, 0x04, 0x01, 0x0A})));
  // Lines 10, 11, 12 at 0, 2, 5: special opcodes 19 and 23 after the first rows.
  EXPECT_EQ(Sequence({{10, 0}, {11, 2}, {12, 5}}), with(BytesOf({0x03, 0x09, 0x01, 0x0A, 0x13, 0x17})));
  // An advance of 4 lines, a decrease and a long address step use the standard opcodes.
  EXPECT_EQ(Sequence({{1, 0}, {5, 1}, {3, 3}, {3, 103}, {4, 164}}),
            with(BytesOf({0x0A, 0x0A, 0x03, 0x04, 0x02, 0x01, 0x01, 0x03, 0x7E, 0x02, 0x02, 0x01, 0x02, 0x64,
                          0x01, 0xFF})));
  // The sequence ends after its last instruction: lines at 0 and 2, the last instruction 3 bytes long.
  EXPECT_EQ(Sequence({{10, 0}, {11, 2}}, 0x8000, 5),
            with(BytesOf({0x03, 0x09, 0x01, 0x0A, 0x13, 0x02, 0x03})));
  EXPECT_TRUE(Sequence({}).empty());
  EXPECT_TRUE(Line().fixups.empty());
  EXPECT_TRUE(warnings.empty());
}

TEST_F(DwarfWriterTest, RelocatableSequenceAddressesItsSectionSymbol) {
  Start(true);
  EXPECT_EQ(Sequence({{7, 0}}),
            BytesOf({0x00, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x06, 0x01, 0x0A, 0x00, 0x01, 0x01}));
  ASSERT_EQ(Line().fixups.size(), 2u);
  EXPECT_EQ(Line().fixups[0].info, (kSectionSymbolBase + 6) << 8 | 5);
  EXPECT_EQ(Line().fixups[0].offset, kLineHeader + 4);
  EXPECT_EQ(Line().fixups[0].addend, 0x0007u);
  EXPECT_EQ(Line().fixups[1].info, (kSectionSymbolBase + 6) << 8 | 1);
  EXPECT_EQ(Line().fixups[1].offset, kLineHeader + 5);
  EXPECT_EQ(Line().fixups[1].addend, 0x000Fu);
}

// A long sequence reaches the section in pieces: every row arrives, in order. Block entries, whose offsets
// start at a base, give the rows of lines with the base added.
TEST_F(DwarfWriterTest, LongSequencesKeepEveryRow) {
  Start(false);
  constexpr std::uint32_t kBase = 0x100;
  std::vector<DwarfLine> lines;
  std::vector<LineEntry> entries;
  // The first row (line 1 at 0), then line 1 at the base: advance_pc 256, copy.
  std::vector<std::uint8_t> rows = BytesOf({0x0A, 0x02, 0x80, 0x02, 0x01});
  std::uint32_t line = 1;
  for (std::uint32_t k = 0; k < 5000; ++k) {
    if (k > 0) {
      // Mostly the next line two bytes on (special opcode 19); now and then a hundred lines on.
      bool jump = k % 500 == 0;
      line += jump ? 100 : 1;
      std::vector<std::uint8_t> row = jump ? BytesOf({0x03, 0xE4, 0x00, 0x02, 0x02, 0x01}) : BytesOf({0x13});
      rows.insert(rows.end(), row.begin(), row.end());
    }
    lines.push_back(DwarfLine{line, kBase + 2 * k});
    entries.push_back(LineEntry{2 * k + 2, 2 * k, line});
  }
  std::vector<std::uint8_t> expected = BytesOf({0x00, 0x05, 0x02, 0x00, 0x00, 0x80, 0x00});
  expected.insert(expected.end(), rows.begin(), rows.end());
  for (int b : {0x00, 0x01, 0x01})
    expected.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(Sequence(lines), expected);

  std::uint32_t from = Line().bytes.Length();
  writer->LineSequence(kSectionSymbolBase + 6, 0x8000, entries, kBase, 0);
  EXPECT_EQ(Tail(Line(), from), expected);
}

TEST_F(DwarfWriterTest, HeadersUnitAndAbbreviationTable) {
  Start(true);
  writer->EndChildren();
  writer->Finish();
  auto info = Info().bytes.Contents();
  ASSERT_EQ(info.size(), kLongType + 18 + 1); // "unsigned long" and the end of the unit
  const std::uint32_t unitLength = static_cast<std::uint32_t>(info.size()) - 4;
  EXPECT_THAT(std::vector<std::uint8_t>(info.begin(), info.begin() + 13),
              ElementsAre(0, 0, 0, unitLength, 0, 2, 0, 0, 0, 0, 4, 0x80, 0x01));
  EXPECT_EQ(std::string(info.begin() + 13, info.begin() + 35),
            std::string("prog.dbg\0NORVANE\0src\0\x41", 22));
  EXPECT_EQ(info[kByteType], 0x81); // every base type uses code 129
  EXPECT_EQ(info[kShortType], 0x81);
  EXPECT_EQ(info[kLongType], 0x81);
  ASSERT_EQ(Info().fixups.size(), 2u);
  EXPECT_EQ(Info().fixups[0].info, (kSectionSymbolBase + 2) << 8 | 1); // .debug_abbrev
  EXPECT_EQ(Info().fixups[0].offset, 6u);
  EXPECT_EQ(Info().fixups[0].addend, 0x1Fu);
  EXPECT_EQ(Info().fixups[1].info, (kSectionSymbolBase + 4) << 8 | 1); // .debug_line
  EXPECT_EQ(Info().fixups[1].offset, 35u);

  // Chains in order: the base type hashes to chain 2, the unit to chain 5.
  EXPECT_EQ(Abbrev().bytes.Contents(),
            BytesOf({0x81, 0x01, 0x24, 0x00, 0x03, 0x08, 0x3E, 0x0D, 0x0B, 0x0F, 0x00, 0x00, 0x80, 0x01, 0x11,
                     0x01, 0x03, 0x08, 0x25, 0x08, 0x1B, 0x08, 0x13, 0x0F, 0x10, 0x06, 0x00, 0x00, 0x00}));
  auto line = Line().bytes.Contents();
  EXPECT_THAT(std::vector<std::uint8_t>(line.begin(), line.begin() + 25),
              ElementsAre(0, 0, 0, kLineHeader - 4, 0, 2, 0, 0, 0, kLineHeader - 10, 1, 1, 0, 4, 10, 0, 1, 1,
                          1, 1, 0, 0, 0, 1, 0));
}

TEST_F(DwarfWriterTest, CommonInformationEntry) {
  Start(false);
  std::vector<std::uint8_t> expected =
      BytesOf({0, 0, 0, 45, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 1, 15, 0x0D, 0, 0x0E, 0});
  for (int reg = 0; reg < 16; ++reg) {
    expected.push_back(reg >= 1 && reg <= 7 ? 0x07 : 0x08);
    expected.push_back(static_cast<std::uint8_t>(reg));
  }
  EXPECT_EQ(Frame().bytes.Contents(), expected);
  EXPECT_TRUE(Frame().fixups.empty());
}

TEST_F(DwarfWriterTest, LabelsAndVariablesShareAbbreviationsByShape) {
  Start(false);
  auto entry = [&](auto call) {
    std::uint32_t at = Info().bytes.Length();
    call();
    return Tail(Info(), at);
  };
  auto v1 = entry([&] { writer->VariableEntry("v1", 0, 0x1234, 2, 0); });
  auto v2 = entry([&] { writer->VariableEntry("v2", 1, 0x1236, 2, 0x20); });
  auto label = entry([&] { writer->LabelEntry("L", 2, 0x8000, 3); });
  auto odd = entry([&] { writer->VariableEntry("v3", 3, 0x1238, 3, 0); });
  auto array = entry([&] { writer->VariableEntry("arr", 4, 0x2000, 8, 0x2000 | 0x20); });

  EXPECT_EQ(
      v1, BytesOf({0x82, 0x01, 0x00, 0x05, 0x03, 0x00, 0x00, 0x12, 0x34, 'v', '1', 0, 0, 0, 0, kShortType}));
  EXPECT_EQ(v2[0], 0x82);
  EXPECT_EQ(label, BytesOf({0x83, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x03, 'L', 0}));
  EXPECT_EQ(odd, BytesOf({0x84, 0x01, 0x00, 0x05, 0x03, 0x00, 0x00, 0x12, 0x38, 'v', '3', 0}));
  const std::uint32_t arrayAt = static_cast<std::uint32_t>(Info().bytes.Length() - array.size());
  EXPECT_EQ(array, BytesOf({0x85,
                            0x01,
                            0,
                            0,
                            0,
                            kShortType,
                            0x10, // array type, stride 16 bits
                            0x86,
                            0x01,
                            0,
                            0,
                            0,
                            kShortType,
                            0x00,
                            0x03, // subrange 0..3
                            0x00, // end of children
                            0x82,
                            0x01,
                            0x00,
                            0x05,
                            0x03,
                            0x00,
                            0x00,
                            0x20,
                            0x00,
                            'a',
                            'r',
                            'r',
                            0,
                            0,
                            0,
                            0,
                            static_cast<int>(arrayAt)}));
}

TEST_F(DwarfWriterTest, RelocatableEntriesAddressTheirSymbols) {
  Start(true);
  writer->LabelEntry("L", 7, 0, 3);
  ASSERT_EQ(Info().fixups.size(), 2u + 4);
  EXPECT_EQ(Info().fixups[2].info, 7u << 8 | 5);
  EXPECT_EQ(Info().fixups[3].info, 7u << 8 | 1);
  EXPECT_EQ(Info().fixups[5].info, 7u << 8 | 1);
  auto tail = Tail(Info(), Info().bytes.Length() - 12);
  EXPECT_EQ(tail, BytesOf({0x82, 0x01, 0, 0, 0, 0, 0, 0, 0, 3, 'L', 0})); // high pc: the size
}

} // namespace
