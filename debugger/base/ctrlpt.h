// Control points: the session's breakpoints and watchpoints with their conditions, commands and hit
// counters. The list writes the enabled points into the target before every start, reads their counters
// back and clears them at every stop, and decides at a halt whether the target stays stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "debugger/base/heaps.h"
#include "debugger/base/scanner.h"

class CTRLPT_Command {
public:
  CTRLPT_Command() = default;
  CTRLPT_Command(const CTRLPT_Command &other) { *this = other; }
  ~CTRLPT_Command();
  // Copies the text and the disabled flag; the scanner stays.
  CTRLPT_Command &operator=(const CTRLPT_Command &other);

  const char *GetCommString() const { return hasText_ ? text_.c_str() : nullptr; }
  void SetCommString(const char *text);
  int GetDisabled() const { return disabled_; }
  void SetDisabled(int disabled) { disabled_ = disabled; }
  int CheckCommand(const char *) { return 1; }
  // Runs the text as one command line; when it fails, offers to delete it.
  void ExecuteCommand();

private:
  std::string text_;
  bool hasText_ = false;
  int disabled_ = 0;
  tagSC_Scanner *scanner_ = nullptr; // made on first use
};

class CTRLPT_Condition {
public:
  CTRLPT_Condition() = default;
  CTRLPT_Condition(const CTRLPT_Condition &other) { *this = other; }
  ~CTRLPT_Condition();
  CTRLPT_Condition &operator=(const CTRLPT_Condition &other);

  const char *GetCondString() const { return hasText_ ? text_.c_str() : nullptr; }
  void SetCondString(const char *text);
  int GetDisabled() const { return disabled_; }
  void SetDisabled(int disabled) { disabled_ = disabled; }
  // Checks that the text is an expression and stores it; an empty text removes the condition. 1 accepted,
  // 0 rejected (the old condition stays); `refusal` then says what E would of an expression that its own
  // constants make fail ("division by 0"), and is empty for a text that is no expression.
  int UpdateCondition(const char *text, std::string *refusal = nullptr);
  int CheckCondition(const char *text) { return UpdateCondition(text); }
  // 1 when the condition holds, is disabled or there is none; a condition that fails to evaluate is false,
  // and the first such failure of its text is shown as an error.
  int EvalCondition();
  void LoadCondition(FILE *) {}
  void StoreCondition(FILE *) {}

private:
  tagSC_Scanner *Scanner();
  int CountsAsFalse(const std::string &text, const std::string &why);
  std::string text_;
  bool hasText_ = false;
  int disabled_ = 0;
  bool told_ = false; // a failure to evaluate the text was shown
  tagSC_Scanner *scanner_ = nullptr;
};

class CTRLPT_ControlPoint {
public:
  CTRLPT_ControlPoint() = default;
  CTRLPT_ControlPoint(uint32_t pOffset, uint32_t pSize, uint32_t sOffset, uint32_t sSize, uint32_t address,
                      int32_t size, const char *pName, const char *mName, int disabled,
                      const CTRLPT_Condition &condition, const CTRLPT_Command &command, uint32_t current,
                      uint32_t interval);

