// Element records: per-address annotations of a code image. An element is a chain of tiles, each tile
// covering the address offsets from its start (relative to a base address) up to the next tile; the
// element's kind says what its tiles carry. Elements live in arenas and travel as a compact stream through
// the file layer.
#pragma once

#include <cstdint>

#include "debugger/base/heaps.h"

enum {
  GOI_KIND_MARK = 0,   // tiles carry nothing (type 0 only)
  GOI_KIND_NUMBER = 1, // a number
  GOI_KIND_NAMED = 2,  // a number; type 2 adds a 16-bit number, type 3 a name
  GOI_KIND_DATA = 3,   // a data description: the size in bytes (type 2 integer, type 3 floating point)
  GOI_KIND_BITMAP = 4, // the number of bits n and n bits, least significant bit of each byte first
};

enum { GOI_NAME_MAX = 255 };

struct GOI_Tile {
  GOI_Tile *next; // null for the last
  int16_t start;  // offset from the base address
  uint16_t type;  // 0: nothing more
  int32_t value;  // present when the type is not 0
  // Extra data follows (a 16-bit number, a zero-terminated name or a bitmap).
  unsigned char *Extra() { return reinterpret_cast<unsigned char *>(this + 1); }
  const unsigned char *Extra() const { return reinterpret_cast<const unsigned char *>(this + 1); }
};

struct GOI_Elem {
  GOI_Elem *next;
  int kind;
  int32_t tileCount;
  int32_t size; // room for tiles in bytes
  int32_t used; // bytes taken by the tiles placed
  GOI_Tile *first;
  GOI_Tile *last;
};

// The list and base address that the disassembler of the Pindar family consults.
extern GOI_Elem *GOI_curr_elem;
extern uint16_t GOI_curr_addr;

// 1 for the kinds 0 to 4.
int GOI_CheckElemId(int kind);
// The room a tile takes in an element (for sizing GOI_Elem_NEW); 0 for a tile the kind cannot hold.
int32_t GOI_TileRoom(int kind, uint16_t type, int32_t value, const char *name);
// A new element with room for `size` bytes of tiles; null for a bad kind or size or when the arena fails.
GOI_Elem *GOI_Elem_NEW(mem_desc *arena, int kind, int32_t size);
// Appends a tile: `number` for kind 2 type 2, `name` for kind 2 type 3 (at most 255 characters), a clear
// bitmap of `value` bits for kind 4. Null when the element has no room or cannot hold such a tile.
GOI_Tile *GOI_Elem_AddTile(GOI_Elem *elem, int16_t start, uint16_t type, int32_t value, int16_t number = 0,
                           const char *name = nullptr);
int16_t GOI_TileNumber(const GOI_Tile *tile);
const char *GOI_TileName(const GOI_Tile *tile);

// Writes every element of the list and the end mark; at an element of a bad kind stops, sets *error to 1
// and still writes the end mark. 1 when all was written.
int GOI_Elem_Store(GOI_Elem *list, int h, int *error);
// Reads elements up to the end mark; answers them in reverse stream order. *error is 1 at a bad kind, an
// element whose length does not match, or a stream that ends early; the elements read before are kept.
GOI_Elem *GOI_Elem_Load(mem_desc *arena, int h, int *error);

// In the first element of that kind, the last tile whose start is at or below the offset (16-bit signed
// compare); null when there is none or its type is 0.
GOI_Tile *GOI_Elem_GetTile(GOI_Elem *list, int kind, int32_t offset);
// For a bitmap tile: 1 when the bit of offset - start is set, 2 when clear or outside; 0 for no tile.
int GOI_VAL_GetMode(const GOI_Tile *tile, int32_t offset);
void GOI_VAL_Set(GOI_Tile *tile, int32_t offset);
void GOI_VAL_Clr(GOI_Tile *tile, int32_t offset);

// Exchanges the current list and base address with the caller's; reads them.
void GOI_CURRENT_Set(GOI_Elem **list, uint16_t *base);
void GOI_CURRENT_Get(GOI_Elem **list, uint16_t *base);
