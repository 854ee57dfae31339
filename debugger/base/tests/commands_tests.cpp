// The everyday base commands through the headless driver on the fake target and cpu: memory writes and
// dumps, registers, disassembly, expressions and number bases, PRINTF, symbols, register description files.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

namespace {

using testsupport::RunResult;

const std::string kSession = "SET faketarget\nFTCPU fakecpu\n";

RunResult RunSession(const std::string &script, const std::string &cwd = "",
                     const std::string &binDir = DEBUGGER_TEST_BIN) {
  testsupport::RunOptions options;
  options.input = kSession + script;
  options.cwd = cwd;
  RunResult run = testsupport::RunProgram(binDir + "/dbgrun", {}, options);
  // Setting the target says so first; the cases compare what follows.
  const std::string loading = "Loading Target ...\n";
  EXPECT_EQ(run.out.rfind(loading, 0), 0u) << run.out;
  if (run.out.rfind(loading, 0) == 0)
    run.out.erase(0, loading.size());
  return run;
}

struct Case {
  std::string script;
  std::string out;
  int status;
};

void RunTable(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    RunResult run = RunSession(c.script);
    EXPECT_EQ(run.out, c.out) << c.script;
    EXPECT_EQ(run.status, c.status) << c.script << run.err;
  }
}

TEST(MemoryCommandsTest, WritesAndDumps) {
  RunTable({
      {"WB 0x100..0x107 1 2\nDB 0x100..0x107\n", "\n0100: 01 02 01 02 01 02 01 02-........\n", 0},
      {"FTFAIL fill\nWB 0x100..0x107 1 2\nDB 0x100..0x107\n", "\n0100: 01 02 01 02 01 02 01 02-........\n",
       0},
      {"WW 0x100 0x1234\nDB 0x100,2\n", "\n0100: 12 34 .4\n", 0},
      {"WL 0x100,2 5\nDL 0x100..0x107\n", "\n0100: 00000005 00000005 \n", 0},
      {"FTMEM 0x100 0x41 0x42\nDB 0x100..0x110\nDB\n",
       "\n0100: 41 42 00 00 00 00 00 00-00 00 00 00 00 00 00 00 AB..............\n0110: 00 .\n\n0111: 00 .\n",
       0},
      {"FTUNMAP 0x200..0x2FF\nDB 0x200\nDW 0x200\nWB 0x200 1\n",
       "\n0200: ?? .\n\n0200: ???? \nError while writing memory at 200\n", 1},
      // The character column shows printable ASCII only, so that the output stays text.
      {"FTMEM 0x100 0x7E 0x7F 0x80 0xFF 0x20 0x1F\nDB 0x100,6\n", "\n0100: 7E 7F 80 FF 20 1F ~... .\n", 0},
      {"DB 0x10..0x0F\n", "Error: first address is greater than last address\n", 1},
      // A count of none, or one that runs past the end of memory, is refused with what is wrong with it,
      // rather than writing or showing the whole of memory.
      {"DB 5,-1\nDW 0x100,0\nWB 0xFFFFFFFF,2 1\nDL 0xFFFFFFF0,8\nDB 0\n",
       "Error: a count of -1 elements: at least 1 is needed\nError: a count of 0 elements: at least 1 is "
       "needed\n"
       "Error: 2 elements from FFFFFFFF run past the end of the address space\n"
       "Error: 8 elements from FFFFFFF0 run past the end of the address space\n"
       "\n0000: 00 .\n",
       1},
      {"WB 0x100\n", "Error: value expected after the address: WB <range> <list>\n", 1},
      // The whole address space is one byte longer than any length the target takes.
      {"WB 0..0xFFFFFFFF 1\n", "Error: range too large\n", 1},
  });
}

