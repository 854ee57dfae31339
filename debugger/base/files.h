// The file layer under every debugger file: small-integer handles (0 to 63) over buffered C streams,
// opening by search-path key or by file kind, path names split and joined, big-endian words and longs,
// the variable-length number encodings, the common binary file header, temporary files and directory
// enumeration. Every operation accepts any handle value: one outside 0 to 63 or a free entry touches
// nothing and gives the documented bad-handle answer. Nothing here shows a message.
#pragma once

#include <cstdio>

#include <cstdint>
#include <string>

#include "platform/safefile.h"

enum { FE_MAX_HANDLES = 64 };

// File kinds of FE_FopenPath; FE_KIND_REMEMBER (bit 7) stores the directory where the file was found as
// the output directory of later writes.
enum {
  FE_KIND_SOURCE = 0,       // "rb": GENPATH, PXPATH
  FE_KIND_LIBSOURCE = 1,    // "rb": GENPATH, PXPATH, LIBPATH (unless USELIBPATH is off), LIBRARYPATH
  FE_KIND_LIBRARY = 2,      // "rb": LIBPATH (unless USELIBPATH is off), LIBRARYPATH
  FE_KIND_OBJECT_OUT = 3,   // "wb": first directory of OBJPATH, else the remembered directory
  FE_KIND_OBJECT_IN = 4,    // "rb": OBJPATH, GENPATH, PXPATH
  FE_KIND_PARAMETER = 5,    // "rb": GENPATH, PXPATH
  FE_KIND_ABSOLUTE_OUT = 6, // "wb": first directory of ABSPATH, else the remembered directory
  FE_KIND_ABSOLUTE_IN = 7,  // "rb": ABSPATH, GENPATH, PXPATH
  FE_KIND_SYMBOL_IN = 8,    // "rb": SYMPATH, GENPATH, PXPATH
  FE_KIND_SYMBOL_OUT = 9,   // "wb": first directory of SYMPATH, else the remembered directory
  FE_KIND_TEXT_OUT = 10,    // "w": first directory of TEXTPATH, else the remembered directory
  FE_KIND_TEXT_IN = 12,     // "rt": GENPATH, PXPATH
  FE_KIND_TEXT_OBJECT = 13, // "rt": OBJPATH, GENPATH, PXPATH
  FE_KIND_REMEMBER = 0x80,
};

// ---- Opening and closing (a handle, or -1) ----

// Clears the handle table (closing what is open) and arms the remembering of the output directory.
void FE_Init();
// Opens a path. 'b' and 't' in the mode are accepted; a read of a directory fails, and so does a read of
// anything but a plain file of a sane size (a FIFO, a device). A file opened for writing ("w") or appending
// ("a") is written beside the old one and put in place by FE_Close, so that nothing half-written replaces
// it; FE_LastError says why an open or a close failed. A file that the debugger names by itself (`by`
// kProgram: a layout of a project, a settings store) is reached through no link of another user's, and
// written so that nobody else may write it (PLAT_NamedBy).
int FE_freopen(const char *path, const char *mode, PLAT_NamedBy by = PLAT_NamedBy::kUser);
// Opens through a search-path key: in `dir` when given and not empty; for writing in the first directory
// of the key (the current directory without a key); for reading as named, then along the key's entries
// (';'-separated, '*' searches a tree depth first). `dir` (may be null) receives the directory used,
// `path` (may be null) the path opened. A default extension is added when the name has none.
int FE_fopen(const char *name, const char *defaultExt, const char *key, std::string *dir, std::string *path,
             const char *mode);
// Opens by file kind (see the FE_KIND_ values); -1 for kind 11 and kinds above 13.
int FE_FopenPath(const char *name, std::string *path, int kind);
// The stream's close result (0 ok), or 0 for a bad handle. A temporary file is also deleted; a written
// file is put in place only when every byte of it was written (else -1 and the old file stays).
int FE_Close(int h);
// Closes a file opened for writing without putting it in place: the old file stays as it was.
void FE_Discard(int h);
// Why the last open or close failed (the system's reason, or what the path names instead of a file).
std::string FE_LastError();
// Closes every stream and removes every temporary file.
void FE_CloseAll();
int FE_isOpened(int h);
// The C stream behind a handle (null for a handle that is not open), for readers that work on streams.
std::FILE *FE_Stream(int h);
// A new temporary file "~TMP..." in the temporary folder, opened "w+b".
int FE_OpenTemp();
// A handle that reads the bytes given (a copy of them), as a file of that text opened "rb" reads: for a
// file that was read whole and judged before its contents are taken apart. -1 for no bytes.
int FE_OpenBytes(const std::string &bytes);
// Closes a temporary file, deletes it and forgets its path; 0 ok.
int FE_CloseTemp(int h);
// The path of a temporary file; empty for any other handle.
std::string FE_TempPath(int h);
// Calls fn with the full path of every regular file in `dir` (empty: the current directory) matching the
// pattern ("*.*" or none: every file); the pattern may carry a directory part. 0 when nothing matches.
int FE_EnumFile(const char *dir, const char *pattern, void (*fn)(const char *path, void *user),
                void *user = nullptr);
