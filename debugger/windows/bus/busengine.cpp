// The trace display engine and the scrolling of the graphic view.
#include "debugger/windows/bus/busengine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/base/cpu.h"

// ---- GraphicGeometry ----

int32_t GraphicGeometry::BarRange(int32_t content, int32_t client) {
  return content > client ? (content - client) / (content / 32768 + 1) : 0;
}

int32_t GraphicGeometry::BarPosition(int32_t origin, int32_t content) { return origin / (content / 32768 + 1); }

int32_t GraphicGeometry::ThumbOrigin(int32_t position, int32_t content) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t(position) * (content / 32768 + 1), INT32_MAX));
}

int32_t GraphicGeometry::ToClient(int64_t logical, int32_t origin) {
  return static_cast<int32_t>(std::clamp<int64_t>(logical - origin, -32768, 32767));
}

namespace {

int32_t Snap(int32_t value, int32_t content, int32_t client, uint16_t unit) {
  int32_t limit = content - client;
  if (value > limit)
    value = limit;
  if (unit && value > 0)
    value -= value % unit;
  return std::max(value, 0);
}

} // namespace

GraphicGeometry::Change GraphicGeometry::Apply(int32_t y, int32_t x) {
  if (y < 0)
    y = originY;
  if (x < 0)
    x = originX;
  y = Snap(y, contentHeight, clientHeight, unitY);
  x = Snap(x, contentWidth, clientWidth, unitX);
  int32_t oldY = originY, oldX = originX;
  originY = y;
  originX = x;
  return ChangeFrom(oldY, oldX);
}

GraphicGeometry::Change GraphicGeometry::ChangeFrom(int32_t oldY, int32_t oldX) const {
  Change change;
  change.dy = oldY - originY;
  change.dx = oldX - originX;
  change.redrawY = change.dy != 0 && std::abs(change.dy) >= clientHeight - 2;
  change.redrawX = change.dx != 0 && std::abs(change.dx) >= clientWidth - 2;
  return change;
}

int32_t GraphicGeometry::ScrollTarget(int bar, int code, int32_t position) const {
  bool vertical = bar == 2;
  int32_t origin = vertical ? originY : originX;
  int32_t client = vertical ? clientHeight : clientWidth;
  int32_t content = vertical ? contentHeight : contentWidth;
  uint16_t unit = vertical ? unitY : unitX;
  int32_t step = unit ? unit : client / 10 + 1;
  int64_t target = origin;
  switch (code) {
  case 0: // line up / left
    target = int64_t(origin) - step;
    break;
  case 1:
    target = int64_t(origin) + step;
    break;
  case 2: // page up / left
    target = int64_t(origin) - (client - client / 10);
    break;
  case 3:
    target = int64_t(origin) + (client - client / 10);
    break;
  case 4: // thumb position
    target = ThumbOrigin(position, content);
    break;
  case 6:
    target = 0;
    break;
  case 7:
    target = content;
    break;
  default:
    return origin;
  }
  target = std::clamp<int64_t>(target, 0, INT32_MAX);
  if (unit)
    target -= target % unit;
  return static_cast<int32_t>(target);
}

GraphicGeometry::Change GraphicGeometry::Scroll(int bar, int code, int32_t position) {
  int32_t target = ScrollTarget(bar, code, position);
  return bar == 2 ? Apply(target, -1) : Apply(-1, target);
}

std::vector<GraphicGeometry::Blit> GraphicGeometry::Blits(const Change &change) const {
  std::vector<Blit> blits;
  if (NeedsRepaint(change))
    return blits;
  if (change.dy)
    blits.push_back({0, change.dy, 0, topFixed, clientWidth, std::max(clientHeight - topFixed, 0)});
  if (change.dx)
    blits.push_back({change.dx, 0, leftFixed, 0, std::max(clientWidth - leftFixed, 0), clientHeight});
  return blits;
}

GraphicGeometry::Bar GraphicGeometry::VerticalBar() const {
  return {BarRange(contentHeight, clientHeight), BarPosition(originY, contentHeight),
          std::max(clientHeight / (contentHeight / 32768 + 1), 1)};
}

GraphicGeometry::Bar GraphicGeometry::HorizontalBar() const {
  return {BarRange(contentWidth, clientWidth), BarPosition(originX, contentWidth),
          std::max(clientWidth / (contentWidth / 32768 + 1), 1)};
}

int32_t GraphicGeometry::WheelLines(int32_t &rest, int32_t angle) {
  int64_t total = int64_t(rest) + angle;
  total = std::clamp<int64_t>(total, -120 * 100, 120 * 100);
  rest = static_cast<int32_t>(total % 40);
  return static_cast<int32_t>(-(total / 40));
}

int GraphicGeometry::WheelBar(bool sideways, bool shift) const {
  if (sideways || shift)
    return 1;
  if (BarRange(contentHeight, clientHeight) == 0 && BarRange(contentWidth, clientWidth) > 0)
    return 1;
  return 2;
}

// ---- Items and texts ----

