// Relocation types and the bit-field fix-up word carried in relocation addends.
//
// For the 8- and 16-bit processors a relocation's addend is not an addend but a
// FixupWord telling the linker where in the bytes the field lies, how wide it is,
// whether it is signed and whether overflow is checked; the constant part of the
// expression stays in the field's bytes and the linker adds the field's old contents.
// One type is the exception: the address sum (kRelocAddressSum) of a 16-bit field
// carries the whole constant as a plain addend.
#pragma once

#include <cstdint>

// Relocation types (r_info & 0xFF). Value given to the field: S target address,
// P address of the field's first byte, O address of the object holding the field.
enum RelocationType : std::uint8_t {
  kRelocNone = 0,           // a fix-up letter the target does not know
  kRelocAbsolute = 1,       // S
  kRelocObjectRelative = 2, // S - O
  kRelocPcRelative = 3,     // S - P
  kRelocHighByte = 4,       // S >> 8
  kRelocPage = 5,           // S >> 16
  kRelocDirectPage = 6,     // S + A into a direct-page address byte, the sum checked against 0..0xFF
  kRelocShiftedSum = 7,     // (S + A) >> R: the high byte or page of a label plus a constant
  kRelocAddressSum = 8,     // S + A into a 16-bit address field, A the plain addend: the sum held to 16 bits
};

// A label plus a constant in a 16-bit field (JSR Table+2, DC.W Table-1, LDX #Table+$100): the relocation's
// addend is no fix-up word but the constant itself, whole, as a 32-bit number, so that the linker judges the
// sum (Table+511 with Table at 0xFED9 is 0x100D8, which no 16-bit address names) where the field's bytes
// alone could not tell +511 from -65025. The field is the plain 16 bits at r_offset; its bytes hold the
// constant's low 16 bits, which the linker does not count. A field of a label alone keeps the absolute type
// with the word of 16 bits, and objects of older assemblers have that type for the sums too (the constant in
// the bytes only).
constexpr std::uint32_t AddressSumAddend(std::int32_t constant) {
  return static_cast<std::uint32_t>(constant);
}
constexpr std::int32_t AddressSumConstant(std::uint32_t addend) { return static_cast<std::int32_t>(addend); }

// The 32-bit fix-up word:
//   bits 0-4   width - 1 (the field has 1 to 32 bits)
//   bits 5-7   bit offset of the field below the most significant bit of the first byte
//   bit 8      signed field
//   bits 9-13  right shift applied to the value before it is stored
//   bit 14     overflow check
//   bits 15-31 addend (bits 15-30 as an unsigned 16-bit number; bit 31 unused)
struct FixupWord {
  std::uint32_t word = 0;

  static constexpr FixupWord Make(unsigned width, unsigned bitOffset = 0, bool isSigned = false,
                                  unsigned rightShift = 0, bool overflowCheck = false, unsigned addend = 0) {
    return FixupWord{((width - 1) & 0x1F) | ((bitOffset & 7) << 5) | (isSigned ? 0x100u : 0u) |
                     ((rightShift & 0x1F) << 9) | (overflowCheck ? 0x4000u : 0u) | ((addend & 0xFFFF) << 15)};
  }

  constexpr unsigned Width() const { return (word & 0x1F) + 1; }
  constexpr unsigned BitOffset() const { return (word >> 5) & 7; }
  constexpr bool Signed() const { return (word & 0x100) != 0; }
  constexpr unsigned RightShift() const { return (word >> 9) & 0x1F; }
  constexpr bool OverflowCheck() const { return (word & 0x4000) != 0; }
  constexpr unsigned Addend() const { return (word >> 15) & 0xFFFF; }
};

// The words the assemblers write.
inline constexpr std::uint32_t kFixupByte = 0x0007;
// An 8-bit direct-page address: the linked address must fit the byte.
inline constexpr std::uint32_t kFixupByteChecked = 0x4007;
inline constexpr std::uint32_t kFixupWord16 = 0x000F;
inline constexpr std::uint32_t kFixupLong32 = 0x001F;
inline constexpr std::uint32_t kFixupSignedByteChecked = 0x4107;
inline constexpr std::uint32_t kFixupFiveBitsAt3 = 0x0064;
inline constexpr std::uint32_t kFixupNineBitsAt7 = 0x00E8;
// The 5- and 9-bit offsets of the Corla's indexed postbyte are signed, and one that the linked value does not
// fit names another address: the Corla assembler writes these, checked. Objects with the unchecked words
// above still link as before.
inline constexpr std::uint32_t kFixupSignedFiveBitsAt3Checked = 0x4164;
inline constexpr std::uint32_t kFixupSignedNineBitsAt7Checked = 0x41E8;