  uint32_t GetpOffset() const { return pOffset_; }
  void SetpOffset(uint32_t v) { pOffset_ = v; }
  uint32_t GetpSize() const { return pSize_; }
  void SetpSize(uint32_t v) { pSize_ = v; }
  uint32_t GetsOffset() const { return sOffset_; }
  void SetsOffset(uint32_t v) { sOffset_ = v; }
  uint32_t GetsSize() const { return sSize_; }
  void SetsSize(uint32_t v) { sSize_ = v; }
  uint32_t GetAddress() const { return address_; }
  void SetAddress(uint32_t v) { address_ = v; }
  int32_t GetSize() const { return size_; }
  void SetSize(int32_t v) { size_ = v <= 0 ? 1 : v; }
  // The names: never null, empty when none.
  const char *GetpName() const { return pName_.c_str(); }
  void SetpName(const char *name);
  const char *GetmName() const { return mName_.c_str(); }
  void SetmName(const char *name);
  int GetDisableControlPoint() const { return disabled_; }
  void SetDisableControlPoint(int v) { disabled_ = v; }
  uint32_t GetCurrent() const { return current_; }
  void SetCurrent(uint32_t v) { current_ = v; }
  uint32_t GetInterval() const { return interval_; }
  void SetInterval(uint32_t v) { interval_ = v; }
  CTRLPT_Condition &GetCondition() { return condition_; }
  const CTRLPT_Condition &GetCondition() const { return condition_; }
  CTRLPT_Command &GetCommand() { return command_; }
  const CTRLPT_Command &GetCommand() const { return command_; }
  // Copy the text only when the given one has a text; the disabled flag always.
  void SetCondition(const CTRLPT_Condition *condition);
  void SetCommand(const CTRLPT_Command *command);
  // Whether the address lies in the covered bytes.
  bool Covers(uint32_t address) const { return address - address_ <= static_cast<uint32_t>(size_ - 1); }

  int selection = 0; // marks of the property dialog: 16 selected, 32 taken into a multiple edit

protected:
  bool SamePlace(const CTRLPT_ControlPoint &other) const;

private:
  uint32_t pOffset_ = 0, pSize_ = 0, sOffset_ = 0, sSize_ = 0, address_ = 0;
  int32_t size_ = 1;
  std::string pName_, mName_;
  int disabled_ = 0;
  CTRLPT_Condition condition_;
  CTRLPT_Command command_;
  uint32_t current_ = 0, interval_ = 0;
};

enum { BP_TEMPORARY = 0, BP_PERMANENT = 1 };

class CTRLPT_BreakPoint : public CTRLPT_ControlPoint {
public:
  CTRLPT_BreakPoint() = default;
  CTRLPT_BreakPoint(int kind, uint32_t pOffset, uint32_t pSize, uint32_t sOffset, uint32_t sSize,
                    uint32_t address, int32_t size, const char *pName, const char *mName, int disabled,
                    const CTRLPT_Condition &condition, const CTRLPT_Command &command, uint32_t current,
                    uint32_t interval)
      : CTRLPT_ControlPoint(pOffset, pSize, sOffset, sSize, address, size, pName, mName, disabled, condition,
                            command, current, interval),
        kind_(kind) {}
  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  // Deleted when it fires: a temporary kind, or an interval of 0 (kind and interval are set apart).
  bool IsTemporary() const { return kind_ == BP_TEMPORARY || GetInterval() == 0; }
  bool operator==(const CTRLPT_BreakPoint &other) const { return kind_ == other.kind_ && SamePlace(other); }
  bool operator!=(const CTRLPT_BreakPoint &other) const { return !(*this == other); }
  // Set from the breakpoint file after a LOAD and not touched by the user since: a BS at its address takes
  // its place instead of being refused (a command file played again sets what it set the first time).
  bool GetReplayed() const { return replayed_; }
  void SetReplayed(bool replayed) { replayed_ = replayed; }
  // The code at a point that lies in no procedure, as it stood when the point was set (TC_CodeAt): the
  // breakpoint file keeps it, so that the point comes back only onto that code. Empty when unknown.
  const std::string &GetCode() const { return code_; }
  void SetCode(const std::string &code) { code_ = code; }

private:
  int kind_ = BP_PERMANENT;
  bool replayed_ = false;
  std::string code_;
};