// A value wider than the element is refused, as RS refuses it, and nothing of the line is written; a value
// after a blank that starts with its sign is a value of its own ("0x100 -1" is an address and a value).
TEST(MemoryCommandsTest, ValuesOfTheElementsWidthOnly) {
  RunTable({
      {"WB 0x100 1 0x1FF\nDB 0x100,2\n", "Error: 0x1FF does not fit a byte (8 bits)\n\n0100: 00 00 ..\n", 1},
      {"WW 0x100 0x12345\nWW 0x102 0x10000\nDW 0x100,2\n",
       "Error: 0x12345 does not fit a word (16 bits)\nError: 0x10000 does not fit a word (16 bits)\n"
       "\n0100: 0000 0000 \n",
       1},
      {"WB 0x100 -129\n", "Error: 0xFFFFFF7F does not fit a byte (8 bits)\n", 1},
      {"WB 0x100 -1 2\nWW 0x102 -1\nWB 0x104 -128 255\nDB 0xFF..0x105\n",
       "\n00FF: 00 FF 02 FF FF 80 FF .......\n", 0},
      {"WB 0x100 1 -1\nDB 0x100,2\n", "\n0100: 01 FF ..\n", 0},
      // With blanks on both sides, or in parentheses, the minus still subtracts.
      {"WB 0x101 - 1 2\nWB 0x110 (0x10 -1)\nDB 0x100,2\nDB 0x110\n", "\n0100: 02 00 ..\n\n0110: 0F .\n", 0},
  });
}

TEST(MemoryCommandsTest, NoTargetNoCpu) {
  testsupport::RunOptions options;
  // RS too: its register names are the target's, so without one no name is wrong, the target is missing.
  options.input = "DB 0x100\nDASM 0\nWB 0 1\nRS A=1\n";
  RunResult run = testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {}, options);
  EXPECT_EQ(run.out, "There is no target loaded\nThere is no target loaded\nThere is no target loaded\n"
                     "There is no target loaded\n");
  options.input = "SET faketarget\nDASM 0\n";
  run = testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {}, options);
  EXPECT_EQ(run.out, "Loading Target ...\nThere is no CPU loaded\n");
}

TEST(RegisterCommandsTest, ShowAndSet) {
  RunTable({
      {"RS A=5, B 7\nRD A B\nRD\n", "A=0x5 \nB=0x7 \nA=0x5 \nB=0x7 \n", 0},
      {"RD A\nRD nosuch\nRD\n", "A=0x0 \nError: unknown register or alias\nA=0x0 \n", 1},
      {"RD CPU\n", "A=0x0 B=0x0 X=0x0 SP=0x0 PC=0x0 CCR=0x0 \n", 0},
      // A word that names no register is said by name; a line without one says what it wants.
      {"RS nosuch=1\n",
       "Error: register name expected: nosuch names no register of the target (RD shows them)\n", 1},
      {"RS 5=1\n", "Error: register name expected\n", 1},
      // The whole line is checked before a register is written: a fault anywhere in it writes none.
      {"RS A=5, B=0x100\nRD A\n", "Error: 0x100 does not fit register B (8 bits)\nA=0x0 \n", 1},
      {"RS A=5 X=0x10000\nRD A\n", "Error: 0x10000 does not fit register X (16 bits)\nA=0x0 \n", 1},
      {"RS A=5 nosuch=1\nRD A\n",
       "Error: register name expected: nosuch names no register of the target (RD shows them)\nA=0x0 \n", 1},
      {"RS A=5, B=\nRD A\n", "Error: value expected for register B\nA=0x0 \n", 1},
      {"RS A=5 B=7 X=-1\nRD CPU\n", "A=0x5 B=0x7 X=0xFFFF SP=0x0 PC=0x0 CCR=0x0 \n", 0},
      {"RD ?\n", "No register file loaded\n", 1},
      // The Corla plug-in's debug numbering differs from its own: names go by its own.
      {"FTCPU corla\nRS PC 0x1000\nRD PC\n", "PC=0x1000 \n", 0},
  });
}

