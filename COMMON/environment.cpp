/*
 * Resolves variables through a stack of named blocks and uses them to decide where files are
 * looked for and written. All functions share env: ENV_Init stacks the environment files and then,
 * unless told otherwise, the process variables on top, and a lookup takes the first block that
 * defines the name. The FILE functions turn a file kind into a list of path variables, split their
 * values into directories and try these in order. The directory of the first source opened is
 * remembered as the default for outputs, so FILE_Init and the order of opening affect later paths.
 */
#include "COMMON/environment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "COMMON/topcom.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/system.h"

namespace {

// A block answers either through its lookup function or from its text; once lookup is set, the
// text is not consulted.
struct EnvBlock {
  std::string name;
  std::string text; // NAME=value lines; lines end at any control character
  EnvLookup lookup = nullptr;
};

// iniPath has meaning only while iniCached is true; firstFile is true until the first source or
// parameter file has been opened.
struct EnvState {
  std::vector<EnvBlock> blocks; // front first
  bool continuationNotice = false;
  bool firstFile = true;
  std::string defaultOutputDir;
  int32_t openCount = 0;
  bool iniCached = false;
  std::string iniPath;
};

EnvState env;

// The entry numbered 64 is the one ENV_ReadFile reports; the entry with -1 closes the table.
constexpr MessageEntry kEnvironmentMessages[] = {
    {64, 0x3880002, 0, "Line Continuation occured in %s", "file"},
    {-1, 0, 0, nullptr, nullptr},
};

// Tabs count as control characters here, so a tab ends a line in a block just as a line feed does.
bool IsControl(char c) { return static_cast<unsigned char>(c) < ' '; }

// The value of `name` in a block's text; false when no line defines it.
bool FindInText(const std::string &text, const char *name, std::string &value) {
  std::string_view n(name);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    // A CR LF pair yields an empty line between its two characters, which the length test below
    // passes over.
    while (end < text.size() && !IsControl(text[end]))
      ++end;
    std::string_view line(text.data() + i, end - i);
    // The name must start the line and be followed directly by '=', with matching case: looking
    // for "A" skips "AB=2". "A=" counts as defined with an empty value, and the first match in a
    // block wins.
    if (line.size() > n.size() && line.compare(0, n.size(), n) == 0 && line[n.size()] == '=') {
      value = std::string(line.substr(n.size() + 1));
      return true;
    }
    i = end + 1;
  }
  return false;
}

// Blocks are asked from the front. A variable defined as empty in a front block still hides its
// namesakes further back.
bool Lookup(const char *name, std::string &value) {
  for (const EnvBlock &b : env.blocks) {
    if (b.lookup) {
      if (const char *v = b.lookup(name)) {
        value = v;
        return true;
      }
    } else if (FindInText(b.text, name, value)) {
      return true;
    }
  }
  return false;
}

// A block that is set again moves to the front, so setting it also raises its precedence. Names
// stay unique in the list.
void PutBlock(EnvBlock block) {
  for (auto it = env.blocks.begin(); it != env.blocks.end(); ++it) {
    if (it->name == block.name) {
      // The erase invalidates the iterator, so the loop must end right away.
      env.blocks.erase(it);
      break;
    }
  }
  env.blocks.insert(env.blocks.begin(), std::move(block));
}

std::string ProcessVar(EnvLookup lookup, const char *first, const char *second) {
  const char *v = lookup(first);
  // An empty first variable counts as missing and gives way to the second.
  if (!v || !*v)
    v = lookup(second);
  return v ? v : "";
}

