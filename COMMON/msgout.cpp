#include "COMMON/msgout.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "COMMON/topcom.h"

namespace {

struct OutputState {
  int interactive = 0;
  bool interactiveMicrosoft = false; // -WmsgFi: verbose by default
  bool batchMicrosoft = true;        // -WmsgFb: Microsoft by default
  bool w1 = false, w2 = false, cut83 = false;
  bool stdoutCopy = false;
  bool errorFileEnabled = true;
  bool errLogEnabled = true;
  std::string errorFileName;
  std::FILE *errorFile = nullptr;
  int32_t informations = 0, warnings = 0, errors = 0;
  int fatalSeen = 0;
  int errorFree = 1;
  std::string formats[4] = {MSG_FORMAT_VERBOSE, MSG_FORMAT_MICROSOFT, MSG_FORMAT_NO_FILE,
                            MSG_FORMAT_NO_POSITION};
};

OutputState out;

const char *KindWord(int kind) {
  switch (kind) {
  case MSG_KIND_FATAL:
    return "FATAL";
  case MSG_KIND_ERROR:
    return "ERROR";
  case MSG_KIND_WARNING:
    return "WARNING";
  case MSG_KIND_INFORMATION:
    return "INFORMATION";
  default:
    return "";
  }
}

const char *KindWordLower(int kind) {
  switch (kind) {
  case MSG_KIND_FATAL:
    return "fatal";
  case MSG_KIND_ERROR:
    return "error";
  case MSG_KIND_WARNING:
    return "warning";
  case MSG_KIND_INFORMATION:
    return "information";
  default:
    return "";
  }
}

void Count(int kind) {
  switch (kind) {
  case MSG_KIND_FATAL:
    ++out.errors;
    out.fatalSeen = 1;
    break;
  case MSG_KIND_ERROR:
    ++out.errors;
    break;
  case MSG_KIND_WARNING:
    ++out.warnings;
    break;
  case MSG_KIND_INFORMATION:
    ++out.informations;
    break;
  default:
    break;
  }
}

std::FILE *OpenForWriting(const std::string &name) {
  std::FILE *f = std::fopen(name.c_str(), "w");
  if (!f)
    UI_Printf("Could not open error list file '%s';\n", name.c_str());
  return f;
}

// Reads `length` bytes of a source file from `from`; false when the file cannot be opened.
bool ReadSource(const char *file, int32_t from, size_t length, std::string &data) {
  std::FILE *f = FILE_OpenGeneral(file, "rb");
  if (!f)
    return false;
  data.assign(length, '\0');
  if (std::fseek(f, from, SEEK_SET) != 0) {
    std::fclose(f);
    data.clear();
    return true;
  }
  size_t n = std::fread(data.data(), 1, length, f);
  data.resize(n);
  std::fclose(f);
  return true;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The line of a source file that holds a position, for the excerpt of a message.
struct SourceExcerpt {
  std::string line;   // the whole line, without its line end
  std::string before; // the line before it
  bool hasBefore = false;
  size_t column = 0; // of the position in `line`
};

// Reads the line around `position`, whatever its length up to a few thousand characters: a window of a
// fixed size around the position would cut a long line and count the column from the cut. False when the
// file cannot be opened.
bool ReadExcerpt(const char *file, int32_t position, SourceExcerpt &excerpt) {
  constexpr int32_t kBack = 4096, kAhead = 1024;
  int32_t from = position > kBack ? position - kBack : 0;
  std::string data;
  if (!ReadSource(file, from, static_cast<size_t>(position - from + kAhead), data))
    return false;
  size_t at = std::min<size_t>(static_cast<size_t>(position - from), data.size());
  size_t start = at;
  while (start > 0 && !IsLineEnd(data[start - 1]))
    --start;
  size_t end = at;
  while (end < data.size() && !IsLineEnd(data[end]))
    ++end;
  // A NUL byte of a damaged source would end the message's text where it is written: it shows as a blank,
  // as the assembler reads it.
  std::replace(data.begin(), data.end(), '\0', ' ');
  excerpt.line = data.substr(start, end - start);
  excerpt.column = at - start;
  // The line before ends with one line end: LF, CR LF or CR.
  if (start > 0) {
    size_t beforeEnd = start - 1;
    if (data[beforeEnd] == '\n' && beforeEnd > 0 && data[beforeEnd - 1] == '\r')
      --beforeEnd;
    size_t beforeStart = beforeEnd;
    while (beforeStart > 0 && !IsLineEnd(data[beforeStart - 1]))
      --beforeStart;
    if (beforeStart > 0 || from == 0) {
      excerpt.before = data.substr(beforeStart, beforeEnd - beforeStart);
      excerpt.hasBefore = true;
    }
  }
  return true;
}

// The line under an excerpt that points at its column: a tab of the line stays a tab, so that the mark
// stands under the position however wide the reader's tabs are.
std::string CaretLine(const std::string &line, size_t column) {
  std::string caret;
  for (size_t i = 0; i < column; ++i)
    caret += i < line.size() && line[i] == '\t' ? '\t' : ' ';
  return caret + "^";
}

} // namespace

void MSG_InitOutput() {
  out.informations = out.warnings = out.errors = 0;
  out.fatalSeen = 0;
  out.errorFree = 1;
  if (out.errorFile) {
    std::fclose(out.errorFile);
    out.errorFile = nullptr;
  }
}

void MSG_SetOutputMode(int interactive, const char *defaultErrorFile) {
  out.interactive = interactive;
  out.errorFileName = defaultErrorFile ? defaultErrorFile : "";
}

const std::string &MSG_ErrorFileName() { return out.errorFileName; }

void MSG_OpenErrorFile() {
  if (!out.errorFileEnabled || out.errorFileName.empty() || out.errorFile)
    return;
  out.errorFile = OpenForWriting(out.errorFileName);
}

void MSG_SetErrorFile(const char *inputPath) {
  if (!inputPath || !*inputPath)
    return;
  std::string pattern;
  ENV_GetVar("ERRORFILE", pattern);
  if (pattern.empty())
    return;
  std::string dir, base, ext;
  FILE_SplitPath(inputPath, dir, base, ext);
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      char c = pattern[i + 1];
      if (c == 'p') {
        name += dir;
        ++i;
        continue;
      }
      if (c == 'n') {
        name += base;
        ++i;
        continue;
      }
      if (c == 'f') {
        name += FILE_MakePath(dir, base, "");
        ++i;
        continue;
      }
    }
    name += pattern[i];
  }
  out.errorFileName = name;
  if (out.errorFile) {
    std::FILE *old = out.errorFile;
    out.errorFile = nullptr;
    MSG_OpenErrorFile();
    std::fclose(old);
  }
}

