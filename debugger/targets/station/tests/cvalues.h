// Generated C programs for sdcc: random structures of bit fields (widths 1 to 8 and a few wider ones,
// signed and unsigned, several to a byte, ordinary members between them) and char arrays of bytes that C
// escapes, which the program assigns and then stops in done(); with what the debugger shows of them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace cvalues {

// One member of a generated structure: a bit field of `width` bits, or an ordinary member (width 0).
struct Member {
  std::string type;
  int width;
  int32_t value; // what the program assigns
  // What the debugger shows: sdcc's debug information types every bit field unsigned (a signed field's type
  // is its unit's unsigned type), so a signed field shows its bits as an unsigned number.
  int32_t Shown() const { return width ? int32_t(uint32_t(value) & ((1u << width) - 1)) : value; }
};

struct Generated {
  uint32_t seed = 0;
  std::vector<std::vector<Member>> records; // R0, R1 ...: members f0, f1 ...
  std::vector<std::vector<uint8_t>> arrays; // a0, a1 ...: initialised char arrays
  std::vector<size_t> pointed;              // p<k> = &a<k>[pointed[k]]

  static Generated Make(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Generated g;
    g.seed = seed;
    static const char *const kFieldTypes[] = {"unsigned char", "unsigned int", "signed char", "signed int"};
    for (int r = pick(1, 3); r > 0; --r) {
      std::vector<Member> members;
      for (int m = pick(2, 8); m > 0; --m) {
        Member member;
        int kind = pick(0, 9);
        if (kind == 0) { // an ordinary member between the fields
          member = {pick(0, 1) ? "unsigned char" : "signed char", 0, 0};
          member.value = member.type[0] == 'u' ? pick(0, 255) : pick(-128, 127);
        } else if (kind == 1) { // a wider field, in a unit of two bytes
          member = {"unsigned int", pick(9, 16), 0};
          member.value = int32_t(uint32_t(pick(0, 0xFFFF)) & ((1u << member.width) - 1));
        } else {
          member = {kFieldTypes[pick(0, 3)], pick(1, 8), 0};
          bool isSigned = member.type[0] == 's';
          int32_t half = 1 << (member.width - 1);
          // A signed field of one bit holds 0 and -1.
          member.value = isSigned ? pick(-half, half - 1) : pick(0, (1 << member.width) - 1);
        }
        members.push_back(member);
      }
      g.records.push_back(members);
    }
    // Bytes that C escapes, hexadecimal digits after them, and printable ones.
    static const uint8_t kBytes[] = {0x01, 0x12, 0x7F, 0x80, 0xFF, '\n', '"',
                                     '\\', '4',  'A',  'b',  'F',  'g',  ' '};
    for (int a = pick(1, 2); a > 0; --a) {
      std::vector<uint8_t> bytes;
      for (int n = pick(2, 6); n > 0; --n)
        bytes.push_back(kBytes[pick(0, int(sizeof kBytes) - 1)]);
      g.pointed.push_back(size_t(pick(0, int(bytes.size()) - 1)));
      g.arrays.push_back(bytes);
    }
    return g;
  }

  std::string Source() const {
    std::ostringstream c;
    for (size_t r = 0; r < records.size(); ++r) {
      c << "struct r" << r << " {";
      for (size_t m = 0; m < records[r].size(); ++m) {
        c << " " << records[r][m].type << " f" << m;
        if (records[r][m].width)
          c << ":" << records[r][m].width;
        c << ";";
      }
      c << " } R" << r << ";\n";
    }
    for (size_t a = 0; a < arrays.size(); ++a) {
      c << "unsigned char a" << a << "[" << arrays[a].size() << "] = {";
      for (size_t i = 0; i < arrays[a].size(); ++i)
        c << (i ? ", " : "") << unsigned(arrays[a][i]);
      c << "};\nunsigned char *p" << a << ";\n";
    }
    c << "void done(void)\n{\n  for (;;)\n    ;\n}\nvoid main(void)\n{\n";
    for (size_t r = 0; r < records.size(); ++r)
      for (size_t m = 0; m < records[r].size(); ++m)
        c << "  R" << r << ".f" << m << " = " << records[r][m].value << ";\n";
    for (size_t a = 0; a < arrays.size(); ++a)
      c << "  p" << a << " = &a" << a << "[" << pointed[a] << "];\n";
    c << "  done();\n}\n";
    return c.str();
  }

