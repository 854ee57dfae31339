// Configurations: the configuration file and its directory, the title and the modified mark, the
// configuration commands, and the configuration's option text with the option dialogs.
#include "ccpp/app.h"

#include "platform/system.h"

namespace {

constexpr const char *kConfigFilter = "Config files (*.ini)|*.ini|All files (*.*)|*.*||";
constexpr const char *kNotDuringRun = "not possible during a compilation";

} // namespace

// --- path, directory, title -------------------------------------------------------------------------------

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
  store_.configuration = configPath_;
  UpdateTitle();
}

std::string CcppApp::GetTitleText() const {
  std::string title =
      binding_.displayName + "  " + (configPath_.empty() ? "Default Configuration" : configPath_);
  if (modified_)
    title += " *";
  return title;
}

void CcppApp::UpdateTitle() {
  if (outputMode_ != 0 || !host_ || !host_->HasMainWindow())
    return;
  host_->SetTitle(GetTitleText());
}

void CcppApp::UpdateModified() { store_.RecomputeModified(); }

// --- recent configurations --------------------------------------------------------------------------------

void CcppApp::AddToRecent(const std::string &path) {
  if (path.empty())
    return;
  std::vector<std::string> list{path};
  for (const std::string &entry : recent_)
    if (!entry.empty() && entry != path)
      list.push_back(entry);
  list.resize(kRecentProjects);
  recent_ = list;
  if (host_)
    host_->RecentListChanged();
}

std::string CcppApp::RecentDisplayName(size_t index) const {
  if (index >= recent_.size() || recent_[index].empty())
    return std::string();
  // At most 30 characters: the root, "...", and as many of the last parts as fit; at least the name.
  constexpr size_t kWidth = 30;
  const std::string &path = recent_[index];
  std::string shown = path;
  if (path.size() > kWidth) {
    size_t cut = path.find_last_of('/');
    std::string tail = cut == std::string::npos ? path : path.substr(cut);
    shown = cut == std::string::npos ? path : path.substr(cut + 1);
    while (cut != std::string::npos && cut > 0) {
      size_t previous = path.find_last_of('/', cut - 1);
      if (previous == std::string::npos || previous == 0)
        break;
      std::string longer = path.substr(previous);
      if (longer.size() + 4 > kWidth)
        break;
      tail = longer;
      cut = previous;
    }
    if (tail.size() + 4 <= kWidth)
      shown = "/..." + tail;
  }
  std::string escaped;
  for (char c : shown) {
    if (c == '&')
      escaped += '&';
    escaped += c;
  }
  return '&' + std::to_string(index + 1) + ' ' + escaped;
}

// --- load and save ----------------------------------------------------------------------------------------

bool CcppApp::LoadConfiguration() {
  if (configPath_.empty()) {
    UI_MessageBox("!%s", "empty configuration name");
    return false;
  }
  bool loaded = store_.LoadSettings(1) != 0;
  if (loaded) {
    AddToRecent(configPath_);
    AddOptionsFromVariable();
  } else {
    std::string failed = "Failed to load '" + configPath_ + "'";
    SetConfigurationPath("");
    ResetToDefaultConfiguration();
    UI_MessageBox("!%s", failed.c_str());
  }
  UpdateModified();
  return loaded;
}

bool CcppApp::SaveConfiguration() {
  if (configPath_.empty()) {
    UI_MessageBox("!%s", "empty configuration name");
    return false;
  }
  AddOptionsFromVariable();
  bool saved = store_.SaveSettings(1) != 0;
  if (saved)
    AddToRecent(configPath_);
  else
    UI_MessageBox("!Failed to save '%s'", configPath_.c_str());
  UpdateModified();
  return saved;
}

void CcppApp::ResetToDefaultConfiguration() {
  store_.ResetSettings(1);
  AddOptionsFromVariable();
  settings_.options.SetStored(configOptions_);
  UpdateModified();
}

bool CcppApp::SaveQuestion() {
  if (!modified_)
    return true;
  int answer = UI_Ask(UiIcon::Question, UiButtons::YesNoCancel, "Save current configuration");
  if (answer == UI_IDCANCEL)
    return false;
  if (answer == UI_IDYES)
    OnSaveConfiguration();
  return true;
}

