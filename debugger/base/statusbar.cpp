/*
 * Keeps one record for each pane and pushes changes to the attached bar, so the records can be
 * read back even when no bar is attached. Items are taken from the right-hand end and closed up on
 * deletion, which keeps the used panes contiguous and lets inUse alone locate the next free one.
 * SB_SetStatusBar must run with a bar first, since appending, deleting and setting texts do
 * nothing without one or after shutdown.
 */
#include "debugger/base/statusbar.h"

#include "debugger/base/dispatch.h"

namespace {

SB_StatusBar *bar = nullptr;
SB_Pane panes[SB_PANES];
int inUse = 1;
int32_t mainId = 0;
bool shutDown = false;

constexpr uint32_t kFreeStyle = SB_STYLE_NOBORDERS | SB_STYLE_DISABLED;

bool Active() { return bar && !shutDown; }

void Show(int pane, bool info, bool text, bool redraw) {
  if (!bar)
    return;
  if (info)
    bar->SetPaneInfo(pane, panes[pane].id, panes[pane].style, panes[pane].width);
  if (text)
    bar->SetPaneText(pane, panes[pane].text, redraw);
}

// The used pane holding the id; -1 when none does.
int PaneOf(int32_t id) {
  for (int pane = SB_PANES - inUse + 1; pane < SB_PANES; ++pane)
    if (panes[pane].id == id)
      return pane;
  return -1;
}

} // namespace

void SB_SetStatusBar(SB_StatusBar *b) {
  bar = b;
  shutDown = false;
  inUse = 1;
  mainId = 0;
  panes[0] = SB_Pane{0, SB_STYLE_NORMAL, 0, std::string()};
  for (int pane = 1; pane < SB_PANES; ++pane) {
    panes[pane] = SB_Pane{SB_FIRST_PANE_ID + pane - 1, kFreeStyle, 0, std::string()};
    Show(pane, true, true, false);
  }
  if (!bar)
    return;
  mainId = SB_AppendStatusItem(SB_MAIN_WIDTH, SB_STYLE_NORMAL);
  SB_SetStatusText(mainId, "Undefined");
}

int32_t SB_AppendStatusItem(int widthChars, uint32_t style) {
  // inUse counts pane 0, so it starts at 1: the first item gets pane 7, the sixth pane 2, and a
  // seventh is refused.
  int pane = SB_PANES - inUse;
  if (!Active() || pane < 2)
    return -1;
  panes[pane].style = style;
  panes[pane].width = widthChars * bar->AverageCharWidth();
  panes[pane].text.clear();
  ++inUse;
  Show(pane, true, true, false);
  return panes[pane].id;
}

int SB_DeleteStatusItem(int32_t id) {
  if (id <= 0 || !Active())
    return 0;
  int pane = PaneOf(id);
  if (pane < 0)
    return 0;
  int leftmost = SB_PANES - inUse + 1;
  for (int p = pane; p > leftmost; --p) {
    panes[p] = panes[p - 1];
    Show(p, true, true, false);
  }
  // The freed pane takes over the deleted id, so the ids of panes 1 to 7 stay unique and the next
  // append hands this one out again.
  panes[leftmost] = SB_Pane{id, kFreeStyle, 0, std::string()};
  Show(leftmost, true, true, false);
  --inUse;
  if (id == mainId)
    mainId = 0;
  return 1;
}

void SB_SetStatusText(int32_t id, const char *text) {
  if (id <= 0 || !Active())
    return;
  for (int pane = 1; pane < SB_PANES; ++pane) {
    if (panes[pane].id == id) {
      panes[pane].text = text ? text : "";
      Show(pane, false, true, true);
      return;
    }
  }
}

void SB_SetStatus(const char *text) {
  SB_SetStatusText(mainId, text);
  CL_Message("%s\n", text ? text : "");
}

void SB_Shutdown() { shutDown = true; }

SB_Pane SB_GetPane(int pane) { return pane >= 0 && pane < SB_PANES ? panes[pane] : SB_Pane{}; }
int SB_PanesInUse() { return inUse; }
int32_t SB_MainStatusId() { return mainId; }