void MSG_WriteText(int kind, const char *text) {
  if (!text)
    return;
  UI_Puts(text);
  if (out.stdoutCopy) {
    std::fputs(text, stdout);
    // A numbered message goes out at once, with the progress lines before it; progress lines alone go out
    // in pieces (a write of each costs more than the step it announces; a terminal still takes each line).
    if (kind != MSG_KIND_PLAIN && std::string_view(text).find('\n') != std::string_view::npos)
      std::fflush(stdout);
  }
  if (kind != MSG_KIND_PLAIN && out.errorFileEnabled) {
    MSG_OpenErrorFile();
    if (out.errorFile) {
      std::fputs(text, out.errorFile);
      std::fflush(out.errorFile);
    }
  }
}

void MSG_WriteCounted(int kind, const char *text) {
  MSG_WriteText(kind, text);
  if (kind == MSG_KIND_FATAL || kind == MSG_KIND_ERROR)
    out.errorFree = 0;
  Count(kind);
}

void MSG_Printf(int kind, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = STR_VPrintf(format, args);
  va_end(args);
  MSG_WriteText(kind, text.c_str());
}

int MSG_KindEnabled(int kind) {
  if (kind == MSG_KIND_INFORMATION && (out.w1 || out.w2))
    return 0;
  if (kind == MSG_KIND_WARNING && out.w2)
    return 0;
  return 1;
}

