/*
 * Gives the debugger its file access through small integer handles, each an index into one fixed
 * table that owns the stream and whatever must be released with it. Opens end in FE_freopen, apart
 * from temporary files and in-memory bytes; FE_FopenPath picks a mode and search keys by kind and
 * tries them through FE_fopen. Plain writes and appends go to a replacement file that FE_Close
 * puts in place and FE_Discard drops, so a writer must end with one of the two. The reading and
 * writing functions, from bytes and big-endian words to packed numbers and whole headers, look the
 * stream up by handle on each call.
 */
#include "debugger/base/files.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "debugger/base/environment.h"
#include "debugger/base/sysdep.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

// Plain data only, so that the table outlives every static object of the library: the library's unload
// closes what is still open whatever the order of static destruction.
struct Entry {
  // Null marks a free slot; the other members are only meaningful while this is set.
  std::FILE *stream;
  char *tempPath;              // owned (malloc), for a temporary file
  char *bytes;                 // owned (malloc), the text that a handle of FE_OpenBytes reads
  PLAT_FileReplacer *replacer; // owned, for a file written beside and put in place at its close
};
Entry table[FE_MAX_HANDLES];
char lastError[512]; // why the last open or close failed

constexpr size_t kPathMax = 1024;
char outputDir[kPathMax + 1]; // the remembered output directory
bool rememberArmed = true;    // the first open of kind 0 or 5 remembers its directory

std::FILE *StreamOf(int h) { return h >= 0 && h < FE_MAX_HANDLES ? table[h].stream : nullptr; }

// Takes the lowest free slot, and answers the existing handle for a stream already in the table.
// Ownership of the other pointers passes to the table only with a new slot: on -1 (table full) the
// caller still has to release them and the stream.
int Register(std::FILE *f, char *tempPath = nullptr, PLAT_FileReplacer *replacer = nullptr,
             char *bytes = nullptr) {
  for (int h = 0; h < FE_MAX_HANDLES; ++h)
    if (table[h].stream == f)
      return h;
  for (int h = 0; h < FE_MAX_HANDLES; ++h) {
    if (!table[h].stream) {
      table[h].stream = f;
      table[h].tempPath = tempPath;
      table[h].bytes = bytes;
      table[h].replacer = replacer;
      return h;
    }
  }
  return -1;
}

// Cut to 511 characters by the buffer. A later success does not clear it, so the text means
// something only right after a failure.
void NoteError(const std::string &reason) {
  std::snprintf(lastError, sizeof lastError, "%s", reason.c_str());
}

// A file opened for writing is written beside the old one and put in place when it is closed (see FE_Close);
// one opened for appending starts as a copy of the old one. Nothing half-written ever stands in its place.
int OpenReplacing(const char *path, bool append, PLAT_NamedBy by) {
  // Owned by the handle table, which stays plain data (see Entry); deleted by FE_Close.
  auto *replacer = new PLAT_FileReplacer;
  std::string reason, old;
  bool ok = true;
  // A missing file just starts empty, but an old file that cannot be read refuses the open;
  // otherwise the close would replace it with the new lines alone.
  if (append && access(path, F_OK) == 0)
    ok = PLAT_ReadWholeFile(path, old, &reason, kPlatMaxReadSize, nullptr, by);
  ok = ok && replacer->Open(path, &reason, by);
  if (ok && !old.empty())
    std::fwrite(old.data(), 1, old.size(), replacer->Stream());
  int h = ok ? Register(replacer->Stream(), nullptr, replacer) : -1;
  if (h < 0) {
    NoteError(ok ? "too many open files" : reason);
    delete replacer;
  }
  return h;
}

// Only 'w' counts: a mode of 'a' takes the reading route of FE_fopen and so searches the path
// list.
bool IsWriteMode(const char *mode) { return mode && mode[0] == 'w'; }

// Slashes only: a backslash in a name from a file or a command line is a directory separator.
std::string Native(const char *s) { return PLAT_NativePath(s ? s : ""); }

bool HasDirPart(std::string_view name) { return name.find('/') != std::string_view::npos; }

// "src/a.c" gives "src", "/a.c" gives "/", and "a.c" gives an empty string, which the callers take
// as the current directory.
std::string DirOf(const std::string &path) {
  size_t sep = path.rfind('/');
  if (sep == std::string::npos)
    return std::string();
  return sep == 0 ? std::string("/") : path.substr(0, sep);
}

