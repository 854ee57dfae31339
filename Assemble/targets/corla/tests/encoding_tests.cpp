// Single instructions through the whole assembler: each source is assembled at $1000 into an absolute file,
// and the bytes read back from its S-records, or the messages it reports, are compared with the values
// worked out from the instruction set.
#include <string>
#include <vector>

#include "corla_fixture.h"

namespace {

struct EncodingCase {
  const char *source; // lines after " ORG $1000"; the instruction of interest is the first at $1000
  const char *bytes;  // expected bytes at $1000 (nullptr: an error stops the output)
  std::vector<int32_t> messages;
};

void PrintTo(const EncodingCase &c, std::ostream *os) { *os << '"' << c.source << '"'; }

class EncodingTable : public CorlaTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTable, BytesOrMessages) {
  const EncodingCase &c = GetParam();
  int result = Assemble(std::string(" ORG $1000\n") + c.source + "\n");
  EXPECT_EQ(ReportNumbers(), c.messages) << Log();
  if (c.bytes) {
    EXPECT_EQ(result, 0) << Log();
    int count = static_cast<int>((std::string(c.bytes).size() + 1) / 3);
    EXPECT_EQ(Bytes(0x1000, count), c.bytes);
  } else {
    EXPECT_NE(result, 0);
  }
}

