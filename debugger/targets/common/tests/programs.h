// Programs with known results for the simulated station and board (tests/programs): assembled by our
// assembler and linked by our linker in a test's folder, then read back from the debugger's DB listings.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

namespace programs {

// Assembles `name`.asm of the programs folder with `assembler` (and `model`, such as -Mb, when given) and
// links it with `name`.prm in `dir`; the text of the failing tool, or empty when `name`.abs and `name`.map
// were written.
inline std::string Build(const std::string &dir, const std::string &name, const std::string &assembler,
                         const std::string &model = std::string()) {
  for (const char *ext : {".asm", ".prm"})
    testsupport::WriteFile(dir + "/" + name + ext,
                           testsupport::ReadFile(std::string(PROGRAMS_DIR) + "/" + name + ext));
  testsupport::RunOptions options;
  options.cwd = dir;
  options.env["XDG_CONFIG_HOME"] = dir;
  for (const char *key : {"GENPATH", "OBJPATH", "ABSPATH", "ASMOPTIONS", "LINKOPTIONS"})
    options.env[key] = std::nullopt;
  std::vector<std::string> arguments = {"-F2", name + ".asm"};
  if (!model.empty())
    arguments.insert(arguments.begin(), model);
  auto assembled = testsupport::RunProgram(testsupport::BinPath(assembler), arguments, options);
  if (assembled.status != 0)
    return assembled.out + assembled.err;
  auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {name + ".prm"}, options);
  if (linked.status != 0 || !testsupport::FileExists(dir + "/" + name + ".abs"))
    return linked.out + linked.err;
  return "";
}

// The address of a name in the linker's map text; 0 when it is not there.
inline uint32_t MapAddress(const std::string &map, const std::string &name) {
  std::smatch m;
  std::regex row("\\n\\s+" + name + "\\s+([0-9A-F]+)\\s");
  return std::regex_search(map, m, row) ? std::stoul(m[1].str(), nullptr, 16) : 0;
}

// The bytes of the DB listings in a debugger's output ("1000: 43 6F ...-... text"), by address.
inline std::map<uint32_t, uint8_t> DumpBytes(const std::string &out) {
  std::map<uint32_t, uint8_t> bytes;
  std::regex row("^([0-9A-F]{4,8}): ((?:[0-9A-F?]{2}[ -])+)");
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row))
      continue;
    uint32_t address = std::stoul(m[1].str(), nullptr, 16);
    std::string hex = m[2].str();
    for (size_t i = 0; i + 1 < hex.size(); i += 3, ++address)
      if (hex[i] != '?')
        bytes[address] = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// CRC-16 with the polynomial 0x1021 and the initial value 0xFFFF.
inline uint16_t Crc16(const std::string &text) {
  uint16_t crc = 0xFFFF;
  for (unsigned char c : text) {
    crc ^= static_cast<uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The results of the programs and their expected values, each as the bytes the program leaves at a
// name of the map file.
struct Result {
  const char *name;
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> Big(uint32_t value, int count) {
  std::vector<uint8_t> out;
  for (int i = count - 1; i >= 0; --i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

inline std::vector<uint8_t> Text(const std::string &text) { return {text.begin(), text.end()}; }

// What corla.asm leaves behind: its copy, its products, quotients and sums, its lookups, its CRC and 8!.
inline std::vector<Result> CorlaResults() {
  static constexpr uint8_t kIndexes[] = {3, 7, 0, 15, 9};
  std::vector<uint8_t> squares;
  for (uint8_t i : kIndexes)
    squares.push_back(static_cast<uint8_t>(i * i));
  uint32_t product = 1234u * 5678u, factorial = 1;
  for (uint32_t n = 2; n <= 8; ++n)
    factorial *= n;
  return {{"Copied", Text("Copied by the loop!!")},
          {"Mul8", Big(200 * 150, 2)},
          {"Product", Big(product, 4)},
          {"ProductS", Big(static_cast<uint32_t>(-1234 * 5678), 4)},
          {"Quotient", Big(product / 1000, 2)},
          {"Remainder", Big(product % 1000, 2)},
          {"Quot16", Big(50000 / 300, 2)},
          {"Rem16", Big(50000 % 300, 2)},
          {"Sum32", Big(product + 0x12345678u, 4)},
          {"Looked", squares},
          {"Crc", Big(Crc16("123456789"), 2)},
          {"Fact", Big(factorial, 2)}};
}

// What pindar.asm leaves behind: its copy, its product, quotient, remainder and sum, its lookups, its CRC
// and fib(13).
inline std::vector<Result> PindarResults() {
  static constexpr uint8_t kIndexes[] = {3, 7, 0, 15, 9};
  std::vector<uint8_t> squares;
  for (uint8_t i : kIndexes)
    squares.push_back(static_cast<uint8_t>(i * i));
  uint32_t a = 0, b = 1;
  for (int n = 0; n < 13; ++n) {
    uint32_t next = a + b;
    a = b;
    b = next;
  }
  return {{"Copied", Text("Copied here!")},    {"Mul8", Big(200 * 150, 2)},
          {"Quotient", Big(30000 / 173, 1)},   {"Remainder", Big(30000 % 173, 1)},
          {"Sum16", Big(30000 + 0x1234, 2)},   {"Looked", squares},
          {"Crc", Big(Crc16("123456789"), 2)}, {"Fib", Big(a, 1)}};
}

// The expectations that a dump of the program's variables does not meet, one line each.
inline std::string Mismatches(const std::string &map, const std::string &out,
                              const std::vector<Result> &results) {
  std::map<uint32_t, uint8_t> bytes = DumpBytes(out);
  std::string wrong;
  for (const Result &r : results) {
    uint32_t at = MapAddress(map, r.name);
    bool found = at != 0;
    std::vector<uint8_t> got;
    for (size_t i = 0; i < r.bytes.size() && found; ++i) {
      auto it = bytes.find(at + static_cast<uint32_t>(i));
      found = it != bytes.end();
      got.push_back(found ? it->second : 0);
    }
    if (!found || got != r.bytes)
      wrong +=
          std::string(r.name) + " at " + std::to_string(at) + (found ? " is wrong\n" : " was not shown\n");
  }
  return wrong;
}

} // namespace programs