// The directories of a path variable, in order.
std::vector<std::string> SplitPath(const std::string &value) {
  std::vector<std::string> dirs;
  // Blanks separate directories only when names cannot contain them: "a;b c" gives a, b and c, or
  // else a and "b c".
  bool blanks = !OPT_SpacesInFileNames();
  std::string cur;
  for (char c : value) {
    if (c == ';' || (blanks && (c == ' ' || c == '\t'))) {
      // Empty parts are dropped, so callers may look at the first character of each directory
      // without a check.
      if (!cur.empty())
        dirs.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty())
    dirs.push_back(cur);
  return dirs;
}

bool HasDirectory(const std::string &name) { return name.find_first_of("/\\") != std::string::npos; }

bool HasExtension(const std::string &name) {
  size_t sep = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  // The dot must follow the last separator: "v1.2/name" has no extension.
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

// Backslashes in names from files and command lines are directory separators.
std::string Normalise(const std::string &name) { return PLAT_NativePath(name); }

// An empty directory leaves the name as it is, without turning it into a path from the root.
std::string Join(const std::string &dir, const std::string &name) {
  if (dir.empty())
    return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Adds the default extension only to a name that has none, so an extension given by the caller
// wins.
std::string WithExt(const std::string &name, const char *ext) {
  if (ext && *ext && !HasExtension(name))
    return name + "." + ext;
  return name;
}

// "src/a.c" gives "src"; a path without a slash gives an empty string.
std::string DirOf(const std::string &path) {
  size_t sep = path.rfind('/');
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// "r+" is not a write mode here, so such a file is searched for like one that is read.
bool IsWriteMode(const char *mode) { return mode && (mode[0] == 'w' || mode[0] == 'a'); }

} // namespace

const char *ENV_ProcessLookup(const char *name) { return std::getenv(name); }

// The order of the steps sets the precedence: each block read later goes in front of the earlier
// ones, and each later change of directory starts from the one before it.
void ENV_Init(EnvLookup lookup) {
  MSG_RegisterTable(kEnvironmentMessages);
  // Has to be set before the files below are read, because ENV_ReadFile tests it before reporting
  // a continuation.
  env.continuationNotice = true;
  env.blocks.clear();
  if (lookup) {
    // Read before any change of directory, so a relative file name refers to the directory the
    // process started in.
    std::string file = ProcessVar(lookup, "ENVIRONMENT", "PXENVIRONMENT");
    if (!file.empty())
      ENV_ReadFile(Normalise(file), "SysDefault");
    std::string dir = ProcessVar(lookup, "DEFAULTDIR", "PXDEFAULTDIR");
    if (!dir.empty())
      ChangeDirectory(dir.c_str());
  }
  // Applied after the process variable, so an absolute directory in the ini file overrides
  // DEFAULTDIR.
  std::string defaultDir = PRF_GetString(RES_ToolsIniPath(), "OPTIONS", "DefaultDir", "");
  if (!defaultDir.empty())
    ChangeDirectory(defaultDir.c_str());
  // Searched for after both changes of directory. Its block goes in front of "SysDefault" and
  // overrides it.
  std::string defaultEnv = PLAT_FindFixedName("", "Default.Env");
  if (!defaultEnv.empty())
    ENV_ReadFile(defaultEnv, "Default");
  if (lookup) {
    std::string dosvars;
    // At this point the process block is not in the list, so DOSVARS can come from the environment
    // files alone.
    bool defined = Lookup("DOSVARS", dosvars);
    // Only the exact value "NO" keeps the process variables out. Otherwise they go to the front
    // and override both files.
    if (!defined || dosvars != "NO")
      PutBlock({"SysVars", std::string(), lookup});
  }
}

void ENV_Exit() {
  env.blocks.clear();
  env.continuationNotice = false;
}

// A file that cannot be opened leaves the blocks as they were, without a message.
void ENV_ReadFile(const std::string &path, const char *blockName) {
  std::FILE *f = FILE_Open(path, "rb");
  if (!f)
    return;
  // The whole file is read, whatever its size.
  std::string raw;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    raw.append(buffer, n);
  std::fclose(f);
  std::string text;
  bool reported = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    // A backslash before a line end joins lines: "A=x\" followed by "  y" is stored as "A=xy". CR
    // LF works as well, since both are control characters; a backslash elsewhere is kept.
    if (raw[i] == '\\' && i + 1 < raw.size() && IsControl(raw[i + 1])) {
      // The backslash, the line end and the blanks before the next visible character are dropped.
      size_t j = i + 1;
      while (j < raw.size() && static_cast<unsigned char>(raw[j]) <= ' ')
        ++j;
      // The loop's own increment then lands on j, the first visible character.
      i = j - 1;
      // One notice per file is enough, however many lines are continued.
      if (!reported && env.continuationNotice) {
        reported = true;
        MSG_Report(64, path.c_str(), 0, 0, -1, path.c_str());
      }
      continue;
    }
    text += raw[i];
  }
  ENV_SetBlock(blockName, text.c_str());
}

// Null and empty text differ: empty text stores an empty block, while null removes the block of
// that name. Null for a name not in the list puts an empty block in front.
void ENV_SetBlock(const char *name, const char *text) {
  std::string n = name ? name : "";
  if (!text) {
    for (auto it = env.blocks.begin(); it != env.blocks.end(); ++it) {
      if (it->name == n) {
        env.blocks.erase(it);
        return;
      }
    }
    PutBlock({n, std::string(), nullptr});
    return;
  }
  PutBlock({n, text, nullptr});
}

// Identical to ENV_SetBlock, which already stores its own copy of the text.
void ENV_SetBlockCopy(const char *name, const char *text) { ENV_SetBlock(name, text); }

// Returns the length, so 0 means undefined as well as empty; ENV_IsDefined tells the two apart.
int32_t ENV_GetVar(const char *name, std::string &out) {
  out.clear();
  std::string value;
  if (!name || !Lookup(name, value))
    return 0;
  size_t end = 0;
  // Matters for values from a lookup function, which may hold control characters; values found in
  // block text already end before one.
  while (end < value.size() && !IsControl(value[end]))
    ++end;
  out = value.substr(0, end);
  return static_cast<int32_t>(out.size());
}

bool ENV_IsDefined(const char *name) {
  std::string value;
  return name && Lookup(name, value);
}

// Returns the position of the value in a list split at '|': with "ON|OFF" the value "OFF" gives 1.
// Case matters. Both an undefined variable and a value outside the list give def.
int ENV_GetChoice(const char *name, const char *choices, int def) {
  std::string value;
  if (!ENV_IsDefined(name))
    return def;
  ENV_GetVar(name, value);
  // Longer values are compared by their first 255 characters.
  if (value.size() > 255)
    value.resize(255);
  std::string_view list = choices ? choices : "";
  int index = 0;
  size_t start = 0;
  for (;;) {
    size_t bar = list.find('|', start);
    std::string_view choice =
        list.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (choice == value)
      return index;
    if (bar == std::string_view::npos)
      return def;
    start = bar + 1;
    ++index;
  }
}

// Lists the blocks front first, which is the order in which Lookup asks them.
std::string ENV_BlockOrder() {
  std::string order;
  for (const EnvBlock &b : env.blocks) {
    if (!order.empty())
      order += ' ';
    order += b.name;
  }
  return order;
}

// Prefers an existing file beside the program; otherwise the path in the configuration directory
// is returned without checking that a file is there. The result is kept until
// RES_ResetToolsIniPath.
const std::string &RES_ToolsIniPath() {
  if (!env.iniCached) {
    const char *name = PLAT_LoadString(4);
    std::string n = name && *name ? name : "zuvodudi.ini";
    std::string beside = PLAT_FindFixedName(PLAT_ProgramDir(), n);
    env.iniPath = !beside.empty() ? beside : PLAT_ConfigDir() + "/" + n;
    env.iniCached = true;
  }
  return env.iniPath;
}

// Clears just the flag. The old path stays readable until the next RES_ToolsIniPath call replaces
// the string that earlier references point to.
void RES_ResetToolsIniPath() { env.iniCached = false; }

// Takes the -Prod parts out of the command line and resolves the project they name. From "a
// -prod=x b" the word x is taken and "a  b" is left, with both blanks. Without -Prod the current
// directory is tried, and finding no project there is not an error.
bool CMD_ParseProd(const char *processCommandLine, std::string &outCommandLine, std::string &outProject,
                   std::string &outError) {
  outCommandLine.clear();
  outProject.clear();
  outError.clear();
  const char *p = processCommandLine ? processCommandLine : "";
  while (*p == ' ' || *p == '\t')
    ++p;
  bool given = false;
  std::string name;
  bool atWordStart = true;
  while (*p) {
    // -Prod is recognised only where a word begins.
    if (atWordStart && *p == '-' && (p[1] == 'P' || p[1] == 'p') && (p[2] == 'R' || p[2] == 'r') &&
        (p[3] == 'O' || p[3] == 'o') && (p[4] == 'D' || p[4] == 'd')) {
      const char *q = p + 5;
      // A longer word such as "-product" is reported but stays in the command line; copying its
      // dash clears atWordStart, so the word is not tested again.
      if (*q != '=' && *q != ' ' && *q != '\t' && *q != '\0') {
        outError = "-Prod followed by unknown symbol. Use syntax -prod=\"path\\project.ini\"";
        outCommandLine += *p++;
        atWordStart = false;
        continue;
      }
      // The error is set, yet scanning goes on, and the name given last is the one used below.
      if (given)
        outError = "-Prod specified several times";
      given = true;
      if (*q == '=')
        ++q;
      while (*q == ' ' || *q == '\t')
        ++q;
      int used = 0;
      // Reading through CMD_ReadWord lets a quoted path contain blanks; used counts the quotes
      // too, so p lands right after them.
      name = CMD_ReadWord(q, &used);
      p = q + used;
      continue;
    }
    atWordStart = *p == ' ' || *p == '\t';
    outCommandLine += *p++;
  }
  while (!outCommandLine.empty() && (outCommandLine.back() == ' ' || outCommandLine.back() == '\t'))
    outCommandLine.pop_back();
  // Blanks left in front where a leading -Prod part was taken out.
  size_t first = outCommandLine.find_first_not_of(" \t");
  // When nothing but blanks was left, the whole string is erased.
  outCommandLine.erase(0, first == std::string::npos ? outCommandLine.size() : first);
  name = Normalise(name);
  // A bare -Prod and a missing one both lead to the current directory; given then decides whether
  // a failure is reported.
  std::string target = name.empty() ? PLAT_GetCurrentDir() : name;
  PLAT_PathKind kind = PLAT_GetPathKind(target);
  // The failure names what -Prod named and why it is no project file.
  if (kind == PLAT_PathKind::Regular) {
    outProject = target;
  } else if (kind == PLAT_PathKind::Directory) {
    std::string inDir = PLAT_FindFixedName(target, "project.ini");
    if (!inDir.empty())
      outProject = inDir;
    else if (given)
      outError = "Failed to open project.ini: the folder " + target + " holds none";
  } else if (given) {
    outError = "Failed to open project.ini: " + target +
               (kind == PLAT_PathKind::None ? " does not exist" : " is no plain file");
  }
  // Success means no error text: outProject can be empty with a true result when -Prod was not
  // given.
  return outError.empty();
}

// --- opening by kind -------------------------------------------------------------------------------------

void FILE_Init() {
  env.firstFile = true;
  env.openCount = 0;
  env.defaultOutputDir.clear();
}

const std::string &FILE_DefaultOutputDir() { return env.defaultOutputDir; }
int32_t FILE_OpenCount() { return env.openCount; }

std::FILE *FILE_SearchTree(const char *name, const std::string &dir, std::string &fullPath,
                           const char *mode) {
  std::string n = Normalise(name ? name : "");
  // A name that carries its own directory is opened as it stands and is not searched for in the
  // tree.
  std::string candidate = (dir.empty() || HasDirectory(n)) ? n : Join(dir, n);
  fullPath = candidate;
  // The directory itself comes before its subdirectories, and each subdirectory is searched to its
  // full depth before the next one.
  if (std::FILE *f = FILE_Open(candidate, mode))
    return f;
  if (dir.empty() || HasDirectory(n))
    return nullptr;
  for (const DirEntry &e : PLAT_ListDirectory(dir)) {
    if (!e.isDirectory)
      continue;
    if (std::FILE *f = FILE_SearchTree(n.c_str(), Join(dir, e.name), fullPath, mode))
      return f;
  }
  return nullptr;
}

// Has three ways to go: a non-empty *dir fixes the place, write modes use the first directory of
// the variable, and read modes search. The place found is handed back in *dir.
std::FILE *FILE_OpenInPath(const char *name, const char *defaultExt, const char *variable, std::string *dir,
                           std::string &fullPath, const char *mode) {
  std::string n = Normalise(name ? name : "");
  std::FILE *f = nullptr;
  auto found = [&](std::FILE *file, const std::string &path) {
    fullPath = path;
    // On failure *dir keeps its value, while fullPath still names the attempt for use in messages.
    if (file && dir)
      *dir = DirOf(path);
    return file;
  };
  // The caller has settled the directory, so neither the variable nor the name as given is tried
  // after a failure.
  if (dir && !dir->empty()) {
    std::string path = WithExt(Join(Normalise(*dir), n), defaultExt);
    return found(FILE_Open(path, mode), path);
  }
  if (IsWriteMode(mode)) {
    std::string first;
    if (variable) {
      std::string value;
      ENV_GetVar(variable, value);
      std::vector<std::string> dirs = SplitPath(value);
      // An output is not placed somewhere by chance: a variable without directories means failure.
      if (dirs.empty())
        return nullptr;
      first = dirs[0];
      // The star asks for a search of subdirectories, which makes no sense for an output, so the
      // directory itself is used.
      if (!first.empty() && first[0] == '*')
        first.erase(0, 1);
      first = Normalise(first);
    } else {
      first = PLAT_GetCurrentDir();
    }
    std::string path = WithExt(Join(first, n), defaultExt);
    return found(FILE_Open(path, mode), path);
  }
  std::string asGiven = WithExt(n, defaultExt);
  fullPath = asGiven;
  // The name as given wins over the variable's directories. A plain name found this way gets the
  // current directory in front, so that fullPath and *dir stay meaningful after a later change of
  // directory.
  if ((f = FILE_Open(asGiven, mode))) {
    std::string path = (HasDirectory(asGiven) || asGiven.empty() || asGiven[0] == '/')
                           ? asGiven
                           : Join(PLAT_GetCurrentDir(), asGiven);
    return found(f, path);
  }
  if (!variable)
    return nullptr;
  std::string value;
  ENV_GetVar(variable, value);
  for (std::string d : SplitPath(value)) {
    std::string path;
    // "*lib" searches lib and the directories below it; "lib" looks in that one directory.
    if (d[0] == '*') {
      d = Normalise(d.substr(1));
      f = FILE_SearchTree(asGiven.c_str(), d, path, mode);
    } else {
      path = Join(Normalise(d), asGiven);
      f = FILE_Open(path, mode);
    }
    // Set on failures too, so after a fruitless search the caller sees the last path tried.
    fullPath = path;
    if (f)
      return found(f, path);
  }
  return nullptr;
}

namespace {

// Where an output of that name goes: into the first directory of the variable, else the default output
// directory, else as named.
std::string OutputPathAlong(const char *name, const char *variable) {
  std::string value;
  // An undefined variable gives an empty value and thus no directories, which leads to the default
  // output directory.
  ENV_GetVar(variable, value);
  std::vector<std::string> dirs = SplitPath(value);
  std::string target;
  if (!dirs.empty()) {
    // With the value "*out;lib" the name "a.o" goes to "out/a.o": the star is dropped and later
    // directories play no part.
    target = dirs[0];
    if (target[0] == '*')
      target.erase(0, 1);
    target = Normalise(target);
  } else if (!env.defaultOutputDir.empty()) {
    target = env.defaultOutputDir;
  }
  return Join(target, Normalise(name ? name : ""));
}

} // namespace

std::string FILE_OutputPath(const char *name, int kind) {
  // The mask removes flag bits such as the one for recording the directory. The paths come from
  // the same helper that FILE_FindKind opens outputs with, so both agree as long as the variables
  // and the default directory are unchanged.
  switch (kind & 0x7F) {
  case FILE_KIND_OBJECT_OUT:
    return OutputPathAlong(name, "OBJPATH");
  case FILE_KIND_ABSOLUTE_OUT:
    return OutputPathAlong(name, "ABSPATH");
  case FILE_KIND_SYMBOL_OUT:
    return OutputPathAlong(name, "SYMPATH");
  case FILE_KIND_TEXT_OUT:
    return OutputPathAlong(name, "TEXTPATH");
  default:
    return name ? name : "";
  }
}

std::optional<FileIdentity> FILE_Identity(const std::string &path) {
  struct stat st {};
  // stat follows links, so different spellings of a path and links to one file share an identity.
  // A path that cannot be examined has none.
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Compares files by identity, not by name. The result points into outputs, so that vector must
// outlive it; null means no clash.
const std::string *FILE_OutputThatIsInput(const std::vector<std::string> &outputs,
                                          const std::vector<std::string> &inputs,
                                          const std::vector<FileIdentity> &opened) {
  std::vector<std::pair<const std::string *, FileIdentity>> existing;
  // An output that does not exist yet cannot be one of the inputs, so it is left out.
  for (const std::string &output : outputs)
    if (std::optional<FileIdentity> id = FILE_Identity(output))
      existing.emplace_back(&output, *id);
  if (existing.empty())
    return nullptr;
  auto same = [&](const FileIdentity &in) -> const std::string * {
    for (const auto &[output, id] : existing)
      if (id == in)
        return output;
    return nullptr;
  };
  // Inputs that do not exist are passed over; the identities in opened need no further look at the
  // file system.
  for (const std::string &input : inputs)
    if (std::optional<FileIdentity> in = FILE_Identity(input))
      if (const std::string *output = same(*in))
        return output;
  for (const FileIdentity &in : opened)
    if (const std::string *output = same(in))
      return output;
  return nullptr;
}

// Maps a kind to its variables and open mode, then updates the shared state on success. On failure
// fullPath holds the last path tried, which FILE_OpenKind puts into its message.
std::FILE *FILE_FindKind(const char *name, std::string &fullPath, int kind) {
  int k = kind & 0x7F;
  bool record = (kind & FILE_KIND_RECORD_DIR) != 0;
  fullPath = name ? name : "";
  std::FILE *f = nullptr;
  std::string dir;
  auto readAlong = [&](std::initializer_list<const char *> vars) -> std::FILE * {
    bool first = true;
    for (const char *v : vars) {
      // The name as given is tried once, with the first variable.
      std::string d;
      if (first) {
        first = false;
        // The directory passed is empty, so FILE_OpenInPath searches and does not pin the file to
        // one place.
        if ((f = FILE_OpenInPath(name, nullptr, v, &d, fullPath, "rb")))
          return f;
      } else {
        // Later variables are walked here, because another call of FILE_OpenInPath would try the
        // name as given once more.
        std::string value;
        ENV_GetVar(v, value);
        std::string n = Normalise(name);
        for (std::string p : SplitPath(value)) {
          std::string path;
          if (p[0] == '*')
            f = FILE_SearchTree(n.c_str(), Normalise(p.substr(1)), path, "rb");
          else
            f = FILE_Open(path = Join(Normalise(p), n), "rb");
          fullPath = path;
          if (f)
            return f;
        }
      }
    }
    return nullptr;
  };
  auto libraryVars = [&]() {
    std::vector<const char *> vars;
    std::string use;
    ENV_GetVar("USELIBPATH", use);
    // Only these exact values switch LIBPATH off; undefined or anything else leaves it in front of
    // LIBRARYPATH.
    if (!(use == "OFF" || use == "NO" || use == "0"))
      vars.push_back("LIBPATH");
    vars.push_back("LIBRARYPATH");
    return vars;
  };
  auto writeTo = [&](const char *variable, const char *mode) -> std::FILE * {
    fullPath = OutputPathAlong(name, variable);
    return FILE_Open(fullPath, mode);
  };
  switch (k) {
  case FILE_KIND_SOURCE:
  case FILE_KIND_PARAMETER:
    f = readAlong({"GENPATH", "PXPATH"});
    // The first source opened sets the default output directory, so outputs without a path
    // variable land beside it. Later sources leave it alone.
    if (f && env.firstFile) {
      env.firstFile = false;
      env.defaultOutputDir = DirOf(fullPath);
    }
    break;
  case FILE_KIND_LIBSOURCE: {
    std::vector<const char *> lib = libraryVars();
    // The general paths go first; the library variables are consulted after they have failed.
    f = readAlong({"GENPATH", "PXPATH"});
    if (!f) {
      for (const char *v : lib) {
        std::string d;
        if ((f = FILE_OpenInPath(name, nullptr, v, &d, fullPath, "rb")))
          break;
      }
    }
    break;
  }
  case FILE_KIND_LIBRARY: {
    for (const char *v : libraryVars()) {
      std::string d;
      if ((f = FILE_OpenInPath(name, nullptr, v, &d, fullPath, "rb")))
        break;
    }
    break;
  }
  case FILE_KIND_OBJECT_OUT:
    f = writeTo("OBJPATH", "wb");
    break;
  case FILE_KIND_OBJECT_IN:
    f = readAlong({"OBJPATH", "GENPATH", "PXPATH"});
    break;
  case FILE_KIND_ABSOLUTE_OUT:
    f = writeTo("ABSPATH", "wb");
    break;
  case FILE_KIND_ABSOLUTE_IN:
    f = readAlong({"ABSPATH", "GENPATH", "PXPATH"});
    break;
  case FILE_KIND_SYMBOL_IN:
    f = readAlong({"SYMPATH", "GENPATH", "PXPATH"});
    break;
  case FILE_KIND_SYMBOL_OUT:
    f = writeTo("SYMPATH", "wb");
    break;
  case FILE_KIND_TEXT_OUT:
    f = writeTo("TEXTPATH", "w");
    break;
  case FILE_KIND_TEXT_IN: {
    std::string d;
    f = FILE_OpenInPath(name, nullptr, "TEXTPATH", &d, fullPath, "r");
    // A text output without TEXTPATH goes to the default output directory, so reading looks there
    // as a last resort.
    if (!f && !env.defaultOutputDir.empty()) {
      std::string path = Join(env.defaultOutputDir, Normalise(name));
      if ((f = FILE_Open(path, "r")))
        fullPath = path;
    }
    break;
  }
  default:
    return nullptr;
  }
  if (f) {
    // Counts successful opens since FILE_Init; closing a file does not lower it.
    ++env.openCount;
    // With the flag set, a file of whatever kind moves the default output directory, even after
    // the first source has chosen it.
    if (record)
      env.defaultOutputDir = DirOf(fullPath);
  }
  return f;
}

std::FILE *FILE_OpenKind(const char *name, std::string &fullPath, int kind) {
  std::FILE *f = FILE_FindKind(name, fullPath, kind);
  if (!f)
    UI_Printf("Could not open the file '%s';\n", fullPath.empty() ? (name ? name : "") : fullPath.c_str());
  return f;
}

std::FILE *FILE_OpenGeneral(const char *name, const char *mode) {
  // Writing goes straight to the named place; no path variable or default output directory is
  // involved.
  if (IsWriteMode(mode))
    return FILE_Open(Normalise(name ? name : ""), mode);
  std::string full;
  std::string d;
  if (std::FILE *f = FILE_OpenInPath(name, nullptr, "GENPATH", &d, full, mode))
    return f;
  std::string value;
  // The name as given was tried along with GENPATH, so here only the directories of PXPATH remain.
  ENV_GetVar("PXPATH", value);
  for (std::string p : SplitPath(value)) {
    std::FILE *f = p[0] == '*' ? FILE_SearchTree(name, Normalise(p.substr(1)), full, mode)
                               : FILE_Open(Join(Normalise(p), Normalise(name)), mode);
    if (f)
      return f;
  }
  return nullptr;
}

// A null file is treated like a failed close: a message and -1.
int FILE_Close(std::FILE *file) {
  if (!file || std::fclose(file) != 0) {
    UI_Printf(" error while file closing\n");
    return -1;
  }
  return 0;
}

size_t FILE_Read(void *buffer, size_t size, size_t count, std::FILE *file) {
  size_t n = std::fread(buffer, size, count, file);
  // Zero items at the end of the file are normal, so the message needs the stream's error flag as
  // well. The result counts items, not bytes.
  if (n == 0 && std::ferror(file))
    UI_Printf(" IO-error %d \n", std::ferror(file));
  return n;
}

size_t FILE_Write(const void *data, size_t size, size_t count, std::FILE *file) {
  size_t n = std::fwrite(data, size, count, file);
  // A partial write gives no message; the caller has to compare the result with count.
  if (n == 0 && count > 0)
    UI_Printf(" IO-error %d in write\n", 0);
  return n;
}

int FILE_Seek(std::FILE *file, long offset, int origin) {
  int r = std::fseek(file, offset, origin);
  if (r != 0)
    UI_Printf(" IO-error %d in fseek\n", r);
  return r;
}
