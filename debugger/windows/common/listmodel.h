// The list model shared by the data, procedure and module windows: a doubly linked list of lines with a
// cursor (current), a selected line and a top line (the first row shown). Each window derives its own
// model and node classes; the view paints the model through DrawLine.
#pragma once

#include <string>

#include "debugger/windows/common/textpainter.h"

class SymbolTable;
class CMyListView;

struct ListRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct ListNode {
  ListNode() = default;
  explicit ListNode(std::string text) : name(std::move(text)) {}
  virtual ~ListNode() = default;
  std::string name;
  bool selected = false;
  ListNode *next = nullptr;
  ListNode *previous = nullptr;
};

class ListModel {
public:
  ListModel() = default;
  ListModel(const ListModel &) = delete;
  ListModel &operator=(const ListModel &) = delete;
  virtual ~ListModel();

  // Deletes every node; every pointer null, count 0.
  virtual void Clear();
  virtual ListNode *Current() { return current_; }
  // 0 for an empty list; otherwise current becomes the node `line` positions after the top (null past the
  // last node) and 1.
  virtual int GoTo(int line);
  // From the current node forward, the first node whose name equals the text; whether one was found.
  virtual int FindName(const char *text);
  // GoTo of the line, then that node (the last one when the line runs past the end) becomes the selected
  // one; null for an empty list.
  virtual ListNode *Select(int line);
  // 1 when the selected node's flag was set and is now cleared.
  virtual int Deselect();
  virtual void OnModelCreated() {}
  virtual int DrawLine(int y, TextPainter &painter, int width, int nameWidth, int levelHint, CMyListView *view) {
    return 0;
  }
  virtual void GetValueRect(ListRect *rect, int rowHeight, int columnWidth, int y) {}
  virtual int WriteValue(CMyListView *view, const char *text, int line, int a, int b, int c) { return 0; }
  virtual int ToggleExpand(SymbolTable *table, int line) { return 0; }
  virtual void GetFoldRect(int line, ListRect *rect, int rowHeight) {
    if (rect)
      *rect = ListRect();
  }

  // The cursor.
  void GoFirst() { current_ = first_; }
  void GoLast() { current_ = last_; }
  void GoTop() { current_ = top_; }
  void SetTop() { top_ = current_; }
  void GoSelected() { current_ = selected_; }
  void Next() {
    if (current_)
      current_ = current_->next;
  }
  int Previous();

  bool IsEmpty() const { return first_ == nullptr; }
  int Count() const { return count_; }
  // Nodes from the first up to the current one; the count when current is null.
  int CurrentIndex() const { return IndexOf(current_); }
  int IndexOf(const ListNode *node) const;
  int TopIndex() const { return IndexOf(top_); }
  std::string CurrentName() const { return current_ ? current_->name : std::string(); }
  int CurrentSelected() const { return current_ && current_->selected ? 1 : 0; }

  // The node becomes the last (and the model's selected pointer, without its flag); the model owns it.
  void Append(ListNode *node);
  // After the line `n` counted from the top; n below 0 before the first node. The node becomes current.
  void InsertAfter(int n, ListNode *node);
  // Moves every node of `other` in after the line `n` counted from the top; `other` is left empty.
  void Splice(ListModel &other, int n);
  // Deletes the current node; current, top and selected move to the node before it (the new first node
  // when the first was removed). A list of one node is cleared. 0 when there was nothing to remove.
  int RemoveCurrent();

  // Scrolling: each moves the top and answers 0 when it cannot.
  int LineUp();
  int LineDown();
  // Up to n lines; n is set to the lines moved.
  int LinesUp(int &n);
  int LinesDown(int &n);
  int TopToIndex(int index);
  int TopToFirst();
  int TopToLast();

  ListNode *First() const { return first_; }
  ListNode *Last() const { return last_; }
  ListNode *Top() const { return top_; }
  ListNode *Selected() const { return selected_; }

  // Filled by the view before each paint.
  FontMetricsInfo metrics;

protected:
  ListNode *NodeFromTop(int line) const;

  ListNode *first_ = nullptr;
  ListNode *current_ = nullptr;
  ListNode *last_ = nullptr;
  ListNode *selected_ = nullptr;
  ListNode *top_ = nullptr;
  int count_ = 0;
};

// The scroll arithmetic of the list view: the bar's range is the count, at most 30000, and positions
// are scaled by range / count.
constexpr int kListMaxRange = 30000;
int ListScrollRange(int count);
// The row a thumb position stands for.
int ListThumbRow(int position, int count, int range);
// The bar position of the top index.
double ListPosition(int topIndex, int count, int range);