std::string Join(const std::string &dir, const std::string &name) {
  if (dir.empty())
    return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A directory and a name for a search: a name with a directory part stays as it is.
std::string JoinSearch(std::string dir, const std::string &name) {
  if (HasDirPart(name))
    return name;
  if (dir.empty())
    return name;
  if (dir.back() != '/')
    dir += '/';
  return dir + name;
}

std::string KeyValue(const char *key, size_t limit) {
  std::string value;
  PE_GetString(key, value);
  if (value.size() > limit)
    value.resize(limit);
  return value;
}

// Reports the path before trying it, so the caller can name the file in a message even when the
// open fails.
int OpenAt(const std::string &path, const char *mode, std::string *pathOut) {
  if (pathOut)
    *pathOut = path;
  return FE_freopen(path.c_str(), mode);
}

// The file in `dir`, then in its subdirectories depth first (in name order; links to directories are not
// followed); the directory path stays below 1024 characters.
int SearchTree(const std::string &dir, const std::string &name, const char *ext, const char *mode,
               std::string *pathOut, std::string *dirOut) {
  std::string path = FE_AddDefaultExt(JoinSearch(dir, name), ext);
  int h = FE_freopen(path.c_str(), mode);
  if (h >= 0) {
    if (pathOut)
      *pathOut = path;
    if (dirOut)
      *dirOut = DirOf(path);
    return h;
  }
  std::vector<std::string> subdirs;
  // Reached only when the directory itself lacks the file, so a file higher up wins over one of
  // the same name deeper down.
  for (const DirEntry &e : PLAT_ListDirectory(dir.empty() ? "." : dir))
    if (e.isDirectory)
      subdirs.push_back(e.name);
  std::sort(subdirs.begin(), subdirs.end());
  for (const std::string &sub : subdirs) {
    std::string next = Join(dir, sub);
    // Skips just this branch; the limit also bounds how deep the recursion can go.
    if (next.size() >= kPathMax)
      continue;
    h = SearchTree(next, name, ext, mode, pathOut, dirOut);
    if (h >= 0)
      return h;
  }
  return -1;
}

// The kinds of FE_FopenPath: the mode, the keys searched in order (reads) or the one key whose first
// directory is taken (writes, which fall back to the remembered directory).
struct KindRow {
  // Null for a kind that cannot be opened; FE_FopenPath refuses it.
  const char *mode;
  // Ends at the first null, or at the end of the array when all four are used, as in row 1.
  const char *keys[4];
};
// Recognized by its address, not its text, so the rows must use this constant and not a literal of
// the same content.
constexpr const char *kLib = "\x01"; // LIBPATH, unless USELIBPATH is off
// The row number is the kind that callers pass, so rows must not be reordered or removed. Rows 0
// and 5 also have a special role in FE_FopenPath.
constexpr KindRow kKinds[14] = {
    {"rb", {"GENPATH", "PXPATH"}},
    {"rb", {"GENPATH", "PXPATH", kLib, "LIBRARYPATH"}},
    {"rb", {kLib, "LIBRARYPATH"}},
    {"wb", {"OBJPATH"}},
    {"rb", {"OBJPATH", "GENPATH", "PXPATH"}},
    {"rb", {"GENPATH", "PXPATH"}},
    {"wb", {"ABSPATH"}},
    {"rb", {"ABSPATH", "GENPATH", "PXPATH"}},
    {"rb", {"SYMPATH", "GENPATH", "PXPATH"}},
    {"wb", {"SYMPATH"}},
    {"w", {"TEXTPATH"}},
    {nullptr, {}},
    {"rt", {"GENPATH", "PXPATH"}},
    {"rt", {"OBJPATH", "GENPATH", "PXPATH"}},
};

// The words alternate between off and on, so an odd index (ON 1, YES 3, "1" 5) means enabled; a
// new word must keep that pairing.
bool UseLibPath() { return PE_WhichByKey("USELIBPATH", "OFF|ON|NO|YES|0|1", 1) % 2 == 1; }

int ReadByte(std::FILE *f) { return std::getc(f); }

bool PutByte(int c, std::FILE *f) { return std::putc(c, f) != EOF; }

// Reads one encoded number: `bits` value bits per byte before the last; the last byte (bit 7 set) adds
// its low 6 bits and negates when bit 6 is set. The end of the file ends the number.
uint32_t ReadNumber(std::FILE *f, int bits) {
  // With 7 bits, the bytes 2C C2 read as 0x2C = 44, plus 2 << 7 = 256, which makes 300; bit 6 of
  // the last byte is set, so the result is -300.
  uint32_t value = 0;
  int shift = 0;
  // With 6 bits this also strips the 0x40 that FE_Put1LNum sets in every byte before the last.
  uint32_t mask = (1u << bits) - 1;
  for (;;) {
    int c = ReadByte(f);
    if (c == EOF)
      return value;
    if (c & 0x80) {
      // Shifting a 32-bit value by 32 or more is undefined, so groups beyond the range are read
      // but not added; the stream still ends up behind the number.
      if (shift < 32)
        value += uint32_t(c & 0x3F) << shift;
      return (c & 0x40) ? 0u - value : value;
    }
    if (shift < 32)
      value += (uint32_t(c) & mask) << shift;
    shift += bits;
  }
}

// Writes the groups of `magnitude`: `bits` bits per byte (with `more` or'ed in) while the rest is 64 or
// more, then the last byte with bit 7 and the sign bit.
bool WriteNumber(std::FILE *f, uint32_t magnitude, int bits, int more, bool negative) {
  // The limit is 64 whatever the group width, since the last byte has only six value bits beside
  // its end and sign bits. 100 in 7-bit groups becomes 64 80: the final group is 0 but still
  // needed.
  while (magnitude >= 64) {
    if (!PutByte(int((magnitude & ((1u << bits) - 1)) | more), f))
      return false;
    magnitude >>= bits;
  }
  return PutByte(int(0x80 | magnitude | (negative ? 0x40 : 0)), f);
}

// Answers 0 at the terminating zero and EOF when the file ends first. Characters beyond `keep` are
// consumed but dropped, so the next field is read from its right place. The text is appended to,
// not cleared.
int ReadText(std::FILE *f, std::string *text, size_t keep) {
  int c;
  while ((c = ReadByte(f)) != EOF && c != 0)
    if (text && text->size() < keep)
      *text += char(c);
  return c;
}

bool WriteText(std::FILE *f, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && PutByte(0, f);
}

} // namespace

