// The pump of long commands when the Qt event loop runs: waiting events are dispatched, and a close of the
// main window that arrives meanwhile is judged by the pump's close rule.
#include <QCoreApplication>
#include <QEvent>

#include "debugger/base/targetctl.h"

namespace {

struct Pump {
  int depth = 0;
  int closeAllowed = 1;
  const char *text = nullptr;
  bool closed = false;
};
Pump gPump;

} // namespace

int TC_WindowCloseRequested() {
  if (gPump.depth == 0)
    return 1;
  if (!TC_CloseAttempt(gPump.closeAllowed, gPump.text))
    return 0;
  gPump.closed = true;
  return 1;
}

int TC_InsidePump() { return gPump.depth; }

int TC_EventPump(int closeAllowed, const char *text) {
  if (!QCoreApplication::instance())
    return 1;
  Pump outer = gPump;
  gPump.depth = outer.depth + 1;
  gPump.closeAllowed = closeAllowed;
  gPump.text = text;
  gPump.closed = false;
  QCoreApplication::processEvents();
  bool closed = gPump.closed;
  gPump = outer;
  return closed ? 0 : 1;
}

void TC_PaintNow() {
  if (QCoreApplication::instance())
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}
