#include "ccpp/app.h"

#include <exception>

#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/system.h"

namespace {
std::string Trim(const std::string &text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos)
    return std::string();
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// The text of an option word up to its first blank.
std::string FirstWord(const char *text) {
  std::string t = text ? text : "";
  size_t blank = t.find_first_of(" \t");
  return blank == std::string::npos ? t : t.substr(0, blank);
}
} // namespace

std::string LoadToolText(int32_t id, const char *fallback) {
  const char *t = PLAT_LoadString(id);
  return t ? std::string(t) : std::string(fallback ? fallback : "");
}

CcppApp::CcppApp() = default;

CcppApp::~CcppApp() {
  if (started_)
    Exit();
}

void CcppApp::FillBinding() {
  binding_ = ShellBinding{};
  binding_.identifierName = LoadToolText(2000, "Application");
  binding_.displayName = LoadToolText(2001, "Application");
  binding_.tipsFile = LoadToolText(2002, "tips.txt");
  binding_.versionFormat = LoadToolText(2009, "Quasset+ Version 5.0.%d");
  binding_.shortName = LoadToolText(2008, "");
  binding_.fileFilter = LoadToolText(2004, "All files (*.*)|*.*||");
  binding_.verb = LoadToolText(2005, "Do");
  binding_.programWord = LoadToolText(2006, "Program");
  binding_.activityWord = LoadToolText(2007, "Work");
  binding_.fileDialogTitle = LoadToolText(2010, "Select File to Build");
  binding_.versionSuffix = LoadToolText(2011, "");
  binding_.messagesEnabled = 0;
  binding_.helpAvailable = 1;
  binding_.buildNumber = 0;
}

bool CcppApp::Start(ToolFiller filler, const std::string &programCommandLine) {
  FillBinding();
  BindTool(binding_, filler);
  LoadEnvironment(ENV_ProcessLookup);
  workingDir_ = PLAT_GetCurrentDir();
  started_ = true;
  try {
    binding_.initCommon();
  } catch (const std::exception &) {
    UI_FatalError(__FILE__, __LINE__);
  }
  std::string project, error;
  CMD_ParseProd(programCommandLine.c_str(), rest_, project, error);
  if (!error.empty())
    UI_MessageBox("%s", error.c_str());
  batch_ = !rest_.empty();
  SetConfigurationPath(project);
  if (!configPath_.empty()) {
    LoadConfiguration();
  } else {
    configOptions_.clear();
    AddOptionsFromVariable();
  }
  return true;
}

int CcppApp::StartCompileTask(const std::string &text, int keep) {
  if (busy_)
    return -1;
  std::string remembered = PLAT_GetCurrentDir();
  ChangeDirectory(workingDir_.c_str());
  busy_ = true;
  std::string command = text + " " + configOptions_;
  UI_Printf("Commmand Line '%s'\n", command.c_str());
  int result = -1;
  try {
    result = binding_.runCommandLine(command.c_str(), 1, keep);
  } catch (const std::exception &) {
    UI_FatalError(__FILE__, __LINE__);
    result = -1;
  }
  busy_ = false;
  ChangeDirectory(remembered.c_str());
  return result;
}

int CcppApp::Exit() {
  if (!started_)
    return exitCode_;
  started_ = false;
  UnloadEnvironment();
  try {
    if (binding_.exitCommon)
      binding_.exitCommon(0);
  } catch (const std::exception &) {
    UI_FatalError(__FILE__, __LINE__);
  }
  UnbindTool();
  return exitCode_;
}

void CcppApp::ChangeWorkingDirectory(const std::string &dir) {
  std::string remembered = workingDir_;
  UnloadEnvironment();
  ChangeDirectory(dir.c_str());
  LoadEnvironment(ENV_ProcessLookup);
  workingDir_ = PLAT_GetCurrentDir();
  if (workingDir_ != remembered)
    UI_Printf("\nChanged current directory to %s\n", workingDir_.c_str());
}

void CcppApp::SetConfigurationPath(const std::string &path) {
  configPath_ = path;
  std::string dir, base, ext;
  FILE_SplitPath(path, dir, base, ext);
  ChangeWorkingDirectory(dir);
  if (!path.empty())
    configPath_ = FILE_MakePath(PLAT_GetCurrentDir(), base, ext);
}

bool CcppApp::LoadConfiguration() {
  if (configPath_.empty()) {
    UI_MessageBox("!%s", "empty configuration name");
    return false;
  }
  if (!PLAT_IsRegularFile(configPath_)) {
    std::string failed = "Failed to load '" + configPath_ + "'";
    SetConfigurationPath("");
    configOptions_.clear();
    AddOptionsFromVariable();
    UI_MessageBox("!%s", failed.c_str());
    return false;
  }
  configOptions_ = Trim(PRF_GetString(configPath_, binding_.identifierName.c_str(), "Options", ""));
  AddOptionsFromVariable();
  return true;
}

int CcppApp::ApplyConfigOptions() {
  const char *stop = CMD_ScanOptions(configOptions_.c_str());
  if (!stop)
    return 1;
  std::string text = "Error during scanning of option \"" + FirstWord(stop) + "\". Deleting options.";
  configOptions_.clear();
  UI_MessageBox("%s", text.c_str());
  OPT_ResetAll();
  return 0;
}

int CcppApp::TakeCurrentOptions() {
  std::string s = Trim(OPT_BuildOptionString());
  OPT_ResetAll();
  if (s == configOptions_)
    return 0;
  configOptions_ = s;
  return 1;
}

int CcppApp::AddOptions(const std::string &text, const char *sourceName) {
  if (busy_) {
    configOptions_ += text;
    return 1;
  }
  if (!ApplyConfigOptions()) {
    OPT_ResetAll();
    return 0;
  }
  if (const char *stop = CMD_ScanOptions(text.c_str())) {
    std::string message = std::string("Error while adding ") + sourceName + " option \"" + FirstWord(stop) +
                          "\" to current ones. Ignoring additional options.";
    UI_MessageBox("%s", message.c_str());
    OPT_ResetAll();
    return 0;
  }
  std::string s = Trim(OPT_BuildOptionString());
  OPT_ResetAll();
  if (s == configOptions_)
    return 0;
  configOptions_ = s;
  UI_Printf("\nAdded %s options %s\n", sourceName, text.c_str());
  return 1;
}

int CcppApp::AddOptionsFromVariable() { return AddOptions(ReadOptionsVariable(), "default.env"); }
