/*
 * Holds the state behind a memory dump: an address space, a window of lines starting at top_, and
 * a cache of cells read from the target. Layout turns font and client size into cells per line,
 * line count and cache size; the navigation methods move top_, derive bottom_ through AfterMove
 * and refill the cache where it no longer covers the window. Refresh rereads cached cells and
 * marks changes, which TakeMarks then collects and clears. Writes go to the target first and are
 * then announced to the components. Address sums that could pass 0xFFFFFFFF are done in 64 bits or
 * checked for wrapping.
 */
#include "debugger/windows/memory/memmodel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "debugger/base/context.h"
#include "debugger/base/memcmds.h"
#include "debugger/base/target.h"

namespace {

// Sends EV_MEMORY_CHANGED for [first, end) (without an argument when end wrapped to 0), then
// EV_VALUES_CHANGED.
void AnnounceWrite(uint32_t first, uint32_t end) {
  Argument range;
  range.first = static_cast<int32_t>(first);
  range.second = static_cast<int32_t>(end);
  // A write ending at 0xFFFFFFFF has an exclusive end of 0, which cannot describe a range, so
  // receivers get no argument. `range` lives on the stack and is valid only during the call.
  UpdateComponents(EV_MEMORY_CHANGED, end == 0 ? nullptr : &range);
  UpdateComponents(EV_VALUES_CHANGED, nullptr);
}

// Takes the lowest digit first and puts each new one in front: 26 in base 16 gives "A", then "1A".
// The loop runs at least once, so 0 becomes "0".
std::string InBase(uint32_t value, unsigned base) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value);
  return digits;
}

} // namespace

// The cell array gets its largest size once. ResizeCache changes only the number of entries in
// use, so the array is not reallocated there.
MemoryDumpModel::MemoryDumpModel() : cells_(kMemCacheMax) {}

// Keeps the low bytes that fit the word size: 0x1234 becomes 0x34 for size 1 and stays whole for 2
// and 4.
uint32_t MemoryDumpModel::Cut(uint32_t value) const {
  return wordSize_ == 1 ? value & 0xFF : wordSize_ == 2 ? value & 0xFFFF : value;
}

// ---- Settings ----

void MemoryDumpModel::SetAddressSpace(uint32_t lowest, uint32_t highest) {
  if (highest < lowest)
    std::swap(lowest, highest);
  lowest_ = lowest;
  highest_ = highest;
  // The display moves only if part of it now lies outside the space; otherwise the user's position
  // is kept. The cache is not read here.
  if (bottom_ > highest_ || top_ < lowest_ || top_ > highest_) {
    top_ = lowest_ - lowest_ % lineSize_;
    if (top_ < lowest_)
      top_ = lowest_;
    AfterMove();
  }
}

bool MemoryDumpModel::SetWordSize(int size) {
  if (size != 1 && size != 2 && size != 4)
    return false;
  wordSize_ = size;
  // The selection was rounded to cells of the old size, so it is dropped.
  selActive_ = false;
  // Cached cells are as wide as the old word size, so all of them have to be read again.
  FillCache(top_);
  return true;
}

bool MemoryDumpModel::SetFormat(int format) {
  if (format < MF_BIN || format > MF_HEX)
    return false;
  // Cells hold raw values and are turned into text when asked for, so a new format needs no
  // reading.
  format_ = format;
  return true;
}

void MemoryDumpModel::SetLineSize(int size) {
  if (size == lineSize_)
    return;
  lineSize_ = size;
  // Lines start at multiples of their size: going from 8 to 16 bytes per line moves a top of
  // 0x1238 down to 0x1230. The check below keeps it inside the space.
  top_ -= (top_ - 0) % static_cast<uint32_t>(lineSize_);
  if (top_ < lowest_)
    top_ = lowest_;
  AfterMove();
}

// ---- The cache ----