// ---- Opening and closing ----

void FE_Init() {
  // Files still open for writing are put in place here, as at any close.
  FE_CloseAll();
  outputDir[0] = 0;
  rememberArmed = true;
}

// Mode 'w' or 'a' without '+' goes through a replacement file; reading goes through the checked
// open; a mode with '+' opens the file directly, so its changes take effect in place and
// FE_Discard cannot undo them.
int FE_freopen(const char *path, const char *mode, PLAT_NamedBy by) {
  if (!path || !*path || !mode)
    return -1;
  // Text and binary modes are the same here, and files are opened without sharing restrictions.
  char m[8];
  size_t n = 0;
  // Keeps room for the 'e' and the final zero: at most six mode characters are copied into the
  // eight bytes.
  for (const char *p = mode; *p && n + 2 < sizeof m; ++p)
    if (*p != 't')
      m[n++] = *p;
  m[n++] = 'e'; // a program the debugger starts does not hold the file
  m[n] = 0;
  bool update = std::strchr(m, '+') != nullptr;
  if (!update && (m[0] == 'w' || m[0] == 'a'))
    return OpenReplacing(path, m[0] == 'a', by);
  std::FILE *f = nullptr;
  std::string reason;
  if (m[0] == 'r' && !update) {
    // Read only what is a plain file: a FIFO would block for ever, a device read without end.
    f = PLAT_FopenForReading(path, &reason, kPlatMaxReadSize, by);
  } else {
    f = std::fopen(path, m);
    if (!f)
      reason = PLAT_ErrorText(errno);
  }
  if (!f) {
    NoteError(reason);
    return -1;
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    NoteError("is a directory");
    std::fclose(f);
    return -1;
  }
  int h = Register(f);
  if (h < 0)
    std::fclose(f);
  return h;
}

// A dot anywhere in the last path component counts as an extension, while one in a directory does
// not: with "txt", "a.b/c" becomes "a.b/c.txt" but "c.d" stays. The extension is given without its
// dot.
std::string FE_AddDefaultExt(const std::string &path, const char *ext) {
  if (!ext || !*ext)
    return path;
  size_t sep = path.find_last_of("/\\");
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  if (path.find('.', start) != std::string::npos)
    return path;
  return path + "." + ext;
}

