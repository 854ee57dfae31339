#include "debugger/windows/common/tervalaview.h"

#include <QFont>
#include <QPalette>

CTervalaView::CTervalaView(QWidget *parent) : QWidget(parent) { setAutoFillBackground(true); }

void CTervalaView::SetFontAndColours(const QFont *font, COLORREF text, COLORREF background, COLORREF fourth) {
  SetViewFont(font);
  textColour_ = text;
  SetBackgroundColour(background);
  fourthColour_ = fourth;
}

void CTervalaView::SetViewFont(const QFont *font) {
  font_ = font;
  if (font)
    setFont(*font);
}

void CTervalaView::SetBackgroundColour(COLORREF colour) {
  backgroundColour_ = colour;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ColourOf(colour));
  setPalette(palette);
}

QColor ColourOf(COLORREF colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}