const EncodingCase kCases[] = {
    // Inherent, condition codes, register transfers.
    {" NOP", "A7", {}},
    {" NOP ; comment", "A7", {}},
    {" NOP 5", nullptr, {12110}},
    {" ABA", "18 06", {}},
    {" DES", "1B 9F", {}},
    {" TSX", "B7 75", {}},
    {" CLC", "10 FE", {}},
    {" SEI", "14 10", {}},
    {" ANDCC #$1FF", "10 FF", {12003}},
    {" ANDCC $1FF", nullptr, {12001}},
    {" ORCC #$10", "14 10", {}},
    {" TFR A,CCR", "B7 02", {}},
    {" EXG D,X", "B7 C5", {}},
    {" EXG A,B", "B7 81", {}},
    {" TFR D,tmp2", "B7 43", {}},
    {" TFR tmp3,A", "B7 30", {}},
    {" TFR A,tmp3", nullptr, {12001}},
    {" SEX A,D", "B7 04", {}},
    {" SEX X,D", nullptr, {12001}},
    {" LDAA.B #1", nullptr, {12107}},
    // Immediate, direct and extended forms.
    {" LDAA #$12", "86 12", {}},
    {" LDAA #-126", "86 82", {}},
    {" LDAA #-127", "86 81", {}},
    {" LDAA #-128", "86 80", {}},
    {" LDAA #-129", "86 7F", {12003}},
    {" MOVB #-128,$1234", "18 0B 80 12 34", {}},
    {" LDAA #$FFFF", "86 FF", {12003}},
    // One warning for an operand that a byte instruction cuts twice over.
    {" LDAB #$123456", "C6 56", {12004}},
    {" BSET $40,$12345", "4C 40 45", {12004}},
    // The page mask of a label placed by ORG, as of one the linker places: the page as a byte value, and
    // no field of 16 bits or address for the masked address.
    {" LDAB #Far&$FF0000\n ORG $308000\nFar:", "C6 30", {}},
    {" CALL $C000,Far&$FF0000\n ORG $308000\nFar:", "4A C0 00 30", {}},
    {" LDAA Far&$FF0000\n ORG $308000\nFar:", nullptr, {1411}},
    {" LDX #Far&$FF0000\n ORG $308000\nFar:", nullptr, {1411}},
    {" LDAA #1,X", nullptr, {12001}},
    {" LDD #1", "CC 00 01", {}},
    {" LDD #-1", "CC FF FF", {}},
    {" LDAA $FF", "96 FF", {}},
    {" LDAA -1", "96 FF", {}},
    {" LDAA $1234", "B6 12 34", {}},
    {" LDAA $10000", "B6 00 00", {12004}},
    {" LDAA <$1234", "96 34", {12003}},
    {" LDAA >$12", "B6 00 12", {}},
    {" LDAA $12.W", "B6 00 12", {}},
    {" LDAA #PAGE($123456)", "86 12", {}},
    {" STAA $12", "5A 12", {}},
    {" STX $1234", "7E 12 34", {}},
    {" STAA #5", nullptr, {12103}},
    {" JSR $40", "17 40", {}},
    {" JMP $40", "06 00 40", {}},
    {" CLR $12", "79 00 12", {}},
    {" EMACS $20", "18 12 00 20", {}},
    {" EMACS 0,X", nullptr, {12103}},
    {" EMAXD $40", nullptr, {12103}},
    {" CALL $1234,5", "4A 12 34 05", {}},
    {" CALL 100,Y,2", "4B E8 64 02", {}},
    {" CALL [2,X]", "4B E3 00 02", {}},
    // Indexed forms and their postbytes.
    {" LDAA 15,X", "A6 0F", {}},
    {" LDAA 16,X", "A6 E0 10", {}},
    {" LDAA -17,X", "A6 E1 EF", {}},
    {" LDAA 256,X", "A6 E2 01 00", {}},
    {" ldaa -16,y", "A6 50", {}},
    {" LDX 5,Y", "EE 45", {}},
    {" STD ,X", "6C 00", {}},
    {" STAA X", "6A 00", {}},
    {" LDAA 1,+X", "A6 20", {}},
    {" LDAA 1,-SP", "A6 AF", {}},
    {" LDAA 8,+Y", "A6 67", {}},
    {" LDAA 1,X-", "A6 3F", {}},
    {" LDAA 8,X-", "A6 38", {}},
    {" LDAA 9,X+", nullptr, {12005}},
    {" LDAA 1,PC+", nullptr, {12001}},
    {" LDAA 5,Q", nullptr, {12010}},
    {" LDAA A,SP", "A6 F4", {}},
    {" LDAA D,X", "A6 E6", {}},
    {" LDAA [D,Y]", "A6 EF", {}},
    {" LDAA [0,SP]", "A6 F3 00 00", {}},
    {" LDAA [2,X", nullptr, {12001}},
    {" JMP [D,X]", "05 E7", {}},
    {" JSR [2,Y]", "15 EB 00 02", {}},
    {" JSR 0,X", "15 00", {}},
    {" LEAS 2,SP", "1B 82", {}},
    {" LEAX [2,X]", nullptr, {12103}},
    {" LEAX $40", nullptr, {12103}},
    {" MAXA 0,X", "18 18 00", {}},
    {" TBL 2,X", "18 3D 02", {}},
    {" TBL 100,X", "18 3D 04", {12006}},
    {"L: NOP\n LDAA L,PCR", "A7 A6 DD", {}},
    // A label not defined yet has no known distance: the long form is taken.
    {" LDAA L,PCR\n DS 10\nL: NOP", "A6 FA 00 0A", {}},
    {" LDAA 0,PCR", "A6 FA EF FC", {}},
    {" LDAA $1000,PCR", "A6 FA FF FC", {}},
    // Bit instructions and moves.
    {" BSET $40,#$80", "4C 40 80", {}},
    {" BSET 0,X,#1", "0C 00 01", {}},
    {" BSET #1,$40", nullptr, {12105}},
    {" BCLR $1234,#$300", "1D 12 34 00", {12003}},
    {" BSET [0,X],#1", nullptr, {12103}},
    {" BSET $40,[2,X]", nullptr, {12104}},
    {" BSET $40,1,X", nullptr, {12001}},
    {" BRSET $40,#$01,L\nL: NOP", "4E 40 01 00", {}},
    {" BRCLR 1000,X,#$0F,L\nL: NOP", "0F E2 03 E8 0F 00", {}},
    {" BRSET $1234,#1,*", "1E 12 34 01 FB", {}},
    {" MOVB #1,$1000", "18 0B 01 10 00", {}},
    {" MOVB #1,2,X", "18 08 02 01", {}},
    {" MOVW #$1234,$2000", "18 03 12 34 20 00", {}},
    {" MOVW 2,X,4,Y", "18 02 02 44", {}},
    {" MOVB 1,X+,2,Y", "18 0A 30 42", {}},
    {" MOVB $10,30,X", "18 09 1E 00 10", {12006}},
    {" MOVB [2,X],$1000", nullptr, {12001}},
    // Branches and loop primitives.
    {" BRA *", "20 FE", {}},
    {" BNE L\n NOP\nL: NOP", "26 01", {}},
    {" BRA L\n DS 128\nL: NOP", nullptr, {1401}},
    {" BRA L\n DS 127\nL: NOP", "20 7F", {}},
    {" LBEQ L\n DS 200\nL: NOP", "18 27 00 C8", {}},
    {" DBNE X,L\n NOP\nL: NOP", "04 25 01", {}},
    {"L: NOP\n DBNE X,L", "A7 04 35 FC", {}},
    {" DBNE PC,L\nL: NOP", nullptr, {12001}},
    {"L: DS 300\n TBEQ Y,L", nullptr, {12403}},
    {" BRA", nullptr, {12009}},
    // Words that are no instruction.
    {" XYZ", nullptr, {12202}},
};

