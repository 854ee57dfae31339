// procedur.wnd: the call chain of the stopped target, one line per active procedure, innermost first.
// Selecting a line sends its call-chain level to the other windows.
#pragma once

#include <QPointer>

#include "debugger/windows/common/listview.h"
#include "debugger/windows/common/windowcomponent.h"
#include "debugger/windows/procedure/procmodel.h"

constexpr int32_t kProcedureVersion = 0x02000009;
enum : uint32_t { ID_SHOW_VALUES = 491, ID_SHOW_TYPES = 492 };

class CProcwinDoc : public CListDoc {
public:
  CProcwinDoc();
  ProcedureModel *Chain() const { return static_cast<ProcedureModel *>(Model()); }
  // Both do nothing while the target runs; otherwise the flag is stored, the chain rebuilt and the menu
  // checked.
  void SetShowValues(int on);
  void SetShowTypes(int on);
  // The menu commands: toggles, recorded as the attribute line.
  bool OnCommand(uint32_t id);
  void Rebuild();
  // The chain read again while the target stands, its selected line and its top line kept (after an edit of
  // memory or registers, which may change the values shown).
  void Refresh();

  int showValues = 1;
  int showTypes = 0;
  class CProcwinView *view = nullptr;
};

class CProcwinView : public CMyListView {
public:
  explicit CProcwinView(QWidget *parent);
  CProcwinDoc *Doc() const { return static_cast<CProcwinDoc *>(Document()); }

  int GetLineArgument(int line, int request, int32_t *arg) override;
  int PrepareContextMenu(int x, int y, HMENU *menu) override;
  int BeginDrag(int x, int y, int *offers) override;
  void DropOnView(CTervalaView *target, int x0, int y0, int x, int y) override;
  void ShowLineStatus(int line) override;
  void ClearLineStatus() override;
  void LButtonDblClk(int x, int y) override;
  bool OnCommand(uint32_t id) override;
};

class ProcedureComponent : public WindowComponent {
public:
  ProcedureComponent();
  ~ProcedureComponent() override;
  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;
  CTervalaView *GetView() override;
  CProcwinView *View() const { return viewGuard_.data(); }
  CProcwinDoc *Doc() const { return View() ? View()->Doc() : nullptr; }

protected:
  bool HasAttributes() override { return true; }
  void SaveAttributes(int handle) override;
  void ApplyFontAndColours() override;

private:
  QPointer<CProcwinView> viewGuard_;
  std::unique_ptr<CProcwinDoc> doc_;
};
