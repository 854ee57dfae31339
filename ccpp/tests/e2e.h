// Runs the test kernel as a real process in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

class ToolRun : public ::testing::Test {
protected:
  testsupport::TempDir dir{"ccpp"};

  // Variables a developer's environment might hold are removed so that only the test's settings count.
  testsupport::RunOptions Options() const {
    testsupport::RunOptions o;
    o.cwd = dir.path();
    o.env["XDG_CONFIG_HOME"] = dir.path() + "/config";
    for (const char *name :
         {"GENPATH", "PXPATH", "LIBPATH", "LIBRARYPATH", "USELIBPATH", "OBJPATH", "ABSPATH", "SYMPATH",
          "TEXTPATH", "ERRORFILE", "ENVIRONMENT", "PXENVIRONMENT", "DEFAULTDIR", "PXDEFAULTDIR", "DOSVARS",
          "ASMOPTIONS", "LINKOPTIONS", "USERNAME", "COPYRIGHT"})
      o.env[name] = std::nullopt;
    return o;
  }

  testsupport::RunResult Run(const std::vector<std::string> &args) { return Run(args, Options()); }

  testsupport::RunResult Run(const std::vector<std::string> &args, const testsupport::RunOptions &options) {
    return testsupport::RunProgram(std::string(TOOLSET_TEST_DIR) + "/" + Program(), args, options);
  }

  virtual std::string Program() const { return "testtool"; }

  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(dir / name, text); }
  std::string Read(const std::string &name) { return testsupport::ReadFile(dir / name); }
  bool Exists(const std::string &name) { return testsupport::FileExists(dir / name); }
};
