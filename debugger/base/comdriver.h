// The communication-driver front: ten CI_ functions that forward to the outside driver library of the same
// names (ci32bit.so in the program's folder), bound on the first CI_Open so that a session without a
// serial target never loads it.
#pragma once

#include <cstdint>

extern "C" {
int32_t CI_Open(int32_t port, int32_t baud, int32_t param);
int32_t CI_Close(int32_t handle);
int32_t CI_ChangeParam(int32_t handle, int32_t baud, int32_t param);
// 1 with a character stored, 0 when none waits, -1 when the line was hung up or cannot be read.
int32_t CI_Get(int32_t handle, char *c);
int32_t CI_Put(int32_t handle, char c);
int32_t CI_Write(int32_t handle, const char *buffer, int32_t length);
int32_t CI_Read(int32_t handle, char *buffer, int32_t length, uint16_t timeoutMs);
int32_t CI_Flush(int32_t handle);
int32_t CI_SendBreak(int32_t handle, int32_t value);
int32_t CI_SetControlSignals(int32_t handle, int32_t dtr, int32_t rts);
}

// How the front finds the driver: a library opener and a symbol lookup (dlopen and dlsym unless a test
// installs its own). `CI_Unbind` forgets a binding so that the next CI_Open binds again.
struct CI_DriverLoader {
  void *(*open)(const char *path);
  void *(*symbol)(void *library, const char *name);
};
void CI_SetDriverLoader(const CI_DriverLoader *loader);
void CI_Unbind();
// The driver's file name.
constexpr const char *CI_DRIVER_FILE = "ci32bit.so";
