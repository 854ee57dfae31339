/*
 * Builds chains of address annotations in an arena, moves them to and from the file layer, and
 * finds the tile that covers an offset. An element and its tiles share one arena piece of fixed
 * size, so the room is summed with GOI_TileRoom before GOI_Elem_NEW, and GOI_Elem_AddTile then
 * packs the tiles into it. Loading goes the same way once an element has been read into temporary
 * memory. The current list and base address are globals that callers swap in and out.
 */
#include "debugger/base/elements.h"

#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/files.h"

GOI_Elem *GOI_curr_elem = nullptr;
uint16_t GOI_curr_addr = 0;

namespace {

constexpr int32_t kAlign = 8; // tiles hold pointers
constexpr int32_t kMaxBits = 0x40000;

int32_t Round(int32_t n, int32_t to) { return (n + to - 1) / to * to; }

// Bytes of extra data after the tile's fixed part; -1 when the kind cannot hold such a tile.
int32_t ExtraBytes(int kind, uint16_t type, int32_t value, const char *name) {
  if (type == 0)
    return 0;
  switch (kind) {
  case GOI_KIND_NUMBER:
  case GOI_KIND_DATA:
    return 0;
  case GOI_KIND_NAMED:
    if (type == 2)
      return 2;
    // Names are cut at GOI_NAME_MAX characters; the one more byte is the closing zero, so "abc"
    // takes 4 and a null name 1.
    if (type == 3)
      return int32_t(strnlen(name ? name : "", GOI_NAME_MAX)) + 1;
    return 0;
  case GOI_KIND_BITMAP:
    // A part of a byte counts whole: 10 bits take (10 + 7) / 8 = 2 bytes. Testing the range first
    // keeps the sum from overflowing.
    return value >= 0 && value <= kMaxBits ? (value + 7) / 8 : -1;
  default:
    return -1; // kind 0 carries type 0 only
  }
}

// The tile's length in the stream's size field: the fixed 32-bit record of the file format (12 bytes for a
// tile of type 0, 16 with a value) and its extra data, on 4-byte boundaries.
int32_t StreamRoom(int kind, const GOI_Tile *t) {
  if (t->type == 0)
    return 12;
  if (kind == GOI_KIND_NAMED && t->type == 2)
    return 20;
  // ExtraBytes reads the name only for named tiles. The name "abc" makes 16 + 4 = 20; a bitmap of
  // 40 bits makes 16 + 5, rounded to 24.
  return Round(16 + ExtraBytes(kind, t->type, t->value, GOI_TileName(t)), 4);
}

// Largest element an arena piece holds.
constexpr int32_t kMaxRoom = HEAP_MAX_PIECE - int32_t(sizeof(GOI_Elem)) - 64;

struct LoadedTile {
  int16_t start;
  uint16_t type;
  int32_t value;
  int16_t number;
  std::string name;
  std::vector<unsigned char> bitmap;
};

// Reads one element's tiles; false at damaged data (a position past the element's end or the stream's).
bool ReadTiles(int h, int kind, int32_t count, int32_t end, std::vector<LoadedTile> &tiles) {
  for (int32_t i = 0; i < count; ++i) {
    LoadedTile t{};
    t.start = FE_GetSNum(h);
    t.type = uint16_t(FE_GetSNum(h));
    if (t.type != 0) {
      t.value = FE_GetLNum(h);
      // The name is not read yet, so an empty one is passed; a bitmap's bit count must pass here
      // before its byte count is computed below.
      if (ExtraBytes(kind, t.type, t.value, "") < 0)
        return false;
      if (kind == GOI_KIND_NAMED && t.type == 2)
        t.number = FE_GetSNum(h);
      else if (kind == GOI_KIND_NAMED && t.type == 3) {
        if (FE_GetName(t.name, h) != 0 || t.name.size() > GOI_NAME_MAX)
          return false;
      } else if (kind == GOI_KIND_BITMAP) {
        int32_t n = (t.value + 7) / 8;
        // Tested before the resize, so a damaged count cannot claim memory for bytes that the
        // element does not have.
        if (FE_GetPos(h) + n > end)
          return false;
        t.bitmap.resize(size_t(n));
        if (n && FE_GetBytes(t.bitmap.data(), n, h) != n)
          return false;
      }
    }
    if (FE_eof(h) || FE_GetPos(h) > end)
      return false;
    tiles.push_back(std::move(t));
  }
  return true;
}

} // namespace

int GOI_CheckElemId(int kind) { return kind >= 0 && kind <= 4 ? 1 : 0; }

