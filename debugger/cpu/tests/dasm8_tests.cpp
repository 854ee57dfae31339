// The 8-bit disassembler in its two forms on single instructions and short streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "debugger/base/elements.h"
#include "debugger/base/heaps.h"
#include "debugger/cpu/dasm8.h"
#include "platform/testsupport/testsupport.h"

namespace {

using dasm8::PINDAR;
using dasm8::SABIK;

struct Line {
  std::string text;
  int length;
  int valid;
};

// Disassembles the bytes instruction by instruction from `address`.
std::vector<Line> Walk(dasm8::Variant variant, const std::vector<unsigned char> &bytes, uint32_t address = 0,
                       int format = 0) {
  std::vector<Line> lines;
  size_t offset = 0;
  while (offset < bytes.size()) {
    auto source = cpuplugin::ByteSource::FromMemory(bytes.data(), bytes.size(), offset);
    char text[128];
    int valid =
        dasm8::Disassemble(variant, address + static_cast<uint32_t>(offset), source, text, format, nullptr);
    lines.push_back({text, source.Count(), valid});
    offset = source.Offset();
  }
  return lines;
}

TEST(Dasm8, TheIssueExamples) {
  struct Case {
    dasm8::Variant variant;
    std::vector<unsigned char> bytes;
    uint32_t address;
    int format;
    std::vector<std::string> texts;
    std::vector<int> lengths;
  } cases[] = {
      {PINDAR, {0x9E, 0xE6, 0x05}, 0, 0, {"LDA    5,SP"}, {3}},
      {PINDAR, {0x9E, 0xCC}, 0, 0, {"**** Illegal OpCode"}, {2}},
      {PINDAR, {0xA7, 0xFE}, 0, 0, {"AIS    #-2"}, {2}},
      {SABIK, {0xA7, 0xFE}, 0, 0, {"**** Illegal OpCode", "LDX    0,X"}, {1, 1}},
      {PINDAR, {0xF0}, 0, 0, {"SUB    X"}, {1}},
      {SABIK, {0xF0}, 0, 0, {"SUB    0,X"}, {1}},
      {PINDAR, {0xFB, 0xF0}, 0, 0, {"ADD    ,X", "SUB    X"}, {1, 1}},
      {SABIK, {0xFB, 0xF0}, 0, 0, {"ADD    ,X", "SUB    0,X"}, {1, 1}},
      {PINDAR,
       {0x01, 0x10, 0xFB},
       0x100,
       DASM_ADDR16 | DASM_ABS,
       {"0100 BRCLR  0,0x10,*-2       /abs = 00FE"},
       {3}},
      {PINDAR, {0x21, 0x80}, 0, 0, {"SKIP <BRN>", "RTI    "}, {1, 1}},
      {PINDAR, {0x45, 0x12, 0x34}, 0, 0, {"LDHX   #0x1234"}, {3}},
      {PINDAR, {0x9D}, 0x10, DASM_ADDR16 | DASM_BYTES, {"0010 9D" + std::string(7, ' ') + "NOP    "}, {1}},
      {SABIK, {0x9D}, 0x10, DASM_ADDR16 | DASM_BYTES, {"0010 9D" + std::string(5, ' ') + "NOP    "}, {1}},
      {PINDAR, {0x6E, 0x05, 0x80}, 0, 0, {"MOV    #0x05,0x80"}, {3}},
      {PINDAR, {0x61, 0x03, 0x7F}, 0, 0, {"CBEQ   3,X+,*+130"}, {3}},
      {PINDAR, {0xCD, 0x12, 0x34}, 0, DASM_DOLLAR | DASM_HSUFFIX, {"JSR    0x1234"}, {3}},
      {SABIK, {0x9E, 0xE6, 0x05}, 0, 0, {"**** Illegal OpCode", "LDA    5,X"}, {1, 2}},
  };
  for (const Case &c : cases) {
    std::vector<Line> lines = Walk(c.variant, c.bytes, c.address, c.format);
    ASSERT_EQ(lines.size(), c.texts.size()) << c.texts[0];
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.texts[i]);
      EXPECT_EQ(lines[i].length, c.lengths[i]) << c.texts[i];
      EXPECT_EQ(lines[i].valid, c.texts[i].find("Illegal") == std::string::npos ? 1 : 0) << c.texts[i];
    }
  }
}

// Which opcodes each family knows is exactly the list of differences.
TEST(Dasm8, SabikKnowsThePindarOpcodesLessItsList) {
  std::vector<int> sabikIllegal = {0x31, 0x35, 0x3B, 0x41, 0x45, 0x4B, 0x4E, 0x51, 0x52, 0x55, 0x5B,
                                   0x5E, 0x61, 0x62, 0x65, 0x6B, 0x6E, 0x71, 0x72, 0x75, 0x7B, 0x7E,
                                   0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0xA7, 0xAF, 0x9E};
  for (int op = 0x84; op <= 0x8C; ++op)
    sabikIllegal.push_back(op);
  std::vector<int> pindarIllegal = {0x32, 0x3E, 0x82, 0x8D, 0x96, 0xAC};
  auto in = [](const std::vector<int> &list, int op) {
    return std::find(list.begin(), list.end(), op) != list.end();
  };
  for (int op = 0; op < 256; ++op) {
    EXPECT_EQ(dasm8::Legal(PINDAR, op), !in(pindarIllegal, op)) << std::hex << op;
    EXPECT_EQ(dasm8::Legal(SABIK, op), !in(pindarIllegal, op) && !in(sabikIllegal, op)) << std::hex << op;
  }
  int prefixedLegal = 0;
  for (int op = 0; op < 256; ++op)
    prefixedLegal += dasm8::Legal(PINDAR, op, true);
  EXPECT_EQ(prefixedLegal, 13 + 14 + 14);
}

