// The models of the trace window's dialogs.
#include "debugger/windows/bus/busdialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "debugger/base/dispatch.h"
#include "debugger/base/helpids.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/uiservice.h"
#include "platform/safefile.h"

namespace fs = std::filesystem;

const std::vector<BusColour> &BUS_Colours() {
  static const std::vector<BusColour> colours = {
      {"black", 0x000000},        {"grey", 0x808080},        {"light grey", 0xC0C0C0}, {"white", 0xFFFFFF},
      {"red", 0x000080},          {"yellow", 0x008080},      {"blue", 0x800000},       {"cyan", 0x808000},
      {"green", 0x008000},        {"purple", 0x800080},      {"light red", 0x0000FF},  {"light yellow", 0x00FFFF},
      {"light blue", 0xFF0000},   {"light cyan", 0xFFFF00},  {"light green", 0x00FF00}, {"ligh purple", 0xFF00FF},
  };
  return colours;
}

const char *BUS_ColourName(COLORREF value) {
  for (const BusColour &c : BUS_Colours())
    if (c.value == value)
      return c.name;
  return "black";
}

COLORREF BUS_ColourValue(const std::string &name) {
  for (const BusColour &c : BUS_Colours())
    if (name == c.name)
      return c.value;
  return 0;
}

BusItemsModel::BusItemsModel(const BusEngine &engine) : mode_(engine.Mode()) {
  for (int32_t i = 0; i < BA_GetNumberItems(); ++i) {
    const ItemDesc *item = BA_GetItem(i);
    items_.push_back({item->name ? item->name : "",
                      std::string(item->userName, strnlen(item->userName, sizeof item->userName)), item->colour});
  }
  for (int m : {BUS_INSTRUCTIONS, BUS_TEXTUAL, BUS_GRAPHICAL})
    std::copy(engine.Layout(m), engine.Layout(m) + kBusLayoutRows, layouts_[ModeIndex(m)].begin());
}

void BusItemsModel::ChooseMode(int comboIndex) {
  mode_ = comboIndex == 2 ? BUS_INSTRUCTIONS : comboIndex == 1 ? BUS_GRAPHICAL : BUS_TEXTUAL;
}

std::vector<int32_t> BusItemsModel::Displayed() const {
  const int32_t *cols = Cols();
  return std::vector<int32_t>(cols + 1, cols + std::clamp(cols[0], 1, kBusLayoutRows - 1));
}

std::vector<std::string> BusItemsModel::DisplayedTexts() const {
  std::vector<std::string> texts;
  for (int32_t index : Displayed()) {
    if (index < 0 || index >= int32_t(items_.size()))
      continue;
    const Item &item = items_[index];
    texts.push_back(item.userName.empty() ? item.name : item.name + " <" + item.userName + ">");
  }
  return texts;
}

std::string BusItemsModel::Add(int32_t item) {
  if (item < 0 || item >= int32_t(items_.size()))
    return "";
  std::vector<int32_t> shown = Displayed();
  if (std::find(shown.begin(), shown.end(), item) != shown.end())
    return "This item is already displayed";
  int32_t *cols = Cols();
  if (cols[0] >= kBusLayoutRows - 1)
    return "";
  cols[cols[0]++] = item;
  cols[cols[0]] = -1;
  return "";
}

std::string BusItemsModel::Remove(int position) {
  int32_t *cols = Cols();
  if (position < 0 || position + 1 >= cols[0])
    return "";
  if (position == 0)
    return "You are not allowed to hide this item";
  std::copy(cols + position + 2, cols + kBusLayoutRows, cols + position + 1);
  cols[kBusLayoutRows - 1] = -1;
  --cols[0];
  return "";
}

void BusItemsModel::AddAll() {
  int32_t *cols = Cols();
  std::fill(cols, cols + kBusLayoutRows, -1);
  int used = 1;
  for (int32_t i = 0; i < int32_t(items_.size()) && used < kBusLayoutRows - 1; ++i)
    cols[used++] = i;
  cols[0] = used;
}

