/*
 * Holds the window's decisions apart from its widgets: messages go out through ShellUi and
 * programs start through ProcessStarter. A ShellConfig feeds both the button list and the start
 * functions, and StartTool takes an index into the same tool list that BuildButtonSpecs walks.
 * Programs that ended come back as EndedProgram records, which ReportFailures turns into message
 * boxes. The window position, the notice flag and the current project are kept in profile files,
 * and SwitchToRecent reloads the shared configuration from the files of another project.
 */
#include "shell/frame.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "debugger/base/files.h"
#include "debugger/base/sysdep.h"
#include "platform/cmdwords.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "shell/services.h"

namespace {

bool IsExecutableFile(const std::string &path) {
  struct stat st;
  // The regular-file test keeps folders out, since X_OK on a folder only means that it may be
  // entered.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FirstWord(const std::string &command) {
  std::vector<std::string> words = SplitCommand(command);
  return words.empty() ? std::string() : words[0];
}

// A line of a program's output that reports an error: the kinds of the tools' numbered messages (ERROR,
// FATAL) as words, or the "error:" of other programs.
bool IsErrorLine(std::string_view line) {
  for (std::string_view kind : {std::string_view("ERROR"), std::string_view("FATAL")}) {
    // A hit inside a longer word is passed over and the search goes on one character later, so
    // "ERRORS: 1 ERROR" still matches by its last word. Only letters and digits join a word:
    // "*ERROR*" matches, "ERRORFILE" does not.
    for (size_t at = line.find(kind); at != std::string_view::npos; at = line.find(kind, at + 1)) {
      size_t end = at + kind.size();
      if ((at == 0 || !std::isalnum(static_cast<unsigned char>(line[at - 1]))) &&
          (end == line.size() || !std::isalnum(static_cast<unsigned char>(line[end]))))
        return true;
    }
  }
  // Only this second form ignores case. The colon is required, so "Error: no input" counts and "0
  // errors" does not.
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("error:") != std::string::npos;
}

// The last error lines of an output (its last lines when none is one), each cut to a length a message box
// shows; `errors` says which of the two it is.
std::vector<std::string> LastLines(const std::string &output, bool &errors) {
  constexpr size_t kLines = 8, kLineLength = 300;
  std::vector<std::string> all, picked;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Trailing white space includes the '\r' of a CRLF line end; a line left empty by this is
    // dropped.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.pop_back();
    if (!line.empty())
      all.push_back(line.size() > kLineLength ? line.substr(0, kLineLength) + " ..." : line);
    // A last line without a newline has been taken by now, so nothing is lost by stopping here.
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  for (const std::string &line : all)
    if (IsErrorLine(line))
      picked.push_back(line);
  errors = !picked.empty();
  if (!errors)
    picked = all;
  // The oldest lines go first: of 11 picked lines the first 3 are erased and the last 8 stay in
  // order.
  if (picked.size() > kLines)
    picked.erase(picked.begin(), picked.end() - kLines);
  return picked;
}

std::string CommandLine(const std::vector<std::string> &argv) {
  std::string line;
  for (const std::string &word : argv) {
    if (!line.empty())
      line += ' ';
    // Quotes keep the word boundaries visible in the message: the words ld, "a b" and an empty one
    // read as ld "a b" "".
    bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
    line += quote ? '"' + word + '"' : word;
  }
  return line;
}

// "a", "a and b", "a, b and c"; another start of the program itself is "another run of" it.
std::string NameList(const std::vector<std::string> &names, const std::string &self) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      list += i + 1 == names.size() ? " and " : ", ";
    list += names[i] == self ? "another run of " + names[i] : names[i];
  }
  return list;
}