int MemoryDumpModel::ReadTarget(uint32_t address, uint32_t *value) {
  // The returned status is 1 when the value is valid; other codes are stored with the cell and
  // shown through FillCharacter.
  switch (wordSize_) {
  case 1:
    return target_->ReadByte(address, 0, value, 2);
  case 2:
    return target_->ReadWord(address, 0, value, 2);
  default:
    return target_->ReadLong(address, 0, value, 2);
  }
}

// Loads the cache from the line that contains the address. Without a target only the bounds are
// set and the cells stay as they were.
void MemoryDumpModel::FillCache(uint32_t address) {
  uint32_t first = address - address % static_cast<uint32_t>(lineSize_);
  if (first < lowest_)
    first = lowest_;
  // In 64 bits because the sum can pass the top: 0xFFFFFFF0 plus 64 one-byte cells ends at
  // 0x10000002F, which is then cut to highest_.
  uint64_t end = uint64_t(first) + uint64_t(entries_) * wordSize_ - 1;
  cacheFirst_ = first;
  cacheLast_ = end > highest_ ? highest_ : static_cast<uint32_t>(end);
  if (!target_)
    return;
  target_->SetCacheLine(cacheFirst_, 0, static_cast<uint32_t>(entries_) * wordSize_, 2);
  uint32_t a = cacheFirst_;
  for (int i = 0; i < entries_ && a <= cacheLast_; ++i) {
    MemoryCell &cell = cells_[i];
    uint32_t value = 0;
    int status = ReadTarget(a, &value);
    cell.status = static_cast<uint16_t>(status);
    if (status == 1)
      cell.value = Cut(value);
    // A fresh load is the new basis for comparison, so earlier change marks are dropped.
    cell.changed = false;
    // After a cell at 0xFFFFFFFC the next address is 0, which would pass the loop test again and
    // read low memory into the cells.
    uint32_t next = a + wordSize_;
    if (next < a)
      break; // the address wrapped
    a = next;
  }
}

void MemoryDumpModel::ResizeCache(int entries) {
  entries = std::clamp(entries, kMemCacheMin, kMemCacheMax);
  bool grew = entries > entries_;
  entries_ = entries;
  uint64_t end = uint64_t(cacheFirst_) + uint64_t(entries_) * wordSize_ - 1;
  // A larger cache contains cells that were not read yet, so it is loaded again. A smaller one
  // keeps its values and only ends earlier.
  if (grew)
    FillCache(cacheFirst_);
  else
    cacheLast_ = end > highest_ ? highest_ : static_cast<uint32_t>(end);
}

const MemoryCell *MemoryDumpModel::Cached(uint32_t address) const {
  if (address < cacheFirst_ || address > cacheLast_)
    return nullptr;
  // An address inside a cell finds that cell: with the cache at 0x100 and word size 4, 0x106 gives
  // index 1.
  uint32_t index = (address - cacheFirst_) / wordSize_;
  return index < static_cast<uint32_t>(entries_) ? &cells_[index] : nullptr;
}

// Reads outside the cache go straight to the target and are not stored, so the cache stays one
// continuous block.
MemoryCell MemoryDumpModel::ReadCell(uint32_t address) {
  if (const MemoryCell *cell = Cached(address))
    return *cell;
  MemoryCell cell;
  if (target_) {
    uint32_t value = 0;
    cell.status = static_cast<uint16_t>(ReadTarget(address, &value));
    if (cell.status == 1)
      cell.value = Cut(value);
  }
  return cell;
}

int MemoryDumpModel::WriteCell(uint32_t address, uint32_t value) {
  if (!target_)
    return 0;
  value = Cut(value);
  int answer = wordSize_ == 1   ? target_->WriteByte(address, 0, value, 2)
               : wordSize_ == 2 ? target_->WriteWord(address, 0, value, 2)
                                : target_->WriteLong(address, 0, value, 2);
  // The cached cell takes the new value only after the target accepted the write. A later Refresh
  // then sees no difference in value if the target reads back the same.
  if (answer == 1)
    if (const MemoryCell *cached = Cached(address)) {
      auto *cell = const_cast<MemoryCell *>(cached);
      cell->value = value;
      cell->status = 1;
    }
  return answer;
}

