// module.wnd: the modules of the loaded application, one name per line in the symbol table's order.
// Double-clicking a module or dragging it onto another window asks the windows to show it.
#pragma once

#include <QPointer>

#include "debugger/windows/common/listview.h"
#include "debugger/windows/common/windowcomponent.h"

constexpr int32_t kModuleVersion = 0x02000004;

struct ModuleLine : ListNode {
  std::string first, second;
  int32_t value = 0;
};

class ModuleModel : public ListModel {
public:
  int DrawLine(int y, TextPainter &painter, int width, int nameWidth, int levelHint, CMyListView *view) override;
  // The modules of the table in its order (nothing without one).
  virtual int Build(SymbolTable *table);
};

class CModulwinDoc : public CListDoc {
public:
  CModulwinDoc() { Push()->model = std::make_unique<ModuleModel>(); }
  ModuleModel *Modules() const { return static_cast<ModuleModel *>(Model()); }
};

class CModulwinView : public CMyListView {
public:
  explicit CModulwinView(QWidget *parent);
  int BeginDrag(int x, int y, int *offers) override;
  void DropOnView(CTervalaView *target, int x0, int y0, int x, int y) override;
  void LButtonDblClk(int x, int y) override;
};

class ModuleComponent : public WindowComponent {
public:
  ModuleComponent() : WindowComponent("Module") {}
  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;
  CTervalaView *GetView() override;
  CModulwinView *View() const { return viewGuard_.data(); }
  CModulwinDoc *Doc() const { return doc_.get(); }

protected:
  void ApplyFontAndColours() override;

private:
  QPointer<CModulwinView> viewGuard_;
  std::unique_ptr<CModulwinDoc> doc_;
};
