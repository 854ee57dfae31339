/*
 * Keeps singly linked lists of opaque item pointers, which it stores but does not free. Each list
 * carries one cursor shared by the stepping functions, sorted insertion, deletion and the callback
 * walk, so one call decides where the next begins. Deleting at the cursor during a callback walk
 * only marks the node; the walk unlinks marked nodes when it ends. LIST_Init invalidates every
 * list and node handed out before it, since they live in stores common to all lists.
 */
#include "COMMON/lists.h"

#include <deque>
#include <vector>

// Nodes form a ring through a sentinel: sentinel, first, ..., tail, sentinel. Heads and nodes are kept in
// the module's stores and recycled through free lists; LIST_Exit drops them all.

struct ComListNode {
  ComListNode *next = nullptr;
  bool deleted = false;
  void *item = nullptr;
};

struct ComList {
  ComListNode *cursor = nullptr;
  ComListNode *tail = nullptr;
  ComListNode *sentinel = nullptr;
  bool walking = false;
  bool deletionPending = false;
};

namespace {
// A deque, because growing at the end leaves existing elements in place and nodes are linked by
// address.
std::deque<ComListNode> nodeStore;
std::deque<ComList> headStore;
std::vector<ComListNode *> freeNodes;
std::vector<ComList *> freeHeads;

ComListNode *NewNode(void *item) {
  ComListNode *n;
  if (!freeNodes.empty()) {
    n = freeNodes.back();
    freeNodes.pop_back();
  } else {
    nodeStore.emplace_back();
    n = &nodeStore.back();
  }
  *n = ComListNode{};
  n->item = item;
  return n;
}

// Nodes have no back link, so this walks from the front. The node must be in the ring or the loop
// never ends; for the sentinel the answer is the tail.
ComListNode *Before(ComList *list, ComListNode *node) {
  ComListNode *p = list->sentinel;
  while (p->next != node)
    p = p->next;
  return p;
}

void InsertAfter(ComList *list, ComListNode *at, ComListNode *node) {
  node->next = at->next;
  at->next = node;
  if (list->tail == at)
    list->tail = node;
}

void Unlink(ComList *list, ComListNode *node) {
  ComListNode *prev = Before(list, node);
  prev->next = node->next;
  if (list->tail == node)
    list->tail = prev;
  // The cursor steps back so that it does not rest on a recycled node: with A, B, C and the cursor
  // on B, removing B leaves it on A, and LIST_Next then gives C.
  if (list->cursor == node)
    list->cursor = prev;
  freeNodes.push_back(node);
}
} // namespace

void LIST_Init() {
  nodeStore.clear();
  headStore.clear();
  freeNodes.clear();
  freeHeads.clear();
}

void LIST_Exit() { LIST_Init(); }

ComList *LIST_Create() {
  ComList *list;
  if (!freeHeads.empty()) {
    list = freeHeads.back();
    freeHeads.pop_back();
  } else {
    headStore.emplace_back();
    list = &headStore.back();
  }
  *list = ComList{};
  list->sentinel = NewNode(nullptr);
  list->sentinel->next = list->sentinel;
  list->tail = list->sentinel;
  list->cursor = list->sentinel;
  return list;
}

int ReturnOne(void *, void *) { return 1; }

void LIST_Destroy(ComList *&list, ListItemFn fn) {
  if (!list)
    return;
  ComListNode *n = list->sentinel->next;
  while (n != list->sentinel) {
    ComListNode *next = n->next;
    if (fn && fn != ReturnOne)
      fn(n->item, nullptr);
    freeNodes.push_back(n);
    n = next;
  }
  freeNodes.push_back(list->sentinel);
  freeHeads.push_back(list);
  list = nullptr;
}

void LIST_InsertFirst(ComList *list, void *item) {
  if (list)
    InsertAfter(list, list->sentinel, NewNode(item));
}

void LIST_Append(ComList *list, void *item) {
  if (list)
    InsertAfter(list, list->tail, NewNode(item));
}

// A nonzero compare(existing, item) keeps the existing item in front; the list must already be in
// that order. With 10, 20, 40, the cursor on 20 and a less-than compare, 30 starts from 20 and
// lands before 40, while 15 starts from the front and stops before 20.
void LIST_InsertSorted(ComList *list, ListCompareFn compare, void *item) {
  if (!list)
    return;
  ComListNode *start = list->sentinel;
  ComListNode *stop = nullptr; // the walk from the front stops at the cursor at the latest
  if (list->cursor != list->sentinel && compare(list->cursor->item, item))
    start = list->cursor;
  else if (list->cursor != list->sentinel)
    stop = list->cursor;
  ComListNode *at = start;
  while (at->next != list->sentinel && at->next != stop && compare(at->next->item, item))
    at = at->next;
  ComListNode *node = NewNode(item);
  InsertAfter(list, at, node);
  list->cursor = node;
}

