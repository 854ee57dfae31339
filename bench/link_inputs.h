// The link benchmark's inputs: 200 generated Corla sources with 100 exported symbols each (20,000 symbols
// in all), their parameter file, and the objects assembled once by acorla. Every function calls the
// function of the same number in the next source (the last source calls back into the first). Shared by
// the link benchmark and the loader benchmark, which loads what the link makes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

namespace linkinputs {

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
      std::string name = 'm' + std::to_string(i);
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

} // namespace linkinputs
