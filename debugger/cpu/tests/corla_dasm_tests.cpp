// The Corla disassembler on single instructions: the tables, the operand rules and the listing columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debugger/cpu/corladasm.h"

namespace {

struct Result {
  std::string text;
  int length;
  int valid;
};

std::string Pad(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

Result Dasm(const std::vector<unsigned char> &bytes, uint32_t address = 0, int format = 0) {
  auto source = cpuplugin::ByteSource::FromMemory(bytes.data(), bytes.size(), 0);
  char text[128];
  int valid = corla::Disassemble(address, source, text, format, nullptr);
  return {text, source.Count(), valid};
}

TEST(CorlaDasm, TheIssueExamples) {
  struct Case {
    std::vector<unsigned char> bytes;
    uint32_t address;
    int format;
    const char *text;
    int length;
  } cases[] = {
      {{0x4A, 0x81, 0x00, 0x3C}, 0, DASM_DOLLAR, "CALL  $8100,$3C", 4},
      {{0x20, 0xFE}, 0x1000, DASM_ADDR16 | DASM_ABS, "1000 BRA   *+0   ;abs = 1000", 2},
      {{0x20, 0x00}, 0x1000, DASM_ABS, "BRA   *+2", 2},
      {{0xA6, 0x1F}, 0, 0, "LDAA  -1,X", 2},
      {{0xA6, 0xE1, 0x38}, 0, 0, "LDAA  65336,X", 3},
      {{0xB6, 0x12, 0x34}, 0, 0, "LDAA  0x1234", 3},
      {{0xB6, 0x12, 0x34}, 0, DASM_HSUFFIX, "LDAA  01234H", 3},
      {{0xB6, 0x12, 0x34}, 0, DASM_DOLLAR, "LDAA  $1234", 3},
      {{0x86, 0x05}, 0, 0, "LDAA  #5", 2},
      {{0xB7, 0x45}, 0, 0, "TFR   D,X", 2},
      {{0xB7, 0x05}, 0, 0, "SEX   A,X", 2},
      {{0xB7, 0xC5}, 0, 0, "EXG   D,X", 2},
      {{0x04, 0x30, 0xFE}, 0x2000, DASM_ADDR16 | DASM_ABS, "2000 DBNE  A,*+1   ;abs = 2001", 3},
      {{0x04, 0x10, 0x38}, 0, 0, "DBEQ  A,*-197", 3},
      {{0xA7}, 0x1000, DASM_ADDR16 | DASM_BYTES, "1000 A7           NOP   ", 1},
  };
  for (const Case &c : cases) {
    Result r = Dasm(c.bytes, c.address, c.format);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.length, c.length) << c.text;
    EXPECT_EQ(r.valid, 1) << c.text;
  }
  for (auto bytes : {std::vector<unsigned char>{0xB7, 0x08, 0x99}, {0x18, 0x40, 0x99}}) {
    Result r = Dasm(bytes);
    EXPECT_EQ(r.text, "**** Illegal OpCode");
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(r.valid, 0);
  }
}

// The cycle column: a count per alternative of the record's bus-cycle pattern; records without a pattern
// leave the column blank.
TEST(CorlaDasm, CycleCountsAndTheirColumn) {
  struct {
    const char *pattern;
    std::vector<int> counts;
  } patterns[] = {{"ORPw / ORPwO / OfRPwP / OfIfRPw / OfIPRPw", {4, 5, 6, 7, 7}},
                  {"P/PPP", {1, 3}},
                  {"OPO/OPPP", {3, 4}},
                  {nullptr, {}}};
  for (const auto &p : patterns) {
    corla::Cycles c = corla::CountCycles(p.pattern);
    EXPECT_EQ(std::vector<int>(c.n, c.n + c.count), p.counts) << (p.pattern ? p.pattern : "none");
  }
  struct Case {
    std::vector<unsigned char> bytes;
    const char *text;
  } cases[] = {
      {{0x26, 0x10}, "[3/1]  BNE   *+18"},
      {{0x18, 0x26, 0x00, 0x10}, "[4/3]  LBNE  *+20"},
      {{0x18, 0x20, 0x00, 0x10}, "[4]    LBRA  *+20"}, // the pattern's first count: "OPPP"
      {{0x18, 0x3A}, "[3+]   REV   "},
      {{0x18, 0x0A, 0x02, 0x43}, "[5]    MOVB  2,X,3,Y"},
      // The processor's counts where the patterns once were wrong: the load-effective-address forms, CLR
      // (no read), indirect stores, the one-cycle MUL, the bit instructions and the page-2 inherent ones.
      {{0x1A, 0xE2, 0x10, 0x00}, "[2]    LEAX  4096,X"},
      {{0x69, 0xE7}, "[4]    CLR   [D,X]"},
      {{0x79, 0x12, 0x34}, "[3]    CLR   0x1234"},
      {{0x6A, 0xE3, 0x00, 0x10}, "[4]    STAA  [0x0010,X]"},
      {{0x12}, "[1]    MUL   "},
      {{0x0C, 0xE2, 0x00, 0x10, 0x01}, "[6]    BSET  16,X,#1"},
      {{0x1C, 0x12, 0x34, 0x01}, "[4]    BSET  0x1234,#1"},
      {{0x18, 0x06}, "[2]    ABA   "},
      {{0x18, 0x10}, "[12]   IDIV  "},
      {{0x18, 0x03, 0x12, 0x34, 0x20, 0x00}, "[5]    MOVW  #4660,0x2000"},
      {{0x18, 0x3D, 0x00}, "[8]    TBL   0,X"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Dasm(c.bytes, 0, DASM_CYCLES).text, c.text);
  // An indexed operand takes the count of its form: 5-bit, 9-bit, 16-bit, [D,r] and [n,r].
  const corla::Cycles &ldaa = corla::Page1(0xA6).cycles;
  ASSERT_EQ(ldaa.count, 5);
  for (auto [bytes, which] : {std::pair{std::vector<unsigned char>{0xA6, 0x05}, 0},
                              {{0xA6, 0xE0, 0x64}, 1},
                              {{0xA6, 0xE2, 0x03, 0xE8}, 2},
                              {{0xA6, 0xE7}, 3},
                              {{0xA6, 0xE3, 0x03, 0xE8}, 4}}) {
    std::string text = Dasm(bytes, 0, DASM_CYCLES).text;
    EXPECT_EQ(text.substr(0, 7), Pad('[' + std::to_string(ldaa.n[which]) + ']', 7)) << text;
  }
}

// Names in place of numbers when the caller gives a lookup (no caller of the system does).
TEST(CorlaDasm, NamesFromALookup) {
  SymbolLookup lookup = [](uint32_t, uint32_t value, int) -> const char * {
    return value == 0x1234 ? "table" : value == 0 ? "there" : nullptr;
  };
  auto text = [&](std::vector<unsigned char> bytes, int format) {
    auto source = cpuplugin::ByteSource::FromMemory(bytes.data(), bytes.size(), 0);
    char out[128];
    corla::Disassemble(0, source, out, format, lookup);
    return std::string(out);
  };
  EXPECT_EQ(text({0xB6, 0x12, 0x34}, 0), "LDAA  table");
  EXPECT_EQ(text({0xCE, 0x12, 0x34}, 0), "LDX   @table");
  EXPECT_EQ(text({0xCE, 0x12, 0x34}, DASM_DOLLAR), "LDX   #table");
  EXPECT_EQ(text({0x20, 0x10}, 0), "BRA   there");
  EXPECT_EQ(text({0xB6, 0x00, 0x40}, 0), "LDAA  0x0040");
}

} // namespace
