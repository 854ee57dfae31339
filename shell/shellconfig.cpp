/*
 * Loads the settings of one project from its two files, holds them for editing and writes them
 * back, and keeps the list of recent project directories. ForCurrentProject picks the directory,
 * makes it the working directory and calls Load, which sorts the lines of default.env into paths,
 * dropped names and kept text before it reads project.ini. In memory a path is one text with CR LF
 * between entries; Load makes that form from the ';' lists and PathToFileForm turns it back for
 * Save. Tools enter through InsertTool, which keeps their list sorted and free of duplicates.
 */
#include "shell/shellconfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/sysdep.h"
#include "platform/profile.h"
#include "platform/system.h"

// The order must match the PATH_ indexes, since Load and Save use the position here as the index
// into paths. The names must be upper case, because Load compares them with an upper-cased name.
const char *const kPathNames[PATH_COUNT] = {"LIBPATH", "GENPATH", "OBJPATH", "ABSPATH", "TEXTPATH"};

namespace {

// Indexed by the EDITOR_ values, so the order is fixed: "Others" stands at 6 and "Norvpad" after
// it at 7.
constexpr const char *kEditorNames[] = {"WinEdit", "Codewright", "Notepad", "Wordpad",
                                        "Word",    "None",       "Others",  "Norvpad"};

// Names of default.env that belong to project.ini or to the build tools' own settings: read and dropped.
constexpr const char *kDroppedNames[] = {
    "COMPILER", "ASSEMBLER", "BURNER",       "LIBRARIAN",   "LINKER",      "MAKER",      "DECODER",
    "DEBUGGER", "EDITOR",    "PROJECT_NAME", "EDITOR_NAME", "EDITOR_FILE", "EDITOR_EXE", "EDITOR_OPTS"};
// The closing bracket belongs to each text because Load cuts a section line just after its ']'.
constexpr const char *kDroppedSections[] = {"[PROJECT]", "[EDITOR]", "[TOOLS]"};

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be. The length does not change, and ReplaceDirectoryInPath relies on that
// when it uses a position found in the upper-cased text.
std::string Upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string WithoutCR(const std::optional<std::string> &text) {
  std::string out;
  if (text)
    std::copy_if(text->begin(), text->end(), std::back_inserter(out), [](char c) { return c != '\r'; });
  return out;
}

// A value of a profile file: a line break in it would start a line of its own, so CR and LF both go.
std::string OneLine(const std::optional<std::string> &text) {
  std::string out = WithoutCR(text);
  out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
  return out;
}

// The comparison is exact, so the caller passes an upper-cased name.
template <size_t N> bool IsOneOf(const std::string &name, const char *const (&names)[N]) {
  return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return name == n; });
}

// A value line continues on the next line when it ends with a backslash and is longer than 4 characters
// with its line end.
bool Continues(const std::string &lineWithEnd) {
  // The length test also keeps size() - 2 from wrapping on short lines. With its line feed "/a\"
  // has 4 characters and does not continue, while "/a;\" has 5 and does.
  return lineWithEnd.size() > 4 && lineWithEnd.compare(lineWithEnd.size() - 2, 2, "\\\n") == 0;
}

// The lines of a whole file read through the file layer, each with a line feed (none when it is missing).
std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  int h = FE_freopen(path.c_str(), "r");
  if (h < 0)
    return lines;
  std::string line;
  // The line feed added here gives the last line an end as well, which Continues, the blank-line
  // test and the path conversion in Load all count on.
  while (FE_GetLine(line, h))
    lines.push_back(line + '\n');
  FE_Close(h);
  return lines;
}

// The item lines of one section of a profile file, as the whole-section read gives them: every non-empty
// line between its header and the next header, leading blanks removed.
std::vector<std::string> SectionItems(const std::string &file, const char *section) {
  std::vector<std::string> items;
  // Binary mode leaves the CR of a CR LF line end in the text on every platform, and it is taken
  // off below.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
      continue;
    line.erase(0, first);
    if (line[0] == ';' || line[0] == '#')
      continue; // comments, as the profile functions read them
    if (line[0] == '[') {
      size_t close = line.find(']');
      // For "[TOOLS]" the bracket is at 6, so 5 characters from position 1 are compared. A header
      // without ']' ends the section, and a second header of the same name opens it again, so its
      // items are added to the earlier ones.
      inside = close != std::string::npos && PLAT_EqualNoCase(line.substr(1, close - 1), section);
      continue;
    }
    if (inside)
      items.push_back(line);
  }
  return items;
}

} // namespace

