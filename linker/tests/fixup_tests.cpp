// The fix-up word and the six back ends' fix-up routines, as a table of fields before and after.
#include <algorithm>

#include "link_fixture.h"
#include "linker/fixup.h"
#include "linker/processor.h"

namespace {

constexpr uint32_t kCorla = 53, kPindar = 0x4D08, kSabik = 0x4D05, kTenno = 0x4D11, kVestra = 4, kOkumo = 39;

// The word's fields, as the linker reads them.
TEST(FixupWordTest, WordsTheAssemblersWrite) {
  struct Case {
    uint32_t word;
    unsigned width, bitOffset, shift, addend;
    bool isSigned, overflow;
  };
  const Case cases[] = {
      {kFixupByte, 8, 0, 0, 0, false, false},
      {kFixupWord16, 16, 0, 0, 0, false, false},
      {kFixupLong32, 32, 0, 0, 0, false, false},
      {kFixupSignedByteChecked, 8, 0, 0, 0, true, true},
      {kFixupFiveBitsAt3, 5, 3, 0, 0, false, false},
      {kFixupNineBitsAt7, 9, 7, 0, 0, false, false},
      {0x0007 | 2u << 9 | 0x1234u << 15, 8, 0, 2, 0x1234, false, false},
      {0xFFFFFFFF, 32, 7, 31, 0xFFFF, true, true},
  };
  for (const Case &c : cases) {
    FixupWord w{c.word};
    EXPECT_EQ(w.Width(), c.width) << std::hex << c.word;
    EXPECT_EQ(w.BitOffset(), c.bitOffset);
    EXPECT_EQ(w.RightShift(), c.shift);
    EXPECT_EQ(w.Addend(), c.addend);
    EXPECT_EQ(w.Signed(), c.isSigned);
    EXPECT_EQ(w.OverflowCheck(), c.overflow);
    EXPECT_EQ(FIXUP_FieldBytes(w), (c.bitOffset + c.width + 7) / 8);
  }
}

class FixupTest : public LinkTest {
protected:
  void Choose(uint32_t machine) {
    ReleaseBackEnd();
    ASSERT_EQ(SelectProcessor(machine), 0);
  }
  // A field at offset 2 of an object at 0x1000 that is to take `target` and overflows it.
  static FixupRequest Overflowing(int32_t type, uint32_t word, uint32_t target, std::vector<uint8_t> &buffer,
                                  FixupPlace &place) {
    FixupRequest request;
    request.type = type;
    request.word = word;
    request.target = target;
    request.objectAddress = 0x1000;
    request.fieldOffset = 2;
    place = FixupPlace{buffer.data(), buffer.size(), 2};
    EXPECT_EQ(ApplyFixup(request, place), FIXUP_OVERFLOW);
    return request;
  }
};

// The field's bytes before and after, for one relocation. The field lies at offset 2 of a 6-byte object
// at address O = 0x1000 (P = 0x1002) unless the case moves it.
TEST_F(FixupTest, FixupTable) {
  struct Case {
    const char *what;
    uint32_t machine;
    int32_t type;
    int32_t mode;
    uint32_t word;
    uint32_t target;
    std::vector<uint8_t> before; // the bytes from the field on
    std::vector<uint8_t> after;
    int32_t answer;
  };
  const uint32_t P = 0x1002;
  const Case cases[] = {
      // Corla.
      {"Corla branch 0x80 ahead over the constant -2", kCorla, 3, 3, 0x4107, P + 0x80, {0xFE}, {0x7E}, 0},
      {"Corla branch 0x82 ahead overflows", kCorla, 3, 3, 0x4107, P + 0x82, {0xFE}, {0x80}, 17},
      {"Corla branch backwards", kCorla, 3, 3, 0x4107, P - 0x10, {0xFE}, {0xEE}, 0},
      {"Corla branch -0x7E back is still in range", kCorla, 3, 3, 0x4107, P - 0x7E, {0xFE}, {0x80}, 0},
      {"Corla branch -0x7F back overflows", kCorla, 3, 3, 0x4107, P - 0x7F, {0xFE}, {0x7F}, 17},
      {"Corla 5 bits at bit offset 3", kCorla, 1, 3, 0x0064, 4, {0xC3}, {0xC7}, 0},
      {"Corla 9 bits at bit offset 7",
       kCorla,
       1,
       3,
       0x00E8,
       0x1FF,
       {0x80, 0x00, 0x55},
       {0x81, 0xFF, 0x55},
       0},
      {"Corla page byte", kCorla, 5, 3, 0x0007, 0x3C1234, {0x01}, {0x3D}, 0},
      {"Corla 16-bit absolute keeps the bytes after it",
       kCorla,
       1,
       3,
       0x000F,
       0x8000,
       {0x00, 0x10, 0xAB, 0xCD},
       {0x80, 0x10, 0xAB, 0xCD},
       0},
      {"Corla object-relative", kCorla, 2, 3, 0x000F, 0x1234, {0x00, 0x00}, {0x02, 0x34}, 0},
      {"Corla has no addend in its word",
       kCorla,
       1,
       3,
       0x000F | 5u << 15,
       0x10,
       {0x00, 0x00},
       {0x00, 0x10},
       0},
      {"Corla has no high-byte relocation", kCorla, 4, 3, 0x0007, 0x1234, {0x00}, {0x00}, 16},
      {"Corla 32-bit", kCorla, 1, 3, 0x001F, 0x12345678, {0, 0, 0, 1}, {0x12, 0x34, 0x56, 0x79}, 0},
      {"unsigned byte with overflow check", kCorla, 1, 3, 0x4007, 0x100, {0x00}, {0x00}, 17},
      // Pindar and Tenno: the reference rule.
      {"Pindar high byte", kPindar, 4, 3, 0x0007, 0x1234, {0x00}, {0x12}, 0},
      {"Pindar addend in the word", kPindar, 1, 3, 0x000F | 3u << 15, 0x10, {0x00, 0x00}, {0x00, 0x13}, 0},
      {"Pindar right shift", kPindar, 1, 3, 0x0007 | 1u << 9, 0x0F, {0x00}, {0x07}, 0},
      {"Pindar has no page relocation", kPindar, 5, 3, 0x0007, 0x120000, {0x00}, {0x00}, 16},
      // HIGH(Far+1) of objects written before the shifted sum: the constant's low byte in the field, added
      // to the label's high byte (Far = 0xF104 gives 0xF2). Such objects link as they always did.
      {"Pindar high byte keeps the field's constant", kPindar, 4, 3, 0x0007, 0xF104, {0x01}, {0xF2}, 0},
      // The shifted sum: the high byte or page of the label plus the word's addend, plus the field.
      {"Pindar high byte of a sum carries",
       kPindar,
       7,
       3,
       ShiftedSumWord(kFixupByte, 8, 0xFC),
       0xF104,
       {0x00},
       {0xF2},
       0},
      {"Pindar high byte of a sum borrows",
       kPindar,
       7,
       3,
       ShiftedSumWord(kFixupByte, 8, -0x105),
       0xF104,
       {0x00},
       {0xEF},
       0},
      {"Pindar high byte of a sum plus the field's constant",
       kPindar,
       7,
       3,
       ShiftedSumWord(kFixupByte, 8, 1),
       0x10FF,
       {0x01},
       {0x12},
       0},
      {"Pindar high byte of a sum in mode 2",
       kPindar,
       7,
       2,
       ShiftedSumWord(kFixupByte, 8, 0x100),
       0x10FF,
       {0x05},
       {0x01},
       0},
      {"Sabik high byte of a sum takes the whole addend",
       kSabik,
       7,
       3,
       ShiftedSumWord(kFixupByte, 8, 0x1FF),
       0xF104,
       {0x00},
       {0xF3},
       0},
      {"Sabik high byte of a sum below 0",
       kSabik,
       7,
       3,
       ShiftedSumWord(kFixupByte, 8, -0x8000),
       0x10,
       {0x00},
       {0x80},
       0},
      {"Corla page of a sum", kCorla, 7, 3, ShiftedSumWord(kFixupByte, 16, 1), 0x3CFFFF, {0x00}, {0x3D}, 0},
      {"Corla page of a sum with the field's part",
       kCorla,
       7,
       3,
       ShiftedSumWord(kFixupByte, 16, -1),
       0x3C0000,
       {0x01},
       {0x3C},
       0},
      {"Corla page of a sum beyond a 5-bit offset",
       kCorla,
       7,
       3,
       ShiftedSumWord(kFixupSignedFiveBitsAt3Checked, 16, 0x10),
       0x0FFFF0,
       {0xE0},
       {0xF0},
       17},
      {"Tenno unknown type", kTenno, 9, 3, 0x000F, 0, {0x00, 0x00}, {0x00, 0x00}, 16},
      // The address sum of a 16-bit field: the label plus the addend, the constant whole; the field's bytes
      // (the constant's low 16 bits, which may stand for +0x1FF or for -0xFE01) do not count. Whether the sum
      // has a 16-bit address is the model's rule, judged by the output (the link tests): the field takes its
      // low 16 bits, the bytes after it are kept.
      {"Corla address sum",
       kCorla,
       8,
       3,
       AddressSumAddend(0x1FF),
       0xFED9,
       {0x01, 0xFF, 0xAB},
       {0x00, 0xD8, 0xAB},
       0},
      {"Corla address sum below the label",
       kCorla,
       8,
       3,
       AddressSumAddend(-0x20),
       0x1010,
       {0xFF, 0xE0},
       {0x0F, 0xF0},
       0},
      {"Corla address sum of a page's window",
       kCorla,
       8,
       3,
       AddressSumAddend(4),
       0x308000,
       {0x00, 0x04},
       {0x80, 0x04},
       0},
      {"Pindar address sum", kPindar, 8, 3, AddressSumAddend(0x10000), 0x1234, {0x00, 0x00}, {0x12, 0x34}, 0},
      {"Sabik address sum", kSabik, 8, 3, AddressSumAddend(0x126), 0xFED9, {0x01, 0x26}, {0xFF, 0xFF}, 0},
      {"address sum in mode 0", kCorla, 8, 0, AddressSumAddend(0x1FF), 0xFED9, {0x01, 0xFF}, {0x01, 0xFF}, 0},
      {"address sum in mode 2",
       kPindar,
       8,
       2,
       AddressSumAddend(0x1FF),
       0xFED9,
       {0x01, 0xFF},
       {0x00, 0x00},
       0},
      {"address sum outside the buffer", kSabik, 8, 3, AddressSumAddend(1), 0x1000, {0x00}, {0x00}, 20},
      // The page of a label plus a constant in the byte of a 9-bit indexed offset, checked: a sum past the
      // byte overflows, where the plain page byte (type 5, 0x0007) takes it cut.
      {"Corla checked page byte", kCorla, 5, 3, kFixupByteChecked, 0x2C29D, {0x10}, {0x12}, 0},
      {"Corla checked page byte overflows", kCorla, 5, 3, kFixupByteChecked, 0x2C29D, {0xFF}, {0x01}, 17},
      {"Corla checked page of a sum overflows",
       kCorla,
       7,
       3,
       ShiftedSumWord(kFixupByteChecked, 16, 0x10),
       0xFFFFF0,
       {0x00},
       {0x00},
       17},
      // Direct addresses: the byte holds the constant part; the sum must stay a byte.
      {"Pindar direct address 0xFE + 1", kPindar, 1, 3, 0x4007, 0xFE, {0x01}, {0xFF}, 0},
      {"Pindar direct address 0xFF + 1 overflows", kPindar, 1, 3, 0x4007, 0xFF, {0x01}, {0x00}, 17},
      {"Tenno 16-bit PC-relative",
       kTenno,
       3,
       3,
       0x000F,
       P + 0x300,
       {0x00, 0x02, 0x99, 0x99},
       {0x03, 0x02, 0x99, 0x99},
       0},
      // Debug modes: 0 and 2 take no target; 2 drops the field's contents too.
      {"mode 0 absolute keeps the contents", kTenno, 1, 0, 0x000F, 0x5555, {0x00, 0x07}, {0x00, 0x07}, 0},
      {"mode 0 PC-relative gives -P",
       kTenno,
       3,
       0,
       0x001F,
       0x5555,
       {0, 0, 0, 0},
       {0xFF, 0xFF, 0xEF, 0xFE},
       0},
      {"mode 1 takes the target", kTenno, 1, 1, 0x000F, 0x5555, {0x00, 0x01}, {0x55, 0x56}, 0},
      {"mode 2 drops the contents", kTenno, 1, 2, 0x000F, 0x5555, {0x12, 0x34}, {0x00, 0x00}, 0},
      // Sabik: with no shift and no addend it is the reference rule.
      {"Sabik branch", kSabik, 3, 3, 0x4107, P + 0x80, {0xFE}, {0x7E}, 0},
      {"Sabik branch overflow", kSabik, 3, 3, 0x4107, P + 0x82, {0xFE}, {0x80}, 17},
      {"Sabik direct address 0xFF", kSabik, 1, 3, 0x4007, 0xFF, {0x00}, {0xFF}, 0},
      {"Sabik direct address 0x100 overflows", kSabik, 1, 3, 0x4007, 0x100, {0x00}, {0x00}, 17},
      {"Sabik 12-bit addend on the contents",
       kSabik,
       1,
       3,
       0x000F | 0x10u << 15,
       0x100,
       {0x00, 0x01},
       {0x01, 0x11},
       0},
      {"Sabik shift: the sum is shifted when stored",
       kSabik,
       1,
       3,
       0x0007 | 1u << 9,
       0x10,
       {0x02},
       {0x0A},
       0},
      {"Sabik shift: overflow tested in W + R bits",
       kSabik,
       1,
       3,
       0x4007 | 1u << 9,
       0x200,
       {0x00},
       {0x00},
       17},
      // Vestra: plain 16- and 32-bit fields.
      {"Vestra 16-bit", kVestra, 1, 3, 2, 0x1234, {0xFF, 0xFF, 0xAA}, {0x12, 0x36, 0xAA}, 0},
      {"Vestra 32-bit", kVestra, 2, 3, 0, 0x12345678, {0, 0, 0, 0}, {0x12, 0x34, 0x56, 0x78}, 0},
      {"Vestra mode 0 leaves the bytes", kVestra, 1, 0, 0, 0x1234, {0xAB, 0xCD}, {0xAB, 0xCD}, 0},
      {"Vestra mode 2 stores 0", kVestra, 1, 2, 0, 0x1234, {0xAB, 0xCD}, {0x00, 0x00}, 0},
      {"Vestra other mode stores S", kVestra, 1, 7, 5, 0x1234, {0xAB, 0xCD}, {0x12, 0x34}, 0},
      {"Vestra has no PC-relative", kVestra, 3, 3, 0, 0x1234, {0, 0}, {0, 0}, 16},
      // Okumo: 32-bit absolute and 11-bit branches.
      {"Okumo absolute adds the word", kOkumo, 1, 3, 0x10, 0x1000, {0, 0, 0, 1}, {0, 0, 0x10, 0x11}, 0},
      {"Okumo mode 1 ignores the word", kOkumo, 1, 1, 0x10, 0x1000, {0, 0, 0, 1}, {0, 0, 0x10, 0x10}, 0},
      {"Okumo branch 0x7FE ahead",
       kOkumo,
       3,
       3,
       0,
       P + 0x7FE,
       {0xF8, 0x00, 0x12, 0x34},
       {0xFB, 0xFE, 0x12, 0x34},
       0},
      {"Okumo branch 0x2000 ahead overflows",
       kOkumo,
       3,
       3,
       0,
       P + 0x2000,
       {0xF8, 0x00, 0x00, 0x00},
       {0xFF, 0xFF, 0x00, 0x00},
       17},
      {"Okumo branch backwards",
       kOkumo,
       3,
       3,
       0,
       P - 0x100,
       {0x00, 0x00, 0x00, 0x00},
       {0x07, 0x7F, 0x00, 0x00},
       0},
      {"Okumo has no high-byte relocation", kOkumo, 4, 3, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Choose(c.machine);
    std::vector<uint8_t> buffer(2, 0xEE);
    buffer.insert(buffer.end(), c.before.begin(), c.before.end());
    FixupRequest request;
    request.type = c.type;
    request.mode = c.mode;
    request.word = c.word;
    request.target = c.target;
    request.objectAddress = 0x1000;
    request.fieldOffset = 2;
    request.objectOffset = 0;
    EXPECT_EQ(ApplyFixup(request, FixupPlace{buffer.data(), buffer.size(), 2}), c.answer);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 2, buffer.end()), c.after);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[1], 0xEE);
  }
}

