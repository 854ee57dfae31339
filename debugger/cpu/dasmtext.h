// What both disassemblers share: the source of an instruction's bytes (the target's memory, a caller's
// callback or a memory image) with the bytes fetched so far, and a line builder that writes numbers
// without going through a format parser (a listing of a large image is written line by line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "debugger/base/cpu.h"

class Target;

namespace cpuplugin {

// The bytes of one instruction as they are fetched. A byte the target cannot read is taken as delivered
// (its value 0) so that decoding goes on, and is marked: the line then shows it as unknown.
class ByteSource {
public:
  static ByteSource FromTarget(Target *target, uint32_t address);
  static ByteSource FromCallback(ByteFetch fetch);
  static ByteSource FromMemory(const unsigned char *data, size_t size, size_t offset);

  uint32_t Next();
  int Count() const { return count_; }
  // Whether the target could not read the byte with this index (from 0), or any byte at all.
  bool Unread(int index) const { return index >= 0 && index < 32 && (unread_ >> index) & 1u; }
  bool AnyUnread() const { return unread_ != 0; }
  const unsigned char *Bytes() const { return bytes_; }
  // The position in a memory image after the bytes fetched.
  size_t Offset() const { return offset_; }

private:
  enum Kind { TARGET, CALLBACK, MEMORY } kind_ = MEMORY;
  Target *target_ = nullptr;
  uint32_t address_ = 0;
  ByteFetch fetch_ = nullptr;
  const unsigned char *data_ = nullptr;
  size_t size_ = 0, offset_ = 0;
  unsigned char bytes_[8] = {};
  int count_ = 0;
  uint32_t unread_ = 0;
};

// The line of an instruction whose bytes the target could not all read: its address, the bytes it read
// (the others as "??") in a column `width` bytes wide, and no instruction, which would be made up.
void UnreadLine(char *text, uint32_t address, const ByteSource &source, int format, int width);

// A listing line under construction; at most Capacity characters are kept.
class Line {
public:
  static constexpr int Capacity = 127;

  void Char(char c) {
    if (length_ < Capacity)
      text_[length_++] = c;
  }
  void Text(const char *s) {
    while (*s)
      Char(*s++);
  }
  // The text left-justified in `width` columns (longer texts stand whole).
  void Padded(const char *s, int width) {
    int start = length_;
    Text(s);
    PadTo(start + width);
  }
  void PadTo(int column) {
    while (length_ < column && length_ < Capacity)
      text_[length_++] = ' ';
  }
  void Blanks(int n) {
    for (int i = 0; i < n; ++i)
      Char(' ');
  }
  void Append(const Line &other) {
    for (int i = 0; i < other.length_; ++i)
      Char(other.text_[i]);
  }
  // Upper-case hex digits, at least `digits` of them.
  void Hex(uint32_t value, int digits);
  void Unsigned(uint32_t value);
  void Signed(int32_t value);
  int Length() const { return length_; }
  // Copies the line into the caller's buffer (which holds at least Capacity + 1 characters).
  void CopyTo(char *out) const {
    std::memcpy(out, text_, length_);
    out[length_] = '\0';
  }

private:
  char text_[Capacity + 1];
  int length_ = 0;
};

// The address column: 4, 6 or 8 hex digits and a blank by the ADDR16, ADDR24 or ADDR32 flag.
void AddressColumn(Line &line, uint32_t address, int format);
// The bytes column: every byte in hex, two blanks for each byte short of `width`, one separating blank.
void BytesColumn(Line &line, const ByteSource &source, int width);

} // namespace cpuplugin
