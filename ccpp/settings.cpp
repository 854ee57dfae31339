#include "ccpp/settings.h"

#include <cstdio>

#include "platform/profile.h"
#include "platform/system.h"

namespace {

// A configuration-file value is read into a buffer that doubles from 128 up to 65536 characters; a value
// that still fills it does not fit.
constexpr size_t kLongestValue = 65536 - 2;

// What a profile read answers for a key that is not there: no value a file can hold.
constexpr const char *kMissing = "\x01";

bool CanRead(const std::string &file) {
  if (!PLAT_IsRegularFile(file))
    return false;
  std::FILE *f = std::fopen(file.c_str(), "r");
  if (!f)
    return false;
  std::fclose(f);
  return true;
}

// Opening for appending creates a missing file.
bool CanAppend(const std::string &file) {
  if (file.empty() || PLAT_IsDirectory(file))
    return false;
  std::FILE *f = std::fopen(file.c_str(), "a");
  if (!f)
    return false;
  std::fclose(f);
  return true;
}

} // namespace

std::string TrimBlanks(const std::string &text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos)
    return std::string();
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

std::string QuoteProfileValue(const std::string &value) {
  if (!value.empty() && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return "\"" + value + "\"";
  return value;
}

const char *EditorTypeName(int32_t type) {
  switch (type) {
  case 0:
    return "Global Editor";
  case 1:
    return "Local Editor";
  case 2:
    return "Editor defined by Command Line";
  case 3:
    return "Editor defined by DDE setup4";
  default:
    return "";
  }
}

// --- the store
// ----------------------------------------------------------------------------------------------

void SettingsStore::Register(CSetting *setting) { list_.insert(list_.begin(), setting); }

bool SettingsStore::GateOpen(uint32_t flags) const {
  for (uint32_t bit : {SETTING_OPTIONS, SETTING_EDITOR, SETTING_APPEARANCE})
    if ((flags & bit) && gateOpen && !gateOpen(bit))
      return false;
  return true;
}

int SettingsStore::LoadSettings(int scope) {
  if (scope == 1 && !CanRead(configuration))
    return 0;
  int ok = 1;
  // Each pass walks the whole list before the next begins.
  for (CSetting *s : list_)
    if (s->scope() == scope)
      s->Reset();
  for (CSetting *s : list_)
    if (s->scope() == scope && !s->Load())
      ok = 0;
  for (CSetting *s : list_)
    if (s->scope() == scope)
      s->AfterLoad();
  return ok;
}

int SettingsStore::SaveSettings(int scope) {
  if (scope == 1 && !CanAppend(configuration))
    return 0;
  for (CSetting *s : list_)
    if (s->scope() == scope)
      s->BeforeSave();
  int ok = 1;
  for (CSetting *s : list_)
    if (s->scope() == scope && GateOpen(s->flags()) && !s->Save())
      ok = 0;
  return ok;
}

int SettingsStore::SettingsModified(int scope) {
  for (CSetting *s : list_)
    if (s->scope() == scope)
      s->BeforeSave();
  for (CSetting *s : list_)
    if (s->scope() == scope && !(s->flags() & SETTING_NOT_COMPARED) && GateOpen(s->flags()) &&
        !s->IsUnchanged())
      return 1;
  return 0;
}

int SettingsStore::ResetSettings(int scope) {
  for (CSetting *s : list_)
    if (s->scope() == scope)
      s->Reset();
  for (CSetting *s : list_)
    if (s->scope() == scope)
      s->AfterLoad();
  return 1;
}

void SettingsStore::RecomputeModified() {
  if (nesting_ > 0 || !updateModified)
    return;
  ++nesting_;
  updateModified();
  --nesting_;
}

// --- a setting
// ----------------------------------------------------------------------------------------------

CSetting::CSetting(SettingsStore &store, std::string key, int scope, uint32_t flags)
    : store_(store), key_(std::move(key)), scope_(scope), flags_(flags) {
  store_.Register(this);
}

std::string CSetting::Section() const {
  return (flags_ & SETTING_EDITOR_SECTION) ? "Editor" : store_.section;
}

bool CSetting::ReadText(std::string &out) const {
  out.clear();
  std::string section = Section();
  if (scope_ == 0) {
    out = TrimBlanks(PRF_GetString(store_.toolsProfile, section.c_str(), key_.c_str(), ""));
    return true;
  }
  if (scope_ != 1)
    return true;
  std::string raw = PRF_GetString(store_.configuration, section.c_str(), key_.c_str(), "");
  if (raw.size() > kLongestValue)
    return false;
  out = TrimBlanks(raw);
  return true;
}

const std::string *CSetting::File() const {
  const std::string &file = scope_ == 0 ? store_.toolsProfile : store_.configuration;
  return (scope_ == 0 || scope_ == 1) && !file.empty() ? &file : nullptr;
}

bool CSetting::InFile() const {
  const std::string *file = File();
  return file && PRF_GetString(*file, Section().c_str(), key_.c_str(), kMissing) != kMissing;
}

int32_t CSetting::ReadInt(int32_t fallback) const {
  std::string section = Section();
  if (scope_ == 0)
    return PRF_GetInt(store_.toolsProfile, section.c_str(), key_.c_str(), fallback);
  if (scope_ == 1)
    return PRF_GetInt(store_.configuration, section.c_str(), key_.c_str(), fallback);
  return 0;
}

bool CSetting::WriteText(const char *key, const std::string *value) const {
  const std::string *file = File();
  if (!file)
    return false;
  std::string section = Section();
  // A value the file already holds is not written again: rewriting it would only race with other tools
  // that write the same file.
  std::string held = PRF_GetString(*file, section.c_str(), key, kMissing);
  if (value ? held == *value : held == kMissing)
    return true;
  return PRF_WriteString(*file, section.c_str(), key, value ? QuoteProfileValue(*value).c_str() : nullptr);
}

// --- integers
// -------------------------------------------------------------------------------------------------

CIntSetting::CIntSetting(SettingsStore &store, std::string key, int scope, uint32_t flags,
                         int32_t defaultValue)
    : CSetting(store, std::move(key), scope, flags), current_(defaultValue), stored_(defaultValue),
      default_(defaultValue) {}

CIntSetting::CIntSetting(SettingsStore &store, std::string key, int scope, uint32_t flags, int32_t *bound)
    : CIntSetting(store, std::move(key), scope, flags, *bound) {
  bound_ = bound;
}

bool CIntSetting::Load() {
  current_ = ReadInt(current_);
  stored_ = current_;
  return true;
}

bool CIntSetting::Save() {
  stored_ = current_;
  std::string text = std::to_string(current_);
  return WriteText(key_.c_str(), &text);
}

void CIntSetting::Reset() {
  current_ = stored_ = default_;
  if (bound_)
    *bound_ = default_;
}

void CIntSetting::AfterLoad() {
  if (bound_)
    *bound_ = current_;
  CSetting::AfterLoad();
}

void CIntSetting::BeforeSave() {
  if (bound_ && *bound_ != current_) {
    current_ = *bound_;
    store_.RecomputeModified();
  }
  CSetting::BeforeSave();
}

void CIntSetting::Set(int32_t value) {
  if (value == current_)
    return;
  current_ = value;
  store_.RecomputeModified();
}

// --- texts
// ------------------------------------------------------------------------------------------------------

CStringSetting::CStringSetting(SettingsStore &store, std::string key, int scope, uint32_t flags,
                               std::string defaultValue)
    : CSetting(store, std::move(key), scope, flags), current_(defaultValue), stored_(defaultValue),
      default_(std::move(defaultValue)) {}

CStringSetting::CStringSetting(SettingsStore &store, std::string key, int scope, uint32_t flags,
                               std::string *bound)
    : CStringSetting(store, std::move(key), scope, flags, std::string(*bound)) {
  bound_ = bound;
}

bool CStringSetting::Load() {
  std::string text;
  bool ok = ReadText(text);
  current_ = text;
  stored_ = current_;
  return ok;
}

bool CStringSetting::Save() {
  stored_ = current_;
  bool drop = current_ == default_ || current_.empty();
  return WriteText(key_.c_str(), drop ? nullptr : &current_);
}

void CStringSetting::Reset() {
  current_ = stored_ = default_;
  if (bound_)
    *bound_ = default_;
}

void CStringSetting::AfterLoad() {
  if (bound_)
    *bound_ = current_;
  CSetting::AfterLoad();
}

void CStringSetting::BeforeSave() {
  if (bound_ && *bound_ != current_) {
    current_ = TrimBlanks(*bound_);
    store_.RecomputeModified();
  }
  CSetting::BeforeSave();
}

void CStringSetting::Set(const std::string &value) {
  std::string v = TrimBlanks(value);
  if (v == current_)
    return;
  current_ = v;
  store_.RecomputeModified();
}

// --- lists
// ------------------------------------------------------------------------------------------------------

CStringListSetting::CStringListSetting(SettingsStore &store, std::string key, int scope, uint32_t flags,
                                       size_t count)
    : CSetting(store, std::move(key), scope, flags), current_(count), stored_(count), default_(count) {}

bool CStringListSetting::Load() {
  bool ok = true;
  std::string base = key_;
  for (size_t i = 0; i < current_.size(); ++i) {
    key_ = base + std::to_string(i);
    std::string text;
    if (!ReadText(text))
      ok = false;
    current_[i] = text;
  }
  key_ = base;
  stored_ = current_;
  return ok;
}

bool CStringListSetting::Save() {
  stored_ = current_;
  bool ok = true;
  for (size_t i = 0; i < current_.size(); ++i) {
    std::string key = key_ + std::to_string(i);
    if (!WriteText(key.c_str(), current_[i] == default_[i] ? nullptr : &current_[i]))
      ok = false;
  }
  return ok;
}

void CStringListSetting::Reset() { current_ = stored_ = default_; }

void CStringListSetting::Set(size_t index, const std::string &value) {
  if (index >= current_.size())
    return;
  std::string v = TrimBlanks(value);
  if (v == current_[index])
    return;
  current_[index] = v;
  store_.RecomputeModified();
}

// --- the shell's settings
// ---------------------------------------------------------------------------------------

ShellSettings::ShellSettings(SettingsStore &store, EditorSettings &editor, SaveFlags &save)
    : recentProject(store, "RecentProject", 0, 0, kRecentProjects),
      editorType(store, "EditorType", 1, SETTING_EDITOR, 0),
      globalEditorName(store, "EDITOR_NAME", 0, SETTING_EDITOR | SETTING_EDITOR_SECTION, &editor.globalName),
      globalEditorExe(store, "EDITOR_EXE", 0, SETTING_EDITOR | SETTING_EDITOR_SECTION, &editor.globalExe),
      globalEditorOpts(store, "EDITOR_OPTS", 0, SETTING_EDITOR | SETTING_EDITOR_SECTION, &editor.globalOpts),
      localEditorName(store, "EDITOR_NAME", 1, SETTING_EDITOR | SETTING_EDITOR_SECTION, &editor.localName),
      localEditorExe(store, "EDITOR_EXE", 1, SETTING_EDITOR | SETTING_EDITOR_SECTION, &editor.localExe),
      localEditorOpts(store, "EDITOR_OPTS", 1, SETTING_EDITOR | SETTING_EDITOR_SECTION, &editor.localOpts),
      editorCommandLine(store, "EditorCommandLine", 1, SETTING_EDITOR, &editor.commandLine),
      ddeService(store, "EditorDDEServiceName", 1, SETTING_EDITOR, &editor.ddeService),
      ddeTopic(store, "EditorDDETopicName", 1, SETTING_EDITOR, &editor.ddeTopic),
      ddeClient(store, "EditorDDEClientName", 1, SETTING_EDITOR, &editor.ddeClient),
      saveOptions(store, "SaveOptions", 0, 0, &save.options),
      saveEditor(store, "SaveEditor", 0, 0, &save.editor),
      saveAppearance(store, "SaveAppearance", 0, 0, &save.appearance),
      saveOnExit(store, "SaveOnExit", 0, 0, &save.onExit), options(store, "Options", 1, SETTING_OPTIONS, ""),
      windowFont(store, "WindowFont", 1, SETTING_APPEARANCE, kDefaultWindowFont),
      showTipOfDay(store, "ShowTipOfDay", 1, SETTING_APPEARANCE, 1),
      tipTimeStamp(store, "TipTimeStamp", 1, SETTING_APPEARANCE, ""),
      tipFilePos(store, "TipFilePos", 1, SETTING_APPEARANCE, 0),
      windowPos(store, "WindowPos", 1, SETTING_APPEARANCE | SETTING_NOT_COMPARED, ""),
      toolbarEnabled(store, "ToolbarEnabled", 1, SETTING_APPEARANCE, 1),
      statusbarEnabled(store, "StatusbarEnabled", 1, SETTING_APPEARANCE, 1),
      currentCommandLine(store, "CurrentCommandLine", 1, SETTING_APPEARANCE | SETTING_NOT_COMPARED, ""),
      recentCommandLine(store, "RecentCommandLine", 1, SETTING_APPEARANCE | SETTING_NOT_COMPARED,
                        kRecentCommandLines) {}
