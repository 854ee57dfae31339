// The station target loading a linked 32 KB Corla image through the whole chain (the headless debugger
// driver, the target library, the client library, the launcher, the protocol module) into the simulated
// SOLVO. The time of one load is the difference between a session that loads the image ten times and one
// that only connects, divided by ten. The image is loaded with LOAD when the ELF loader is built, else its
// S-record twin with SREC.
#include "platform/testsupport/testsupport.h"
#include "server/tests/harness.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr int kLoads = 10;

class StationSetup {
public:
  StationSetup() {
    for (const char *program : {"kobrin.tgt", "corla.cpu", "ostrin32.so", "launcher", "hallet"})
      std::filesystem::copy_file(testsupport::BinPath(program), dir / program);
    if (testsupport::FileExists(testsupport::BinPath("objread.so")))
      std::filesystem::copy_file(testsupport::BinPath("objread.so"), dir / "objread.so");
    std::filesystem::copy_file(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", dir / "dbgrun");
    std::filesystem::create_directory(dir / "run");
    harness::WriteChainSettings(dir.path(), static_cast<uint16_t>(23000 + getpid() % 8000), {2, 7},
                                "[HALLET]\nDC1WAIT=10\n");
    BuildImage();
  }

  // Seconds of one session running the script.
  double Session(const std::string &script) {
    testsupport::WriteFile(dir / "script.txt", script);
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.env["COMDEV"] = sim.address;
    options.env["MCUID"] = "0x3C4";
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["XDG_RUNTIME_DIR"] = dir.path() + "/run";
    options.env["XDG_CONFIG_HOME"] = dir.path();
    options.timeLimitSeconds = 120;
    auto start = std::chrono::steady_clock::now();
    auto run = testsupport::RunProgram(dir / "dbgrun", {"script.txt"}, options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.status != 0 || run.out.find("Loading failed") != std::string::npos)
      throw std::runtime_error("the session failed: " + run.out + run.err);
    return seconds;
  }
  std::string LoadLine() const {
    return testsupport::FileExists(dir / "objread.so") ? "LOAD image.abs\n" : "SREC image.SX\n";
  }

  testsupport::TempDir dir{"stationbench"};
  // The simulated SOLVO with a Corla MCU: breakpoint opcode 0x00, the pc in register bit 6.
  harness::TcpSim sim{{"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0", "--pc-reg", "6"}};

private:
  // 32,000 bytes of data behind a branch to itself, linked into ROM from 0x4000.
  void BuildImage() {
    std::string source = "        XDEF  _Startup\nCode:   SECTION\n_Startup: BRA _Startup\n";
    for (int line = 0; line < 2000; ++line) {
      source += "        DC.B  ";
      for (int i = 0; i < 16; ++i)
        source += std::to_string((line * 16 + i) % 256) + (i < 15 ? ", " : "\n");
    }
    testsupport::WriteFile(dir / "image.asm", source);
    testsupport::WriteFile(
        dir / "image.prm",
        "LINK image.abs\nNAMES image.o END\nSEGMENTS\n  ROM = READ_ONLY 0x4000 TO 0xBFFF;\n"
        "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\nEND\n"
        "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKTOP 0x10FF\n"
        "VECTOR 0 _Startup\n");
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.env["XDG_CONFIG_HOME"] = dir.path();
    if (testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "image.asm"}, options).status != 0 ||
        testsupport::RunProgram(testsupport::BinPath("linker"), {"image.prm"}, options).status != 0)
      throw std::runtime_error("the image was not built");
  }
};

void BM_StationLoad32K(benchmark::State &state) {
  StationSetup setup;
  std::string loads;
  for (int i = 0; i < kLoads; ++i)
    loads += setup.LoadLine();
  for (auto _ : state) {
    double connectOnly = setup.Session("SET kobrin\nEXIT\n");
    double withLoads = setup.Session("SET kobrin\n" + loads + "EXIT\n");
    state.SetIterationTime(std::max(0.0, withLoads - connectOnly) / kLoads);
  }
}
BENCHMARK(BM_StationLoad32K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
