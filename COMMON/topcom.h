// The common services of the build tools: binding a tool kernel, starting, resetting and stopping the
// common modules, and running one command line over its input files.
//
// A kernel fills the ToolDescriptor in the filler it hands to BindTool; the shell drives the bound tool
// through the ShellBinding. A kernel's run entry hands its per-file entry to ProcessFiles:
//
//   int RunAssembler(const char* commandLine, int* count) {
//     return ProcessFiles(NameKind, commandLine, AssembleOneFile, count);
//   }
//   void FillToolDescriptor(ToolDescriptor& d) {
//     d.optionsVariable = "ASMOPTIONS";
//     d.messagePrefix = "A";
//     d.registerMessageTables = RegisterKernelMessages; // MSG_RegisterTable(kKernelMessages)
//     d.registerOptionTables = RegisterKernelTables;    // OPT_RegisterTable(kTexts, kDefinitions)
//     d.registerOptionHandlers = RegisterKernelOptionHandlers;
//     d.init = KernelInit;
//     d.exit = KernelExit;
//     d.toolName = "Assembler";
//     d.getTargetName = TargetName;
//     d.getBuildNumber = TargetBuildNumber;
//     d.buildDate = "Mar 10 1999";
//     d.processCommandLine = RunAssembler;
//     d.buildNames = BuildToolNames;
//   }
//
// The linker sets d.variant = CommonVariant::Linker and d.processCommandLineCounted, whose entry calls the
// ProcessFiles overload with the three message counts.
#pragma once

#include <cstdint>
#include <string>

#include "environment.h"
#include "files.h"
#include "lists.h"
#include "messages.h"
#include "msgout.h"
#include "options.h"
#include "pools.h"
#include "ui.h"

struct ShellBinding;

// Which form of the common services a tool uses. The linker's form counts the numbered messages of a run,
// goes on after a failing input file, ends each run with a summary line and does not accept -Env.
enum class CommonVariant : int32_t { Assembler = 0, Linker = 1 };

// The record by which a tool kernel binds itself to the common services. Text fields are owned by the
// kernel; callbacks may be absent unless said otherwise.
struct ToolDescriptor {
  const char *optionsVariable;      // blank-separated names of the default-options variables ("ASMOPTIONS")
  const char *messagePrefix;        // "A" or "L"
  void (*registerMessageTables)();  // MSG_RegisterTable of the kernel's tables
  void (*registerOptionTables)();   // OPT_RegisterTable of the kernel's table pairs
  void (*init)();                   // kernel start (every start and reset)
  void (*exit)();                   // kernel stop (every reset and the final stop)
  void (*registerOptionHandlers)(); // OPT_Register / OPT_RegisterSub / OPT_SetConflict
  void (*optionEcho)(const char *text);
  void (*afterOptionHandlers)();
  void (*onOptionError)();
  const char *toolName;           // "Assembler" or "Linker"
  const char *(*getTargetName)(); // "Corla"; empty in the linker
  int32_t (*getBuildNumber)();
  const char *(*getVersionSuffix)();
  const char *(*getProductText)(); // preset by BindTool to a routine answering ""
  void (*onError)(int errorsOccurred, int mustStop);
  // Runs one command line; 0 = success. `count` receives the number of files processed.
  int (*processCommandLine)(const char *commandLine, int *count);
  void (*buildNames)(ShellBinding &binding); // required

  // Fields beyond the original record.
  CommonVariant variant; // Assembler unless the kernel sets Linker
  const char *buildDate; // build date text of the tool for -V ("Mar 10 1999")
  // The linker's run entry with the run's message counts; used in place of processCommandLine when set.
  int (*processCommandLineCounted)(const char *commandLine, int *count, int32_t *errors, int32_t *warnings,
                                   int32_t *informations);
};

// The record through which the shell drives the bound tool.
struct ShellBinding {
  int (*stopTask)(void *application);
  std::string identifierName; // string 2000, else "Application"
  std::string displayName;    // string 2001, else "Application"
  std::string tipsFile;       // string 2002, else "tips.txt"
  std::string versionFormat;  // string 2009, else "Quasset+ Version 5.0.%d"
  int (*initCommon)();
  void (*exitCommon)(int unused);
  void (*internalError)(const char *sourceFile, int32_t line);
  std::string shortName;  // string 2008
  std::string fileFilter; // string 2004, else "All files (*.*)|*.*||"
  void (*stdTypesCallback)();
  void (*sliderCallback)();
  int messagesEnabled;
  std::string verb;         // string 2005, else "Do"
  std::string programWord;  // string 2006, else "Program"
  std::string activityWord; // string 2007, else "Work"
  int32_t buildNumber;
  std::string versionSuffix;   // string 2011
  std::string fileDialogTitle; // string 2010, else "Select File to Build"
  int helpAvailable;
  int (*runCommandLine)(const char *commandLine, int batch, int keepErrorFile);
  int32_t internalErrorCount;
};

// The kernel's filler of the ToolDescriptor.
using ToolFiller = void (*)(ToolDescriptor &descriptor);

// Binds the tool: clears the descriptor, calls the kernel's filler, then buildNames, and sets initCommon,
// exitCommon and runCommandLine of the binding (binding twice is an internal error).
void BindTool(ShellBinding &binding, ToolFiller filler);
// Undoes the binding of the common services (for tests that bind more than once in one process).
void UnbindTool();

const ToolDescriptor &GetToolDescriptor();
ShellBinding *GetShellBinding();
bool IsLinkerVariant();

// Starts all modules; non-zero when the options could be reset, 0 after "Error in command line!".
int InitCommon();
void ExitCommon(int unused);
// Runs one command line; batch 1 when started with files on the program's command line.
int RunCommandLine(const char *commandLine, int batch, int keepErrorFile);

// Per-file loop. kindOf answers the FILE_OpenKind kind for an extension; perFile gets the full path and
// the index (nullptr and -1 once before the first file). Answers 0 when every file was processed.
using FileKindFn = int (*)(const char *extension);
using PerFileFn = int (*)(const char *fullPath, int index);
int ProcessFiles(FileKindFn kindOf, const char *commandLine, PerFileFn perFile, int *count);
// The same with the counts of numbered messages (errors with fatal ones, warnings, informations).
int ProcessFiles(FileKindFn kindOf, const char *commandLine, PerFileFn perFile, int *count, int32_t *errors,
                 int32_t *warnings, int32_t *informations);

const char *ParseOptionCallback(const char *position);
int CommonOptionHandler(int request, int32_t id, OptionValue &value, std::string &out);

void LoadEnvironment(EnvLookup lookup);
void UnloadEnvironment();

// "Zantro Assembler for Corla V-2.0.0, Mar 10 1999".
std::string BuildVersionText(int withDate);
// The value of the first options variable that has a non-empty value ("" when none).
std::string ReadOptionsVariable();

// Beeps three times (unless the no-beep flag is set).
void ErrorBeep();
int ChangeDirectory(const char *path);
std::string GetCurrentDir();
void *MEM_Alloc(size_t size);
void MEM_Free(void *block);
void WaitMilliseconds(uint16_t count);
int ReturnZero();
void EmptyRoutine();

// State of the -N notification flag (for tests).
int COMMON_NotifyFlag();