INSTANTIATE_TEST_SUITE_P(Instructions, EncodingTable, ::testing::ValuesIn(kCases));

TEST_F(CorlaTest, TheFirstExampleGivesItsExactRecords) {
  ASSERT_EQ(Assemble("  ORG $1000\n  LDAA #$12\n  JSR $40\n  JMP $40\n  TFR A,CCR\n  EXG D,X\n"
                     "  MOVB #1,$1000\n  LDAA A,SP\n  LDAA [D,Y]\n"),
            0)
      << Log();
  std::string sx = testsupport::ReadFile(Path("t.SX"));
  EXPECT_EQ(DataRecords(sx), std::vector<std::string>{"S117100086121740060040B702B7C5180B011000A6F4A6EF0B"});
  EXPECT_NE(sx.find("\nS9030000FC"), std::string::npos) << sx;
  EXPECT_NE(Log().find("Code Size: 20"), std::string::npos) << Log();
  EXPECT_TRUE(testsupport::FileExists(Path("t.abs")));
}

TEST_F(CorlaTest, UnknownWordNamesTheCorlaAssembler) {
  Assemble(" XYZ\n");
  ASSERT_EQ(ReportNumbers(), std::vector<int32_t>{12202});
  EXPECT_EQ(Reports()[0].text, "Not a corla instruction or directive: XYZ");
  EXPECT_EQ(Reports()[0].line, 1);
}

TEST_F(CorlaTest, ABranchOutOfRangeIsReportedAtItsLine) {
  Assemble(" ORG $1000\n NOP\n BRA L\n DS 128\nL: NOP\n");
  ASSERT_EQ(ReportNumbers(), std::vector<int32_t>{1401});
  EXPECT_EQ(Reports()[0].line, 3);
  EXPECT_FALSE(testsupport::FileExists(Path("t.abs")));
  EXPECT_FALSE(testsupport::FileExists(Path("t.SX")));
}

TEST_F(CorlaTest, MemoryModelOptionAndQuorbelWords) {
  // -Mb is accepted; under -Quorbel RMB and GLOBAL are ordinary names.
  EXPECT_EQ(Assemble(" ORG $1000\n NOP\n", "-Mb"), 0) << Log();
  EXPECT_EQ(Assemble(" ORG $1000\nRMB: NOP\nGLOBAL: BRA RMB\n", "-Quorbel"), 0) << Log();
  EXPECT_EQ(Bytes(0x1000, 3), "A7 20 FD");
}

} // namespace