// Nothing in the system sets the current element list; with one set, the Pindar form shows the bytes it
// marks as data and the constants it describes.
TEST(Dasm8, PindarDataItemsOfTheCurrentElementList) {
  mem_desc *arena = HEAP_Create(nullptr, 0, 0);
  GOI_Elem *bits = GOI_Elem_NEW(arena, GOI_KIND_BITMAP, GOI_TileRoom(GOI_KIND_BITMAP, 1, 9, nullptr));
  GOI_Tile *map = GOI_Elem_AddTile(bits, 0, 1, 9);
  for (int offset : {0, 2, 3, 4, 5, 6, 7, 8}) // offset 1 stays clear: a data byte
    GOI_VAL_Set(map, offset);
  int32_t room = GOI_TileRoom(GOI_KIND_DATA, 2, 2, nullptr) + GOI_TileRoom(GOI_KIND_DATA, 3, 4, nullptr) +
                 GOI_TileRoom(GOI_KIND_DATA, 0, 0, nullptr);
  GOI_Elem *constants = GOI_Elem_NEW(arena, GOI_KIND_DATA, room);
  GOI_Elem_AddTile(constants, 2, 2, 2); // an integer word
  GOI_Elem_AddTile(constants, 4, 3, 4); // a single float
  GOI_Elem_AddTile(constants, 8, 0, 0);
  bits->next = constants;
  GOI_Elem *list = bits;
  uint16_t base = 0x1000;
  GOI_CURRENT_Set(&list, &base);

  std::vector<unsigned char> bytes = {0x9D, 0xAB, 0x12, 0x34, 0x3F, 0xC0, 0x00, 0x00, 0x48};
  std::vector<Line> lines = Walk(PINDAR, bytes, 0x1000, DASM_ADDR16 | DASM_BYTES);
  std::vector<std::string> texts;
  for (const Line &l : lines)
    texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"1000 9D       NOP    ", "1001 AB       ***    #0xAB",
                                             "1002 1234     DCW   #0x1234",
                                             "1004 3FC00000 DCF   1.500000E+00", "1008 48       LSLA   "}));
  // Without a text the data byte still takes one byte; the Sabik form knows no data items.
  auto source = cpuplugin::ByteSource::FromMemory(bytes.data(), bytes.size(), 1);
  EXPECT_EQ(dasm8::Disassemble(PINDAR, 0x1001, source, nullptr, 0, nullptr), 1);
  EXPECT_EQ(source.Count(), 1);
  EXPECT_EQ(Walk(SABIK, {0x12, 0x34}, 0x1002)[0].text, "BSET   1,0x34");

  GOI_CURRENT_Set(&list, &base); // back to none
  EXPECT_EQ(GOI_curr_elem, nullptr);
  HEAP_Release(arena);
}