// A nonempty `dir` is an input and the only place tried. Otherwise writing uses the first
// directory of `key`, or the current directory without a key, and reading tries the name as given
// and then each entry of `key`. An empty `dir` receives the directory on success and stays empty
// on failure.
int FE_fopen(const char *name, const char *defaultExt, const char *key, std::string *dir, std::string *path,
             const char *mode) {
  if (!name || !*name || !mode)
    return -1;
  std::string n = Native(name);
  if (dir && !dir->empty())
    return OpenAt(FE_AddDefaultExt(JoinSearch(Native(dir->c_str()), n), defaultExt), mode, path);
  if (IsWriteMode(mode)) {
    std::string first;
    if (key) {
      first = KeyValue(key, 4096);
      size_t cut = first.find_first_of("; ");
      if (cut != std::string::npos)
        first.resize(cut);
      if (!first.empty() && first[0] == '*')
        first.erase(0, 1);
      // No usable directory is a failure rather than the current directory; FE_FopenPath relies on
      // it to fall back to the remembered one.
      if (first.empty())
        return -1;
      first = Native(first.c_str());
    } else {
      first = PLAT_GetCurrentDir();
    }
    std::string p = FE_AddDefaultExt(JoinSearch(first, n), defaultExt);
    int h = OpenAt(p, mode, path);
    if (h >= 0 && dir)
      *dir = DirOf(p);
    return h;
  }
  std::string p = FE_AddDefaultExt(n, defaultExt);
  int h = FE_freopen(p.c_str(), mode);
  if (h >= 0) {
    // A bare name was found in the current directory; the full path keeps the answer valid after a
    // later change of directory.
    if (!HasDirPart(p))
      p = JoinSearch(PLAT_GetCurrentDir(), p);
    if (path)
      *path = p;
    if (dir)
      *dir = DirOf(p);
    return h;
  }
  // Stays as the answer when the search below finds nothing, since only a hit overwrites it.
  if (path)
    *path = p;
  if (!key)
    return -1;
  std::string value = KeyValue(key, 4096);
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ';' || value[i] == ' '))
      ++i;
    size_t end = value.find(';', i);
    if (end == std::string::npos)
      end = value.size();
    std::string entry = value.substr(i, std::min(end - i, size_t(1023)));
    // Moves past the whole entry before it is shortened, so the part after a blank is dropped and
    // not taken as another entry: "/a b;/c" searches "/a" and "/c".
    i = end;
    // A search entry counts up to its first blank.
    entry.resize(std::min(entry.find(' '), entry.size()));
    if (entry.empty())
      continue;
    if (entry[0] == '*') {
      h = SearchTree(Native(entry.c_str() + 1), n, defaultExt, mode, path, dir);
    } else {
      std::string e = Native(entry.c_str());
      std::string candidate = FE_AddDefaultExt(JoinSearch(e, n), defaultExt);
      h = FE_freopen(candidate.c_str(), mode);
      if (h >= 0) {
        if (path)
          *path = candidate;
        if (dir)
          *dir = DirOf(candidate);
      }
    }
    if (h >= 0)
      return h;
  }
  return -1;
}

// Opens by kind, a row of the table above, optionally combined with FE_KIND_REMEMBER. Answers -1
// for an unknown kind or when no place has the file.
int FE_FopenPath(const char *name, std::string *path, int kind) {
  bool remember = (kind & FE_KIND_REMEMBER) != 0;
  int row = kind & ~FE_KIND_REMEMBER;
  if (row < 0 || row > 13 || !kKinds[row].mode)
    return -1;
  const KindRow &k = kKinds[row];
  std::string found;
  int h = -1;
  if (IsWriteMode(k.mode)) {
    h = FE_fopen(name, "", k.keys[0], &found, path, k.mode);
    if (h < 0) {
      std::string remembered = outputDir;
      // With a nonempty remembered directory FE_fopen tries just that one; with an empty one and
      // no key it uses the current directory and reports it back.
      h = FE_fopen(name, "", nullptr, &remembered, path, k.mode);
      found = remembered;
    }
  } else {
    for (const char *key : k.keys) {
      if (!key)
        break;
      if (key == kLib) {
        if (!UseLibPath())
          continue;
        key = "LIBPATH";
      }
      // Must go in empty, as FE_fopen would take a directory in it as the only place to look.
      found.clear();
      h = FE_fopen(name, "", key, &found, path, k.mode);
      if (h >= 0)
        break;
    }
  }
  // The directory is kept when the caller asks for it, or once after FE_Init for the first
  // successful open of kind 0 or 5. Write kinds use it when their own key gives no file.
  if (h >= 0 && (remember || ((row == 0 || row == 5) && rememberArmed))) {
    if (row == 0 || row == 5)
      rememberArmed = false;
    size_t n = std::min(found.size(), kPathMax);
    std::memcpy(outputDir, found.data(), n);
    outputDir[n] = 0;
  }
  return h;
}

// A handle that is not open answers 0. The slot is freed even when closing fails, so the number
// may soon belong to another file and must not be used again.
int FE_Close(int h) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return 0;
  // The replacer owns the stream, so there is no fclose here. Commit is the moment the new content
  // takes the old file's place, which is why a writer must check this result.
  if (PLAT_FileReplacer *replacer = table[h].replacer) {
    std::string reason;
    int result = replacer->Commit(&reason) ? 0 : -1;
    if (result != 0)
      NoteError(reason);
    delete replacer;
    table[h] = Entry{};
    return result;
  }
  // The stream goes first: for FE_OpenBytes it still refers to the buffer freed below.
  int result = std::fclose(f);
  if (char *temp = table[h].tempPath) {
    std::remove(temp);
    std::free(temp);
  }
  std::free(table[h].bytes);
  table[h] = Entry{};
  return result;
}