bool MemoryDumpModel::Refresh(uint32_t first, uint32_t end) {
  if (!target_)
    return false;
  bool marked = false;
  uint32_t a = cacheFirst_;
  for (int i = 0; i < entries_ && a <= cacheLast_; ++i) {
    // A cell counts even when the range only touches it: for [0x102, 0x103) the 4-byte cell at
    // 0x100 is reread. An end of 0xFFFFFFFF also includes that last address.
    uint64_t cellEnd = uint64_t(a) + wordSize_;
    bool inside = cellEnd > first && (a < end || (end == 0xFFFFFFFF && a <= end));
    if (inside) {
      MemoryCell &cell = cells_[i];
      uint32_t value = 0;
      int status = ReadTarget(a, &value);
      // A failed read keeps the old value, so the cell is marked for its changed status and not
      // for a meaningless number.
      value = status == 1 ? Cut(value) : cell.value;
      unsigned char flags = 0;
      // Either of the two low status bits marks the cell even if its value is the same as before.
      bool flagged = target_->GetMemoryStatus(a, 0, &flags) != 0 && (flags & 3);
      if (flagged || value != cell.value || status != cell.status) {
        cell.changed = true;
        marked = true;
      }
      cell.value = value;
      cell.status = static_cast<uint16_t>(status);
    }
    uint32_t next = a + wordSize_;
    if (next < a)
      break;
    a = next;
  }
  return marked;
}

// Clears each mark as it collects the address, so a change is handed out once and a second call
// returns an empty list.
std::vector<uint32_t> MemoryDumpModel::TakeMarks() {
  std::vector<uint32_t> marks;
  uint32_t a = cacheFirst_;
  for (int i = 0; i < entries_ && a <= cacheLast_; ++i) {
    if (cells_[i].changed) {
      cells_[i].changed = false;
      marks.push_back(a);
    }
    uint32_t next = a + wordSize_;
    if (next < a)
      break;
    a = next;
  }
  return marks;
}

// ---- Texts ----

int MemoryDumpModel::Digits(int wordSize, int format) {
  // Rows are word sizes 1, 2 and 4, columns the formats from binary to hex. Each entry fits the
  // longest text: a signed byte needs 4 for "-128", an octal long 11 for "37777777777".
  static const int kDigits[3][5] = {{8, 3, 4, 3, 2}, {16, 6, 6, 5, 4}, {32, 11, 11, 10, 8}};
  int row = wordSize == 1 ? 0 : wordSize == 2 ? 1 : 2;
  int column = std::clamp<int>(format, MF_BIN, MF_HEX) - 1;
  return kDigits[row][column];
}

char MemoryDumpModel::FillCharacter(int status) {
  switch (status) {
  case 2: return 'u';
  case 3: return '-';
  case 4: return 'a';
  case 5: return 'b';
  case 6: return 'w';
  case 7: return 'p';
  case 8: return 'r';
  default: return '?';
  }
}

// The text always has Digits() characters, so the columns line up. An unreadable cell is filled
// with its status character: status 3 in a 2-byte hex cell gives "----".
std::string MemoryDumpModel::CellText(const MemoryCell &cell) const {
  size_t digits = static_cast<size_t>(Digits());
  if (cell.status != 1)
    return std::string(digits, FillCharacter(cell.status));
  uint32_t value = Cut(cell.value);
  std::string text;
  char pad = ' ';
  switch (format_) {
  case MF_BIN:
  case MF_OCT:
  case MF_HEX:
    text = InBase(value, format_ == MF_BIN ? 2 : format_ == MF_OCT ? 8 : 16);
    pad = '0';
    break;
  case MF_SIGNED: {
    int32_t extended = wordSize_ == 1   ? static_cast<int8_t>(value)
                       : wordSize_ == 2 ? static_cast<int16_t>(value)
                                        : static_cast<int32_t>(value);
    if (extended < 0) {
      // Negated in 64 bits, since the lowest 32-bit number, -2147483648, has no positive
      // counterpart in 32 bits.
      text = InBase(static_cast<uint32_t>(-int64_t(extended)), 10);
      if (text.size() < digits)
        text.insert(text.begin(), '-');
    } else {
      text = InBase(static_cast<uint32_t>(extended), 10);
    }
    break;
  }
  default:
    text = InBase(value, 10);
    break;
  }
  if (text.size() > digits)
    text.erase(0, text.size() - digits);
  // Number bases are padded with zeros and decimals with blanks: the byte 10 is "0A" in hex and "
  // 10" unsigned.
  return std::string(digits - text.size(), pad) + text;
}

