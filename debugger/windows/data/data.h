// data.wnd: the variables of the module or procedure the program stopped in, or the user's expressions,
// with their values in a chosen format.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <vector>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "debugger/windows/common/listview.h"
#include "debugger/windows/common/rateform.h"
#include "debugger/windows/common/viewprint.h"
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
  ID_DATA_OPEN_MODULE = 449,
  ID_DATA_AUTOMATIC = 450,
  ID_DATA_PERIODICAL = 451,
  ID_DATA_FROZEN = 452,
  ID_DATA_USER = 453,
  ID_DATA_ADD_EXPRESSION = 454,
  ID_DATA_DELETE_EXPRESSION = 455,
  ID_DATA_EDIT_EXPRESSION = 456,
};

class CDatawinView;
class QMenu;
class QScrollBar;

class CDatawinDoc : public CListDoc {
public:
  CDatawinDoc();
  DataModel *Data() const { return static_cast<DataModel *>(Model()); }
  void SetFormat(int format);
  void SetMode(int mode);
  // Ignored unless the mode is automatic.
  void SetScope(int scope);
  // A new level listing the members of a structured or string line of the top list (wherever it stands in
  // the list); false for other lines.
  // `log` records the command that replays it (for the menu's actions: a typed command is recorded as
  // typed).
  bool ZoomIn(DataLine *line, bool log);
  // One zoom level out; false on the top level.
  bool ZoomOut(bool log);
  void SetRefreshPeriod(int milliseconds, bool log);
  void LeaveZoomLevels();
  // Each remembers how the list was chosen, so that a change of scope can choose again.
  int ShowByAddress(uint32_t address);
  int ShowByName(const char *name, int procedureFlag);
  int ShowByFrame(int level);
  // The scope, format and mode marks of the menu and the heading fields.
  void RefreshMarks();
  void Reset();
  // The window's menu commands, each recorded as the command that replays it.
  bool OnCommand(uint32_t id);
  // Unfolds or folds the line at a row.
  int ToggleFold(int row);

  // Refreshes the values unless the list is frozen.
  void RefreshValues();
  // The periodic refresh: in periodical mode, once the refresh period has passed since the last one.
  void Tick();

  // How the shown list was chosen last.
  bool shownByAddress = true, shownByFrame = false;
  uint32_t address = 0;
  int level = 0;
  int procedureFlag = 0;
  std::string name; // at most 127 characters

  int refreshMs = 1000;
  // The first periodic refresh comes one period after the document was made.
  int64_t lastRefreshMs = 0;
  // Milliseconds of a steady clock; tests put their own clock here.
  std::function<int64_t()> clock;
  int64_t Now() const;
  CDatawinView *view = nullptr;
  CHeadLineView *headLine = nullptr;
};

class CDatawinView;

// The in-place value editor over a value cell: Enter writes, Tab writes and moves on to the next scalar
// line, Escape discards.
class DataValueEdit : public QLineEdit {
public:
  explicit DataValueEdit(CDatawinView *view);
  int row = -1;

protected:
  bool event(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  CDatawinView *view_;
};

// The Edit Expression dialog (212): one field (211) of at most 512 characters.
class ExpressionForm : public QDialog {
public:
  ExpressionForm(QWidget *parent, const std::string &text);
  std::string Text() const;
  QLineEdit *edit;
};

class CDatawinView : public CMyListView {
public:
  explicit CDatawinView(QWidget *parent);
  ~CDatawinView() override;
  CDatawinDoc *Doc() const { return static_cast<CDatawinDoc *>(Document()); }
  DataModel *Data() const { return Doc() ? Doc()->Data() : nullptr; }
  CHeadLineView *HeadLine() const { return headLine_; }

  void ClearLineStatus() override;
  void UpdateSelectionStatus() override;
  void ShowLineStatus(int row) override;
  bool OnCommand(uint32_t id) override;
  void OnUpdate(int hint) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  void OnScroll(int bar, int code, int position) override;
  int CanScrollHorizontally() override { return hbarShown_ ? 1 : 0; }
  int GetLineArgument(int row, int request, int32_t *arg) override;
  int PrepareContextMenu(int x, int y, HMENU *menu) override;
  void ReleaseContextMenu(HMENU *menu) override;
  int BeginDrag(int x, int y, int *offers) override;
  int AcceptDrop(int x, int y, int *offers, int *chosen) override;
  void DropOnView(CTervalaView *target, int x0, int y0, int x, int y) override;
  void OnKeyClick(unsigned key, int x, int y) override;
  void LButtonDown(int x, int y) override;
  void LButtonDblClk(int x, int y) override;
  void RButtonDown(int x, int y) override;
  void ContextMenuBuilt(const MenuModel &popup) override;
  void KeyDown(unsigned key, bool ctrl) override;
  void UpdateRows(int firstRow, int secondRow) override;
  int UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) override;
  void OnActivateView(bool active);

  // The value editor over the value cell of a row.
  void OpenEditor(int row);
  void HideEditor();
  // Writes the editor's text (nothing written: the editor stays open); with `next` it moves on to the
  // next scalar line.
  void EditorWrite(bool next);
  DataValueEdit *Editor() const { return editor_; }
  bool EditorShown() const { return editorShown_; }

  // The expression dialogs and actions of the context menu.
  void AddExpressionDialog();
  void EditExpressionDialog(int row);
  void DeleteExpression(int row);
  void OpenModuleDialog();
  void RateDialog();

  // Printing: the rows of the list, page by page, as the window paints them.
  void PrintPage(TextPainter &painter, int page, int width, int height) override;
  void PrepareToPrint() override { HideEditor(); }

  // The first popup's entries of the last context menu, as it was shown (ids, 0 for a separator).
  const std::vector<uint32_t> &ContextEntries() const { return contextEntries_; }
  int ContextLine() const { return contextLine_; }
  int HorizontalPosition() const { return hpos_; }
  bool HorizontalBarShown() const { return hbarShown_; }
  int WidestLine() const { return widestLine_; }
  // A hinted update repaints only its rows while the deepest unfolded level is at most this.
  int DeepUpdateLimit() const { return deepUpdateLimit_; }
  void SetDeepUpdateLimit(int limit) { deepUpdateLimit_ = limit; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // Whether the point lies in the value cell of its row.
  bool InValueCell(int x, int y);
  void EvaluateHorizontalBar();
  // Makes the selected line a shown row; its row, or -1 without a selection.
  int SelectedRowShown();
  void SelectRow(int row);
  // Lines were added or removed: the scroll range follows and all is repainted.
  void LinesChanged();

  void PlaceHorizontalBar();
  // The rows a printed page holds.

  DataValueEdit *editor_ = nullptr;
  bool editorShown_ = false;
  int deepUpdateLimit_ = 3;
  QScrollBar *hbar_ = nullptr;
  int widestLine_ = 0;
  bool hbarShown_ = false, hbarPending_ = true;
  int hpos_ = 0;
  int contextLine_ = -1;
  int popupLength_ = 8;
  std::vector<uint32_t> contextEntries_;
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
