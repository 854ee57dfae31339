// Message output: formats, plain messages, the error list file and err.log.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "files.h"

// The four default formats ("\n" stands as backslash and n, as a user would type it).
inline constexpr const char *MSG_FORMAT_VERBOSE =
    "\\n>> in \"%f%e\", line %l, col %c, pos %o\\n%s\\n%K %d: %m\\n";
inline constexpr const char *MSG_FORMAT_MICROSOFT = "%f%e(%l): %K %d: %m\\n";
inline constexpr const char *MSG_FORMAT_NO_POSITION = "%f%e: %K %d: %m\\n";
inline constexpr const char *MSG_FORMAT_NO_FILE = "%K %d: %m\\n";

void MSG_InitOutput();
// interactive: 1 typed in the window, 0 batch; default error list file "EDOUT" or "ERR.TXT".
void MSG_SetOutputMode(int interactive, const char *defaultErrorFile);
// Derives the error list file name from ERRORFILE and the current input file.
void MSG_SetErrorFile(const char *inputPath);
void MSG_OpenErrorFile();
const std::string &MSG_ErrorFileName();

// Plain and kind messages with a position prefix; returns the error-free flag before this message.
int MSG_Print(int kind, const char *file, int32_t line, int32_t position, const char *format, ...)
    TOOLSET_PRINTF(5, 6);
int MSG_PrintV(int kind, const char *file, int32_t line, int32_t position, const char *format, va_list args);
// Formats and writes to every output of the kind, without counting.
void MSG_Printf(int kind, const char *format, ...) TOOLSET_PRINTF(2, 3);
void MSG_WriteText(int kind, const char *text);
void MSG_WriteCounted(int kind, const char *text);

void MSG_FormatNumbered(int32_t number, const char *prefix, int kind, const char *file, int32_t line,
                        int32_t column, int32_t position, const char *text);
// Expands one format (pure: the source line for %s is passed in, already cut as the formatter does).
std::string MSG_ExpandFormat(const char *format, int32_t number, const char *prefix, int kind,
                             const char *file, int32_t line, int32_t column, int32_t position,
                             const char *text, const std::string &sourceLine);

int MSG_KindEnabled(int kind);
int MSG_MicrosoftFormat();
void MSG_RegisterOutputOptions(int flag);
void MSG_RegisterFormatOptions();
// Finishes the run's output: err.log, the error list file (created empty when `createErrorFile`).
void MSG_ExitOutput(int createErrorFile);

// Set once a fatal message was written in this run.
int MSG_FatalSeen();