uint32_t BUS_ReadItem(const ItemDesc &item, const unsigned char *frame) {
  const unsigned char *p = frame + item.offset;
  bool big = item.flags & BA_ITEM_BIG_ENDIAN;
  uint32_t value = 0;
  switch (item.size) {
  case 1:
    value = p[0];
    break;
  case 2:
  case 4:
    for (int i = 0; i < item.size; ++i) {
      int byte = big ? i : item.size - 1 - i;
      value = (value << 8) | p[byte];
    }
    break;
  default:
    return 0;
  }
  return (value & item.mask) >> (item.shift & 31);
}

std::string BUS_Title(const ItemDesc &item) {
  if (item.userName[0])
    return std::string(item.userName, strnlen(item.userName, sizeof item.userName));
  return item.name ? item.name : "";
}

void BUS_ComputeWorkingFields(ItemDesc &item) {
  item.shift = 0;
  item.bitWidth = 0;
  if (item.mask) {
    uint32_t m = item.mask;
    while (!(m & 1)) {
      m >>= 1;
      ++item.shift;
    }
    while (m & 1) {
      m >>= 1;
      ++item.bitWidth;
    }
  }
  int32_t width = static_cast<int32_t>(BUS_Title(item).size()) + 1;
  item.columnWidth = width < item.width ? item.width + 2 : width;
}

namespace {

// One conversion of a format from the item list, taken apart.
struct Conversion {
  std::string before, spec, after; // spec: "%" flags width precision (no length, no conversion letter)
  char letter = 0;
};

// Copies literal text up to the next conversion; "%%" stays. False at a malformed '%'.
bool Literal(const char *&p, std::string &out, bool &atConversion) {
  atConversion = false;
  while (*p) {
    if (*p == '%') {
      if (p[1] == '%') {
        out += "%%";
        p += 2;
        continue;
      }
      atConversion = true;
      return true;
    }
    out += *p++;
  }
  return true;
}

bool Parse(const char *format, Conversion &c) {
  if (!format)
    return false;
  const char *p = format;
  bool at = false;
  Literal(p, c.before, at);
  if (!at)
    return false;
  c.spec = '%';
  ++p;
  while (*p && std::strchr("-+ #0", *p))
    c.spec += *p++;
  int digits = 0;
  while (*p >= '0' && *p <= '9' && digits < 3)
    c.spec += *p++, ++digits;
  if (*p >= '0' && *p <= '9')
    return false;
  if (*p == '.') {
    c.spec += *p++;
    digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 3)
      c.spec += *p++, ++digits;
    if (*p >= '0' && *p <= '9')
      return false;
  }
  while (*p == 'h' || *p == 'l')
    ++p;
  if (!*p || !std::strchr("diouxXcs", *p))
    return false;
  c.letter = *p++;
  Literal(p, c.after, at);
  return !at;
}

std::string Print(const std::string &format, auto argument) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format.c_str(), argument);
  return buffer;
}

} // namespace

std::string BUS_FormatValue(const char *format, uint32_t value) {
  Conversion c;
  if (!Parse(format, c))
    return std::to_string(value);
  if (c.letter == 's')
    return Print(c.before + c.spec + "s" + c.after, std::to_string(value).c_str());
  if (c.letter == 'c')
    return Print(c.before + c.spec + "c" + c.after, static_cast<int>(value & 0xFF));
  if (c.letter == 'd' || c.letter == 'i')
    return Print(c.before + c.spec + "d" + c.after, static_cast<int>(value));
  return Print(c.before + c.spec + c.letter + c.after, static_cast<unsigned>(value));
}

std::string BUS_FormatText(const char *format, const char *text) {
  Conversion c;
  if (!Parse(format, c))
    return text;
  std::string spec = "%";
  for (char ch : c.spec.substr(1))
    if (ch == '-' || ch == '.' || (ch >= '0' && ch <= '9'))
      spec += ch;
  // A leading 0 flag means nothing to a text.
  if (spec.size() > 1 && spec[1] == '0')
    spec.erase(1, 1);
  return Print(c.before + spec + "s" + c.after, text);
}

std::string BUS_ValueText(const ItemDesc &item, int32_t index, int32_t frame, uint32_t value, bool &centred) {
  centred = item.flags & BA_ITEM_CENTRED;
  if (item.formatter) {
    char text[256] = "";
    item.formatter(frame, value, text);
    text[sizeof text - 1] = 0;
    return centred ? std::string(text) : BUS_FormatText(item.format, text);
  }
  if (index == 0) {
    centred = false;
    return BUS_FormatValue("%7u ", static_cast<uint32_t>(frame));
  }
  if (item.valueNames) {
    centred = true;
    const char *p = item.valueNames;
    for (uint32_t i = 0; i < value && p; ++i) {
      p = std::strchr(p, '|');
      if (p)
        ++p;
    }
    if (!p)
      return "#";
    const char *end = std::strchr(p, '|');
    return std::string(p, end ? size_t(end - p) : std::strlen(p));
  }
  return BUS_FormatValue(item.format, value);
}

