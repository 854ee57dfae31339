/*
 * Forwards calls in namespace host to global functions that may or may not be linked in. Those
 * functions are declared weak, so the address of an undefined one is null, and the wrappers test
 * that address before calling. With the function absent a wrapper does nothing or gives a neutral
 * answer, while CheckType and EnvironmentValue work one out themselves. No state is kept here; the
 * only order is that a handle from OpenForWriting goes to WriteText and then to CloseFile.
 */
#include "debugger/host/seams.h"

#include <cstdio>
#include <cstdlib>

#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"

// The families that land beside this program; each call does nothing while its family is absent.
int SetTarget(Context *context, const char *name, int) __attribute__((weak));
int LoadTarget(Context *context, const char *path, int flags) __attribute__((weak));
int StartTarget(Context *context, int record, int restart) __attribute__((weak));
int RestartTarget(Context *context) __attribute__((weak));
int StopTarget(Context *context) __attribute__((weak));
int StepTarget(Context *context) __attribute__((weak));
int StepOverTarget(Context *context, int *started) __attribute__((weak));
int StepOutTarget(Context *context) __attribute__((weak));
int AssemblyStepTarget(Context *context) __attribute__((weak));
int AssemblyStepOverTarget(Context *context) __attribute__((weak));
int AssemblyStepOutTarget(Context *context) __attribute__((weak));
int RunTarget(Context *context) __attribute__((weak));
int ResetTarget() __attribute__((weak));
int CheckType(Component *component, int type, const char *text) __attribute__((weak));
void SB_SetStatus(const char *text) __attribute__((weak));
void SB_Shutdown() __attribute__((weak));
int PE_GetString(const char *key, std::string &value) __attribute__((weak));
int PE_ChangeEnvironment(const char *blockName, const char *text) __attribute__((weak));
int FE_freopen(const char *path, const char *mode) __attribute__((weak));
int32_t FE_PutBytes(const void *buffer, int32_t n, int h) __attribute__((weak));
int FE_Close(int h) __attribute__((weak));

namespace host {

// The leading :: is what reaches the global function: inside namespace host the plain name would
// find the wrapper of the same name. The fallback is evaluated only when the function is absent,
// as the conditional operator runs just one branch.
#define HOST_CALL(fn, fallback, ...) ((::fn) ? ::fn(__VA_ARGS__) : (fallback))

int SetTarget(Context *c, const char *name, int record) { return HOST_CALL(SetTarget, 0, c, name, record); }
int LoadTarget(Context *c, const char *path, int kind) { return HOST_CALL(LoadTarget, 0, c, path, kind); }
int StartTarget(Context *c, int record, int restart) { return HOST_CALL(StartTarget, 0, c, record, restart); }
int RestartTarget(Context *c) { return HOST_CALL(RestartTarget, 0, c); }
int StopTarget(Context *c) { return HOST_CALL(StopTarget, 0, c); }
int StepTarget(Context *c) { return HOST_CALL(StepTarget, 0, c); }
// With the function absent *started is not written, so the caller must set it beforehand.
int StepOverTarget(Context *c, int *started) { return HOST_CALL(StepOverTarget, 0, c, started); }
int StepOutTarget(Context *c) { return HOST_CALL(StepOutTarget, 0, c); }
int AssemblyStepTarget(Context *c) { return HOST_CALL(AssemblyStepTarget, 0, c); }
int AssemblyStepOverTarget(Context *c) { return HOST_CALL(AssemblyStepOverTarget, 0, c); }
int AssemblyStepOutTarget(Context *c) { return HOST_CALL(AssemblyStepOutTarget, 0, c); }
int RunTarget(Context *c) { return HOST_CALL(RunTarget, 0, c); }
int ResetTarget() { return ::ResetTarget ? ::ResetTarget() : 0; }
int CheckType(Component *component, int type, const char *text) {
  // The fallback compares the type itself: a null component gives 0, and text goes unused.
  return HOST_CALL(CheckType, component && component->Type() == type, component, type, text);
}

void SetStatus(const char *text) {
  if (::SB_SetStatus)
    ::SB_SetStatus(text);
}
void StatusShutdown() {
  if (::SB_Shutdown)
    ::SB_Shutdown();
}

bool EnvironmentValue(const char *key, std::string &value) {
  // Once PE_GetString is there its answer is final: a key it does not find is not looked up in the
  // process environment.
  if (::PE_GetString)
    return ::PE_GetString(key, value) != 0;
  const char *text = std::getenv(key);
  // A variable set to nothing still counts as present; only an unset one gives false, and value
  // then keeps what it held.
  if (!text)
    return false;
  value = text;
  return true;
}
void ChangeEnvironment(const char *block, const char *text) {
  if (::PE_ChangeEnvironment)
    ::PE_ChangeEnvironment(block, text);
}

int OpenForWriting(const char *path) { return ::FE_freopen ? ::FE_freopen(path, "w") : -1; }
bool WriteText(int handle, const std::string &text) {
  if (!::FE_PutBytes)
    return false;
  // A short write counts as failure: 5 characters of which 3 are written give false.
  return ::FE_PutBytes(text.data(), static_cast<int32_t>(text.size()), handle) == static_cast<int32_t>(text.size());
}
void CloseFile(int handle) {
  if (::FE_Close)
    ::FE_Close(handle);
}

} // namespace host

int GetCurrentTargetName(char *buffer, int size) __attribute__((weak));
int GetCurrentAppName(char *buffer, int size) __attribute__((weak));

namespace host {

std::string CurrentTargetName() {
  char buffer[1024] = "";
  // A result of 0 is taken as no name, whatever the buffer holds by then.
  if (!::GetCurrentTargetName || !::GetCurrentTargetName(buffer, sizeof buffer))
    return "";
  return buffer;
}

std::string CurrentAppName() {
  char buffer[1024] = "";
  if (!::GetCurrentAppName || !::GetCurrentAppName(buffer, sizeof buffer))
    return "";
  return buffer;
}

} // namespace host
