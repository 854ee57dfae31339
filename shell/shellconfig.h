// The shell's picture of one project: its directory, the five search paths of the build tools, the project
// name, the editor settings, the additional environment text and the tools with their command lines. It is
// kept in three files: zuvodudi.ini (the current and recent project directories), the project's
// project.ini (name, editor, tools, window position) and its default.env (paths and additional text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Path indexes: LIBPATH, GENPATH, OBJPATH, ABSPATH, TEXTPATH.
enum { PATH_LIB = 0, PATH_GEN = 1, PATH_OBJ = 2, PATH_ABS = 3, PATH_TEXT = 4, PATH_COUNT = 5 };
extern const char *const kPathNames[PATH_COUNT];

// Editor kinds; names compare exactly.
enum {
  EDITOR_WINEDIT = 0,
  EDITOR_CODEWRIGHT = 1,
  EDITOR_NOTEPAD = 2,
  EDITOR_WORDPAD = 3,
  EDITOR_WORD = 4,
  EDITOR_NONE = 5,
  EDITOR_OTHERS = 6,
  EDITOR_NORVPAD = 7,
};
// The kind of a name: "None" and the empty name give 5, an unknown name 6; an absent name keeps `kind`.
int EditorKindFromName(const std::optional<std::string> &name, int kind);
// The name of a kind; unknown kinds give "Others".
const char *EditorNameFromKind(int kind);

struct ToolEntry {
  std::string name;
  std::optional<std::string> command;
};

// Ordered insert into a tool list; false (nothing added) when the name is present.
bool InsertTool(std::vector<ToolEntry> &tools, const std::string &name,
                const std::optional<std::string> &command);

// A tool's display name: first letter upper case, every other letter lower case.
std::string ToolDisplayName(const std::string &name);

class ShellConfig {
public:
  std::optional<std::string> paths[PATH_COUNT]; // path form: entries separated by CR LF
  std::optional<std::string> projectName;
  std::optional<std::string> editorName;
  std::optional<std::string> editorFile;
  std::optional<std::string> editorExe;
  std::optional<std::string> editorOpts;
  std::string additional;       // unrecognised lines of default.env, each ended by CR LF
  std::vector<ToolEntry> tools; // ascending byte order of the names, names unique
  std::string projectDir;
  std::string projectIni;
  int enforceProjectDir = 0;

  // The record of the current project: the directory from [WorkingDirectory] WorkDir of zuvodudi.ini, else
  // from [Options] DefaultDir (enforced); that directory becomes the current directory and its files are
  // loaded.
  static ShellConfig ForCurrentProject();

  // Replaces everything but the directory fields and the enforce flag from the two files; a missing file
  // reads as empty.
  void Load(const std::string &envPath, const std::string &iniPath);
  // Writes both files; nothing is written (false) when default.env cannot be created.
  bool Save(const std::string &envPath, const std::string &iniPath) const;
  // A copy of every field; absent paths of the other become empty texts.
  void CopyFrom(const ShellConfig &other);

  std::string ToolCommand(const std::string &name) const;
  int ToolCount() const { return static_cast<int>(tools.size()); }
  // Display name and command of entry i; empty texts when out of range.
  void ToolAt(int i, std::string &displayName, std::string &command) const;
  bool HasTool(const std::string &name) const;
  // Ordered insert; false (nothing added) when the name is present.
  bool AddTool(const std::string &name, const std::optional<std::string> &command);
  void SetPath(int index, const std::optional<std::string> &text);

  // The project's default.env (a case-blind match when present, else the design's spelling).
  std::string EnvPath() const;
};

// Full name of zuvodudi.ini, the one file the build tools and the debugger read too.
std::string ShellIniPath();
// The directory of the current project as a new record takes it; enforced set when it came from DefaultDir.
std::string CurrentProjectDir(int *enforced);
// default.env and project.ini of a directory: an existing file of that name in any letter case, else the
// design's spelling.
std::string EnvFileOf(const std::string &dir);
std::string IniFileOf(const std::string &dir);

// [SHELL] RecentProject0..4, up to the first empty one.
std::vector<std::string> ReadRecentProjects();
// Moves (or adds) a directory to the top of the recent list.
void UpdateRecentProjects(const std::string &dir);
// In a path text (entries separated by CR LF), the first entry that ends with `oldDir` (letter case
// ignored) gets `newDir` in its place.
std::string ReplaceDirectoryInPath(const std::string &text, const std::string &oldDir,
                                   const std::string &newDir);

// Directory texts. Separators are '/', a backslash is read as one; the root "/" keeps its slash.
std::string EnsureTrailingSeparator(const std::string &dir);
std::string StripTrailingSeparator(const std::string &dir);
std::string JoinPath(const std::string &dir, const std::string &name);
// Whether the separator ending `entry` goes when the entry is written in a list or shown: a '/' unless the
// entry is the root itself, a backslash unless it follows ':'.
bool TrailingSeparatorDrops(std::string_view entry);

// The path text in the one-line form of default.env (entries separated by ';').
std::string PathToFileForm(const std::optional<std::string> &path);
// The path text as the Paths page shows it: the dropping separator ending each line removed.
std::string PathForDisplay(const std::string &path);