void LIST_Insert(ComList *list, int mode, ListCompareFn compare, void *item) {
  if (!list)
    return;
  switch (mode) {
  case 0:
    LIST_InsertFirst(list, item);
    break;
  case 1:
    LIST_Append(list, item);
    break;
  case 2:
    // The cursor stays where it is, so repeated inserts end up in reverse order.
    InsertAfter(list, list->cursor, NewNode(item));
    break;
  case 3:
    LIST_InsertSorted(list, compare, item);
    break;
  default:
    break;
  }
}

void LIST_Remove(ComList *list, void *item) {
  if (!list)
    return;
  for (ComListNode *n = list->sentinel->next; n != list->sentinel; n = n->next) {
    if (n->item == item) {
      Unlink(list, n);
      return;
    }
  }
}

int LIST_Contains(ComList *list, void *item) {
  if (!list)
    return 0;
  for (ComListNode *n = list->sentinel->next; n != list->sentinel; n = n->next)
    if (n->item == item && !n->deleted)
      return 1;
  return 0;
}

void *LIST_First(ComList *list) {
  if (!list)
    return nullptr;
  // In an empty list this is the sentinel itself, whose null item becomes the answer.
  list->cursor = list->sentinel->next;
  return list->cursor->item;
}

void *LIST_Next(ComList *list) {
  if (!list)
    return nullptr;
  // Past the end the cursor stays on the sentinel, so further calls keep returning null instead of
  // wrapping to the first item.
  if (list->cursor != list->sentinel)
    list->cursor = list->cursor->next;
  return list->cursor->item;
}

void *LIST_Last(ComList *list) {
  if (!list)
    return nullptr;
  list->cursor = list->tail;
  return list->cursor->item;
}

void *LIST_Prev(ComList *list) {
  if (!list)
    return nullptr;
  // Without this test, stepping back from the sentinel would wrap round to the tail.
  if (list->cursor == list->sentinel->next || list->cursor == list->sentinel) {
    list->cursor = list->sentinel;
    return nullptr;
  }
  list->cursor = Before(list, list->cursor);
  return list->cursor->item;
}

ComListNode *LIST_GetPosition(ComList *list, void **item) {
  if (!list) {
    if (item)
      *item = nullptr;
    return nullptr;
  }
  if (item)
    *item = list->cursor->item;
  return list->cursor;
}

int LIST_IsEmpty(ComList *list) { return !list || list->sentinel->next == list->sentinel ? 1 : 0; }

int LIST_Count(ComList *list) {
  int count = 0;
  if (list)
    for (ComListNode *n = list->sentinel->next; n != list->sentinel; n = n->next)
      if (!n->deleted)
        ++count;
  return count;
}

void LIST_DeleteCurrent(ComList *list) {
  if (!list || list->cursor == list->sentinel)
    return;
  if (list->walking) {
    // The walk steps on from this node and ends on meeting its starting node again, so neither may
    // leave the ring yet.
    list->cursor->deleted = true;
    list->deletionPending = true;
    return;
  }
  Unlink(list, list->cursor);
}

// Goes once round the ring from `start`, passing over the sentinel to the items before it, until
// fn returns 0; with A, B, C and a start at B the order is B, C, A. A full round answers null.
void *LIST_ForEach(ComList *list, ListItemFn fn, ComListNode *start, void *data, ComListNode **stopNode) {
  if (stopNode)
    *stopNode = nullptr;
  if (!list)
    return nullptr;
  ComListNode *begin = start ? start : list->sentinel;
  list->cursor = begin;
  list->walking = true;
  ComListNode *stoppedAt = nullptr;
  do {
    if (list->cursor != list->sentinel && !list->cursor->deleted) {
      if (fn(list->cursor->item, data) == 0) {
        stoppedAt = list->cursor;
        break;
      }
    }
    list->cursor = list->cursor->next;
  } while (list->cursor != begin);
  // Settled before the sweep below recycles marked nodes, so a node that fn deleted as it stopped
  // the walk is not handed out.
  void *answer = nullptr;
  if (stoppedAt) {
    answer = stoppedAt->deleted ? nullptr : stoppedAt->item;
    if (stopNode)
      *stopNode = stoppedAt->deleted ? nullptr : stoppedAt;
  }
  list->walking = false;
  if (list->deletionPending) {
    list->deletionPending = false;
    for (ComListNode *n = list->sentinel->next; n != list->sentinel;) {
      ComListNode *next = n->next;
      if (n->deleted)
        Unlink(list, n);
      n = next;
    }
  }
  return answer;
}