// Drops what was written through a replacement file and leaves the old one standing. Any other
// handle is simply closed.
void FE_Discard(int h) {
  if (PLAT_FileReplacer *replacer = StreamOf(h) ? table[h].replacer : nullptr) {
    replacer->Abandon();
    delete replacer;
    table[h] = Entry{};
    return;
  }
  FE_Close(h);
}

std::string FE_LastError() { return lastError; }

// Goes through FE_Close, so unfinished replacement files are committed, not dropped; call
// FE_Discard first for those that must not take effect.
void FE_CloseAll() {
  for (int h = 0; h < FE_MAX_HANDLES; ++h)
    FE_Close(h);
}

int FE_isOpened(int h) { return StreamOf(h) ? 1 : 0; }

int FE_OpenTemp() {
  std::string pattern = PLAT_TempDir() + "/~TMPXXXXXX";
  char *path = static_cast<char *>(std::malloc(pattern.size() + 1));
  if (!path)
    return -1;
  // mkstemp writes the chosen name into this buffer, which the table then keeps so that FE_Close
  // can remove the file.
  std::memcpy(path, pattern.c_str(), pattern.size() + 1);
  int fd = mkstemp(path);
  if (fd < 0) {
    std::free(path);
    return -1;
  }
  std::FILE *f = fdopen(fd, "w+b");
  int h = f ? Register(f, path) : -1;
  if (h < 0) {
    // Once fdopen succeeds the stream owns the descriptor, so exactly one of the two is closed.
    if (f)
      std::fclose(f);
    else
      close(fd);
    std::remove(path);
    std::free(path);
  }
  return h;
}

int FE_CloseTemp(int h) { return FE_Close(h); }

// Reads from a private copy, so the caller's string may go away while the handle is open. Empty
// input is refused with a reason.
int FE_OpenBytes(const std::string &bytes) {
  if (bytes.empty()) {
    NoteError("no bytes");
    return -1;
  }
  char *copy = static_cast<char *>(std::malloc(bytes.size()));
  std::FILE *f = copy ? ::fmemopen(copy, bytes.size(), "rb") : nullptr;
  if (!f) {
    NoteError(PLAT_ErrorText(errno));
    std::free(copy);
    return -1;
  }
  // Filling the buffer after the open is enough, since nothing has been read from the stream yet.
  std::memcpy(copy, bytes.data(), bytes.size());
  int h = Register(f, nullptr, nullptr, copy);
  if (h < 0) {
    NoteError("too many open files");
    std::fclose(f);
    std::free(copy);
  }
  return h;
}

std::string FE_TempPath(int h) {
  return StreamOf(h) && table[h].tempPath ? std::string(table[h].tempPath) : std::string();
}

// An absolute pattern overrides `dir`. Wildcards work in the last component only, and
// subdirectories are not entered. Answers 1 when at least one file matched.
int FE_EnumFile(const char *dir, const char *pattern, void (*fn)(const char *path, void *user), void *user) {
  std::string pat = Native(pattern && *pattern ? pattern : "*.*");
  std::string full = pat[0] == '/' ? pat : Join(Native(dir), pat);
  std::string folder = DirOf(full);
  std::string mask = HasDirPart(full) ? full.substr(full.rfind('/') + 1) : full;
  // "*.*" means every file, with or without a dot.
  if (mask == "*.*")
    mask = "*";
  std::vector<std::string> names;
  for (const DirEntry &e : PLAT_ListDirectory(folder.empty() ? "." : folder))
    if (e.isRegular && !e.isDirectory && fnmatch(mask.c_str(), e.name.c_str(), 0) == 0)
      names.push_back(e.name);
  std::sort(names.begin(), names.end());
  // The names are complete before the first call, so the callback may create or delete files
  // without disturbing the enumeration.
  for (const std::string &name : names) {
    std::string path = Join(folder, name);
    if (fn)
      fn(path.c_str(), user);
  }
  return names.empty() ? 0 : 1;
}

std::string FE_OutputDir() { return outputDir; }

// ---- Reading and writing ----

int FE_getc(int h) {
  std::FILE *f = StreamOf(h);
  return f ? ReadByte(f) : -1;
}

int FE_putc(int ch, int h) {
  std::FILE *f = StreamOf(h);
  return f && PutByte(ch & 0xFF, f) ? (ch & 0xFF) : -1;
}

// A short count means the end of the file; -1 means a read error or bad arguments.
int32_t FE_GetBytes(void *buffer, int32_t n, int h) {
  std::FILE *f = StreamOf(h);
  if (!f || !buffer || n < 0)
    return -1;
  size_t got = std::fread(buffer, 1, size_t(n), f);
  if (got < size_t(n) && std::ferror(f))
    return -1;
  return int32_t(got);
}