// Why a program cannot start in a folder, and what to do; `entry` says where its command is set. The
// folder, then the program's file (where its name says, or on PATH as the starter searches it, relative
// entries from the folder) are looked at; when both look right, the system's reason `error` is given.
struct StartProblem {
  std::string reason, advice;
};
// The checks run from the outside in and the first that fails gives the answer, so the system's
// reason is reached only when the file looks runnable.
StartProblem WhyItCannotStart(const std::string &program, const std::string &folder, int error,
                              const std::string &entry) {
  // `entry` lands in the middle of a sentence, after "Correct" or "or correct", so callers pass it
  // in lower case and without a full stop.
  std::string fix = entry + " in the Configuration dialog.";
  if (program.empty())
    return {"its command names no program", "Correct " + fix};
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return {"its folder " + folder + " does not exist",
            "Choose the project's folder with the Configuration button."};
  // `path` must not be empty because of front(). Both uses keep to that: an empty `program` has
  // been answered above, and a PATH candidate contains at least a '/'.
  auto inFolder = [&](const std::string &path) {
    return std::filesystem::path(path.front() == '/' ? path : JoinPath(folder, path))
        .lexically_normal()
        .string();
  };
  // Names a file that exists but may not be run; while it is empty, no such file stands in the
  // way.
  std::string notExecutable;
  if (program.find('/') != std::string::npos) {
    std::string path = inFolder(program);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      return {"'" + program + "' does not exist", "Install the program there, or correct " + fix};
    if (!S_ISREG(st.st_mode))
      return {"'" + program + "' is not a program file", "Correct " + fix};
    if (access(path.c_str(), X_OK) != 0)
      notExecutable = path;
  } else {
    const char *path = std::getenv("PATH");
    // An unset PATH falls back to two system folders, whereas a PATH set to nothing is one empty
    // entry, which means `folder`.
    std::string list = path ? path : "/bin:/usr/bin";
    bool found = false;
    for (size_t start = 0; start <= list.size() && !found;) {
      // The min turns "no more colons" into the end of the list, so the last step sets `start`
      // past the size and ends the loop. With "/bin:" the second round starts at 5, equal to the
      // size, and still looks at the empty entry after the colon.
      size_t end = std::min(list.find(':', start), list.size());
      std::string dir = list.substr(start, end - start);
      std::string candidate = inFolder((dir.empty() ? std::string(".") : dir) + "/" + program);
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file without execute permission does not end the search, since a later folder may hold
        // a runnable one; the first such file is remembered for the message.
        if (access(candidate.c_str(), X_OK) == 0)
          found = true;
        else if (notExecutable.empty())
          notExecutable = candidate;
      }
      start = end + 1;
    }
    if (!found && notExecutable.empty())
      return {"'" + program + "' is not found in any folder of PATH",
              "Install the program or add its folder to the PATH the shell is started with, or correct " +
                  fix};
    // A runnable file further along PATH makes the earlier unusable one irrelevant.
    if (found)
      notExecutable.clear();
  }
  if (!notExecutable.empty())
    return {"'" + notExecutable + "' is not executable",
            "Make it executable (chmod +x " + notExecutable + "), or correct " + fix};
  // An `error` of 0 means that no system reason was recorded, so strerror is not asked.
  return {"'" + program + "' cannot be run: " +
              (error != 0 ? std::string(std::strerror(error)) : std::string("the system refused it")),
          "Correct " + fix};
}

// The box of a program that could not be started: `first` as ever, then what was started, where and why.
std::string CannotStartText(const std::string &first, const std::string &name,
                            const std::vector<std::string> &argv, const std::string &dir, int error,
                            const std::string &entry) {
  // An empty `dir` stands for the current directory, so the box names a real folder and relative
  // paths are checked against it.
  std::string folder = dir.empty() ? PLAT_GetCurrentDir() : dir;
  StartProblem problem = WhyItCannotStart(argv.empty() ? std::string() : argv[0], folder, error, entry);
  return first + "\n\n" + name + " cannot start: " + problem.reason + ".\nFolder: " + folder + "\n\n" +
         problem.advice;
}

} // namespace

std::vector<std::string> SplitCommand(const std::string &command) { return PLAT_SplitWords(command); }

bool ExecutableFound(const std::string &program) {
  if (program.empty())
    return false;
  if (program.find('/') != std::string::npos)
    return IsExecutableFile(program);
  const char *path = std::getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  // The <= lets an empty last entry count, and an empty entry means the current directory. An
  // unset PATH becomes one such entry here.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (IsExecutableFile((dir.empty() ? std::string(".") : dir) + "/" + program))
      return true;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return false;
}

