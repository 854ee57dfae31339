// Runs of the real programs (the assemblers and the linker) in a fresh folder, with an environment that
// names no search paths and leaves no date in the files, so that the files they write can be compared
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "absimage.h"
#include "platform/testsupport/testsupport.h"

class ToolRun : public ::testing::Test {
protected:
  using Lines = std::vector<std::string>;
  using Env = std::map<std::string, std::optional<std::string>>;

  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(dir / name, text); }
  std::string Read(const std::string &name) const { return testsupport::ReadFile(dir / name); }
  bool Exists(const std::string &name) const { return testsupport::FileExists(dir / name); }

  // Runs of damaged inputs lower it: a run that loops must end before it eats the machine's memory.
  int timeLimitSeconds = 120;

  testsupport::RunResult Run(const std::string &program, const std::vector<std::string> &args,
                             const Env &extra = {}) {
    return RunPath(testsupport::BinPath(program), args, extra);
  }
  // The same for a program named by its path.
  testsupport::RunResult RunPath(const std::string &path, const std::vector<std::string> &args,
                                 const Env &extra = {}) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.timeLimitSeconds = timeLimitSeconds;
    for (const char *name : {"GENPATH", "PXPATH", "OBJPATH", "ABSPATH", "TEXTPATH", "ERRORFILE",
                             "LINKOPTIONS", "ASMOPTIONS", "ENVIRONMENT", "DEFAULTDIR", "SRECORD"})
      options.env[name] = std::nullopt;
    options.env["INCLUDETIME"] = "OFF";
    for (const auto &[name, value] : extra)
      options.env[name] = value;
    return testsupport::RunProgram(path, args, options);
  }
  // Assembles sources into relocatable objects.
  testsupport::RunResult Assemble(const std::vector<std::string> &sources) {
    std::vector<std::string> args{"-F2"};
    args.insert(args.end(), sources.begin(), sources.end());
    return Run("acorla", args);
  }
  // Every link also checks that each absolute file of the folder loads as its twin says.
  testsupport::RunResult Link(const std::vector<std::string> &args, const Env &extra = {}) {
    testsupport::RunResult run = Run("linker", args, extra);
    EXPECT_EQ(TwinDifferences(dir.path()), "");
    return run;
  }

  static Lines LinesOf(const std::string &text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  // The numbered messages of a run, from the kind word on ("WARNING L1107: _startupData not found").
  static Lines Numbered(const std::string &output) {
    Lines found;
    for (const std::string &line : LinesOf(output))
      for (const char *kind : {"FATAL L", "ERROR L", "WARNING L", "INFORMATION L"}) {
        size_t at = line.find(kind);
        if (at != std::string::npos) {
          found.push_back(line.substr(at));
          break;
        }
      }
    return found;
  }
  // The errors among them.
  static Lines Errors(const std::string &output) {
    Lines errors;
    for (const std::string &line : Numbered(output))
      if (line.rfind("ERROR", 0) == 0)
        errors.push_back(line);
    return errors;
  }
  // The lines of a text from the first one that equals `first` up to (without) the first empty one.
  static Lines Block(const std::string &text, const std::string &first) {
    Lines lines = LinesOf(text), block;
    bool inside = false;
    for (const std::string &line : lines) {
      if (!inside && line == first)
        inside = true;
      else if (inside && line.empty())
        break;
      if (inside)
        block.push_back(line);
    }
    return block;
  }

  testsupport::TempDir dir{"linkend"};
};
