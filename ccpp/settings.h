// The shell's configuration store: named values with defaults, kept in the tools profile file (scope 0,
// zuvodudi.ini, shared by all tools and projects) or in the current configuration file (scope 1,
// project.ini). Every setting registers itself in one store; the shell loads, saves, resets and compares all
// settings of a scope in passes over that list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Flags of a setting.
inline constexpr uint32_t SETTING_OPTIONS = 0x1;         // saved and compared only while SaveOptions is set
inline constexpr uint32_t SETTING_EDITOR = 0x2;          // ... while SaveEditor is set
inline constexpr uint32_t SETTING_APPEARANCE = 0x4;      // ... while SaveAppearance is set
inline constexpr uint32_t SETTING_NOT_COMPARED = 0x10;   // saved, but never makes the configuration modified
inline constexpr uint32_t SETTING_EDITOR_SECTION = 0x20; // kept in the section "Editor"

class CSetting;

// The registry of all settings and the context their passes need.
class SettingsStore {
public:
  std::string toolsProfile;  // scope 0 file
  std::string configuration; // scope 1 file ("" for the default configuration)
  std::string section;       // the tool's section (the binding's identifierName)
  // Whether the save flag of a flag bit (1, 2 or 4) is set.
  std::function<bool(uint32_t flag)> gateOpen;
  // Recomputes the configuration's modified mark.
  std::function<void()> updateModified;

  // Adds a setting in front of the list (passes walk the most recently constructed first).
  void Register(CSetting *setting);

  // Passes over one scope.
  int LoadSettings(int scope);
  int SaveSettings(int scope);
  int SettingsModified(int scope);
  int ResetSettings(int scope);

  // Recomputes the modified mark; nested calls (from hooks run by the recomputation) do nothing.
  void RecomputeModified();
  bool GateOpen(uint32_t flags) const;

private:
  std::vector<CSetting *> list_; // most recently registered first
  int nesting_ = 0;
};

class CSetting {
public:
  CSetting(SettingsStore &store, std::string key, int scope, uint32_t flags);
  virtual ~CSetting() = default;
  CSetting(const CSetting &) = delete;
  CSetting &operator=(const CSetting &) = delete;

  virtual bool Load() = 0;
  virtual bool Save() = 0;
  virtual void Reset() = 0;
  virtual bool IsUnchanged() const = 0;
  // The hooks; the bound kinds bring their own.
  virtual void AfterLoad() {
    if (afterLoad)
      afterLoad();
  }
  virtual void BeforeSave() {
    if (beforeSave)
      beforeSave();
  }

  const std::string &key() const { return key_; }
  int scope() const { return scope_; }
  // Whether the setting's file holds the key (a setting never written there loads its default).
  bool InFile() const;
  uint32_t flags() const { return flags_; }

  std::function<void()> afterLoad;
  std::function<void()> beforeSave;

protected:
  std::string Section() const;
  // The file of the setting's scope, nullptr for a scope without one or a file not named yet.
  const std::string *File() const;
  // Reads the key's text (trimmed); false when it does not fit (65535 characters or more).
  bool ReadText(std::string &out) const;
  int32_t ReadInt(int32_t fallback) const;
  // Writes a value (quoted as QuoteProfileValue says); nullptr deletes the key.
  bool WriteText(const char *key, const std::string *value) const;

  SettingsStore &store_;
  std::string key_;
  int scope_;
  uint32_t flags_;
};

class CIntSetting : public CSetting {
public:
  CIntSetting(SettingsStore &store, std::string key, int scope, uint32_t flags, int32_t defaultValue);
  // Bound to a variable of its owner; the default is the variable's value now.
  CIntSetting(SettingsStore &store, std::string key, int scope, uint32_t flags, int32_t *bound);

  bool Load() override;
  bool Save() override;
  void Reset() override;
  bool IsUnchanged() const override { return current_ == stored_; }
  void AfterLoad() override;
  void BeforeSave() override;

