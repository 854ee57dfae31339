/*
 * Delivers an instruction's bytes from one of three sources and builds the text of its listing
 * line. Next records what it hands out, and BytesColumn and UnreadLine print from that record, so
 * they belong after the decoding has fetched its bytes. Numbers are written digit by digit into a
 * Line, which drops whatever exceeds its capacity.
 */
#include "debugger/cpu/dasmtext.h"

#include <algorithm>

#include "debugger/base/target.h"

namespace cpuplugin {

ByteSource ByteSource::FromTarget(Target *target, uint32_t address) {
  ByteSource s;
  s.kind_ = TARGET;
  s.target_ = target;
  s.address_ = address;
  return s;
}

ByteSource ByteSource::FromCallback(ByteFetch fetch) {
  ByteSource s;
  s.kind_ = CALLBACK;
  s.fetch_ = fetch;
  return s;
}

ByteSource ByteSource::FromMemory(const unsigned char *data, size_t size, size_t offset) {
  ByteSource s;
  s.kind_ = MEMORY;
  s.data_ = data;
  s.size_ = size;
  s.offset_ = offset;
  return s;
}

uint32_t ByteSource::Next() {
  uint32_t byte = 0;
  switch (kind_) {
  case TARGET:
    if (!target_ || target_->ReadByte(address_, 0, &byte, 2) != 1) {
      byte = 0;
      // The mask has 32 bits, so a failed read beyond that index still delivers 0 but leaves no
      // mark.
      if (count_ < 32)
        unread_ |= 1u << count_;
    }
    // Moves on after a failed read too, so that later bytes keep their places.
    ++address_;
    break;
  case CALLBACK:
    if (fetch_)
      byte = static_cast<uint32_t>(fetch_());
    break;
  case MEMORY:
    if (offset_ < size_)
      byte = data_[offset_];
    // Counts past the end as well: Offset can exceed the image size.
    ++offset_;
    break;
  }
  byte &= 0xFF;
  // Only the first eight bytes are kept, while the count goes on.
  if (count_ < static_cast<int>(sizeof bytes_))
    bytes_[count_] = static_cast<unsigned char>(byte);
  ++count_;
  return byte;
}

void Line::Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buffer[8];
  int n = 0;
  // Digits come out lowest first and are written back reversed; zero still yields one. Hex(0x1F,
  // 4) buffers F and 1, pads two zeros and gives 001F.
  do {
    buffer[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value && n < 8);
  for (int i = n; i < digits; ++i)
    Char('0');
  while (n)
    Char(buffer[--n]);
}

void Line::Unsigned(uint32_t value) {
  char buffer[10];
  int n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n)
    Char(buffer[--n]);
}

void Line::Signed(int32_t value) {
  if (value < 0) {
    Char('-');
    // Negating as unsigned keeps the lowest int32_t defined: it prints -2147483648.
    Unsigned(0u - static_cast<uint32_t>(value));
  } else {
    Unsigned(static_cast<uint32_t>(value));
  }
}

void AddressColumn(Line &line, uint32_t address, int format) {
  int digits = format & DASM_ADDR16 ? 4 : format & DASM_ADDR24 ? 6 : format & DASM_ADDR32 ? 8 : 0;
  if (!digits)
    return;
  line.Hex(address, digits);
  line.Char(' ');
}

void BytesColumn(Line &line, const ByteSource &source, int width) {
  int count = source.Count();
  int shown = count < 8 ? count : 8;
  for (int i = 0; i < shown; ++i)
    line.Hex(source.Bytes()[i], 2);
  if (count < width)
    line.Blanks(2 * (width - count));
  line.Char(' ');
}

void UnreadLine(char *text, uint32_t address, const ByteSource &source, int format, int width) {
  if (!text)
    return;
  Line line;
  AddressColumn(line, address, format);
  if (format & DASM_BYTES) {
    // Without the first byte the instruction is that byte alone.
    int count = source.Unread(0) ? 1 : std::min(source.Count(), 8);
    for (int i = 0; i < count; ++i) {
      if (source.Unread(i))
        line.Text("??");
      else
        line.Hex(source.Bytes()[i], 2);
    }
    // A count above the width gives a negative number, for which Blanks writes nothing.
    line.Blanks(2 * (width - count));
    line.Char(' ');
  }
  line.Text("????");
  line.CopyTo(text);
}

} // namespace cpuplugin