TEST(DisassemblyTest, SixteenLinesThenOn) {
  std::string lines;
  for (int i = 0; i < 16; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%06X DC.W 0x0000\n", 0x8000 + 2 * i);
    lines += line;
  }
  RunResult run = RunSession("DASM 0x8000\nDASM\n");
  ASSERT_EQ(run.out.substr(0, lines.size()), lines);
  EXPECT_EQ(run.out.substr(lines.size(), 19), "008020 DC.W 0x0000\n");
  // A byte that is no instruction moves two bytes on.
  run = RunSession("FTMEM 0x10 0xFF 0x3D\nDASM 0x10..0x13\n");
  EXPECT_EQ(run.out, "000010 ???\n000012 DC.W 0x0000\n");
  run = RunSession("FTMEM 0x10 0x16 0x12 0x34\nDASM 0x10..0x10 ;OBJ\n");
  EXPECT_EQ(run.out, "000010 16 12 34  CALL 0x1234\n");
}

TEST(ExpressionCommandsTest, BasesAndOptions) {
  RunTable({
      {"E 7/2\n", " =3\n", 0},
      {"E 65;C\n", " =A\n", 0},
      {"E -1;B\n", " =11111111111111111111111111111111\n", 0},
      {"E -1;X\n", " =FFFFFFFF\n", 0},
      {"E 8;O\nE 8;d\n", " =10\n =8\n", 0},
      {"NB 16\nE 10\nNB 10\nE 10\n", " =10\n =10\n", 0},
      {"NB 3\nNB\n", "   ^\nError: invalid number base. Number: 2,8,10 or 16 is expected\n =10\n", 1},
      {"E 1;Q\n", "   ^\nError: unexpected parameter\n", 1},
      // A floating value shows as such; a base shows its integer part. An unsigned value has no sign, and
      // DEFINE keeps it so.
      {"E 11 / (double)4\nE 11 / (double)4;D\nE ((double)50000) * 100000\nNB 16\nE ((double)2) / 8\n",
       " =2.75\n =2\n =5000000000\n =0.25\n", 0},
      {"E (unsigned)0x80000000\nE (unsigned)0x80000000;X\nE ((unsigned)-1) / 2\n",
       " =2147483648\n =80000000\n =2147483647\n", 0},
      {"DEFINE u = (unsigned)0x80000000\nE u > 0\nDEFINE s = (int)0x80000000\nE s > 0\n", " =1\n =0\n", 0},
      // A constant has C's type: a hexadecimal one from 2^31 is an unsigned int, a decimal one a long long,
      // which DEFINE takes by its value.
      {"DEFINE h = 0x80000000\nE h > 0\nDEFINE d = 2147483648\nE d > 0\n", " =1\n =1\n", 0},
      {"E 0x80000000 > -1\nE 2147483648 > -1\nE 4294967295 + 1\n", " =0\n =1\n =4294967296\n", 0},
      // A number that the scanner refuses has no value: neither the first token of the expression, which the
      // command scans itself, nor a later one gives a result or an address.
      {"NB 2\nE 5\nNB 10\nE 09\nE 0x10 + 08\nNB 2\nDASM 5\n",
       " ^\nBad digit in binary number\n ^\nBad digit in octal number\n        ^\nBad digit in octal number\n"
       "    ^\nBad digit in binary number\n",
       1},
  });
}

TEST(PrintfTest, FormatterCases) {
  RunTable({
      {"PRINTF (\"%5d|%-5d|%05d\", -42, -42, -42)\n", "  -42|-42  |-0042\n", 0},
      {"PRINTF (\"%#x %#o %X %.3d %c\", 255, 8, 3054, 7, 65)\n", "0xff 010 BEE 007 A\n", 0},
      {"PRINTF (\"%.2f|%e|%e\", ((double)999)/1000, ((double)12345)/10, ((double)1)/2)\n",
       "0.99|1.234500e+03|5.000000e-01\n", 0},
      {"PRINTF (\"%g %g %g\", (double)100000, ((double)1)/10000, (double)123)\n", "100000 0.0001 123\n", 0},
      // An unsigned int (a hexadecimal constant from 2^31) is a floating number without sign.
      {"PRINTF (\"%.3e %.0f\", 0x80000000, -1)\n", "2.147e+09 -1\n", 0},
      {"PRINTF (\"a%kb%s\", \"text\")\n", "abtext\n", 0},
      // Widths and precisions from arguments at the ends of their range: the output is cut at 511 characters.
      {"PRINTF (\"%*d|\", 0x80000000, 1)\n", "1" + std::string(510, ' ') + "\n", 0},
      {"PRINTF (\"%.*f|\", 0x7FFFFFFF, 1)\n", "1." + std::string(509, '0') + "\n", 0},
      {"PRINTF (\"%.*e|\", 0x7FFFFFFF, 1)\n", "1." + std::string(509, '0') + "\n", 0},
      {"PRINTF \"x\"\n",
       "      ^\nError: '(' expected\nSyntax: PRINTF (<format>, <expression>, <expression>, ...)\n", 1},
      {"PRINTF (\"%d\" 5)\n", "            ^\nError: ',' expected\n", 1},
  });
}

