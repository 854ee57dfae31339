// The plug-ins in a headless session: the Sabik cycle-table files, read and written on the first
// disassembly as the environment names them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "debugger/cpu/tests/pluginsession.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

testsupport::RunResult Session(const std::string &script,
                               const std::map<std::string, std::optional<std::string>> &env) {
  testsupport::RunOptions options;
  options.input = script;
  options.env = env;
  options.env["LOADSABIKCYCLES"] = env.count("LOADSABIKCYCLES") ? env.at("LOADSABIKCYCLES") : std::nullopt;
  options.env["SAVESABIKCYCLES"] = env.count("SAVESABIKCYCLES") ? env.at("SAVESABIKCYCLES") : std::nullopt;
  return testsupport::RunProgram(PluginAppDir() + "/dbgrun", {}, options);
}

const char *kScript = "SET faketarget\nFTCPU sabik\nFTMEM 0x100 0x42 0xB6 0x10\nDASM 0x100..0x102\n";

TEST(SabikCycleFiles, SavedLoadedAndChanged) {
  testsupport::TempDir dir{"cycles"};
  std::string saved = dir / "saved.txt", again = dir / "again.txt", edited = dir / "edited.txt";
  auto run = Session(kScript, {{"SAVESABIKCYCLES", saved}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("000100 MUL    \n000101 LDA    0x10\n"), std::string::npos) << run.out;
  std::string text = ReadFile(saved);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line))
    ++count;
  EXPECT_EQ(count, 256);
  EXPECT_NE(text.find("0x00  5    // BRSET  0, REL\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0xB6  3    // LDA     DIR\n"), std::string::npos);
  EXPECT_NE(text.find("0x42 11    // MUL     \n"), std::string::npos);
  EXPECT_NE(text.find("0x31  0    // **** Illegal OpCode DIR, REL\n"), std::string::npos);
  EXPECT_NE(text.find("0x9E  0    // **** Illegal OpCode \n"), std::string::npos);

  // Loading the saved file changes nothing.
  run = Session(kScript, {{"LOADSABIKCYCLES", saved}, {"SAVESABIKCYCLES", again}});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(again), text);

  // A count of 0 makes MUL illegal; a count never makes an illegal opcode legal; lines with an opcode
  // beyond 255 or without numbers are skipped.
  WriteFile(edited, "0x42 0\n0x31 4\n256 9\nLDA 7\n0xB6 4 // changed\n0x40 300\n99999999999 0\n0x00 1" +
                        std::string(120, ' ') + "0x10 0\n");
  run = Session(kScript, {{"LOADSABIKCYCLES", edited}, {"SAVESABIKCYCLES", again}});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("000100 **** Illegal OpCode\n000101 LDA    0x10\n"), std::string::npos) << run.out;
  std::string changed = ReadFile(again);
  EXPECT_NE(changed.find("0x42  0    // **** Illegal OpCode \n"), std::string::npos) << changed;
  EXPECT_NE(changed.find("0x31  0    // **** Illegal OpCode DIR, REL\n"), std::string::npos);
  EXPECT_NE(changed.find("0xB6  4    // LDA     DIR\n"), std::string::npos);
  EXPECT_NE(changed.find("0x00  1    // BRSET  0, REL\n"), std::string::npos);
  // Counts beyond 255 and the far end of a long line change nothing.
  EXPECT_NE(changed.find("0x40  3    // NEGA    \n"), std::string::npos);
  EXPECT_NE(changed.find("0x10  5    // BSET   0, \n"), std::string::npos);

  // A file that cannot be read or written is passed over silently.
  run = Session(kScript,
                {{"LOADSABIKCYCLES", dir / "missing.txt"}, {"SAVESABIKCYCLES", dir / "no/such/dir.txt"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("000100 MUL    \n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

} // namespace
