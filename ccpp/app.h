// The shell application of a build tool: binding the kernel, start-up and exit, the compile task, the
// output modes, the configuration and its option text, and the commands of the application. A batch run
// uses it alone; a window attaches itself as the ShellHost and shows what the application decides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "COMMON/topcom.h"
#include "ccpp/output.h"
#include "ccpp/settings.h"

// Command ids of the menus, the tool bar and the accelerators.
enum : uint32_t {
  CMD_HELP_TIP_STARTUP = 111,
  CMD_DEVELOPMENT_MODE = 168,
  CMD_BUILD_FILE = 32771,
  CMD_OPTIONS = 32773,
  CMD_SLIDERS = 32774,
  CMD_STANDARD_TYPES = 32775,
  CMD_TIP_OF_THE_DAY = 32776,
  CMD_CLEAR_LOG = 32778,
  CMD_CHANGE_FONT = 32780,
  CMD_MESSAGES = 32782,
  CMD_LOAD_CONFIGURATION = 32783,
  CMD_SAVE_CONFIGURATION = 32784,
  CMD_SAVE_CONFIGURATION_AS = 32785,
  CMD_NEW_CONFIGURATION = 32786,
  CMD_CONFIGURATION_SHEET = 32788,
  CMD_STOP = 32789,
  CMD_COMMAND_LINE_BOX = 32793,
  CMD_RUN_COMMAND_LINE = 32794,
  CMD_CONTEXT_HELP_ON_MESSAGE = 32795,
  CMD_MAIN_HELP = 32797,
  CMD_OPEN_FILE = 32798,
  CMD_COPY_LINE = 32801,
  CMD_MOVE_TO_DISABLED = 32807,
  CMD_MOVE_TO_INFORMATION = 32808,
  CMD_MOVE_TO_WARNING = 32809,
  CMD_MOVE_TO_ERROR = 32810,
  CMD_MOVE_TO_DEFAULT = 32811,
  CMD_FOCUS_COMMAND_LINE = 32812,
  CMD_FILE_NEW = 57600,
  CMD_FILE_OPEN = 57601,
  CMD_RECENT_FIRST = 57616,
  CMD_RECENT_LAST = 57620,
  CMD_EDIT_COPY = 57634,
  CMD_EDIT_CUT = 57635,
  CMD_EDIT_PASTE = 57637,
  CMD_EDIT_UNDO = 57643,
  CMD_ABOUT = 57664,
  CMD_EXIT = 57665,
  CMD_HELP_TOPICS = 57667,
  CMD_CONTEXT_HELP = 57669,
  CMD_HELP = 57670,
  CMD_DEFAULT_HELP = 57671,
  CMD_VIEW_TOOLBAR = 59392,
  CMD_VIEW_STATUSBAR = 59393,
};

// A file dialog as the application asks for it.
struct FileDialogSpec {
  std::string title;
  std::string filter; // "description|pattern|...||"
  std::string defaultExtension;
  std::string initialName;
  bool save = false; // save dialog (asks before overwriting); else open dialog (existing files only)
};

// What the configuration sheet edits: copies of the application's values.
struct ConfigurationSheetData {
  EditorSettings editor;
  SaveFlags save;
};

// The window's side of the application: the log, the status bar, the title, the dialogs and the message
// pump. Absent in batch runs.
class ShellHost {
public:
  virtual ~ShellHost() = default;
  // Output.
  virtual void AppendLog(std::string_view text) = 0;
  virtual void PushMessageContext(const UiMessageContext &context) = 0;
  virtual void PopMessageContext() = 0;
  virtual void AppendAboutText(std::string_view text) = 0;
  virtual int MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) = 0;
  // Status bar pane 0: the text with the bar's busy flag; an idle message shows only while the bar is not
  // busy; a refusal during a run shows whatever the bar holds.
  virtual void SetStatus(std::string_view text, int busy) = 0;
  virtual void SetIdleMessage(std::string_view text) = 0;
  virtual void ShowRefusal(std::string_view text) = 0;
  // Lets the window handle what waits (painting, input, commands).
  virtual void Pump() = 0;
  virtual void ProcessIdle() = 0;
  // Main window.
  virtual bool HasMainWindow() const = 0;
  virtual void SetTitle(const std::string &title) = 0;
  virtual void SetBusy(bool busy) = 0;
  virtual void CloseMainWindow() = 0;
  virtual void RecentListChanged() = 0;
  // Dialogs; each answers true on OK.
  virtual bool FileDialog(const FileDialogSpec &spec, std::string &path) = 0;
  virtual bool RunOptionSheet() = 0;
  virtual bool RunMessageSheet() = 0;
  virtual bool RunConfigurationSheet(ConfigurationSheetData &data) = 0;
  // The About box: created with its two lines, filled through AppendAboutText, run, then closed.
  virtual void BeginAbout(const std::string &versionLine, const std::string &notice) = 0;
  virtual void RunAbout() = 0;
  virtual void EndAbout() = 0;
  virtual void RunTipOfTheDay(bool atStartUp) = 0;
};

class CcppApp {
public:
  CcppApp();
  ~CcppApp();
  CcppApp(const CcppApp &) = delete;
  CcppApp &operator=(const CcppApp &) = delete;