std::string BUS_ListCell(const std::string &text, int32_t width, bool centred) {
  int32_t length = static_cast<int32_t>(text.size());
  if (centred) {
    if (length > width)
      return text + std::string((length - width + 1) / 2, ' ');
    int32_t before = (width - length) / 2;
    return std::string(before, ' ') + text + std::string(width - length - before, ' ');
  }
  std::string cell = " " + (length > width ? text.substr(0, std::max(width - 1, 0)) : text);
  if (int32_t(cell.size()) < width + 1)
    cell.append(width + 1 - cell.size(), ' ');
  return cell;
}

// ---- Instructions rebuilt from the recorded data ----

namespace {

constexpr int32_t kMaxInstructionBytes = 16;

// Where the byte source of the disassembler stands: the cpu plug-in takes the bytes one per call.
struct InstructionFetch {
  const ItemDesc *data = nullptr;
  int32_t frame = 0, last = 0;
  int lanes = 1, lane = 0, count = 0;
} gFetch;

int FetchInstructionByte() {
  InstructionFetch &f = gFetch;
  while (f.frame <= f.last && f.count < kMaxInstructionBytes) {
    if (f.lane < f.lanes) {
      const unsigned char *bytes = BA_GetFrameNumber(f.frame);
      uint32_t value = bytes ? BUS_ReadItem(*f.data, bytes) : 0;
      bool big = f.data->flags & BA_ITEM_BIG_ENDIAN;
      int shift = 8 * (big ? f.lanes - 1 - f.lane : f.lane);
      ++f.lane;
      ++f.count;
      return static_cast<int>((value >> shift) & 0xFF);
    }
    ++f.frame;
    f.lane = 0;
  }
  return 0;
}

} // namespace

int32_t BUS_RebuiltInstructionItem() {
  int32_t instruction = BA_GetItemIndex("Instruction");
  const ItemDesc *item = instruction > 0 ? BA_GetItem(instruction) : nullptr;
  if (!item || item->formatter || item->valueNames || !GetTheCpu())
    return -1;
  return BA_GetItemIndex("Address") >= 0 && BA_GetItemIndex("Data") >= 0 ? instruction : -1;
}

bool BUS_InstructionText(int32_t frame, int32_t frameCount, std::string &text) {
  CPU *cpu = GetTheCpu();
  ItemDesc *address = BA_GetItem(BA_GetItemIndex("Address"));
  ItemDesc *data = BA_GetItem(BA_GetItemIndex("Data"));
  if (!cpu || !address || !data || frame < 0 || frame >= frameCount || !BA_IsInstrStartFrame(frame))
    return false;
  const unsigned char *bytes = BA_GetFrameNumber(frame);
  uint32_t at = bytes ? BUS_ReadItem(*address, bytes) : 0;
  BUS_ComputeWorkingFields(*data);
  gFetch = InstructionFetch{};
  gFetch.data = data;
  gFetch.frame = frame;
  gFetch.last = frameCount - 1;
  gFetch.lanes = std::clamp((data->bitWidth + 7) / 8, 1, 4);
  gFetch.lane = static_cast<int>(at % static_cast<uint32_t>(gFetch.lanes));
  char buffer[256] = "";
  cpu->DisassembleBytes(at, buffer, FetchInstructionByte, 0, nullptr);
  buffer[sizeof buffer - 1] = 0;
  text = buffer;
  return true;
}

// ---- The engine ----

BusEngine::BusEngine() {
  for (auto &column : layout_) {
    std::fill(std::begin(column), std::end(column), -1);
    column[0] = 2;
    column[1] = 0;
  }
}

void BusEngine::SetMetrics(int32_t charWidth, int32_t lineHeight) {
  charWidth_ = std::max(charWidth, 1);
  lineHeight_ = std::max(lineHeight, 1);
}

void BusEngine::SetMode(int mode) { mode_ = mode == BUS_INSTRUCTIONS || mode == BUS_GRAPHICAL ? mode : BUS_TEXTUAL; }

void BusEngine::SetLayout(int mode, const int32_t *layout) {
  std::copy(layout, layout + kBusLayoutRows, layout_[ModeIndex(mode)]);
  CountLayouts();
}

ItemDesc *BusEngine::ItemAt(int32_t position) const {
  const int32_t *cols = Cols();
  if (position < 1 || position >= cols[0])
    return nullptr;
  return BA_GetItem(cols[position]);
}

void BusEngine::DefaultLayouts() {
  static const int32_t kFlags[3] = {BA_ITEM_INSTR_MODE, BA_ITEM_TEXT_MODE, BA_ITEM_GRAPHIC_MODE};
  int32_t count = BA_GetNumberItems();
  for (int m = 0; m < 3; ++m) {
    int32_t *cols = layout_[m];
    std::fill(cols, cols + kBusLayoutRows, -1);
    int used = 1;
    if (count > 0)
      cols[used++] = 0; // the frame column is always there
    for (int32_t i = 1; i < count && used < kBusLayoutRows - 1; ++i)
      if (BA_GetItem(i)->flags & kFlags[m])
        cols[used++] = i;
    cols[0] = used;
  }
}

