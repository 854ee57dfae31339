// The register panel's document: one field per register of the cpu plug-in's description, laid out in
// columns and rows; register fields show a value in binary or hexadecimal, condition-code registers a row
// of bit letters. Reading, writing and toggling go through the cpu plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/windows/common/textpainter.h"

class CPU;

enum { REG_FORMAT_BIN = 0, REG_FORMAT_HEX = 4 };

struct RegisterField {
  int reg = 0;
  int kind = 1; // 1 register field, 0x80 bit field
  int column = 0, row = 0;
  uint32_t value = 0;
  std::string name;
  bool changed = false;
  uint32_t changedBits = 0; // the bits the last change turned (a bit field marks its letters)
  // Register fields.
  int bits = 0, digits = 0;
  std::string text;
  int next = -1; // the next register field for Tab
  // Bit fields: most significant first.
  std::string letters, templ;
  // Placement in pixels.
  int left = 0, nameWidth = 0, boxLeft = 0, boxWidth = 0, top = 0, height = 0;

  bool IsBits() const { return kind == 0x80; }
  // Whether letter i (0 the leftmost) may be toggled.
  bool Writable(int i) const { return i >= 0 && i < static_cast<int>(templ.size()) ? templ[i] == 'x' : true; }
};

// Which scroll bars a view of the panel shows and the client area left beside them: a bar shows while
// the panel does not fit its way, and a bar shown takes room from the other way.
struct RegisterBars {
  bool vertical = false, horizontal = false;
  int clientWidth = 0, clientHeight = 0;
};
RegisterBars REG_Bars(int viewWidth, int viewHeight, int panelWidth, int panelHeight, int barWidth,
                      int barHeight);

class CRegisterDoc {
public:
  // Replaces the fields by the cpu's description (nothing without a cpu).
  void Build(CPU *cpu);
  void Clear();
  // Places the fields for the metrics, the format and the row height.
  void Layout(const FontMetricsInfo &metrics, int format, int rowHeight);
  // Redoes every value text in the format.
  void SetFormat(int format);
  // Reads every register: new values are marked changed, unchanged ones unmarked. True when a mark
  // changed (the view repaints).
  bool Refresh(CPU *cpu);
  // Writes a value to a register field's register. 1 written (recorded "rs <name> 0x<hex>" and
  // broadcast as EV_REGISTERS_CHANGED); 0 unchanged; -1 refused by the cpu (the real value is read back).
  int Write(CPU *cpu, int field, uint32_t value);
  // Flips letter i of a bit field (when writable); as Write.
  int ToggleBit(CPU *cpu, int field, int letter);

  // The field whose value box (or letters) lies under the point; -1 when none. `letter` receives the
  // letter index of a bit field.
  int HitValue(int x, int y, int *letter = nullptr) const;
  // The field (name or value) under the point; -1 when none.
  int HitField(int x, int y) const;
  // The x of letter i of a bit field.
  int LetterLeft(const RegisterField &field, int i) const;

  static std::string ValueText(uint32_t value, int bits, int format);
  static int DigitCount(int bits, int format) { return format == REG_FORMAT_BIN ? bits : (bits + 3) / 4; }
  // The text in the format; false when it holds a character that is not a digit of the format (an empty
  // text is 0).
  static bool ParseValue(const std::string &text, int format, uint32_t *value);

  std::vector<RegisterField> fields;
  int maxColumn = 0, maxRow = 0;
  int width = 0; // the layout's total width
  int format = REG_FORMAT_HEX;
  FontMetricsInfo metrics;
};