int MSG_MicrosoftFormat() {
  return (out.interactive ? out.interactiveMicrosoft : out.batchMicrosoft) ? 1 : 0;
}

int MSG_FatalSeen() { return out.fatalSeen; }

int MSG_PrintV(int kind, const char *file, int32_t line, int32_t position, const char *format, va_list args) {
  if (kind > MSG_KIND_PLAIN || kind < 0 || !MSG_KindEnabled(kind))
    return out.errorFree;
  std::string text;
  if (file && *file) {
    if (MSG_MicrosoftFormat()) {
      std::string name = file;
      if (out.cut83) {
        size_t sep = name.find_last_of("/:\\");
        size_t start = sep == std::string::npos ? 0 : sep + 1;
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot < start)
          dot = name.size();
        if (dot - start > 8)
          name = name.substr(0, start + 8) + name.substr(dot);
      }
      text += STR_Printf("%s(%d): ", name.c_str(), static_cast<int>(line));
    } else if (position >= 0) {
      text += STR_Printf("\n\n>> in \"%s\", line %ld,", file, static_cast<long>(line));
      SourceExcerpt excerpt;
      if (ReadExcerpt(file, position, excerpt)) {
        text +=
            STR_Printf(" col %ld, pos %ld\n", static_cast<long>(excerpt.column), static_cast<long>(position));
        if (excerpt.hasBefore)
          text += excerpt.before.substr(0, 255) + "\n";
        text += excerpt.line.substr(0, 255) + "\n";
        text += CaretLine(excerpt.line, excerpt.column) + "\n";
      } else {
        text += "\n";
      }
    }
  }
  if (kind != MSG_KIND_PLAIN) {
    text += KindWord(kind);
    text += ' ';
  }
  text += STR_VPrintf(format, args);
  text += '\n';
  int before = out.errorFree;
  MSG_WriteCounted(kind, text.c_str());
  return before;
}

int MSG_Print(int kind, const char *file, int32_t line, int32_t position, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = MSG_PrintV(kind, file, line, position, format, args);
  va_end(args);
  return r;
}

std::string MSG_ExpandFormat(const char *format, int32_t number, const char *prefix, int kind,
                             const char *file, int32_t line, int32_t column, int32_t position,
                             const char *text, const std::string &sourceLine) {
  std::string dir, base, ext;
  FILE_SplitPath(file ? file : "", dir, base, ext);
  std::string p = prefix ? prefix : "";
  std::string message = text ? text : "";
  if (!p.empty() && message.compare(0, p.size(), p) == 0) {
    size_t blank = message.find(' ');
    message = blank == std::string::npos ? std::string() : message.substr(blank + 1);
  }
  std::string result;
  for (const char *f = format; *f; ++f) {
    if (*f == '\\' && f[1] == 'n') {
      result += '\n';
      ++f;
      continue;
    }
    if (*f != '%' || !f[1]) {
      result += *f;
      continue;
    }
    char c = f[1];
    switch (c) {
    case 'f':
      result += FILE_MakePath(dir, base, "");
      break;
    case 'p':
      if (!dir.empty())
        result += dir + "/";
      break;
    case 'n':
      result += base;
      break;
    case 'N':
      result += base.substr(0, 8);
      break;
    case 'e':
      if (!ext.empty())
        result += "." + ext;
      break;
    case 'E':
      if (!ext.empty())
        result += "." + ext.substr(0, 3);
      break;
    case 'l':
      result += std::to_string(line);
      break;
    case 'c':
      result += std::to_string(column);
      break;
    case 'o':
      result += std::to_string(position);
      break;
    case 'K':
      result += KindWord(kind);
      break;
    case 'k':
      result += KindWordLower(kind);
      break;
    case 'd':
      result += p + std::to_string(number);
      break;
    case 'm':
      result += message;
      break;
    case 's':
      result += sourceLine;
      break;
    case '%':
      result += '%';
      break;
    default:
      result += '%';
      result += c;
      break;
    }
    ++f;
  }
  return result;
}