// Keeps the valid entries of each layout, in their order, with the frame column first.
void BusEngine::CountLayouts() {
  int32_t count = BA_GetNumberItems();
  for (auto &cols : layout_) {
    int used = 1;
    for (int i = 1; i < kBusLayoutRows - 1 && cols[i] >= 0; ++i)
      if (cols[i] < count)
        cols[used++] = cols[i];
    std::fill(cols + used, cols + kBusLayoutRows, -1);
    cols[0] = used;
  }
}

void BusEngine::ComputeWidths() {
  int32_t title = 0, value = 0;
  const int32_t *cols = layout_[2];
  for (int p = 1; p < cols[0]; ++p) {
    ItemDesc *item = BA_GetItem(cols[p]);
    if (!item)
      continue;
    title = std::max<int32_t>(title, static_cast<int32_t>(BUS_Title(*item).size()) + 1);
    if (!(item->flags & BA_ITEM_NO_GRAPHIC_WIDTH))
      value = std::max(value, item->width);
  }
  labelWidth_ = std::max(6, title) + 2;
  valueWidth_ = std::max(6, value);
}

int32_t BusEngine::MoveInstructions(int32_t frame, int32_t count) const {
  if (frameCount_ <= 0)
    return 0;
  int32_t last = frameCount_ - 1;
  frame = std::clamp(frame, 0, last);
  int32_t f = frame;
  if (count > 0) {
    int32_t end = std::min<int64_t>(int64_t(frame) + 256, last);
    for (int32_t counted = 0; counted < count && f < end;)
      if (BA_IsInstrStartFrame(++f))
        ++counted;
  } else if (count < 0) {
    int32_t end = std::max(frame - 128, 0);
    for (int32_t counted = 0; counted < -count && f > end;)
      if (BA_IsInstrStartFrame(--f))
        ++counted;
  } else {
    int32_t end = std::min<int64_t>(int64_t(frame) + 256, last);
    while (f < end && !BA_IsInstrStartFrame(f))
      ++f;
  }
  return f;
}

void BusEngine::PlaceGraphical() {
  GraphicGeometry &g = geometry_;
  int32_t label = LabelArea();
  g.leftFixed = label;
  g.topFixed = 0;
  g.unitX = static_cast<uint16_t>(std::max(zoom_, 32));
  g.unitY = 0;
  g.contentWidth = label + frameCount_ * zoom_ + 2 * g.unitX;
  g.contentHeight = Cols()[0] * lineHeight_ * 3 / 2 + 2;
}

void BusEngine::PlaceLine() {
  GraphicGeometry &g = geometry_;
  int32_t width = 0;
  for (int p = 1; p < Cols()[0]; ++p)
    width += ColumnChars(p);
  g.leftFixed = 0;
  g.topFixed = lineHeight_ + 2;
  g.unitX = 0;
  g.unitY = static_cast<uint16_t>(std::min(lineHeight_, 0xFFFF));
  g.contentWidth = width * charWidth_ + 2;
  g.contentHeight = (frameCount_ + 3) * lineHeight_;
}

void BusEngine::Refresh(bool resetCursor) {
  // The frames are counted first: a target reads its recording's description then, and with it may set
  // the width of a column (a station's time column follows its time base), which the widths below take.
  int32_t frames = std::max(BA_GetNumberOfFrames(), 0);
  ItemDesc *items = BA_GetFormat();
  int32_t count = BA_GetNumberItems();
  if (items != knownItems_ || count != knownCount_) {
    knownItems_ = items;
    knownCount_ = count;
    for (int32_t i = 0; i < count; ++i)
      BUS_ComputeWorkingFields(items[i]);
    DefaultLayouts();
  } else {
    for (int32_t i = 0; i < count; ++i)
      BUS_ComputeWorkingFields(items[i]);
    CountLayouts();
  }
  rebuiltItem_ = BUS_RebuiltInstructionItem();
  ComputeWidths();
  bool changed = frames != frameCount_;
  frameCount_ = frames;
  if (changed || resetCursor)
    currentFrame_ = currentLine_ = std::max(frames - 1, 0);
  currentFrame_ = std::clamp(currentFrame_, 0, std::max(frames - 1, 0));
  if (mode_ == BUS_GRAPHICAL) {
    PlaceGraphical();
    geometry_.Apply(0, currentFrame_ * zoom_ - geometry_.clientWidth / 4);
  } else {
    PlaceLine();
    currentLine_ = currentFrame_;
    geometry_.Apply(std::max(currentLine_ - 3, 0) * lineHeight_, 0);
    if (mode_ == BUS_INSTRUCTIONS) {
      // The instruction that holds the current frame: the nearest start at or before it.
      if (frames && !BA_IsInstrStartFrame(currentFrame_))
        currentFrame_ = currentLine_ = MoveInstructions(currentFrame_, -1);
      firstInstruction_ = MoveInstructions(0, 0);
      FindLastPage();
      PlaceInstructionPage(MoveInstructions(currentFrame_, -3));
    }
  }
  NotifyCurrent();
}

