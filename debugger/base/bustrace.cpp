#include "debugger/base/bustrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debugger/base/heaps.h"

namespace {

// ---- Items ----

std::vector<ItemDesc> items;

char *CopyText(const char *text) { return text ? strdup(text) : nullptr; }

void FreeTexts(ItemDesc &item) {
  std::free(item.name);
  std::free(item.format);
  std::free(item.valueNames);
}

bool Valid(int32_t index) { return index >= 0 && index < static_cast<int32_t>(items.size()); }

// ---- Frames and events ----

// The frame cache is a doubly linked list ordered by frame number between two end markers.
struct FrameNode {
  FrameNode *prev, *next;
  int32_t number;
  int32_t capacity; // bytes of the buffer
  unsigned char *bytes;
};

// Events run from the highest frame number down to the lowest, between a head and a tail; among events of
// one frame the newer comes first.
struct EventNode {
  EventNode *prev, *next;
  int32_t sequence;
  int32_t frame;
  Frame value;
  // The layout of the event's item, copied so that the event outlives changes of the item list.
  int32_t offset, size, flags;
  uint32_t mask;
};

struct Database {
  mem_desc *heap = nullptr;
  FrameNode first{nullptr, nullptr, -1, 0, nullptr};
  FrameNode last{nullptr, nullptr, 2147483647, 0, nullptr};
  FrameNode *storePos = &first;
  FrameNode *readPos = &first;
  EventNode head{}, tail{};
  EventNode *eventPos = &head;
  int32_t sequence = 0;
  BA_FrameCountFct count = nullptr;
  BA_FrameLoadFct load = nullptr;
  BA_InstrStartFct instructionStart = nullptr;
  bool loading = false; // a load callback runs: nested requests do not call it again

