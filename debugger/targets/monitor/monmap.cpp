/*
 * Gives the shared memory map code its rules for this target and hands out the one manager that
 * works with them. Nothing is configured on the board. The one step with side effects is the
 * search for a personality file, which may ask the user for a file and copy it into the
 * personality folder. The first call of the accessor builds the manager and installs the shared
 * dialog.
 */
#include "debugger/targets/monitor/monmap.h"

#include <fstream>

#include "debugger/base/uiservice.h"
#include "debugger/targets/common/memmapdialog.h"
#include "platform/safefile.h"

namespace {

class MonitorMapPolicy : public MemMapPolicy {
public:
  int SetMemoryMap(const MemoryBlockList &) override { return 1; }
  bool CheckMemFile() const override { return false; }

  // The path is set before any question is asked, so after a cancel or a failed copy it names a
  // file that does not exist. After a good copy it names the copy.
  void FindPersonalityFile(std::string &path, uint16_t id) override {
    std::string folder = PersonalityFolder();
    std::string found = NewestPersonalityFile(folder, id);
    std::string first = PersonalityPath(folder, id, 0);
    path = found.empty() ? first : found;
    // A missing file is passed over silently for ids below 0x800: 0x7FF returns here, 0x800 asks.
    if (!found.empty() || id < 0x800)
      return;
    char text[1400];
    std::snprintf(text, sizeof text,
                  "Personality file for Id '%X' was not found in directory '%s'. If a matching .MEM file is "
                  "available click 'Retry' to select and install this file in the directory '%s'. If such a "
                  "file is not available, proper operation will not be possible.",
                  id, folder.c_str(), folder.c_str());
    if (WN_MessageBox(text, "Error", MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
      return;
    WN_FileDialogRequest request;
    request.title = "Open Personality File";
    request.filter = "Personality files|*.mem|Other files|*.*||";
    request.fileName = "*.*";
    std::string chosen;
    if (!WN_FileDialog(request, chosen))
      return;
    // Copied whole or not at all; a FIFO or a device chosen is no personality file.
    std::string bytes, reason;
    if (!PLAT_ReadWholeFile(chosen, bytes, &reason) ||
        !PLAT_WriteWholeFile(first, bytes, &reason, PLAT_NamedBy::kProgram))
      Message("Could not copy " + chosen + " to " + first + ": " + reason, "Error");
  }

  void Message(const std::string &text, const char *caption) override {
    WN_MessageBox(text.c_str(), caption ? caption : "Error", caption ? MB_ICONEXCLAMATION : MB_ICONERROR);
  }

  MemMapDialogRules DialogRules() const override {
    MemMapDialogRules rules;
    rules.monitor = true;
    return rules;
  }

  // The monitor keeps its list in address order even when the check refuses it.
  bool KeepSortedOnOverlap() const override { return true; }
};

} // namespace

MemMapManager &MON_MapManager() {
  static MonitorMapPolicy policy;
  // The manager keeps the policy's address, so the policy is declared first and is destroyed last.
  static MemMapManager manager(&policy);
  // The map menu command opens the shared memory map dialog.
  [[maybe_unused]] static const bool dialogInstalled = (MEM_InstallDialog(MEM_RunDialog), true);
  return manager;
}
