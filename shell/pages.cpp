/*
 * Carries a configuration through an editing session: CurrentConf::Fill copies a ShellConfig into
 * the pages, the user's actions change those copies, and TakeBack writes them into a
 * configuration. Fill sets neither the current tool nor the path text on show, so
 * IndexTools::Refill and IndexPaths::Start have to follow it. Texts still in the edits reach the
 * pages through the PageOk and LeaveExecutable calls, which must therefore come before AnyChanged
 * and TakeBack.
 */
#include "shell/pages.h"

#include <algorithm>
#include <cctype>

#include "debugger/base/sysdep.h"
#include "shell/services.h"

namespace {

constexpr const char *kBuiltInTools[] = {"COMPILER", "ASSEMBLER", "BURNER",  "LIBRARIAN",
                                         "LINKER",   "MAKER",     "DECODER", "DEBUGGER"};

// Default project files and options offered when an editor is chosen.
struct EditorDefaults {
  const char *name;
  const char *projectFile; // null: keep
  const char *options;     // null: keep
};
// Searched by name, so its order need not match kNames; a name missing here would keep the old
// project file and options.
constexpr EditorDefaults kEditorDefaults[] = {
    {"WinEdit", "demo.wpj", "%f /#:%l"}, {"Codewright", "demo.pjt", "%f -g%l"},
    {"Norvpad", nullptr, "%f::%l"},      {"Notepad", nullptr, "%f"},
    {"Wordpad", nullptr, "%f"},          {"Word", nullptr, "%f"},
    {"Others", nullptr, "%f"},           {"None", nullptr, nullptr}};

} // namespace

// The comparison is exact and case-sensitive: "LINKER" matches, "linker" does not.
bool IsBuiltInTool(const std::string &name) {
  return std::any_of(std::begin(kBuiltInTools), std::end(kBuiltInTools),
                     [&](const char *n) { return name == n; });
}

void IndexProject::ClickEnforce(bool checked) {
  enforce = checked;
  changed = true;
}

// The flag is or-ed so that an earlier ClickEnforce still counts when the name was left alone.
void IndexProject::PageOk(const std::string &nameText, bool nameModified) {
  name = nameText;
  changed = changed || nameModified;
  nameChanged = nameModified;
}

const char *const IndexEditor::kNames[8] = {"WinEdit", "Codewright", "Notepad", "Wordpad",
                                            "Word",    "None",       "Others",  "Norvpad"};

// Disabled fields are emptied as well, so a value from the previous editor cannot be taken back
// unseen. Notepad loses only the project file; None also loses the executable and options.
void IndexEditor::ApplyState() {
  bool withFile = editorName == "WinEdit" || editorName == "Codewright";
  bool none = editorName == "None";
  browseEnabled = !none;
  projectFileEnabled = withFile;
  executableEnabled = !none;
  optionsEnabled = !none;
  if (!projectFileEnabled)
    projectFile.clear();
  if (none) {
    executable.clear();
    options.clear();
  }
}

void IndexEditor::Start() { ApplyState(); }

// Choosing WinEdit gives "demo.wpj" and "%f /#:%l", while the executable stays as it was; only
// None clears it.
void IndexEditor::Select(const std::string &name) {
  changed = true;
  editorName = name;
  for (const EditorDefaults &d : kEditorDefaults)
    if (name == d.name && d.projectFile)
      projectFile = d.projectFile;
  ApplyState();
  // Runs after ApplyState, which empties the options for None; None has no default here, so they
  // stay empty.
  for (const EditorDefaults &d : kEditorDefaults)
    if (name == d.name && d.options) {
      options = d.options;
      optionsEnabled = true;
    }
}

// The path is set by code and not typed, so browsed_ remembers the change until PageOk folds it
// into changed.
void IndexEditor::Browsed(const std::string &path) {
  executable = path;
  browsed_ = true;
}

void IndexEditor::PageOk(bool fileModified, bool exeModified, bool optsModified) {
  changed = changed || fileModified || exeModified || optsModified || browsed_;
  projectFileChanged = fileModified;
}

void IndexTools::Refill() {
  current = tools.empty() ? -1 : 0;
  executable = current < 0 ? std::string() : tools[0].command.value_or(std::string());
}

// An unknown name leaves the current entry as it is.
void IndexTools::Select(const std::string &name) {
  for (size_t i = 0; i < tools.size(); ++i)
    if (tools[i].name == name) {
      current = static_cast<int>(i);
      executable = tools[i].command.value_or(std::string());
    }
}