std::string MemoryDumpModel::AsciiText(const MemoryCell &cell) const {
  if (cell.status != 1)
    return std::string(static_cast<size_t>(wordSize_), FillCharacter(cell.status));
  std::string text;
  // Runs from the highest byte down, in the order of the hex digits: 0x41424300 gives "ABC.".
  for (int i = wordSize_ - 1; i >= 0; --i) {
    unsigned byte = (cell.value >> (8 * i)) & 0xFF;
    text += byte < 32 || byte >= 127 ? '.' : static_cast<char>(byte);
  }
  return text;
}

// Reads up to the first character that is no digit of the format, so "12x" gives 12. `digits`
// tells a typed 0 from text without a number. Larger numbers wrap at 32 bits, and "-5" becomes
// 0xFFFFFFFB, which Cut reduces to 0xFB for a byte.
uint32_t MemoryDumpModel::Parse(const std::string &text, int format, bool *digits) {
  if (digits)
    *digits = false;
  if (format == MF_SIGNED || format == MF_UNSIGNED) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      if (digits)
        *digits = true;
    }
    return negative ? 0u - value : value;
  }
  unsigned base = format == MF_BIN ? 2 : format == MF_OCT ? 8 : 16;
  uint32_t value = 0;
  for (char c : text) {
    int upper = std::toupper(static_cast<unsigned char>(c));
    // 99 is above each base used here, so every other character ends the number.
    unsigned digit = upper >= '0' && upper <= '9' ? static_cast<unsigned>(upper - '0')
                     : upper >= 'A' && upper <= 'F' ? static_cast<unsigned>(upper - 'A' + 10)
                                                    : 99u;
    if (digit >= base)
      break;
    value = value * base + digit;
    if (digits)
      *digits = true;
  }
  return value;
}

int MemoryDumpModel::WriteText(uint32_t address, const std::string &text, std::string *refusal) {
  if (!target_ || address < lowest_ || address > highest_)
    return 0;
  bool digits = false;
  uint32_t value = Cut(Parse(text, format_, &digits));
  // Text without a number writes nothing and leaves `refusal` untouched; only a write the target
  // turns down fills it.
  if (!digits)
    return 0;
  // A cell that the target has no memory for (past a page window) shows that it holds nothing: the typed
  // text must not stand there as if written.
  if (int answer = WriteCell(address, value); answer != 1) {
    if (refusal)
      *refusal = MemoryWriteRefusal(target_, address, address + static_cast<uint32_t>(wordSize_) - 1, answer);
    return 0;
  }
  AnnounceWrite(address, address + static_cast<uint32_t>(wordSize_));
  return 1;
}

