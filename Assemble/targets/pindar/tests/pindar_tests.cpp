// The Pindar layer in the assembler: single instructions against their bytes or messages, fields that the
// linker fills, branch distances, and the memory-model options. The layer is bound in process (as apindar
// binds it); the programs themselves are run by program_tests.cpp.
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Assemble/kernel/tests/asmrun.h"
#include "Assemble/targets/pindar/operands.h"
#include "Assemble/targets/pindar/pindar.h"
#include "pindartest.h"

namespace {

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new AssemblerEnvironment(pindar::PindarTarget));

class PindarTest : public AssemblerRunTest {
protected:
  PindarTest() : AssemblerRunTest("pindar") {}

  // The numbered reports of the run.
  static std::vector<ObservedReport> Seen() {
    std::vector<ObservedReport> out;
    for (const ObservedReport &r : Reports())
      if (r.number >= 0)
        out.push_back(r);
    return out;
  }
  static std::vector<int32_t> Numbers() {
    std::vector<int32_t> out;
    for (const ObservedReport &r : Seen())
      out.push_back(r.number);
    return out;
  }
};

TEST_F(PindarTest, SingleInstructions) {
  struct Case {
    const char *line;
    const char *bytes; // at $1000, the line's label "l" standing at $1000
    std::vector<int32_t> messages;
    const char *text = nullptr; // of the first message
  };
  const std::vector<Case> cases = {
      // Inherent, immediate, memory modes.
      {"NOP", "9D", {}},
      {"LDA #$12", "A6 12", {}},
      {"LDA #-126", "A6 82", {}},
      {"LDA #$100", "A6 00", {13003}},
      {"LDA #HIGH($1234)", "A6 12", {}},
      {"LDA #LOW($1234)", "A6 34", {}},
      {"LDA $80", "B6 80", {}},
      {"LDA $1234", "C6 12 34", {}},
      {"LDA <$1234", "B6 34", {13003}},
      {"LDA >$12", "C6 00 12", {}},
      {"LDA $12.W", "C6 00 12", {}},
      {"LDA $100,X", "D6 01 00", {}},
      {"LDA -1,X", "D6 FF FF", {}},
      {"LDA 5,X ; comment", "E6 05", {}},
      {"LDA ,X", "F6", {}},
      {"LDA X", "F6", {}},
      {"LDA 5,SP", "9E E6 05", {}},
      {"LDA ,SP", "9E E6 00", {}},
      {"LDA $1234,SP", "9E D6 12 34", {}},
      {"LDA.B #1", "A6 01", {13106}},
      {"LDX #1", "AE 01", {}},
      {"CPX 2,X", "E3 02", {}},
      {"STA $80", "B7 80", {}},
      {"STA 5,SP", "9E E7 05", {}},
      {"STX $1234,SP", "9E DF 12 34", {}},
      {"JMP $80", "BC 80", {}},
      {"JMP $1234", "CC 12 34", {}},
      {"JMP $1234,X", "DC 12 34", {}},
      {"JSR 1,X", "ED 01", {}},
      {"JSR ,X", "FD", {}},
      // A mask of a label: the extended forms with the masked address, the high byte as a byte value (also
      // through an EQU of it); no direct address holds the masked address.
      {"LDA l&$FF00", "C6 10 00", {}},
      {"STA (l&$FF00)+$10,X", "D7 10 10", {}},
      {"LDA #l&$FF00", "A6 10", {}},
      {"DC.B Hi, (l+$100)&$FF00\nHi: EQU l&$FF00", "10 11", {}},
      {"LDA <l&$FF00", "", {1411}},
      {"BSET 1,l&$FF00", "", {1411}},
      // Read-modify-write: a two-byte address or offset is cut to its low byte.
      {"NEG $80", "30 80", {}},
      {"NEG $1234", "30 34", {13003}},
      {"NEG 5,X", "60 05", {}},
      {"NEG $1234,X", "60 34", {13003}},
      {"NEG ,X", "70", {}},
      {"NEG 5,SP", "9E 60 05", {}},
      {"NEG $1234,SP", "9E 60 34", {13003}},
      {"CLR $80", "3F 80", {}},
      // Immediate only, 16-bit index register.
      {"AIS #-2", "A7 FE", {}},
      {"AIS #-128", "A7 80", {}},
      {"AIX #-127", "AF 81", {}},
      {"AIX #-129", "AF 7F", {13003}},
      {"LDA #-128", "A6 80", {}},
      {"AIX #$100", "AF 00", {13003}},
      {"AIS $80", "", {13001}, "Invalid Addressing Mode. Use: IMM"},
      {"LDHX #$1234", "45 12 34", {}},
      {"LDHX #1", "45 00 01", {}},
      {"LDHX $80", "55 80", {}},
      {"CPHX #$1234", "65 12 34", {}},
      {"LDHX $1234", "", {13001}, "Invalid Addressing Mode. Use: IMM or DIR"},
      {"STHX $80", "35 80", {}},
      {"STHX #1", "", {13001}, "Invalid Addressing Mode. Use: DIR"},
      // Branches and compare-and-branch (l is the line's own address).
      {"BRA l", "20 FE", {}},
      {"BSR l", "AD FE", {}},
      {"BLT l", "91 FE", {}},
      {"DBNZA l", "4B FE", {}},
      {"CBEQ X+,l", "71 FE", {}},
      {"CBEQ ,X+,l", "71 FE", {}}, // as X+: the form without an offset byte
      {"CBEQ 5,X+,l", "61 05 FD", {}},
      {"CBEQ $80,l", "31 80 FD", {}},
      {"CBEQ 5,SP,l", "9E 61 05 FC", {}},
      {"CBEQ ,X,l", "", {13101}},
      {"CBEQ 5,X,l", "", {13101}},
      {"CBEQA #5,l", "41 05 FD", {}},
      {"CBEQX #$105,l", "51 05 FD", {13003}},
      {"DBNZ X,l", "7B FE", {}},
      {"DBNZ ,X,l", "7B FE", {}},
      {"DBNZ 5,X,l", "6B 05 FD", {}},
      {"DBNZ $80,l", "3B 80 FD", {}},
      {"DBNZ 2,SP,l", "9E 6B 02 FC", {}},
      {"DBNZ X+,l", "", {13101}},
      {"DBNZ $80", "", {13005}},
      {"DBNZ X l", "", {13001}, "Invalid Addressing Mode. Effective address termination not correct."},
      // Move.
      {"MOV #1,$80", "6E 01 80", {}},
      {"MOV X+,$80", "7E 80", {}},
      {"MOV $80,X+", "5E 80", {}},
      {"MOV $80,$81", "4E 80 81", {}},
      {"MOV #$101,$80", "6E 01 80", {13003}},
      {"MOV 1,X+,$80", "", {13001}, "Invalid Addressing Mode. Use: DD, DIX+, IMD or IX+D"},
      {"MOV $80,5,X", "", {13001}, "Invalid Addressing Mode. Use: DD, DIX+, IMD or IX+D"},
      // Bits: the bit number picks the opcode.
      {"BSET 1,$80", "12 80", {}},
      {"BCLR 7,$80", "1F 80", {}},
      {"BSET 9,$80", "12 80", {13111}},
      {"BSET -1,$80", "", {13109}},
      {"BSET #1,$80", "", {13110}},
      {"BSET 1,X", "", {13102}},
      {"BSET 1,$1234", "12 34", {13003}},
      {"BRSET 0,$80,l", "00 80 FD", {}},
      {"BRCLR 2,$80,l", "05 80 FD", {}},
      // Refused forms and the modes named in the hint.
      {"JMP 2,SP", "", {13101}},
      {"ADD", "", {13001}, "Invalid Addressing Mode. USE: IMM DIR EXT IX IX1 IX2 SP1 SP2 "},
      {"NEG #1", "", {13001}, "Invalid Addressing Mode. USE: DIR IX IX1 SP1 "},
      {"JMP", "", {13001}, "Invalid Addressing Mode. USE: DIR EXT IX IX1 IX2 "},
      {"STA #1", "", {13001}, "Invalid Addressing Mode. USE: DIR EXT IX IX1 IX2 SP1 SP2 "},
      {"CBEQ #1,l", "", {13001}, "Invalid Addressing Mode. USE: DIR IX+ IX1+ SP1 "},
      {"LDA ,Y", "", {13001}, "Invalid Addressing Mode. Only ,SP or ,X expected."},
      // A "," with nothing after it is an index register left out, not a direct address.
      {"LDA $12,", "", {13001}, "Invalid Addressing Mode. Only ,SP or ,X expected."},
      {"STA $1234,", "", {13001}, "Invalid Addressing Mode. Only ,SP or ,X expected."},
      {"JMP $1234 ,", "", {13001}, "Invalid Addressing Mode. Only ,SP or ,X expected."},
      {"BSET 1,$80,", "", {13001}, "Invalid Addressing Mode. Only ,SP or ,X expected."},
      {"LDA $12,Q", "", {13108}},
      {"LDA 5,X Y", "", {13001}, "Invalid Addressing Mode. Effective address termination not correct."},
      {"BRA", "", {13008}},
      {"NOP 5", "", {13108}},
      {"XYZ", "", {13203}, "Not a Pindar instruction or directive: XYZ"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    int result = Assemble(std::string(" ORG $1000\nl: ") + c.line + "\n");
    bool error = false;
    for (int32_t n : c.messages)
      error |= n != 13003 && n != 13004 && n != 13111;
    EXPECT_EQ(result != 0, error);
    EXPECT_EQ(Numbers(), c.messages);
    if (c.text && !Seen().empty()) {
      EXPECT_EQ(Seen()[0].text, c.text);
    }
    if (!error) {
      EXPECT_EQ(pindartest::ImageBytes(Read("t.SX"), 0x1000), c.bytes);
    }
  }
}

TEST_F(PindarTest, BranchDistancesAndTheirRange) {
  ASSERT_EQ(Assemble(" ORG $1000\n BRA ahead\n BRCLR 1,$80,ahead\n DS 124\nahead: NOP\n"), 0);
  // BRA at $1000 (2 bytes), BRCLR at $1002 (3 bytes), ahead at $1081: distances $7F and $7C.
  EXPECT_EQ(pindartest::ImageBytes(Read("t.SX"), 0x1000).substr(0, 14), "20 7F 03 80 7C");
  EXPECT_NE(Assemble(" ORG $1000\n BRA ahead\n DS 128\nahead: NOP\n"), 0);
  EXPECT_EQ(Numbers(), std::vector<int32_t>{1401});
  ASSERT_EQ(Assemble(" ORG $1000\nback: DS 126\n DBNZX back\n"), 0);
  EXPECT_EQ(pindartest::ImageBytes(Read("t.SX"), 0x107E), "5B 80");
}

TEST_F(PindarTest, FieldsThatTheLinkerFills) {
  // Relocatable object: the fields of imported labels and of another section become fix-ups; the listing
  // shows their digits as "x".
  std::string source = " XREF ext\n"
                       "DATA: SECTION SHORT\n"
                       "var: DS 1\n"
                       "CODE: SECTION\n"
                       "main: LDA var\n"
                       " LDA ext\n"
                       " LDA #HIGH(ext)\n"
                       " BRA ext\n"
                       " CBEQ $80,ext\n"
                       " BRA main\n";
  ASSERT_EQ(Assemble(source, "-F2 -L"), 0);
  std::vector<std::string> lines = pindartest::Lines(Read("t.LST"));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[10], "    5    5   000000 B6xx        main: LDA var");
  EXPECT_EQ(lines[11], "    6    6   000002 C6xx xx      LDA ext");
  EXPECT_EQ(lines[12], "    7    7   000005 A6xx         LDA #HIGH(ext)");
  EXPECT_EQ(lines[13], "    8    8   000007 20xx         BRA ext");
  EXPECT_EQ(lines[14], "    9    9   000009 3180 xx      CBEQ $80,ext");
  EXPECT_EQ(lines[15], "   10   10   00000C 20F2         BRA main");
  // Fix-ups: direct address "d" (type 6 with the overflow check), word "2" (type 1), high byte "h" (type 4),
  // branch bytes "b" (type 3 with the overflow check).
  std::vector<pindartest::Relocation> relocations = pindartest::ReadRelocations(Read("t.o"), ".rela.CODE");
  ASSERT_EQ(relocations.size(), 5u);
  EXPECT_EQ(relocations[0], (pindartest::Relocation{1, 6, 0x4007}));
  EXPECT_EQ(relocations[1], (pindartest::Relocation{3, 1, 0x000F}));
  EXPECT_EQ(relocations[2], (pindartest::Relocation{6, 4, 0x0007}));
  EXPECT_EQ(relocations[3], (pindartest::Relocation{8, 3, 0x4107}));
  EXPECT_EQ(relocations[4], (pindartest::Relocation{0xB, 3, 0x4107}));
}

