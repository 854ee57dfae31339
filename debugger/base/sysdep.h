// The few operating-system services the debugger's support code needs: milliseconds and time-outs,
// waiting, the working directory, the application path, memory, a beep, the base configuration file and
// the library's identification texts.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t SD_GetTime();
// Starts the process's one time-out of `ms` milliseconds; answers the deadline.
uint32_t SD_SetTimeout(uint32_t ms);
int SD_Timeout();
uint32_t SD_GetTimeout();
int SD_GetTimeResolution();
void SD_Wait(uint32_t ms);
void SD_WaitCheckEvent(uint32_t ms);
void SD_Beep();
void *SD_Allocate(size_t n);
void SD_Deallocate(void *p);
const char *SD_BaseConfigFile();
// The caller's text is not changed. 1 on success, 0 on failure or for an empty path.
int SD_SetWorkingDirectory(const char *path);
void SD_SetApplPath(const char *path);
const char *SD_GetApplPath();
void SD_GetDefaultPath(char *buffer, int size);
const char *SD_VersionString();
const char *SD_ProductString();
const char *SD_DistributorString();
const char *SD_CopyrightString();
int SD_VersionValue();
// The version value of a version text ("5.10" gives 5100); 0 without digits.
int SD_ComputeVersionValue(const char *text);
