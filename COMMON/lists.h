// The generic list of the common services: a ring of nodes with a cursor. Items are untyped pointers
// owned by the caller. Heads and nodes belong to the list module and are freed at every module reset.
#pragma once

struct ComList;
struct ComListNode;

// Item callback: (item, data); LIST_ForEach stops at an answer of 0.
using ListItemFn = int (*)(void *item, void *data);
// Sorted insertion: non-zero when `existing` must stay before `added`.
using ListCompareFn = int (*)(void *existing, void *added);

void LIST_Init();
void LIST_Exit();

ComList *LIST_Create();
// Calls `fn` with each item and 0 unless fn is ReturnOne (items kept); frees the list; list = nullptr.
void LIST_Destroy(ComList *&list, ListItemFn fn);

void LIST_InsertFirst(ComList *list, void *item);
void LIST_Append(ComList *list, void *item);
// mode 0 front, 1 tail, 2 after the cursor, 3 sorted; others do nothing.
void LIST_Insert(ComList *list, int mode, ListCompareFn compare, void *item);
void LIST_InsertSorted(ComList *list, ListCompareFn compare, void *item);
void LIST_Remove(ComList *list, void *item);
int LIST_Contains(ComList *list, void *item);

void *LIST_First(ComList *list);
void *LIST_Next(ComList *list);
void *LIST_Last(ComList *list);
void *LIST_Prev(ComList *list);
ComListNode *LIST_GetPosition(ComList *list, void **item);
int LIST_IsEmpty(ComList *list);
int LIST_Count(ComList *list);
void LIST_DeleteCurrent(ComList *list);

// Walks from `start` (nullptr: from the front) once round the ring; returns the item where the callback
// answered 0 (nullptr when it was deleted meanwhile, or when the walk ran to its end). `stopNode`
// receives the node where it stopped when not null.
void *LIST_ForEach(ComList *list, ListItemFn fn, ComListNode *start, void *data,
                   ComListNode **stopNode = nullptr);

// Answers 1: the keep-items marker of LIST_Destroy.
int ReturnOne(void *item, void *data);
