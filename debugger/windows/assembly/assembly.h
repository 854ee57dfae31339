// assembly.wnd: a disassembly listing of target memory that follows the program counter, shows the code
// other windows ask for, marks the program counter's line and a requested range, shows breakpoint icons
// and sets breakpoints from its context menu or with keys.
#pragma once

#include <QPointer>

class QScrollBar;

#include "debugger/windows/assembly/disasmodel.h"
#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/windowcomponent.h"

constexpr int32_t kAssemblyVersion = 0x0200000D;
enum : uint32_t {
  ID_ASM_ADDRESS = 582,
  ID_ASM_CODE = 583,
  ID_ASM_ADR = 584,
  ID_ASM_ABSADR = 585,
  ID_ASM_BREAKPOINT = 586,
  ID_ASM_DISABLE = 587,
  ID_ASM_RUN_TO = 588,
  ID_ASM_SHOW_BREAKPOINTS = 589,
};

struct AsmMark {
  bool set = false;
  uint32_t first = 0, last = 0;
  bool Holds(uint32_t address) const { return set && address >= first && address <= last; }
};

class CDisassView : public CTervalaView {
public:
  explicit CDisassView(QWidget *parent);
  CDisassDoc &Doc() { return doc_; }

  // Lines that fit: (client height - 5) / line height + 1.
  int LineCount() const;
  void Refill();
  void SetTop(uint32_t address);
  uint32_t Top() const { return top_; }
  // Goes to an address as the requests and the program counter do.
  void GoTo(uint32_t address);
  void SetPcMark(uint32_t first, uint32_t last);
  void SetRangeMark(uint32_t first, uint32_t last);
  void ClearRangeMark();
  const AsmMark &PcMark() const { return pcMark_; }
  const AsmMark &RangeMark() const { return rangeMark_; }
  // With a target and cpu, the program counter at the top, marked; the heading shows its procedure.
  void ShowPC();
  // After a new font or background: the lines measured again from the same top address, the program
  // counter's line marked when it is among them.
  void ShowAgain();
  // The heading names the procedure at the program counter, or at `address` (a caller's code shown).
  void WriteHeading();
  void WriteHeading(uint32_t address);
  int ScrollPosition() const { return AsmScrollPosition(top_); }
  // The cached address of a client point's line; false when none.
  bool AddressAt(int y, uint32_t *address) const;
  // The display options: the cache's format follows them.
  void SetOption(uint32_t id, bool on);
  bool Option(uint32_t id) const;
  // Counts the repaints the memory events asked for.
  int memoryRepaints = 0;
  // The vertical bar: shown with a target and cpu, its position following the top address.
  QScrollBar *VerticalBar() const { return vbar_; }
  void ShowBar(bool show);
  void SyncBar();
  int ClientWidth() const override;

  int CanScrollVertically() override { return 1; }
  int GetLineArgument(int line, int request, int32_t *arg) override;
  int PrepareContextMenu(int x, int y, HMENU *menu) override;
  void ReleaseContextMenu(HMENU *menu) override;
  int BeginDrag(int x, int y, int *offers) override;
  void OnDrop(int request, CTervalaView *target, int x0, int y0, int x, int y) override;
  int AcceptDrop(int x, int y, int *offers, int *chosen) override;
  void OnKeyClick(unsigned key, int x, int y) override;
  void OnScroll(int bar, int code, int position) override;
  bool OnCommand(uint32_t id) override;
  void OnUpdate(int hint) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  // Printing: one page of lines from the top address.
  void PrintPage(TextPainter &painter, int page, int width, int height) override;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  int LineHeight() const { return std::max(1, metrics_.RowHeight()); }
  // The cached lines drawn from y = 5 down.
  void DrawLines(TextPainter &painter, int width);
  void RunBreakpointAction(uint32_t id, uint32_t address);
  // ShowPC and ShowAgain: the program counter at the top, or the lines from the same top address.
  void Show(bool pcAtTop);

  CDisassDoc doc_;
  uint32_t top_ = 0;
  int paintedBottom_ = 0;
  AsmMark pcMark_, rangeMark_;
  bool showCode_ = false, showAddress_ = false, showAbsolute_ = true;
  int contextX_ = 0, contextY_ = 0;
  QScrollBar *vbar_ = nullptr;
};

class AssemblyComponent : public WindowComponent {
public:
  AssemblyComponent();
  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;
  CTervalaView *GetView() override;
  CDisassView *View() const { return viewGuard_.data(); }
  // The display options as the menu sets them, recorded.
  void SetOption(uint32_t id, bool on);

protected:
  bool HasAttributes() override { return true; }
  void SaveAttributes(int handle) override;
  void ApplyFontAndColours() override;

private:
  QPointer<CDisassView> viewGuard_;
};