// The first frame of the last page: as many instruction starts back from the last frame as the window
// shows lines below the header.
void BusEngine::FindLastPage() {
  int32_t lines = geometry_.clientHeight / lineHeight_ - 2;
  lastPageFirst_ = frameCount_ > 0 ? MoveInstructions(frameCount_ - 1, -std::max(lines, 0)) : 0;
}

// In the instruction mode the vertical position counts frames, but only instruction starts are lines: a
// page starts at an instruction start, not before the trace's first one nor after the first frame of the
// last page, and the position is put on it.
void BusEngine::PlaceInstructionPage(int32_t start) {
  pageFirst_ = std::clamp(start, firstInstruction_, std::max(lastPageFirst_, firstInstruction_));
  geometry_.Apply(pageFirst_ * lineHeight_, -1);
  // The position can be limited by the size of the drawing; the page then starts where the painting does.
  if (geometry_.originY != pageFirst_ * lineHeight_)
    pageFirst_ = MoveInstructions(geometry_.originY / lineHeight_, 0);
}

GraphicGeometry::Change BusEngine::Scroll(int bar, int code, int32_t position) {
  int32_t oldY = geometry_.originY, oldX = geometry_.originX;
  geometry_.Scroll(bar, code, position);
  if (mode_ != BUS_INSTRUCTIONS || bar != 2 || frameCount_ <= 0)
    return geometry_.ChangeFrom(oldY, oldX);
  // A scroll of up to a window of lines moves the page by as many instruction starts; a longer one jumps
  // to the instruction start at the new position.
  int32_t at = geometry_.originY / lineHeight_;
  int32_t lines = at - pageFirst_;
  int32_t window = geometry_.clientHeight / lineHeight_;
  PlaceInstructionPage(std::abs(lines) > window ? MoveInstructions(at, 0) : MoveInstructions(pageFirst_, lines));
  // Lines are instructions here, not frames: the pixels cannot be moved by the change of the position.
  GraphicGeometry::Change change = geometry_.ChangeFrom(oldY, oldX);
  change.redrawY = change.dy != 0;
  return change;
}

void BusEngine::Resized() {
  geometry_.Apply(-1, -1);
  if (mode_ == BUS_INSTRUCTIONS && frameCount_ > 0) {
    FindLastPage();
    PlaceInstructionPage(pageFirst_);
  }
}

void BusEngine::NotifyCurrent() { BAM_MenuSelected(BAM_CURRENT_FRAME, currentFrame_); }

int BusEngine::GoToFrame(int32_t frame) {
  frame = std::min(frame, frameCount_ - 1);
  if (frame < 0)
    return 0;
  if (mode_ == BUS_GRAPHICAL) {
    currentFrame_ = currentLine_ = frame;
    geometry_.Apply(0, std::max(frame * zoom_ - geometry_.clientWidth / 4, 0));
  } else {
    currentFrame_ = mode_ == BUS_INSTRUCTIONS ? MoveInstructions(frame, 0) : frame;
    currentLine_ = currentFrame_;
    geometry_.Apply(std::max(currentLine_ - 3, 0) * lineHeight_, 0);
    if (mode_ == BUS_INSTRUCTIONS)
      PlaceInstructionPage(MoveInstructions(currentFrame_, -3));
  }
  NotifyCurrent();
  return 1;
}

bool BusEngine::ZoomBy(int factor) {
  if (!factor)
    return false;
  int64_t zoom = factor > 0 ? int64_t(zoom_) * factor : zoom_ / -factor;
  int32_t next = static_cast<int32_t>(std::clamp<int64_t>(zoom, 1, kBusMaxZoom));
  if (next == zoom_)
    return false;
  zoom_ = next;
  if (mode_ == BUS_GRAPHICAL) {
    PlaceGraphical();
    int32_t before = zoom_ > 40 ? 3 : 5;
    geometry_.Apply(-1, std::max(currentFrame_ - before, 0) * zoom_);
  }
  return true;
}

bool BusEngine::Key(char upper) {
  if (upper == 'G' && mode_ != BUS_GRAPHICAL) {
    mode_ = BUS_GRAPHICAL;
    Refresh(false);
    return true;
  }
  if (upper == 'T' && mode_ != BUS_TEXTUAL) {
    mode_ = BUS_TEXTUAL;
    Refresh(false);
    return true;
  }
  if (mode_ == BUS_GRAPHICAL && (upper == 'O' || upper == 'I')) {
    ZoomBy(upper == 'I' ? 2 : -2);
    return true;
  }
  return false;
}

int32_t BusEngine::FrameAt(int32_t x, int32_t y) const {
  if (BA_GetNumberItems() <= 0 || frameCount_ <= 0)
    return -1;
  const GraphicGeometry &g = geometry_;
  if (mode_ == BUS_GRAPHICAL) {
    int32_t first = g.originX / zoom_;
    int32_t frame = (x + g.originX - LabelArea()) / zoom_;
    return std::clamp(frame, first, frameCount_ - 1);
  }
  int32_t line = y < lineHeight_ + 2 ? 0 : (y - lineHeight_ - 2) / lineHeight_;
  int32_t first = g.originY / lineHeight_;
  int32_t rows = std::max((g.clientHeight - lineHeight_ - 2) / lineHeight_, 1);
  line = std::clamp(line, 0, rows - 1);
  if (mode_ == BUS_INSTRUCTIONS)
    return MoveInstructions(MoveInstructions(first, 0), line);
  return std::min(first + line, frameCount_ - 1);
}

