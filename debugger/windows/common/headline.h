// The heading line of a component window: a strip of up to seven fields above the view. This is its
// model (fields, texts and the field layout); the main program draws it and window components fill it
// through CHeadLineView.
#pragma once

#include <string>
#include <vector>

struct HeadLineField {
  int x = 0;         // left edge in the strip, pixels
  int width = 0;     // pixels
  int chars = 0;     // width in characters
  bool centred = false;
  bool fixed = false; // keeps its width; spare room goes to the other fields
  std::string text;   // at most kHeadLineTextMax characters
};

constexpr int kHeadLineMaxFields = 7;
constexpr size_t kHeadLineTextMax = 99;

class HeadLineFields {
public:
  // -1 when the strip is full; a negative position counts as 0, one past the end appends. 0 when inserted.
  int Insert(int position, int chars, int fixed);
  // A negative position counts as 0, one past the end means the last; false on an empty strip.
  bool Remove(int position);
  // The centred flag is always stored; true when the text changed (the field must be redrawn). A position
  // outside the fields is ignored.
  bool SetText(int position, const char *text, int centred);
  // Places the fields in a strip of that width with the font's average character width.
  void Layout(int stripWidth, int averageWidth);

  const std::vector<HeadLineField> &Fields() const { return fields_; }
  int Count() const { return static_cast<int>(fields_.size()); }

private:
  std::vector<HeadLineField> fields_;
  int stripWidth_ = 0;
  int averageWidth_ = 0;
};