TEST_F(PindarTest, ImportedDirectAddressesAreLeftToTheLinker) {
  // A direct address that is not known here (of every instruction with a direct form, and an extended one
  // narrowed to it) is neither cut nor warned about: its fix-up, a byte with the overflow check, lets the
  // linker refuse an address above 0xFF. So does a one-byte index offset, which the processor adds
  // unsigned. A byte taken from an address on purpose (an immediate, LOW, a data byte) stays unchecked; a
  // negative constant is carried whole in the fix-up (type 6), so that the linker checks the true sum.
  ASSERT_EQ(Assemble(" XREF.B zp\n XREF ext\nCODE: SECTION\n"
                     "lab: BRSET 0,zp,lab\n" // 0: 00 xx FD
                     " BSET 1,ext\n"         // 3: 12 xx
                     " CLR zp\n"             // 5: 3F xx
                     " MOV zp,zp\n"          // 7: 4E xx xx
                     " LDHX zp\n"            // 10: 55 xx
                     " CBEQ zp,lab\n"        // 12: 31 xx F1
                     " LDA #zp\n"            // 15: A6 xx
                     " LDA #LOW(ext)\n"      // 17: A6 xx
                     " LDA zp-1\n"           // 19: B6 FF
                     " LDA zp,X\n"           // 21: E6 xx
                     " DC.B zp\n",           // 23: xx
                     "-F2"),
            0);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{});
  std::vector<pindartest::Relocation> relocations = pindartest::ReadRelocations(Read("t.o"), ".rela.CODE");
  EXPECT_EQ(relocations, (std::vector<pindartest::Relocation>{{1, 6, 0x4007},
                                                              {4, 6, 0x4007},
                                                              {6, 6, 0x4007},
                                                              {8, 6, 0x4007},
                                                              {9, 6, 0x4007},
                                                              {11, 6, 0x4007},
                                                              {13, 6, 0x4007},
                                                              {16, 1, 0x0007},
                                                              {18, 1, 0x0007},
                                                              {20, 6, 0x7FFFC007},
                                                              {22, 6, 0x4007},
                                                              {23, 1, 0x0007}}));
}

