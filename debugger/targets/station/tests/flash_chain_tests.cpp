// FLASH programming over the real chain: the simulated SOLVO stands in for the MCU's applets (a start at
// an applet's entry writes the applet's result bytes and halts), the programmer loads parameter files,
// reads the modules, erases some of them and programs an armed write.
#include "chainfixture.h"
#include "fppfiles.h"

#include <sstream>

namespace {

using stationtest::StationChain;

class FlashChain : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    std::filesystem::copy_file(testsupport::BinPath("corla.cpu"), dir_ / "corla.cpu");
    testsupport::WriteFile(dir_ / "one.fpp", fppfiles::FileText(1));
    testsupport::WriteFile(dir_ / "six.fpp", fppfiles::FileText(6));
    testsupport::WriteFile(dir_ / "vppon.cmd", "PRINTF(\"vppon played\\n\")\n");
    testsupport::WriteFile(dir_ / "vppoff.cmd", "PRINTF(\"vppoff played\\n\")\n");
  }
  // A SOLVO with a Corla MCU (the pc in register bit 6) whose INFO applets report six modules of 0x1000
  // bytes from 0x8000 (enabled, blank, unprotected) and whose CONTROL and PROGRAM applets succeed.
  std::vector<std::string> SimArgs() {
    std::vector<std::string> args = {"--modifier",     "2",        "--probe", "0x3C4", "--versions",
                                     "0100,0200,0300", "--pc-reg", "6",       "--log", dir_ / "sim.log"};
    char rule[64];
    for (int k = 0; k < 6; ++k) {
      std::snprintf(rule, sizeof rule, "100A:%02X=1004:%04X10000603", 0xA0 + k, 0x8000 + 0x1000 * k);
      args.insert(args.end(), {"--applet", rule});
    }
    // CONTROL (result at W+5) and PROGRAM (result at W+7) share their entry.
    args.insert(args.end(), {"--applet", "1008=1005:010001"});
    return args;
  }
  // The data of the station's memory writes, as hex texts, in order.
  std::vector<std::string> WrittenData() {
    std::vector<std::string> out;
    std::istringstream in(testsupport::ReadFile(dir_ / "sim.log"));
    std::string line;
    while (std::getline(in, line)) {
      // "FRAME" STX, length (2), class 3, mode, flags, space, address (4), count-1 (2), data, checksum, ETX.
      if (line.rfind("FRAME 02 ", 0) != 0 || line.size() < 15 || line.compare(15, 3, "03 ") != 0)
        continue;
      size_t dataStart = 6 + 3 * 13;
      if (line.size() > dataStart + 6)
        out.push_back(line.substr(dataStart, line.size() - dataStart - 6));
    }
    return out;
  }
  static bool Has(const std::vector<std::string> &writes, const std::string &data) {
    return std::find(writes.begin(), writes.end(), data) != writes.end();
  }
};

TEST_F(FlashChain, InitReadsTheModulesAndEraseRunsControlOnTheListedOnes) {
  harness::TcpSim sim(SimArgs());
  auto run = Debugger("SET kobrin\nFLASH INIT one.fpp\nFLASH INIT six.fpp\nFLASH ERASE 0,2 4-5\nEXIT\n",
                      sim.address, {{"MCUID", "0x3C4"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.timedOut);
  std::string one = "FLASH parameters loaded for T from one.fpp\n"
                    "Module Name      Address Range   Status\n"
                    "FLASH0            8000 -  8FFF   Enabled/Blank/Unprotected - Unselected\n";
  EXPECT_NE(run.out.find(one), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("FLASH parameters loaded for T from six.fpp\n"), std::string::npos) << run.out;
  std::string table = "Module Name      Address Range   Status\n";
  for (int k = 0; k < 6; ++k) {
    char line[96];
    std::snprintf(line, sizeof line, "FLASH%d            %X -  %X   Enabled/Blank/Unprotected - Unselected\n",
                  k, 0x8000 + 0x1000 * k, 0x8FFF + 0x1000 * k);
    table += line;
  }
  // The table after loading and again after the erase.
  size_t first = run.out.find(table);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(table, first + table.size()), std::string::npos) << run.out;
  // The CONTROL parameter blocks: first address, size, ERASE, result 0, timing value 1.
  std::vector<std::string> writes = WrittenData();
  for (const char *module : {"80", "A0", "C0", "D0"})
    EXPECT_TRUE(Has(writes, std::string(module) + " 00 10 00 01 00 00 01")) << module;
  for (const char *module : {"90", "B0"})
    EXPECT_FALSE(Has(writes, std::string(module) + " 00 10 00 01 00 00 01")) << module;
}

TEST_F(FlashChain, AnArmedWriteIsProgrammedIntoTheSelectedModuleOnly) {
  harness::TcpSim sim(SimArgs());
  auto run = Debugger("SET kobrin\nFLASH INIT six.fpp\nFLASH SELECT 1\nFLASH ARM\nWB 0x9000 0x22 0x33\n"
                      "WB 0x8000 0x11\nFLASH DISARM\nEXIT\n",
                      sim.address, {{"MCUID", "0x3C4"}});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.out.find("Arm FLASH for loading.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("vppon played\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("The FLASH0 module is not selected.\nCannot write at address 0x00008000.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("FLASH Writing Error: The FLASH0 module is not selected."), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("vppoff played\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("FLASH disarmed.\n"), std::string::npos) << run.out;
  // The piece went to the data buffer and its address and length into the parameter block.
  std::vector<std::string> writes = WrittenData();
  EXPECT_TRUE(Has(writes, "22 33")) << testsupport::ReadFile(dir_ / "sim.log");
  EXPECT_TRUE(Has(writes, "90 00"));
  EXPECT_TRUE(Has(writes, "00 02"));
  EXPECT_FALSE(Has(writes, "11"));
}

} // namespace
