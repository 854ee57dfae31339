/*
 * Keeps the one bound tool in the global state top, starts and stops the common modules around the
 * tool's callbacks, and takes a command line through its input files. BindTool has to come first,
 * since everything else reads the descriptor it fills; it also puts InitCommon, ExitCommon and
 * RunCommandLine into the shell's record. RunCommandLine calls the kernel's run entry, which can
 * hand its per-file routine to ProcessFiles. Between files, and after each command line, the
 * modules are stopped, started and given their options again, so no option value or pool content
 * passes from one to the next.
 */
#include "COMMON/topcom.h"

#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace {

struct TopState {
  ToolDescriptor descriptor{};
  ShellBinding *binding = nullptr;
  // True between MSG_InitOutput and MSG_ExitOutput, so that output is opened once and closed once,
  // whichever entry point comes first.
  bool outputStarted = false;
  int notify = 0;
  int noBeep = 0;
  // The values of option 940 so far, one to a line; emptied when the option is reset.
  std::string envText;
  std::string versionText;
};

TopState top;

const char *EmptyText() { return ""; }

// InitCommon, RunCommandLine and LoadEnvironment all call this, as any of them may be the first to
// print. A finished command line closes the output, and the next one opens it again here.
void StartOutputOnce() {
  if (!top.outputStarted) {
    MSG_InitOutput();
    top.outputStarted = true;
  }
}

// fatalText is the rest of the line from the word where CMD_Parse stopped. It is null when there
// is no such place, as after a conflict or a failed reset, and then only the general text is
// given.
void CommandLineErrorReport(int errorsOccurred, int mustStop, const char *fatalText) {
  if (top.descriptor.onOptionError)
    top.descriptor.onOptionError();
  if (fatalText) {
    MSG_Print(MSG_KIND_FATAL, nullptr, 0, 0, "Error in command line: %s\n", fatalText);
    // The scan stopped at the word it could not read: said by name, with where the options are listed.
    std::string word = CMD_ReadWord(fatalText, nullptr);
    // A value refused with a message of its own was written in the option's form: no hint then.
    if (!word.empty() && !OPT_LastRefusalSaidAll())
      MSG_Print(
          MSG_KIND_PLAIN, nullptr, 0, 0,
          "The option '%s' is unknown or not written in its form; -H lists the options and their forms\n",
          word.c_str());
  }
  if (IsLinkerVariant())
    MSG_Print(MSG_KIND_ERROR, nullptr, 0, 0, "%s", "Error in command line!");
  else
    UI_Printf("Error in command line!\n");
  ErrorBeep();
  if (top.notify)
    UI_MessageBox("%s", "Error in command line!");
  // Called last, so the texts are already out whatever the kernel's callback does.
  if (top.descriptor.onError)
    top.descriptor.onError(errorsOccurred, mustStop);
}

// Steps of the start shared by InitCommon and the module reset: pools to the kernel's init.
void StartModules() {
  // Pools come first and the kernel's init last, when all common modules are ready for it. The
  // parser callback can only be added once CMD_Init has run.
  POOL_InitModule(0, 0);
  POOL_CreateCommon();
  CMD_Init();
  CMD_AddOptionParser(ParseOptionCallback);
  LIST_Init();
  FILE_Init();
  OPT_Init(top.descriptor.optionEcho);
  if (top.descriptor.init)
    top.descriptor.init();
}