TEST_F(PindarTest, HighByteOfALabelPlusAConstantCarriesTheConstantToTheLinker) {
  // HIGH(ext+c): the whole c in the word of a shifted sum (type 7, 8 bits shifted right by 8), the field
  // holding only what is added to the high byte; HIGH(ext)+d keeps the high-byte fix-up with d in the field,
  // as objects always had it. LOW(ext-1) in a word puts only the low byte of -1 into the word.
  ASSERT_EQ(Assemble(" XREF ext\nCODE: SECTION\n"
                     " LDA #HIGH(ext)+1\n"                 // 0: A6 01
                     " LDA #HIGH(ext+1)\n"                 // 2: A6 00
                     " LDA #HIGH(ext-1)+2\n"               // 4: A6 02
                     " DC.W HIGH(ext+$100), LOW(ext-1)\n", // 6: 00 00 00 FF
                     "-F2"),
            0);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{});
  std::string object = Read("t.o");
  EXPECT_EQ(pindartest::ReadRelocations(object, ".rela.CODE"),
            (std::vector<pindartest::Relocation>{
                {1, 4, 0x0007}, {3, 7, 0x9007}, {5, 7, 0x7FFF9007}, {7, 7, 0x801007}, {9, 1, 0x0007}}));
  for (const pindartest::Section &s : pindartest::Sections(object)) {
    if (s.name == "CODE") {
      EXPECT_EQ(pindartest::Hex(object.substr(s.offset, s.size)), "A6 01 A6 00 A6 02 00 00 00 FF");
    }
  }
}

