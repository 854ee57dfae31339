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

  // A debugger program's run in the folder, without a window, its settings and run state kept there.
  testsupport::RunOptions SessionOptions() {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["XDG_RUNTIME_DIR"] = dir_.path() + "/run";
    options.env["XDG_CONFIG_HOME"] = dir_.path();
    // The sessions of one test share the folder: no breakpoint file carries one session's breakpoints into
    // the next (the tests of that file turn it on).
    options.env["BPTFILE"] = "OFF";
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
