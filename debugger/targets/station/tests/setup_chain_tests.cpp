// The FENNICKC's emulation map and setup libraries over the real chain: the debugger driver with the target,
// the client library, the launcher and the protocol module, the simulated station, the stand-in setup
// libraries in the program's folder (or none) and a tarsk.cfg in the project folder.
#include "chainfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stationtest::StationChain;

// A tarsk.cfg: the header, then each record as name, size (the store's number encoding) and bytes.
std::string Store(const std::vector<std::pair<std::string, std::string>> &records) {
  std::string file = std::string("\xFE\x21\x00\x01\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  file += std::string("tarsk.cfg\0\0\0Mon Dec 14 12:00:00 2026\n\0\0", 39);
  for (const auto &[name, bytes] : records) {
    file += name + '\0';
    size_t n = bytes.size();
    while (n >= 64) {
      file += static_cast<char>(n & 0x7F);
      n >>= 7;
    }
    file += static_cast<char>(0x80 | n);
    file += bytes;
  }
  return file;
}

// The dialog configuration with the given {row, when} flags set.
std::string Flags(std::initializer_list<std::pair<int, int>> set) {
  std::string config(60, '\0');
  for (auto [row, when] : set)
    config[static_cast<size_t>(4 * (3 * row + when))] = 1;
  return config;
}

class SetupChain : public StationChain {
protected:
  void InstallLibraries() {
    for (const char *name : {"DIDORUZU", "ZADIDOZE", "VAVOVERI", "DUVIZADI", "DERUDEZA"})
      std::filesystem::copy_file(std::string(SETUPLIBS_DIR) + "/" + name + ".so",
                                 dir_ / (std::string(name) + ".so"));
  }
  testsupport::RunResult Fennickc(const std::string &script, harness::TcpSim &sim) {
    return Debugger(script, sim.address, {{"FAKESETUP_LOG", dir_ / "setup.log"}});
  }
};

TEST_F(SetupChain, TheStoredMapIsSentAtSetUpAndMapCommandsAreValidatedAndSent) {
  InstallLibraries();
  // The memory map row loads at start-up and saves on exit; the stored map holds one 16 KB block at
  // 0x20000.
  std::string map(386, '\0');
  const char entry[] = {1, 3, 0, 0, 2, 0, 4, 1, 0, 0, 0, 0x4C};
  map.replace(2, 12, entry, 12);
  testsupport::WriteFile(dir_ / "tarsk.cfg",
                         Store({{"DialogConfiguration", Flags({{2, 0}, {2, 2}})}, {"MemoryMap", map}}));
  harness::TcpSim sim({"--modifier", "1", "--probe", "0x3C4", "--log", dir_ / "sim.log"});
  auto run = Fennickc("SET kobrin\nMAP 0x8000 SZ=64 UAL=16 PORT=16\nMAPD 0x20000\nMAP ?\nEXIT\n", sim);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(run.timedOut);
  std::string log = testsupport::ReadFile(dir_ / "sim.log");
  // At set-up: the stored map, entry by entry big-endian, with the sub-code of a map without automatic
  // chip selects.
  const std::string stored = " 28 00 01 03 00 02 00 00 04 01 00 00 00 4C 00";
  size_t atSetUp = log.find(stored);
  EXPECT_NE(atSetUp, std::string::npos) << log;
  // MAP: the library validated five entries, and the new block went in front of the stored one.
  std::string calls = testsupport::ReadFile(dir_ / "setup.log");
  EXPECT_NE(calls.find("VAVOVERI MemoryMapValidate mcu=0x3C4 mode=0x0 auto=0 entries=5 size=0x40000"),
            std::string::npos)
      << calls;
  const std::string mapped = " 28 00 01 03 00 00 80 00 04 01 00 00 00 4C 01 03 00 00 C0 00 04 00";
  size_t atMap = log.find(mapped, atSetUp == std::string::npos ? 0 : atSetUp + 1);
  EXPECT_NE(atMap, std::string::npos) << log;
  // MAPD: the stored block moves behind the four new entries, disabled.
  const std::string disabled = "01 03 00 01 40 00 04 00 00 00 00 4C 01 03 00 02 00 00 04 03 00 00 00 0C";
  EXPECT_NE(log.find(disabled, atMap == std::string::npos ? 0 : atMap + 1), std::string::npos) << log;
  EXPECT_NE(run.out.find("MAP CLEAR\nMAP AUTOCS=[ON|OFF]\n"), std::string::npos) << run.out;
  // On exit the station's map went back into tarsk.cfg: the record (386 bytes) starts with the new block.
  std::string cfg = testsupport::ReadFile(dir_ / "tarsk.cfg");
  const char saved[] = "MemoryMap\0\x02\x83\0\0\x01\x03\0\x80\0\0\x04\x01\0\0\0\x4C";
  EXPECT_NE(cfg.find(std::string(saved, sizeof saved - 1)), std::string::npos);
  EXPECT_NE(cfg.find(std::string("DPMemoryMap\0\x02\x83", 14)), std::string::npos);
}

TEST_F(SetupChain, WithoutTheLibrariesNothingIsValidatedOrSent) {
  harness::TcpSim sim({"--modifier", "1", "--probe", "0x3C4", "--log", dir_ / "sim.log"});
  auto run = Fennickc("SET kobrin\nMAP 0x8000 SZ=4 UAL=16\nMAPE *\nEXIT\n", sim);
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.out.find("the memory map cannot be validated ('VAVOVERI.so' missing)"), std::string::npos)
      << run.out << run.err;
  // Only MAPE's map went to the station.
  std::string log = testsupport::ReadFile(dir_ / "sim.log");
  size_t first = log.find("FRAME 02 00 C2 28 00");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("FRAME 02 00 C2 28 00", first + 1), std::string::npos);
  EXPECT_FALSE(testsupport::FileExists(dir_ / "setup.log"));
}

} // namespace
