/*
 * Chooses the pages of the option sheet, moves the editor page's fields to and from the editor
 * settings, and rewrites file-dialog filters. In EditorPageModel, Show and Take mirror each other:
 * editor_.type selects whether the global (0) or local (1) name, executable and arguments are
 * used, while the command line and DDE fields are shared by all types.
 */
#include "ccpp/window/sheets.h"

#include "COMMON/topcom.h"

namespace {

// The pages appear in the order of these rows, not by group number.
constexpr OptionPageSpec kOptionPages[] = {
    {3, "Optimizations"}, {4, "Output"},          {5, "Input"},    {2, "Language"}, {6, "Target"},
    {1, "Host"},          {7, "Code Generation"}, {8, "Messages"}, {10, "Various"}, {11, "Modula-2"},
};

std::string LeadingBlanksRemoved(const std::string &text) {
  size_t b = text.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : text.substr(b);
}

} // namespace

std::vector<OptionPageSpec> OptionSheetPages(bool developmentMode) {
  std::vector<OptionPageSpec> pages;
  for (const OptionPageSpec &page : kOptionPages) {
    // A group with nothing but hidden options gets a page in development mode only, which matches
    // what CollectOptionLines would list for it.
    bool shown = !OPT_CollectGroup(page.group, 0, 0, 1).empty();
    if (!shown && developmentMode)
      shown = !OPT_CollectGroup(page.group, 1, 0, 1).empty();
    if (shown)
      pages.push_back(page);
  }
  return pages;
}

EditorFields EditorPageModel::Show() const {
  EditorFields f;
  // For a type other than 0 and 1 the name, executable and arguments stay empty here, and Take
  // does not store them.
  if (editor_.type == 0) {
    f.name = editor_.globalName;
    f.executable = LeadingBlanksRemoved(editor_.globalExe);
    f.arguments = editor_.globalOpts;
  } else if (editor_.type == 1) {
    f.name = editor_.localName;
    f.executable = LeadingBlanksRemoved(editor_.localExe);
    f.arguments = editor_.localOpts;
  }
  f.commandLine = LeadingBlanksRemoved(editor_.commandLine);
  f.ddeService = editor_.ddeService;
  f.ddeTopic = editor_.ddeTopic;
  f.ddeClient = editor_.ddeClient;
  return f;
}

void EditorPageModel::Take(const EditorFields &f) {
  editor_.commandLine = LeadingBlanksRemoved(f.commandLine);
  editor_.ddeService = f.ddeService;
  editor_.ddeTopic = f.ddeTopic;
  editor_.ddeClient = f.ddeClient;
  if (editor_.type == 0) {
    editor_.globalName = f.name;
    editor_.globalExe = LeadingBlanksRemoved(f.executable);
    editor_.globalOpts = f.arguments;
  } else if (editor_.type == 1) {
    editor_.localName = f.name;
    editor_.localExe = LeadingBlanksRemoved(f.executable);
    editor_.localOpts = f.arguments;
  }
}

EditorFields EditorPageModel::SwitchKind(int32_t kind, const EditorFields &fields) {
  // Must come before the type changes: Take stores into the set of the old type, and in the other
  // order the typed fields would overwrite the new one's.
  Take(fields);
  editor_.type = kind;
  return Show();
}

std::string DialogFilter(const std::string &platformFilter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Only text closed by a bar becomes a part; anything after the last bar is dropped.
  for (size_t bar = platformFilter.find('|'); bar != std::string::npos;
       bar = platformFilter.find('|', start)) {
    parts.push_back(platformFilter.substr(start, bar - start));
    start = bar + 1;
  }
  std::string out;
  // Parts go in pairs of description and patterns, and an empty description ends the list. "C
  // files (*.c;*.h)|*.c;*.h||" becomes "C files (*.c *.h)": the old parentheses are cut off and
  // the patterns put back with blanks between them.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty())
      break;
    std::string description = parts[i];
    // The framework reads the patterns from the last parentheses of an entry.
    if (!description.empty() && description.back() == ')') {
      size_t open = description.rfind('(');
      if (open != std::string::npos)
        description = TrimBlanks(description.substr(0, open));
    }
    std::string patterns = parts[i + 1];
    for (char &c : patterns)
      if (c == ';')
        c = ' ';
    if (!out.empty())
      out += ";;";
    out += description + " (" + patterns + ")";
  }
  return out;
}