// Both ends are inclusive here. The block fill is tried first, and single cells are written only
// if the target declines it.
int MemoryDumpModel::Fill(uint32_t from, uint32_t to, uint32_t value, std::string *refusal) {
  if (to < from || !target_)
    return 0;
  // As WB does: a range that may reach past the memory of a page window is written only when its first and
  // last bytes are there, so that nothing is written before the fault.
  uint32_t probe = 0;
  if (to > 0xFFFF &&
      (target_->ReadByte(from, 0, &probe, 2) != 1 || target_->ReadByte(to, 0, &probe, 2) != 1)) {
    if (refusal)
      *refusal = MemoryWriteRefusal(target_, from, to, 0);
    return 0;
  }
  value = Cut(value);
  unsigned char pattern[4];
  // The highest byte comes first: 0x1234 with word size 2 gives the pattern 12 34.
  for (int i = 0; i < wordSize_; ++i)
    pattern[i] = static_cast<unsigned char>(value >> (8 * (wordSize_ - 1 - i)));
  uint32_t length = to - from + 1;
  // The whole 4 GiB space does not fit a length: it goes to the target in two halves.
  bool filled = length != 0 ? target_->FillMemory(from, 0, length, wordSize_, pattern, wordSize_) != 0
                            : target_->FillMemory(0, 0, 0x80000000u, wordSize_, pattern, wordSize_) != 0 &&
                                  target_->FillMemory(0x80000000u, 0, 0x80000000u, wordSize_, pattern, wordSize_) != 0;
  if (!filled) {
    for (uint32_t a = from; a <= to;) {
      if (int answer = WriteCell(a, value); answer != 1) {
        if (refusal)
          *refusal = MemoryWriteRefusal(target_, a, a + static_cast<uint32_t>(wordSize_) - 1, answer);
        // The cells before the refused one are already written, so the components must hear of
        // them although the fill failed.
        if (a != from)
          AnnounceWrite(from, a);
        return 0;
      }
      uint32_t next = a + static_cast<uint32_t>(wordSize_);
      if (next < a)
        break;
      a = next;
    }
  }
  // The block fill does not touch the cache, so this event is what tells components to read again.
  // For a range up to 0xFFFFFFFF, to + 1 is 0 and the event goes out without a range.
  AnnounceWrite(from, to + 1);
  return 1;
}

// ---- Selection ----

void MemoryDumpModel::Select(uint32_t first, uint32_t end) {
  uint32_t word = static_cast<uint32_t>(wordSize_);
  selFirst_ = first - first % word;
  // An empty range selects one cell. For word size 4, 0x102 to 0x109 exclusive has its last byte
  // at 0x108 and selects 0x100 to 0x10B.
  uint32_t last = end == first ? first : end - 1;
  selLast_ = last - last % word + word - 1;
  selActive_ = true;
}

// ---- Navigation ----

uint32_t MemoryDumpModel::LastLine() const {
  uint32_t last = highest_ - highest_ % static_cast<uint32_t>(lineSize_);
  return last < lowest_ ? lowest_ : last;
}

int MemoryDumpModel::LinesInSpace() const {
  uint64_t lines = (uint64_t(LastLine()) - top_) / lineSize_ + 1;
  return static_cast<int>(std::min<uint64_t>(lines, static_cast<uint64_t>(layout_.lines)));
}

void MemoryDumpModel::AfterMove() {
  // Has to run after every change of top_ or of the line count, because bottom_ is stored and not
  // computed when asked for.
  uint64_t bottom = uint64_t(top_) + uint64_t(layout_.lines) * lineSize_ - 1;
  bottom_ = bottom > highest_ ? highest_ : static_cast<uint32_t>(bottom);
}

// An address outside the space changes nothing and gives 0. Otherwise the cache is read again even
// if the top stays the same, and the result is 1.
int MemoryDumpModel::GoTo(uint32_t address) {
  if (address < lowest_ || address > highest_)
    return 0;
  uint32_t top = address - address % static_cast<uint32_t>(lineSize_);
  top_ = top < lowest_ ? lowest_ : top;
  AfterMove();
  FillCache(top_);
  return 1;
}

int MemoryDumpModel::Top_() {
  if (top_ == lowest_)
    return 0;
  return GoTo(lowest_);
}

int MemoryDumpModel::BottomEnd() {
  // The distance from the top line to the last visible one: 10 lines of 16 bytes give 0x90, so a
  // last line at 0xFFF0 puts the top at 0xFF60.
  uint64_t span = uint64_t(lineSize_) * static_cast<uint64_t>(std::max(1, layout_.lines) - 1);
  uint32_t last = LastLine();
  // Adding to lowest_ in 64 bits avoids a subtraction below zero when the space is smaller than
  // the window.
  uint32_t top = uint64_t(last) >= uint64_t(lowest_) + span ? static_cast<uint32_t>(last - span) : lowest_;
  if (top == top_)
    return 0;
  return GoTo(top);
}