// The path of a program found on PATH, or "".
std::string FindOnPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::istringstream in(path ? path : "");
  std::string dir;
  while (std::getline(in, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
      return dir + "/" + name;
  return "";
}

// One Intel HEX data record.
std::string HexRecord(uint32_t address, const unsigned char *data, size_t count) {
  unsigned sum = unsigned(count) + (address >> 8) + (address & 0xFF);
  char part[16];
  std::snprintf(part, sizeof part, ":%02X%04X00", unsigned(count & 0xFF), unsigned(address & 0xFFFF));
  std::string line = part;
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(part, sizeof part, "%02X", data[i]);
    line += part;
    sum += data[i];
  }
  std::snprintf(part, sizeof part, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + part;
}

// Random Pindar code (each instruction one our disassembler takes) disassembled by us and by sdcc's
// simulator (skipped when shc08 is not installed): the same instruction lengths and mnemonics, and every
// relative operand "*+n" lands where shc08's absolute target is. DASM8_SEEDS=n runs n seeds in place of the
// fixed ones.
TEST(Dasm8, PindarLikeSdccSimulator) {
  std::string shc08 = FindOnPath("shc08");
  if (shc08.empty())
    GTEST_SKIP() << "shc08 is not installed";
  std::vector<uint32_t> seeds = {1, 2, 3};
  if (const char *many = std::getenv("DASM8_SEEDS")) {
    seeds.clear();
    for (uint32_t s = 1; s <= uint32_t(std::atoi(many)); ++s)
      seeds.push_back(s);
  }
  // Mnemonics the two spell differently.
  const std::map<std::string, std::string> kSame = {
      {"bhs", "bcc"}, {"blo", "bcs"}, {"asl", "lsl"}, {"asla", "lsla"}, {"aslx", "lslx"}};
  auto canonical = [&](std::string m) {
    for (char &c : m)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    auto it = kSame.find(m);
    return it == kSame.end() ? m : it->second;
  };
  constexpr uint32_t kBase = 0xC000;
  for (uint32_t seed : seeds) {
    std::mt19937 random(seed);
    std::vector<unsigned char> code;
    struct Ours {
      uint32_t address;
      std::string text;
      int length;
    };
    std::vector<Ours> ours;
    while (code.size() < 600) {
      unsigned char candidate[4];
      for (unsigned char &b : candidate)
        b = static_cast<unsigned char>(random());
      // The prefixed forms often enough to cover their table.
      if (random() % 4 == 0)
        candidate[0] = 0x9E;
      uint32_t address = kBase + uint32_t(code.size());
      auto source = cpuplugin::ByteSource::FromMemory(candidate, sizeof candidate, 0);
      char text[128];
      // 0x21 (BRN) is shown as a skip over the next byte, which shc08 does not know. shc08's dc walks MOV
      // opr8,X+ (0x5E) as three bytes and DBNZ oprx8,X,rel (0x6B) and oprx8,SP,rel (0x9E 0x6B) one byte
      // short, while its own execution, like the instruction set, takes two, three and four.
      bool shc08Walk =
          candidate[0] == 0x5E || candidate[0] == 0x6B || (candidate[0] == 0x9E && candidate[1] == 0x6B);
      if (candidate[0] == 0x21 || shc08Walk ||
          dasm8::Disassemble(PINDAR, address, source, text, 0, nullptr) != 1)
        continue;
      ours.push_back({address, text, source.Count()});
      code.insert(code.end(), candidate, candidate + source.Count());
    }
    testsupport::TempDir dir;
    std::string hex;
    for (size_t at = 0; at < code.size(); at += 16)
      hex += HexRecord(kBase + uint32_t(at), code.data() + at, std::min<size_t>(16, code.size() - at));
    hex += ":00000001FF\n";
    testsupport::WriteFile(dir / "code.hex", hex);
    char command[96];
    std::snprintf(command, sizeof command, "file \"code.hex\"\ndc 0x%X 0x%X\nquit\n", kBase,
                  kBase + unsigned(code.size()) - 1);
    testsupport::WriteFile(dir / "commands.txt", command);
    testsupport::RunOptions options;
    options.cwd = dir.path();
    auto run = testsupport::RunProgram(shc08, {"-b", "-t", "HC08", "-C", "commands.txt"}, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // "0xc000  ? 20 fe       bra    $c000"
    const std::regex lineForm(R"(^0x([0-9a-f]{4})\s+\S?\s*((?:[0-9a-f]{2} )+)\s*(\S+)\s*(.*?)\s*$)");
    const std::regex lastTarget(R"(\$([0-9a-f]{4})\s*$)"), rawDisplacement(R"(\*\$([0-9a-f]{2})\s*$)");
    const std::regex relative(R"(\*([+-]\d+)\s*$)");
    std::istringstream out(run.out);
    std::string line;
    size_t next = 0;
    while (std::getline(out, line) && next < ours.size()) {
      std::smatch m;
      if (!std::regex_match(line, m, lineForm))
        continue;
      const Ours &o = ours[next++];
      std::string where =
          "seed " + std::to_string(seed) + ": ours \"" + o.text + "\", shc08 \"" + line + "\"";
      // The addresses of the walk agree, and with them the lengths (shc08's byte column shows at most three
      // bytes of some prefixed forms).
      ASSERT_EQ(std::stoul(m[1].str(), nullptr, 16), o.address) << where;
      std::string mnemonic = o.text.substr(0, o.text.find(' '));
      EXPECT_EQ(canonical(mnemonic), canonical(m[3].str())) << where;
      std::smatch rel, target;
      // shc08 names an address it knows after it ("<.reset>").
      std::string operands = std::regex_replace(m[4].str(), std::regex(R"(\s*<[^>]*>$)"), "");
      if (std::regex_search(o.text, rel, relative)) {
        int32_t distance = std::stoi(rel[1].str());
        if (std::regex_search(operands, target, lastTarget)) {
          EXPECT_EQ((o.address + uint32_t(distance)) & 0xFFFF, std::stoul(target[1].str(), nullptr, 16))
              << where;
        } else {
          // shc08 shows some displacements raw, as a direct address ("bsr *$eb", "dbnz *$11,*$8f"): the
          // distance from the instruction is its length and that displacement.
          ASSERT_TRUE(std::regex_search(operands, target, rawDisplacement)) << where;
          int32_t displacement = static_cast<int8_t>(std::stoul(target[1].str(), nullptr, 16));
          EXPECT_EQ(distance, o.length + displacement) << where;
        }
      }
    }
    EXPECT_EQ(next, ours.size()) << "seed " << seed << ": shc08 showed fewer instructions\n" << run.out;
  }
}

} // namespace