TEST(RegisterFileTest, LoadShowAndMap) {
  testsupport::TempDir bin;
  // The register files live beside the program: a private copy of the driver folder.
  for (const char *name : {"dbgrun", "faketarget.tgt", "fakecpu.cpu"})
    std::filesystem::copy(std::string(DEBUGGER_TEST_BIN) + "/" + name, bin / name);
  testsupport::WriteFile(bin / "REG/TEST.REG", "MCU TEST 0 0x0 0x100\nMODULE PORTS\n  PORTA 0 16\n");
  testsupport::WriteFile(bin / "REG/BROKEN.REG", "MCU TEST 0 0x0 0x100\nMODULE\n");
  RunResult run =
      RunSession("FTMEM 0 0x12 0x34\nREGFILE TEST.REG\nRD PORTA\nE IOREG::PORTA;X\nMEM\n", "", bin.path());
  // REGFILE is the test driver's way to load a register file, as a target does when it learns its chip.
  EXPECT_EQ(run.out, "\nIO registers loaded for TEST from " + bin.path() + "/REG/TEST.REG\n" +
                         "\n  PORTA = 0x1234  \n =1234\n Memory               Addresses\n" +
                         std::string(55, '-') + "\n\n Internal Registers   00000000..000000FF         \n\n" +
                         std::string(55, '-') + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  run = RunSession("REGFILE BROKEN.REG\nREGFILE NOSUCH.REG\nRD ?\n", "", bin.path());
  EXPECT_NE(run.out.find("Error in register file:\nLine 3, Column 1: name expected\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Error while loading IO registers from "), std::string::npos);
  EXPECT_NE(run.out.find("No register file loaded\n"), std::string::npos);
}

// A memory map's expressions name registers of the same file: they load, and MEM reads their values.
TEST(RegisterFileTest, MapExpressionsNameTheFilesOwnRegisters) {
  testsupport::TempDir bin;
  for (const char *name : {"dbgrun", "faketarget.tgt", "fakecpu.cpu"})
    std::filesystem::copy(std::string(DEBUGGER_TEST_BIN) + "/" + name, bin / name);
  testsupport::WriteFile(bin / "REG/MAP.REG",
                         "MCU MAP 0 0x0 0\nMODULE PORTS\n  PORTA 0 8\n"
                         "  MEMMAP RAM BASE 0x1000 SIZE 0x100 ENABLED PORTA & 1\n"
                         "    SPECIFIER \"mode\" PORTA >> 1 : [0 : \"single\"] [1 : \"expanded\"]\n"
                         "  MEMMAP BAD BASE nosuch SIZE 1 ENABLED 1\n");
  RunResult run = RunSession("REGFILE MAP.REG\nMEM\nFTMEM 0 3\nMEM\nRD PORTA\n", "", bin.path());
  const std::string map = " Memory               Addresses\n" + std::string(55, '-') +
                          "\n\n RAM                  00001000..000010FF";
  EXPECT_EQ(run.out, "Error in register file:\nLine 6, Column 26: Error: unknown identifier "
                     "'nosuch'\n\nError while loading IO "
                     "registers from " +
                         bin.path() + "/REG/MAP.REG\n" + map + " (disabled); mode=single\n" +
                         std::string(55, '-') + "\n" + map + "  (enabled); mode=expanded\n" +
                         std::string(55, '-') + "\n\n  PORTA =   0x03  \n");
}

} // namespace