int32_t BusEngine::SelectAt(int32_t x, int32_t y) {
  int32_t frame = FrameAt(x, y);
  if (frame < 0 || frame == currentFrame_)
    return -1;
  currentFrame_ = currentLine_ = frame;
  NotifyCurrent();
  return frame;
}

int32_t BusEngine::ColumnChars(int position) const {
  ItemDesc *item = ItemAt(position);
  if (!item)
    return 0;
  if (mode_ == BUS_INSTRUCTIONS && Cols()[position] == rebuiltItem_)
    return std::max(item->columnWidth, kBusInstructionColumn);
  return item->columnWidth;
}

std::string BusEngine::CellText(int position, int32_t frame, const unsigned char *bytes, bool &centred) const {
  const ItemDesc *item = ItemAt(position);
  if (!item)
    return "";
  int32_t index = Cols()[position];
  std::string text;
  if (mode_ == BUS_INSTRUCTIONS && index == rebuiltItem_ && BUS_InstructionText(frame, frameCount_, text)) {
    centred = false;
    return text;
  }
  return BUS_ValueText(*item, index, frame, bytes ? BUS_ReadItem(*item, bytes) : 0, centred);
}

int BusEngine::ColumnAt(int32_t x, bool buttonDown) const {
  const int32_t *cols = Cols();
  int32_t left = 1;
  for (int p = 1; p < cols[0]; ++p) {
    int32_t width = ColumnChars(p) * charWidth_;
    if (buttonDown ? x >= left && x < left + width : x < left + width / 2)
      return p == 1 ? 0 : p;
    left += width;
  }
  return buttonDown ? 0 : cols[0];
}

int BusEngine::RowAt(int32_t y, bool buttonDown) const {
  const int32_t *cols = Cols();
  int32_t pitch = lineHeight_ * 3 / 2;
  int32_t top = 1 - lineHeight_ / 3 + lineHeight_ / 2;
  for (int p = 1; p < cols[0]; ++p, top += pitch)
    if (buttonDown ? y >= top && y < top + pitch : y < top + pitch / 2)
      return p == 1 ? 0 : p;
  return buttonDown ? 0 : cols[0];
}

bool BusEngine::InDragArea(int32_t x, int32_t y) const {
  return mode_ == BUS_GRAPHICAL ? x < LabelArea() : y < lineHeight_ + 2;
}

// The layout position under a client point: a row of the graphical mode, else a column.
int BusEngine::DragPosition(int32_t x, int32_t y, bool buttonDown) const {
  const GraphicGeometry &g = geometry_;
  return mode_ == BUS_GRAPHICAL ? RowAt(y + g.originY, buttonDown) : ColumnAt(x + g.originX, buttonDown);
}

bool BusEngine::DragPress(int32_t x, int32_t y) {
  DragCancel();
  if (BA_GetNumberItems() <= 0 || !InDragArea(x, y))
    return false;
  dragFrom_ = dragMarker_ = DragPosition(x, y, true);
  return dragFrom_ > 0;
}

bool BusEngine::DragMove(int32_t x, int32_t y) {
  if (!Dragging())
    return false;
  int position = DragPosition(x, y, false);
  if (position <= 0 || position == dragMarker_)
    return false;
  dragMarker_ = position;
  return true;
}

bool BusEngine::DragRelease(int32_t x, int32_t y) {
  if (!Dragging())
    return false;
  int from = dragFrom_;
  DragCancel();
  std::vector<int32_t> before(Cols(), Cols() + kBusLayoutRows);
  MoveEntry(from, DragPosition(x, y, false));
  return !std::equal(before.begin(), before.end(), Cols());
}

void BusEngine::MoveEntry(int from, int to) {
  int32_t *cols = Cols();
  if (from < 2 || from >= cols[0] || to < 2 || to > cols[0])
    return;
  int32_t entry = cols[from];
  if (from < to - 1) {
    std::copy(cols + from + 1, cols + to, cols + from);
    cols[to - 1] = entry;
  } else if (from > to) {
    std::copy_backward(cols + to, cols + from, cols + from + 1);
    cols[to] = entry;
  }
}

// ---- Painting ----

void BusEngine::PaintHeader(BusCanvas &canvas, int32_t top) {
  canvas.Fill(0, top, 6000, lineHeight_ + 3, kBusLightGrey);
  int32_t x = 1;
  for (int p = 1; p < Cols()[0]; ++p) {
    ItemDesc *item = ItemAt(p);
    if (!item)
      continue;
    std::string title = BUS_Title(*item);
    int32_t width = ColumnChars(p) * charWidth_;
    canvas.Text(x + (width - int32_t(title.size()) * charWidth_) / 2, top + 1, title, 0, kBusLightGrey);
    x += width;
  }
}

