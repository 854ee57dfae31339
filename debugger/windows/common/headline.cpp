#include "debugger/windows/common/headline.h"

#include <cstring>

int HeadLineFields::Insert(int position, int chars, int fixed) {
  if (Count() >= kHeadLineMaxFields)
    return -1;
  if (position < 0)
    position = 0;
  if (position > Count())
    position = Count();
  HeadLineField field;
  field.chars = chars;
  field.fixed = fixed != 0;
  fields_.insert(fields_.begin() + position, field);
  Layout(stripWidth_, averageWidth_);
  return 0;
}

bool HeadLineFields::Remove(int position) {
  if (fields_.empty())
    return false;
  if (position < 0)
    position = 0;
  if (position >= Count())
    position = Count() - 1;
  fields_.erase(fields_.begin() + position);
  Layout(stripWidth_, averageWidth_);
  return true;
}

bool HeadLineFields::SetText(int position, const char *text, int centred) {
  if (position < 0 || position >= Count())
    return false;
  HeadLineField &field = fields_[position];
  field.centred = centred != 0;
  std::string wanted(text ? text : "", text ? strnlen(text, kHeadLineTextMax) : 0);
  if (field.text == wanted)
    return false;
  field.text = std::move(wanted);
  return true;
}

void HeadLineFields::Layout(int stripWidth, int averageWidth) {
  stripWidth_ = stripWidth;
  averageWidth_ = averageWidth;
  int used = 0;
  int flexible = 0;
  for (HeadLineField &field : fields_) {
    field.width = field.chars * averageWidth;
    used += field.width;
    if (!field.fixed)
      ++flexible;
  }
  int spare = stripWidth - 5 * Count() - used - 5;
  if (spare > 0 && flexible > 0) {
    int share = spare / flexible;
    int given = 0;
    int seen = 0;
    for (HeadLineField &field : fields_) {
      if (field.fixed)
        continue;
      ++seen;
      int extra = seen == flexible ? spare - given : share;
      field.width += extra;
      given += extra;
    }
  }
  int x = 4;
  for (HeadLineField &field : fields_) {
    field.x = x;
    x += field.width + 5;
  }
}
