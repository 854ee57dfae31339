// The common base of every window component's view: the link to its component, the heading line and the
// host splitter of its frame, and the session's font and colours. Views of the windows derive from it.
#pragma once

#include <QWidget>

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
