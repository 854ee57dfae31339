// File-name helpers, text helpers, tool texts and number encodings.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#define TOOLSET_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Splits a path at its last separator ("/", "\" or ":") and the last "." after it:
// "src/main.asm" gives "src", "main", "asm"; the separator and the dot belong to no part.
void FILE_SplitPath(std::string_view path, std::string &dir, std::string &base, std::string &ext);

// Directory (followed by "/" unless it ends with "/" or "\"; nothing when empty), base name, and
// "." with the extension when it is not empty.
std::string FILE_MakePath(std::string_view dir, std::string_view base, std::string_view ext);

// The name up to its last "." (whole name when it has none), ".", the extension.
std::string FILE_AppendExtension(std::string_view name, std::string_view ext);

// Opens a file; reading modes ("r" without "+", "a", "w") refuse a name that is not a regular file.
std::FILE *FILE_Open(const std::string &path, const char *mode);
// Size, device and file number of a stream opened for reading by the last FILE_Open, as it found them when
// it checked the file, with the times of its last change of contents and of status (nanoseconds); false for
// any other stream (a reader that needs them then asks the system).
struct FileStatus {
  uint64_t size = 0, device = 0, number = 0;
  int64_t modified = 0, changed = 0;
  bool operator==(const FileStatus &) const = default;
};
bool FILE_OpenedStatus(std::FILE *file, FileStatus &status);
// The same of the regular file at `path` (one look, nothing opened); false when it is none.
bool FILE_Status(const std::string &path, FileStatus &status);
void FILE_CloseQuiet(std::FILE *file);
// Why `path` cannot be opened for reading, for a message after its name: "no such file", "it is a folder",
// "it is not a regular file (a FIFO)" or the system's reason; empty when it can be read.
std::string FILE_WhyNotReadable(const std::string &path);
// Size of an open file (the position is rewound); -1 when it cannot be positioned.
int32_t FILE_GetSize(std::FILE *file);
int32_t FILE_GetPos(std::FILE *file);

// The exact length of the formatted text plus one (the buffer size it needs).
size_t STR_FormatLength(const char *format, va_list args);
// printf into a string of exactly the needed size.
std::string STR_Printf(const char *format, ...) TOOLSET_PRINTF(1, 2);
std::string STR_VPrintf(const char *format, va_list args);

// Compares in upper case: -1, 0 or 1 by the sign of the first difference.
int STR_CompareNoCase(const char *a, const char *b);

// Variable-length numbers, least significant group first; the last byte has bit 7 set.
// Each returns the position after the bytes written (at most 6 bytes for 6-bit groups, 5 for 7-bit).
uint8_t *FILE_PutUnsigned6(uint8_t *buffer, uint32_t value);
uint8_t *FILE_PutSigned6(uint8_t *buffer, int32_t value);
uint8_t *FILE_PutSigned7(uint8_t *buffer, int32_t value);

// Writes the header of the tool set's own object format; returns the file position of word 1
// (-1 when the position cannot be read).
int32_t FILE_WriteObjHeader(std::FILE *file, uint8_t kind, uint16_t version, uint16_t word1, uint16_t word2,
                            uint16_t word3, const char *dateText, const char *nameText);
// The same into memory (the current time passed in, as the C library's text form ending in "\n").
std::string FILE_BuildObjHeader(uint8_t kind, uint16_t version, uint16_t word1, uint16_t word2,
                                uint16_t word3, const char *dateText, const char *nameText,
                                const char *timeText);

// Tool texts from the program's string table (texts 1 to 5); empty when missing.
const char *RES_MakerName();
const char *RES_ProductName();
const char *RES_NoticeText();
const char *RES_VersionText();
// The producer version number, 2700.
int32_t RES_VersionNumber();
// Forgets the cached texts (after a new string table was installed).
void RES_Reset();
