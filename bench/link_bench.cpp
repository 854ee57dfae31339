// Speed of the linker: 200 generated Corla sources with 100 exported symbols each (20,000 symbols in all),
// assembled once by acorla, then linked into an absolute file with its S-record twin and a full map file.
// Every function calls the function of the same number in the next source (the last source calls back
// into the first), so marking reaches every object from _Startup and every call is a relocation to
// another object.
//
// Three figures: the link inside this process (the linker bound to the common services, as a command line
// runs), the linker program, and for comparison the acorla program assembling the same 200 sources. Each
// reports symbols a second, the assembler also source lines a second. The link in process reports the bytes
// a symbol that the link database took (the process's resident growth over the first link).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "COMMON/topcom.h"
#include "linker/linker.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

namespace {

constexpr int kSources = 200;
constexpr int kFunctions = 50; // per source, each 4 bytes of code
constexpr int kVariables = 50; // per source, each 1 byte of RAM

std::string Name(const char *prefix, int source, int index) {
  return prefix + std::to_string(source) + "_" + std::to_string(index);
}

std::string MakeSource(int source) {
  int next = (source + 1) % kSources;
  std::string s;
  for (int j = 0; j < kFunctions; ++j)
    s += "  XDEF " + Name("f", source, j) + "\n  XREF " + Name("f", next, j) + "\n";
  for (int j = 0; j < kVariables; ++j)
    s += "  XDEF " + Name("v", source, j) + "\n";
  if (source == 0)
    s += "  XDEF _Startup\n";
  s += "Code" + std::to_string(source) + ": SECTION\n";
  if (source == 0)
    s += "_Startup:\n";
  for (int j = 0; j < kFunctions; ++j) {
    s += Name("f", source, j) + ":";
    if (j == 0)
      s += " CLR " + Name("v", source, 0) + "\n";
    s += " JSR " + Name("f", next, j) + "\n RTS\n";
  }
  s += "Vars" + std::to_string(source) + ": SECTION\n";
  for (int j = 0; j < kVariables; ++j)
    s += Name("v", source, j) + ": DS.B 1\n";
  return s;
}

constexpr const char *kParameters =
    "LINK bench.abs\nNAMES\nOBJECTS\nEND\nSEGMENTS\n"
    "  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n  RAM = READ_WRITE 0x0100 TO 0x3FFF;\n"
    "END\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n"
    "STACKSIZE 0x100\nVECTOR 0 _Startup\nMAPFILE ALL\n";

// The sources, their objects and the parameter file, made once for all benchmarks.
class Inputs {
public:
  static Inputs &Get() {
    static Inputs inputs;
    return inputs;
  }
  const testsupport::TempDir &Dir() const { return dir_; }
  const std::vector<std::string> &Sources() const { return sources_; }
  int SourceLines() const { return lines_; }
  bool Ready() const { return ready_; }
  // What the assembler printed when it failed.
  const std::string &Failure() const { return failure_; }

private:
  Inputs() {
    std::string objects;
    for (int i = 0; i < kSources; ++i) {
      std::string name = "m" + std::to_string(i);
      std::string source = MakeSource(i);
      lines_ += static_cast<int>(std::count(source.begin(), source.end(), '\n'));
      testsupport::WriteFile(dir_ / (name + ".asm"), source);
      sources_.push_back(name + ".asm");
      objects += "  " + name + ".o\n";
    }
    std::string parameters = kParameters;
    parameters.replace(parameters.find("OBJECTS\n"), 8, objects);
    testsupport::WriteFile(dir_ / "bench.prm", parameters);
    testsupport::RunResult run = Assemble();
    ready_ = run.status == 0;
    if (!ready_)
      failure_ = run.out + run.err;
  }

public:
  testsupport::RunResult Assemble() const {
    std::vector<std::string> args{"-F2"};
    args.insert(args.end(), sources_.begin(), sources_.end());
    return testsupport::RunProgram(testsupport::BinPath("acorla"), args, Options());
  }
  testsupport::RunResult Link() const {
    return testsupport::RunProgram(testsupport::BinPath("linker"), {"bench.prm"}, Options());
  }

private:
  testsupport::RunOptions Options() const {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    for (const char *name : {"GENPATH", "PXPATH", "OBJPATH", "ABSPATH", "TEXTPATH", "ERRORFILE",
                             "LINKOPTIONS", "ASMOPTIONS", "SRECORD"})
      options.env[name] = std::nullopt;
    return options;
  }

  testsupport::TempDir dir_{"linkbench"};
  std::vector<std::string> sources_;
  int lines_ = 0;
  bool ready_ = false;
  std::string failure_;
};

constexpr int kSymbols = kSources * (kFunctions + kVariables);

// The resident bytes of this process.
double ResidentBytes() {
  std::string statm = testsupport::ReadFile("/proc/self/statm");
  long pages = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident) != 2)
    return 0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Objects and symbols, and symbols a second (the programs' benchmarks use real time).
void Counters(benchmark::State &state) {
  state.counters["objects"] = kSources;
  state.counters["symbols"] = kSymbols;
  state.counters["symbols_per_second"] =
      benchmark::Counter(static_cast<double>(kSymbols), benchmark::Counter::kIsIterationInvariantRate);
}

class QuietSink : public UiSink {
public:
  void Write(std::string_view) override {}
  int MessageBox(UiIcon, UiButtons, std::string_view) override { return UI_IDOK; }
};

void BM_LinkInProcess(benchmark::State &state) {
  Inputs &inputs = Inputs::Get();
  if (!inputs.Ready()) {
    state.SkipWithError(("the sources could not be assembled: " + inputs.Failure()).c_str());
    return;
  }
  std::string old = PLAT_GetCurrentDir();
  PLAT_ChangeDir(inputs.Dir().path());
  QuietSink sink;
  UI_SetSink(&sink);
  ShellBinding binding{};
  BindTool(binding, LinkerFillDescriptor);
  InitCommon();
  // The growth over the first link of the process: later links reuse that memory.
  static double growth = -1;
  double before = ResidentBytes();
  for (auto _ : state)
    if (RunCommandLine("bench.prm", 1, 0) != 0)
      state.SkipWithError("the link failed");
  if (growth < 0)
    growth = ResidentBytes() - before;
  Counters(state);
  state.counters["bytes_per_symbol"] = growth / kSymbols;
  ExitCommon(0);
  UnbindTool();
  UI_SetSink(nullptr);
  PLAT_ChangeDir(old);
}
BENCHMARK(BM_LinkInProcess)->Unit(benchmark::kMillisecond);

void BM_LinkerProgram(benchmark::State &state) {
  Inputs &inputs = Inputs::Get();
  if (!inputs.Ready()) {
    state.SkipWithError(("the sources could not be assembled: " + inputs.Failure()).c_str());
    return;
  }
  for (auto _ : state)
    if (inputs.Link().status != 0)
      state.SkipWithError("the link failed");
  Counters(state);
}
BENCHMARK(BM_LinkerProgram)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AssemblerProgramOnTheSameSources(benchmark::State &state) {
  Inputs &inputs = Inputs::Get();
  for (auto _ : state)
    if (inputs.Assemble().status != 0)
      state.SkipWithError("the assembly failed");
  Counters(state);
  int lines = inputs.SourceLines();
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AssemblerProgramOnTheSameSources)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
