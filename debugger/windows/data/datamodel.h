// The list of the data window: the variables of one module or procedure, their members unfolded on
// demand, followed by the user's expressions, each with its value in one of six formats.
#pragma once

#include <cstdint>
#include <string>

#include "debugger/windows/common/listmodel.h"
#include "debugger/windows/common/textpainter.h"

class Target;
struct ItemInfo;
struct DescBlock;
struct ExpVal;

enum DataFormat { DF_SYMBOLIC = 1, DF_HEX = 2, DF_OCT = 3, DF_BIN = 4, DF_SIGNED = 5, DF_UNSIGNED = 6 };
enum DataMode { DM_AUTOMATIC = 0, DM_PERIODICAL = 1, DM_LOCKED = 2, DM_FROZEN = 3 };
enum DataScope { DS_GLOBAL = 0, DS_LOCAL = 1, DS_USER = 2 };
enum DataKind { DK_SCALAR = 0, DK_STRUCTURED = 1, DK_EXPRESSION = 2, DK_STRING = 3 };

struct DataLine : ListNode {
  ~DataLine() override;
  int size = 0;
  int kind = DK_SCALAR;
  std::string value;
  std::string type;
  ItemInfo *item = nullptr; // owned; null for an expression line
  int level = 0;
  bool collapsed = true;
  bool changed = false;
  // An expression line's value as last evaluated, from which every format writes its text: a new format
  // shows it at once without reading the target again. None while the expression cannot be evaluated.
  struct Shown {
    bool known = false;
    bool isFloat = false;
    bool isWide = false;
    bool isUnsigned = false; // an integer of an unsigned type (0x80000000): without sign where symbolic
    int32_t integer = 0;
    int64_t wide = 0;
    double real = 0;
  } shown;
};

// An integer expression value as text: signed decimal for the symbolic and signed formats, otherwise
// unsigned in the format's base, no prefix and no padding.
std::string DataIntegerText(int32_t value, int format);
// A number typed in base 2, 8 or 16: digits are taken from the left while they belong to the base; found
// is cleared when the text holds no such digit (a "0x" prefix is skipped first).
uint32_t DataReadNumber(const std::string &text, int base, bool *found = nullptr);
uint64_t DataReadNumber64(const std::string &text, int base, bool *found = nullptr);
// A floating number as written in C, whole ("2.75", "-1e-3", "11"); hexadecimal, infinities and NaN are
// not numbers of the value editor.
bool IsFloatingNumber(const std::string &text);
// The raw bits of a floating value in hex, octal or binary: an 8-byte value as its two 32-bit halves,
// any other size as single precision.
std::string DataRealBits(double value, int size, int format);

// Where the parts of one row go (pixels, relative to the view).
struct DataRowLayout {
  int markerX = 0, foldX = 0, nameX = 0;
  int nameColumns = 0, namePixels = 0;
  int valueRight = 0, typeX = 0;
};
// The value column's width in characters: the width of an 8-byte value in the format (symbolic: of a
// 4-byte value).
int DataValueColumnChars(int format);
// The value column in pixels: one character more than the format's widest value, each as wide as the
// widest digit of the format, and at least as wide as the widest value text given.
int DataValueColumnPixels(int format, const FontMetricsInfo &metrics, int widestValue);
// The row layout of a line at `level`: the name column (at most 16 characters, narrowed down to 8 while
// the row does not fit the list width), then the value column right-aligned, then the type.
DataRowLayout DataLayoutRow(const FontMetricsInfo &metrics, int xOrigin, int level, int listWidth,
                            int nameWidthHint, int levelHint, int valuePixels);

// The pens of the watchpoint marks by access type (read/write, read, write).
constexpr COLORREF kWatchPens[3] = {0x00DCA0, 0x00BF00, 0x0000C8};

class DataModel : public ListModel {
public:
  DataModel();
  ~DataModel() override;

