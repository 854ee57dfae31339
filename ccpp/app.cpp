#include "ccpp/app.h"

#include "ccpp/help.h"
#include "ccpp/viewmode.h"
#include "platform/resources.h"
#include "platform/system.h"

std::string LoadToolText(int32_t id, const char *fallback) {
  const char *t = PLAT_LoadString(id);
  return t ? std::string(t) : std::string(fallback ? fallback : "");
}

std::string FirstOptionWord(const char *text) {
  std::string t = text ? text : "";
  size_t blank = t.find_first_of(" \t");
  return blank == std::string::npos ? t : t.substr(0, blank);
}

std::string FormatVersionLine(const std::string &format, int32_t buildNumber, const std::string &suffix) {
  std::string out;
  bool numberDone = false, suffixDone = false;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char next = format[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next == 'd' && !numberDone) {
      out += std::to_string(buildNumber);
      numberDone = true;
      ++i;
    } else if (next == 's' && !suffixDone) {
      out += suffix;
      suffixDone = true;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

CcppApp::CcppApp() : settings_(store_, editor_, save_), output_(*this) {
  recent_.assign(kRecentProjects, std::string());
  ConnectSettings();
}

CcppApp::~CcppApp() {
  if (started_)
    Exit();
  if (UI_GetSink() == &output_)
    UI_SetSink(nullptr);
}

template <typename F> auto CcppApp::Guarded(F &&call, decltype(call()) failed) -> decltype(call()) {
  if (!exceptionGuard_)
    return call();
  try {
    return call();
  } catch (...) {
    UI_FatalError(__FILE__, __LINE__);
    return failed;
  }
}

namespace {

// The first editor kind whose settings are filled in, -1 when none is; the current kind when it is filled in.
int ProposedEditorType(const EditorSettings &e) {
  bool anyDde = !e.ddeService.empty() || !e.ddeTopic.empty() || !e.ddeClient.empty();
  bool valid = (e.type == 0 && !e.globalExe.empty()) || (e.type == 1 && !e.localExe.empty()) ||
               (e.type == 2 && !e.commandLine.empty()) || (e.type == 3 && anyDde);
  if (valid)
    return e.type;
  return !e.globalExe.empty()     ? 0
         : !e.localExe.empty()    ? 1
         : !e.commandLine.empty() ? 2
         : anyDde                 ? 3
                                  : -1;
}

} // namespace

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

void CcppApp::ConnectSettings() {
  store_.gateOpen = [this](uint32_t bit) {
    switch (bit) {
    case SETTING_OPTIONS:
      return save_.options != 0;
    case SETTING_EDITOR:
      return save_.editor != 0;
    case SETTING_APPEARANCE:
      return save_.appearance != 0;
    default:
      return true;
    }
  };
  store_.updateModified = [this] {
    bool m = store_.SettingsModified(1) != 0;
    if (m != modified_) {
      modified_ = m;
      UpdateTitle();
    }
  };
  settings_.recentProject.afterLoad = [this] {
    for (size_t i = 0; i < kRecentProjects; ++i)
      recent_[i] = settings_.recentProject.value()[i];
    if (host_)
      host_->RecentListChanged();
  };
  settings_.recentProject.beforeSave = [this] {
    for (size_t i = 0; i < kRecentProjects; ++i)
      settings_.recentProject.Set(i, recent_[i]);
  };
  settings_.editorType.afterLoad = [this] {
    editor_.type = settings_.editorType.value();
    // A configuration in which this tool never chose an editor kind (one the tool-set shell wrote with the
    // project's editor) takes the editor it has without asking.
    if (!settings_.editorType.InFile()) {
      int proposed = ProposedEditorType(editor_);
      if (proposed >= 0) {
        editor_.type = proposed;
        settings_.editorType.Adopt(proposed);
      }
    }
    ValidateEditorType();
  };
  settings_.editorType.beforeSave = [this] { ValidateEditorType(); };
  settings_.options.afterLoad = [this] { configOptions_ = TrimBlanks(settings_.options.value()); };
  settings_.options.beforeSave = [this] { settings_.options.Set(TrimBlanks(configOptions_)); };
}


void CcppApp::ValidateEditorType() {
  if (!batch_ && !editorCheckOff_) {
    const EditorSettings &e = editor_;
    int proposed = ProposedEditorType(e);
    if (proposed >= 0 && proposed != e.type) {
      std::string question =
          std::string("Current Editor Setting is invalid. Change it to '") + EditorTypeName(proposed) + "' ?";
      if (UI_Ask(UiIcon::Question, UiButtons::YesNo, question) == UI_IDYES)
        editor_.type = proposed;
      else
        editorCheckOff_ = true;
    }
  }
  settings_.editorType.Set(editor_.type);
}

void CcppApp::SetHost(ShellHost *host) { host_ = host; }

// --- start-up and exit ------------------------------------------------------------------------------------

bool CcppApp::Start(ToolFiller filler, const std::string &programCommandLine) {
  UI_SetSink(&output_);
  store_.toolsProfile = RES_ToolsIniPath();
  store_.ResetSettings(0);
  FillBinding();
  VIEW_Reset();
  UI_SetShellOptions(VIEW_RegisterOptions);
  BindTool(binding_, filler);
  store_.section = binding_.identifierName;
  store_.LoadSettings(0);
  LoadEnvironment(ENV_ProcessLookup);
  workingDir_ = PLAT_GetCurrentDir();
  started_ = true;
  Guarded([this] { return binding_.initCommon(); }, 0);

  std::string project, prodError;
  CMD_ParseProd(programCommandLine.c_str(), rest_, project, prodError);
  bool linker = IsLinkerVariant();
  // The linker decides about its window first: a hidden batch run shows nothing at all.
  if (!prodError.empty() && !linker)
    UI_MessageBox("%s", prodError.c_str());
  batch_ = !rest_.empty();
  SetConfigurationPath(project);
  if (!configPath_.empty()) {
    LoadConfiguration();
  } else {
    store_.ResetSettings(1);
    AddOptionsFromVariable();
    settings_.options.SetStored(configOptions_);
    UpdateModified();
  }
  if (linker) {
    DecideWindowMode();
    if (!prodError.empty() && !(batch_ && windowMode_ == VIEW_HIDDEN))
      UI_MessageBox("%s", prodError.c_str());
  }
  return true;
}

void CcppApp::DecideWindowMode() {
  // These scans only find -View; what they print would repeat in the run, so it is not kept.
  size_t mark = collected_.size();
  windowMode_ = VIEW_DEFAULT;
  ApplyConfigOptions();
  if (ScanOptionText(rest_, "Command Line Options")) {
    windowMode_ = VIEW_DecideMode(VIEW_Value(), batch_);
  }
  OPT_ResetAll();
  if (collected_.size() > mark)
    collected_.resize(mark);
}

int CcppApp::Exit() {
  if (!started_)
    return exitCode_;
  started_ = false;
  UnloadEnvironment();
  // The tools profile is saved at every end, whatever the configuration's save flags say.
  std::string folder = PLAT_ParentPath(store_.toolsProfile);
  if (!folder.empty())
    PLAT_MakeDirectories(folder);
  store_.SaveSettings(0);
  Guarded(
      [this] {
        if (binding_.exitCommon)
          binding_.exitCommon(0);
        return 0;
      },
      0);
  UnbindTool();
  UI_SetShellOptions(nullptr);
  return exitCode_;
}

// --- output modes
// -------------------------------------------------------------------------------------------

void CcppApp::SetOutputMode(int mode) {
  outputMode_ = mode;
  if (mode != 1 && !collected_.empty()) {
    std::string text;
    text.swap(collected_);
    output_.Write(text);
    output_.Pump();
  }
  // A title change held back while the output was collected shows now.
  if (mode == 0)
    UpdateTitle();
}

void CcppApp::OutputText(std::string_view text) {
  output_.Write(text);
  output_.Pump();
}

// --- the compile task
// -----------------------------------------------------------------------------------------

int CcppApp::StartCompileTask(const std::string &text, int keep) {
  if (busy_) {
    Refuse("Can not start the compile task twice");
    return -1;
  }
  if (host_)
    host_->SetBusy(true);
  std::string remembered = PLAT_GetCurrentDir();
  ChangeDirectory(workingDir_.c_str());
  if (host_)
    host_->ProcessIdle();
  busy_ = true;
  std::string command = text + " " + configOptions_;
  if (outputMode_ == 0)
    UI_Printf("Commmand Line '%s'\n", command.c_str());
  int batchFlag = (outputMode_ == 1 || batch_) ? 1 : 0;
  int result = Guarded([&] { return binding_.runCommandLine(command.c_str(), batchFlag, keep); }, -1);
  busy_ = false;
  ChangeDirectory(remembered.c_str());
  if (host_) {
    host_->SetBusy(false);
    // A request to end the program that came during the run is carried out now.
    if (quitPending_) {
      quitPending_ = false;
      host_->CloseMainWindow();
    }
  }
  return result;
}

int CcppApp::StopTask() {
  if (!busy_)
    return 0;
  int answer = 0;
  if (binding_.stopTask)
    answer = Guarded([this] { return binding_.stopTask(this); }, 0);
  if (answer == 0)
    UI_MessageBox("!%s", "cannot stop");
  return answer;
}

bool CcppApp::QueryClose() {
  if (!busy_)
    return true;
  if (StopTask() != 0)
    exitCode_ = 1;
  else
    UI_MessageBox("!%s", "Unable to interrupt");
  quitPending_ = true;
  return false;
}

// --- commands
// -------------------------------------------------------------------------------------------------

bool CcppApp::IsCommandEnabled(uint32_t id) const {
  switch (id) {
  case CMD_STANDARD_TYPES:
    return !busy_ && binding_.stdTypesCallback;
  case CMD_SLIDERS:
    return !busy_ && binding_.sliderCallback;
  case CMD_MESSAGES:
    return !busy_ && binding_.messagesEnabled;
  case CMD_OPTIONS:
  case CMD_BUILD_FILE:
  case CMD_CONFIGURATION_SHEET:
  case CMD_RUN_COMMAND_LINE:
    return !busy_;
  case CMD_STOP:
    return busy_ && binding_.stopTask;
  default:
    return true;
  }
}

void CcppApp::OnBuildFile() {
  if (!host_)
    return;
  FileDialogSpec spec{binding_.fileDialogTitle, binding_.fileFilter, binding_.shortName, "", false};
  std::string path;
  if (!host_->FileDialog(spec, path))
    return;
  // Quoted like a dropped file, so that a path with a blank stays one word.
  if (path.find(' ') != std::string::npos && path.front() != '"' && path.back() != '"')
    path = "\"" + path + "\"";
  StartCompileTask(path, 0);
}

void CcppApp::OnAbout() {
  if (!host_)
    return;
  int saved = outputMode_;
  host_->BeginAbout(FormatVersionLine(binding_.versionFormat, binding_.buildNumber, binding_.versionSuffix),
                    RES_NoticeText());
  if (busy_) {
    host_->AppendAboutText("Version information not available during a working period");
  } else {
    SetOutputMode(2);
    StartCompileTask("-V", 1);
  }
  host_->RunAbout();
  SetOutputMode(saved);
  host_->EndAbout();
}

void CcppApp::OnDevelopmentMode() {
  int answer = UI_Ask(UiIcon::Question, UiButtons::YesNoCancel, "Enable Developpement Mode");
  if (answer == UI_IDYES) {
    developmentMode_ = true;
    exceptionGuard_ = false;
  } else if (answer == UI_IDNO) {
    developmentMode_ = false;
    exceptionGuard_ = true;
  }
}

void CcppApp::OnTipOfTheDay(uint32_t id) {
  if (!binding_.tipsFile.empty()) {
    if (host_)
      host_->RunTipOfTheDay(false);
  } else if (id == CMD_HELP_TIP_STARTUP) {
    for (int i = 0; i < 3; ++i)
      PLAT_Beep();
  }
}

void CcppApp::WinHelp(uint32_t context, int command) {
  if (binding_.helpAvailable)
    HELP_Request(command, context);
}
