// The trace display engine: turns the items and frames of the bus-trace frame database into the trace
// window's three displays (a table of frames, a table of instructions, a timing diagram) and into listings.
// It draws through a BusCanvas in logical coordinates and keeps its scroll state in a GraphicGeometry, so
// that all of it runs without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/base/bustrace.h"

// ---- Scrolling of a drawing larger than its window ----

struct GraphicGeometry {
  int32_t originX = 0, originY = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  int32_t contentWidth = 0, contentHeight = 0;
  int32_t leftFixed = 0, topFixed = 0;
  uint16_t unitX = 0, unitY = 0;

  // What applying an origin did to the window's pixels: a scroll by (dx, dy), or a full repaint.
  struct Change {
    int32_t dx = 0, dy = 0;
    bool redrawX = false, redrawY = false;
  };

  // A scroll bar's range and position, and the origin of a thumb position (bars count to 32767).
  static int32_t BarRange(int32_t content, int32_t client);
  static int32_t BarPosition(int32_t origin, int32_t content);
  static int32_t ThumbOrigin(int32_t position, int32_t content);
  // A logical coordinate in client coordinates, limited to what a window system draws.
  static int32_t ToClient(int64_t logical, int32_t origin);

  // Limits and snaps the origin (negative: keep the current one).
  Change Apply(int32_t y, int32_t x);
  // What moving the origin from (oldX, oldY) to where it is now did.
  Change ChangeFrom(int32_t oldY, int32_t oldX) const;
  // The origin a scroll message asks for, before it is applied (vertical: bar 2, horizontal: bar 1).
  int32_t ScrollTarget(int bar, int code, int32_t position) const;
  // Carries a scroll message out.
  Change Scroll(int bar, int code, int32_t position);

  // What the window does with its pixels after a change: nothing, scroll a part of them (the fixed band
  // stays; the uncovered strip is repainted), or repaint the whole window.
  struct Blit {
    int32_t dx = 0, dy = 0;
    int32_t x = 0, y = 0, width = 0, height = 0; // the part of the client area that moves
  };
  bool NeedsRepaint(const Change &change) const { return change.redrawX || change.redrawY; }
  std::vector<Blit> Blits(const Change &change) const;

  // A scroll bar as the window shows it: range 0..Range, the thumb at Position, a page of Page.
  struct Bar {
    int32_t range = 0, position = 0, page = 1;
  };
  Bar VerticalBar() const;
  Bar HorizontalBar() const;

  // A turn of the mouse wheel (`angle` in eighths of a degree, 120 a notch, positive away from the user):
  // three line steps a notch, what is left of a notch kept in `rest` for the next turn. Answers the line
  // steps, positive downwards (or to the right).
  static int32_t WheelLines(int32_t &rest, int32_t angle);
  // The bar a wheel turns: the horizontal one when turned sideways or with Shift, or when the drawing does
  // not scroll vertically; else the vertical one.
  int WheelBar(bool sideways, bool shift) const;
};

// ---- Drawing ----

constexpr COLORREF kBusWindowBackground = 0xFFFFFFFFu;

