// The rule by which a relocated field is patched. The relocation types and the bit-field fix-up word are
// the tool set's (Assemble/writers/relocation_kinds.h): the 8- and 16-bit targets carry in a relocation's
// addend not an addend but a word that says where the field lies in the bytes, how wide it is, whether it is
// signed, how far the value is shifted and whether to check for overflow; the constant part of the
// expression stays in the field's bytes. The address sum of a 16-bit field (type 8) carries its constant as a
// plain addend instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Assemble/writers/relocation_kinds.h"

// Application modes given by the caller of ApplyFixup. The output of code and data uses FIXUP_MODE_OUTPUT;
// the copy of debug information uses the other three.
enum : int32_t {
  FIXUP_MODE_DEBUG = 0,           // S taken as 0; the field's contents kept in the sum
  FIXUP_MODE_DEBUG_ADDEND = 1,    // explicit addends
  FIXUP_MODE_DEBUG_NO_TARGET = 2, // the target has no address: S and the field's contents taken as 0
  FIXUP_MODE_OUTPUT = 3,
};

// Answers of ApplyFixup.
enum : int32_t {
  FIXUP_DONE = 0,
  FIXUP_NO_BACK_END = 1,
  FIXUP_UNKNOWN_TYPE = 16,
  FIXUP_OVERFLOW = 17, // the field is written all the same
  // The field does not lie inside the caller's buffer, or the word describes a field that does not fit its
  // 32-bit window; nothing is written.
  FIXUP_OUTSIDE_BUFFER = 20,
};

// Where a field lies: its first byte is buffer[position]; the buffer holds `size` bytes. Nothing outside
// [buffer, buffer + size) is read or written.
struct FixupPlace {
  uint8_t *buffer = nullptr;
  size_t size = 0;
  size_t position = 0;
};

// What a relocation asks for, besides its place.
struct FixupRequest {
  int32_t type = 0;
  int32_t mode = FIXUP_MODE_OUTPUT;
  uint32_t target = 0;        // S
  uint32_t word = 0;          // r_addend: the fix-up word or a plain addend
  uint32_t objectAddress = 0; // O
  uint32_t fieldOffset = 0;   // the field's offset in its input section
  uint32_t objectOffset = 0;  // the holding object's offset in that section
  uint32_t FieldAddress() const { return objectAddress + fieldOffset - objectOffset; } // P
};

// The bytes that a field spans at most: its 32-bit window.
inline constexpr uint32_t FIXUP_WIDEST_FIELD = 4;

// Reads up to four bytes from the place into a 32-bit window, most significant first (missing bytes beyond
// the buffer read as 0), and writes the bytes of a window back inside the buffer only.
uint32_t FIXUP_ReadWindow(const FixupPlace &place);
void FIXUP_WriteWindow(const FixupPlace &place, uint32_t window);
// Bytes that hold the field of a word (bit offset + width, rounded up to bytes).
size_t FIXUP_FieldBytes(const FixupWord &word);

// A PC-relative value as a 16-bit program counter goes: where the field and the target both lie in
// 0..0xFFFF, the distance taken modulo 0x10000 and sign-extended (a branch from near 0xFFFF to near 0 reaches
// its target across the wrap); any other value as it stands.
uint32_t FIXUP_SixteenBitDistance(const FixupRequest &request, uint32_t value);

// The reference rule of the bit-field back ends: V from the type (only the types in `typeMask`, bit n for
// type n, are known), then the field patched with the present contents kept in the sum (except in mode 2).
// `addendMask` selects the bits of the word that are used (Corla uses bits 0-14 only, with no addend).
int32_t FIXUP_ApplyBitField(const FixupRequest &request, const FixupPlace &place, uint32_t typeMask,
                            uint32_t addendMask);
// A direct-page address (type 6) of value V: the byte takes V plus the word's signed 16-bit addend, and a sum
// outside 0..0xFF in the output is an overflow.
int32_t FIXUP_ApplyDirectPage(const FixupRequest &request, const FixupPlace &place, uint32_t value);
// A shifted sum (type 7) of value V: (V + the word's signed 16-bit addend) >> the word's right shift, into
// the field the word's other bits describe, its present contents kept in the sum (except in mode 2). The same
// in every bit-field back end, whatever the addend bits of its other types.
int32_t FIXUP_ApplyShiftedSum(const FixupRequest &request, const FixupPlace &place, uint32_t value);
// An address sum (type 8) of value V: the 16-bit field takes V plus the plain addend, the whole constant of
// the field (AddressSumConstant), and not its present bytes. Whether the sum has a 16-bit address is the
// memory model's to judge, which the linker's output does (the 16-bit address rule): the back end writes its
// low 16 bits.
int32_t FIXUP_ApplyAddressSum(const FixupRequest &request, const FixupPlace &place, uint32_t value);
// The value V of a type for a bit-field back end, or false for a type outside `typeMask`.
bool FIXUP_Value(const FixupRequest &request, uint32_t typeMask, uint32_t &value);
// The insertion itself, for a value already computed.
int32_t FIXUP_InsertField(const FixupPlace &place, uint32_t value, const FixupWord &word, bool keepPresent);
// The same for any word through the 32-bit window (FIXUP_InsertField takes a shorter way for the plain
// fields of one, two and four bytes).
int32_t FIXUP_InsertBitField(const FixupPlace &place, uint32_t value, const FixupWord &word,
                             bool keepPresent);
