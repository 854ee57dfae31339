// The formatter behind the PRINTF command: walks a C-style format, takes each argument from the command
// line at the directive that needs it, and writes into a bounded buffer.
#pragma once

#include "debugger/base/scanner.h"

// Formats into `buffer` (at most capacity - 1 characters, always terminated) and answers the number of
// characters stored plus 1. The reader stands on the token after the format: each argument is "," and a
// string literal or an expression. Argument errors are reported through the reader.
int PrintfFormat(char *buffer, int capacity, const char *format, tagSC_Reader *reader);