class BusCanvas {
public:
  virtual ~BusCanvas() = default;
  virtual void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour) = 0;
  virtual void Fill(int32_t x, int32_t y, int32_t width, int32_t height, COLORREF colour) = 0;
  // A text with its top-left corner at (x, y), on the window's background or on the one given.
  virtual void Text(int32_t x, int32_t y, const std::string &text, COLORREF colour,
                    COLORREF background = kBusWindowBackground) = 0;
  // A text in inverse colours (the cursor's frame cell).
  virtual void InverseText(int32_t x, int32_t y, int32_t width, int32_t height, int32_t textX,
                           const std::string &text) = 0;
  // Inverts a rectangle (the cursor and the drag markers).
  virtual void Invert(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

// ---- The engine ----

enum : int { BUS_INSTRUCTIONS = 1, BUS_TEXTUAL = 2, BUS_GRAPHICAL = 3 };
constexpr int kBusLayoutRows = 64;
constexpr int kBusMaxZoom = 128;
constexpr COLORREF kBusLightGrey = 0xC0C0C0;

// Text helpers, usable without an engine.
// The value of an item in a frame's bytes (the frame holds at least offset + size bytes).
uint32_t BUS_ReadItem(const ItemDesc &item, const unsigned char *frame);
// Recomputes an item's shift, bit width and column width.
void BUS_ComputeWorkingFields(ItemDesc &item);
// The title of an item's column: the user name, else the name.
std::string BUS_Title(const ItemDesc &item);
// The text of an item's value at a frame, and whether it is centred. Item 0 without a formatter shows the
// frame number. A format is used only when it holds one conversion of a kind that fits the value.
std::string BUS_ValueText(const ItemDesc &item, int32_t index, int32_t frame, uint32_t value, bool &centred);
// Formats one unsigned value or one text with a format from the item list; an unusable format gives the
// value in decimal (or the text as it is).
std::string BUS_FormatValue(const char *format, uint32_t value);
std::string BUS_FormatText(const char *format, const char *text);
// A text placed in a column of `width` characters as listings write it.
std::string BUS_ListCell(const std::string &text, int32_t width, bool centred);

// The instruction column of the instruction mode: a database whose "Instruction" item has no formatter of
// its own shows there the instruction that starts at a frame, rebuilt from the "Data" bytes of that frame
// and the frames after it (in memory order, from the lane of the frame's "Address") and disassembled by the
// session's cpu plug-in. The column is at least this many characters wide.
constexpr int32_t kBusInstructionColumn = 30;
// The item that is shown so, or -1 (no cpu plug-in, no such items, or the item formats itself).
int32_t BUS_RebuiltInstructionItem();
// The text of the instruction that starts at a frame; false when the frame starts none or no cpu is there.
bool BUS_InstructionText(int32_t frame, int32_t frameCount, std::string &text);

class BusEngine {
public:
  BusEngine();

  int Mode() const { return mode_; }
  void SetMode(int mode);
  int32_t Zoom() const { return zoom_; }
  int32_t CurrentFrame() const { return currentFrame_; }
  int32_t CurrentLine() const { return currentLine_; }
  int32_t FrameCount() const { return frameCount_; }
  GraphicGeometry &Geometry() { return geometry_; }
  void SetMetrics(int32_t charWidth, int32_t lineHeight);
  int32_t CharWidth() const { return charWidth_; }
  int32_t LineHeight() const { return lineHeight_; }

  // The layout of a mode: entry 0 the used count, then item indexes, -1 after the last.
  const int32_t *Layout(int mode) const { return layout_[ModeIndex(mode)]; }
  void SetLayout(int mode, const int32_t *layout);
  // Forgets the item list seen last, so that the next refresh builds the default layouts.
  void ForgetItems() { knownItems_ = nullptr, knownCount_ = -1; }

  void Refresh(bool resetCursor);
  // Makes a frame current; 0 when there is none to go to.
  int GoToFrame(int32_t frame);
  // A scroll message (WV_ bar, SB_ code); in the instruction mode the vertical position moves by
  // instruction starts. Answers what happened to the window's pixels.
  GraphicGeometry::Change Scroll(int bar, int code, int32_t position);
  // The client size changed: the origin is limited again.
  void Resized();
  // Instruction mode: the first frame of the page shown.
  int32_t PageFirst() const { return pageFirst_; }
  // The frame `count` instruction starts from `frame` (bounded searches; see the source).
  int32_t MoveInstructions(int32_t frame, int32_t count) const;
  // Doubles (2) or halves (-2) the zoom within 1..128; true when it changed.
  bool ZoomBy(int factor);

  // Mouse: the frame under a point (client coordinates); Select makes it current (-1 when already).
  int32_t FrameAt(int32_t x, int32_t y) const;
  int32_t SelectAt(int32_t x, int32_t y);
  // Hit tests for the drags: the layout position of a column or row, 0 for none.
  int ColumnAt(int32_t x, bool buttonDown) const;
  int RowAt(int32_t y, bool buttonDown) const;
  void MoveEntry(int from, int to);

  // Drags of the layout with the left button: a column by its header cell (textual and instruction
  // modes), a row by its title (graphical mode); points in client coordinates. InDragArea: the point lies in
  // the header or the title area, where the button drags instead of selecting. DragPress starts a drag on a
  // movable column or row; DragMove puts the marker on the position under the point (true when it moved);
  // DragRelease moves the entry there (true when the layout changed) and ends the drag. The marker is
  // painted in inverse with the display while the drag lasts.
  bool InDragArea(int32_t x, int32_t y) const;
  bool DragPress(int32_t x, int32_t y);
  bool DragMove(int32_t x, int32_t y);
  bool DragRelease(int32_t x, int32_t y);
  void DragCancel() { dragFrom_ = dragMarker_ = 0; }
  bool Dragging() const { return dragFrom_ > 0; }
  int DragMarker() const { return dragMarker_; }

  // The width in characters of the column at a layout position of the current mode.
  int32_t ColumnChars(int position) const;

  // Keys typed in the view: the engine's own (G, T, O, I) answer true; the others are for the target.
  bool Key(char upper);

  // Paints the current mode; the canvas takes logical coordinates.
  void Paint(BusCanvas &canvas);
  int32_t LabelArea() const { return (labelWidth_ + valueWidth_) * charWidth_; }

  // The listing of frames first..last (every frame, or instruction starts only); empty when nothing is
  // written, with `error` set when there are no frames.
  std::string Listing(int32_t first, int32_t last, bool all, std::string *error = nullptr);

  // Sent with every change of the current frame; tests watch it.
  void NotifyCurrent();

private:
  static int ModeIndex(int mode) { return mode == BUS_INSTRUCTIONS ? 0 : mode == BUS_GRAPHICAL ? 2 : 1; }
  int32_t *Cols() { return layout_[ModeIndex(mode_)]; }
  const int32_t *Cols() const { return layout_[ModeIndex(mode_)]; }
  ItemDesc *ItemAt(int32_t position) const;
  void DefaultLayouts();
  void CountLayouts();
  void ComputeWidths();
  void PlaceGraphical();
  void PlaceLine();
  void PlaceInstructionPage(int32_t start);
  void FindLastPage();
  int32_t RowY(int32_t frame) const { return (frame + 1) * lineHeight_ + 2; }
  void PaintHeader(BusCanvas &canvas, int32_t top);
  void PaintRow(BusCanvas &canvas, int32_t y, int32_t frame, bool current);
  void PaintTable(BusCanvas &canvas);
  void PaintGraph(BusCanvas &canvas);
  void PaintMarker(BusCanvas &canvas);
  int DragPosition(int32_t x, int32_t y, bool buttonDown) const;
  // The text of the column at a layout position for a frame (its bytes may be null).
  std::string CellText(int position, int32_t frame, const unsigned char *bytes, bool &centred) const;
  int32_t RowTop(int row) const { return row * lineHeight_ * 3 / 2 + lineHeight_ / 2; }

  int mode_ = BUS_TEXTUAL;
  int32_t layout_[3][kBusLayoutRows];
  const ItemDesc *knownItems_ = nullptr;
  int32_t knownCount_ = -1;
  int32_t frameCount_ = 0;
  int32_t currentFrame_ = 0, currentLine_ = 0;
  int32_t charWidth_ = 8, lineHeight_ = 16;
  int32_t labelWidth_ = 6, valueWidth_ = 6;
  int32_t zoom_ = 4;
  int32_t firstVisible_ = 0, lastVisible_ = 0;
  int32_t firstInstruction_ = 0, lastPageFirst_ = 0, pageFirst_ = 0;
  int32_t rebuiltItem_ = -1;
  int dragFrom_ = 0, dragMarker_ = 0;
  GraphicGeometry geometry_;
};
