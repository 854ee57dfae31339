// FLASH parameter files for the tests: S1 records of applet images whose first code byte names the
// applet (0xA0 + module for INFO, 0xC0 + module for CONTROL, 0xE0 + module for PROGRAM), in a workspace of
// 0x100 bytes at 0x1000 with 2-byte address fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fppfiles {

constexpr uint32_t W = 0x1000;       // workspace
constexpr uint32_t kWspSize = 0x100; // its size
constexpr uint32_t kBuffer = 0x40;   // the PROGRAM buffer offset: pieces of 0xC0 bytes

inline std::string Hex(const std::vector<uint8_t> &bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

// S1 records of an image, 16 bytes each.
inline std::string Records(const std::vector<uint8_t> &image) {
  std::string out;
  for (size_t at = 0; at < image.size(); at += 16) {
    std::vector<uint8_t> record = {static_cast<uint8_t>(std::min<size_t>(16, image.size() - at) + 3),
                                   static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    record.insert(record.end(), image.begin() + static_cast<long>(at),
                  image.begin() + static_cast<long>(std::min(at + 16, image.size())));
    uint32_t sum = 0;
    for (uint8_t b : record)
      sum += b;
    record.push_back(static_cast<uint8_t>(~sum));
    out += "  S1" + Hex(record) + "\n";
  }
  return out;
}

// An applet image: the parameter block's placeholders, then code that names the applet.
inline std::vector<uint8_t> Image(size_t block, uint8_t code, size_t length = 24) {
  std::vector<uint8_t> image(length, 0x9D);
  std::fill(image.begin(), image.begin() + static_cast<long>(block), 0);
  if (block < length)
    image[block] = code;
  return image;
}

inline std::string ModuleText(const std::string &name, int k, uint32_t loopCycles = 0) {
  return "MODULE " + name + "\n  INFO " + std::to_string(loopCycles) + "\n" +
         Records(Image(10, static_cast<uint8_t>(0xA0 + k))) + "  CONTROL 1000 4 2\n" +
         Records(Image(8, static_cast<uint8_t>(0xC0 + k))) + "  PROGRAM 50 1 0 " + std::to_string(kBuffer) +
         "\n" + Records(Image(8, static_cast<uint8_t>(0xE0 + k))) + "\n";
}

// Interface "T", any MCU, modules FLASH0 onwards.
inline std::string FileText(int modules, uint32_t loopCycles = 0) {
  std::string text = "NVMIF T 0\nWORKSPACE 4096 256 2\n\n";
  for (int k = 0; k < modules; ++k)
    text += ModuleText("FLASH" + std::to_string(k), k, k == 0 ? loopCycles : 0);
  return text;
}

} // namespace fppfiles
