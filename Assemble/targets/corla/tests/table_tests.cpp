// The instruction set as a whole: every mnemonic of the table is a keyword of the assembler and assembles in
// a form of its class; the listing formatter marks the digits a fix-up fills.
#include <string>

#include "Assemble/kernel/asmtypes.h"
#include "Assemble/targets/corla/classes.h"
#include "Assemble/targets/corla/encoder.h"
#include "Assemble/targets/corla/instructions.h"
#include "Assemble/targets/corla/operands.h"
#include "corla_fixture.h"

namespace {

using corla::Cls;

// An operand of each class that the class accepts.
const char *OperandFor(const corla::InstructionRow &row) {
  switch (row.cls) {
  case Cls::I:
    return "";
  case Cls::A:
  case Cls::D:
  case Cls::C:
    return "#1";
  case Cls::R:
  case Cls::S:
  case Cls::X:
  case Cls::E:
    return row.number == corla::I_CALL ? "0,X,1" : "0,X";
  case Cls::M:
    return "$1234";
  case Cls::B:
  case Cls::L:
    return "*";
  case Cls::P:
    return "A,*";
  case Cls::T:
    return "A,D";
  case Cls::K:
    return row.number == corla::I_BRCLR || row.number == corla::I_BRSET ? "0,X,#1,*" : "0,X,#1";
  case Cls::V:
    return "#1,0,X";
  }
  return "";
}

TEST_F(CorlaTest, EveryMnemonicAssemblesInAFormOfItsClass) {
  std::string source = " ORG $1000\n";
  int count = 0;
  for (const corla::InstructionRow &row : corla::kInstructionTable) {
    const corla::MnemonicRow *m = corla::kMnemonicTable;
    while (m->name && m->number != row.number)
      ++m;
    ASSERT_NE(m->name, nullptr) << row.number;
    source += std::string(" ") + m->name + " " + OperandFor(row) + "\n";
    ++count;
  }
  EXPECT_EQ(count, 208);
  EXPECT_EQ(Assemble(source), 0) << Log();
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{});
}

TEST_F(CorlaTest, InherentInstructionsAreTheirOpcode) {
  // The aliases share their opcodes; the fixed postbyte forms are two bytes.
  EXPECT_EQ(Assemble(" ORG $1000\n ASL $1234\n LSL $1234\n BHS *\n BCC *\n TAP\n TPA\n XGDY\n ABY\n CLV\n"),
            0);
  EXPECT_EQ(Bytes(0x1000, 18), "78 12 34 78 12 34 24 FE 24 FE B7 02 B7 20 B7 C6 19 ED");
}

TEST(CorlaFormatter, FixupDigitsAreShownAsX) {
  ExprNode relocatable;
  relocatable.cls = EXPR_RELOCATABLE;
  CodeItem item;
  item.kind = corla::MODE_IDX2;
  uint8_t bytes[] = {0xA6, 0xE2, 0x00, 0x10};
  corla::SetItemBytes(item, bytes, 4);
  item.offset = 6;
  EXPECT_EQ(corla::FormatCodeItem(item).text, "A6E2 0010");
  EXPECT_EQ(corla::FormatCodeItem(item).address, 6);
  item.operand[0] = &relocatable;
  corla::SetField(item, 0, corla::ItemField{corla::FIELD_WORD, 2});
  EXPECT_EQ(corla::FormatCodeItem(item).text, "A6E2 xxxx");
  // A branch within its section has no fix-up; one to another section has.
  CodeItem branch;
  branch.kind = corla::MODE_BRANCH;
  uint8_t bra[] = {0x20, 0xFE};
  corla::SetItemBytes(branch, bra, 2);
  branch.operand[0] = &relocatable;
  corla::SetField(branch, 0, corla::ItemField{corla::FIELD_REL8, 1});
  EXPECT_EQ(corla::FormatCodeItem(branch).text, "20FE");
  branch.flags |= corla::ITEM_TARGET_OUTSIDE;
  EXPECT_EQ(corla::FormatCodeItem(branch).text, "20xx");
}

} // namespace