// Option registration shared by InitCommon and the module reset; answers OPT_ResetAll's result.
int RegisterOptionsAndReset() {
  // Tables go before handlers, because OPT_Register names an option only by its id. The kernel's
  // tables and handlers follow the common ones in both steps.
  OPT_RegisterCommonTable();
  if (top.descriptor.registerOptionTables)
    top.descriptor.registerOptionTables();
  OPT_RegisterCommonOptions();
  MSG_RegisterOptions(1);
  OPT_Register(933, CommonOptionHandler);
  if (!IsLinkerVariant())
    OPT_Register(940, CommonOptionHandler);
  // Cleared by hand here, while the notify flag returns to its default through the handler of 959
  // during the reset below.
  top.noBeep = 0;
  OPT_Register(959, CommonOptionHandler);
  UI_RegisterOptions();
  MSG_RegisterOutputOptions(1);
  if (top.descriptor.registerOptionHandlers)
    top.descriptor.registerOptionHandlers();
  if (top.descriptor.afterOptionHandlers)
    top.descriptor.afterOptionHandlers();
  // Has to be last: the reset hands every option its default through its handlers, so one
  // registered later would miss it.
  return OPT_ResetAll();
}

// The kernel's exit runs first, while options, lists and pools still exist for it. The pools are
// freed only after the options and lists have ended.
void StopModules() {
  if (top.descriptor.exit)
    top.descriptor.exit();
  OPT_Exit();
  LIST_Exit();
  POOL_FreeCommon();
  POOL_ExitModule();
  CMD_Exit();
}

// Message tables are not touched here; InitCommon registers them once for all resets. A failed
// option reset is reported, but the caller goes on.
void ResetModules() {
  StopModules();
  StartModules();
  if (!RegisterOptionsAndReset())
    CommandLineErrorReport(1, 1, nullptr);
}

} // namespace

// --- binding ----------------------------------------------------------------------------------------------

void BindTool(ShellBinding &binding, ToolFiller filler) {
  // Callbacks and texts that the filler leaves alone are null after this, which is what the checks
  // before each call rely on.
  top.descriptor = ToolDescriptor{};
  top.descriptor.getProductText = EmptyText;
  top.binding = &binding;
  if (filler)
    filler(top.descriptor);
  // Number and suffix are stored before buildNames runs, so the kernel can use or replace them
  // there. A null suffix becomes "" because a std::string cannot be made from a null pointer.
  if (top.descriptor.getBuildNumber)
    binding.buildNumber = top.descriptor.getBuildNumber();
  if (top.descriptor.getVersionSuffix) {
    const char *s = top.descriptor.getVersionSuffix();
    binding.versionSuffix = s ? s : "";
  }
  if (top.descriptor.buildNames)
    top.descriptor.buildNames(binding);
  // The tool letter is known from here on, so messages of the environment at start-up carry it.
  MSG_Init(top.descriptor.onError, top.descriptor.messagePrefix);
  // The record must arrive with initCommon and exitCommon null; a value already there means that
  // it was bound before.
  if (binding.initCommon)
    UI_FatalError(__FILE__, __LINE__);
  binding.initCommon = InitCommon;
  if (binding.exitCommon)
    UI_FatalError(__FILE__, __LINE__);
  binding.exitCommon = ExitCommon;
  binding.runCommandLine = RunCommandLine;
}

// Only the state here is cleared. The ShellBinding keeps its function pointers, so a later
// BindTool needs a record without them.
void UnbindTool() {
  top.descriptor = ToolDescriptor{};
  top.binding = nullptr;
  top.outputStarted = false;
  top.notify = 0;
  top.noBeep = 0;
  top.envText.clear();
}

const ToolDescriptor &GetToolDescriptor() { return top.descriptor; }
ShellBinding *GetShellBinding() { return top.binding; }
bool IsLinkerVariant() { return top.descriptor.variant == CommonVariant::Linker; }
int COMMON_NotifyFlag() { return top.notify; }

// --- start, reset, stop ----------------------------------------------------------------------------------

int InitCommon() {
  StartOutputOnce();
  StartModules();
  MSG_Init(top.descriptor.onError, top.descriptor.messagePrefix);
  // Messages are registered before the options, so a failing option reset can already use them.
  MSG_RegisterCommonMessages();
  if (top.descriptor.registerMessageTables)
    top.descriptor.registerMessageTables();
  int result = RegisterOptionsAndReset();
  if (result)
    return result;
  CommandLineErrorReport(1, 1, nullptr);
  return 0;
}

