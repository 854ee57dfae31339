// The list document (a stack of list models, the top one shown) and the list view that paints the top
// model's lines, scrolls them, keeps a selected line and starts drags from it. The data, procedure and
// module windows derive their documents and views from these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "debugger/windows/common/listmodel.h"
#include "debugger/windows/common/tervalaview.h"

class QScrollBar;

class CListDoc {
public:
  CListDoc() = default;
  CListDoc(const CListDoc &) = delete;
  CListDoc &operator=(const CListDoc &) = delete;
  virtual ~CListDoc();

  struct Entry {
    std::unique_ptr<ListModel> model;
    Entry *next = nullptr;
  };
  // An empty entry on top; the caller puts its model into it.
  Entry *Push();
  // Only when an entry lies below the top; the popped entry and its model are deleted. Whether popped.
  bool Pop();
  ListModel *Model() const { return stack_ ? stack_->model.get() : nullptr; }
  Entry *Stack() const { return stack_; }

  void SetMenu(HMENU menu) { menu_ = menu; }
  HMENU Menu() const { return menu_; }
  void SetComponent(Component *component) { component_ = component; }
  Component *GetComponent() const { return component_; }
  void SetSymbolTable(SymbolTable *table) { symbols_ = table; }
  SymbolTable *GetSymbolTable() const { return symbols_; }
  static void CheckMenu(HMENU menu, uint32_t id, bool checked);
  bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

protected:
  SymbolTable *symbols_ = nullptr;
  HMENU menu_ = nullptr;
  Component *component_ = nullptr;
  Entry *stack_ = nullptr;
  bool modified_ = false;
};

// The plain line of a list: the node's name at x = 1 on its background from x = 1 to the list width, in
// the view's colours, inverted while the node is selected.
int ListDrawNameLine(TextPainter &painter, const ListNode &node, int y, int width,
                     const FontMetricsInfo &metrics, const CTervalaView *view);

class CMyListView : public CTervalaView {
public:
  explicit CMyListView(QWidget *parent);

  void SetDocument(CListDoc *document) { document_ = document; }
  CListDoc *Document() const { return document_; }
  ListModel *Model() const { return document_ ? document_->Model() : nullptr; }

  virtual void UpdateSelectionStatus() {}
  virtual void ShowLineStatus(int line) {}
  virtual void ClearLineStatus() {}
  virtual void DropOnView(CTervalaView *target, int x0, int y0, int x, int y) {}

  void OnDrop(int request, CTervalaView *target, int x0, int y0, int x, int y) override {
    DropOnView(target, x0, y0, x, y);
  }
  int BeginDrag(int x, int y, int *offers) override;
  int CanScrollVertically() override { return barShown_ ? 1 : 0; }
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  void OnUpdate(int hint) override;
  // The update with the two rows to repaint (the hint of a selection change); views may repaint more.
  virtual void UpdateRows(int firstRow, int secondRow);
  void OnInitialUpdate();
  // Activation off loses the selection.
  void OnActivateView(bool active);
  void OnScroll(int bar, int code, int position) override;
  void LButtonDown(int x, int y) override;
  void LButtonUp(int x, int y, QPoint global) override;
  int ClientWidth() const override;
  // Printing: the lines from the first, page by page.
  int PrintPageCount(int width, int height) override;
  void PrintPage(TextPainter &painter, int page, int width, int height) override;
  // The lines of a printed page.
  int PrintRows(int height) const { return std::max(1, (height - topMargin_) / std::max(1, listRowHeight_)); }

  // Heading fields of `widthChars` characters each (nothing without a heading line or a count).
  void DefineHeadingFields(CHeadLineView *headLine, int count, const int *widthChars, const int *fixed);
  void SetSymbolTable(SymbolTable *table) { symbols_ = table; }
  void RepaintRow(int row);
  void RepaintAfterDeletion();
  void UpdateScrollBar();
  int RowOf(int y) const { return (y - topMargin_) / listRowHeight_; }

  int ListRowHeight() const { return listRowHeight_; }
  int ListWidth() const { return listWidth_; }
  int SelectedLine() const { return selectedLine_; }
  int Range() const { return range_; }
  double Position() const { return position_; }
  bool BarShown() const { return barShown_; }
  int Bottom() const { return bottom_; }
  const ListRect &PaintedRect() const { return painted_; }
  bool ClickedOnSelected() const { return clickedOnSelected_; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void ComputeRange();
  void SetBarPosition();

  CListDoc *document_ = nullptr;
  int listRowHeight_ = 12;
  int listWidth_ = 0;
  int columnWidth_ = 0;
  int selectedLine_ = 0;
  int pressX_ = 0, pressY_ = 0;
  SymbolTable *symbols_ = nullptr;
  double position_ = 0;
  int range_ = 0;
  int bottom_ = 0;
  ListRect listRect_;
  ListRect painted_;
  int nameWidthHint_ = 0, levelHint_ = 0;
  bool clickedOnSelected_ = false;
  bool barShown_ = false;
  QScrollBar *vbar_ = nullptr;
};
