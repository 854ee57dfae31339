// The status bar shared by the components: eight panes, pane 0 the message pane, panes 7 down to 2 handed
// out as status items from the right (the main status item first). This is the model; the main window's
// status bar widget follows it through SB_StatusBar.
#pragma once

#include <cstdint>
#include <string>

enum {
  SB_PANES = 8,
  SB_FIRST_PANE_ID = 59143, // panes 1 to 7 start with the ids 59143 to 59149
  SB_MAIN_WIDTH = 30,       // characters of the main status item
};

// Pane styles.
enum : uint32_t {
  SB_STYLE_NORMAL = 0,
  SB_STYLE_NOBORDERS = 0x0100,
  SB_STYLE_POPOUT = 0x0200,
  SB_STYLE_DISABLED = 0x04000000,
  SB_STYLE_STRETCH = 0x0800,
};

// The main window's status bar as the model drives it.
class SB_StatusBar {
public:
  virtual ~SB_StatusBar() = default;
  // Average character width of the bar's font, in pixels.
  virtual int AverageCharWidth() = 0;
  virtual void SetPaneInfo(int pane, int32_t id, uint32_t style, int width) = 0;
  // redraw: show the change at once.
  virtual void SetPaneText(int pane, const std::string &text, bool redraw) = 0;
};

struct SB_Pane {
  int32_t id;
  uint32_t style;
  int width;
  std::string text;
};

// Takes the bar (null: none): panes 1 to 7 get their ids, no borders, disabled, width 0; then the main
// status item (30 characters) is appended and shows "Undefined". Clears the shut-down flag.
void SB_SetStatusBar(SB_StatusBar *bar);
// The next free pane from the right (7 first, then 6 ... 2), width in characters; its id, or -1 after
// shut-down, without a bar, or when no pane is left.
int32_t SB_AppendStatusItem(int widthChars, uint32_t style);
// Removes an item: the used panes to its left move one place right; 1, or 0 for an id of 0 or less, after
// shut-down, or for an id that is not a used pane.
int SB_DeleteStatusItem(int32_t id);
// Sets an item's text and redraws at once; nothing for an id of 0 or less or after shut-down.
void SB_SetStatusText(int32_t id, const char *text);
// The main status item's text; also shown as a notice.
void SB_SetStatus(const char *text);
void SB_Shutdown();

// The model's view of a pane (0 to 7), the number of panes in use (pane 0 included) and the main item's id.
SB_Pane SB_GetPane(int pane);
int SB_PanesInUse();
int32_t SB_MainStatusId();