// HIGH(ext)-1 in a word once gave FFxx: the fix-up fills the last byte only, and the high byte of the
// constant stayed. A constant after the function in a wider field is an error of its line.
TEST_F(PindarTest, AFunctionPlusAConstantInAWordIsAnError) {
  struct Case {
    const char *line;
    std::vector<int32_t> reports;
  };
  const Case cases[] = {
      {" DC.W HIGH(ext)-1", {1409}},
      {" LDHX #LOW(ext)+1", {1409}},
      {" DC.W HIGH(ext+1), LOW(ext-1)", {}},
      {" DC.B HIGH(ext)-1, LOW(ext)+1", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Assemble(std::string(" XREF ext\nCODE: SECTION\n") + c.line + "\n", "-F2");
    EXPECT_EQ(ReportNumbers(), c.reports);
  }
}

TEST_F(PindarTest, MemoryModelOption) {
  // The model letter is the high half of note 4 beside the machine number.
  ASSERT_EQ(Assemble(" NOP\n", "-F2"), 0);
  EXPECT_EQ(pindartest::ReadNote(Read("t.o"), 4), "4D 08 00 73");
  ASSERT_EQ(Assemble(" NOP\n", "-Mb -F2"), 0);
  EXPECT_EQ(pindartest::ReadNote(Read("t.o"), 4), "4D 08 00 6D");
  // Every command line starts from the reset of the group: the small model again.
  ASSERT_EQ(Assemble(" NOP\n", "-F2"), 0);
  EXPECT_EQ(pindartest::ReadNote(Read("t.o"), 4), "4D 08 00 73");
  ASSERT_EQ(Assemble(" NOP\n", "-Ms -F2"), 0);
  EXPECT_EQ(pindartest::ReadNote(Read("t.o"), 4), "4D 08 00 73");
}

} // namespace
