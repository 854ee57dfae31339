// What the views paint through and measure with. The Qt forms draw on the widget with the session's font;
// tests put a recording painter and fixed metrics in their place, so that layouts and colours can be
// checked to the pixel without real fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using COLORREF = uint32_t;

class TextPainter {
public:
  virtual ~TextPainter() = default;
  virtual void Fill(int x, int y, int width, int height, COLORREF colour) = 0;
  // Draws the text with its top-left corner at (x, y) in the colours given, on an opaque background.
  virtual void Text(int x, int y, const std::string &text, COLORREF colour, COLORREF background) = 0;
  virtual void Frame(int x, int y, int width, int height, COLORREF colour) = 0;
  virtual void Line(int x0, int y0, int x1, int y1, COLORREF colour) = 0;
  // The caret, a solid bar.
  virtual void Caret(int x, int y, int width, int height) = 0;
};

// The metrics of a font as the views use them.
struct FontMetricsInfo {
  int widths[256] = {}; // pixels of the characters 0 to 255
  int maxWidth = 0;
  int averageWidth = 0;
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;

  int RowHeight() const { return height + externalLeading; }
  int TextWidth(const std::string &text) const {
    int width = 0;
    for (unsigned char c : text)
      width += widths[c];
    return width;
  }
};

// Measures a platform font (a QFont*); the views ask it whenever their font changes. Tests replace it.
using FontMeasurer = std::function<FontMetricsInfo(const void *font)>;
void WV_SetFontMeasurer(FontMeasurer measurer);
FontMetricsInfo WV_MeasureFont(const void *font);