std::vector<ButtonSpec> BuildButtonSpecs(const ShellConfig &config, int screenWidth, ShellUi &ui) {
  // The order is fixed: configuration, editor, then the tools in the order of the configuration.
  std::vector<ButtonSpec> buttons;
  std::string name = config.projectName.value_or(std::string());
  buttons.push_back({CMD_CONFIGURATION, ICON_PROGRAM, name.empty() ? "Project name is not defined" : name});
  std::string editorName = config.editorName.value_or(std::string());
  buttons.push_back(
      {CMD_EDITOR,
       ExecutableFound(config.editorExe.value_or(std::string())) ? ICON_EDITOR_PLAIN : ICON_EDITOR_MISSING,
       editorName == "None" ? std::string() : editorName});
  int count = config.ToolCount();
  // Whole buttons only: a width of 1024 leaves 934 units, and 934 / 39 gives 23. A screen narrower
  // than the base width gives 0, not a negative count.
  int room = std::max(0, (screenWidth - kFrameBaseWidth) / kToolButtonWidth);
  // Tool command numbers run from 2002 to 2999, so at most 998 buttons can have one, however wide
  // the screen.
  room = std::min(room, CMD_LAST_TOOL - CMD_FIRST_TOOL + 1);
  if (count > room) {
    ui.Message("Too many tools specified.\n(some are not present in the toolbar!)", "WARNING",
               MsgIcon::Warning);
    count = room;
  }
  for (int i = 0; i < count; ++i) {
    std::string display, command;
    config.ToolAt(i, display, command);
    // The number carries the tool's index: tool 3 gets 2005. The icon depends on the first word of
    // the command alone, as the rest are arguments.
    buttons.push_back({CMD_FIRST_TOOL + i,
                       ExecutableFound(FirstWord(command)) ? ICON_TOOL_PLAIN : ICON_TOOL_MISSING,
                       display == "None" ? std::string() : display});
  }
  return buttons;
}

void StartTool(const ShellConfig &config, int index, ShellUi &ui, ProcessStarter &starter) {
  if (index < 0 || index >= config.ToolCount())
    return;
  std::string display, command;
  config.ToolAt(index, display, command);
  std::vector<std::string> argv = SplitCommand(command);
  // A command of blanks alone also ends here, and argv[0] below relies on at least one word.
  if (argv.empty()) {
    ui.Message("No application specified.", "ERROR", MsgIcon::Warning);
    return;
  }
  // The name used in messages falls back to the program itself when the display name is empty or
  // "None".
  std::string name = display.empty() || display == "None" ? argv[0] : display;
  if (!starter.Start(argv, config.projectDir, name))
    ui.Message(CannotStartText("Cannot start application:\n'" + command + "'", name, argv, config.projectDir,
                               starter.StartError(), "the command of " + name + " on the Tools page"),
               "ERROR", MsgIcon::Warning);
}

void StartEditor(const ShellConfig &config, ShellUi &ui, ProcessStarter &starter) {
  std::string exe = config.editorExe.value_or(std::string());
  if (exe.empty()) {
    ui.Message("No editor specifyed.", "ERROR", MsgIcon::Warning);
    return;
  }
  // The base name is put in upper case so that "cw32" and "CW32" are recognized alike.
  std::string base;
  FE_SplitFileName(exe.c_str(), nullptr, &base, nullptr);
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  // The editor's path is taken as one word and not split like a tool command, so it may contain
  // blanks.
  std::vector<std::string> argv{exe};
  // The Codewright editor opens the project file it is given.
  std::string file = config.editorFile.value_or(std::string());
  if ((base == "CW" || base == "CW32") && !file.empty())
    argv.push_back(JoinPath(config.projectDir, file));
  std::string name = config.editorName.value_or(std::string());
  if (name.empty() || name == "None")
    name = "Editor";
  if (!starter.Start(argv, config.projectDir, name))
    ui.Message(CannotStartText("Cannot start editor.", name, argv, config.projectDir, starter.StartError(),
                               "the editor's executable on the Editor page"),
               "WARNING", MsgIcon::Warning);
}