  // The E lines with what each shows: " =" and the value, or the error.
  std::vector<std::pair<std::string, std::string>> Expected() const {
    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t r = 0; r < records.size(); ++r)
      for (size_t m = 0; m < records[r].size(); ++m)
        lines.push_back({'R' + std::to_string(r) + ".f" + std::to_string(m),
                         " =" + std::to_string(records[r][m].Shown())});
    for (size_t a = 0; a < arrays.size(); ++a) {
      std::string name = "a" + std::to_string(a), last = std::to_string(arrays[a].size() - 1);
      lines.push_back({name + "[" + last + "]", " =" + std::to_string(arrays[a].back())});
      lines.push_back({"*" + name, " =" + std::to_string(arrays[a].front())});
      std::string end = std::to_string(arrays[a].size());
      lines.push_back({name + "[" + end + "]", "Error: cannot read " + name + "[" + end + "]: the index " +
                                                   end + " is out of the range 0.." + last});
      // Through the pointer, the array's last element.
      size_t step = arrays[a].size() - 1 - pointed[a];
      lines.push_back({"p" + std::to_string(a) + "[" + std::to_string(step) + "]",
                       " =" + std::to_string(arrays[a].back())});
    }
    return lines;
  }

  // A condition that holds when the debugger reads the first fields as the program assigned them.
  std::string Condition() const {
    std::string condition;
    for (size_t m = 0; m < records[0].size() && m < 4; ++m)
      condition += (m ? " && " : "") + std::string("R0.f") + std::to_string(m) +
                   " == " + std::to_string(records[0][m].Shown());
    return condition;
  }

  // The programs with one member or one array less, for the smallest failing program.
  std::vector<Generated> Smaller() const {
    std::vector<Generated> smaller;
    for (size_t r = 0; r < records.size(); ++r)
      for (size_t m = 0; m < records[r].size(); ++m) {
        if (r == 0 && records[0].size() == 1)
          continue;
        Generated g = *this;
        g.records[r].erase(g.records[r].begin() + long(m));
        if (g.records[r].empty())
          g.records.erase(g.records.begin() + long(r));
        smaller.push_back(g);
      }
    for (size_t a = 0; a < arrays.size(); ++a) {
      Generated g = *this;
      g.arrays.erase(g.arrays.begin() + long(a));
      g.pointed.erase(g.pointed.begin() + long(a));
      smaller.push_back(g);
    }
    return smaller;
  }
};

// The seeds of a run: the fixed ones, or those the environment names.
inline std::vector<uint32_t> Seeds(std::vector<uint32_t> fixed) {
  if (const char *one = std::getenv("C_VALUES_SEED"))
    return {uint32_t(std::strtoul(one, nullptr, 0))};
  if (const char *count = std::getenv("C_VALUES_SEEDS")) {
    const char *first = std::getenv("C_VALUES_FIRST_SEED");
    uint32_t from = first ? uint32_t(std::strtoul(first, nullptr, 0)) : 1000;
    fixed.clear();
    for (uint32_t i = 0; i < uint32_t(std::strtoul(count, nullptr, 0)); ++i)
      fixed.push_back(from + i);
  }
  return fixed;
}

// The bytes of C string literals in a text, adjacent literals joined, as C reads them: a hexadecimal
// escape takes every hexadecimal digit after it, an octal one up to three digits.
inline std::vector<uint8_t> ReadLiterals(const std::string &text) {
  std::vector<uint8_t> bytes;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      inside = !inside;
    } else if (inside && c == '\\' && i + 1 < text.size()) {
      char e = text[++i];
      auto digit = [&](char d, int base) {
        return base == 16 ? std::isxdigit(static_cast<unsigned char>(d)) != 0 : d >= '0' && d <= '7';
      };
      if (e == 'x' || (e >= '0' && e <= '7')) {
        int base = e == 'x' ? 16 : 8, count = 0;
        size_t from = e == 'x' ? i + 1 : i;
        uint32_t value = 0;
        size_t j = from;
        for (; j < text.size() && digit(text[j], base) && (base == 16 || count < 3); ++j, ++count)
          value = std::min<uint32_t>(
              value * uint32_t(base) + uint32_t(std::stoul(std::string(1, text[j]), nullptr, 16)), 0x100);
        // A value past 0xFF is no byte: a zero more, so that the test sees it differ.
        bytes.push_back(uint8_t(value));
        if (value > 0xFF)
          bytes.push_back(0);
        i = j - 1;
      } else {
        static const std::string from = "ntr\"\\'", to = "\n\t\r\"\\'";
        size_t at = from.find(e);
        bytes.push_back(uint8_t(at == std::string::npos ? e : to[at]));
      }
    } else if (inside) {
      bytes.push_back(uint8_t(c));
    }
  }
  return bytes;
}

} // namespace cvalues
