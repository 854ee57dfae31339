/*
 * Carries a working ShellConfig from loading through editing to writing, with the user's answers
 * coming in through ShellUi and ConfigDialogs. The constructor, Open and New fill config from a
 * project's files or from defaults, and Change lends it to the property sheet. ShowSummary turns
 * config into display texts and refreshes editorKind on the way, so Open calls it before testing
 * editorKind. The two changed flags add up over several sheets until Ok has written the matching
 * file. New saves its files at once, without waiting for Ok.
 */
#include "shell/configdialog.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "debugger/base/sysdep.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "shell/editorproject.h"
#include "shell/services.h"

namespace {

const char kGenerate[] = "Clicking 'OK' will generate the file";

// A byte-for-byte copy; a source that cannot be opened is skipped, and so is a target that is the source
// itself (a new project in the current project's own directory), which opening for writing would empty.
void CopyFile(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  if (!in || !PLAT_IsRegularFile(from))
    return;
  std::error_code ec;
  if (std::filesystem::equivalent(from, to, ec))
    return;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

bool Readable(const std::string &path) {
  std::ifstream in(path);
  return in && PLAT_IsRegularFile(path);
}

} // namespace

void ProjectDirModel::Browse(ShellUi &ui) {
  if (auto chosen = ui.ChooseDirectory("New Directory", directory))
    directory = StripTrailingSeparator(*chosen);
}

bool ProjectDirModel::Ok(ShellUi &ui) {
  if (directory.empty()) {
    ui.Message("Please, set a Project Directory.", "WARNING", MsgIcon::Warning);
    return false;
  }
  // Entering the directory is tried first because CreateDirectoryPath answers 0 for a path that
  // already exists. A directory created here is not entered; New sets the working directory
  // itself.
  if (PLAT_ChangeDir(directory) || CreateDirectoryPath(directory))
    return true;
  ui.Message("Cannot create this directory.", "WARNING", MsgIcon::Warning);
  return false;
}

ConfigurationController::ConfigurationController(const ShellConfig &current, ShellUi &ui,
                                                 ConfigDialogs &dialogs)
    : ui_(ui), dialogs_(dialogs) {
  config.CopyFrom(current);
  editorKind = EditorKindFromName(config.editorName, EDITOR_NONE);
  // The copy is read again from its directory's files, which may have changed since the window read them.
  if (!config.projectDir.empty()) {
    config.Load(EnvFileOf(config.projectDir), IniFileOf(config.projectDir));
    std::string dir = StripTrailingSeparator(config.projectDir);
    ShowSummary(&dir);
    summary.changeEnabled = true;
  } else {
    ShowSummary(nullptr);
  }
}

// Null means no project directory: the texts become placeholders, while changeEnabled and
// editorKind stay as they were. Otherwise the texts come from config, except the environment line,
// which looks at the disk.
void ConfigurationController::ShowSummary(const std::string *dir) {
  if (!dir) {
    summary.name = summary.enforce = summary.environment = summary.editor = summary.editorFile = "---";
    summary.directory = "no project directory has been selected";
    return;
  }
  auto orNotDefined = [](const std::optional<std::string> &text) {
    return text && !text->empty() ? *text : std::string("not defined");
  };
  summary.name = orNotDefined(config.projectName);
  summary.directory = *dir;
  summary.enforce = config.enforceProjectDir ? "Yes" : "No";
  summary.environment = Readable(EnvFileOf(*dir)) ? "DEFAULT.ENV" : "doesn't exist";
  editorKind = EditorKindFromName(config.editorName, editorKind);
  summary.editor = orNotDefined(config.editorName);
  summary.editorFile = orNotDefined(config.editorFile);
}

void ConfigurationController::Open() {
  auto chosen = ui_.ChooseDirectory("Select Directory", config.projectDir);
  if (!chosen)
    return;
  config.projectDir = *chosen;
  config.projectIni = IniFileOf(*chosen);
  config.Load(EnvFileOf(*chosen), config.projectIni);
  summary.changeEnabled = true;
  config.projectDir = StripTrailingSeparator(config.projectDir);
  ShowSummary(&config.projectDir);
  SD_SetWorkingDirectory(config.projectDir.c_str());
  if (editorKind == EDITOR_WINEDIT)
    WriteEditorProject(config, editorKind, config.projectDir);
}

void ConfigurationController::New() {
  ProjectDirModel dialog{config.projectDir};
  if (!dialogs_.RunProjectDir(dialog))
    return;
  // Kept because config is reset before PATH_GEN is moved from the old directory to the new one.
  std::string oldDir = config.projectDir;
  std::string newDir = dialog.directory;
  if (dialog.fromCurrent)
    for (const char *name : {"project.ini", "reset.cmd", "startup.cmd"}) {
      std::string source = PLAT_FindFixedName(oldDir, name);
      if (!source.empty())
        CopyFile(source, JoinPath(newDir, name));
    }

  int enforce = config.enforceProjectDir;
  config = ShellConfig();
  config.enforceProjectDir = enforce;
  config.projectDir = newDir;
  config.projectIni = IniFileOf(newDir);
  if (dialog.fromCurrent) {
    std::string current = CurrentProjectDir(nullptr);
    if (!current.empty()) {
      config.Load(EnvFileOf(current), IniFileOf(current));
      if (config.paths[PATH_GEN])
        config.paths[PATH_GEN] = ReplaceDirectoryInPath(*config.paths[PATH_GEN], oldDir, newDir);
    }
  } else {
    config.editorName = "None";
    config.projectName = "New Project";
    config.enforceProjectDir = 0;
    config.paths[PATH_GEN] = newDir;
  }
  config.Save(EnvFileOf(newDir), config.projectIni);

  summary.changeEnabled = true;
  // These texts stand until the sheet opened below is accepted, as Change calls ShowSummary only
  // on OK. Cancelling that sheet does not undo the new project, whose files were saved above.
  summary.editorFile = summary.environment = kGenerate;
  summary.directory = newDir;
  SD_SetWorkingDirectory(newDir.c_str());
  if (!dialog.fromCurrent)
    config.Load(EnvFileOf(newDir), config.projectIni);
  Change("New Configuration");
}

// Edits reach config only through TakeBack after OK. The flags are joined with OR, so a later
// sheet without changes cannot clear what an earlier one set.
void ConfigurationController::Change(const char *caption) {
  CurrentConf sheet;
  sheet.caption = caption;
  sheet.Fill(config, editorKind);
  if (dialogs_.RunSheet(sheet)) {
    sheet.TakeBack(config, editorKind);
    editorFileChanged = editorFileChanged || sheet.tools.builtInChanged;
    std::string dir = StripTrailingSeparator(config.projectDir);
    ShowSummary(&dir);
  }
  SD_SetWorkingDirectory(config.projectDir.c_str());
  environmentChanged = environmentChanged || sheet.AnyChanged();
  editorFileChanged = editorFileChanged || sheet.project.nameChanged || sheet.editor.projectFileChanged;
}

// The stages are not rolled back: when the last question is not answered with Yes, the ini file,
// editor file and recent list are already done. environmentChanged then stays set, so the next OK
// asks again.
bool ConfigurationController::Ok() {
  const std::string &dir = config.projectDir;
  std::string ini = ShellIniPath();
  // At most one of the two keys holds the directory. With enforceProjectDir set and dir /work/a,
  // DefaultDir becomes /work/a and WorkDir is emptied; without it the two swap.
  PRF_WriteString(ini, "Options", "DefaultDir", config.enforceProjectDir ? dir.c_str() : "");
  PRF_WriteString(ini, "WorkingDirectory", "WorkDir", config.enforceProjectDir ? "" : dir.c_str());
  // Without a project directory there is nothing to keep in it and nothing to remember.
  if (dir.empty())
    return true;

  std::string editorFile = JoinPath(dir, config.editorFile.value_or(std::string()));
  bool exists = PLAT_IsRegularFile(editorFile);
  // A missing editor file is written without asking. An existing one is written only after a
  // change and a Yes; a No leaves editorFileChanged set and goes on.
  if (!exists ||
      (editorFileChanged &&
       ui_.Message("Do you want to save the editor configuration file ?\nFollowing file will be updated:\n" +
                       editorFile + "\n",
                   "EDITOR", MsgIcon::Question, true) == MSG_YES)) {
    WriteEditorProject(config, editorKind, dir);
    editorFileChanged = false;
  }

  UpdateRecentProjects(dir);

  if (environmentChanged) {
    std::string iniPath = IniFileOf(dir), envPath = EnvFileOf(dir);
    if (ui_.Message(
            "Do you want to save the environment configuration ?\nFollowing files will be updated:\n" +
                iniPath + "\n" + envPath + "\n",
            "ENVIRONMENT", MsgIcon::Question, true) != MSG_YES)
      return false;
    config.Save(envPath, iniPath);
    environmentChanged = false;
  }
  return true;
}

// An existing directory gives 0, since the last level must be created by this call. For /a/b/c/d
// where only /a exists, the first loop fails on /a/b/c and succeeds on /a/b, then the second makes
// /a/b/c and finally the full path. Levels created before a later failure are left in place.
int CreateDirectoryPath(const std::string &path) {
  std::string p = PLAT_NativePath(path);
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  if (mkdir(p.c_str(), 0777) == 0)
    return 1;
  // Go back to the deepest part that can be created, then create the rest level by level.
  size_t cut = p.size();
  for (;;) {
    cut = p.rfind('/', cut - 1);
    if (cut == std::string::npos || cut == 0)
      return 0;
    if (mkdir(p.substr(0, cut).c_str(), 0777) == 0)
      break;
  }
  for (;;) {
    size_t next = p.find('/', cut + 1);
    if (next == std::string::npos)
      return mkdir(p.c_str(), 0777) == 0 ? 1 : 0;
    if (mkdir(p.substr(0, next).c_str(), 0777) != 0)
      return 0;
    cut = next;
  }
}
