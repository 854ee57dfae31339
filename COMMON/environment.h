// Environment blocks, search paths by file kind, the project file and checked file operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Lookup of a variable in the process environment: the value, or nullptr when it is not defined.
using EnvLookup = const char *(*)(const char *name);

// The process environment (getenv).
const char *ENV_ProcessLookup(const char *name);

// Loads the environment: the file named by ENVIRONMENT/PXENVIRONMENT ("SysDefault"), DEFAULTDIR,
// [OPTIONS] DefaultDir of zuvodudi.ini, "Default.Env" of the current directory ("Default") and the
// process environment ("SysVars") unless DOSVARS is NO. Lookup order: MyEnv, SysVars, Default, SysDefault.
void ENV_Init(EnvLookup lookup);
void ENV_Exit();

// Reads an environment file (whole) into a block; a missing file changes nothing.
void ENV_ReadFile(const std::string &path, const char *blockName);

// Adds or replaces a block of NAME=value lines. text == nullptr removes an existing block of that name,
// or adds an empty one when there is none.
void ENV_SetBlock(const char *name, const char *text);
void ENV_SetBlockCopy(const char *name, const char *text);

// The value of a variable (up to its first control character) in `out`; returns its length.
// 0 with an empty `out` when it is defined nowhere (or defined empty).
int32_t ENV_GetVar(const char *name, std::string &out);
// Whether a variable is defined in any block (even with an empty value).
bool ENV_IsDefined(const char *name);
// Index of the value in a "|"-separated list of choices (exact), or `def`.
int ENV_GetChoice(const char *name, const char *choices, int def);

// Block names in lookup order (for tests and diagnostics).
std::string ENV_BlockOrder();

// Full name of zuvodudi.ini: beside the program file when present there, else in the user's
// configuration folder (cached).
const std::string &RES_ToolsIniPath();
void RES_ResetToolsIniPath();

// Splits the process command line: every "-Prod" part (any case, then "=" or blanks, then a word) is taken
// out; outProject receives the project file found (empty when none), outError the last error
// ("-Prod specified several times", "-Prod followed by unknown symbol. Use syntax -prod="path\project.ini"",
// "Failed to open project.ini: the folder <dir> holds none"), empty when none. Returns true when there was no
// error.
bool CMD_ParseProd(const char *processCommandLine, std::string &outCommandLine, std::string &outProject,
                   std::string &outError);

// File kinds of FILE_FindKind and FILE_OpenKind.
enum : int {
  FILE_KIND_SOURCE = 0,        // GENPATH, PXPATH
  FILE_KIND_LIBSOURCE = 1,     // GENPATH, PXPATH, LIBPATH (USELIBPATH), LIBRARYPATH
  FILE_KIND_LIBRARY = 2,       // LIBPATH (USELIBPATH), LIBRARYPATH
  FILE_KIND_OBJECT_OUT = 3,    // first of OBJPATH, else default output directory
  FILE_KIND_OBJECT_IN = 4,     // OBJPATH, GENPATH, PXPATH
  FILE_KIND_PARAMETER = 5,     // as 0
  FILE_KIND_ABSOLUTE_OUT = 6,  // first of ABSPATH
  FILE_KIND_ABSOLUTE_IN = 7,   // ABSPATH, GENPATH, PXPATH
  FILE_KIND_SYMBOL_IN = 8,     // SYMPATH, GENPATH, PXPATH
  FILE_KIND_SYMBOL_OUT = 9,    // first of SYMPATH
  FILE_KIND_TEXT_OUT = 10,     // first of TEXTPATH
  FILE_KIND_TEXT_IN = 11,      // TEXTPATH, default output directory, the name
  FILE_KIND_RECORD_DIR = 0x80, // record the found directory as the default output directory
};

void FILE_Init();
// Opens a file by kind; nullptr when not found. fullPath receives the path opened (or last tried).
std::FILE *FILE_FindKind(const char *name, std::string &fullPath, int kind);
// The path an output of an output kind is written to (FILE_FindKind would open it); the name itself for
// other kinds.
std::string FILE_OutputPath(const char *name, int kind);
// What tells files apart: device and file number; nothing when the path names no file.
struct FileIdentity {
  uint64_t device = 0, number = 0;
  bool operator==(const FileIdentity &) const = default;
};
std::optional<FileIdentity> FILE_Identity(const std::string &path);
// The first output that is one file with an input (also through links), taking the inputs in order; nullptr
// when none is. Each file is looked at once: the outputs that exist, then the inputs against them, then the
// identities of inputs taken when they were opened (`opened`).
const std::string *FILE_OutputThatIsInput(const std::vector<std::string> &outputs,
                                          const std::vector<std::string> &inputs,
                                          const std::vector<FileIdentity> &opened = {});
// As FILE_FindKind, and writes "Could not open the file '%s';\n" on failure.
std::FILE *FILE_OpenKind(const char *name, std::string &fullPath, int kind);
// Opens along a path variable (see the module's notes). `dir` may be null; when given and not empty the
// name is taken in that directory only, and on success it receives the directory where the file was found.
std::FILE *FILE_OpenInPath(const char *name, const char *defaultExt, const char *variable, std::string *dir,
                           std::string &fullPath, const char *mode);
// Looks for a file in a directory and, depth first, in its subdirectories (symbolic links to directories
// are not followed).
std::FILE *FILE_SearchTree(const char *name, const std::string &dir, std::string &fullPath, const char *mode);
// Writing and appending open the name unchanged; reading searches GENPATH, then PXPATH.
std::FILE *FILE_OpenGeneral(const char *name, const char *mode);

// The directory in which the first source of the current input file was found ("" when none).
const std::string &FILE_DefaultOutputDir();
// Number of files opened through this module since FILE_Init.
int32_t FILE_OpenCount();

// C library operations that report failures through UI_Printf.
int FILE_Close(std::FILE *file);
size_t FILE_Read(void *buffer, size_t size, size_t count, std::FILE *file);
size_t FILE_Write(const void *data, size_t size, size_t count, std::FILE *file);
int FILE_Seek(std::FILE *file, long offset, int origin);
