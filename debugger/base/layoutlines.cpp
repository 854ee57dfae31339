/*
 * Writes the text lines that record a window layout to an open file handle: an OPEN line with the
 * window's place in percent, and lines that give a component its options. WNCMD_SetGeometry must
 * have supplied the window geometry before a window can be saved. An attribute line is built by
 * several calls: WNCMD_WriteAttributes starts it, and each following item ends with a comma or,
 * when no more follow, with the line end. SaveOption writes a complete line on its own.
 */
#include "debugger/base/layoutlines.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "debugger/base/component.h"
#include "debugger/base/context.h"
#include "debugger/base/files.h"

namespace {

WNCMD_Geometry *geometry = nullptr;

void Put(int h, std::string_view text) { FE_PutBytes(text.data(), int32_t(text.size()), h); }

// The separator goes only to a real handle.
void EndItem(int h, int more) {
  if (h >= 0)
    FE_putc(more ? ',' : '\n', h);
}

// Alternative `index` of a list of at most 67 characters.
std::optional<std::string_view> Alternative(const char *list, int index) {
  if (!list || index < 0)
    return std::nullopt;
  std::string_view rest(list, strnlen(list, 67));
  // Drops one alternative per step: for "byte|word|long", index 1 leaves "word|long" and yields
  // "word", while index 3 runs out of bars and yields nothing.
  for (; index > 0; --index) {
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(bar + 1);
  }
  return rest.substr(0, rest.find('|'));
}

// Whole percent of `extent`, rounded; 0 for a negative result or an empty client area.
int32_t Percent(int32_t value, int32_t extent) {
  if (extent <= 0)
    return 0;
  // Works in tenths of a percent and then rounds: 2 of 3 gives 666, plus 5 is 671, so 67. The
  // 64-bit product cannot overflow.
  int64_t p = (int64_t(value) * 1000 / extent + 5) / 10;
  return p < 0 ? 0 : int32_t(std::min<int64_t>(p, INT32_MAX));
}

std::string LayoutName(const char *displayName) {
  std::string name = displayName ? displayName : "";
  // Keeps at most eight characters, or seven when the eighth is a colon: "Command:1" becomes
  // "Command".
  if (name.size() >= 8)
    name.resize(name[7] == ':' ? 7 : 8);
  return name;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%" PRIX32, v);
  return b;
}

} // namespace

// Only the pointer is kept, so the object must outlive its use here; with null, saving a window
// answers 0.
void WNCMD_SetGeometry(WNCMD_Geometry *g) { geometry = g; }

int SaveWindow(int h, Component *component) {
  return SaveWindowAs(h, component, component ? component->Name() : nullptr);
}

int SaveWindowAs(int h, Component *component, const char *library) {
  WNCMD_Rect r{};
  bool iconic = false, zoomed = false;
  if (!component || !geometry || !geometry->Frame(component, r, iconic, zoomed))
    return 0;
  int32_t w = 0, hgt = 0;
  geometry->ClientSize(w, hgt);
  std::string line = "OPEN " + LayoutName(library);
  // The last two numbers are width and height, not edges: in a 1000 by 800 client area, a frame
  // from (100, 200) to (600, 600) gives 10 25 50 50.
  for (int32_t v : {Percent(r.left, w), Percent(r.top, hgt), Percent(r.right - r.left, w),
                    Percent(r.bottom - r.top, hgt)})
    line += ' ' + std::to_string(v);
  if (iconic)
    line += " ;i";
  if (zoomed)
    line += " ;max";
  line += '\n';
  Put(h, line);
  return 1;
}

int WNCMD_WriteAttributes(int h, Component *component) {
  if (!component)
    return 0;
  Put(h, std::string(component->Name()) + " < attributes ");
  return 1;
}

int WNCMD_SaveOptions(int h, const char *keyword, int index, const char *alternatives, int more) {
  auto alt = Alternative(alternatives, index);
  // An index without an alternative writes nothing, not even the separator.
  if (!alt)
    return 0;
  Put(h, std::string(keyword ? keyword : "") + " " + std::string(*alt));
  EndItem(h, more);
  return 1;
}

int WNCMD_SavePC_MEM_STR_VALUE(int h, const char *keyword, int kind, const Argument *arg, int more,
                               const char *text) {
  std::string k = keyword ? keyword : "";
  // Without an argument the keyword stands alone, and `kind` is not looked at.
  if (!arg) {
    Put(h, k);
  } else {
    switch (kind) {
    case WNCMD_TEXT:
      if (text)
        Put(h, k + " " + text);
      break;
    case WNCMD_ADDRESS:
      Put(h, k + " " + Hex(uint32_t(arg->first)));
      break;
    case WNCMD_RANGE:
      Put(h, k + " " + Hex(uint32_t(arg->first)) + ".." + Hex(uint32_t(arg->second)));
      break;
    case WNCMD_NUMBER:
      Put(h, k + " " + std::to_string(uint32_t(arg->first)));
      break;
    default:
      return 0;
    }
  }
  EndItem(h, more);
  return 1;
}

int SaveOption(int h, Component *component, const char *keyword, int index, const char *alternatives) {
  auto alt = Alternative(alternatives, index);
  if (!component || !alt)
    return 0;
  Put(h, std::string(component->Name()) + " < " + (keyword ? keyword : "") + " " + std::string(*alt) + "\n");
  return 1;
}
