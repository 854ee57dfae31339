// The linker's numbered messages (prefix letter L): the message table, the pre-check table and the
// report of a message without a source position.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "COMMON/messages.h"

struct PrmWhere;

// Numbers of the messages that the linker's modules report by name.
enum : int32_t {
  LMSG_CANT_PROCEED = 1051,
  LMSG_NOT_FOUND = 1000,
  LMSG_MULTIPLY_DEFINED = 1001,
  LMSG_OVERWRITTEN = 1002,
  LMSG_SINGLE_SEGMENTS_BLOCK = 1003,
  LMSG_EXPECTED = 1004,
  LMSG_FILL_TRUNCATED = 1005,
  LMSG_NOT_ALLOWED = 1006,
  LMSG_NOT_ALLOWED_IN_FILE_NAME = 1007,
  LMSG_SINGLE_OBJECT_AT_ADDRESS = 1008,
  LMSG_SEGMENT_UNKNOWN = 1009,
  LMSG_SECTION_UNKNOWN = 1010,
  LMSG_INCOMPATIBLE_QUALIFIER = 1011,
  LMSG_FILE_TWICE_IN_NAMES = 1016,
  LMSG_SUCCESS = 1038,
  LMSG_TWICE_IN_SEGMENTS = 1109,
  LMSG_SEGMENT_TWICE_IN_PLACEMENT = 1110,
  LMSG_SECTION_TWICE_IN_PLACEMENT = 1111,
  LMSG_INVALID_RANGE = 1123,
  LMSG_SUFFIX_AFTER_NAME = 1124,
  LMSG_STARTUP_SECTION_MOVED = 1138,
  LMSG_BOTH_STACK_COMMANDS = 1200,
  LMSG_STACK_IN_NO_SEGMENT = 1210,
  LMSG_FILE_NOT_FOUND = 1302,
  LMSG_UNEXPECTED_SYMBOL = 1903,
  LMSG_UNEXPECTED_END = 1626,
  LMSG_PRESTART_NOT_SUPPORTED = 1627,
  LMSG_HEXFILE_NOT_SUPPORTED = 1628,
  LMSG_START_DATA_NOT_SUPPORTED = 1629,
  LMSG_BANKED_DATA_NOT_NEEDED = 1631,
  LMSG_FILENAME_TOO_LONG = 1632,
  LMSG_ILLEGAL_FILENAME = 1633,
  LMSG_LINKING_AS_ELF = 4004,
  LMSG_INCLUDE_TOO_DEEP = 4007,
  LMSG_INCLUDE_NOT_FOUND = 4008,
  LMSG_INCLUDE_NOT_READABLE = 4009,
};

// The tables (each ends with number -1).
extern const MessageEntry LinkerMessages[];
extern const MessageEntry LinkerPrecheckMessages[];

// Registers both tables with the message service.
void LINK_RegisterMessages();

// Reports a linker message without file and position; answers the message service's answer (whether an
// error or fatal message has been reported for this input so far).
// Arguments of "%#lX", "%ld" and "%lu" conversions must be passed as long or unsigned long.
int32_t LINK_Message(int32_t number, ...);
// Reports a linker message about the text of the parameter file at `where` (its file and line); a place
// without a file reports as LINK_Message.
int32_t LINK_MessageAt(const PrmWhere &where, int32_t number, ...);
int32_t LINK_MessageAtV(const PrmWhere &where, int32_t number, va_list args);
