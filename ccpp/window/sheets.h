// What the settings sheets hold: the option sheet's pages, the editor page of the configuration sheet, and
// the file dialogs' filters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ccpp/settings.h"

struct OptionPageSpec {
  int32_t group;
  const char *title;
};

// The option sheet's pages in order: a page for each group with an option shown on the pages that is not
// hidden; in development mode also for a group with hidden ones only.
std::vector<OptionPageSpec> OptionSheetPages(bool developmentMode);

// Help contexts of the sheets themselves.
inline constexpr uint32_t kOptionSheetHelp = 0x200AB;
inline constexpr uint32_t kMessageSheetHelp = 0x200AD;

// The editor page: one set of name, executable and arguments fields shows the global or the local editor by
// the kind chosen; switching the kind takes the fields back into the editor they showed.
struct EditorFields {
  std::string name, executable, arguments;
  std::string commandLine;
  std::string ddeService, ddeTopic, ddeClient;
};

class EditorPageModel {
public:
  explicit EditorPageModel(const EditorSettings &editor) : editor_(editor) {}
  // The fields as the page shows them for the current kind.
  EditorFields Show() const;
  // Takes the fields back (into the editor of the kind they showed).
  void Take(const EditorFields &fields);
  // A kind button: takes the fields, switches, and answers the new kind's fields.
  EditorFields SwitchKind(int32_t kind, const EditorFields &fields);
  const EditorSettings &editor() const { return editor_; }

private:
  EditorSettings editor_;
};

// A filter in the platform form ("description|pattern|...||") as the window framework takes it
// ("description (pattern);;..."), patterns separated by blanks.
std::string DialogFilter(const std::string &platformFilter);
