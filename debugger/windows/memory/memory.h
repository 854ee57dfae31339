// The memory window: the component "Memory" with its command table and menu, the document that holds the
// dump model and carries out the menu actions, the view that paints the dump, the in-place editor of a
// cell, and the Fill Memory and Update Rate dialogs.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <string>

#include "debugger/windows/common/rateform.h"
#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/windowcomponent.h"
#include "debugger/windows/memory/memmodel.h"

class QCheckBox;
class QLabel;
class MemoryComponent;
class CMemwinView;

constexpr int32_t kMemoryVersion = 0x02000012;

enum : uint32_t {
  ID_MEM_FILL = 461,
  ID_MEM_ADDRESS = 462,
  ID_MEM_BYTE = 463,
  ID_MEM_WORD = 464,
  ID_MEM_DOUBLE = 465,
  ID_MEM_HEX = 466,
  ID_MEM_OCT = 467,
  ID_MEM_BIN = 468,
  ID_MEM_DEC = 469,
  ID_MEM_UDEC = 470,
  ID_MEM_SHOWADR = 471,
  ID_MEM_SHOWASC = 472,
  ID_MEM_AUTOMATIC = 479,
  ID_MEM_PERIODICAL = 480,
  ID_MEM_FROZEN = 481,
};

// The values a filled Fill Memory dialog gives; `field` names the one in error (0 from, 1 to, 2 value).
struct FillEntry {
  uint32_t from = 0, to = 0, value = 0;
};
// Checks the three fields as the dialog's OK does: empty when accepted, else the message box text and the
// field in error. A range that ends before it begins and a value that cells of `wordSize` bytes cannot hold
// are refused: a value cut to the cells' width would fill memory with another value than the one typed.
std::string FillDialogCheck(bool hex, const std::string texts[3], FillEntry &entry, int &field, int wordSize = 4);
// Empty when cells of `wordSize` bytes hold the value (as an unsigned number or a negative one of their
// width), else why not: "0x1FF does not fit a byte (8 bits)", in decimal without `hex` ("511 does not ...").
std::string FillValueRefusal(uint32_t value, int wordSize, bool hex = true);

// Status pane 0 for an address: the procedure that holds it, else the global variable with the path of
// the innermost structure field or array element that holds it ("pt.x", "tab[3]"), each with its range;
// empty when no symbol holds it.
class SymbolTable;
std::string MEM_SymbolAt(SymbolTable *symbols, uint32_t address);

// The document of a memory window: the model, the settings and the menu check marks.
class CMemwinDoc {
public:
  CMemwinDoc(MemoryComponent *component, HMENU menu);

  MemoryDumpModel model;
  MemoryComponent *component;
  HMENU menu;
  int rate = 1000; // milliseconds between periodic refreshes
  uint32_t lastTick = 0;
  bool modified = false;
  bool IsModified() const { return modified; }
  void SetModifiedFlag(bool flag = true) { modified = flag; }

  // The time source of periodic refreshes (tests inject a clock).
  static void SetClock(std::function<uint32_t()> clock);
  static uint32_t Now();

  // The settings, as the menu and ATTRIBUTES change them (with `log`, the equivalent command is recorded).
  void SetWordSize(int size, bool log);
  void SetFormat(int format, bool log);
  void SetShowAddress(bool on, bool log);
  void SetShowAscii(bool on, bool log);
  void SetMode(int mode, bool log);
  void SetRate(int milliseconds, bool log);
  // A menu command of the window; false for one it does not know.
  bool MenuCommand(uint32_t id);
  void UpdateChecks();
  // Re-reads [first, end) of the cache (the views repaint the marks of the last refresh first).
  void RefreshRange(uint32_t first, uint32_t end);
  // The periodic check: a refresh when the rate has passed since the last one.
  void Tick();
  // Fills and updates the views; 1 when filled, else 0 with why in `refusal` where the target refused.
  int Fill(uint32_t from, uint32_t to, uint32_t value, std::string *refusal = nullptr);
  void UpdateViews(int hint);
  std::string ModeText() const;

private:
  void SetColumn(bool &column, const char *name, bool on, bool log);
  void Log(const char *format, const char *tail = "", long number = 0, bool withNumber = false);
  CMemwinView *View() const;
};