  int32_t value() const { return current_; }
  int32_t stored() const { return stored_; }
  // Sets the value and recomputes the modified mark when it changed.
  void Set(int32_t value);
  // Takes a value as the one the file holds: a value derived at load time that marks nothing modified.
  void Adopt(int32_t value) { current_ = stored_ = value; }

private:
  int32_t current_, stored_, default_;
  int32_t *bound_ = nullptr;
};

class CStringSetting : public CSetting {
public:
  CStringSetting(SettingsStore &store, std::string key, int scope, uint32_t flags, std::string defaultValue);
  CStringSetting(SettingsStore &store, std::string key, int scope, uint32_t flags, std::string *bound);

  bool Load() override;
  bool Save() override;
  void Reset() override;
  bool IsUnchanged() const override { return current_ == stored_; }
  void AfterLoad() override;
  void BeforeSave() override;

  const std::string &value() const { return current_; }
  const std::string &stored() const { return stored_; }
  // Sets the value (trimmed) and recomputes the modified mark when it changed.
  void Set(const std::string &value);
  // Takes a value as the one last loaded or saved.
  void SetStored(const std::string &value) { stored_ = value; }

private:
  std::string current_, stored_, default_;
  std::string *bound_ = nullptr;
};

class CStringListSetting : public CSetting {
public:
  CStringListSetting(SettingsStore &store, std::string key, int scope, uint32_t flags, size_t count);

  bool Load() override;
  bool Save() override;
  void Reset() override;
  bool IsUnchanged() const override { return current_ == stored_; }

  const std::vector<std::string> &value() const { return current_; }
  void Set(size_t index, const std::string &value);

private:
  std::vector<std::string> current_, stored_, default_;
};

// The value as written to a profile file: the profile read removes one pair of enclosing quotes, so a value
// that begins and ends with the same quote character gets one more pair of double quotes.
std::string QuoteProfileValue(const std::string &value);

// Trims blanks and tabs at both ends.
std::string TrimBlanks(const std::string &text);

// The editor the log view calls, and what a configuration saves.
struct EditorSettings {
  int32_t type = 0; // 0 global editor, 1 local editor, 2 command line, 3 DDE
  std::string globalName, globalExe, globalOpts;
  std::string localName, localExe, localOpts;
  std::string commandLine;
  std::string ddeService, ddeTopic, ddeClient;
  bool operator==(const EditorSettings &) const = default;
};

struct SaveFlags {
  int32_t options = 1;
  int32_t editor = 1;
  int32_t appearance = 1;
  int32_t onExit = 1;
  bool operator==(const SaveFlags &) const = default;
};

// Names of the editor kinds in the editor check's question.
const char *EditorTypeName(int32_t type);

// The setting objects of the shell, constructed in this order (the registry holds them in reverse).
struct ShellSettings {
  ShellSettings(SettingsStore &store, EditorSettings &editor, SaveFlags &save);

  CStringListSetting recentProject;
  CIntSetting editorType;
  CStringSetting globalEditorName, globalEditorExe, globalEditorOpts;
  CStringSetting localEditorName, localEditorExe, localEditorOpts;
  CStringSetting editorCommandLine;
  CStringSetting ddeService, ddeTopic, ddeClient;
  CIntSetting saveOptions, saveEditor, saveAppearance, saveOnExit;
  CStringSetting options;
  CStringSetting windowFont;
  CIntSetting showTipOfDay;
  CStringSetting tipTimeStamp;
  CIntSetting tipFilePos;
  CStringSetting windowPos;
  CIntSetting toolbarEnabled, statusbarEnabled;
  CStringSetting currentCommandLine;
  CStringListSetting recentCommandLine;
};

inline constexpr const char *kDefaultWindowFont = "-12,0,0,Courier New";
inline constexpr size_t kRecentProjects = 5;
inline constexpr size_t kRecentCommandLines = 15;
