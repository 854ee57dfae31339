// The memory dump behind a memory window: the address space shown, a cache of cells read from the target,
// the texts of a cell in each word size and number format, parsing of typed values, writing and filling,
// change marks, the selection, navigation and the pixel layout of a line. No window system here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/windows/common/textpainter.h"

class Target;

// One word of target memory.
struct MemoryCell {
  uint32_t value = 0;
  uint32_t second = 0; // kept for wider cells
  bool changed = false;
  uint16_t status = 3; // 1: read correctly; any other value is the target's read failure
};

enum { MF_BIN = 1, MF_OCT = 2, MF_SIGNED = 3, MF_UNSIGNED = 4, MF_HEX = 5 };
enum { MM_AUTOMATIC = 0, MM_PERIODICAL = 1, MM_FROZEN = 2 };

constexpr int kMemCacheMin = 8;
constexpr int kMemCacheMax = 1536;
constexpr int kMemThumbRange = 30000;
constexpr int kMemTopMargin = 5;
constexpr COLORREF kMemChangedColour = 0x0000FF;

// The pixel layout of a line, from the view's font.
struct MemoryLayout {
  int digitWidth = 0, asciiWidth = 0, gap = 0, margin = 0, lineHeight = 0;
  int addressWidth = 0, addressDigits = 1;
  int cellTextWidth = 0, pitch = 0;
  int firstX = 1;   // left edge of the first cell
  int cellsEnd = 0; // right end of the cell area
  int asciiX = 0;   // left edge of the ASCII column
  int lines = 1;    // lines shown
};

class MemoryDumpModel {
public:
  MemoryDumpModel();

  // The target read and written; null leaves the cells as they are and writes nothing.
  void SetTarget(Target *target) { target_ = target; }
  Target *GetTarget() const { return target_; }

  // ---- Settings ----
  void SetAddressSpace(uint32_t lowest, uint32_t highest);
  // Word size 1, 2 or 4 (others refused): the line size is kept, the top stays, the cache is filled again.
  bool SetWordSize(int size);
  bool SetFormat(int format);
  int WordSize() const { return wordSize_; }
  int Format() const { return format_; }
  int LineSize() const { return lineSize_; }
  int CellsPerLine() const { return lineSize_ / wordSize_; }
  uint32_t Lowest() const { return lowest_; }
  uint32_t Highest() const { return highest_; }
  uint32_t Top() const { return top_; }
  uint32_t Bottom() const { return bottom_; }
  uint32_t CacheFirst() const { return cacheFirst_; }
  uint32_t CacheLast() const { return cacheLast_; }
  int Entries() const { return entries_; }
  bool showAddress = true, showAscii = true;
  int mode = MM_AUTOMATIC;
  COLORREF changedColour = kMemChangedColour;

  // ---- The cache ----
  void FillCache(uint32_t address);
  void ResizeCache(int entries);
  // The cached cell, or null when the address lies outside the cache.
  const MemoryCell *Cached(uint32_t address) const;
  MemoryCell ReadCell(uint32_t address);
  // The target's answer (1 written); 0 without a target.
  int WriteCell(uint32_t address, uint32_t value);
  // Re-reads the cached cells of [first, end) and marks the changed ones; true when any was marked.
  bool Refresh(uint32_t first, uint32_t end);
  // Clears the change marks; the addresses of the cells that were marked.
  std::vector<uint32_t> TakeMarks();

  // ---- Texts ----
  static int Digits(int wordSize, int format);
  int Digits() const { return Digits(wordSize_, format_); }
  std::string CellText(const MemoryCell &cell) const;
  std::string AsciiText(const MemoryCell &cell) const;
  static char FillCharacter(int status);
  // Digits of the format from the left up to the first other character; `digits` (optional) tells
  // whether there was one.
  static uint32_t Parse(const std::string &text, int format, bool *digits = nullptr);
  // Writes the parsed text at the cell and announces it; 0 when nothing was written (no target, an
  // address outside the space, a text without a digit of the format, or a write that the target refused:
  // then `refusal` says why, as the memory commands do).
  int WriteText(uint32_t address, const std::string &text, std::string *refusal = nullptr);
  // Fills from .. to with the value in the word size; 0 when the range is empty or there is no target, or
  // when the target has no memory at its first or last address or refuses a write (`refusal` says why).
  int Fill(uint32_t from, uint32_t to, uint32_t value, std::string *refusal = nullptr);

  // ---- Selection ----
  void Select(uint32_t first, uint32_t end);
  void Deselect() { selActive_ = false; }
  bool SelectionActive() const { return selActive_; }
  uint32_t SelFirst() const { return selFirst_; }
  uint32_t SelLast() const { return selLast_; }
  bool Selected(uint32_t address) const { return selActive_ && address >= selFirst_ && address <= selLast_; }

  // ---- Navigation: 1 when the view moved ----
  int GoTo(uint32_t address);
  int Top_();
  int BottomEnd();
  int LineDown();
  int LineUp();
  int PageDown(int lines);
  int PageUp(int lines, int *moved);
  int Thumb(int position);
  int FollowPointer(uint32_t address);
  // The scroll-bar position of the top line (0 .. 30000, kept within 1500 .. 28500 in between).
  int ScrollPosition() const;

  // ---- Layout ----
  // Computes the line layout for a client area and resizes the cache to the lines shown.
  const MemoryLayout &Layout(const FontMetricsInfo &font, int clientWidth, int clientHeight);
  const MemoryLayout &Metrics() const { return layout_; }
  // Left edge of cell k (from 0) of a line, and of its first character in the ASCII column.
  int CellX(int k) const;
  int AsciiX(int k) const { return layout_.asciiX + k * wordSize_ * layout_.asciiWidth; }
  int LineY(int line) const { return kMemTopMargin + line * layout_.lineHeight; }
  // The cell index of a point of a line in the cells (ascii false) or the ASCII column; -1 outside.
  int CellAt(int x, bool ascii) const;
  // 0 outside, 1 the cell area, 2 the ASCII column.
  int AreaAt(int x) const;
  uint32_t LineAddress(int line) const { return top_ + static_cast<uint32_t>(line) * lineSize_; }
  // Lines of the space that are shown from the top (not beyond the highest address).
  int LinesInSpace() const;

private:
  void SetLineSize(int size);
  void AfterMove();
  uint32_t LastLine() const;
  int ReadTarget(uint32_t address, uint32_t *value);
  uint32_t Cut(uint32_t value) const;

  Target *target_ = nullptr;
  uint32_t lowest_ = 0, highest_ = 0xFFFFFFFF, top_ = 0, bottom_ = 0;
  uint32_t cacheFirst_ = 0, cacheLast_ = 0;
  std::vector<MemoryCell> cells_;
  int entries_ = 1024;
  int wordSize_ = 1, format_ = MF_HEX, lineSize_ = 4;
  uint32_t selFirst_ = 0, selLast_ = 0;
  bool selActive_ = false;
  MemoryLayout layout_;
};