void BusItemsModel::RemoveAll() {
  int32_t *cols = Cols();
  std::fill(cols, cols + kBusLayoutRows, -1);
  cols[0] = items_.empty() ? 1 : 2;
  if (!items_.empty())
    cols[1] = 0;
}

std::string BusItemsModel::Up(int position) {
  int32_t *cols = Cols();
  if (position <= 0 || position + 1 >= cols[0])
    return "";
  if (position == 1)
    return "You are not allowed to permute with the 'Frame' item";
  std::swap(cols[position + 1], cols[position]);
  return "";
}

std::string BusItemsModel::Down(int position) {
  int32_t *cols = Cols();
  if (position < 0 || position + 1 >= cols[0])
    return "";
  if (position == 0)
    return "You are not allowed to move the 'Frame' item";
  if (position + 2 >= cols[0])
    return "";
  std::swap(cols[position + 1], cols[position + 2]);
  return "";
}

void BusItemsModel::Apply(BusEngine &engine) const {
  for (int32_t i = 0; i < int32_t(items_.size()) && i < BA_GetNumberItems(); ++i) {
    ItemDesc *item = BA_GetItem(i);
    const Item &w = items_[i];
    if (!item->name || w.name != item->name) {
      if (char *name = static_cast<char *>(std::malloc(w.name.size() + 1))) {
        std::memcpy(name, w.name.c_str(), w.name.size() + 1);
        std::free(item->name);
        item->name = name;
      }
    }
    item->colour = w.colour;
    std::memset(item->userName, 0, sizeof item->userName);
    std::memcpy(item->userName, w.userName.data(), std::min(w.userName.size(), sizeof item->userName - 1));
  }
  for (int m : {BUS_INSTRUCTIONS, BUS_TEXTUAL, BUS_GRAPHICAL})
    engine.SetLayout(m, layouts_[ModeIndex(m)].data());
  engine.Refresh(true);
}

bool BUS_DumpFieldAccepts(char c) { return (c >= '0' && c <= '9') || c == '\b'; }

int32_t BUS_FrameNumber(const std::string &text) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos)
    return 0;
  if (text[at] == '-')
    return -1;
  int64_t number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    number = std::min<int64_t>(number * 10 + (text[at] - '0'), INT32_MAX);
  return static_cast<int32_t>(number);
}

uint32_t BUS_HelpId(uint32_t topic) {
  uint32_t id = 0;
  return PHELP_GetSingleHelpId(PHELP_ApplicationHelpFile(), topic, &id) ? id : 0;
}

bool BUS_DumpAccept(BusEngine &engine, const std::string &path, int32_t from, int32_t to, bool all) {
  if (to < from) {
    WN_MessageBox("Error in the frame's range definition !", "WARNING", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  fs::path file(path);
  if (path.empty() || !file.has_filename()) {
    WN_MessageBox("You must specify a file name !", "WARNING", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!file.has_parent_path()) {
    char directory[1100] = "";
    SD_GetDefaultPath(directory, sizeof directory);
    file = fs::path(directory) / file;
  }
  std::error_code error;
  fs::path folder = file.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    if (WN_MessageBox("The directory doesn't exist.\n Do you want to create it?", "QUESTION",
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
      return false;
    fs::create_directories(folder, error);
  }
  if (BA_GetNumberItems() <= 0)
    return true;
  std::string noFrames;
  std::string listing = engine.Listing(from, to, all, &noFrames);
  if (!noFrames.empty())
    CL_Error("%s", noFrames.c_str());
  // Written beside and put in place: a full disk leaves the old listing whole.
  std::string reason;
  if (!PLAT_WriteWholeFile(file.string(), listing, &reason)) {
    std::string text = "Cannot create the file " + file.string() + ": " + reason;
    WN_MessageBox(text.c_str(), "WARNING", MB_OK | MB_ICONEXCLAMATION);
  }
  return true;
}
