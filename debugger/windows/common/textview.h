// The text document (one line store) and the text view that paints it with proportional character
// widths, scrolls it by rows and columns, keeps the selection and the marked range, selects with the
// mouse, searches and copies. The source and command windows derive from these.
#pragma once

#include <memory>
#include <string>

#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/textstore.h"

class QScrollBar;

class CTextDoc {
public:
  CTextDoc() = default;
  virtual ~CTextDoc() = default;
  // 1 loaded; 0 for a null path or a file that cannot be opened.
  virtual int LoadFile(const char *path);
  void SetDefaultAttributes(const TextAttributes &attributes) { store_.SetDefaultAttributes(attributes); }
  CTextStore &Store() { return store_; }

  std::string fileName; // at most 1023 characters
  int fileHandle = -1;
  bool modified = false;

private:
  CTextStore store_;
};

// A highlighted range in character positions (line ends not counted).
struct TextRange {
  bool set = false;
  int start = 0;
  int end = 0;
};

class CTextView : public CTervalaView {
public:
  explicit CTextView(QWidget *parent);
  void SetDocument(CTextDoc *document) { document_ = document; }
  CTextDoc *Document() const { return document_; }
  CTextStore *Store() const { return document_ ? &document_->Store() : nullptr; }

  virtual int MapSourcePosition(ElementList *list, int line, int column, int *row, int *displayColumn,
                                int unfold, int *unfolded, int useCache) {
    return 0;
  }
  virtual void SetTopRow(int row) { topRow_ = row; }
  virtual void SetHasSelection(int flag) { hasSelection_ = flag != 0; }

  int CanScrollHorizontally() override { return VisibleColumns() < longestRow_; }
  int CanScrollVertically() override;
  int BeginDrag(int x, int y, int *offers) override { return mouseDownInside_ ? 1 : 0; }
  void OnScroll(int bar, int code, int position) override;
  bool OnCommand(uint32_t id) override;
  int UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) override;
  void OnUpdate(int hint) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  void LButtonDown(int x, int y) override;
  void LButtonUp(int x, int y, QPoint global) override;
  void LButtonDblClk(int x, int y) override;
  void MouseMove(int x, int y, QPoint global) override;
  int ClientWidth() const override;
  // Printing: every row from the first, page by page.
  int PrintPageCount(int width, int height) override;
  void PrintPage(TextPainter &painter, int page, int width, int height) override;
  int PrintRows(int height) const;

  // Highlights in character positions.
  void Select(int start, int end);
  void Mark(int start, int end);
  void ClearSelection();
  void ClearMarked();
  const TextRange &Selection() const { return selection_; }
  const TextRange &Marked() const { return marked_; }
  bool HasSelection() const { return hasSelection_; }
  std::string SelectedText();
  // Scrolls the character position into view.
  void ScrollIntoView(int position);
  // The character position under a client point; false outside the text rows.
  bool HitTest(int x, int y, int &position, int &row, int &column);
  // Recomputes the scroll ranges; `keepEnd` keeps the distance from the end.
  void RecomputeScroll(bool keepEnd = false);
  // Searches; a miss shows "'<text>' not found". Every search is recorded. The match position or -1.
  int Find(const char *text, int length, bool forward, bool matchCase, bool wholeWord, bool wrap);
  // Copies the selection to the clipboard with a newline at each row end.
  void Copy();

  int TopRow() const { return topRow_; }
  int FirstColumn() const { return firstColumn_; }
  int VisibleRows() const;
  int VisibleColumns() const;
  int LongestRow() const { return longestRow_; }
  FindState &Finder() { return find_; }
  // The x of a column of a row, in client pixels.
  int XOfColumn(int row, int column);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void UpdateScrollBar();
  // Paints one row at y.
  void PaintRow(TextPainter &painter, int row, int y);

  CTextDoc *document_ = nullptr;
  int topRow_ = 0;
  int firstColumn_ = 0;
  int longestRow_ = 0;
  int knownRows_ = 0; // the rows at the last recomputing of the scroll ranges
  bool hasSelection_ = false;
  TextRange selection_;
  TextRange marked_;
  int anchor_ = 0;
  bool mouseDownInside_ = false;
  bool selecting_ = false;
  bool doubleClicked_ = false;
  FindState find_;
  QScrollBar *vbar_ = nullptr;
  QScrollBar *hbar_ = nullptr;
};