class CTRLPT_WatchPoint : public CTRLPT_ControlPoint {
public:
  CTRLPT_WatchPoint() = default;
  CTRLPT_WatchPoint(int access, uint32_t pOffset, uint32_t pSize, uint32_t sOffset, uint32_t sSize,
                    uint32_t address, int32_t size, const char *pName, const char *mName, int disabled,
                    const CTRLPT_Condition &condition, const CTRLPT_Command &command, uint32_t current,
                    uint32_t interval)
      : CTRLPT_ControlPoint(pOffset, pSize, sOffset, sSize, address, size, pName, mName, disabled, condition,
                            command, current, interval) {
    SetCPType(access);
  }
  int GetCPType() const { return access_ < 0 ? 0 : access_; }
  void SetCPType(int access) { access_ = access < 0 ? 0 : access; }
  bool operator==(const CTRLPT_WatchPoint &other) const { return SamePlace(other); }
  bool operator!=(const CTRLPT_WatchPoint &other) const { return !(*this == other); }

private:
  int access_ = 0;
};

// What the symbol table tells about addresses, filled in by the symbol table when it is loaded. A null
// hook means there is no such information.
struct CTRLPT_SymbolHooks {
  // Whether an application's symbols are loaded.
  int (*loaded)() = nullptr;
  // The procedure that holds the address: its module and name, start and code size.
  int (*procedureAt)(uint32_t address, std::string &module, std::string &procedure, uint32_t &start,
                     uint32_t &size) = nullptr;
  // The global variable at the address: its name, module, start and size.
  int (*variableAt)(uint32_t address, std::string &name, std::string &module, uint32_t &start,
                    uint32_t &size) = nullptr;
  // The statement mark `count` rows on from the start of the procedure that starts at the address, or
  // -count rows back from its end; the count stops at the procedure's bounds. `rows` is the number of its
  // statement rows, which a count reaches without stopping there. 0 for a procedure without line rows.
  int (*statementMark)(uint32_t start, int32_t count, uint32_t &address, int32_t &rows) = nullptr;
};
CTRLPT_SymbolHooks &CTRLPT_Symbols();

class CTRLPT_ControlPointList {
public:
  CTRLPT_ControlPointList();
  ~CTRLPT_ControlPointList();
  CTRLPT_ControlPointList(const CTRLPT_ControlPointList &) = delete;
  CTRLPT_ControlPointList &operator=(const CTRLPT_ControlPointList &) = delete;

  void Init_TargetInterface();
  const char *CPTypeName(int i);
  int CPValue(const char *name);
  L_Desc *ListOfBreakpoints() { return breakpoints_; }
  L_Desc *ListOfWatchpoints() { return watchpoints_; }
  // The points in list order (a snapshot: safe to change the list while walking it).
  std::vector<CTRLPT_BreakPoint *> Breakpoints() const;
  std::vector<CTRLPT_WatchPoint *> Watchpoints() const;
  int UpdateControlPoints();

  CTRLPT_BreakPoint *FindBP(uint32_t address) const;
  CTRLPT_BreakPoint *GetBP(uint32_t address);
  int IsBreakPoint(uint32_t address, int *kind);
  // Also the state icon: the icon index of the state table, -1 for no state.
  int IsBreakPoint(uint32_t address, int *kind, int &icon);
  // The icon resource of index i (0 to 9), 0 for none.
  int GetIcon(int i);
  void SetPermanentBreakpoint(uint32_t address);
  void SetTemporaryBreakpoint(uint32_t address, int record);
  void DeleteOneBreakpoint(uint32_t address, int record);
  void DeleteAllBreakpoints();
  void DeleteListBreakpoints();
  void InsertBreakpoint(const CTRLPT_BreakPoint *bp);
  int DeleteBreakpoint(const CTRLPT_BreakPoint &bp);

  CTRLPT_WatchPoint *FindWP(uint32_t address) const;
  CTRLPT_WatchPoint *GetWP(uint32_t address, uint32_t size, int access, const char *);
  CTRLPT_WatchPoint *SetWatchPoint(uint32_t address, uint32_t size, int access, const char *text);
  int IsWatchPoint(uint32_t address, int *access, int *disabled);
  int IntersectWatchpoint(uint32_t from, uint32_t to, int *access, int *disabled);
  int IntersectWatchpoint(uint32_t address, int *access, int *disabled);
  void DeleteOneWatchpoint(uint32_t address);
  void DeleteSetWatchpoints(uint32_t from, uint32_t to);
  void DeleteListWatchpoints();
  void InsertWatchpoint(const CTRLPT_WatchPoint *wp);
  int DeleteWatchpoint(const CTRLPT_WatchPoint &wp);