// Rounds to kAlign so that the next tile starts aligned: with a 16-byte GOI_Tile the name "abc"
// takes 16 + 4, rounded to 24. A valid tile never gives 0, which leaves 0 to mean refusal.
int32_t GOI_TileRoom(int kind, uint16_t type, int32_t value, const char *name) {
  if (!GOI_CheckElemId(kind))
    return 0;
  int32_t extra = ExtraBytes(kind, type, value, name);
  return extra < 0 ? 0 : Round(int32_t(sizeof(GOI_Tile)) + extra, kAlign);
}

GOI_Elem *GOI_Elem_NEW(mem_desc *arena, int kind, int32_t size) {
  if (!arena || !GOI_CheckElemId(kind) || size < 0 || size > kMaxRoom)
    return nullptr;
  auto *e = static_cast<GOI_Elem *>(HEAP_Get(arena, int(sizeof(GOI_Elem)) + size));
  if (!e)
    return nullptr;
  *e = GOI_Elem{nullptr, kind, 0, size, 0, nullptr, nullptr};
  return e;
}

GOI_Tile *GOI_Elem_AddTile(GOI_Elem *elem, int16_t start, uint16_t type, int32_t value, int16_t number,
                           const char *name) {
  if (!elem)
    return nullptr;
  int32_t room = GOI_TileRoom(elem->kind, type, value, name);
  if (room == 0 || elem->used + room > elem->size)
    return nullptr;
  auto *t = reinterpret_cast<GOI_Tile *>(reinterpret_cast<char *>(elem + 1) + elem->used);
  // Clearing the whole room sets `next` to null, closes the name that is copied below without its
  // zero, and leaves a bitmap with no bit set.
  std::memset(static_cast<void *>(t), 0, size_t(room));
  t->start = start;
  t->type = type;
  t->value = type ? value : 0;
  if (type && elem->kind == GOI_KIND_NAMED && type == 2)
    std::memcpy(t->Extra(), &number, sizeof number);
  if (type && elem->kind == GOI_KIND_NAMED && type == 3 && name)
    std::memcpy(t->Extra(), name, strnlen(name, GOI_NAME_MAX));
  elem->used += room;
  if (elem->last)
    elem->last->next = t;
  else
    elem->first = t;
  elem->last = t;
  ++elem->tileCount;
  return t;
}

// A tile does not record its kind: pass only tiles of a kind 2 element, since a type 2 tile of
// kind 3 has no extra bytes to read.
int16_t GOI_TileNumber(const GOI_Tile *tile) {
  int16_t n = 0;
  if (tile && tile->type == 2)
    std::memcpy(&n, tile->Extra(), sizeof n);
  return n;
}

const char *GOI_TileName(const GOI_Tile *tile) {
  return tile && tile->type == 3 ? reinterpret_cast<const char *>(tile->Extra()) : "";
}

int GOI_Elem_Store(GOI_Elem *list, int h, int *error) {
  if (error)
    *error = 0;
  bool ok = FE_isOpened(h) != 0;
  for (GOI_Elem *e = list; e && ok; e = e->next) {
    if (!GOI_CheckElemId(e->kind)) {
      if (error)
        *error = 1;
      break;
    }
    int32_t count = 0, room = 0;
    for (GOI_Tile *t = e->first; t && count < e->tileCount; t = t->next, ++count)
      room += StreamRoom(e->kind, t);
    ok = FE_PutSNum(int16_t(e->kind), h) && FE_PutLong(0, h);
    int32_t start = FE_GetPos(h);
    ok = ok && FE_PutLNum(count, h) && FE_PutLNum(room, h);
    int32_t written = 0;
    for (GOI_Tile *t = e->first; ok && t && written < count; t = t->next, ++written) {
      ok = FE_PutSNum(t->start, h) && FE_PutSNum(int16_t(t->type), h);
      if (!ok || t->type == 0)
        continue;
      ok = FE_PutLNum(t->value, h);
      if (e->kind == GOI_KIND_NAMED && t->type == 2)
        ok = ok && FE_PutSNum(GOI_TileNumber(t), h);
      else if (e->kind == GOI_KIND_NAMED && t->type == 3)
        ok = ok && FE_PutName(GOI_TileName(t), h);
      else if (e->kind == GOI_KIND_BITMAP) {
        int32_t n = (t->value + 7) / 8;
        ok = ok && FE_PutBytes(t->Extra(), n, h) == n;
      }
    }
    int32_t end = FE_GetPos(h);
    // Replaces the zero that held the length's place. The length counts from behind its own 4
    // bytes, so it covers count, room and tiles; the position then returns to the end for the next
    // element.
    ok = ok && FE_SetPos(h, start - 4) && FE_PutLong(end - start, h) && FE_SetPos(h, end);
  }
  // The end mark comes first in this test, so it is attempted even after an earlier write failed.
  return FE_PutSNum(0, h) && ok ? 1 : 0;
}

