/*
 * Checks what each writer target supplies for ELF output: the relocation type and fixup word for a
 * fixup letter, the machine number and debug parameters, and the bytes and relocations of a debug
 * address. A fixup word packs the width, position and checks of a field into bits. The debug
 * address tests tie these together, since each relocation carries such a word as its addend while
 * the address itself goes into the buffer.
 */
#include "Assemble/writers/target_parameters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

struct TranslationCase {
  const WriterTarget *target;
  char letter;
  std::uint8_t type;
  std::uint32_t word;
};

TEST(TargetParametersTest, FixupLettersTranslateToTypeAndWord) {
  // The same letter can differ by target: h gives type 4 on Pindar and Sabik but nothing on Corla,
  // while x works on Corla alone. A letter the target does not take, like the unknown '?', gives
  // type 0 and word 0.
  const TranslationCase cases[] = {
      {&kCorlaTarget, '1', 1, 0x0007},  {&kCorlaTarget, '2', 1, 0x000F},  {&kCorlaTarget, '4', 1, 0x001F},
      {&kCorlaTarget, 'b', 3, 0x4107},  {&kCorlaTarget, 'B', 3, 0x000F},  {&kCorlaTarget, 'f', 1, 0x4164},
      {&kCorlaTarget, 'n', 1, 0x41E8},  {&kCorlaTarget, 'x', 5, 0x0007},  {&kCorlaTarget, 'h', 0, 0},
      {&kPindarTarget, 'h', 4, 0x0007}, {&kPindarTarget, 'b', 3, 0x4107}, {&kPindarTarget, 'f', 0, 0},
      {&kPindarTarget, 'n', 0, 0},      {&kPindarTarget, 'x', 0, 0},      {&kSabikTarget, 'h', 4, 0x0007},
      {&kSabikTarget, '4', 1, 0x001F},  {&kSabikTarget, 'x', 0, 0},       {&kCorlaTarget, '?', 0, 0},
      {&kCorlaTarget, 'd', 6, 0x4007},  {&kPindarTarget, 'd', 6, 0x4007}, {&kSabikTarget, 'd', 6, 0x4007},
      {&kCorlaTarget, 'p', 5, 0x4164},  {&kPindarTarget, 'p', 0, 0},      {&kCorlaTarget, 'q', 5, 0x4007},
      {&kPindarTarget, 'q', 0, 0},
  };
  // The page in the byte of a 9-bit indexed offset (q, checked) and of a sum there (Q).
  EXPECT_EQ(TranslateFixup(kCorlaTarget, 'Q').type, kRelocShiftedSum);
  EXPECT_EQ(TranslateFixup(kCorlaTarget, 'Q').word, ShiftedSumWord(kFixupByteChecked, 16, 0));
  for (const TranslationCase &c : cases) {
    TranslatedFixup t = TranslateFixup(*c.target, c.letter);
    EXPECT_EQ(t.type, c.type) << c.target->name << " '" << c.letter << "'";
    EXPECT_EQ(t.word, c.word) << c.target->name << " '" << c.letter << "'";
  }
}

TEST(TargetParametersTest, FixupWordsDescribeTheirFields) {
  // The low five bits hold the width less one, and the bits above them the bit offset. 0x64 has 4
  // in the low five bits and 3 above, so it describes 5 bits at offset 3; 0xE8 gives 8 and 7, so 9
  // bits at offset 7.
  FixupWord five{0x0064};
  EXPECT_EQ(five.Width(), 5u);
  EXPECT_EQ(five.BitOffset(), 3u);
  FixupWord nine{0x00E8};
  EXPECT_EQ(nine.Width(), 9u);
  EXPECT_EQ(nine.BitOffset(), 7u);
  FixupWord branch{0x4107};
  EXPECT_EQ(branch.Width(), 8u);
  EXPECT_TRUE(branch.Signed());
  EXPECT_TRUE(branch.OverflowCheck());
  EXPECT_EQ(branch.RightShift(), 0u);
  // All five width bits set give 31 + 1 = 32, the widest field the word can describe.
  EXPECT_EQ(FixupWord{0x001F}.Width(), 32u);
  FixupWord shifted = FixupWord::Make(8, 0, false, 8, false, 0x1234);
  EXPECT_EQ(shifted.RightShift(), 8u);
  EXPECT_EQ(shifted.Addend(), 0x1234u);
}

TEST(TargetParametersTest, ParametersAndMachinesOfTheThreeTargets) {
  const std::pair<const WriterTarget *, std::uint16_t> machines[] = {
      {&kCorlaTarget, 53}, {&kPindarTarget, 0x4D08}, {&kSabikTarget, 0x4D05}};
  for (const auto &[target, machine] : machines) {
    TargetParameters p;
    EXPECT_EQ(GetTargetParameters(*target, p), 1);
    EXPECT_EQ(TargetMachine(*target), machine);
    EXPECT_EQ(p.elfMachine, machine);
    EXPECT_EQ(p.minimumInstructionLength, 1);
    EXPECT_EQ(p.returnAddressInRegisterSet, 1);
    EXPECT_EQ(p.returnAddressRegister, 15);
    EXPECT_EQ(p.frameRegister, 0);
    EXPECT_EQ(p.registerCount, 16);
    EXPECT_EQ(p.fixupWordsInAddends, 1);
    // Matches the four bytes that WriteDebugAddress puts in the buffer.
    EXPECT_EQ(p.addressSize, 4);
  }
}

TEST(TargetParametersTest, CorlaDebugAddressCarriesPageAndWordRelocations) {
  ChunkBuffer buffer;
  // A byte already in the buffer shows that relocation offsets count from the start of the buffer,
  // not from the address being written.
  buffer.PutByte(0xEE);
  std::vector<ElfRelocation> chain;
  WriteDebugAddress(kCorlaTarget, buffer, chain, 0x400006, 0x1234);
  EXPECT_THAT(buffer.Contents(), ElementsAre(0xEE, 0x00, 0x00, 0x12, 0x34));
  ASSERT_EQ(chain.size(), 2u);
  // The symbol number sits above the low eight bits and the type within them, so this is
  // 0x40000605. The address fills bytes 1 to 4: the page relocation covers byte 2 and the word
  // relocation bytes 3 and 4.
  EXPECT_EQ(chain[0].info, 0x400006u << 8 | 5);
  EXPECT_EQ(chain[0].offset, 2u);
  // The addend is the fixup word, here an 8-bit field and in the next entry a 16-bit one; the
  // value 0x1234 stands only in the buffer.
  EXPECT_EQ(chain[0].addend, 0x0007u);
  EXPECT_EQ(chain[1].info, 0x400006u << 8 | 1);
  EXPECT_EQ(chain[1].offset, 3u);
  EXPECT_EQ(chain[1].addend, 0x000Fu);
}

TEST(TargetParametersTest, PindarAndSabikDebugAddressCarriesAWordRelocation) {
  for (const WriterTarget *target : {&kPindarTarget, &kSabikTarget}) {
    ChunkBuffer buffer;
    std::vector<ElfRelocation> chain;
    WriteDebugAddress(*target, buffer, chain, 3, 0xBEEF);
    EXPECT_THAT(buffer.Contents(), ElementsAre(0x00, 0x00, 0xBE, 0xEF));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].info, 3u << 8 | 1);
    // The address starts at 0 here, so its low 16 bits, BE EF, lie at offset 2. Without a page
    // relocation the byte before them is left as written.
    EXPECT_EQ(chain[0].offset, 2u);
    EXPECT_EQ(chain[0].addend, 0x000Fu);
  }
}

} // namespace