// The word of a direct-page address (kRelocDirectPage): the checked byte, and the whole constant part of the
// address in the addend bits as a signed 16-bit number, so that the linker sees the true sum (Flag-$50 with
// Flag at $10 is below the page, which the byte's contents alone could not tell). The field's present byte
// does not count.
constexpr std::uint32_t DirectPageWord(std::int32_t constant) {
  return kFixupByteChecked | (static_cast<std::uint32_t>(constant) & 0xFFFF) << 15;
}
constexpr std::int32_t DirectPageAddend(std::uint32_t word) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 15));
}

// The word of a byte of an address in a Corla object (DC.B Table+2, LDAB #Table-1): the plain byte, and the
// whole constant part in the addend bits as a signed 16-bit number. The Corla back end reads no addend (the
// field's byte holds the constant it adds), so the link is the same; the linker takes the constant from here
// to tell which value did not fit the byte, which the byte alone leaves open (Table+$80 or Table-$80).
constexpr std::uint32_t ByteWithConstantWord(std::int32_t constant) {
  return kFixupByte | (static_cast<std::uint32_t>(constant) & 0xFFFF) << 15;
}
constexpr std::int32_t ByteConstant(std::uint32_t word) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 15));
}

// The word of a shifted sum (kRelocShiftedSum), HIGH(Far+1) or PAGE(Far+1): the field takes (S + A) >> R plus
// its present contents, A the word's addend bits as a signed 16-bit number. The carry out of the label's low
// bits into the high byte or the page thus comes out as it does for a number (Far = 0x10FF: HIGH(Far+1) is
// 0x11), where the high-byte and page types, which shift S alone, cannot see it. A constant beyond 16 bits
// keeps its remaining part in the field (ShiftedSumSplit).
constexpr std::uint32_t ShiftedSumWord(std::uint32_t fieldWord, unsigned rightShift, std::int32_t addend) {
  return (fieldWord & ~(0x1Fu << 9 | 0xFFFFu << 15)) | (rightShift & 0x1F) << 9 |
         (static_cast<std::uint32_t>(addend) & 0xFFFF) << 15;
}
constexpr std::int32_t ShiftedSumAddend(std::uint32_t word) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 15));
}
// A constant c of a shifted sum parted into the addend the word carries and what the field keeps: the
// addend is c's low 16 bits taken as a signed number, and the field keeps (c - addend) >> R, a whole number
// because c - addend is a multiple of 0x10000. The field's share is 0 for every constant of 16 bits.
struct ShiftedSumParts {
  std::int32_t addend = 0;
  std::int32_t field = 0;
};
constexpr ShiftedSumParts ShiftedSumSplit(std::int32_t constant, unsigned rightShift) {
  std::int32_t addend = static_cast<std::int16_t>(static_cast<std::uint16_t>(constant));
  std::int64_t rest = std::int64_t{constant} - addend;
  return ShiftedSumParts{addend, static_cast<std::int32_t>(rest / (std::int64_t{1} << rightShift))};
}

// The window through which the program counter of a banked model sees a page above 0xFFFF: the page's address
// 0xPPxxxx is its byte xxxx of the window, and a 16-bit address field (JMP, an extended operand, DC.W, a
// vector) names it so. An address of a page outside the window has no 16-bit address: such a field is
// refused, by the linker for a label it places and by the assembler for one an ORG places, never cut to its
// low 16 bits. First above last: the family has no window.
struct PageWindowRange {
  std::uint32_t first = 1;
  std::uint32_t last = 0;
};
// The Corla's PPAGE window.
inline constexpr PageWindowRange kCorlaPageWindow{0x8000, 0xBFFF};
// Whether an address above 0xFFFF and up to the family's highest is one of a page seen through the window.
constexpr bool InPageWindowRange(std::uint32_t address, PageWindowRange window, std::uint32_t highest) {
  return address > 0xFFFF && address <= highest && window.first <= window.last &&
         (address & 0xFFFF) >= window.first && (address & 0xFFFF) <= window.last;
}

