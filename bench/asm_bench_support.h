// The harness both assembler benchmarks share: a generated source made of numbered copies of one block of
// lines, one timed run of the whole command-line path (-F2, a relocatable object) in a scratch folder with
// the given target layer bound and the output thrown away, and the same run of the assembler program.
//
// Figures: source lines a second (of real time for the program), and in process the bytes a source line that
// the kernel's pools held at the end of the file (the records the assembly keeps). The program's peak memory
// is measured from outside (/usr/bin/time -v): a child of this process inherits its resident size.
#pragma once

#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <string_view>

#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/kpools.h"
#include "Assemble/kernel/target.h"
#include "COMMON/topcom.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

namespace asmbench {

// Blocks per section: a section holds at most 32760 bytes.
constexpr int kBlocksPerSection = 300;

// `head` (with its newline) first, then copies of `block` until the source holds at least `lines` lines; a
// '%' in a block line stands for the block's number, and a new section starts every kBlocksPerSection
// blocks.
inline std::string MakeSource(std::string_view head, std::span<const char *const> block, int lines) {
  std::string s(head);
  s.reserve(static_cast<size_t>(lines) * 16);
  int written = 1;
  for (int n = 0; written < lines; ++n) {
    if (n % kBlocksPerSection == 0) {
      s += "CODE" + std::to_string(n / kBlocksPerSection) + ": SECTION\n";
      ++written;
    }
    std::string number = std::to_string(n);
    for (const char *line : block) {
      for (const char *p = line; *p; ++p) {
        if (*p == '%')
          s += number;
        else
          s += *p;
      }
      s += '\n';
    }
    written += static_cast<int>(block.size());
  }
  return s;
}

inline int CountLines(const std::string &s) {
  int n = 0;
  for (char c : s)
    n += c == '\n';
  return n;
}

class QuietSink : public UiSink {
public:
  void Write(std::string_view) override {}
  int MessageBox(UiIcon, UiButtons, std::string_view) override { return UI_IDOK; }
};

// Assembles `source` as big.asm with `target` bound, once an iteration, in a scratch folder named after
// `dirPrefix`; counts source lines as the items processed and reports them a second.
inline void AssembleSource(benchmark::State &state, const TargetLayer &target, const std::string &dirPrefix,
                           const std::string &source) {
  testsupport::TempDir dir(dirPrefix);
  int lines = CountLines(source);
  testsupport::WriteFile(dir / "big.asm", source);
  std::string old = PLAT_GetCurrentDir();
  PLAT_ChangeDir(dir.path());
  QuietSink sink;
  UI_SetSink(&sink);
  AsmBindTarget(&target);
  ShellBinding binding{};
  BindTool(binding, FillToolDescriptor);
  InitCommon();
  for (auto _ : state) {
    int result = RunCommandLine("-F2 big.asm", 1, 0);
    if (result != 0)
      state.SkipWithError("the assembly failed");
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["lines"] = lines;
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pool_bytes_per_line"] = static_cast<double>(KMEM_LastFileUsage()) / lines;
  ExitCommon(0);
  UnbindTool();
  UI_SetSink(nullptr);
  PLAT_ChangeDir(old);
}

// Assembles `source` as big.asm with the assembler program `program` (-F2), once an iteration, in a scratch
// folder; reports lines a second (the benchmark is to use real time).
inline void AssembleWithProgram(benchmark::State &state, const std::string &program, const std::string &dirPrefix,
                                const std::string &source) {
  testsupport::TempDir dir(dirPrefix);
  int lines = CountLines(source);
  testsupport::WriteFile(dir / "big.asm", source);
  testsupport::RunOptions options;
  options.cwd = dir.path();
  for (const char *name : {"GENPATH", "OBJPATH", "TEXTPATH", "ERRORFILE", "ASMOPTIONS", "SRECORD"})
    options.env[name] = std::nullopt;
  for (auto _ : state) {
    testsupport::RunResult run = testsupport::RunProgram(testsupport::BinPath(program), {"-F2", "big.asm"}, options);
    if (run.status != 0)
      state.SkipWithError("the assembly failed");
  }
  state.counters["lines"] = lines;
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace asmbench