int32_t FE_PutBytes(const void *buffer, int32_t n, int h) {
  std::FILE *f = StreamOf(h);
  if (!f || !buffer || n <= 0)
    return 0;
  return int32_t(std::fwrite(buffer, 1, size_t(n), f));
}

// High byte first. A cut word gives -1, which no stored word can, as those give 0 to 65535.
int32_t FE_GetWord(int h) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return 0;
  int hi = ReadByte(f);
  int lo = ReadByte(f);
  if (hi == EOF || lo == EOF)
    return -1;
  return (hi << 8) | lo;
}

int FE_PutWord(uint16_t w, int h) {
  std::FILE *f = StreamOf(h);
  return f && PutByte(w >> 8, f) && PutByte(w & 0xFF, f) ? 1 : 0;
}

// High byte first. A stored FFFFFFFF also reads as -1; FE_eof tells it from a cut value, because
// only the latter has run into the end.
int32_t FE_GetLong(int h) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return 0;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    int c = ReadByte(f);
    if (c == EOF)
      return -1;
    value = (value << 8) | uint32_t(c);
  }
  return int32_t(value);
}

int FE_PutLong(int32_t l, int h) {
  uint32_t v = uint32_t(l);
  return FE_PutWord(uint16_t(v >> 16), h) && FE_PutWord(uint16_t(v), h) ? 1 : 0;
}

namespace {

int32_t GetNumber(int h, int bits) {
  std::FILE *f = StreamOf(h);
  return f ? int32_t(ReadNumber(f, bits)) : 0;
}

// Sign and magnitude: the magnitude's groups, the sign in bit 6 of the last byte.
int PutSigned(int h, int32_t n, int bits, int more) {
  std::FILE *f = StreamOf(h);
  // Negating as unsigned also works for the smallest int32_t, whose magnitude 0x80000000 has no
  // positive int32_t.
  uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  return f && WriteNumber(f, magnitude, bits, more, n < 0) ? 1 : 0;
}

} // namespace

// Short numbers are stored as their unsigned 16-bit pattern, without the sign bit: -1 is written
// as 65535, the bytes 7F 7F 83, and the cast turns it back into -1.
int16_t FE_GetSNum(int h) { return int16_t(uint16_t(GetNumber(h, 7))); }

int FE_PutSNum(int16_t n, int h) {
  std::FILE *f = StreamOf(h);
  return f && WriteNumber(f, uint16_t(n), 7, 0, false) ? 1 : 0;
}

int32_t FE_GetLNum(int h) { return GetNumber(h, 7); }
int FE_PutLNum(int32_t n, int h) { return PutSigned(h, n, 7, 0); }
// Pairs with FE_Put1LNum only: that form holds 6 bits per byte and sets bit 6 in each byte before
// the last, which a 7-bit read would take for value bits.
int32_t FE_Get1LNum(int h) { return GetNumber(h, 6); }
int FE_Put1LNum(int32_t n, int h) { return PutSigned(h, n, 6, 0x40); }

// Works for both group widths, since bit 7 marks the last byte in either. The end of the file also
// ends the skip.
int FE_SkipNum(int h) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return 0;
  int c;
  while ((c = ReadByte(f)) != EOF && !(c & 0x80)) {
  }
  return 1;
}

int FE_PutName(const char *text, int h) {
  std::FILE *f = StreamOf(h);
  return f && WriteText(f, text ? text : "") ? 1 : 0;
}

// `n` counts characters without the terminator, so the buffer needs n + 1 bytes. A longer name is
// cut but read to its end. Answers 0 at the terminator, -1 when the file ends first.
int FE_GetName(char *buffer, int32_t n, int h) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return -1;
  int32_t kept = 0;
  int c;
  while ((c = ReadByte(f)) != EOF && c != 0)
    if (buffer && kept < n)
      buffer[kept++] = char(c);
  if (buffer && n >= 0)
    buffer[kept] = 0;
  return c;
}

int FE_GetName(std::string &text, int h) {
  text.clear();
  std::FILE *f = StreamOf(h);
  return f ? ReadText(f, &text, std::string::npos) : -1;
}

int FE_SkipName(int h) {
  std::FILE *f = StreamOf(h);
  return f ? ReadText(f, nullptr, 0) : -1;
}

char *FE_GetLine(char *buffer, int size, int h) {
  std::FILE *f = StreamOf(h);
  if (!f || !buffer || size <= 0)
    return nullptr;
  if (!std::fgets(buffer, size, f))
    return nullptr;
  // A CR LF line end reads as a line feed, as a text-mode read gives it.
  size_t n = std::strlen(buffer);
  if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') {
    buffer[n - 2] = '\n';
    buffer[n - 1] = 0;
  }
  return buffer;
}