// The 16-bit address rule, one for the assemblers (a label that an ORG places) and the linker (a label it
// places): a 16-bit address field holds an address (a label's, or a label's plus a constant) from 0 to
// 0xFFFF, or one of a page seen through the window, by its low 16 bits; no other.
constexpr bool SixteenBitFieldHolds(std::int64_t address, PageWindowRange window, std::uint32_t highest) {
  return address >= 0 &&
         (address <= 0xFFFF ||
          (address <= 0xFFFFFFFF && InPageWindowRange(static_cast<std::uint32_t>(address), window, highest)));
}

static_assert(SixteenBitFieldHolds(0xFFFF, PageWindowRange{}, 0xFFFFFF) &&
              !SixteenBitFieldHolds(0x10000, PageWindowRange{}, 0xFFFFFF) &&
              !SixteenBitFieldHolds(-1, kCorlaPageWindow, 0xFFFFFF) &&
              SixteenBitFieldHolds(0x308004, kCorlaPageWindow, 0xFFFFFF) &&
              !SixteenBitFieldHolds(0x1100D8, kCorlaPageWindow, 0xFFFFFF));
static_assert(AddressSumConstant(AddressSumAddend(-0x10000)) == -0x10000 &&
              AddressSumConstant(AddressSumAddend(0x1FF)) == 0x1FF);
static_assert(InPageWindowRange(0x308000, kCorlaPageWindow, 0xFFFFFF) &&
              InPageWindowRange(0x1BFFF, kCorlaPageWindow, 0xFFFFFF));
static_assert(!InPageWindowRange(0x14000, kCorlaPageWindow, 0xFFFFFF) &&
              !InPageWindowRange(0x8000, kCorlaPageWindow, 0xFFFFFF) &&
              !InPageWindowRange(0x1008000, kCorlaPageWindow, 0xFFFFFF) &&
              !InPageWindowRange(0x308000, PageWindowRange{}, 0xFFFFFF));
static_assert(FixupWord::Make(8).word == kFixupByte);
static_assert(ShiftedSumAddend(ShiftedSumWord(kFixupByte, 8, -0x1FF)) == -0x1FF);
static_assert(FixupWord{ShiftedSumWord(kFixupByte, 16, 0x7FFF)}.RightShift() == 16);
static_assert(ShiftedSumSplit(0x1FF, 8).addend == 0x1FF && ShiftedSumSplit(0x1FF, 8).field == 0);
static_assert(ShiftedSumSplit(0x18000, 16).addend == -0x8000 && ShiftedSumSplit(0x18000, 16).field == 2);
static_assert(ShiftedSumSplit(-0x10001, 16).addend == -1 && ShiftedSumSplit(-0x10001, 16).field == -1);
static_assert(ByteConstant(ByteWithConstantWord(0x1FF)) == 0x1FF &&
              ByteConstant(ByteWithConstantWord(-0x80)) == -0x80);
static_assert((ByteWithConstantWord(-1) & 0x7FFF) == kFixupByte);
static_assert(DirectPageAddend(DirectPageWord(-0x50)) == -0x50 && DirectPageAddend(DirectPageWord(0xF0)) == 0xF0);
static_assert(FixupWord::Make(8, 0, false, 0, true).word == kFixupByteChecked);
static_assert(FixupWord::Make(16).word == kFixupWord16);
static_assert(FixupWord::Make(32).word == kFixupLong32);
static_assert(FixupWord::Make(8, 0, true, 0, true).word == kFixupSignedByteChecked);
static_assert(FixupWord::Make(5, 3).word == kFixupFiveBitsAt3);
static_assert(FixupWord::Make(9, 7).word == kFixupNineBitsAt7);
static_assert(FixupWord::Make(5, 3, true, 0, true).word == kFixupSignedFiveBitsAt3Checked);
static_assert(FixupWord::Make(9, 7, true, 0, true).word == kFixupSignedNineBitsAt7Checked);

// One relocation with addend, as handed to ELF_PutNextReloc:
// info = symbol << 8 | relocation type; addend = the fix-up word where the target uses
// one. Inside the object builder the symbol is its own 24-bit symbol number (see
// object_builder.h), translated to an ELF symbol index when the file is written.
struct ElfRelocation {
  std::uint32_t info = 0;
  std::uint32_t offset = 0;
  std::uint32_t addend = 0;
};

constexpr std::uint32_t RelocationInfo(std::uint32_t symbol, std::uint32_t type) {
  return symbol << 8 | (type & 0xFF);
}