GOI_Elem *GOI_Elem_Load(mem_desc *arena, int h, int *error) {
  int failed = 0;
  GOI_Elem *list = nullptr;
  for (;;) {
    int16_t kind = FE_GetSNum(h);
    if (FE_eof(h)) {
      failed = 1; // the stream ends without its end mark
      break;
    }
    if (kind == 0)
      break;
    int32_t length = FE_GetLong(h);
    int32_t start = FE_GetPos(h);
    int32_t count = FE_GetLNum(h);
    FE_GetLNum(h); // the recorded room: the tiles read decide the room taken
    if (!GOI_CheckElemId(kind) || FE_eof(h) || length < 0 || count < 0 || count > length) {
      failed = 1;
      break;
    }
    int32_t end = start + length;
    // Tiles wait here until the whole element has been read and its length matches, so damaged
    // data takes nothing from the arena.
    std::vector<LoadedTile> tiles;
    if (!ReadTiles(h, kind, count, end, tiles) || FE_GetPos(h) != end) {
      failed = 1;
      break;
    }
    int32_t room = 0;
    for (const LoadedTile &t : tiles)
      room += GOI_TileRoom(kind, t.type, t.value, t.name.c_str());
    GOI_Elem *e = GOI_Elem_NEW(arena, kind, room);
    if (!e) {
      failed = 1;
      break;
    }
    for (const LoadedTile &t : tiles) {
      GOI_Tile *tile = GOI_Elem_AddTile(e, t.start, t.type, t.value, t.number, t.name.c_str());
      if (tile && !t.bitmap.empty())
        std::memcpy(tile->Extra(), t.bitmap.data(), t.bitmap.size());
    }
    e->next = list;
    list = e;
  }
  if (error)
    *error = failed;
  return list;
}

// The scan runs through the whole chain and keeps the last match, so tiles must stand in ascending
// order of start: with starts 0, 4 and 10, offset 6 gives the tile at 4. A type 0 tile ends the
// range of the one before it.
GOI_Tile *GOI_Elem_GetTile(GOI_Elem *list, int kind, int32_t offset) {
  GOI_Elem *e = list;
  while (e && e->kind != kind)
    e = e->next;
  if (!e)
    return nullptr;
  GOI_Tile *found = nullptr;
  int32_t n = 0;
  for (GOI_Tile *t = e->first; t && n < e->tileCount; t = t->next, ++n)
    if (t->start <= int16_t(offset))
      found = t;
  return found && found->type != 0 ? found : nullptr;
}

namespace {

// The byte and bit of offset - start in a bitmap tile; false outside the bitmap.
bool BitOf(const GOI_Tile *tile, int32_t offset, int32_t &byte, int &bit) {
  if (!tile || tile->type == 0)
    return false;
  // With start 4, offset 13 is bit 9 of the map: byte 1, bit 1.
  int32_t i = offset - tile->start;
  if (i < 0 || i >= tile->value)
    return false;
  byte = i / 8;
  bit = i % 8;
  return true;
}

} // namespace

int GOI_VAL_GetMode(const GOI_Tile *tile, int32_t offset) {
  if (!tile)
    return 0;
  int32_t byte;
  int bit;
  // BitOf must run first, since byte and bit are set only when it answers true.
  return BitOf(tile, offset, byte, bit) && (tile->Extra()[byte] >> bit & 1) ? 1 : 2;
}

void GOI_VAL_Set(GOI_Tile *tile, int32_t offset) {
  int32_t byte;
  int bit;
  if (BitOf(tile, offset, byte, bit))
    tile->Extra()[byte] |= uint8_t(1u << bit);
}

void GOI_VAL_Clr(GOI_Tile *tile, int32_t offset) {
  int32_t byte;
  int bit;
  if (BitOf(tile, offset, byte, bit))
    tile->Extra()[byte] &= uint8_t(~(1u << bit));
}

// The old values go back into the caller's variables, so a second call with the same variables
// restores them. A null argument leaves its half unchanged.
void GOI_CURRENT_Set(GOI_Elem **list, uint16_t *base) {
  if (list) {
    GOI_Elem *previous = GOI_curr_elem;
    GOI_curr_elem = *list;
    *list = previous;
  }
  if (base) {
    uint16_t previous = GOI_curr_addr;
    GOI_curr_addr = *base;
    *base = previous;
  }
}

void GOI_CURRENT_Get(GOI_Elem **list, uint16_t *base) {
  if (list)
    *list = GOI_curr_elem;
  if (base)
    *base = GOI_curr_addr;
}
