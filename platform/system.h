// Small services of the operating system that the tools use in place of platform calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Milliseconds since an arbitrary start, wrapping at 2^32 (a monotonic clock).
uint32_t PLAT_TickCount();

// The system beep. Tools run unattended, so the beep is silent: it only counts the calls
// (PLAT_BeepCount), which lets tests see that a beep happened.
void PLAT_Beep();
uint32_t PLAT_BeepCount();

// One entry of a directory listing ("." and ".." are left out).
struct DirEntry {
  std::string name;
  bool isDirectory; // a real directory; a symbolic link to a directory does not count
  bool isRegular;   // a regular file (following symbolic links)
};

// Lists a directory; empty when it cannot be read. Order is the system's.
std::vector<DirEntry> PLAT_ListDirectory(const std::string &dir);

bool PLAT_IsRegularFile(const std::string &path);
bool PLAT_IsDirectory(const std::string &path);
// The folder and the folders above it that do not exist yet (as mkdir -p); true when the folder exists at the
// end. Only the folder itself is looked at when it exists already.
bool PLAT_MakeDirectories(const std::string &dir);
// The folder part of a path: what comes before its last '/' ("/" when that is the root), or an empty text
// when it has none.
std::string PLAT_ParentPath(const std::string &path);
// Creates a new file whose name is the pattern with its last six characters (XXXXXX) replaced by letters and
// digits, as mkstemp does, but with the mode an ordinary create gives a file (the process's umask applies),
// so that it needs no change of mode after. The pattern is changed in place to the name made. Answers the
// descriptor (open for reading and writing), or -1 with errno set.
int PLAT_CreateUnique(char *pattern);
// The same in the folder that `folder` (a descriptor, or AT_FDCWD) opened: the pattern is a name there.
// `mode` is the mode asked of the create, before the umask.
int PLAT_CreateUniqueAt(int folder, char *pattern, unsigned mode = 0666);
// The size of a regular file (symbolic links followed), or -1.
int64_t PLAT_FileSize(const std::string &path);
// What a path names (symbolic links followed), with one question to the system.
enum class PLAT_PathKind { None, Regular, Directory, Other };
PLAT_PathKind PLAT_GetPathKind(const std::string &path);

// Full path of the running program file and its folder (from /proc/self/exe).
std::string PLAT_ProgramPath();
std::string PLAT_ProgramDir();
// The options of a program that takes none of its own on its command line, where the first argument begins
// with '-': --help prints `usage` on standard output and answers 0; any other option is named on standard
// error with the usage and answers 2. -1 when the first argument is no option.
int PLAT_AnswerOption(int argc, char **argv, const char *program, const char *usage);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::string PLAT_ConfigDir();

// Folder for temporary files: $TMPDIR, else /tmp.
std::string PLAT_TempDir();

// Current directory, or an empty text when it cannot be read; change directory (true on success).
std::string PLAT_GetCurrentDir();
bool PLAT_ChangeDir(const std::string &dir);

// Names the system looks up by itself: the exact name in `dir` first, then an entry of `dir` whose name
// matches without regard to letter case. Returns the path (dir joined with the found name) or an empty
// text when neither exists. An empty dir means the current directory (the answer is then the bare name).
// With `regularOnly`, only regular files count.
std::string PLAT_FindFixedName(const std::string &dir, std::string_view name, bool regularOnly = true);

// While one lives, PLAT_FindFixedName answers a repeated question (same folder, name and kind) from its
// first answer, and reads each folder's names once for all questions; PLAT_GetCurrentDir asks the system
// once, and again after each PLAT_ChangeDir. For a run that creates none of these files and changes its
// working folder only through PLAT_ChangeDir (a batch run of a tool, which looks several of them up, some
// twice, and asks for its working folder at many places).
class PLAT_KeepLookups {
public:
  PLAT_KeepLookups();
  ~PLAT_KeepLookups();
  PLAT_KeepLookups(const PLAT_KeepLookups &) = delete;
  PLAT_KeepLookups &operator=(const PLAT_KeepLookups &) = delete;
};

// Case-blind comparison of two texts (ASCII letters only); true when equal.
bool PLAT_EqualNoCase(std::string_view a, std::string_view b);

// A name read from a file or command line with the design's separators: every backslash becomes '/'.
std::string PLAT_NativePath(std::string_view name);
