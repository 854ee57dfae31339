#include "ccpp/window/editor.h"

#include <spawn.h>
#include <sys/wait.h>

#include "platform/cmdwords.h"

extern char **environ;

namespace {

// Editors started earlier are reaped once they ended, so that none lingers as a zombie.
std::vector<pid_t> started;

void ReapEditors() {
  std::vector<pid_t> running;
  for (pid_t pid : started)
    if (waitpid(pid, nullptr, WNOHANG) == 0)
      running.push_back(pid);
  started.swap(running);
}

// Replaces the placeholders of one piece of a template.
std::string Expand(const std::string &text, const std::string &fileText, int32_t line) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 == text.size()) {
      out += '%';
      continue;
    }
    char next = text[++i];
    switch (next) {
    case 'f':
    case 'F':
      out += fileText;
      break;
    case 'l':
    case 'L':
      out += std::to_string(line);
      break;
    case '%':
      out += '%';
      break;
    default:
      out += c;
      out += next;
      break;
    }
  }
  return out;
}

} // namespace

std::string EditorTemplate(const EditorSettings &e) {
  switch (e.type) {
  case 0:
  case 1: {
    const std::string &exe = e.type == 0 ? e.globalExe : e.localExe;
    const std::string &opts = e.type == 0 ? e.globalOpts : e.localOpts;
    return exe + " " + (opts.empty() ? std::string("%f") : opts);
  }
  case 2:
    return e.commandLine;
  default:
    return std::string();
  }
}

std::string ExpandEditorCommand(const std::string &command, const std::string &file, int32_t line) {
  return Expand(command, QuotedFullPath(file), line);
}

std::vector<std::string> EditorArguments(const std::string &command, const std::string &file, int32_t line) {
  std::vector<std::string> words = PLAT_SplitWords(command);
  std::string full = FullPath(file);
  for (std::string &w : words)
    w = Expand(w, full, line);
  return words;
}

std::string OpenInEditor(const EditorSettings &editor, const MessageContext *record) {
  if (!record || record->file.empty())
    return "no file available for this line";
  if (editor.type == 3) {
    // There is no DDE here: the session never connects.
    return "could not connect to service '" + editor.ddeService + "' with topic '" + editor.ddeTopic + "'";
  }
  std::string command = EditorTemplate(editor);
  // A line that names a file but no line in it (the "Top:" line of a run) opens the file at its first line.
  int32_t line = record->line > 0 ? record->line : 1;
  std::string shown = ExpandEditorCommand(command, record->file, line);
  std::vector<std::string> args = EditorArguments(command, record->file, line);
  if (args.empty())
    return "unable to execute '" + std::string(TrimBlanks(shown).empty() ? "<No Command Specified>" : shown) +
           "'";
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  ReapEditors();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return "unable to execute '" + shown + "'";
  started.push_back(pid);
  return std::string();
}