// Messages and output outlast StopModules, so the kernel's exit can still print. After
// RunCommandLine the output is already closed and the flag skips that step.
void ExitCommon(int) {
  StopModules();
  MSG_Exit();
  if (top.outputStarted) {
    MSG_ExitOutput(0);
    top.outputStarted = false;
  }
  OPT_FreeTableRegistry();
}

int RunCommandLine(const char *commandLine, int batch, int keepErrorFile) {
  StartOutputOnce();
  MSG_SetOutputMode(batch ? 0 : 1, batch ? "EDOUT" : "ERR.TXT");
  int result = 0;
  int count = 0;
  int32_t errors = 0, warnings = 0, informations = 0;
  bool linker = IsLinkerVariant();
  bool run = false;
  // The counted entry is used only by a linker. A linker without it takes the plain entry, and its
  // counts are then fetched from the message module. With neither entry nothing is run or printed,
  // the answer is 0, and the reset at the end still takes place.
  if (linker && top.descriptor.processCommandLineCounted) {
    run = true;
    result = top.descriptor.processCommandLineCounted(commandLine, &count, &errors, &warnings, &informations);
  } else if (top.descriptor.processCommandLine) {
    run = true;
    result = top.descriptor.processCommandLine(commandLine, &count);
    if (linker)
      MSG_GetCounters(&errors, &warnings, &informations);
  }
  if (run) {
    if (linker && count != 0)
      MSG_Print(errors ? MSG_KIND_ERROR : MSG_KIND_PLAIN, nullptr, 0, 0,
                "*** %ld error(s), %ld warning(s), %ld information message(s) ***", static_cast<long>(errors),
                static_cast<long>(warnings), static_cast<long>(informations));
    if (result != 0) {
      if (linker)
        MSG_Print(MSG_KIND_ERROR, nullptr, 0, 0, "%s", "*** Error occured while processing! ***");
      else
        UI_Printf("*** Error occured while processing! ***\n");
      ErrorBeep();
      if (top.notify)
        UI_MessageBox("%s", "*** Error occured while processing! ***");
      if (top.descriptor.onError)
        top.descriptor.onError(1, 0);
      UI_SetStatus("Processing failed!", 0);
    } else {
      // A line that named no files succeeds without the "ok" text; only the status is set.
      if (count != 0) {
        if (linker)
          MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, "%s", "*** Processing ok ***");
        else
          UI_Printf("*** Processing ok ***\n");
      }
      UI_SetStatus("Processing ok", 0);
    }
  }
  // Done after failures too, so the next command line starts from defaults, and before the output
  // is closed, so text printed while stopping or starting still has somewhere to go.
  ResetModules();
  // The argument is the reverse of keepErrorFile: 0 passes 1, any other value passes 0.
  MSG_ExitOutput(keepErrorFile == 0 ? 1 : 0);
  top.outputStarted = false;
  return result;
}

int ProcessFiles(FileKindFn kindOf, const char *commandLine, PerFileFn perFile, int *count) {
  return ProcessFiles(kindOf, commandLine, perFile, count, nullptr, nullptr, nullptr);
}

