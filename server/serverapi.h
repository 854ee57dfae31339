// The C interface of the client library ostrin32: the server functions under their own names, as the
// station target binds them, and the library's start-up function.
#pragma once

#include "server/server.h"

#include <stdint.h>

// A shared library cannot refuse to load, so its start-up (configuration, launcher autostart, the launcher
// connection) runs in this function, which the binder calls right after loading: 1 when the library is
// ready, 0 when it refuses (treated as a failed load).
#define SERVER_STARTUP_FUNCTION "ServerLibraryStartup"
// After a refused start-up: what stood in the way (a text for the user's message; empty when it started).
#define SERVER_STARTUP_ERROR_FUNCTION "ServerLibraryStartupError"

// After a start-up, refused or not: what the user should know of it (settings that are not read, a
// runtime folder that is not taken), a line each; empty when nothing.
#define SERVER_STARTUP_NOTES_FUNCTION "ServerLibraryStartupNotes"

extern "C" {
int ServerLibraryStartup(void);
const char *ServerLibraryStartupError(void);
const char *ServerLibraryStartupNotes(void);

#define SERVER_C_DECLARATION(name, params) int16_t name params;
SERVER_OPERATIONS(SERVER_C_DECLARATION)
#undef SERVER_C_DECLARATION

int16_t DisableDialogs(uint32_t disable, uint32_t polls, uint8_t client);
int16_t ServerHook(void *window, uint32_t flags);
}