int MemoryDumpModel::LineDown() {
  if (top_ >= LastLine())
    return 0;
  return GoTo(top_ + static_cast<uint32_t>(lineSize_));
}

int MemoryDumpModel::LineUp() {
  if (top_ <= lowest_)
    return 0;
  uint32_t top = top_ - lowest_ < static_cast<uint32_t>(lineSize_) ? lowest_ : top_ - lineSize_;
  top_ = top;
  AfterMove();
  if (top_ < cacheFirst_)
    FillCache(top_ >= lowest_ + static_cast<uint32_t>(lineSize_) ? top_ - lineSize_ : lowest_);
  return 1;
}

int MemoryDumpModel::PageDown(int lines) {
  if (bottom_ >= highest_ || lines <= 0)
    return 0;
  uint64_t span = uint64_t(lineSize_) * static_cast<uint64_t>(std::max(1, layout_.lines) - 1);
  uint32_t last = LastLine();
  uint64_t maxTop = uint64_t(last) >= uint64_t(lowest_) + span ? last - span : lowest_;
  uint64_t top = std::min<uint64_t>(uint64_t(top_) + uint64_t(lines) * lineSize_, maxTop);
  // LineDown can move the top beyond the last full page. The limit is then above the current
  // position, and paging down must not jump back.
  if (top <= top_)
    return 0;
  return GoTo(static_cast<uint32_t>(top));
}

int MemoryDumpModel::PageUp(int lines, int *moved) {
  if (moved)
    *moved = 0;
  if (top_ <= lowest_ || lines <= 0)
    return 0;
  uint32_t old = top_;
  uint64_t back = uint64_t(lines) * lineSize_;
  top_ = uint64_t(top_) >= uint64_t(lowest_) + back ? static_cast<uint32_t>(top_ - back) : lowest_;
  // Rounded up, so a partial line counts as one: from 0x110 to a lowest address of 0x104 with
  // 16-byte lines is 1 line.
  if (moved)
    *moved = static_cast<int>((old - top_ + lineSize_ - 1) / lineSize_);
  AfterMove();
  if (top_ < cacheFirst_)
    FillCache(top_);
  return 1;
}

int MemoryDumpModel::Thumb(int position) {
  uint32_t old = top_;
  // The end position shows the last full page; mapping it to the highest address would leave one
  // line at the top of the window.
  if (position >= kMemThumbRange) {
    uint64_t span = uint64_t(lineSize_) * static_cast<uint64_t>(std::max(1, layout_.lines) - 1);
    uint32_t last = LastLine();
    GoTo(uint64_t(last) >= uint64_t(lowest_) + span ? static_cast<uint32_t>(last - span) : lowest_);
  } else {
    position = std::max(0, position);
    uint64_t offset = uint64_t(position) * (uint64_t(highest_) - lowest_) / kMemThumbRange;
    GoTo(static_cast<uint32_t>(lowest_ + offset));
  }
  return top_ != old;
}

int MemoryDumpModel::FollowPointer(uint32_t address) {
  MemoryCell cell = ReadCell(address);
  if (cell.status != 1)
    return 0;
  // The cell's value is the new address, so its width limits the reach: with byte cells only 0 to
  // 0xFF can be followed.
  return GoTo(cell.value);
}

int MemoryDumpModel::ScrollPosition() const {
  if (highest_ == lowest_)
    return 0;
  int position = static_cast<int>(uint64_t(top_ - lowest_) * kMemThumbRange / (uint64_t(highest_) - lowest_));
  // Very large spaces would round a small move to the end of the bar. The two limits keep the
  // thumb visibly off an end until the display is really there.
  if (position < 1500 && top_ > lowest_)
    position = 1500;
  if (position > 28500 && bottom_ < highest_)
    position = 28500;
  return position;
}

// ---- Layout ----

