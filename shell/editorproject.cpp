/*
 * Turns a loaded configuration into the project files of an external editor. WriteEditorProject
 * picks a writer by editor kind, Fill copies the tool commands, the project name and the directory
 * into it, and the writer then puts them on disk. WinEdit takes two steps, its project file and
 * then the settings file that points at it; Codewright takes one. Fill has to run first, since the
 * writers take their texts from the fields it sets.
 */
#include "shell/editorproject.h"

#include <cstdio>

#include "platform/profile.h"
#include "shell/shellconfig.h"

namespace {

// The pointer belongs to the string inside `text`, so it holds only while that string lives
// unchanged.
const char *Text(const std::optional<std::string> &text) { return text ? text->c_str() : ""; }

constexpr const char *kWinEditSections[] = {"WinEdit", "WinEdit 16", "WinEdit 32"};

void Fill(EditorCommands &commands, const ShellConfig &config, const char *compilePlaceholder,
          const std::string &dir) {
  // The placeholder is appended as it stands and so brings its own leading space: "asm" with " %f"
  // gives "asm %f".
  commands.compile = config.ToolCommand("ASSEMBLER") + compilePlaceholder;
  commands.debug = config.ToolCommand("DEBUGGER");
  commands.decode = config.ToolCommand("DECODER");
  commands.link = config.ToolCommand("LINKER");
  commands.make = config.ToolCommand("MAKER");
  commands.name = config.projectName;
  commands.dir = EnsureTrailingSeparator(dir);
}

} // namespace

void WinEditProjectWriter::WriteProject(const std::string &path) const {
  const char *section = "PROJECT";
  PRF_WriteString(path, section, "NAME", Text(name));
  PRF_WriteString(path, section, "COMPILE", Text(compile));
  PRF_WriteString(path, section, "MAKE", Text(make));
  PRF_WriteString(path, section, "REBUILD", Text(link));
  PRF_WriteString(path, section, "DEBUG", Text(debug));
  PRF_WriteString(path, section, "RUN", Text(decode));
  // An absent directory leaves the DIR key as it was, while the absent texts above are written
  // empty.
  if (dir)
    PRF_WriteString(path, section, "DIR", EnsureTrailingSeparator(*dir).c_str());
  for (const char *key : {"CCAPT", "MCAPT", "BCAPT", "DCAPT", "RCAPT"})
    PRF_WriteString(path, section, key, "0");
}

void WinEditProjectWriter::PointEditorAt(const std::string &fileName, const std::string &settingsFile) const {
  // Both halves of the project path are needed; without either, the settings file stays untouched.
  if (!dir || fileName.empty())
    return;
  for (const char *section : kWinEditSections)
    PRF_WriteString(settingsFile, section, "OUTPUTDIR", dir->c_str());
  // Plain joining, which relies on `dir` ending with a separator: "/p/" and "a.prj" give
  // "/p/a.prj".
  std::string project = *dir + fileName;
  for (const char *section : kWinEditSections)
    PRF_WriteString(settingsFile, section, "PROJECT", project.c_str());
}

bool CodewrightProjectWriter::WriteProject(const std::string &path) const {
  std::FILE *file = std::fopen(path.c_str(), "w");
  if (!file)
    return false;
  // The quotes are part of `n`, so the lines below insert it without adding their own.
  std::string n = name && !name->empty() ? "'" + *name + "'" : "'QUASSET C'";
  // A backslash ending the directory is doubled inside the quotes; a '/' needs no escape.
  std::string q = Text(dir);
  if (!q.empty() && q.back() == '\\')
    q += '\\';
  std::string text = ";Codewright Project File (do not remove or modify this line) \n"
                     "[ProjInit] \n"
                     "ProjSetConfigFlags=0x00010140 \n"
                     "\n"
                     "[Files] \n"
                     "\n"
                     "[State] \n"
                     "\n"
                     "[Editor] \n"
                     "\n"
                     "[Compiler] \n"
                     "\n";
  text +=
      "CompilerAddBuild=" + n + ",1073742088,'" + Text(compile) + "','','','','','','','','','','','','',0\n";
  text += "CompilerAddBuild='$_cw_proj_hash_$',1073742064,'','" + std::string(Text(make)) + "','" +
          Text(link) + "','" + Text(debug) + "','" + Text(decode) + "','_ErrorInfoDefault','edout','" + q +
          "'\n";
  text += "CompilerAssign=" + n + ",'.c'\n";
  text += "CompilerAssign=" + n + ",'.*'\n";
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, because buffered text may reach the disk only at this point.
  written = std::fclose(file) == 0 && written;
  if (!written)
    return false;
  // The profile call works on the file by its path, so the stream must be closed before it. It
  // takes the plain directory, not `q` with its doubled backslash.
  PRF_WriteString(path, "State", "SysSetCwd", Text(dir));
  return true;
}

std::string WinEditSettingsPath() {
  std::string ini = ShellIniPath();
  // "/a/zuvodudi.ini" gives "/a/winedit.ini"; a path without '/' gives the bare name.
  size_t slash = ini.find_last_of('/');
  return (slash == std::string::npos ? std::string() : ini.substr(0, slash + 1)) + "winedit.ini";
}

void WriteEditorProject(const ShellConfig &config, int kind, const std::string &dir) {
  if (!config.editorFile || config.editorFile->empty())
    return;
  std::string path = JoinPath(dir, *config.editorFile);
  if (kind == EDITOR_WINEDIT) {
    WinEditProjectWriter writer;
    Fill(writer, config, " %f", dir);
    writer.WriteProject(path);
    writer.PointEditorAt(*config.editorFile, WinEditSettingsPath());
  } else if (kind == EDITOR_CODEWRIGHT) {
    CodewrightProjectWriter writer;
    Fill(writer, config, " %b%e", dir);
    writer.WriteProject(path);
  }
}
