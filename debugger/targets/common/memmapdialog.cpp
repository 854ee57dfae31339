/*
 * Edits a private copy of the block list through one edit buffer. Typed text waits in fieldText
 * until FieldsLeft converts it into edit, and Add or ApplyEdit then moves edit into blocks;
 * ShowBlock goes the other way and overwrites the buffer, so pending changes have to be settled
 * before it runs. The manager's fromPersonality flag is shared state: changing the list clears it,
 * and Ok checks the list and sends it to the hardware only while it is clear. Result finally
 * copies the edited values back into the caller's record.
 */
#include "debugger/targets/common/memmapdialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "debugger/base/context.h"
#include "debugger/base/uiservice.h"

namespace {

constexpr const char *kFilter = "Memory blocks|*.mem|Other files|*.*||";
constexpr size_t kMaxFileName = 1024;

// The folders used last by the station's Load and Save since the library was loaded.
std::string gLoadFolder, gSaveFolder;

// The default format gives the edit fields' form and "%04X" that of the list lines: 0x80 becomes
// "80" or "0080".
std::string Hex(uint32_t value, const char *format = "%x") {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A path without a slash gives an empty folder, which ChooseFile treats as none remembered.
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

void MEM_ResetDialogFolders() {
  gLoadFolder.clear();
  gSaveFolder.clear();
}

// The owner may be null: the list can still be edited, but Load, Save and Ok then answer 0.
MemMapDialog::MemMapDialog(MemMapManager *owner, const MemMapDialogData &data)
    : MemMapDialogData(data), manager(owner) {
  fileName = fileName.substr(0, kMaxFileName);
  // Opening: the top line is selected and shown; without blocks the first type is chosen.
  if (blocks.empty()) {
    typeIndex = types.empty() ? -1 : 0;
  } else {
    selected = 0;
  }
  // Needs typeIndex set beforehand, because with an empty list ShowBlock takes the buffer's type
  // from it.
  ShowBlock(0);
  current = 0;
}

std::string MemMapDialog::Line(const MemoryMap &block) {
  return block.type + "\t" + Hex(block.first, "%04X") + " - " + Hex(block.last, "%04X") + " \t" +
         block.comment;
}

std::vector<std::string> MemMapDialog::Lines() const {
  std::vector<std::string> lines;
  for (const MemoryMap &block : blocks)
    lines.push_back(Line(block));
  return lines;
}

// The window spans 1024 bytes, so a start of 0x400 reads "400 .. 7FF".
std::string MemMapDialog::RangeText() const {
  char text[48];
  std::snprintf(text, sizeof text, "Range:   %X .. %X", dualPortFirst, dualPortFirst + 1023);
  return text;
}

// The range test comes before isxdigit, which is defined only for unsigned char values and EOF;
// larger key codes are turned away.
bool MemMapDialog::HexKeyPasses(int character) {
  return character == '\b' || (character >= 0 && character < 128 && std::isxdigit(character));
}

void MemMapDialog::ShowBlock(int index) {
  // With no block to show, the buffer restarts from defaults but keeps the chosen type and the
  // comment text, ready for Add.
  if (blocks.empty()) {
    edit = MemoryMap();
    edit.type = typeIndex >= 0 && static_cast<size_t>(typeIndex) < types.size() ? types[typeIndex] : "";
    edit.comment = fieldText[FIELD_COMMENT];
    return;
  }
  if (index < 0 || static_cast<size_t>(index) >= blocks.size())
    return;
  const MemoryMap &block = blocks[static_cast<size_t>(index)];
  fieldText[FIELD_COMMENT] = block.comment;
  // A type name missing from the list leaves the drop-down where it was; the buffer still receives
  // the block's own type name.
  auto type = std::find(types.begin(), types.end(), block.type);
  if (type != types.end())
    typeIndex = static_cast<int>(type - types.begin());
  // Blocks with attributes 10 to 12 show "*" instead of their addresses. The buffer keeps the real
  // ones, and since FieldsLeft converts only changed fields, updating just the comment leaves the
  // range intact.
  bool hidden = block.attribute >= 10 && block.attribute <= 12;
  fieldText[FIELD_START] = hidden ? "*" : Hex(block.first);
  fieldText[FIELD_END] = hidden ? "*" : Hex(block.last);
  for (bool &changed : fieldChanged)
    changed = false;
  edit = block;
}

void MemMapDialog::TypeField(Field field, const std::string &text) {
  fieldText[field] = text;
  fieldChanged[field] = true;
}

// Addresses are parsed as hexadecimal, so "1F00" gives 0x1F00, and text without a leading hex
// number gives 0. Clearing the changed mark keeps a second call from setting modified again.
void MemMapDialog::FieldsLeft() {
  for (int field = 0; field < FIELD_COUNT; ++field) {
    if (!fieldChanged[field])
      continue;
    modified = true;
    const std::string &text = fieldText[field];
    if (field == FIELD_COMMENT)
      edit.comment = text;
    else
      (field == FIELD_START ? edit.first : edit.last) =
          static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    fieldChanged[field] = false;
  }
}

void MemMapDialog::SelectType(int index) {
  if (index < 0 || static_cast<size_t>(index) >= types.size())
    return;
  typeIndex = index;
  edit.type = types[static_cast<size_t>(index)];
  modified = true;
}

void MemMapDialog::SelectLine(int index) {
  if (index < 0 || static_cast<size_t>(index) >= blocks.size())
    return;
  FieldsLeft();
  selected = index;
  Settle();
  ShowBlock(index);
  current = index;
}

void MemMapDialog::Warn(const char *text) { WN_MessageBox(text, "WARNING", MB_OK | MB_ICONEXCLAMATION); }

bool MemMapDialog::ApplyEdit(int index) {
  if (index < 0 || static_cast<size_t>(index) >= blocks.size())
    return false;
  // The monitor refuses a block of a single address here, such as 80 to 80, while the other
  // targets accept it; Add accepts it for both.
  if (rules.monitor ? edit.last <= edit.first : edit.last < edit.first) {
    if (rules.monitor) {
      Warn("End address must be greater than Start address");
    } else {
      Warn("End address must not be less than Start address");
      focus = FOCUS_START;
    }
    return false;
  }
  // The attribute is not copied, so the block keeps the one it had.
  MemoryMap &block = blocks[static_cast<size_t>(index)];
  block.comment = edit.comment;
  block.type = edit.type;
  block.first = edit.first;
  block.last = edit.last;
  if (manager)
    manager->fromPersonality = 0;
  return true;
}

// Callers run FieldsLeft first, or text just typed would not count as a change. The flag is
// cleared before asking, so the same change is asked about only once, whatever the answer.
void MemMapDialog::Settle() {
  if (!modified)
    return;
  modified = false;
  if (WN_MessageBox("The selected Memory block has been modified,\n but not updated.\n Do you want to update "
                    "it now ?",
                    "QUESTION", MB_YESNO | MB_ICONQUESTION) == IDYES)
    ApplyEdit(current);
}

int MemMapDialog::Add() {
  if (!rules.editable)
    return 0;
  FieldsLeft();
  // Tests the texts, not the buffer, because an empty field would be an ordinary 0 there.
  if (fieldText[FIELD_START].empty() || fieldText[FIELD_END].empty()) {
    Warn("Some fields of this memory block are undefined !");
    focus = rules.monitor ? FOCUS_START : FOCUS_COMMENT;
    return 0;
  }
  if (edit.last < edit.first) {
    if (rules.monitor) {
      Warn("End address must be greater or equal to Start address");
    } else {
      Warn("End address must not be less than Start address");
      focus = FOCUS_START;
    }
    return 0;
  }
  blocks.push_back({edit.comment, edit.type, edit.first, edit.last, 1});
  // The new line is selected, and the edit fields, which show it, belong to it.
  selected = current = static_cast<int>(blocks.size()) - 1;
  modified = false;
  if (manager)
    manager->fromPersonality = 0;
  return 1;
}

int MemMapDialog::Update() {
  if (!rules.editable)
    return 0;
  FieldsLeft();
  modified = false;
  return !blocks.empty() && selected >= 0 && ApplyEdit(selected) ? 1 : 0;
}

int MemMapDialog::Delete() {
  if (!rules.editable || blocks.empty() || selected < 0 || static_cast<size_t>(selected) >= blocks.size())
    return 0;
  blocks.erase(blocks.begin() + selected);
  // Pending input belonged to the deleted block; dropping it keeps it from reaching the block
  // shown next.
  for (int field = 0; field < FIELD_COUNT; ++field) {
    fieldText[field].clear();
    fieldChanged[field] = false;
  }
  modified = false;
  selected = blocks.empty() ? -1 : std::max(0, selected - 1);
  current = std::max(0, selected);
  ShowBlock(current);
  if (manager)
    manager->fromPersonality = 0;
  return 1;
}

// Load and Save each remember their own folder, starting in the MEM folder. The monitor starts in
// the working folder every time and remembers none; a cancelled dialog leaves the remembered
// folder alone.
bool MemMapDialog::ChooseFile(bool open, std::string &path) {
  WN_FileDialogRequest request;
  request.open = open;
  request.title = open ? "Open Memory blocks" : "Save Memory blocks";
  request.filter = kFilter;
  request.defaultExt = "mem";
  std::string &folder = open ? gLoadFolder : gSaveFolder;
  if (rules.monitor)
    request.directory = GetWorkingDir();
  else
    request.directory = folder.empty() ? PersonalityFolder() : folder;
  if (!WN_FileDialog(request, path) || path.empty())
    return false;
  if (!rules.monitor)
    folder = FolderOf(path);
  return true;
}

int MemMapDialog::Load() {
  std::string path;
  if (!manager || !ChooseFile(true, path))
    return 0;
  // The old blocks stay until the new file has been read; a file that cannot be read changes nothing.
  MemoryBlockList loaded;
  // Put back if reading fails, so that the flag still describes the list that is kept and Ok
  // decides correctly whether to check and send it.
  int wasFromPersonality = manager->fromPersonality;
  if (!manager->LoadFromFile(path, loaded, 1)) {
    manager->fromPersonality = wasFromPersonality;
    return 0;
  }
  blocks = std::move(loaded);
  for (bool &changed : fieldChanged)
    changed = false;
  modified = false;
  selected = blocks.empty() ? -1 : 0;
  ShowBlock(0);
  current = 0;
  fileName = path.substr(0, kMaxFileName);
  return 1;
}

int MemMapDialog::Save() {
  if (!manager)
    return 0;
  // A pending change is settled before the check sorts the list, so that it lands on its own block.
  FieldsLeft();
  Settle();
  // A refused check ends the save before a file name is asked for.
  if (!CheckBlocks())
    return 0;
  std::string path;
  if (!ChooseFile(false, path))
    return 0;
  fileName = path.substr(0, kMaxFileName);
  manager->SaveInFile(path, blocks);
  return 1;
}

int MemMapDialog::CheckBlocks() {
  std::vector<size_t> order(blocks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return blocks[a].first < blocks[b].first; });
  int ok = manager->CheckBlocks(blocks);
  if (!ok && !manager->KeepsSortedOnOverlap())
    return 0;
  // The lines follow the sorted blocks; the selection stays on its block.
  for (size_t i = 0; i < order.size(); ++i) {
    if (static_cast<int>(order[i]) == selected) {
      selected = current = static_cast<int>(i);
      break;
    }
  }
  return ok;
}

// A map still marked as coming from the personality file is accepted without being checked or sent
// again. An edited one has to pass the check first; 0 keeps the dialog from ending.
int MemMapDialog::Ok() {
  if (!manager)
    return 0;
  if (!manager->fromPersonality) {
    if (!CheckBlocks())
      return 0;
    manager->SetMemoryMap(blocks);
  }
  return 1;
}

void MemMapDialog::ToggleEnable() {
  if (dualPortAvailable)
    dualPortOn = !dualPortOn;
}

void MemMapDialog::WindowAddressLeft(const std::string &text) {
  if (!dualPortAvailable)
    return;
  // One to eight hex digits fit in 32 bits. Other input sets the window to 0: "1000" gives 0x1000,
  // but "0x1000" fails on its x.
  bool valid = !text.empty() && text.size() <= 8;
  for (char c : text)
    valid = valid && std::isxdigit(static_cast<unsigned char>(c));
  dualPortFirst = valid ? static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)) : 0;
}

void MemMapDialog::Result(MemMapDialogData &data) const {
  data.blocks = blocks;
  data.fileName = fileName;
  data.autoSelect = autoSelect;
  data.dualPortFirst = dualPortFirst;
  data.dualPortOn = dualPortOn;
}
