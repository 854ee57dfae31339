// data.wnd: the variables of the module or procedure the program stopped in, or the user's expressions,
// with their values in a chosen format.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "debugger/windows/common/listview.h"
#include "debugger/windows/common/windowcomponent.h"
#include "debugger/windows/data/datamodel.h"

constexpr int32_t kDataVersion = 0x0200001A;
enum : uint32_t {
  ID_DATA_ZOOM_IN = 432,
  ID_DATA_ZOOM_OUT = 433,
  ID_DATA_SYMBOLIC = 434,
  ID_DATA_HEX = 435,
  ID_DATA_OCT = 436,
  ID_DATA_BIN = 437,
  ID_DATA_GLOBAL = 438,
  ID_DATA_LOCAL = 439,
  ID_DATA_DEC = 440,
  ID_DATA_UDEC = 441,
  ID_DATA_LOCKED = 448,
  ID_DATA_AUTOMATIC = 450,
  ID_DATA_PERIODICAL = 451,
  ID_DATA_FROZEN = 452,
};

class CDatawinView;

class CDatawinDoc : public CListDoc {
public:
  CDatawinDoc();
  DataModel *Data() const { return static_cast<DataModel *>(Model()); }
  void SetFormat(int format);
  void SetMode(int mode);
  // Ignored unless the mode is automatic.
  void SetScope(int scope);
  // A new level listing the members of a structured or string line of the top list; false for other lines.
  // `log` records the command that replays it (for the menu's actions: a typed command is recorded as
  // typed).
  bool ZoomIn(int line, bool log);
  // One zoom level out; false on the top level.
  bool ZoomOut(bool log);
  void SetRefreshPeriod(int milliseconds, bool log);
  void LeaveZoomLevels();
  int ShowByAddress(uint32_t address);
  int ShowByName(const char *name, int procedureFlag);
  // The scope, format and mode marks of the menu and the heading fields.
  void RefreshMarks();
  void Reset();
  // The window's menu commands, each recorded as the command that replays it.
  bool OnCommand(uint32_t id);

  // Refreshes the values unless the list is frozen.
  void RefreshValues();
  // The periodic refresh: in periodical mode, once the refresh period has passed since the last one.
  void Tick();

  int refreshMs = 1000;
  int64_t lastRefreshMs = 0;
  // Milliseconds of a steady clock; tests put their own clock here.
  std::function<int64_t()> clock;
  CDatawinView *view = nullptr;
  CHeadLineView *headLine = nullptr;
};

class CDatawinView : public CMyListView {
public:
  explicit CDatawinView(QWidget *parent);
  CDatawinDoc *Doc() const { return static_cast<CDatawinDoc *>(Document()); }
  void ClearLineStatus() override;
  bool OnCommand(uint32_t id) override;
  CHeadLineView *HeadLine() const { return headLine_; }
};

class DataComponent : public WindowComponent {
public:
  DataComponent();
  ~DataComponent() override;
  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;
  CTervalaView *GetView() override;
  CDatawinView *View() const { return viewGuard_.data(); }
  CDatawinDoc *Doc() const { return View() ? View()->Doc() : nullptr; }

protected:
  bool HasAttributes() override { return true; }
  void SaveAttributes(int handle) override;

private:
  QPointer<CDatawinView> viewGuard_;
  std::unique_ptr<CDatawinDoc> doc_;
};
