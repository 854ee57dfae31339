// The shell application of a build tool, batch path: binding, start-up, the configuration's option text,
// the compile task and exit. The window parts build on this object.
#pragma once

#include <cstdint>
#include <string>

#include "COMMON/topcom.h"

class CcppApp {
public:
  CcppApp();
  ~CcppApp();
  CcppApp(const CcppApp &) = delete;
  CcppApp &operator=(const CcppApp &) = delete;

  // Start-up up to the run: fills and binds the binding, loads the environment, starts the common services,
  // takes -Prod= out of the program's command line and loads the configuration.
  // Returns false when start-up cannot go on.
  bool Start(ToolFiller filler, const std::string &programCommandLine);
  // Runs one command line (the configuration's options appended); -1 when a task already runs.
  int StartCompileTask(const std::string &text, int keep);
  // Batch end: drops the environment and stops the common services; returns the exit code.
  int Exit();

  // The configuration.
  void SetConfigurationPath(const std::string &path);
  bool LoadConfiguration();
  int ApplyConfigOptions();
  int TakeCurrentOptions();
  int AddOptions(const std::string &text, const char *sourceName);
  int AddOptionsFromVariable();
  void ChangeWorkingDirectory(const std::string &dir);

  ShellBinding &binding() { return binding_; }
  bool batch() const { return batch_; }
  const std::string &rest() const { return rest_; }
  const std::string &configurationPath() const { return configPath_; }
  const std::string &configurationOptions() const { return configOptions_; }
  const std::string &workingDirectory() const { return workingDir_; }
  int exitCode() const { return exitCode_; }
  void setExitCode(int code) { exitCode_ = code; }
  bool busy() const { return busy_; }

private:
  void FillBinding();

  ShellBinding binding_{};
  std::string configPath_;
  std::string configOptions_;
  std::string workingDir_;
  std::string rest_;
  bool batch_ = false;
  bool busy_ = false;
  bool started_ = false;
  int exitCode_ = 0;
};

// The texts of the string table with their defaults.
std::string LoadToolText(int32_t id, const char *fallback);
