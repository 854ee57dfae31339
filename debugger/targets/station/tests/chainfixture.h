// The station target over the real chain: the headless debugger driver, the target library, the client
// library, the launcher and the protocol module copied into a temporary folder with their settings on free
// loopback ports, and the simulated station.
#pragma once

#include "server/tests/harness.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace stationtest {

class StationChain : public testing::Test {
protected:
  void SetUp() override {
    for (const char *program : {"kobrin.tgt", "ostrin32.so", "launcher", "hallet"})
      std::filesystem::copy_file(testsupport::BinPath(program), dir_ / program);
    std::filesystem::copy_file(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", dir_ / "dbgrun");
    std::filesystem::create_directory(dir_ / "run");
    ports_ = harness::FreePorts(7);
    harness::WriteChainSettings(dir_.path(), ports_, {2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name : {"startup", "startSOLVO", "start3C4", "startFENN", "start000"})
      testsupport::WriteFile(dir_ / (std::string(name) + ".cmd"),
                             std::string("PRINTF(\"") + name + " played\\n\")\n");
  }
  void TearDown() override {
    for (const char *program : {"launcher", "hallet"})
      for (pid_t pid : harness::ProcessesOf(dir_ / program))
        kill(pid, SIGKILL);
  }
  std::vector<pid_t> Running(const char *program) { return harness::ProcessesOf(dir_ / program); }

  // The folder made ready for sessions on every cpu: settings that serve every station kind, the headless
  // debugger with the three cpu plug-ins and the object reader, the Pindar's personality file from the
  // `examples` folder and the Sabik MCU's with the map the generated programs use (a missing one is an
  // error of the session), and a command window alone.
  void InstallEveryCpu(const std::string &examples) {
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 1, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name :
         {"tervala", "libwendril.so", "command.wnd", "corla.cpu", "pindar.cpu", "sabik.cpu", "objread.so"})
      std::filesystem::copy_file(testsupport::BinPath(name), dir_ / name);
    std::filesystem::create_directory(dir_ / "MEM");
    std::filesystem::copy_file(examples + "/pindar/00C20V00.MEM", dir_.path() + "/MEM/00C20V00.MEM");
    testsupport::WriteFile(dir_ / "MEM/00801V00.MEM", "I 801\nA 0080 00FF RAM\nB E000 FFFF ROM\n");
    testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  }

  // A debugger program's run in the folder, without a window, its settings and run state kept there.
  testsupport::RunOptions SessionOptions() {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["XDG_RUNTIME_DIR"] = dir_.path() + "/run";
    options.env["XDG_CONFIG_HOME"] = dir_.path();
    options.timeLimitSeconds = 90;
    return options;
  }
  // The same on the station at `device` whose MCU has the Id `mcu` (none: the target asks the station).
  testsupport::RunOptions StationOptions(const std::string &device, const char *mcu = "0x3C4") {
    testsupport::RunOptions options = SessionOptions();
    options.env["COMDEV"] = device;
    if (mcu)
      options.env["MCUID"] = mcu;
    return options;
  }

  testsupport::RunResult Debugger(const std::string &script, const std::string &device,
                                  std::map<std::string, std::optional<std::string>> env = {}) {
    testsupport::WriteFile(dir_ / "script.txt", script);
    testsupport::RunOptions options = StationOptions(device, nullptr);
    for (auto &[name, value] : env)
      options.env[name] = value;
    return testsupport::RunProgram(dir_ / "dbgrun", {"script.txt"}, options);
  }

  testsupport::TempDir dir_{"kobrinchain"};
  uint16_t ports_ = 0; // the launcher's listening port; the first module's main port is 3 above it
};

} // namespace stationtest