  Database() { Empty(); }
  void Empty() {
    first.next = &last;
    last.prev = &first;
    storePos = readPos = &first;
    head.frame = 2147483647;
    tail.frame = -1;
    head.prev = tail.next = nullptr;
    head.next = &tail;
    tail.prev = &head;
    eventPos = &head;
    sequence = 0;
  }
};

Database db;

// Zeros for every missing frame, long enough for any item.
unsigned char emptyFrame[BA_MAX_FRAME_SIZE];

bool ValidFrame(int32_t number) { return number >= BA_FIRST_FRAME && number <= BA_LAST_FRAME; }

// From the position, the node with the number or, when there is none, the highest node below it.
FrameNode *Walk(FrameNode *node, int32_t number) {
  while (node->number < number)
    node = node->next;
  while (node->number > number)
    node = node->prev;
  return node;
}

// The first event, from the highest frame number down, whose frame is at or before the number.
EventNode *FirstAtOrBefore(EventNode *from, int32_t number) {
  EventNode *node = from;
  if (node->frame > number) {
    while (node->frame > number)
      node = node->next;
  } else {
    while (node->prev->frame <= number)
      node = node->prev;
  }
  return node;
}

// Puts the low `size` bytes of the value into the frame at the offset, in the item's byte order, writing
// only bits that no later event has set; each byte's mask goes into the coverage.
void Cover(unsigned char *frame, unsigned char *coverage, int32_t length, const EventNode &event) {
  for (int32_t i = 0; i < event.size; ++i) {
    int32_t at = event.offset + i;
    if (at >= length)
      break;
    int shift = (event.flags & BA_ITEM_BIG_ENDIAN) ? 8 * (event.size - 1 - i) : 8 * i;
    uint32_t value = event.size == 1 ? event.value.b8 : event.size == 2 ? event.value.b16 : event.value.b32;
    auto bits = static_cast<unsigned char>(event.mask >> shift);
    auto free = static_cast<unsigned char>(bits & ~coverage[at]);
    frame[at] = static_cast<unsigned char>(frame[at] | ((value >> shift) & free));
    coverage[at] |= bits;
  }
}

void PutBigEndian(unsigned char *at, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// ---- Menus ----

BAM_MenuFillFct menuFill = nullptr;
BAM_MenuCommandFct menuCommand = nullptr;
std::vector<HMENU> menus;

} // namespace

int BA_AddItem(const ItemDesc *item) {
  if (!item)
    return 0;
  bool sized = item->size == 0 || item->size == 1 || item->size == 2 || item->size == 4;
  if (!sized || item->offset < 0 || item->offset > BA_MAX_FRAME_SIZE - item->size)
    return 0;
  ItemDesc copy = *item;
  copy.name = CopyText(item->name);
  copy.format = CopyText(item->format);
  copy.valueNames = CopyText(item->valueNames);
  copy.userName[sizeof copy.userName - 1] = '\0';
  items.push_back(copy);
  return 1;
}

ItemDesc *BA_GetItem(int32_t index) { return Valid(index) ? &items[index] : nullptr; }

ItemDesc *BA_GetFormat() { return items.empty() ? nullptr : items.data(); }

int32_t BA_GetNumberItems() { return static_cast<int32_t>(items.size()); }

int32_t BA_GetItemIndex(const char *name) {
  if (!name)
    return -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].name && std::strcmp(items[i].name, name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

int BA_RemoveItem(int32_t index) {
  if (!Valid(index))
    return 0;
  FreeTexts(items[index]);
  items.erase(items.begin() + index);
  return 1;
}

void BA_RemoveAllItems() {
  for (ItemDesc &item : items)
    FreeTexts(item);
  items.clear();
  items.shrink_to_fit();
}

int32_t BA_GetSizeFrame() {
  int32_t size = 0;
  for (const ItemDesc &item : items)
    size = std::max(size, item.offset + item.size);
  return size;
}

void BA_InitDataBase(BA_FrameCountFct count, BA_FrameLoadFct load, BA_InstrStartFct instructionStart) {
  BA_FreeDataBase();
  db.heap = HEAP_Create(StdOutOfMemHandler, HEAP_DEFAULT_BLOCK_SIZE, 0);
  std::memset(emptyFrame, 0, sizeof emptyFrame);
  db.count = count;
  db.load = load;
  db.instructionStart = instructionStart;
}

void BA_FreeDataBase() {
  db.heap = HEAP_Release(db.heap);
  db.Empty();
  db.count = nullptr;
  db.load = nullptr;
  db.instructionStart = nullptr;
}

int32_t BA_GetNumberOfFrames() { return db.count ? db.count() : 0; }

int BA_AddFrame(int32_t number, const void *bytes, int32_t length) {
  if (!db.heap || !ValidFrame(number) || length < 0 || length > BA_MAX_FRAME_SIZE || (length > 0 && !bytes))
    return 0;
  // The buffer holds at least what the items reach, so that reading an item never leaves the frame.
  int32_t needed = std::max(length, BA_GetSizeFrame());
  FrameNode *node = Walk(db.storePos, number);
  if (node->number != number) {
    auto *fresh = static_cast<FrameNode *>(HEAP_Get(db.heap, sizeof(FrameNode)));
    if (!fresh)
      return 0;
    *fresh = FrameNode{node, node->next, number, 0, nullptr};
    node->next->prev = fresh;
    node->next = fresh;
    node = fresh;
  }
  if (node->capacity < needed) {
    auto *buffer = static_cast<unsigned char *>(HEAP_Get(db.heap, needed));
    if (!buffer && needed > 0) {
      db.storePos = node;
      return 0;
    }
    node->bytes = buffer;
    node->capacity = needed;
  }
  if (length > 0)
    std::memcpy(node->bytes, bytes, static_cast<size_t>(length));
  if (node->capacity > length)
    std::memset(node->bytes + length, 0, static_cast<size_t>(node->capacity - length));
  db.storePos = node;
  return 1;
}

const unsigned char *BA_GetFrameNumber(int32_t number) {
  if (!db.heap || !ValidFrame(number))
    return emptyFrame;
  FrameNode *node = Walk(db.readPos, number);
  db.readPos = node;
  if (node->number != number && db.load && !db.loading) {
    db.loading = true;
    db.load(number);
    db.loading = false;
    if (!db.heap) // the callback freed the database
      return emptyFrame;
    node = Walk(db.readPos, number);
    db.readPos = node;
  }
  return node->number == number && node->bytes ? node->bytes : emptyFrame;
}

int BA_IsInstrStartFrame(int32_t number) { return db.instructionStart ? db.instructionStart(number) : 0; }

unsigned char *BA_AllocateFrame(int32_t length) {
  if (!db.heap || length <= 0 || length > BA_MAX_FRAME_SIZE)
    return nullptr;
  auto *frame = static_cast<unsigned char *>(HEAP_Get(db.heap, length));
  if (frame)
    std::memset(frame, 0, static_cast<size_t>(length));
  return frame;
}

int BA_AddEvent(int32_t number, Frame value, const ItemDesc *item) {
  if (!db.heap || !item || !ValidFrame(number))
    return 0;
  auto *event = static_cast<EventNode *>(HEAP_Get(db.heap, sizeof(EventNode)));
  if (!event)
    return 0;
  // In before the first event at or before the frame: the newest of a frame comes first.
  EventNode *before = FirstAtOrBefore(db.eventPos, number);
  *event = EventNode{before->prev, before,     db.sequence++, number,    value,
                     item->offset, item->size, item->flags,   item->mask};
  before->prev->next = event;
  before->prev = event;
  db.eventPos = event;
  return 1;
}

const unsigned char *BA_GetFrame(int32_t number) {
  if (!db.heap || !ValidFrame(number))
    return emptyFrame;
  EventNode *start = FirstAtOrBefore(db.eventPos, number);
  if (start == &db.tail)
    return emptyFrame;
  int32_t length = std::max<int32_t>(8, BA_GetSizeFrame());
  unsigned char *frame = BA_AllocateFrame(length);
  unsigned char *coverage = BA_AllocateFrame(length);
  if (!frame || !coverage)
    return emptyFrame;
  PutBigEndian(frame, start->sequence);
  PutBigEndian(frame + 4, start->frame);
  std::memset(coverage, 0xFF, 8);
  int32_t covered = 8;
  for (EventNode *event = start; event != &db.tail && covered < length; event = event->next) {
    Cover(frame, coverage, length, *event);
    while (covered < length && coverage[covered] == 0xFF)
      ++covered;
  }
  return frame;
}

void BAM_InstallTargetProcs(BAM_MenuFillFct fill, BAM_MenuCommandFct command) {
  menuFill = fill;
  menuCommand = command;
}

void BAM_InstallMenu(HMENU menu) {
  if (!menu || menus.size() >= BAM_MAX_MENUS)
    return;
  menus.push_back(menu);
  if (menuFill)
    menuFill(menu);
}

void BAM_RemoveMenu(HMENU menu) {
  auto it = std::find(menus.begin(), menus.end(), menu);
  if (it != menus.end())
    menus.erase(it);
}

void BAM_EnumerateMenus(void (*function)(HMENU menu)) {
  if (!function)
    return;
  std::vector<HMENU> registered = menus; // the function may register or remove menus
  for (HMENU menu : registered)
    function(menu);
}

void BAM_AppendMenu(uint32_t flags, uint32_t id, const char *text) {
  for (HMENU menu : menus)
    menu->Append(flags, id, text ? text : "");
}

int32_t BAM_MenuSelected(uint32_t id, int32_t data) { return menuCommand ? menuCommand(id, data) : -1; }