const MemoryLayout &MemoryDumpModel::Layout(const FontMetricsInfo &font, int clientWidth, int clientHeight) {
  // Works from widths to cells per line, then to line size, line count and cache size. The order
  // matters, as each step uses the results before it.
  MemoryLayout &m = layout_;
  m.digitWidth = 0;
  for (const char *c = "0123456789ABCDEF"; *c; ++c)
    m.digitWidth = std::max(m.digitWidth, font.widths[static_cast<unsigned char>(*c)]);
  m.asciiWidth = 0;
  for (int c = 32; c <= 126; ++c)
    m.asciiWidth = std::max(m.asciiWidth, font.widths[c]);
  m.gap = font.averageWidth;
  m.margin = font.maxWidth;
  m.lineHeight = std::max(1, font.RowHeight());
  m.addressDigits = static_cast<int>(InBase(highest_, 16).size());
  m.addressWidth = m.digitWidth * m.addressDigits;
  m.cellTextWidth = Digits() * m.digitWidth;
  m.pitch = std::max(1, m.cellTextWidth + m.gap);
  int available = showAddress ? clientWidth - m.margin - m.addressWidth - 1 : clientWidth;
  m.firstX = showAddress ? m.addressWidth + m.margin + 1 : 1;
  int cells = std::max(1, available / m.pitch);
  // Tells whether n cells fit beside the ASCII column, counting the extra middle gap once a line
  // holds 16 bytes.
  auto fits = [&](int n) {
    int end = m.firstX + n * m.pitch + (n * wordSize_ >= 16 ? m.gap : 0);
    return !showAscii || end + m.margin + n * wordSize_ * m.asciiWidth <= clientWidth;
  };
  while (cells > 1 && !fits(cells))
    --cells;
  int bytes = cells * wordSize_;
  // Rounds down to 4, 8 or 16 bytes, which every word size divides: 7 cells of 2 bytes are 14
  // bytes and give 8. A very narrow window still gets 4.
  SetLineSize(bytes < 8 ? 4 : bytes < 16 ? 8 : 16);
  int perLine = CellsPerLine();
  m.cellsEnd = m.firstX + perLine * m.pitch + (lineSize_ == 16 ? m.gap : 0);
  m.asciiX = m.cellsEnd + m.margin;
  // The extra line covers the partly visible one at the bottom: 200 usable pixels at 15 per line
  // give 13 + 1.
  m.lines = std::max(1, (clientHeight - kMemTopMargin) / m.lineHeight + 1);
  // Needed again after SetLineSize, which returns early for an unchanged size and otherwise still
  // used the old line count.
  AfterMove();
  ResizeCache(perLine * (m.lines + 1));
  return m;
}

int MemoryDumpModel::CellX(int k) const {
  int x = layout_.firstX + k * layout_.pitch;
  // Lines of 16 bytes are split in the middle, so with byte cells those from 8 on stand one gap
  // further right.
  if (lineSize_ == 16 && k >= CellsPerLine() / 2)
    x += layout_.gap;
  return x;
}

// Gives 1 over the cells, 2 over the ASCII column and 0 elsewhere, including the margin between
// them.
int MemoryDumpModel::AreaAt(int x) const {
  if (x >= layout_.firstX && x < layout_.cellsEnd)
    return 1;
  if (showAscii && x >= layout_.asciiX && x < layout_.asciiX + lineSize_ * layout_.asciiWidth)
    return 2;
  return 0;
}

int MemoryDumpModel::CellAt(int x, bool ascii) const {
  int perLine = CellsPerLine();
  if (ascii) {
    int width = wordSize_ * layout_.asciiWidth;
    if (width <= 0 || x < layout_.asciiX)
      return -1;
    int k = (x - layout_.asciiX) / width;
    return k < perLine ? k : -1;
  }
  // Searches from the right, so the first cell starting at or before x is the one hit. The cell
  // before the middle gap also owns the gap, which leaves no dead spot between the halves.
  for (int k = perLine - 1; k >= 0; --k)
    if (x >= CellX(k))
      return x < CellX(k) + layout_.pitch + (lineSize_ == 16 && k == perLine / 2 - 1 ? layout_.gap : 0) ? k : -1;
  return -1;
}
