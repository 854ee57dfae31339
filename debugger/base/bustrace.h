// The bus-trace frame database: where a target that records bus cycles meets the trace window. The target
// describes one recorded frame as a list of items, installs callbacks that count, load and classify frames,
// and fills the frame cache on demand; the window reads items and frames by number. The menu hooks (BAM_)
// let the target put its own commands into the trace window's menus and answer the window's requests.
// There is one database, one item list and one set of menu hooks per process.
#pragma once

#include <cstdint>

#include "debugger/base/context.h"
#include "platform/menumodel.h"

// Formats an item's value for display; the text buffer holds BA_TEXT_SIZE characters.
using BA_FormatFct = void (*)(int32_t frame, uint32_t value, char *text);

// One column of the trace display.
struct ItemDesc {
  char *name; // owned copy; general allocator (malloc/free)
  int32_t width;
  char *format; // printf format of the value (or of the formatter's text)
  int32_t flags;
  int32_t offset; // byte offset in the frame
  int32_t size;   // 0, 1, 2 or 4 bytes
  BA_FormatFct formatter;
  uint32_t mask;
  char *valueNames; // texts of the values 0, 1, 2 ... separated by '|', or null
  COLORREF colour;
  char userName[16]; // column title chosen by the user; empty: `name`
  // Working words of the trace window; a target passes 0.
  int32_t columnWidth;
  int32_t shift;
  int32_t bitWidth;
};

// Bits of ItemDesc::flags.
enum : int32_t {
  BA_ITEM_CENTRED = 0x001,
  BA_ITEM_TEXT_MODE = 0x002,    // shown by default in the textual mode
  BA_ITEM_GRAPHIC_MODE = 0x004, // ... in the graphical mode
  BA_ITEM_INSTR_MODE = 0x008,   // ... in the instruction mode
  BA_ITEM_BIG_ENDIAN = 0x020,   // most significant byte first; else little-endian
  BA_ITEM_NO_GRAPHIC_WIDTH = 0x040,
  BA_ITEM_TARGET_1 = 0x100, // reserved to the target
  BA_ITEM_TARGET_2 = 0x200,
};

// An event value; the member that counts is chosen by the size of the event's item.
union Frame {
  uint8_t b8;
  uint16_t b16;
  uint32_t b32;
};

enum : int32_t {
  BA_FIRST_FRAME = 0,
  BA_LAST_FRAME = 2147483646,
  BA_EMPTY_FRAME_SIZE = 50,  // the empty frame's length while the items fit in it
  BA_MAX_FRAME_SIZE = 32752, // the longest frame, and the end of the furthest item
  BA_TEXT_SIZE = 64,         // the formatter's text buffer
};

using BA_FrameCountFct = int32_t (*)();
using BA_FrameLoadFct = void (*)(int32_t frame);
using BA_InstrStartFct = int (*)(int32_t frame);

// ---- Items ----

// Appends a deep copy; 0 for a null item or one whose bytes lie outside a frame (size not 0, 1, 2 or 4,
// negative offset, or beyond BA_MAX_FRAME_SIZE), else 1.
int BA_AddItem(const ItemDesc *item);
ItemDesc *BA_GetItem(int32_t index);
// The item array itself (null while there are no items); callers may change the working words, `name`
// (allocated with malloc), `colour` and `userName` in place.
ItemDesc *BA_GetFormat();
int32_t BA_GetNumberItems();
int32_t BA_GetItemIndex(const char *name);
int BA_RemoveItem(int32_t index);
void BA_RemoveAllItems();
// The largest offset + size over all items; 0 without items.
int32_t BA_GetSizeFrame();

// ---- Database and frames ----

void BA_InitDataBase(BA_FrameCountFct count, BA_FrameLoadFct load, BA_InstrStartFct instructionStart);
void BA_FreeDataBase();
int32_t BA_GetNumberOfFrames();
// Stores a copy of the bytes under the number; 0 without a database, for a number outside BA_FIRST_FRAME
// to BA_LAST_FRAME, a length outside 0 to BA_MAX_FRAME_SIZE or missing bytes, else 1. A frame shorter than
// the items reach is padded with zeros.
int BA_AddFrame(int32_t number, const void *bytes, int32_t length);
// The cached frame, loaded through the load callback when missing; else the empty frame (zeros, at least
// BA_EMPTY_FRAME_SIZE bytes and as long as the items reach). Valid until the database is freed.
const unsigned char *BA_GetFrameNumber(int32_t number);
int BA_IsInstrStartFrame(int32_t number);
// A buffer of zeros from the database's heap, freed with the database; null without a database or for a
// length outside 1 to BA_MAX_FRAME_SIZE.
unsigned char *BA_AllocateFrame(int32_t length);
// Records a change of an item's value at a frame; 0 without a database, item or valid frame number.
int BA_AddEvent(int32_t number, Frame value, const ItemDesc *item);
// The state of the items at a frame, built from the events: bytes 0-3 hold the sequence number and bytes
// 4-7 the frame number of the last event at or before the frame (most significant byte first); each item
// holds the value of its last event at or before the frame. The empty frame when no event is that early.
const unsigned char *BA_GetFrame(int32_t number);

// ---- Menu hooks ----

enum : uint32_t {
  BAM_MAX_MENUS = 15,
  BAM_SET_TIME_BASE = 899,   // data: the frame under the mouse
  BAM_SHOW_LOCATION = 900,   // data: the frame
  BAM_KEY = 901,             // data: the character, upper case
  BAM_CURRENT_FRAME = 902,   // data: the current frame
  BAM_FIRST_TARGET_ID = 903, // the target's own menu items; data: the current frame
  BAM_LAST_TARGET_ID = 970,
};

using BAM_MenuFillFct = void (*)(HMENU menu);
using BAM_MenuCommandFct = int32_t (*)(uint32_t id, int32_t data);

void BAM_InstallTargetProcs(BAM_MenuFillFct fill, BAM_MenuCommandFct command);
// Registers a trace-window menu (at most BAM_MAX_MENUS) and lets the target fill it.
void BAM_InstallMenu(HMENU menu);
void BAM_RemoveMenu(HMENU menu);
void BAM_EnumerateMenus(void (*function)(HMENU menu));
// Appends a command item or a separator to every registered menu.
void BAM_AppendMenu(uint32_t flags, uint32_t id, const char *text);
// The target's answer to a trace-window command; -1 without a target.
int32_t BAM_MenuSelected(uint32_t id, int32_t data);