// Gives the line without its LF or CR LF. An empty line answers true with an empty string; false
// means that nothing was left to read.
bool FE_GetLine(std::string &line, int h) {
  line.clear();
  std::FILE *f = StreamOf(h);
  if (!f)
    return false;
  int c;
  bool any = false;
  // Reads without locking the stream for each character, so no other thread may use this handle
  // meanwhile.
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n')
      break;
    line += char(c);
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return any;
}

int FE_Writefstring(const char *text, int h) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return 0;
  std::string_view t = text ? text : "";
  return std::fwrite(t.data(), 1, t.size(), f) == t.size() && PutByte('\n', f) ? 1 : 0;
}

int32_t FE_GetPos(int h) {
  std::FILE *f = StreamOf(h);
  return f ? int32_t(std::ftell(f)) : 0;
}

int FE_SetPos(int h, int32_t pos) {
  std::FILE *f = StreamOf(h);
  return f && pos >= 0 && std::fseek(f, pos, SEEK_SET) == 0 ? 1 : 0;
}

int FE_Skip(int h, int32_t delta) {
  std::FILE *f = StreamOf(h);
  return f && std::fseek(f, delta, SEEK_CUR) == 0 ? 1 : 0;
}

// Leaves the position at the start of the file, whatever it was before; a caller in the middle of
// reading must save and restore it.
int32_t FE_fsize(int h) {
  std::FILE *f = StreamOf(h);
  if (!f || std::fseek(f, 0, SEEK_END) != 0)
    return -1;
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

// The end shows only after a read has run into it, not when the last byte has been read. Errors
// and closed handles count as the end too, so that reading loops stop.
int FE_eof(int h) {
  std::FILE *f = StreamOf(h);
  return !f || std::feof(f) || std::ferror(f) ? 1 : 0;
}

int FE_Flush(int h) {
  std::FILE *f = StreamOf(h);
  return f ? std::fflush(f) : -1;
}

int64_t FE_FileModTimeV(int h) {
  std::FILE *f = StreamOf(h);
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0)
    return 0;
  return int64_t(st.st_mtime);
}

// Searches as an open of the same kind does, and like it may set the remembered output directory.
// 0 means the file was not found or its time could not be read.
int64_t FE_FileModTime(const char *name, std::string *path, int kind) {
  int h = FE_FopenPath(name, path, kind);
  if (h < 0)
    return 0;
  int64_t t = FE_FileModTimeV(h);
  FE_Close(h);
  return t;
}

// The last four bytes hold the directory's distance from the end of the file. With 1000 bytes and
// a distance of 100, reading continues at 900.
int FE_SetDirPos(int h) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return 0;
  int32_t size = FE_fsize(h);
  if (size < 4 || !FE_SetPos(h, size - 4))
    return 0;
  uint32_t distance = uint32_t(FE_GetLong(h));
  // A value too large for the file is taken as 16 bits in the low half: 0x12340064 in a file of
  // 1000 bytes counts as 0x64 = 100.
  if (distance > uint32_t(size - 4))
    distance &= 0xFFFF;
  if (distance > uint32_t(size))
    return 0;
  return FE_SetPos(h, size - int32_t(distance));
}

// ---- The file header ----

int FE_PutHeader(int h, int kind, uint16_t v1, uint16_t v2, uint16_t v3, uint16_t v4, const char *text2,
                 const char *text1) {
  std::FILE *f = StreamOf(h);
  if (!f)
    return 0;
  std::string user, notice;
  PE_GetString("USERNAME", user);
  PE_GetString("COPYRIGHT", notice);
  // The same limit as ReadHeaderBody keeps, so these two texts come back whole.
  user.resize(std::min(user.size(), size_t(1024)));
  notice.resize(std::min(notice.size(), size_t(1024)));
  std::time_t now = std::time(nullptr);
  char date[64] = "";
  struct tm local;
  if (localtime_r(&now, &local))
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);
  // The order of the fields is the file format and must match ReadHeaderBody; text1 is written
  // before text2, although the parameters come the other way round. The chain stops at the first
  // failed write.
  bool ok = PutByte(0xFE, f) && PutByte(kind & 0xFF, f) && FE_PutWord(uint16_t(SD_VersionValue()), h) &&
            FE_PutWord(v1, h) && FE_PutWord(v2, h) && FE_PutWord(v3, h) && FE_PutWord(v4, h) &&
            WriteText(f, text1 ? text1 : "") && WriteText(f, user) && WriteText(f, text2 ? text2 : "") &&
            WriteText(f, date) && WriteText(f, notice);
  return ok ? 1 : 0;
}