int ProcessFiles(FileKindFn kindOf, const char *commandLine, PerFileFn perFile, int *count, int32_t *errors,
                 int32_t *warnings, int32_t *informations) {
  bool linker = IsLinkerVariant();
  int localCount = 0;
  // n refers to the caller's counter, so the count is right at every return, early ones included.
  // It is also the index of the next file.
  int &n = count ? *count : localCount;
  n = 0;
  // Outside the loop, so the counts add up over all files of the line.
  MSG_ResetCounters();
  int failed = 0;
  // Every return passes through here to hand out the counts. A linker also fails on an earlier
  // failure or any counted error: if the first of two files fails and the second succeeds, the
  // loop ends with finish(0) and the answer is still 1.
  auto finish = [&](int answer) {
    MSG_GetCounters(errors, warnings, informations);
    if (!linker)
      return answer;
    int32_t e = 0;
    MSG_GetCounters(&e, nullptr, nullptr);
    return (answer || failed || e != 0) ? 1 : 0;
  };
  // One turn handles one file. The reset drops the options and file names, so the whole line is
  // parsed again and file n picked from it. With two files there is a third turn, which finds no
  // name and ends the loop.
  for (int turn = 0;; ++turn) {
    if (turn > 0)
      ResetModules();
    if (auto error = CMD_Parse(commandLine ? commandLine : "")) {
      CommandLineErrorReport(1, 1, error->c_str());
      return finish(1);
    }
    if (OPT_CheckConflicts()) {
      CommandLineErrorReport(1, 1, nullptr);
      return finish(1);
    }
    // The call without a file comes once, when the options are known but before any file is looked
    // up, and so also for a line without files.
    if (turn == 0 && perFile && perFile(nullptr, -1) != 0) {
      if (!linker)
        return finish(1);
      failed = 1;
    }
    const char *name = CMD_GetFile(n);
    if (!name)
      return finish(0);
    std::string file = name;
    std::string dir, base, ext;
    FILE_SplitPath(file, dir, base, ext);
    int kind = kindOf ? kindOf(ext.c_str()) : FILE_KIND_SOURCE;
    std::string fullPath;
    // Opened only to find the file and its full path. It is closed again below, and perFile gets
    // the path, not the stream.
    std::FILE *f = FILE_FindKind(file.c_str(), fullPath, kind);
    if (!f) {
      MSG_SetErrorFile(file.c_str());
      // A name that is there but no plain file (a folder, a FIFO, a device) is not missing: it is said to be
      // what it is, in one message. A missing one is told as the file layer tells it, with the last place
      // looked at.
      std::string why = FILE_WhyNotReadable(file);
      if (why.empty() || why == "no such file") {
        UI_Printf("Could not open the file '%s';\n", fullPath.empty() ? file.c_str() : fullPath.c_str());
        MSG_Print(MSG_KIND_ERROR, nullptr, 0, 0, "Input file '%s' not found!", file.c_str());
      } else {
        MSG_Print(MSG_KIND_ERROR, nullptr, 0, 0, "Input file '%s' cannot be read: %s%s", file.c_str(),
                  why.c_str(), linker ? "; name the link parameter file (a plain text file)" : "");
      }
      // A file that cannot be opened ends the run for the linker as well; only a failing perFile
      // lets it go on.
      return finish(1);
    }
    FILE_Close(f);
    MSG_SetErrorFile(fullPath.c_str());
    UI_StatusPrintf("Processing '%s'", 1, fullPath.c_str());
    UI_BeginMessage(-1, MSG_KIND_PLAIN, fullPath.c_str(), 0, 0, 0, "Main File");
    MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, "\nTop: %s\n", file.c_str());
    UI_EndMessage();
    int answer = perFile ? perFile(fullPath.c_str(), n) : 0;
    if (answer != 0) {
      if (!linker)
        return finish(1);
      failed = 1;
    }
    ++n;
  }
}

// An unchanged position means that no option was read. ProcessFiles then returns before its own
// conflict check, so conflicts among the options read so far are reported here.
const char *ParseOptionCallback(const char *position) {
  const char *after = OPT_ParseOne(position);
  if (after == position)
    OPT_CheckConflicts();
  return after;
}

int CommonOptionHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case 933:
    // The version text is built only when the option is given and is stored in the option's own
    // value; a reset leaves it alone.
    if (value.set) {
      const char *date = top.descriptor.buildDate ? top.descriptor.buildDate : "";
      std::string text = BuildVersionText(1) + "\n\nDirectory: " + GetCurrentDir() +
                         STR_Printf("\n\nCommon Module %s.%i, Date %s", RES_VersionText(), 7, date);
      OPT_SetValueText(value, text.c_str(), 0);
    }
    return OPT_DONE;
  case 940:
    // Repeated options add lines: "A=1" and then "B=2" give "A=1\nB=2". The unset call of each
    // reset empties the text, so parsing the line again for the next file does not double it.
    if (value.set) {
      if (!top.envText.empty())
        top.envText += "\n";
      top.envText += value.text;
    } else {
      top.envText.clear();
    }
    ENV_SetBlockCopy("MyEnv", top.envText.c_str());
    return OPT_DONE;
  case 941:
    top.noBeep = value.set;
    return OPT_DONE;
  case 959:
    top.notify = value.set;
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

