#include "debugger/windows/common/listmodel.h"

#include <cstdint>
#include <cstring>

ListModel::~ListModel() { Clear(); }

void ListModel::Clear() {
  ListNode *node = first_;
  while (node) {
    ListNode *next = node->next;
    delete node;
    node = next;
  }
  first_ = current_ = last_ = selected_ = top_ = nullptr;
  count_ = 0;
}

ListNode *ListModel::NodeFromTop(int line) const {
  ListNode *node = top_;
  for (int i = 0; node && i < line; ++i)
    node = node->next;
  return line < 0 ? nullptr : node;
}

int ListModel::GoTo(int line) {
  if (IsEmpty())
    return 0;
  current_ = NodeFromTop(line);
  return 1;
}

int ListModel::FindName(const char *text) {
  const char *wanted = text ? text : "";
  while (current_ && current_->name != wanted)
    current_ = current_->next;
  return current_ ? 1 : 0;
}

ListNode *ListModel::Select(int line) {
  if (!GoTo(line))
    return nullptr;
  if (selected_)
    selected_->selected = false;
  selected_ = current_ ? current_ : last_;
  selected_->selected = true;
  return selected_;
}

int ListModel::Deselect() {
  if (IsEmpty() || !selected_ || !selected_->selected)
    return 0;
  selected_->selected = false;
  return 1;
}

int ListModel::Previous() {
  if (!current_ || current_ == first_)
    return 0;
  current_ = current_->previous;
  return 1;
}

int ListModel::IndexOf(const ListNode *node) const {
  int index = 0;
  for (const ListNode *n = first_; n && n != node; n = n->next)
    ++index;
  return index;
}

void ListModel::Append(ListNode *node) {
  node->next = nullptr;
  node->previous = last_;
  if (last_)
    last_->next = node;
  else
    first_ = current_ = top_ = node;
  last_ = node;
  selected_ = node;
  ++count_;
}

void ListModel::InsertAfter(int n, ListNode *node) {
  if (IsEmpty() || (n >= 0 && (!NodeFromTop(n) || NodeFromTop(n) == last_))) {
    Append(node);
    current_ = node;
    return;
  }
  if (n < 0) {
    node->previous = nullptr;
    node->next = first_;
    first_->previous = node;
    if (top_ == first_)
      top_ = node;
    first_ = node;
  } else {
    ListNode *after = NodeFromTop(n);
    node->previous = after;
    node->next = after->next;
    after->next->previous = node;
    after->next = node;
  }
  current_ = node;
  ++count_;
}

void ListModel::Splice(ListModel &other, int n) {
  if (other.IsEmpty())
    return;
  ListNode *head = other.first_, *tail = other.last_;
  int added = other.count_;
  other.first_ = other.current_ = other.last_ = other.selected_ = other.top_ = nullptr;
  other.count_ = 0;
  if (IsEmpty()) {
    first_ = current_ = top_ = head;
    last_ = tail;
  } else if (n < 0) {
    tail->next = first_;
    first_->previous = tail;
    head->previous = nullptr;
    if (top_ == first_)
      top_ = head;
    first_ = head;
  } else {
    ListNode *after = NodeFromTop(n);
    if (!after)
      after = last_;
    head->previous = after;
    tail->next = after->next;
    if (after->next)
      after->next->previous = tail;
    else
      last_ = tail;
    after->next = head;
  }
  count_ += added;
}

int ListModel::RemoveCurrent() {
  if (count_ <= 1) {
    int had = count_;
    Clear();
    return had;
  }
  if (!current_)
    return 0;
  ListNode *gone = current_;
  ListNode *stay = gone->previous ? gone->previous : gone->next;
  if (gone->previous)
    gone->previous->next = gone->next;
  else
    first_ = gone->next;
  if (gone->next)
    gone->next->previous = gone->previous;
  else
    last_ = gone->previous;
  if (top_ == gone)
    top_ = stay;
  if (selected_ == gone)
    selected_ = stay;
  current_ = stay;
  delete gone;
  --count_;
  return 1;
}

int ListModel::LineUp() {
  if (!top_ || top_ == first_)
    return 0;
  top_ = top_->previous;
  return 1;
}

int ListModel::LineDown() {
  if (!top_ || top_ == last_)
    return 0;
  top_ = top_->next;
  return 1;
}

int ListModel::LinesUp(int &n) {
  int moved = 0;
  while (moved < n && LineUp())
    ++moved;
  n = moved;
  return moved ? 1 : 0;
}

int ListModel::LinesDown(int &n) {
  int moved = 0;
  while (moved < n && LineDown())
    ++moved;
  n = moved;
  return moved ? 1 : 0;
}

int ListModel::TopToIndex(int index) {
  if (index < 0 || index >= count_)
    return 0;
  ListNode *node = first_;
  for (int i = 0; i < index; ++i)
    node = node->next;
  top_ = node;
  return 1;
}

int ListModel::TopToFirst() {
  if (!first_)
    return 0;
  top_ = first_;
  return 1;
}

int ListModel::TopToLast() {
  if (!last_)
    return 0;
  top_ = last_;
  return 1;
}

int ListScrollRange(int count) { return count < 0 ? 0 : (count > kListMaxRange ? kListMaxRange : count); }

int ListThumbRow(int position, int count, int range) {
  if (range <= 0)
    return -1;
  int row = static_cast<int>(static_cast<int64_t>(position) * count / range);
  if (position == range)
    --row;
  return row;
}

double ListPosition(int topIndex, int count, int range) {
  return static_cast<double>(topIndex) * range / (count == 0 ? -1 : count);
}
