// In-process runs of the parameter-file parser with the linker bound to the common services: every test
// starts from the state of a new link (modules restarted, options reset) in a fresh folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "COMMON/topcom.h"
#include "linker/linker.h"
#include "linker/prm.h"
#include "platform/testsupport/testsupport.h"

class CaptureSink : public UiSink {
public:
  void Write(std::string_view text) override { output += text; }
  int MessageBox(UiIcon, UiButtons, std::string_view text) override {
    output += text;
    return UI_IDOK;
  }
  std::string output;
};

class PrmTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static ShellBinding binding;
    static bool bound = false;
    if (!bound) {
      BindTool(binding, LinkerFillDescriptor);
      bound = true;
    }
    UI_SetSink(&sink);
    InitCommon();
  }
  static void TearDownTestSuite() {
    ExitCommon(0);
    UI_SetSink(nullptr);
  }

  void SetUp() override {
    dir = std::make_unique<testsupport::TempDir>("prmtest");
    ASSERT_EQ(chdir(dir->path().c_str()), 0);
    LinkerExit();
    LinkerInit();
    MSG_SetOutputMode(0, "EDOUT");
    ASSERT_TRUE(OPT_ResetAll());
    sink.output.clear();
  }
  void TearDown() override {
    ASSERT_EQ(chdir("/"), 0);
    dir.reset();
  }

  // Options as on a command line (before the parse).
  void Options(const char *line) { ASSERT_FALSE(CMD_Parse(line).has_value()) << line; }

  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(*dir / name, text); }

  // Parses a parameter file of that text; answers the parser's result.
  int32_t Parse(const std::string &text) {
    Write("t.prm", text);
    return PRM_Parse(*dir / "t.prm");
  }

  // The numbered messages printed so far, from the kind word on ("ERROR L1004: ';' expected").
  std::vector<std::string> Messages() const {
    std::vector<std::string> found;
    std::istringstream lines(sink.output);
    for (std::string line; std::getline(lines, line);) {
      for (const char *kind : {"FATAL L", "ERROR L", "WARNING L", "INFORMATION L"}) {
        size_t at = line.find(kind);
        if (at != std::string::npos) {
          found.push_back(line.substr(at));
          break;
        }
      }
    }
    return found;
  }

  // The lines of the dump that start with the given word.
  std::vector<std::string> DumpLines(const std::string &word) const {
    std::vector<std::string> found;
    std::istringstream lines(PRM_Dump());
    for (std::string line; std::getline(lines, line);)
      if (line.compare(0, word.size(), word) == 0)
        found.push_back(line);
    return found;
  }

  static inline CaptureSink sink;
  std::unique_ptr<testsupport::TempDir> dir;
};