int EditorKindFromName(const std::optional<std::string> &name, int kind) {
  if (!name)
    return kind;
  if (name->empty())
    return EDITOR_NONE;
  // The bound is the number of names in kEditorNames, here and in EditorNameFromKind; a new name
  // needs both changed.
  for (int k = 0; k < 8; ++k)
    if (*name == kEditorNames[k])
      return k;
  return EDITOR_OTHERS;
}

const char *EditorNameFromKind(int kind) {
  return kind >= 0 && kind < 8 ? kEditorNames[kind] : kEditorNames[EDITOR_OTHERS];
}

// For showing only: ToolCommand and HasTool compare the stored name exactly, so "Linker" does not
// find "LINKER".
std::string ToolDisplayName(const std::string &name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    out[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

std::string ShellIniPath() { return PE_BaseConfigPath(); }

// With neither key set the result is empty and the flag is 0. The flag is 1 only when DefaultDir
// supplied the directory, and a null `enforced` is allowed.
std::string CurrentProjectDir(int *enforced) {
  std::string ini = ShellIniPath();
  std::string dir = PRF_GetString(ini, "WorkingDirectory", "WorkDir", "");
  int flag = 0;
  if (dir.empty()) {
    dir = PRF_GetString(ini, "Options", "DefaultDir", "");
    flag = dir.empty() ? 0 : 1;
  }
  if (enforced)
    *enforced = flag;
  return dir;
}

namespace {
// An existing file keeps the spelling it has on disk, so that a later save goes to that file and
// does not create a second one beside it.
std::string FileOf(const std::string &dir, const char *name) {
  std::string found = PLAT_FindFixedName(dir, name);
  return found.empty() ? JoinPath(dir, name) : found;
}
} // namespace

std::string EnvFileOf(const std::string &dir) { return FileOf(dir, "default.env"); }
std::string IniFileOf(const std::string &dir) { return FileOf(dir, "project.ini"); }
std::string ShellConfig::EnvPath() const { return EnvFileOf(projectDir); }

ShellConfig ShellConfig::ForCurrentProject() {
  ShellConfig config;
  config.projectDir = CurrentProjectDir(&config.enforceProjectDir);
  config.projectIni = IniFileOf(config.projectDir);
  // Without a directory Load does not run, so the optional fields stay absent and even the default
  // project name is not filled in.
  if (!config.projectDir.empty()) {
    SD_SetWorkingDirectory(config.projectDir.c_str());
    config.Load(config.EnvPath(), config.projectIni);
  }
  return config;
}

void ShellConfig::Load(const std::string &envPath, const std::string &iniPath) {
  // The old contents must go first: below, the first value of a path wins and AddTool refuses a
  // known name, so leftovers of an earlier load would beat the new files.
  for (auto &path : paths)
    path.reset();
  projectName.reset();
  editorName.reset();
  editorFile.reset();
  editorExe.reset();
  editorOpts.reset();
  additional.clear();
  tools.clear();

  // default.env: the five paths, names that belong elsewhere (dropped) and everything else kept as text.
  std::vector<std::string> lines = ReadLines(envPath);
  // Swaps the line feed that ends the line for CR LF, the line end of the additional text.
  auto addAdditional = [this](const std::string &lineWithEnd) {
    additional.append(lineWithEnd, 0, lineWithEnd.size() - 1);
    additional += "\r\n";
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    // Whichever of '=' and ']' comes first decides: '=' makes a name line, ']' a section line, and
    // a line with neither is kept as text.
    size_t stop = line.find_first_of("=]");
    std::string name;
    std::vector<std::string> continuation;
    if (stop != std::string::npos && line[stop] == '=') {
      // Blanks are not trimmed, so "genpath =x" gives the name "GENPATH " with its blank, matches
      // no path and stays text.
      name = Upper(line.substr(0, stop));
      std::string value = line.substr(stop + 1);
      // Joins the following lines as long as they have no '='. One that continues in its turn
      // keeps the loop going, one that does not is taken as the last, and a line with '=' is left
      // for the outer loop. Advancing i here keeps joined lines from being read again.
      if (Continues(value)) {
        while (i + 1 < lines.size()) {
          const std::string &next = lines[i + 1];
          bool hasEquals = next.find('=') != std::string::npos;
          if (!hasEquals && Continues(next)) {
            continuation.push_back(next);
            value += next;
            ++i;
            continue;
          }
          if (!hasEquals) {
            continuation.push_back(next);
            value += next;
            ++i;
          }
          break;
        }
      }
      int index = -1;
      for (int k = 0; k < PATH_COUNT; ++k)
        if (name == kPathNames[k])
          index = k;
      if (index >= 0) {
        // The first line with a usable value wins. An empty one leaves the path absent, so a later
        // line of the same name can still set it.
        if (!paths[index]) {
          std::string converted;
          // The backslash of a continuation is kept: "/a;\" followed by "/b" becomes the three
          // entries "/a", "\" and "/b", each ended by CR LF.
          for (char c : value) {
            if (c == '\n' || c == ';')
              converted += "\r\n";
            else
              converted += c;
          }
          // The value includes its line feed, so converted has at least CR LF and the index is
          // valid. A CR in front means an empty first entry, as from "" or ";/o", and the path
          // stays absent.
          if (converted[0] != '\r')
            paths[index] = converted;
        }
        continue;
      }
      // Continuation lines were consumed above, so they go together with the dropped name.
      if (IsOneOf(name, kDroppedNames))
        continue;
    } else if (stop != std::string::npos) {
      // Only the header line itself is dropped; the lines under it are judged one by one by their
      // names.
      name = Upper(line.substr(0, stop + 1));
      if (IsOneOf(name, kDroppedSections))
        continue;
    }
    if (line == "\n")
      continue;
    addAdditional(line);
    for (const std::string &more : continuation)
      addAdditional(more);
  }

  // project.ini: name, editor and tools.
  projectName = PRF_GetString(iniPath, "Project", "ProjectName", "Default Project");
  // After a load these fields hold a value, empty when the key is missing, unlike in a new record,
  // where they are absent.
  editorName = PRF_GetString(iniPath, "EDITOR", "EDITOR_NAME", "");
  editorFile = PRF_GetString(iniPath, "EDITOR", "EDITOR_FILE", "");
  editorExe = PRF_GetString(iniPath, "EDITOR", "EDITOR_EXE", "");
  editorOpts = PRF_GetString(iniPath, "EDITOR", "EDITOR_OPTS", "");
  for (const std::string &item : SectionItems(iniPath, "TOOLS")) {
    // The name ends at '=' or at a blank or control character; an item without '=' after its name ends
    // the list. An item without a name (an empty name given to New Tool once wrote one) is passed over, so
    // that the tools after it keep their buttons.
    size_t end = 0;
    // For "ASSEMBLER = acorla" the name ends at 9, the '=' is found at 10 and the command starts
    // at 12.
    while (end < item.size() && item[end] != '=' && static_cast<unsigned char>(item[end]) >= '!')
      ++end;
    size_t value = end;
    while (value < item.size() && static_cast<unsigned char>(item[value]) < '!')
      ++value;
    if (value == item.size() || item[value] != '=')
      break;
    if (end == 0)
      continue;
    ++value;
    while (value < item.size() && static_cast<unsigned char>(item[value]) < '!')
      ++value;
    std::string command = item.substr(value);
    while (!command.empty() && static_cast<unsigned char>(command.back()) < '!')
      command.pop_back();
    // The result is ignored on purpose of the list rule: a repeated name is refused, so the first
    // command stays.
    AddTool(item.substr(0, end), command);
  }
}

// Each CR LF becomes one ';', which overwrites the entry's last separator when that one drops. So
// "C:\", "/x/", an empty entry and "/y" give "C:\;/x;/y".
std::string PathToFileForm(const std::optional<std::string> &path) {
  std::string out;
  if (!path)
    return out;
  const std::string &t = *path;
  size_t entryStart = 0;
  for (size_t i = 0; i < t.size();) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      if (out.empty() || out.back() == ';') {
        // an empty entry at the start, or after an entry that ended with ';' already
      } else if (TrailingSeparatorDrops(std::string_view(out).substr(entryStart))) {
        out.back() = ';';
      } else {
        out += ';';
      }
      i += 2;
      // Marks where the next entry begins, so that the separator rule sees that entry alone;
      // judged on the whole text, a root "/" after other entries would lose its slash.
      entryStart = out.size();
      continue;
    }
    out += t[i++];
  }
  // The last entry has no ';' after it in the file: either the one just added goes, or the
  // dropping separator of an entry that had no CR LF.
  if (!out.empty() && (out.back() == ';' || TrailingSeparatorDrops(std::string_view(out).substr(entryStart))))
    out.pop_back();
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

std::string PathForDisplay(const std::string &path) {
  std::string out;
  size_t start = 0;
  // The bound includes size() so that a text ending with CR LF gets one last empty entry, which
  // ends the loop without adding anything.
  while (start <= path.size()) {
    size_t end = path.find("\r\n", start);
    std::string entry = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (TrailingSeparatorDrops(entry))
      entry.pop_back();
    out += entry;
    if (end == std::string::npos)
      break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

bool ShellConfig::Save(const std::string &envPath, const std::string &iniPath) const {
  // Opened before project.ini is touched, so that a failure here leaves both files as they were.
  int h = FE_freopen(envPath.c_str(), "w");
  if (h < 0)
    return false;
  PRF_WriteString(iniPath, "Project", "ProjectName", OneLine(projectName).c_str());
  PRF_WriteString(iniPath, "EDITOR", "EDITOR_NAME", OneLine(editorName).c_str());
  PRF_WriteString(iniPath, "EDITOR", "EDITOR_FILE", OneLine(editorFile).c_str());
  PRF_WriteString(iniPath, "EDITOR", "EDITOR_EXE", OneLine(editorExe).c_str());
  PRF_WriteString(iniPath, "EDITOR", "EDITOR_OPTS", OneLine(editorOpts).c_str());

  std::string text = "\n\n";
  for (int k = 0; k < PATH_COUNT; ++k)
    text += std::string(kPathNames[k]) + "=" + PathToFileForm(paths[k]) + "\n\n";
  // The additional text has CR LF in memory but LF in the file, and its last line gets an end if
  // it lacks one.
  std::string extra = WithoutCR(additional);
  if (!extra.empty() && extra.back() != '\n')
    extra += '\n';
  text += extra;
  FE_PutBytes(text.data(), static_cast<int32_t>(text.size()), h);
  FE_Close(h);

  // The null key removes the whole section, so tools no longer in the list do not linger in the
  // file.
  PRF_WriteString(iniPath, "TOOLS", nullptr, nullptr);
  for (const ToolEntry &tool : tools)
    PRF_WriteString(iniPath, "TOOLS", tool.name.c_str(), OneLine(tool.command).c_str());
  return true;
}

void ShellConfig::CopyFrom(const ShellConfig &other) {
  *this = other;
  // Save writes the same line for an absent and an empty path, so filling them in does not alter
  // the file.
  for (auto &path : paths)
    if (!path)
      path = std::string();
}

// An unknown tool and a tool without a command both give an empty text; HasTool tells them apart.
std::string ShellConfig::ToolCommand(const std::string &name) const {
  for (const ToolEntry &tool : tools)
    if (tool.name == name)
      return tool.command.value_or(std::string());
  return std::string();
}

void ShellConfig::ToolAt(int i, std::string &displayName, std::string &command) const {
  displayName.clear();
  command.clear();
  if (i < 0 || i >= ToolCount())
    return;
  displayName = ToolDisplayName(tools[i].name);
  command = tools[i].command.value_or(std::string());
}

bool ShellConfig::HasTool(const std::string &name) const {
  return std::any_of(tools.begin(), tools.end(), [&](const ToolEntry &t) { return t.name == name; });
}

bool ShellConfig::AddTool(const std::string &name, const std::optional<std::string> &command) {
  return InsertTool(tools, name, command);
}

// An absent text is stored as empty, and an index out of range is ignored. The text is taken as
// given: "/g" gets its closing CR LF only when it is saved and loaded again.
void ShellConfig::SetPath(int index, const std::optional<std::string> &text) {
  if (index >= 0 && index < PATH_COUNT)
    paths[index] = text.value_or(std::string());
}

bool InsertTool(std::vector<ToolEntry> &tools, const std::string &name,
                const std::optional<std::string> &command) {
  // Needs a list that is already sorted: the first name not less than the new one is either its
  // duplicate or the place to insert before.
  auto at = std::find_if(tools.begin(), tools.end(), [&](const ToolEntry &t) { return !(t.name < name); });
  if (at != tools.end() && at->name == name)
    return false;
  tools.insert(at, ToolEntry{name, command});
  return true;
}

std::vector<std::string> ReadRecentProjects() {
  std::vector<std::string> list;
  std::string ini = ShellIniPath();
  for (int i = 0; i < 5; ++i) {
    std::string dir = PRF_GetString(ini, "SHELL", ("RecentProject" + std::to_string(i)).c_str(), "");
    if (dir.empty())
      break;
    list.push_back(dir);
  }
  return list;
}

void UpdateRecentProjects(const std::string &dir) {
  std::string ini = ShellIniPath();
  std::string r[5];
  for (int i = 0; i < 5; ++i)
    r[i] = PRF_GetString(ini, "SHELL", ("RecentProject" + std::to_string(i)).c_str(), "");
  if (dir == r[0])
    return;
  // Slot 4 is the default because it serves two cases, a directory already in the last slot and a
  // new one that pushes the last out. That is why the search stops before 4.
  int moved = 4;
  for (int k = 1; k < 4; ++k)
    if (dir == r[k]) {
      moved = k;
      break;
    }
  // Shifts from the back so that no entry is overwritten before it is copied. Choosing C in A B C
  // D E moves B and A down, giving C A B D E.
  for (int k = moved; k > 0; --k)
    r[k] = r[k - 1];
  r[0] = dir;
  for (int i = 0; i < 5; ++i)
    PRF_WriteString(ini, "SHELL", ("RecentProject" + std::to_string(i)).c_str(), r[i].c_str());
}

std::string ReplaceDirectoryInPath(const std::string &text, const std::string &oldDir,
                                   const std::string &newDir) {
  if (oldDir.empty())
    return text;
  size_t pos = Upper(text).find(Upper(oldDir));
  if (pos == std::string::npos)
    return text;
  size_t after = pos + oldDir.size();
  bool crFollows = after < text.size() && text[after] == '\r';
  if (pos == 0 && (crFollows || after == text.size()))
    return newDir + text.substr(after);
  // Cutting at the match puts it at position 0 of the rest, where the call takes the branch above.
  if (pos != 0 && crFollows)
    return text.substr(0, pos) + ReplaceDirectoryInPath(text.substr(pos), oldDir, newDir);
  // The match lies inside an entry: go on after that entry.
  size_t end = text.find("\r\n", pos);
  if (end == std::string::npos)
    return text;
  // Each call gets a shorter text, so the recursion ends. "/w/old/sub" is passed over this way and
  // a following "/w/old" is replaced.
  return text.substr(0, end + 2) + ReplaceDirectoryInPath(text.substr(end + 2), oldDir, newDir);
}

bool TrailingSeparatorDrops(std::string_view entry) {
  if (entry.empty())
    return false;
  if (entry.back() == '/')
    return entry != "/";
  // The size test keeps the index valid for a lone backslash, which drops; "C:\" keeps its own
  // because without it the text would no longer name the root of the drive.
  if (entry.back() == '\\')
    return !(entry.size() >= 2 && entry[entry.size() - 2] == ':');
  return false;
}

std::string EnsureTrailingSeparator(const std::string &dir) {
  // An empty directory stays empty, so JoinPath gives a relative name and not one under the root.
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\')
    return dir;
  return dir + '/';
}

std::string StripTrailingSeparator(const std::string &dir) {
  std::string out = dir;
  if (TrailingSeparatorDrops(out))
    out.pop_back();
  return out;
}

std::string JoinPath(const std::string &dir, const std::string &name) {
  return EnsureTrailingSeparator(dir) + name;
}
