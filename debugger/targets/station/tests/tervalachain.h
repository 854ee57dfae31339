// The debugger program itself on the simulated station through the whole chain (see chainfixture.h).
#pragma once

#include "chainfixture.h"

namespace stationtest {

// The debugger program itself (tervala -C) with the real components in the folder, the example program and
// a project that opens the command window.
class TervalaChain : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    for (const char *name :
         {"tervala", "libwendril.so", "command.wnd", "corla.cpu", "pindar.cpu", "objread.so", "recread.so"})
      std::filesystem::copy_file(testsupport::BinPath(name), dir_ / name);
    for (const char *name : {"demo.abs", "demo.SX", "demo.map"})
      std::filesystem::copy_file(std::string(FIXTURES_DIR) + "/" + name, dir_ / name);
    testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  }

  // Plays the script with the debugger program on a station (a SOLVO unless `modifier_` says another) with a
  // Corla MCU (MCUID 0x3C4 unless `env` says another); in `cwd` when given (the project file is the one
  // there).
  testsupport::RunResult Tervala(const std::string &script, const std::string &cwd = std::string(),
                                 std::map<std::string, std::optional<std::string>> env = {}) {
    harness::TcpSim sim({"--modifier", modifier_, "--probe", probe_, "--bp-opcode", "0"});
    testsupport::WriteFile(dir_ / "session.cmd", script);
    testsupport::RunOptions options = StationOptions(sim.address);
    if (!cwd.empty())
      options.cwd = cwd;
    for (auto &[name, value] : env)
      options.env[name] = value;
    return testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, options);
  }

  std::string modifier_ = "2";
  std::string probe_ = "0x3C4"; // the MCU-Id that the station reports for its probe (0: none)
};

} // namespace stationtest