std::optional<std::string> FailureReport(const EndedProgram &program) {
  std::string how;
  // The wait status packs the kind of end and its code together, so it has to be taken apart with
  // the macros; comparing it with an exit code directly would fail.
  if (WIFEXITED(program.waitStatus)) {
    if (WEXITSTATUS(program.waitStatus) == 0)
      return std::nullopt;
    how = "it ended with exit status " + std::to_string(WEXITSTATUS(program.waitStatus));
  } else if (WIFSIGNALED(program.waitStatus)) {
    int signal = WTERMSIG(program.waitStatus);
    const char *name = strsignal(signal);
    // strsignal may return null, in which case the number stands alone.
    how = "it was ended by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
  } else {
    // Any other status is no end of the program, so there is nothing to report.
    return std::nullopt;
  }
  std::string dir = program.dir.empty() ? PLAT_GetCurrentDir() : program.dir;
  std::string text = program.name + " failed: " + how + ".\nCommand: " + CommandLine(program.argv) +
                     "\nFolder: " + dir + "\n\n";
  bool errors = false;
  std::vector<std::string> lines = LastLines(program.output, errors);
  // Output that was not kept is no sign of silence, so a program counts as silent only when its
  // output was kept and held no line with text.
  bool silent = program.outputKept && lines.empty();
  if (!program.outputKept)
    text += "Its messages went to the shell's standard output.\n";
  else if (silent)
    text += "It printed nothing.\n";
  else
    text += errors ? "Its last error messages:\n" : "The last lines it printed:\n";
  for (const std::string &line : lines)
    text += line + "\n";
  // The build tools also write their messages to the error file in the folder they ran in (EDOUT, unless
  // ERRORFILE names another). It is this run's only when it changed during the run and nothing else the
  // shell started ran in that folder meanwhile; otherwise it may hold another program's messages.
  std::string errorFile = JoinPath(dir, kErrorFileName);
  // Both tests are needed: an error file deleted during the run also differs from its earlier
  // state, but there is nothing left to read.
  bool changed = program.errorFileAtEnd.present && program.errorFileAtEnd != program.errorFileAtStart;
  bool own = changed && program.sameFolder.empty();
  if (own)
    text += "\nAll of its messages are in " + errorFile + ".\n";
  else if (changed)
    text += "\nThe error file " + std::string(kErrorFileName) + " of " + dir + " changed while it ran; " +
            NameList(program.sameFolder, program.name) +
            " ran in that folder at the same time, and it may hold their messages instead.\n";
  // The order sets the priority. An end by signal comes before anything printed; after a normal
  // exit, a silent program is sent to its error file if that is its own, and one that printed is
  // sent to its messages.
  if (!WIFEXITED(program.waitStatus))
    text += "\nRun the command in its folder from a terminal to see all it printed.";
  else if (silent && own)
    text += "\nCorrect what its error file says and press the button again.";
  else if (silent)
    text += "\nIt gave no reason: check its command and folder (the Configuration button sets both) and the "
            "files it works on, or run the command in its folder from a terminal to see more.";
  else
    text += "\nCorrect what the messages say and press the button again.";
  return text;
}

void ReportFailures(const std::vector<EndedProgram> &programs, ShellUi &ui) {
  // A program that ended with status 0 gives no report and therefore no box.
  for (const EndedProgram &program : programs)
    if (std::optional<std::string> report = FailureReport(program))
      ui.Message(*report, "ERROR", MsgIcon::Warning);
}

std::vector<MenuEntry> ShellMenu() {
  std::vector<MenuEntry> menu{{0, ""}, {CMD_ABOUT, "About Application"}, {0, ""}, {CMD_HELP, "General Help"}};
  menu.push_back({0, ""});
  std::vector<std::string> recent = ReadRecentProjects();
  // The command number carries the position in the list: the third project gets 32779 + 2 = 32781.
  for (size_t i = 0; i < recent.size(); ++i)
    menu.push_back({CMD_FIRST_RECENT + static_cast<int>(i), recent[i]});
  return menu;
}