// New, load, recent and opening a configuration would drop the environment the running task works with.
bool CcppApp::RefusedDuringRun() {
  if (!busy_)
    return false;
  Refuse(kNotDuringRun);
  return true;
}

// A command refused during a run says so in the status bar.
void CcppApp::Refuse(const char *text) {
  if (outputMode_ == 0 && host_ && host_->HasMainWindow())
    host_->ShowRefusal(text);
}

void CcppApp::OnNewConfiguration() {
  if (RefusedDuringRun() || !SaveQuestion())
    return;
  SetConfigurationPath("");
  ResetToDefaultConfiguration();
}

void CcppApp::OnLoadConfiguration() {
  if (RefusedDuringRun() || !SaveQuestion() || !host_)
    return;
  FileDialogSpec spec{"Loading configuration", kConfigFilter, "ini", "project.ini", false};
  std::string path;
  if (!host_->FileDialog(spec, path))
    return;
  SetConfigurationPath(path);
  LoadConfiguration();
}

void CcppApp::OnSaveConfiguration() {
  if (configPath_.empty())
    SaveAs();
  else
    SaveConfiguration();
}

void CcppApp::OnSaveConfigurationAs() { SaveAs(); }

void CcppApp::SaveAs() {
  if (!host_)
    return;
  FileDialogSpec spec{"Saving Configuration as...", kConfigFilter, "ini", "project.ini", true};
  std::string path;
  if (!host_->FileDialog(spec, path))
    return;
  AddToRecent(path);
  SetConfigurationPath(path);
  AddOptionsFromVariable();
  if (store_.SaveSettings(1))
    AddToRecent(configPath_);
  else
    UI_MessageBox("!Failed to save '%s'", configPath_.c_str());
  UpdateModified();
}

void CcppApp::OnRecentConfiguration(size_t index) {
  if (index >= recent_.size() || recent_[index].empty())
    return;
  // A copy: the save question may reorder the list.
  std::string path = recent_[index];
  if (RefusedDuringRun() || !SaveQuestion())
    return;
  SetConfigurationPath(path);
  LoadConfiguration();
}

void CcppApp::OnConfigurationSheet() {
  if (!host_)
    return;
  ConfigurationSheetData data{editor_, save_};
  if (!host_->RunConfigurationSheet(data))
    return;
  editor_ = data.editor;
  save_ = data.save;
  UpdateModified();
}

void CcppApp::SaveWithFlags(const SaveFlags &flags, bool saveAs) {
  SaveFlags kept = save_;
  save_ = flags;
  if (saveAs)
    OnSaveConfigurationAs();
  else
    OnSaveConfiguration();
  save_ = kept;
}

void CcppApp::OpenDocumentFile(const std::string &name) {
  size_t dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
  if (PLAT_EqualNoCase(ext, "INI")) {
    if (RefusedDuringRun() || !SaveQuestion())
      return;
    SetConfigurationPath(name);
    LoadConfiguration();
    return;
  }
  std::string file = name;
  if (file.find(' ') != std::string::npos && file.front() != '"' && file.back() != '"')
    file = "\"" + file + "\"";
  StartCompileTask(file, 0);
}

void CcppApp::SaveOnExit() {
  if (save_.onExit && !batch_)
    OnSaveConfiguration();
}

// --- the option text --------------------------------------------------------------------------------------

int CcppApp::ScanOptionText(const std::string &text, const char *sourceName) {
  const char *stop = CMD_ScanOptions(text.c_str());
  if (!stop)
    return 1;
  std::string message =
      "Error during scanning of option \"" + FirstOptionWord(stop) + "\" from " + sourceName;
  UI_Ask(UiIcon::Error, UiButtons::Ok, message);
  return 0;
}