void BusEngine::PaintRow(BusCanvas &canvas, int32_t y, int32_t frame, bool current) {
  const unsigned char *bytes = BA_GetFrameNumber(frame);
  int32_t x = 1;
  for (int p = 1; p < Cols()[0]; ++p) {
    ItemDesc *item = ItemAt(p);
    if (!item)
      continue;
    int32_t width = ColumnChars(p) * charWidth_;
    bool centred = false;
    std::string text = CellText(p, frame, bytes, centred);
    int32_t tx = centred ? x + (width - int32_t(text.size()) * charWidth_) / 2 : x + charWidth_ / 2;
    if (current && p == 1)
      canvas.InverseText(x, y, width, lineHeight_, tx, text);
    else
      canvas.Text(tx, y, text, item->colour);
    x += width;
  }
}

void BusEngine::PaintTable(BusCanvas &canvas) {
  const GraphicGeometry &g = geometry_;
  int32_t bottom = g.originY + g.clientHeight;
  int32_t end = g.originY + lineHeight_ + 2;
  if (frameCount_ > 0) {
    int32_t frame = g.originY / lineHeight_;
    if (mode_ == BUS_INSTRUCTIONS)
      frame = MoveInstructions(frame, 0);
    firstVisible_ = frame;
    int32_t y = RowY(g.originY / lineHeight_);
    for (; frame < frameCount_ && y < bottom; y += lineHeight_) {
      if (y >= g.originY + lineHeight_ + 2 - lineHeight_)
        PaintRow(canvas, y, frame, frame == currentFrame_);
      lastVisible_ = frame;
      int32_t next = mode_ == BUS_INSTRUCTIONS ? MoveInstructions(frame, 1) : frame + 1;
      // The search ends at the last frame when no later instruction starts.
      if (next == frame || (mode_ == BUS_INSTRUCTIONS && !BA_IsInstrStartFrame(next)))
        next = frameCount_;
      frame = next;
      end = y + lineHeight_;
    }
    if (frame >= frameCount_ && end < bottom) {
      canvas.Line(0, end + 1, g.contentWidth, end + 1, 0);
      canvas.Line(0, end + 3, g.contentWidth, end + 3, 0);
    }
  }
  PaintHeader(canvas, g.originY);
  int32_t x = 1;
  for (int p = 1; p < Cols()[0]; ++p)
    if (ItemAt(p)) {
      x += ColumnChars(p) * charWidth_;
      canvas.Line(x - 1, g.originY, x - 1, std::min(end, bottom), 0);
    }
}

void BusEngine::PaintGraph(BusCanvas &canvas) {
  const GraphicGeometry &g = geometry_;
  int32_t label = LabelArea();
  int32_t first = g.originX / zoom_;
  int32_t right = g.originX + g.clientWidth;
  int32_t lastVisible = std::min(frameCount_ - 1, (right - label) / zoom_ + 1);
  int32_t fall = zoom_ > 8 ? 1 : 0, rise = zoom_ > 4 ? 1 : 0;
  int32_t endX = label + frameCount_ * zoom_;
  canvas.Fill(g.originX, 0, label, g.contentHeight, kBusLightGrey);
  canvas.Line(g.originX + label - 1, 0, g.originX + label - 1, g.contentHeight, 0);
  const unsigned char *currentBytes = frameCount_ > 0 ? BA_GetFrameNumber(currentFrame_) : nullptr;
  for (int p = 1; p < Cols()[0]; ++p) {
    ItemDesc *item = ItemAt(p);
    if (!item)
      continue;
    int32_t top = RowTop(p - 1), low = top + lineHeight_;
    canvas.Text(g.originX + 2, top, BUS_Title(*item), 0, kBusLightGrey);
    if (currentBytes) {
      bool centred = false;
      std::string value = BUS_ValueText(*item, Cols()[p], currentFrame_, BUS_ReadItem(*item, currentBytes), centred);
      if (int32_t(value.size()) > valueWidth_)
        value.resize(valueWidth_);
      int32_t vx = g.originX + (labelWidth_ + valueWidth_ - int32_t(value.size())) * charWidth_;
      canvas.Text(vx, top, value, item->colour, kBusLightGrey);
    }
    if (frameCount_ <= 0 || item->bitWidth == 0)
      continue;
    auto valueAt = [&](int32_t f) { return BUS_ReadItem(*item, BA_GetFrameNumber(f)); };
    if (item->bitWidth == 1) {
      uint32_t level = valueAt(first > 0 ? first - 1 : 0);
      int32_t x = label + first * zoom_;
      for (int32_t f = first; f <= lastVisible; ++f) {
        uint32_t v = valueAt(f);
        if ((v != 0) == (level != 0))
          continue;
        int32_t edge = label + f * zoom_;
        int32_t y = level ? top : low;
        canvas.Line(x, y, edge - fall, y, item->colour);
        canvas.Line(edge - fall, y, edge + rise, v ? top : low, item->colour);
        x = edge + rise;
        level = v;
      }
      int32_t stop = std::min(endX, right);
      canvas.Line(x, level ? top : low, stop, level ? top : low, item->colour);
      continue;
    }
    // A bus: one box a frame (or 4-pixel boxes of consecutive frames when zoomed far out).
    int32_t box = std::max(zoom_, 4);
    int32_t start = label + first * zoom_;
    int32_t boxes = (right - start) / box + 1;
    for (int32_t k = 0; k < boxes; ++k) {
      int32_t f = zoom_ >= 4 ? first + k : first + k;
      if (f >= frameCount_)
        break;
      int32_t x = start + k * box;
      if (zoom_ < 4 && x >= endX)
        break;
      int32_t slope = std::min(2, box / 2);
      canvas.Line(x, top, x + slope, low, item->colour);
      canvas.Line(x, low, x + slope, top, item->colour);
      canvas.Line(x + slope, top, x + box, top, item->colour);
      canvas.Line(x + slope, low, x + box, low, item->colour);
      bool centred = false;
      std::string text = BUS_ValueText(*item, Cols()[p], f, valueAt(f), centred);
      int32_t textWidth = (int32_t(text.size()) + 1) * charWidth_;
      if (box > 2 * charWidth_ && (textWidth < box || x + box > right))
        canvas.Text(x + std::max((box - int32_t(text.size()) * charWidth_) / 2, slope), top, text, item->colour);
    }
    if (endX < right)
      canvas.Line(endX, top, endX, low, item->colour);
  }
  if (frameCount_ > 0) {
    canvas.Line(endX, 0, endX, g.contentHeight, 0);
    canvas.Line(endX + 2, 0, endX + 2, g.contentHeight, 0);
    int32_t x = label + currentFrame_ * zoom_;
    canvas.Invert(x, 0, 1, g.contentHeight);
    canvas.Invert(x + std::max(zoom_, 2) - 1, 0, 1, g.contentHeight);
  }
}

