// The Corla disassembler on single instructions: the tables, the operand rules and the listing columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/cpu/corladasm.h"

namespace {

struct Result {
  std::string text;
  int length;
  int valid;
};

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

} // namespace