void MSG_FormatNumbered(int32_t number, const char *prefix, int kind, const char *file, int32_t line,
                        int32_t column, int32_t position, const char *text) {
  bool hasFile = file && *file;
  const std::string &format = !hasFile                ? out.formats[2]
                              : position == -1        ? out.formats[3]
                              : MSG_MicrosoftFormat() ? out.formats[1]
                                                      : out.formats[0];
  std::string sourceLine;
  if (hasFile && format.find("%s") != std::string::npos && position >= 0) {
    SourceExcerpt excerpt;
    if (ReadExcerpt(file, position, excerpt))
      sourceLine = excerpt.line + "\n" + CaretLine(excerpt.line, excerpt.column);
  }
  std::string result =
      MSG_ExpandFormat(format.c_str(), number, prefix, kind, file, line, column, position, text, sourceLine);
  MSG_WriteCounted(kind, result.c_str());
}

void MSG_ExitOutput(int createErrorFile) {
  if (out.errLogEnabled) {
    if (out.errorFree) {
      std::remove("err.log");
    } else if (std::FILE *f = std::fopen("err.log", "w")) {
      const struct {
        int32_t count;
        const char *word;
      } lines[] = {{out.informations, "INFORMATION"}, {out.warnings, "WARNING"}, {out.errors, "ERROR"}};
      for (const auto &l : lines)
        if (l.count > 0)
          std::fprintf(f, "%3d %s%s\n", static_cast<int>(l.count), l.word, l.count > 1 ? "S" : "");
      std::fclose(f);
    }
  }
  if (createErrorFile && out.errorFileEnabled)
    MSG_OpenErrorFile();
  if (out.errorFile) {
    std::fclose(out.errorFile);
    out.errorFile = nullptr;
  }
}

// --- output options ---------------------------------------------------------------------------------------

