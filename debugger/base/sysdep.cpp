#include "debugger/base/sysdep.h"

#include <sched.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system.h"

namespace {

// The one time-out of the process.
uint32_t timeoutStart = 0;
uint32_t timeoutDeadline = 0;
uint32_t timeoutChecked = 0; // 0: no check since the start

std::string applPath;

// The library carries no identification texts of its own.
const char kEmpty[] = "";
int versionValue = 0;

} // namespace

uint32_t SD_GetTime() { return PLAT_TickCount(); }

uint32_t SD_SetTimeout(uint32_t ms) {
  // The deadline is compared through a signed difference, so that the tick counter may wrap.
  if (ms > uint32_t(INT32_MAX))
    ms = uint32_t(INT32_MAX);
  timeoutStart = SD_GetTime();
  timeoutDeadline = timeoutStart + ms;
  timeoutChecked = 0;
  return timeoutDeadline;
}

int SD_Timeout() {
  uint32_t now = SD_GetTime();
  timeoutChecked = now;
  return int32_t(now - timeoutDeadline) >= 0 ? 1 : 0;
}

uint32_t SD_GetTimeout() {
  uint32_t end = timeoutChecked ? timeoutChecked : SD_GetTime();
  timeoutChecked = 0;
  return end - timeoutStart;
}

int SD_GetTimeResolution() { return 56; }

void SD_Wait(uint32_t ms) {
  // What was printed shows before the program waits.
  std::fflush(stdout);
  SD_SetTimeout(ms);
  while (!SD_Timeout())
    usleep(1000);
}

void SD_WaitCheckEvent(uint32_t ms) {
  std::fflush(stdout);
  SD_SetTimeout(ms);
  while (!SD_Timeout())
    sched_yield();
}

void SD_Beep() {
  for (int i = 0; i < 3; ++i)
    PLAT_Beep();
}

void *SD_Allocate(size_t n) { return std::malloc(n); }
void SD_Deallocate(void *p) { std::free(p); }

const char *SD_BaseConfigFile() { return "zuvodudi.ini"; }

int SD_SetWorkingDirectory(const char *path) {
  if (!path || !*path)
    return 0;
  // A backslash is a directory separator; a trailing one goes, except for the root itself.
  std::string dir = PLAT_NativePath(path);
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return PLAT_ChangeDir(dir) ? 1 : 0;
}

void SD_SetApplPath(const char *path) {
  if (path)
    applPath.assign(path, strnlen(path, 1023));
}

const char *SD_GetApplPath() { return applPath.c_str(); }

void SD_GetDefaultPath(char *buffer, int size) {
  if (!buffer || size <= 0)
    return;
  std::string dir = PLAT_GetCurrentDir();
  if (dir.size() >= size_t(size))
    dir.clear();
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
}

const char *SD_VersionString() { return kEmpty; }
const char *SD_ProductString() { return kEmpty; }
const char *SD_DistributorString() { return kEmpty; }
const char *SD_CopyrightString() { return kEmpty; }

int SD_ComputeVersionValue(const char *text) {
  if (!text)
    return 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const char *p = text;
  while (*p && !isDigit(*p))
    ++p;
  if (!*p)
    return 0;
  int value = (*p++ - '0') * 1000;
  while (*p && !isDigit(*p))
    ++p;
  if (!*p)
    return value;
  value += (*p++ - '0') * 100;
  if (isDigit(*p)) {
    value += (*p++ - '0') * 10;
    if (isDigit(*p))
      value += *p - '0';
  }
  return value;
}

int SD_VersionValue() {
  if (!versionValue)
    versionValue = SD_ComputeVersionValue(SD_VersionString());
  return versionValue;
}