void BusEngine::Paint(BusCanvas &canvas) {
  if (BA_GetNumberItems() <= 0)
    return;
  if (mode_ == BUS_GRAPHICAL)
    PaintGraph(canvas);
  else
    PaintTable(canvas);
  if (Dragging())
    PaintMarker(canvas);
}

namespace {

void InvertBox(BusCanvas &canvas, int32_t x, int32_t y, int32_t width, int32_t height) {
  canvas.Invert(x, y, width, 1);
  canvas.Invert(x, y + height - 1, width, 1);
  canvas.Invert(x, y + 1, 1, height - 2);
  canvas.Invert(x + width - 1, y + 1, 1, height - 2);
}

} // namespace

// The drag marker at the position where the dragged column or row would go: a column's marker is a box
// over its header cell and two lines down the window at its left edge; a row's marker a frame around its
// title and two lines over the width of the diagram, above and below the row.
void BusEngine::PaintMarker(BusCanvas &canvas) {
  const GraphicGeometry &g = geometry_;
  int p = dragMarker_;
  if (mode_ == BUS_GRAPHICAL) {
    int32_t top = RowTop(p - 1);
    InvertBox(canvas, g.originX + 1, top - 2, labelWidth_ * charWidth_ - 2, lineHeight_ + 4);
    int32_t left = g.originX + LabelArea(), width = std::max(g.clientWidth - LabelArea(), 0);
    canvas.Invert(left, top - 3, width, 1);
    canvas.Invert(left, top + lineHeight_ + 2, width, 1);
    return;
  }
  int32_t left = 1;
  for (int q = 1; q < p; ++q)
    left += ColumnChars(q) * charWidth_;
  int32_t header = lineHeight_ + 3;
  if (p < Cols()[0])
    InvertBox(canvas, left, g.originY, ColumnChars(p) * charWidth_, header);
  int32_t below = std::max(g.clientHeight - header, 0);
  canvas.Invert(left - 2, g.originY + header, 1, below);
  canvas.Invert(left + 1, g.originY + header, 1, below);
}

// ---- Listing ----

std::string BusEngine::Listing(int32_t first, int32_t last, bool all, std::string *error) {
  if (frameCount_ <= 0) {
    if (error)
      *error = "There is no recorded frame\n";
    return "";
  }
  first = std::max(first, 0);
  last = std::min(last, frameCount_ - 1);
  if (first >= frameCount_ || first > last)
    return "";
  std::string out = " ";
  int32_t dashes = 1;
  for (int p = 1; p < Cols()[0]; ++p)
    if (ItemDesc *item = ItemAt(p)) {
      out += BUS_ListCell(BUS_Title(*item), ColumnChars(p), true) + "|";
      dashes += ColumnChars(p) + 1;
    }
  out += '\n' + std::string(dashes, '-') + '\n';
  for (int32_t f = first; f <= last; ++f) {
    if (!all && !BA_IsInstrStartFrame(f))
      continue;
    const unsigned char *bytes = BA_GetFrameNumber(f);
    for (int p = 1; p < Cols()[0]; ++p)
      if (ItemAt(p)) {
        bool centred = false;
        std::string text = CellText(p, f, bytes, centred);
        out += BUS_ListCell(text, ColumnChars(p), centred);
        if (centred)
          out += ' ';
      }
    out += '\n';
  }
  return out;
}