// A PC-relative field that overflowed: the distance it was to hold (from the end of the branch) and its
// reach, recovered from what the fix-up stored, for the message of the link.
TEST_F(FixupTest, AnOverflowedBranchGivesItsDistanceAndReach) {
  constexpr uint32_t P = 0x1002;
  struct Case {
    const char *what;
    uint32_t machine;
    uint32_t word;
    uint32_t target;
    std::vector<uint8_t> before;
    int64_t distance, lowest, highest;
    unsigned bits;
  };
  const Case cases[] = {
      // The byte holds -1: the distance counts from the byte after the field.
      {"Corla forward", kCorla, kFixupSignedByteChecked, P + 0x1000, {0xFF}, 0xFFF, -128, 127, 8},
      {"Pindar one beyond, backwards",
       kPindar,
       kFixupSignedByteChecked,
       P - 0x80,
       {0xFF},
       -129,
       -128,
       127,
       8},
      {"Pindar far forwards", kPindar, kFixupSignedByteChecked, P + 0x8000, {0xFF}, 0x7FFF, -128, 127, 8},
      {"Sabik one beyond, forwards", kSabik, kFixupSignedByteChecked, P + 0x81, {0xFF}, 128, -128, 127, 8},
      {"Tenno", kTenno, kFixupSignedByteChecked, P + 0x200, {0xFF}, 0x1FF, -128, 127, 8},
      // Counted in halfwords from two bytes after the field.
      {"Okumo", kOkumo, 0, P + 0x2000, {0xF8, 0x00, 0x00, 0x00}, 0x1FFE, -2048, 2046, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Choose(c.machine);
    std::vector<uint8_t> buffer(2, 0xEE);
    buffer.insert(buffer.end(), c.before.begin(), c.before.end());
    FixupPlace place{};
    FixupRequest request = Overflowing(kRelocPcRelative, c.word, c.target, buffer, place);
    const ProcessorBackEnd *backEnd = BackEnd();
    ASSERT_TRUE(backEnd && backEnd->branchReach);
    BranchReach reach;
    ASSERT_TRUE(backEnd->branchReach(request, place, reach));
    EXPECT_EQ(reach.distance, c.distance);
    EXPECT_EQ(reach.lowest, c.lowest);
    EXPECT_EQ(reach.highest, c.highest);
    EXPECT_EQ(reach.bits, c.bits);
  }
  // The families without short branches tell nothing.
  Choose(kVestra);
  EXPECT_EQ(BackEnd()->branchReach, nullptr);
}

// An address, a page or a direct-page address that overflowed its field: the value it was to hold (the
// field's former constant recovered from what the fix-up stored) and the field's reach.
TEST_F(FixupTest, AnOverflowedFieldGivesItsValueAndReach) {
  struct Case {
    const char *what;
    uint32_t machine;
    int32_t type;
    uint32_t word;
    uint32_t target;
    uint8_t before; // the field's byte
    int64_t value, lowest, highest;
    unsigned bits;
  };
  const Case cases[] = {
      // The postbyte's low five bits hold the constant 1.
      {"Corla 5-bit offset", kCorla, kRelocAbsolute, kFixupSignedFiveBitsAt3Checked, 0x0F, 0x01, 16, -16, 15,
       5},
      {"Corla 5-bit offset, a constant of -2", kCorla, kRelocAbsolute, kFixupSignedFiveBitsAt3Checked, 0x80,
       0x1E, 126, -16, 15, 5},
      {"Corla page", kCorla, kRelocPage, kFixupSignedFiveBitsAt3Checked, 0x308000, 0x00, 0x30, -16, 15, 5},
      // 0x0E8001 + 0x7FFF lies in the page 0x0F, and the field holds 2.
      {"Corla page of a sum", kCorla, kRelocShiftedSum,
       ShiftedSumWord(kFixupSignedFiveBitsAt3Checked, 16, 0x7FFF), 0x0E8001, 0x02, 0x11, -16, 15, 5},
      // The direct page's constant is the word's, whatever the byte held.
      {"Pindar below the page", kPindar, kRelocDirectPage, DirectPageWord(-0x90), 0x80, 0x55, -0x10, 0, 0xFF,
       8},
      {"Sabik above the page", kSabik, kRelocDirectPage, DirectPageWord(0x90), 0x80, 0x00, 0x110, 0, 0xFF, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Choose(c.machine);
    std::vector<uint8_t> buffer{0xEE, 0xEE, c.before, 0x00};
    FixupPlace place{};
    FixupRequest request = Overflowing(c.type, c.word, c.target, buffer, place);
    const ProcessorBackEnd *backEnd = BackEnd();
    ASSERT_TRUE(backEnd && backEnd->fieldReach);
    FieldReach reach;
    ASSERT_TRUE(backEnd->fieldReach(request, place, reach));
    EXPECT_EQ(reach.value, c.value);
    EXPECT_EQ(reach.lowest, c.lowest);
    EXPECT_EQ(reach.highest, c.highest);
    EXPECT_EQ(reach.bits, c.bits);
  }
}

TEST_F(FixupTest, NothingOutsideTheBuffer) {
  for (uint32_t machine : {kCorla, kPindar, kSabik, kTenno, kVestra, kOkumo}) {
    Choose(machine);
    for (uint32_t word : {0x0007u, 0x000Fu, 0x001Fu, 0x00E8u, 0x00FFu}) {
      for (size_t size = 1; size <= 4; ++size) {
        // The buffer ends `size` bytes after the field's first byte; the canary behind it must survive.
        std::vector<uint8_t> memory(size + 1, 0x11);
        memory[size] = 0xC5;
        FixupRequest request{1, 3, 0xFFFFFFFF, word, 0, 0, 0};
        int32_t answer = ApplyFixup(request, FixupPlace{memory.data(), size, 0});
        EXPECT_EQ(memory[size], 0xC5) << machine << " " << word << " " << size;
        FixupWord w{word};
        size_t needed = machine == kVestra ? 2 : machine == kOkumo ? 4 : FIXUP_FieldBytes(w);
        if (w.BitOffset() + w.Width() > 32 && machine != kVestra && machine != kOkumo) {
          EXPECT_EQ(answer, FIXUP_OUTSIDE_BUFFER);
        } else if (size < needed) {
          EXPECT_EQ(answer, FIXUP_OUTSIDE_BUFFER) << machine << " " << word << " " << size;
        }
      }
      // A place beyond the buffer's end.
      uint8_t byte = 0;
      EXPECT_EQ(ApplyFixup(FixupRequest{1, 3, 0, word, 0, 0, 0}, FixupPlace{&byte, 1, 1}),
                FIXUP_OUTSIDE_BUFFER);
    }
  }
}

// The plain fields of one, two and four bytes take a shorter way: its bytes and answers are those of the
// general insertion, for every word around them, every place near the buffer's end and carries out of the
// field.
TEST(FixupInsertTest, PlainFieldsAsTheGeneralWay) {
  const uint32_t words[] = {kFixupByte,
                            kFixupWord16,
                            kFixupLong32,
                            kFixupByte | 0x7FFFu << 15,
                            kFixupWord16 | 0x8001u << 15,
                            kFixupLong32 | 0x1234u << 15,
                            kFixupSignedByteChecked,
                            kFixupFiveBitsAt3,
                            kFixupNineBitsAt7,
                            0x000F | 0x100u,
                            0x000F | 1u << 9,
                            0x001F | 0x4000u,
                            0x0027,
                            0x0017};
  const uint32_t values[] = {0, 1, 0x7F, 0xFF, 0x1234, 0xFFFF, 0x12345678, 0xFFFFFFFF};
  const uint8_t contents[][6] = {
      {0, 0, 0, 0, 0, 0}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (uint32_t word : words)
    for (uint32_t value : values)
      for (const auto &bytes : contents)
        for (size_t size = 1; size <= 6; ++size)
          for (size_t position = 0; position <= size; ++position)
            for (bool keep : {false, true}) {
              uint8_t fast[8], general[8];
              std::copy(bytes, bytes + 6, fast);
              std::copy(bytes, bytes + 6, general);
              fast[6] = general[6] = fast[7] = general[7] = 0xC5;
              int32_t a = FIXUP_InsertField(FixupPlace{fast, size, position}, value, FixupWord{word}, keep);
              int32_t b =
                  FIXUP_InsertBitField(FixupPlace{general, size, position}, value, FixupWord{word}, keep);
              ASSERT_EQ(a, b) << std::hex << word << " " << value << " " << size << " " << position << " "
                              << keep;
              ASSERT_TRUE(std::equal(fast, fast + 8, general))
                  << std::hex << word << " " << value << " " << size << " " << position << " " << keep;
            }
}

} // namespace
