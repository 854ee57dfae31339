// Bounded reading of DWARF bytes in a file's byte order (fixed numbers, LEB128, strings); reading past the end
// clears `ok`. Shared by the readers of the inputs' debug information.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct DwarfCursor {
  const uint8_t *data = nullptr;
  size_t size = 0;
  bool big = true;
  size_t pos = 0;
  bool ok = true;

  bool Has(size_t n) const { return ok && pos <= size && n <= size - pos; }
  void Skip(uint64_t n) {
    if (!Has(static_cast<size_t>(std::min<uint64_t>(n, SIZE_MAX))) || n > SIZE_MAX)
      ok = false;
    else
      pos += static_cast<size_t>(n);
  }
  uint64_t Fixed(size_t n) {
    if (!Has(n)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = data[pos + (big ? i : n - 1 - i)];
      v = v << 8 | b;
    }
    pos += n;
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(Fixed(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Fixed(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Fixed(4)); }
  uint64_t Uleb() {
    uint64_t v = 0;
    for (uint32_t shift = 0;; shift += 7) {
      if (!Has(1)) {
        ok = false;
        return 0;
      }
      uint8_t b = data[pos++];
      if (shift < 64)
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80))
        return v;
    }
  }
  int64_t Sleb() {
    int64_t v = 0;
    uint32_t shift = 0;
    uint8_t b = 0;
    do {
      if (!Has(1)) {
        ok = false;
        return 0;
      }
      b = data[pos++];
      if (shift < 64)
        v |= static_cast<int64_t>(static_cast<uint64_t>(b & 0x7F) << shift);
      shift += 7;
    } while (b & 0x80);
    // The sign extends from the last group; after nine groups (63 bits) only the top bit is left to set.
    if (shift < 64 && (b & 0x40))
      v = static_cast<int64_t>(static_cast<uint64_t>(v) | ~uint64_t{0} << shift);
    return v;
  }
  // Steps over a string that ends in a zero byte; false (and not ok) when it has no end.
  bool SkipString() {
    if (!ok || pos >= size)
      return ok = false;
    const void *end = std::memchr(data + pos, 0, size - pos);
    if (!end)
      return ok = false;
    pos = static_cast<size_t>(static_cast<const uint8_t *>(end) - data) + 1;
    return true;
  }
  std::string CString() {
    if (!ok || pos >= size) {
      ok = false;
      return {};
    }
    const uint8_t *end = std::find(data + pos, data + size, 0);
    if (end == data + size) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char *>(data + pos), reinterpret_cast<const char *>(end));
    pos = static_cast<size_t>(end - data) + 1;
    return s;
  }
};
