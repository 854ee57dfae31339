// register.wnd: the registers of the attached cpu as a panel of name and value fields and rows of bit
// letters; values are edited in place, bits toggled with a double click, each change written through the
// cpu plug-in, recorded and broadcast.
#pragma once

#include <QLineEdit>
#include <QPointer>

class QScrollBar;

#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/windowcomponent.h"
#include "debugger/windows/register/regmodel.h"

constexpr int32_t kRegisterVersion = 0x0200000D;
enum : uint32_t { ID_REG_BIN = 401, ID_REG_HEX = 402 };

class CRegisterView;

// The in-place editor: Esc cancels, Enter and Tab write, losing the focus writes.
class RegisterEdit : public QLineEdit {
public:
  explicit RegisterEdit(CRegisterView *view);
  int field = -1;
  bool cancelled = false;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  bool event(QEvent *event) override;

private:
  CRegisterView *view_;
};

class CRegisterView : public CTervalaView {
public:
  explicit CRegisterView(QWidget *parent);
  CRegisterDoc &Doc() { return doc_; }

  // Builds the fields from the cpu and lays them out.
  void BuildLayout();
  void Relayout();
  void SetFormat(int format);
  int Format() const { return doc_.format; }
  // Reads every register; repaints when a mark changed.
  void RefreshValues();

  // The editor over a register field's value box; `Commit` writes its text and closes it: a text that is
  // no number of the format writes 0, so that the box shows what the register holds.
  void OpenEditor(int field);
  void CommitEditor();
  void CancelEditor();
  void TabToNext();
  RegisterEdit *Editor() const { return editor_; }

  int CanScrollHorizontally() override;
  int CanScrollVertically() override;
  // The client area beside the scroll bars that show while the panel does not fit.
  RegisterBars Bars() const;
  int ClientWidth() const override { return Bars().clientWidth; }
  int ClientHeight() const override { return Bars().clientHeight; }
  QScrollBar *VerticalBar() const { return vbar_; }
  QScrollBar *HorizontalBar() const { return hbar_; }
  // Shows, hides and sets the bars for the layout, the size and the scroll position.
  void UpdateBars();
  // Printing: the whole panel from its top-left corner, on one page.
  void PrintPage(TextPainter &painter, int page, int width, int height) override;
  int BeginDrag(int x, int y, int *offers) override;
  void OnDrop(int request, CTervalaView *target, int x0, int y0, int x, int y) override;
  int AcceptDrop(int x, int y, int *offers, int *chosen) override;
  int ExecuteRequest(int request, Argument *arg, intptr_t extra) override;
  void OnKeyClick(unsigned key, int x, int y) override;
  void OnScroll(int bar, int code, int position) override;
  bool OnCommand(uint32_t id) override;
  void OnUpdate(int hint) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  void LButtonDblClk(int x, int y) override;

  int VPos() const { return vpos_; }
  int HPos() const { return hpos_; }
  // Scrolls to a row or a column (clamped); the attribute commands use them.
  void ScrollToRow(int row);
  void ScrollToColumn(int column);
  int MaxColumnPos() const;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  // The fields from a row on, drawn with the panel moved by (dx, dy) pixels.
  void DrawPanel(TextPainter &painter, int dx, int dy, int firstRow);
  // Field coordinates of a client point.
  int FieldX(int x) const { return x + hpos_ * std::max(1, ColumnWidth()); }
  int FieldY(int y) const { return y + vpos_ * RowHeight(); }
  // The field (name or value) and the value box or letter under a client point, of the rows shown; -1
  // when none.
  int FieldAt(int x, int y) const;
  int ValueAt(int x, int y, int *letter) const;

  CRegisterDoc doc_;
  int vpos_ = 0, hpos_ = 0;
  uint32_t dragValue_ = 0;
  int dropX_ = -1, dropY_ = -1;
  RegisterEdit *editor_ = nullptr;
  QScrollBar *vbar_ = nullptr, *hbar_ = nullptr;
};

class RegisterComponent : public WindowComponent {
public:
  RegisterComponent();
  ~RegisterComponent() override;
  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;
  CTervalaView *GetView() override;
  CRegisterView *View() const { return viewGuard_.data(); }
  // Heading field 1: "CPU Cycles:  <n>" when the target counts cycles, else empty.
  void WriteCycleLine();
  std::string CycleLine() const { return cycleLine_; }
  void WriteCpuName();
  // The menu's format commands: recorded, switched, checked.
  void ChooseFormat(int format);

protected:
  bool HasAttributes() override { return true; }
  void SaveAttributes(int handle) override;
  void ApplyFontAndColours() override;

private:
  QPointer<CRegisterView> viewGuard_;
  CHeadLineView *headLine_ = nullptr;
  std::string cycleLine_;
};