  // Start-up up to the window: settings, binding, environment, the common services, -Prod= and the
  // configuration (for the linker also the -View decision). Returns false when start-up cannot go on.
  bool Start(ToolFiller filler, const std::string &programCommandLine);
  // Ends the program: drops the environment, saves the tools profile, stops the common services.
  // Returns the exit code.
  int Exit();

  // Runs one command line (the configuration's options appended); -1 when a task already runs.
  int StartCompileTask(const std::string &text, int keep);
  int StopTask();
  // A request to end the program. During a run it is remembered and carried out when the run ends;
  // answers whether the window may close now.
  bool QueryClose();

  // Output modes: 0 log, 1 collect, 2 About text. Leaving mode 1 sends the collected text to the new sink.
  int outputMode() const { return outputMode_; }
  void SetOutputMode(int mode);
  // Sends a text to the current sink and lets the window handle what waits.
  void OutputText(std::string_view text);
  // Adds to the collected text (output mode 1).
  void Collect(std::string_view text) { collected_ += text; }
  const std::string &collectedText() const { return collected_; }

  void SetHost(ShellHost *host);
  ShellHost *host() const { return host_; }

  // The configuration.
  void SetConfigurationPath(const std::string &path);
  void ChangeWorkingDirectory(const std::string &dir);
  std::string GetTitleText() const;
  void UpdateTitle();
  void UpdateModified();
  bool LoadConfiguration();
  bool SaveConfiguration();
  int ApplyConfigOptions();
  int TakeCurrentOptions();
  int AddOptions(const std::string &text, const char *sourceName);
  int AddOptionsFromVariable();
  // Loads a configuration file or builds any other file.
  void OpenDocumentFile(const std::string &name);
  // Saved when the window closes (SaveOnExit, never in batch runs).
  void SaveOnExit();

  // Commands of the application.
  bool IsCommandEnabled(uint32_t id) const;
  void OnBuildFile();
  void OnNewConfiguration();
  void OnLoadConfiguration();
  void OnSaveConfiguration();
  void OnSaveConfigurationAs();
  void OnRecentConfiguration(size_t index);
  void OnConfigurationSheet();
  // Saving from the configuration sheet: the given save flags hold for this one save only.
  void SaveWithFlags(const SaveFlags &flags, bool saveAs);
  void OnOptions();
  void OnMessages();
  void OnStandardTypes();
  void OnSliders();
  void OnAbout();
  void OnDevelopmentMode();
  void OnTipOfTheDay(uint32_t id);
  // Passes a help request on when the tool has help.
  void WinHelp(uint32_t context, int command);

  // The recent configurations, most recent first, as the File menu shows them.
  const std::vector<std::string> &recentConfigurations() const { return recent_; }
  void AddToRecent(const std::string &path);
  std::string RecentDisplayName(size_t index) const;

  ShellBinding &binding() { return binding_; }
  const ShellBinding &binding() const { return binding_; }
  ShellSettings &settings() { return settings_; }
  SettingsStore &store() { return store_; }
  EditorSettings &editor() { return editor_; }
  SaveFlags &saveFlags() { return save_; }
  bool batch() const { return batch_; }
  const std::string &rest() const { return rest_; }
  const std::string &configurationPath() const { return configPath_; }
  const std::string &configurationOptions() const { return configOptions_; }
  void setConfigurationOptions(const std::string &text) { configOptions_ = text; }
  const std::string &workingDirectory() const { return workingDir_; }
  bool modified() const { return modified_; }
  int exitCode() const { return exitCode_; }
  void setExitCode(int code) { exitCode_ = code; }
  bool busy() const { return busy_; }
  bool developmentMode() const { return developmentMode_; }
  // The window mode decided at start-up (linker: 0 to 5 from -View; the assemblers: 0).
  int windowMode() const { return windowMode_; }

private:
  void FillBinding();
  void ConnectSettings();
  void ValidateEditorType();
  bool SaveQuestion();
  bool RefusedDuringRun();
  void Refuse(const char *text);
  void RunCallbackDialog(void (*callback)());
  void ResetToDefaultConfiguration();
  void SaveAs();
  void DecideWindowMode();
  int ScanOptionText(const std::string &text, const char *sourceName);
  int RunOptionDialog(bool (ShellHost::*dialog)());
  template <typename F> auto Guarded(F &&call, decltype(call()) failed) -> decltype(call());

  ShellBinding binding_{};
  EditorSettings editor_;
  SaveFlags save_;
  SettingsStore store_;
  ShellSettings settings_;
  ShellOutput output_;
  ShellHost *host_ = nullptr;

  std::string configPath_;
  std::string configOptions_;
  std::string workingDir_;
  std::string rest_;
  std::vector<std::string> recent_;
  std::string collected_;
  int outputMode_ = 1;
  bool batch_ = false;
  bool busy_ = false;
  bool started_ = false;
  bool modified_ = false;
  bool quitPending_ = false;
  bool developmentMode_ = false;
  bool exceptionGuard_ = true;
  bool editorCheckOff_ = false;
  int windowMode_ = 0;
  int exitCode_ = 0;
};

// The texts of the string table with their defaults.
std::string LoadToolText(int32_t id, const char *fallback);

// The About box's version line: the tool's version format with its build number (%d) and version suffix
// (%s), filled in without using the format as a printf format.
std::string FormatVersionLine(const std::string &format, int32_t buildNumber, const std::string &suffix);

// The text of an option word up to its first blank.
std::string FirstOptionWord(const char *text);