void LoadEnvironment(EnvLookup lookup) {
  StartOutputOnce();
  ENV_Init(lookup);
}

void UnloadEnvironment() { ENV_Exit(); }

std::string BuildVersionText(int withDate) {
  const ToolDescriptor &d = top.descriptor;
  std::string text = RES_ProductName();
  // Skips null and empty values together with their separator. A plain blank is also left out at
  // the very start, so an empty product name gives no leading blank; " for " is kept even there.
  auto piece = [&text](const char *separator, const char *value) {
    if (value && *value) {
      if (!text.empty() || std::strcmp(separator, " ") != 0)
        text += separator;
      text += value;
    }
  };
  if (d.getProductText)
    piece(" ", d.getProductText());
  piece(" ", d.toolName);
  if (d.getTargetName)
    piece(" for ", d.getTargetName());
  piece(" ", RES_VersionText());
  // The number is joined with a dot and the suffix with nothing: "V-2.0" with build 3 and suffix
  // "b" would give "V-2.0.3b".
  if (d.getBuildNumber)
    text += '.' + std::to_string(d.getBuildNumber());
  if (d.getVersionSuffix) {
    const char *s = d.getVersionSuffix();
    if (s)
      text += s;
  }
  if (withDate && d.buildDate && *d.buildDate)
    text += std::string(", ") + d.buildDate;
  top.versionText = text;
  return top.versionText;
}

std::string ReadOptionsVariable() {
  const char *names = top.descriptor.optionsVariable;
  if (!names)
    return std::string();
  std::string list = names;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ')
      ++i;
    size_t end = list.find(' ', i);
    if (end == std::string::npos)
      end = list.size();
    std::string name = list.substr(i, end - i);
    i = end;
    // Trailing blanks in the list give an empty name; the index is already at the end then, and
    // the loop stops.
    if (name.empty())
      continue;
    std::string value;
    // Only a result above 0 counts, so a variable that is set but empty gives way to the next
    // name.
    if (ENV_GetVar(name.c_str(), value) > 0)
      return value;
  }
  return std::string();
}

void ErrorBeep() {
  if (top.noBeep)
    return;
  for (int i = 0; i < 3; ++i)
    PLAT_Beep();
}

// Answers 1 on success and 0 on failure or for a null or empty path. Backslashes become slashes
// first, so a trailing one is removed too: "src\" is tried as "src".
int ChangeDirectory(const char *path) {
  if (!path || !*path)
    return 0;
  std::string p = path;
  for (char &c : p)
    if (c == '\\')
      c = '/';
  // A trailing separator is removed unless the path is the root.
  if (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return PLAT_ChangeDir(p) ? 1 : 0;
}

std::string GetCurrentDir() { return PLAT_GetCurrentDir(); }

void *MEM_Alloc(size_t size) {
  // malloc may answer null for size 0, which would look like exhausted memory, so at least one
  // byte is asked for.
  void *p = std::malloc(size ? size : 1);
  if (!p)
    FatalOutOfMemory();
  return p;
}

void MEM_Free(void *block) { std::free(block); }

void WaitMilliseconds(uint16_t count) {
  uint32_t start = PLAT_TickCount();
  // Waits by polling. The unsigned 32-bit difference stays right when the tick counter wraps: from
  // 0xFFFFFFF0 to 0x10 it is 32.
  while (PLAT_TickCount() - start < count) {
  }
}

int ReturnZero() { return 0; }
void EmptyRoutine() {}