namespace {

constexpr OptionDefinition kOutputDefinitions[] = {
    {957, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 8, 3, 0, 0, ""},
    {958, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 8, 3, 0, 0, ""},
    {900, OPT_KIND_LETTERSET, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 902, ""},
    {901, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {902, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {903, OPT_KIND_LETTERSET, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 904, ""},
    {904, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {905, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {960, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {961, OPT_KIND_LETTERSET, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 962, ""},
    {962, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {963, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {964, OPT_KIND_LETTERSET, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 965, ""},
    {965, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {966, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {967, OPT_KIND_LETTERSET, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 968, ""},
    {968, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {969, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kOutputTexts[] = {
    {957, "-W1", "Don't print INFORMATION messages", "", ""},
    {958, "-W2", "Don't print INFORMATION or WARNING messages", "", ""},
    {900, "-WmsgFi", "Set message format for interactive mode", "", ""},
    {901, "m", "Microsoft format", "", ""},
    {902, "v", "Verbose format (default)", "", ""},
    {903, "-WmsgFb", "Set message file format for batch mode", "", ""},
    {904, "m", "Microsoft format (default)", "", ""},
    {905, "v", "verbose format", "", ""},
    {960, "-Wmsg8x3", "Cut file names in Microsoft format to 8.3", "", ""},
    {961, "-WStdout", "Write to standard output", "", ""},
    {962, "On", "On", "", ""},
    {963, "Off", "Off", "", ""},
    {964, "-WOutFile", "Create Error Listing File", "", ""},
    {965, "On", "On", "", ""},
    {966, "Off", "Off", "", ""},
    {967, "-WErrFile", "Create \"err.log\" Error File", "", ""},
    {968, "On", "On", "", ""},
    {969, "Off", "Off", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

constexpr OptionDefinition kFormatDefinitions[] = {
    {970, OPT_KIND_GLUED, 0, OPT_GROUP_MESSAGE, 8, 3, OPT_FLAG_ENCLOSED, 0, MSG_FORMAT_VERBOSE},
    {971, OPT_KIND_GLUED, 0, OPT_GROUP_MESSAGE, 8, 3, OPT_FLAG_ENCLOSED, 0, MSG_FORMAT_MICROSOFT},
    {974, OPT_KIND_GLUED, 0, OPT_GROUP_MESSAGE, 8, 3, OPT_FLAG_ENCLOSED, 0, MSG_FORMAT_NO_FILE},
    {975, OPT_KIND_GLUED, 0, OPT_GROUP_MESSAGE, 8, 3, OPT_FLAG_ENCLOSED, 0, MSG_FORMAT_NO_POSITION},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kFormatTexts[] = {
    {970, "-WmsgFoi", "Message Format for interactive mode (-WmsgFi\"string\")",
     "Message Format for interactive mode", "Message Format for interactive mode (enter <string>)"},
    {971, "-WmsgFob", "Message Format for batch mode (-WmsgFb\"string\")", "Message Format for batch mode",
     "Message Format for batch mode (enter <string>)"},
    {974, "-WmsgFonf", "Message Format for no file information (-WmsgFonf\"string\")",
     "Message Format for no file information", "Message Format for no file information (enter <string>)"},
    {975, "-WmsgFonp", "Message Format for no position information (-WmsgFonp\"string\")",
     "Message Format for no position information",
     "Message Format for no position information (enter <string>)"},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

int MSG_OutputOptionHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  bool set = value.set != 0;
  switch (id) {
  case 900:
    if (!set)
      out.interactiveMicrosoft = false;
    return OPT_DONE;
  case 901:
    if (set)
      out.interactiveMicrosoft = true;
    return OPT_DONE;
  case 902:
    if (set)
      out.interactiveMicrosoft = false;
    return OPT_DONE;
  case 903:
    if (!set)
      out.batchMicrosoft = true;
    return OPT_DONE;
  case 904:
    if (set)
      out.batchMicrosoft = true;
    return OPT_DONE;
  case 905:
    if (set)
      out.batchMicrosoft = false;
    return OPT_DONE;
  case 957:
    out.w1 = set;
    return OPT_DONE;
  case 958:
    out.w2 = set;
    return OPT_DONE;
  case 960:
    out.cut83 = set;
    return OPT_DONE;
  case 961:
  case 962:
    if (id == 962 ? set : !set)
      out.stdoutCopy = true;
    return OPT_DONE;
  case 963:
    if (set)
      out.stdoutCopy = false;
    return OPT_DONE;
  case 964:
  case 965:
    if (id == 965 ? set : !set)
      out.errorFileEnabled = true;
    return OPT_DONE;
  case 966:
    if (set)
      out.errorFileEnabled = false;
    return OPT_DONE;
  case 967:
  case 968:
    if (id == 968 ? set : !set)
      out.errLogEnabled = true;
    return OPT_DONE;
  case 969:
    if (set)
      out.errLogEnabled = false;
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

} // namespace

void MSG_RegisterOutputOptions(int flag) {
  (void)flag;
  OPT_RegisterTable(kOutputTexts, kOutputDefinitions);
  OPT_Register(957, MSG_OutputOptionHandler);
  OPT_Register(958, MSG_OutputOptionHandler);
  OPT_Register(960, MSG_OutputOptionHandler);
  OPT_Register(900, MSG_OutputOptionHandler);
  OPT_RegisterSub(900, 901, MSG_OutputOptionHandler);
  OPT_RegisterSub(900, 902, MSG_OutputOptionHandler);
  OPT_Register(903, MSG_OutputOptionHandler);
  OPT_RegisterSub(903, 904, MSG_OutputOptionHandler);
  OPT_RegisterSub(903, 905, MSG_OutputOptionHandler);
  static constexpr int32_t w1[7] = {0, 0, 0, 0, 0, 0, 1};
  static constexpr int32_t w2[7] = {0, 0, 0, 0, 0, 0, 2};
  OPT_AddWeights(957, w1);
  OPT_AddWeights(958, w2);
  out.stdoutCopy = false;
  out.errorFileEnabled = true;
  out.errLogEnabled = true;
}

void MSG_RegisterFormatOptions() {
  OPT_RegisterTable(kFormatTexts, kFormatDefinitions);
  out.formats[0] = MSG_FORMAT_VERBOSE;
  out.formats[1] = MSG_FORMAT_MICROSOFT;
  out.formats[2] = MSG_FORMAT_NO_FILE;
  out.formats[3] = MSG_FORMAT_NO_POSITION;
}
