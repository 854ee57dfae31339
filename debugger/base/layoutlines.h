// The lines a window writes into a layout file: an OPEN line that reopens it at the same place and one
// attribute line ("<name> < attributes " and keyword-value pairs separated by commas) that its own
// ATTRIBUTES command reads back. All write to a handle of the file layer.
#pragma once

#include <cstdint>

class Component;
struct Argument;

struct WNCMD_Rect {
  int32_t left, top, right, bottom;
};

// Where the windows are: the main program answers for its frames; tests give a double.
class WNCMD_Geometry {
public:
  virtual ~WNCMD_Geometry() = default;
  // Width and height of the client area that holds the component windows.
  virtual void ClientSize(int32_t &width, int32_t &height) = 0;
  // The frame around the component's view: its normal (restored) rectangle in client coordinates and
  // whether it is minimised or maximised. false when the component has no view or the view no frame.
  virtual bool Frame(Component *component, WNCMD_Rect &normal, bool &iconic, bool &zoomed) = 0;
};

// Installs the geometry (null: none; SaveWindow then writes nothing).
void WNCMD_SetGeometry(WNCMD_Geometry *geometry);

// Value kinds of WNCMD_SavePC_MEM_STR_VALUE.
enum {
  WNCMD_TEXT = 1,    // "%s %s"
  WNCMD_ADDRESS = 3, // "%s 0x%lX", the first word
  WNCMD_RANGE = 5,   // "%s 0x%lX..0x%lX", first and second word
  WNCMD_NUMBER = 8,  // "%s %lu", the first word
};

// "OPEN <name> <left> <top> <width> <height>" in whole percent of the client area, " ;i" when minimised,
// " ;max" when maximised, then a newline. The name is the display name cut after 8 characters (after 7
// when the eighth is ':'). 1 when written; 0 without a geometry, a view or a frame.
int SaveWindow(int h, Component *component);
// As SaveWindow, naming the window's library in the OPEN line instead of the component.
int SaveWindowAs(int h, Component *component, const char *library);
// "<name> < attributes " without a newline; 1, or 0 for a null component.
int WNCMD_WriteAttributes(int h, Component *component);
// "<keyword> <alternative>" then ',' when `more`, else a newline. 0 (nothing written) when the list
// ("A|B|C", at most 67 characters) has no alternative of that index.
int WNCMD_SaveOptions(int h, const char *keyword, int index, const char *alternatives, int more);
// "<keyword> <value>" by kind, or the keyword alone without an Argument; then ',' or a newline. A word of
// the Argument cannot hold a text on this system: a kind-1 value comes from `text`, and a null text writes
// only the separator. 0 (nothing written) for another kind when an Argument is given.
int WNCMD_SavePC_MEM_STR_VALUE(int h, const char *keyword, int kind, const Argument *arg, int more,
                               const char *text = nullptr);
// "<name> < <keyword> <alternative>" and a newline; 0 when the alternative does not exist.
int SaveOption(int h, Component *component, const char *keyword, int index, const char *alternatives);