// An option word that does not scan (left by an older tool, or typed into the configuration file) is taken
// out of the option text with a message naming it, and the rest is scanned again: one word does not cost
// the user every other option. The text that is left always scans, so the answer is 1.
int CcppApp::ApplyConfigOptions() {
  std::string text = configOptions_;
  std::string told;
  while (const char *stop = CMD_ScanOptions(text.c_str())) {
    std::string word = FirstOptionWord(stop);
    size_t at = static_cast<size_t>(stop - text.c_str());
    if (!told.empty())
      told += '\n';
    told += "Error during scanning of option \"" + word + "\"" +
            (IsLinkerVariant() ? " from Current Options" : "") + ". Deleting this option.";
    std::string before = TrimBlanks(text.substr(0, at));
    std::string after = TrimBlanks(text.substr(at + word.size()));
    text = before.empty() || after.empty() ? before + after : before + " " + after;
    // The options before the word were applied: the next scan starts from the defaults again.
    OPT_ResetAll();
  }
  if (told.empty())
    return 1;
  configOptions_ = text;
  UpdateModified();
  UI_Ask(UiIcon::Error, UiButtons::Ok, told);
  return 1;
}

int CcppApp::TakeCurrentOptions() {
  std::string s = TrimBlanks(OPT_BuildOptionString());
  OPT_ResetAll();
  if (s == configOptions_)
    return 0;
  configOptions_ = s;
  UpdateModified();
  return 1;
}

int CcppApp::AddOptions(const std::string &text, const char *sourceName) {
  if (busy_) {
    Refuse("Can not check new options during a compilation");
    // Joined unchecked; a blank keeps the last word of the one and the first of the other apart.
    if (!configOptions_.empty() && !text.empty())
      configOptions_ += ' ';
    configOptions_ += text;
    UpdateModified();
    return 1;
  }
  int saved = outputMode_;
  SetOutputMode(1);
  int taken = 0;
  bool current = ApplyConfigOptions() != 0;
  bool added = false;
  if (current) {
    if (IsLinkerVariant()) {
      added = ScanOptionText(text, sourceName) != 0;
    } else if (const char *stop = CMD_ScanOptions(text.c_str())) {
      std::string message = std::string("Error while adding ") + sourceName + " option \"" +
                            FirstOptionWord(stop) + "\" to current ones. Ignoring additional options.";
      UI_Ask(UiIcon::Error, UiButtons::Ok, message);
    } else {
      added = true;
    }
  }
  if (added) {
    std::string s = TrimBlanks(OPT_BuildOptionString());
    OPT_ResetAll();
    if (s != configOptions_) {
      configOptions_ = s;
      UpdateModified();
      SetOutputMode(saved);
      // A blank text only wrote the configuration's own options back in the tool's order (or without the
      // words that did not scan): nothing was added to tell.
      if (!TrimBlanks(text).empty())
        UI_Printf("\nAdded %s options %s\n", sourceName, text.c_str());
      taken = 1;
    }
  } else {
    OPT_ResetAll();
  }
  SetOutputMode(saved);
  return taken;
}

int CcppApp::AddOptionsFromVariable() { return AddOptions(ReadOptionsVariable(), "default.env"); }

// --- the option dialogs -----------------------------------------------------------------------------------

int CcppApp::RunOptionDialog(bool (ShellHost::*dialog)()) {
  if (RefusedDuringRun() || !host_)
    return 0;
  OPT_ResetAll();
  if (IsLinkerVariant()) {
    // The linker resets all options after the dialog, whatever its answer.
    ApplyConfigOptions();
    bool ok = (host_->*dialog)();
    if (ok)
      TakeCurrentOptions();
    OPT_ResetAll();
    return ok;
  }
  ApplyConfigOptions();
  bool ok = (host_->*dialog)();
  if (ok)
    TakeCurrentOptions();
  else
    OPT_ResetAll();
  return ok;
}

void CcppApp::OnOptions() { RunOptionDialog(&ShellHost::RunOptionSheet); }

void CcppApp::OnMessages() { RunOptionDialog(&ShellHost::RunMessageSheet); }

void CcppApp::OnStandardTypes() { RunCallbackDialog(binding_.stdTypesCallback); }

void CcppApp::OnSliders() { RunCallbackDialog(binding_.sliderCallback); }

// The dialogs a kernel may bring; none of the tools has one.
void CcppApp::RunCallbackDialog(void (*callback)()) {
  if (!callback) {
    UI_MessageBox("!%s", "dialog not available");
    return;
  }
  if (RefusedDuringRun())
    return;
  OPT_ResetAll();
  ApplyConfigOptions();
  callback();
  TakeCurrentOptions();
}