void IndexTools::LeaveExecutable(const std::string &text) {
  executable = text;
  if (current < 0)
    return;
  ToolEntry &tool = tools[current];
  // A tool without a command differs even from an empty text, because the assignment below turns
  // "no command" into an empty one. The built-in test treats the two as equal, so that step alone
  // does not set builtInChanged.
  bool differs = !tool.command || *tool.command != text;
  if (IsBuiltInTool(tool.name) && tool.command.value_or(std::string()) != text)
    builtInChanged = true;
  if (differs)
    changed = true;
  tool.command = text;
}

bool IndexTools::Add(const std::string &name, ShellUi &ui) {
  changed = true;
  if (IsBuiltInTool(name))
    builtInChanged = true;
  bool added = InsertTool(tools, name, std::nullopt);
  if (!added)
    ui.Message("This tool is already defined!", "WARNING", MsgIcon::Warning);
  // Refill makes the first entry current; Select then moves on to the entry with the given name.
  Refill();
  Select(name);
  return added;
}

void IndexTools::Delete() {
  changed = true;
  if (current >= 0) {
    // Tested before the erase, while current still points at the entry being removed.
    if (IsBuiltInTool(tools[current].name))
      builtInChanged = true;
    tools.erase(tools.begin() + current);
  }
  Refill();
}

// 'd' comes back as 'D'; a space, an underscore or a dot is refused.
std::optional<char> NewToolKey(char c) {
  if (c == '\b' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
    return c;
  if (c >= 'a' && c <= 'z')
    return static_cast<char>(c - 'a' + 'A');
  return std::nullopt;
}

const char *const IndexPaths::kKindNames[PATH_COUNT] = {"Library", "General Path", "Object", "Absolute",
                                                        "Text"};

void IndexPaths::Start() { Select(PATH_GEN); }

void IndexPaths::DropDownOpened(const std::string &edit) { texts[shown] = edit; }

// Loads the text of the new kind without saving the old one: DropDownOpened must have stored the
// edit first, or what was typed is lost.
void IndexPaths::Select(int kind) {
  if (kind < 0 || kind >= PATH_COUNT)
    return;
  shown = kind;
  editText = PathForDisplay(texts[kind]);
}

// Works on the edit's present text, not on texts, which gets the result only at DropDownOpened or
// PageOk. Both "a" and "a\r\n" with directory "b" give "a\r\nb", so no blank line arises.
void IndexPaths::Browsed(const std::string &dir, const std::string &edit) {
  editText = edit;
  std::string chosen = StripTrailingSeparator(dir);
  if (editText.empty())
    editText = chosen;
  else if (editText.size() >= 2 && editText.compare(editText.size() - 2, 2, "\r\n") == 0)
    editText += chosen;
  else
    editText += "\r\n" + chosen;
  changed = true;
}

void IndexPaths::PageOk(const std::string &edit, bool modified) {
  texts[shown] = edit;
  changed = changed || modified;
}

void IndexAdditional::PageOk(const std::string &edit, bool modified) {
  text = edit;
  changed = modified;
}

// Absent values become empty strings here, and TakeBack stores them as present but empty.
void CurrentConf::Fill(const ShellConfig &config, int editorKind) {
  project.name = config.projectName.value_or(std::string());
  project.enforce = config.enforceProjectDir != 0;
  editor.editorName = EditorNameFromKind(editorKind);
  editor.projectFile = config.editorFile.value_or(std::string());
  editor.executable = config.editorExe.value_or(std::string());
  editor.options = config.editorOpts.value_or(std::string());
  tools.projectDir = config.projectDir;
  tools.tools = config.tools;
  for (int k = 0; k < PATH_COUNT; ++k)
    paths.texts[k] = config.paths[k].value_or(std::string());
  additional.text = config.additional;
}

void CurrentConf::TakeBack(ShellConfig &config, int &editorKind) const {
  config.projectName = project.name;
  config.enforceProjectDir = project.enforce ? 1 : 0;
  editorKind = EditorKindFromName(editor.editorName, EDITOR_OTHERS);
  // EDITOR_NONE is kept only for the literal name "None"; any other name that maps to it becomes
  // Others.
  if (editor.editorName != "None" && editorKind == EDITOR_NONE)
    editorKind = EDITOR_OTHERS; // an empty selection
  config.editorName = EditorNameFromKind(editorKind);
  config.editorFile = editor.projectFile;
  config.editorExe = editor.executable;
  config.editorOpts = editor.options;
  SD_SetWorkingDirectory(config.projectDir.c_str());
  for (int k = 0; k < PATH_COUNT; ++k)
    config.SetPath(k, paths.texts[k]);
  config.tools = tools.tools;
  SD_SetWorkingDirectory(config.projectDir.c_str());
  config.additional = additional.text;
}

// The narrower flags (nameChanged, projectFileChanged, builtInChanged) need no test: wherever one
// is set to true, its page's changed is true as well.
bool CurrentConf::AnyChanged() const {
  return project.changed || editor.changed || tools.changed || paths.changed || additional.changed;
}
