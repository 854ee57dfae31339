// What the main program calls of the base library's target control, status bar, environment and file
// families, in one place.
#pragma once

#include <cstdint>
#include <string>

class Context;
class Component;

namespace host {

int SetTarget(Context *context, const char *name, int record);
int LoadTarget(Context *context, const char *path, int kind);
int StartTarget(Context *context, int record, int restart);
int RestartTarget(Context *context);
int StopTarget(Context *context);
int StepTarget(Context *context);
int StepOverTarget(Context *context, int *started);
int StepOutTarget(Context *context);
int AssemblyStepTarget(Context *context);
int AssemblyStepOverTarget(Context *context);
int AssemblyStepOutTarget(Context *context);
int RunTarget(Context *context);
int ResetTarget();
int CheckType(Component *component, int type, const char *text);

void SetStatus(const char *text);
void StatusShutdown();

// An environment key's value; false when absent.
bool EnvironmentValue(const char *key, std::string &value);
void ChangeEnvironment(const char *block, const char *text);

// Files the windows write into with the base library's file family: a handle, or -1.
int OpenForWriting(const char *path);
bool WriteText(int handle, const std::string &text);
void CloseFile(int handle);

} // namespace host

namespace host {
// The target component's library name and the loaded application's path; empty when there is none.
std::string CurrentTargetName();
std::string CurrentAppName();
} // namespace host