namespace {

// Reads a header after its mark: kind byte, version and four words, then the five texts (kept when
// `texts` is given). false when the file ends inside it.
bool ReadHeaderBody(int h, int *kind, uint16_t words[5], FE_HeaderTexts *texts) {
  std::FILE *f = StreamOf(h);
  int k = ReadByte(f);
  if (k == EOF)
    return false;
  *kind = k;
  for (int i = 0; i < 5; ++i) {
    int32_t w = FE_GetWord(h);
    if (w < 0)
      return false;
    words[i] = uint16_t(w);
  }
  // Null entries make ReadText discard the text; it is read all the same, so the stream ends up
  // behind the header.
  std::string *keep[5] = {};
  if (texts)
    keep[0] = &texts->text1, keep[1] = &texts->user, keep[2] = &texts->text2, keep[3] = &texts->date,
    keep[4] = &texts->notice;
  for (std::string *t : keep) {
    if (t)
      t->clear();
    if (ReadText(f, t, 1024) == EOF)
      return false;
  }
  return true;
}

// 0 ok, 1 no mark or a cut header, 2 another kind (when `wanted` is not negative).
int ReadHeader(int h, int wanted, int *kind, uint16_t words[5], FE_HeaderTexts *texts) {
  std::FILE *f = StreamOf(h);
  if (ReadByte(f) != 0xFE)
    return 1;
  int k = 0;
  bool complete = ReadHeaderBody(h, &k, words, texts);
  if (kind)
    *kind = k;
  if (!complete)
    return 1;
  // Compared only after the whole header has been read, so even with another kind the stream
  // stands at the data. Just the low byte counts, as FE_PutHeader writes no more.
  return wanted >= 0 && k != (wanted & 0xFF) ? 2 : 0;
}

void Give(uint16_t *out, uint16_t value) {
  if (out)
    *out = value;
}

} // namespace

// Adds 3 for a handle that is not open to the results of ReadHeader. The outputs are set only on
// 0, and a null pointer skips its value.
int FE_GetHeader(int h, int kind, uint16_t *version, uint16_t *v1, uint16_t *v2, uint16_t *v3, uint16_t *v4) {
  if (!StreamOf(h))
    return 3;
  uint16_t w[5] = {};
  int result = ReadHeader(h, kind, nullptr, w, nullptr);
  if (result == 0) {
    Give(version, w[0]), Give(v1, w[1]), Give(v2, w[2]), Give(v3, w[3]), Give(v4, w[4]);
  }
  return result;
}

int FE_GetShortHeader(int h, int kind, uint16_t *v1) {
  return FE_GetHeader(h, kind, nullptr, v1, nullptr, nullptr, nullptr);
}

int FE_GetAnyHeader(int h, int *kind, uint16_t *v1, uint16_t *v2, uint16_t *v3, uint16_t *v4) {
  return FE_GetLongHeader(h, kind, nullptr, v1, v2, v3, v4, nullptr);
}

// Accepts every kind, so 2 can only mean that the handle is not open. Unlike the words, `kind` and
// `texts` may already be changed when a cut header answers 1.
int FE_GetLongHeader(int h, int *kind, uint16_t *version, uint16_t *v1, uint16_t *v2, uint16_t *v3,
                     uint16_t *v4, FE_HeaderTexts *texts) {
  if (!StreamOf(h))
    return 2;
  uint16_t w[5] = {};
  int result = ReadHeader(h, -1, kind, w, texts);
  if (result == 0) {
    Give(version, w[0]), Give(v1, w[1]), Give(v2, w[2]), Give(v3, w[3]), Give(v4, w[4]);
  }
  return result;
}

// ---- Path names ----

void FE_SplitFileName(const char *path, std::string *dir, std::string *name, std::string *ext) {
  std::string_view p = path ? std::string_view(path, strnlen(path, 1023)) : std::string_view();
  size_t sep = p.find_last_of("/\\");
  std::string_view d = sep == std::string_view::npos ? std::string_view() : p.substr(0, sep);
  std::string_view rest = sep == std::string_view::npos ? p : p.substr(sep + 1);
  size_t dot = rest.rfind('.');
  std::string_view n = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  if (dir)
    dir->assign(d);
  if (name)
    name->assign(n.substr(0, 1023));
  if (ext)
    ext->assign(e.substr(0, 255));
}

// The reverse of FE_SplitFileName: adds the separator only where the directory lacks one, and the
// dot only for a nonempty extension.
void FE_BuildFileName(std::string &out, const char *dir, const char *name, const char *ext) {
  out = Native(dir);
  if (!out.empty() && out.back() != '/' && out.back() != '\\')
    out += '/';
  out += name ? name : "";
  if (ext && *ext) {
    out += '.';
    out += ext;
  }
}

// The table keeps ownership: close through FE_Close, since an fclose on this pointer would leave
// the slot with a dead stream.
std::FILE *FE_Stream(int h) { return StreamOf(h); }
