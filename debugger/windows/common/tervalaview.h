// The common base of every window component's view: the link to its component, the heading line and the
// host splitter of its frame, and the session's font and colours. Views of the windows derive from it.
#pragma once

#include <QWidget>

#include <cstdint>

#include "debugger/base/context.h"

class Component;
class CHeadLineView;
class QSplitter;
class QFont;

class CTervalaView : public QWidget {
public:
  explicit CTervalaView(QWidget *parent);

  void SetComponent(Component *component) { component_ = component; }
  Component *GetComponent() const { return component_; }
  void SetHeadLine(CHeadLineView *headLine) { headLine_ = headLine; }
  CHeadLineView *HeadLine() const { return headLine_; }
  void SetHostSplitter(QSplitter **splitter) { hostSplitter_ = splitter; }

  // All four at creation, from the session's Context.
  void SetFontAndColours(const QFont *font, COLORREF text, COLORREF background, COLORREF fourth);
  void SetViewFont(const QFont *font);
  void SetTextColour(COLORREF colour) { textColour_ = colour; }
  void SetBackgroundColour(COLORREF colour);

  // A command of the window's menu, merged into the main menu while the view's frame is active: nonzero
  // when the view carried it out. The main window offers every command to the active view first.
  virtual int OnMenuCommand(uint32_t id) { return 0; }
  // The state of a command while the view's frame is active: nonzero when the view decides it.
  virtual int UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) { return 0; }

  const QFont *ViewFont() const { return font_; }
  COLORREF TextColour() const { return textColour_; }
  COLORREF BackgroundColour() const { return backgroundColour_; }
  COLORREF FourthColour() const { return fourthColour_; }

protected:
  Component *component_ = nullptr;
  CHeadLineView *headLine_ = nullptr;
  QSplitter **hostSplitter_ = nullptr;
  const QFont *font_ = nullptr;
  COLORREF textColour_ = 0;
  COLORREF backgroundColour_ = 0xFFFFFF;
  COLORREF fourthColour_ = 255;
};

// A COLORREF (0x00BBGGRR, flags in the top byte) as Qt's colour.
QColor ColourOf(COLORREF colour);
