// The test kernel: a small tool bound through the ToolDescriptor. Its per-file entry reads the input file
// line by line and does what each line asks:
//
//   <word> <line> <number> [<argument>]   report message <number> at <line> (word: info, warning, error, ...)
//   print <kind> <text>                   MSG_Print of kind 0..4 without file
//   env <NAME>                            prints "env NAME=<value>"
//   state                                 prints the kernel's option state and its line counter
//   count                                 adds one to the kernel's counter (reset by the kernel's init)
//   fail                                  the per-file entry answers 1
//   internal                              internal error (UI_FatalError), which ends the process
//
// Like the assembler's, the per-file entry also fails when an error or fatal message was reported.
//
// Built in two forms: the assembler form (`testtool`, testkernel_asm) and the linker's form of the common
// services (`testlinktool`, testkernel_link, with TESTKERNEL_LINKER).
#include "testkernel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "platform/resources.h"

namespace {

#ifdef TESTKERNEL_LINKER
// Supplies a complete but tiny tool to the common services, with behaviour that tests can steer
// from input files and options. TestKernelFill hands over the callbacks; through them the services
// register the tables and handlers, and ProcessFiles runs ProcessOneFile on the input files.
// Option values arrive in KernelHandler, which stores them in the shared `kernel` object, and a
// `state` line in an input file prints them back. This constant selects the linker or assembler
// names, file kind and bindings at compile time.
constexpr bool kLinker = true;
#else
constexpr bool kLinker = false;
#endif

// The table has no end row; TestKernelResources takes its length from the array. Entry 2003 has to
// name the same variable as optionsVariable in TestKernelFill.
constexpr StringResource kStrings[] = {
    {1, "NORVANE"},
    {2, "Zantro"},
    {3, "Zantro test tool"},
    {4, "zuvodudi.ini"},
    {5, "V-2.0"},
    {2000, kLinker ? "LINKER" : "Assembler"},
    {2001, kLinker ? "Linker" : "Assembler"},
    {2002, "testtool.txt"},
    {2003, kLinker ? "LINKOPTIONS" : "ASMOPTIONS"},
    {2004, "test files (*.src)|*.src|All files (*.*)|*.*||"},
    {2005, kLinker ? "Link" : "Assemble"},
    {2006, kLinker ? "Linker" : "Assembler"},
    {2007, kLinker ? "Linking" : "assembling"},
    {2008, "SRC"},
    {2009, "Zantro Version 2.0.%d%s"},
    {2010, "Select File to Test"},
};

// New messages go before the closing row with id -1. Message 1006 is the one whose text takes an
// argument, the fourth word of a report line.
constexpr MessageEntry kMessages[] = {
    {1000, 0x3880000, 1, "Test information", nullptr},
    {1001, 0x7900000, 1, "Test warning", nullptr},
    {1002, 0x220000, 1, "Test error", nullptr},
    {1003, 0x3A20000, 1, "Movable error", nullptr},
    {1004, 0x420000, 1, "Test fatal", nullptr},
    {1005, 0x7840000, 1, "Test disabled message", nullptr},
    {1006, 0x2100002, 1, "Symbol '%s' unused", "symbol"},
    {-1, 0, 0, nullptr, nullptr},
};

// Each id here has its row in kTexts and its registration in RegisterHandlers, so an option is
// added in all three places. The 7 of option 6002 is its default number, and the 6004 of option
// 6003 names its default letter.
constexpr OptionDefinition kDefinitions[] = {
    {6001, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {6002, OPT_KIND_NUMBER, 0, OPT_GROUP_CODE, 4, 3, 0, 7, ""},
    {6003, OPT_KIND_LETTERSET, 0, OPT_GROUP_CODE, 4, 3, 0, 6004, ""},
    {6004, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {6005, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {6006, OPT_KIND_GLUED, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {6007, OPT_KIND_LIST, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {6008, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {6009, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {6010, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {6011, OPT_KIND_TEXT, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, "none"},
    {6012, OPT_KIND_REPEAT, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, ""},
    {6013, OPT_KIND_ACTION, 0, OPT_GROUP_VARIOUS, 1, 2, 0, 0, ""},
    {6014, OPT_KIND_FLAG, OPT_HIDDEN, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

// Rows such as "a" or "x" are not options by themselves: they are the letters and items that
// RegisterHandlers puts under 6003 and 6007.
constexpr OptionText kTexts[] = {
    {6001, "-Tf", "Test flag", "", ""},
    {6002, "-Tn", "Test number", "", ""},
    {6003, "-Tl", "Test letter set", "", ""},
    {6004, "a", "Letter a (default)", "", ""},
    {6005, "b", "Letter b", "", ""},
    {6006, "-Tg", "Test glued text", "", ""},
    {6007, "-Tlist", "Test list", "", ""},
    {6008, "x", "Item x", "", ""},
    {6009, "y", "Item y", "", ""},
    {6010, "z", "Item z", "", ""},
    {6011, "-Ttext", "Test text after =", "", ""},
    {6012, "-Trep", "Test repeatable text", "", ""},
    {6013, "-Tact", "Test action", "", ""},
    {6014, "-^Thide", "Hidden test flag", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

// The initial values differ from the option defaults on purpose of telling them apart: a printed
// number 0 or letter '?' means that no default was applied, where 7 and 'a' mean that it was.
struct KernelState {
  int flag = 0;
  int32_t number = 0;
  char letter = '?';
  std::string glued;
  std::string list;
  std::string text;
  std::string repeated;
  int counter = 0;
  int inits = 0;
};

// One object for the whole process. KernelInit resets its counter alone, so option values stay
// until the handler is called for them again.
KernelState kernel;

// Stores an option's value when asked to apply it; other requests are declined, which leaves them
// to the caller. The same function serves all registered ids, so the switch tells them apart.
int KernelHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case 933:
    if (value.set)
      OPT_SetValueText(
          value, STR_Printf("Test Kernel, %s.%i, Date %s", RES_VersionText(), 3, "Mar 10 1999").c_str(), 0);
    return OPT_DONE;
  case 6001:
    kernel.flag = value.set;
    return OPT_DONE;
  case 6002:
    kernel.number = value.number;
    return OPT_DONE;
  // Setting the option needs no work here, since the chosen letter comes in through its
  // sub-options 6004 and 6005. Clearing it brings back the default letter.
  case 6003:
    if (!value.set)
      kernel.letter = 'a';
    return OPT_DONE;
  case 6004:
  case 6005:
    // A cleared letter is ignored, or it would overwrite the chosen one: with b set and a cleared,
    // the result must stay 'b' in whichever order the two calls come.
    if (value.set)
      kernel.letter = id == 6004 ? 'a' : 'b';
    return OPT_DONE;
  case 6006:
    kernel.glued = value.set ? value.text : "";
    return OPT_DONE;
  case 6007:
    if (!value.set)
      kernel.list.clear();
    return OPT_DONE;
  case 6008:
  case 6009:
  case 6010:
    // The character follows from the distance to the first id: 6009 gives 'x' + 1, which is 'y'.
    // Items are appended in the order they are set, so z before x yields "zx".
    if (value.set)
      kernel.list += static_cast<char>('x' + (id - 6008));
    return OPT_DONE;
  case 6011:
    // Taken whether or not the option is set, unlike the glued text of 6006, so that a text passed
    // along with an unset option shows as well.
    kernel.text = value.text;
    return OPT_DONE;
  case 6012:
    // Each occurrence adds its text in brackets, which keeps the borders visible: a and then b
    // give "[a][b]". An unset call starts the collection afresh.
    if (!value.set)
      kernel.repeated.clear();
    else
      kernel.repeated += "[" + value.text + "]";
    return OPT_DONE;
  case 6013:
    if (value.set)
      OPT_SetValueText(value, "Test action done", 0);
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

void RegisterMessages() { MSG_RegisterTable(kMessages); }
void RegisterOptionTables() { OPT_RegisterTable(kTexts, kDefinitions); }

void RegisterHandlers() {
  // Id 933 is in neither table of this kernel; the handler only adds the kernel's own version line
  // for it.
  OPT_Register(933, KernelHandler);
  OPT_Register(6001, KernelHandler);
  OPT_Register(6002, KernelHandler);
  OPT_Register(6003, KernelHandler);
  OPT_RegisterSub(6003, 6004, KernelHandler);
  OPT_RegisterSub(6003, 6005, KernelHandler);
  OPT_Register(6006, KernelHandler);
  OPT_Register(6007, KernelHandler);
  OPT_RegisterSub(6007, 6008, KernelHandler);
  OPT_RegisterSub(6007, 6009, KernelHandler);
  OPT_RegisterSub(6007, 6010, KernelHandler);
  OPT_Register(6011, KernelHandler);
  OPT_Register(6012, KernelHandler);
  OPT_Register(6013, KernelHandler);
  OPT_Register(6014, KernelHandler);
  // Pairs the plain flag with letter b, giving tests a conflict between a top-level option and a
  // sub-option.
  OPT_SetConflict(6001, 6005);
}

void KernelInit() {
  kernel.counter = 0;
  ++kernel.inits;
}

void KernelExit() {}

// The empty name keeps the target part out of the linker's version line.
const char *TargetName() { return kLinker ? "" : "Testa"; }
int32_t BuildNumber() { return 0; }

// Held outside BuildNames so that the texts outlive the call that puts them into the binding.
std::string identifier, display;

void InternalError(const char *sourceFile, int32_t line) {
  UI_MessageBox("Internal Error #%ld in '%s'", static_cast<long>(line), sourceFile);
}

void BuildNames(ShellBinding &binding) {
  binding.internalError = InternalError;
  // The linker form leaves before the names are set, so its binding keeps whatever names it came
  // with. The assembler form builds "ATesta_Assembler" and "ATesta Assembler".
  if (kLinker) {
    binding.messagesEnabled = 1;
    return;
  }
  identifier = std::string("A") + TargetName() + "_Assembler";
  display = std::string("A") + TargetName() + " Assembler";
  binding.identifierName = identifier;
  binding.displayName = display;
}

int KindOf(const char *) { return kLinker ? FILE_KIND_PARAMETER : FILE_KIND_SOURCE; }

// Position of the start of a line (1-based) in the text; 0 when the text has fewer lines.
int32_t LineStart(const std::string &text, int line) {
  size_t pos = 0;
  for (int l = 1; l < line; ++l) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos)
      return 0;
    pos = nl + 1;
  }
  return static_cast<int32_t>(pos);
}

int ProcessOneFile(const char *fullPath, int index) {
  if (!fullPath)
    return 0;
  // Binary mode keeps CR bytes in the text, so the positions from LineStart are byte offsets in
  // the file.
  std::FILE *f = std::fopen(fullPath, "rb");
  if (!f)
    return 1;
  // The whole text is kept because a report may name a line before or after the one being read,
  // and LineStart searches from the top.
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    text.append(buffer, n);
  std::fclose(f);
  int result = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // A last line without a line end moves the position to the text's size, which ends the loop
    // after that line.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    char word[64] = "";
    char arg[256] = "";
    int at = 0, number = 0;
    // A blank line yields no word and is skipped. The width 63 leaves room for the terminating
    // zero in `word`.
    if (std::sscanf(line.c_str(), "%63s", word) != 1)
      continue;
    std::string w = word;
    if (w == "fail") {
      // Only noted here: the lines after `fail` are still carried out.
      result = 1;
    } else if (w == "internal") {
      UI_FatalError("testkernel", 77);
    } else if (w == "count") {
      ++kernel.counter;
    } else if (w == "state") {
      UI_Printf("state: file=%d counter=%d f=%d n=%ld l=%c g=%s list=%s text=%s rep=%s\n", index,
                kernel.counter, kernel.flag, static_cast<long>(kernel.number), kernel.letter,
                kernel.glued.c_str(), kernel.list.c_str(), kernel.text.c_str(), kernel.repeated.c_str());
    } else if (w == "env") {
      // The name is the rest of the line, with leading blanks dropped; trailing blanks would
      // become part of it.
      std::string name = line.substr(line.find("env") + 3);
      name.erase(0, name.find_first_not_of(' '));
      std::string value;
      ENV_GetVar(name.c_str(), value);
      UI_Printf("env %s=%s\n", name.c_str(), value.c_str());
    } else if (w == "print") {
      // Kind 4 stays in force when no number follows the word.
      int kind = 4;
      std::sscanf(line.c_str(), "%*s %d", &kind);
      // The text begins after the second blank: in "print 2 a b" the blanks are at 5 and 7, so "a
      // b" is printed from 8. With single blanks missing, the text is empty.
      size_t t = line.find(' ', line.find(' ') + 1);
      MSG_Print(kind, nullptr, 0, 0, "%s", t == std::string::npos ? "" : line.c_str() + t + 1);
    } else if (std::sscanf(line.c_str(), "%*s %d %d %255s", &at, &number, arg) >= 2) {
      // The word is not examined: the number picks the message, so "warning 1 1002" reports the
      // test error. The argument is optional and ends at the first blank; a line with fewer than
      // two numbers is passed over silently.
      MSG_Report(number, fullPath, at, 0, LineStart(text, at), arg);
    }
  }
  // Like the assembler, the file fails when an error was reported.
  return result | MSG_ErrorOccurred();
}

int RunTool(const char *commandLine, int *count) {
  return ProcessFiles(KindOf, commandLine, ProcessOneFile, count);
}

// Adds the three totals that the linker's closing summary prints; otherwise the same run as
// RunTool.
int RunLinkTool(const char *commandLine, int *count, int32_t *errors, int32_t *warnings,
                int32_t *informations) {
  return ProcessFiles(KindOf, commandLine, ProcessOneFile, count, errors, warnings, informations);
}

} // namespace

void TestKernelFill(ToolDescriptor &d) {
  d.optionsVariable = kLinker ? "LINKOPTIONS" : "ASMOPTIONS";
  d.messagePrefix = kLinker ? "L" : "A";
  d.registerMessageTables = RegisterMessages;
  d.registerOptionTables = RegisterOptionTables;
  d.init = KernelInit;
  d.exit = KernelExit;
  d.registerOptionHandlers = RegisterHandlers;
  d.toolName = kLinker ? "Linker" : "Assembler";
  d.getTargetName = TargetName;
  d.getBuildNumber = BuildNumber;
  d.processCommandLine = RunTool;
  d.buildNames = BuildNames;
  d.buildDate = kLinker ? "Nov 30 1998" : "Mar 10 1999";
  // The linker form sets the counted entry in addition to the plain one, which both forms provide.
  if (kLinker) {
    d.variant = CommonVariant::Linker;
    d.processCommandLineCounted = RunLinkTool;
  }
}

ToolResources TestKernelResources() { return {kStrings, sizeof kStrings / sizeof kStrings[0]}; }

void TestKernelFreshStart(const std::string &dir) {
  // The environment is changed before the resets below, so that whatever is looked up again
  // afterwards sees the new folder and no leftover variables. The `kernel` object is not touched
  // here.
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  for (const char *name : {"ASMOPTIONS", "LINKOPTIONS", "GENPATH", "ERRORFILE", "ENVIRONMENT", "DEFAULTDIR"})
    unsetenv(name);
  RES_ResetToolsIniPath();
  ToolResources r = TestKernelResources();
  PLAT_SetStringTable(r.strings, r.count);
  RES_Reset();
}