void ReadShellPos(const std::string &projectIni, int &left, int &top) {
  // The defaults are set first, so each early return below leaves both at 50 and 0; a value that
  // is only half readable never moves the window.
  left = 50;
  top = 0;
  std::string pos = PRF_GetString(projectIni, "PROJECT", "ShellPos", "");
  if (pos.empty())
    return;
  char *end = nullptr;
  long l = std::strtol(pos.c_str(), &end, 10);
  if (end == pos.c_str())
    return;
  char *end2 = nullptr;
  // The second number is read from where the first stopped: "120 -30" gives 120 and -30, while
  // "120" alone reads nothing here and keeps the defaults.
  long t = std::strtol(end, &end2, 10);
  if (end2 == end)
    return;
  // A position far outside any screen is a damaged value.
  if (l < -100000 || l > 100000 || t < -100000 || t > 100000)
    return;
  // The range check has to come before these casts, as a long may not fit into an int.
  left = static_cast<int>(l);
  top = static_cast<int>(t);
}

void WriteShellPos(const std::string &projectIni, int left, int top) {
  if (projectIni.empty())
    return;
  // Two decimal numbers with a blank between them, the form that ReadShellPos takes apart.
  std::string pos = std::to_string(left) + " " + std::to_string(top);
  PRF_WriteString(projectIni, "PROJECT", "ShellPos", pos.c_str());
}

void NewInstallationNotice(ShellUi &ui) {
  std::string ini = ShellIniPath();
  std::string flag = PRF_GetString(ini, "SHELL", "NewInstallation", "");
  // The flag is compared in upper case, so "true" and "True" count as well.
  std::transform(flag.begin(), flag.end(), flag.begin(), [](unsigned char c) { return std::toupper(c); });
  if (flag != "TRUE")
    return;
  ui.Message(
      "An installation has been done !\n\nIf you want to get the matching project directory, go to the "
      "system menu of the Zantro Shell, and select it.",
      "Information", MsgIcon::Information);
  // The flag is cleared only after Message has returned; if the shell ends before that, the next
  // start shows the notice again.
  PRF_WriteString(ini, "SHELL", "NewInstallation", "FALSE");
}

void MissingProjectFolderNotice(ShellUi &ui, const ShellConfig &config) {
  if (config.projectDir.empty())
    return;
  std::error_code error;
  // With an error code the test does not throw: a folder that cannot be examined counts as
  // missing.
  if (std::filesystem::is_directory(config.projectDir, error))
    return;
  ui.Message("The project folder '" + config.projectDir + "' does not exist: the tools start in '" +
                 PLAT_GetCurrentDir() + "'.\n\nChoose the project's folder with the Configuration button.",
             "Zantro Shell", MsgIcon::Warning);
}

bool SwitchToRecent(int i, ShellConfig &config) {
  std::string ini = ShellIniPath();
  std::string dir = PRF_GetString(ini, "SHELL", ("RecentProject" + std::to_string(i)).c_str(), "");
  // Five entries, 0 to 4, are accepted. Up to here nothing has been written, so a refusal leaves
  // the profile and `config` as they were.
  if (i < 0 || i > 4 || dir.empty())
    return false;
  // WorkDir names the current project, so the choice holds for the next start too.
  PRF_WriteString(ini, "WorkingDirectory", "WorkDir", dir.c_str());
  // The new project is loaded into a separate record and handed over in one step, so `config` is
  // not touched while its files are read.
  ShellConfig next;
  next.Load(EnvFileOf(dir), IniFileOf(dir));
  // Load receives only the two file names, so the folder and the ini path are set here, before the
  // record is copied.
  next.projectDir = dir;
  next.projectIni = IniFileOf(dir);
  config.CopyFrom(next);
  // The working directory follows the project, so that relative paths no longer refer to the
  // previous project's folder.
  SD_SetWorkingDirectory(dir.c_str());
  UpdateRecentProjects(dir);
  return true;
}