namespace {

TEST(SymbolCommandsTest, UserSymbolsListed) {
  RunTable({
      {"DEFINE a 5\nLS\n", "User Symbols:\na            0x5 (5)\nApplication Symbols:\n", 0},
      {"DEFINE a 5\nLS ;C\n", "User Symbols:\nDEFINE a            5\nApplication Symbols:\n", 0},
      {"DEFINE a 5\nLS a\n", "User Symbol:\na            0x5 (5)\n", 0},
      {"DEFINE a 5\nLS ;S\n",
       "User Symbols:\na            0x5 (5)\nApplication Symbols:\n  1 user defined symbols\n  0 variables\n "
       " 0 functions\n",
       0},
  });
}

// The data bytes of the S-records of a text, in order.
std::string RecordBytes(const std::string &text) {
  std::string bytes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
      continue;
    int count = std::stoi(line.substr(2, 2), nullptr, 16);
    int addressBytes = line[1] - '0' + 1;
    for (int i = 1 + addressBytes; i < count; ++i)
      bytes += char(std::stoi(line.substr(2 + 2 * i, 2), nullptr, 16));
  }
  return bytes;
}

// One record of `count` data bytes 0, 1, 2, ... at the address: an S1 record or an Intel HEX record of
// type 0, each with its checksum.
std::string DataRecord(bool intel, uint32_t address, int count) {
  int length = intel ? count : count + 3;
  uint32_t sum = uint32_t(length) + (address >> 8) + (address & 0xFF);
  char text[16];
  std::snprintf(text, sizeof text, intel ? ":%02X%04X00" : "S1%02X%04X", length, address);
  std::string line = text;
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "%02X", i);
    line += text;
    sum += uint32_t(i);
  }
  std::snprintf(text, sizeof text, "%02X\n", intel ? (0x100 - (sum & 0xFF)) & 0xFF : ~sum & 0xFF);
  return line + text;
}