// A single-line editor laid over one cell or the cell's characters.
class MemoryCellEdit : public QLineEdit {
public:
  MemoryCellEdit(CMemwinView *view, uint32_t address, bool ascii, int limit);
  uint32_t Address() const { return address_; }
  bool Ascii() const { return ascii_; }
  int Typed() const { return typed_; }
  // After a refused text the next key types over the whole cell again.
  void StartOver() { typed_ = 0; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  // Tab moves the editor on instead of the focus.
  bool event(QEvent *event) override;
  // The user going on in another window writes the typed text and removes the editor.
  void focusOutEvent(QFocusEvent *event) override;

private:
  CMemwinView *view_;
  uint32_t address_;
  bool ascii_;
  int limit_;
  int typed_ = 0;
};

class CMemwinView : public CTervalaView {
public:
  explicit CMemwinView(QWidget *parent);
  ~CMemwinView() override;

  void SetDocument(CMemwinDoc *doc) { doc_ = doc; }
  CMemwinDoc *Doc() const { return doc_; }
  MemoryDumpModel &Model() const { return doc_->model; }

  int GetLineArgument(int line, int request, int32_t *arg) override;
  int PrepareContextMenu(int x, int y, HMENU *menu) override;
  int CanScrollHorizontally() override { return 0; }
  int CanScrollVertically() override { return 1; }
  void OnKeyClick(unsigned key, int x, int y) override;
  int BeginDrag(int x, int y, int *offers) override;
  int AcceptDrop(int x, int y, int *offers, int *chosen) override;
  void OnDrop(int request, CTervalaView *target, int x0, int y0, int x, int y) override;
  void OnScroll(int bar, int code, int position) override;
  bool OnCommand(uint32_t id) override;
  int UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) override;
  void OnUpdate(int hint) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  // Printing: one page of lines from the top address, laid out for the page's width.
  void PrintPage(TextPainter &painter, int page, int width, int height) override;
  void PrepareToPrint() override { CommitEditor(); }
  void LButtonDown(int x, int y) override;
  void LButtonUp(int x, int y, QPoint global) override;
  void LButtonDblClk(int x, int y) override;
  void MouseMove(int x, int y, QPoint global) override;

  // The layout for the current size and font.
  const MemoryLayout &DoLayout();
  // The editor: opened over a cell (ascii: over its characters); its pending text written and hidden.
  void OpenEditor(uint32_t address, bool ascii);
  void CommitEditor();
  void HideEditor();
  MemoryCellEdit *Editor() const { return editor_; }
  // Writes the editor's text; moves it on to the next cell (Tab). A value text without a digit of the
  // format is written nowhere: EditorWrite answers false and, with `tell`, says so and keeps the editor on
  // its cell.
  bool EditorWrite(bool tell = true);
  void EditorNext();
  // The cell rectangle of an address shown (false when not on screen).
  bool CellRect(uint32_t address, bool ascii, QRect &rect);
  // Status pane 0: the symbol at the selection.
  std::string SelectionSymbol() const;
  void ShowSelectionSymbol();
  void ShowMode();
  // Dialogs of the menu.
  void FillDialog();
  void RateDialog();
  void AddressDialog();
  // Goes to an address and selects [first, end).
  void ShowRange(uint32_t first, uint32_t end);

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  bool PointToAddress(int x, int y, bool ascii, uint32_t &address);
  // The lines and watchpoint marks of the model's current layout.
  void DrawDump(TextPainter &painter, int clipTop, int clipBottom);
  CMemwinDoc *doc_ = nullptr;
  MemoryCellEdit *editor_ = nullptr;
  bool selecting_ = false;
  bool selectAscii_ = false;
  uint32_t anchor_ = 0;
};

class MemoryComponent : public WindowComponent {
public:
  MemoryComponent();
  ~MemoryComponent() override;

  int Execute(int request, Argument *arg) override;
  int Execute(const char *command) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;

  CMemwinView *View() {
    if (!viewGuard_)
      view_ = nullptr;
    return viewGuard_.data();
  }
  CMemwinDoc *Doc() { return View() ? View()->Doc() : doc_.get(); }
  // The address space from the target (0 .. 0xFFFFFFFF when it does not answer); false without an answer.
  bool TakeAddressSpace();
  // The heading line of the view (the status panes), null without a view.
  CHeadLineView *HeadLine();

protected:
  bool HasAttributes() override { return true; }
  void SaveAttributes(int handle) override;

private:
  std::unique_ptr<CMemwinDoc> doc_;
  QPointer<CMemwinView> viewGuard_;
};

// The Fill Memory dialog (221).
class FillForm : public QDialog {
public:
  // The cells the fill writes are `wordSize` bytes wide.
  FillForm(QWidget *parent, int wordSize);
  void accept() override;
  FillEntry entry;
  QLineEdit *fields[3];
  QCheckBox *hexBox;

private:
  QLabel *units_[3];
  int wordSize_;
};