// The remembered output directory (empty until a file remembered it).
std::string FE_OutputDir();

// ---- Reading and writing (bad handle result in brackets) ----

int FE_getc(int h);         // byte, -1 at end [-1]
int FE_putc(int ch, int h); // the byte written, -1 on failure [-1]
// Up to n bytes; the number read, -1 when the stream reports an error [-1].
int32_t FE_GetBytes(void *buffer, int32_t n, int h);
// The number of bytes written [0].
int32_t FE_PutBytes(const void *buffer, int32_t n, int h);
// Big-endian words and longs. A read that meets the end of the file answers -1 (FE_eof tells) [0].
int32_t FE_GetWord(int h);
int FE_PutWord(uint16_t w, int h); // 1 ok, 0 failure [0]
int32_t FE_GetLong(int h);
int FE_PutLong(int32_t l, int h); // 1 ok, 0 failure [0]
// The variable-length numbers, low group first [0]. S: 16 bits, unsigned groups of 7 with a last group of
// 6 carrying bit 7 (bit 6 negates on reading). L: 32-bit sign and magnitude in the same groups. 1L: groups
// of 6; all but the last have bit 6 set, the last has bit 7 set and bit 6 for a negative value.
int16_t FE_GetSNum(int h);
int FE_PutSNum(int16_t n, int h);
int32_t FE_GetLNum(int h);
int FE_PutLNum(int32_t n, int h);
int32_t FE_Get1LNum(int h);
int FE_Put1LNum(int32_t n, int h);
// Skips one encoded number (up to a byte with bit 7 set, or the end) [0].
int FE_SkipNum(int h);
// The text and its zero terminator; 1 ok [0].
int FE_PutName(const char *text, int h);
// Reads up to a zero byte or the end; keeps at most n characters in buffer (which holds n + 1) and
// terminates them; answers the last byte read (0, or -1 at the end) [-1].
int FE_GetName(char *buffer, int32_t n, int h);
int FE_GetName(std::string &text, int h);
int FE_SkipName(int h); // to after the next zero byte; the last byte read [-1]
// One text line as fgets reads it (its line feed kept, a CR LF read as LF); null at the end [null].
char *FE_GetLine(char *buffer, int size, int h);
// One whole line, any length, its line end (LF or CR LF) removed; false at the end of the file.
bool FE_GetLine(std::string &line, int h);
// The text and a line feed; 1 ok [0].
int FE_Writefstring(const char *text, int h);
int32_t FE_GetPos(int h);          // [0]
int FE_SetPos(int h, int32_t pos); // 1 ok, 0 failure [0]
int FE_Skip(int h, int32_t delta); // 1 ok, 0 failure [0]
int32_t FE_fsize(int h);           // the size; the position goes to the start [-1]
int FE_eof(int h);                 // 1 at the end of the file or after an error [1]
int FE_Flush(int h);               // 0 ok [-1]
int64_t FE_FileModTimeV(int h);    // seconds since 1970 [0]
int64_t FE_FileModTime(const char *name, std::string *path, int kind); // 0 when not found
// Reads the big-endian long in the last 4 bytes; when it is larger than the length minus 4 only its low
// 16 bits count; seeks that far back from the end. 1 ok, 0 when the file is too short or the distance
// leads outside the file [0].
int FE_SetDirPos(int h);

// ---- The file header ----

// Writes: 0xFE, kind, version word, four words, text 1, USERNAME, text 2, the local time as ctime
// writes it, COPYRIGHT; each text zero-terminated. 1 when written, 0 for a bad handle.
int FE_PutHeader(int h, int kind, uint16_t v1, uint16_t v2, uint16_t v3, uint16_t v4, const char *text2,
                 const char *text1);
// 0 ok, 1 no header mark (or the file ends inside the header), 2 other kind, 3 bad handle.
int FE_GetHeader(int h, int kind, uint16_t *version, uint16_t *v1, uint16_t *v2, uint16_t *v3, uint16_t *v4);
int FE_GetShortHeader(int h, int kind, uint16_t *v1);
// Any kind; a bad handle answers 2.
int FE_GetAnyHeader(int h, int *kind, uint16_t *v1, uint16_t *v2, uint16_t *v3, uint16_t *v4);
struct FE_HeaderTexts {
  std::string text1, user, text2, date, notice; // each at most 1024 characters
};
int FE_GetLongHeader(int h, int *kind, uint16_t *version, uint16_t *v1, uint16_t *v2, uint16_t *v3,
                     uint16_t *v4, FE_HeaderTexts *texts);

// ---- Path names ----

// Only the first 1023 characters count. dir: before the last '/' or '\' (the separator dropped); ext:
// after the last '.' behind it (at most 255 characters); name: between (at most 1023).
void FE_SplitFileName(const char *path, std::string *dir, std::string *name, std::string *ext);
// dir, '/' unless dir is empty or ends with '/' or '\', name, then '.' and ext when ext is not empty.
void FE_BuildFileName(std::string &out, const char *dir, const char *name, const char *ext);
// The path with '.' and the extension appended when its last component has no '.'.
std::string FE_AddDefaultExt(const std::string &path, const char *ext);