TEST(SRecordCommandsTest, RecordsOfSixtyFourDataBytesLoad) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "full.s19", DataRecord(false, 0x200, 64) + "S9030000FC\n");
  testsupport::WriteFile(dir / "full.hex", DataRecord(true, 0x300, 64) + ":00000001FF\n");
  testsupport::WriteFile(dir / "over.s19", DataRecord(false, 0x400, 65) + "S9030000FC\n");
  testsupport::WriteFile(dir / "over.hex", DataRecord(true, 0x400, 65) + ":00000001FF\n");
  RunResult run = RunSession("SREC full.s19\nSREC full.hex\nDB 0x23C..0x23F\nDB 0x33C..0x33F\n", dir.path());
  EXPECT_EQ(run.out, "\nLoadSRecCmd  'full.s19', 0\n\nLoadSRecCmd  'full.hex', 0\n"
                     "\n023C: 3C 3D 3E 3F <=>?\n\n033C: 3C 3D 3E 3F <=>?\n");
  EXPECT_EQ(run.status, 0);
  for (const char *name : {"over.s19", "over.hex"}) {
    run = RunSession(std::string("SREC ") + name + "\n", dir.path());
    EXPECT_NE(
        run.out.find(std::string("Error: Record of more than 64 data bytes in line 1 of ") + name + "\n"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(run.status, 1);
  }
}

TEST(SRecordCommandsTest, SaveWritesRecordsAndSrecReadsThem) {
  testsupport::TempDir dir;
  RunResult run = RunSession("SAVE 0x100..0x13F out.s19\nSAVE 0x1000000,4 x.s\n", dir.path());
  EXPECT_EQ(run.out,
            "\nSaveSRecCmd  'out.s19', 256, 319, 0, 0\n\nSaveSRecCmd  'x.s', 16777216, 16777219, 0, 0\n");
  EXPECT_EQ(testsupport::ReadFile(dir / "out.s19"),
            "S1230100" + std::string(64, '0') + "DB\nS1230120" + std::string(64, '0') + "BB\n");
  EXPECT_EQ(testsupport::ReadFile(dir / "x.s"), "S3090100000000000000F5\n");

  testsupport::WriteFile(dir / "in.hex", ":0400000001020304F2\n:00000001FF\n");
  testsupport::WriteFile(dir / "bad.s19", "S1061000010203E3\nS1061000010203E4\n");
  run = RunSession("SREC in.hex\nDB 0..3\nSREC nofile\n", dir.path());
  EXPECT_EQ(run.out, "\nLoadSRecCmd  'in.hex', 0\n\n0000: 01 02 03 04 ....\n\nLoadSRecCmd  'nofile', 0\n"
                     "Error: cannot read nofile: No such file or directory\nLoading failed\n");
  run = RunSession("FTFAIL write\nSREC in.hex\n", dir.path());
  EXPECT_NE(run.out.find("Error while downloading\nAddress =        0\nLength   =        4\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 1);
  // A damaged record is named with its line, and the good record before it is not written either.
  run = RunSession("SREC bad.s19\nDB 0x1000..0x1002\n", dir.path());
  EXPECT_NE(run.out.find("Error: Checksum error in line 2 of bad.s19\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n1000: 00 00 00 "), std::string::npos) << run.out;
}

// A range past the target's highest address is put to the user first; unattended the answer refuses, and
// nothing is written.
TEST(SRecordCommandsTest, SaveBeyondTheTargetsMemoryAsksFirst) {
  testsupport::TempDir dir;
  RunResult run =
      RunSession("FTINFO 0 0xFFFF\nSAVE 0..0x1FFFF big.sx\nSAVE 0xFFE0..0xFFFF top.sx\n", dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Error: range beyond the target's memory\n\nSaveSRecCmd  'top.sx', 65504, 65535, 0, 0\n");
  EXPECT_NE(run.err.find("SAVE: The range 0..1FFFF reaches beyond the target's memory, which ends at FFFF."),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(testsupport::FileExists(dir / "big.sx"));
  EXPECT_EQ(testsupport::ReadFile(dir / "top.sx"), "S123FFE0" + std::string(64, '0') + "FD\n");
}

// The linker's twin of the example loads the bytes of the absolute file's segments and its entry point.
TEST(SRecordCommandsTest, LinkedExampleLoadsAsItsAbsoluteFile) {
  std::string elf = testsupport::ReadFile(std::string(DEBUGGER_FIXTURES) + "/demo.abs");
  ASSERT_GT(elf.size(), 52u);
  bool little = elf[5] == 1;
  auto get = [&](size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
      uint32_t b = uint8_t(elf.at(at + i));
      v = little ? v | b << (8 * i) : v << 8 | b;
    }
    return v;
  };
  uint32_t entry = get(24, 4), phoff = get(28, 4), phentsize = get(42, 2), phnum = get(44, 2);
  testsupport::TempDir dir;
  std::string script = "SREC " + std::string(DEBUGGER_FIXTURES) + "/demo.SX\nFTLOG\n";
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < phnum; ++i) {
    size_t at = phoff + i * phentsize;
    if (get(at, 4) != 1 || get(at + 16, 4) == 0)
      continue;
    uint32_t offset = get(at + 4, 4), vaddr = get(at + 8, 4), filesz = get(at + 16, 4);
    expected.push_back(elf.substr(offset, filesz));
    script +=
        "SAVE " + std::to_string(vaddr) + "," + std::to_string(filesz) + " seg" + std::to_string(i) + ".s\n";
  }
  ASSERT_FALSE(expected.empty());
  RunResult run = RunSession(script, dir.path());
  char setPc[32];
  std::snprintf(setPc, sizeof setPc, "SetPC 0x%X\n", entry);
  EXPECT_NE(run.out.find(setPc), std::string::npos) << run.out;
  size_t n = 0;
  for (uint32_t i = 0; i < phnum && n < expected.size(); ++i) {
    std::string saved = testsupport::ReadFile(dir / ("seg" + std::to_string(i) + ".s"));
    if (saved.empty())
      continue;
    EXPECT_EQ(RecordBytes(saved), expected[n++]) << "segment " << i;
  }
  EXPECT_EQ(n, expected.size());
}

} // namespace
