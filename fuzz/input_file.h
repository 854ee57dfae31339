// Shared by every fuzz target: the input written whole to a file of the name, for the reader under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void WriteInput(const char *name, const uint8_t *data, size_t size) {
  std::FILE *f = std::fopen(name, "wb");
  if (!f)
    std::abort();
  if (size && std::fwrite(data, 1, size, f) != size)
    std::abort();
  std::fclose(f);
}

} // namespace fuzz