  void Clear() override;
  int ToggleExpand(SymbolTable *table, int line) override;
  // One row: fold box, name, value right-aligned (red when it changed) and type.
  int DrawLine(int y, TextPainter &painter, int width, int nameWidth, int levelHint,
               CMyListView *view) override;
  // Writes the typed text to the line's item, stores its new value text, refreshes the lines that show
  // the same memory and tells the session what changed. 0 when nothing was written.
  int WriteValue(CMyListView *view, const char *text, int line, int a, int b, int c) override;
  // The value cell of the last paint at row top y.
  void GetValueRect(ListRect *rect, int rowHeight, int columnWidth, int y) override;
  // The fold box of a structured or string line at row `line`; empty for other lines.
  void GetFoldRect(int line, ListRect *rect, int rowHeight) override;
  // Before each paint: the value column's width for the format and the stored value texts.
  void ComputeValueColumn();

  int ShowByAddress(SymbolTable *table, uint32_t address);
  int ShowByName(SymbolTable *table, const char *name, int procedureFlag);
  // The items of the call frame `level` (0 the innermost) by scope; 0 without a target or such a frame.
  int ShowByFrame(SymbolTable *table, Target *target, int level);
  // After a drop or a memory request from a line: in global scope every line is read again in the call
  // frame of the shown module (the innermost frame whose program counter lies in it).
  void RebindToModuleFrame();
  // The call-frame level the lines are read in (-1 when none was chosen).
  int BoundLevel() const { return boundLevel_; }
  // A new format: the expression lines' values are shown in it at once, from the values they hold (a
  // change of format reads nothing and marks nothing as changed).
  void SetFormat(int newFormat);
  void AddExpression(const std::string &text);
  void EditExpression(DataLine *line, const std::string &text);
  bool Refresh(DataLine *line);
  // Every line; whether any answered a change.
  bool RefreshAll();
  bool ValueText(ItemInfo *item, std::string &text);
  // The text the value editor starts with: the value in the model's format, or "undefined".
  std::string EditText(DataLine *line);
  // Writes a typed text to the line's item in the model's format; 0 when nothing could be written, and
  // then `writeError` says why where the text is what was refused.
  int WriteText(DataLine *line, const std::string &text);
  std::string writeError;
  bool FindLineByAddress(uint32_t address);
  void EmptyShownName() { shownName.clear(), frameLevel = -1; }
  DataLine *Line(int index);

  int format = DF_SYMBOLIC;
  int mode = DM_AUTOMATIC;
  int scope = DS_GLOBAL;
  std::string shownName;
  int frameLevel = -1;
  int pointerAsArray = 0, elementCount = 1;
  Target *target = nullptr;
  SymbolTable *symbols = nullptr;
  // Horizontal scroll offset (0 or negative) and the widest painted line.
  int xOrigin = 0;
  int widestLine = 0;
  int valuePixels = 0;
  // The layout of the last painted row (the value column does not depend on the level).
  DataRowLayout lastLayout;
  // The address range of the items placed at the last build, for the target's cache.
  uint32_t cacheLow = 0xFFFFFFFF, cacheHigh = 0;

  static constexpr COLORREF kChangedColour = 0x0000FF; // red
  static int &NextScope();
  // Appends (before the expression lines) a line for each named child of the item.
  void Build(ItemInfo &parent, int level);

private:
  int ItemAt(SymbolTable *table, uint32_t address, ItemInfo &item);
  // The innermost call-frame level whose program counter lies in the module; 0 when none does.
  int ModuleFrameLevel(const ItemInfo &module);
  // The cursor and every line are read in the frame of that level from now on.
  void Bind(int level);
  // Puts the session's call frame, which other readers move, back to the bound level.
  void PositionFrame();
  int Rebuild(ItemInfo &item, const char *name);
  // Evaluates an expression as the window does (a 64-bit result kept whole); the evaluator's message stays
  // for the caller when it fails.
  bool Evaluate(const std::string &text, ExpVal &value);
  // The symbolic format's write: a number as written for a floating item or a long long, else the value of
  // the expression, converted as C assigns it.
  int WriteSymbolic(ItemInfo *item, const std::string &text);
  // The lexical block whose locals the list of a procedure shows: the innermost that holds the program
  // counter of the item's frame (null for none, and for a module).
  const DescBlock *BlockShown(ItemInfo &item);
  const DescBlock *shownBlock_ = nullptr;
  void Place(DataLine *line);
  std::string ExpressionText(const std::string &text, DataLine::Shown *shown = nullptr);

  ItemInfo *cursor_;
  int boundLevel_ = -1;
};