  int WriteEnabledBreakpointsIntoTarget();
  int WriteEnabledWatchpointsIntoTarget();
  int ClearAllBreakpointsOfTarget();
  int ClearAllWatchpointsOfTarget();
  int HaltAtBreakpoint(uint32_t address);
  // A hit of a user's point that is out of the list while a run to its address has a temporary point
  // standing in for it there: the target counted the stand-in, so the point counts this hit itself. Answers
  // whether it fires; a temporary point that fires is spent.
  int HaltAtStandIn(CTRLPT_BreakPoint &bp);
  int HaltAtWatchpoint(uint32_t address);
  // How many breakpoints the target would have to hold at a start.
  int EnabledBreakpoints() const;

  // The property dialogs; `parent` is the owning window (a QWidget) or null.
  int OpenBreakpointsDialog(void *parent);
  int OpenWatchpointsDialog(void *parent);
  int SetDialogBreakpoint(void *parent, uint32_t address);
  int SetDialogWatchpoint(void *parent, uint32_t address, uint32_t size, int access, const char *text);

  // The breakpoint file <application>.bpt.
  static int FormatBrkptStr(char **line, const CTRLPT_BreakPoint *bp);
  static std::string FormatBrkptStr(const CTRLPT_BreakPoint &bp);
  int Save();
  int Load(const char *file);
  // The file of an application, a full path ("" for no name): in the first directory of ABSPATH, else
  // beside the program where LOAD finds it.
  static std::string BreakpointFile(const std::string &application);
  // After a LOAD: takes the application's file as the one Save writes, and replays it when it exists, the
  // list restores breakpoints and BPTFILE is not OFF.
  int Restore(const std::string &application);
  // No program is loaded any more: Save writes nothing until the next Restore.
  void ForgetBreakpointFile() {
    breakpointFile_.clear();
    unapplied_.clear();
    passedOver_.clear();
  }
  // BC *: the lines of the file kept for another build go with the points.
  void ForgetKeptLines() { unapplied_.clear(); }
  int Enable(uint32_t, int) { return 1; }

  int GetSaveBreakpoints() const { return saveBreakpoints_; }
  void SetSaveBreakpoints(int flag) { saveBreakpoints_ = flag; }

private:
  void FreeAll(L_Desc *list, bool watch);
  int ExecuteCPT(CTRLPT_ControlPoint &point);
  int HaltAtTemporary(CTRLPT_BreakPoint *bp, uint32_t address);
  // Says once in the session that the breakpoints were not saved in the file at `path`, and why.
  void SayNotSaved(const std::string &path, const std::string &why);

  mem_desc *arena_ = nullptr;
  L_Desc *breakpoints_ = nullptr;
  L_Desc *watchpoints_ = nullptr;
  std::string accessNames_;
  std::string typeName_; // CPTypeName's answer
  int saveBreakpoints_ = 1;
  std::string breakpointFile_; // the loaded program's, decided when it was loaded
  // The file's breakpoint lines that set nothing in this session (a symbol this program does not have, a
  // target with fewer breakpoints): Save writes them back, so that the program they were set in finds them.
  std::vector<std::string> unapplied_;
  // Why LOAD passed the file over ("" when it took it, or found none): Save then leaves it as it is.
  std::string passedOver_;
  // The lines SayNotSaved has said: a session writes its file at every LOAD and at its end.
  std::vector<std::string> saidNotSaved_;
};

// The state icons of breakpoints: index to resource number.
extern const int CTRLPT_IconResources[10];
