// dataprobe.wnd: a component for end-to-end tests of the data window in the main program. Opened like a
// window (OPEN dataprobe) it joins the session without a window of its own and answers:
//   PROBEROWS [name] prints every row the windows of that component name (default Data) paint, as
//                    "<window>| <texts of the row, left to right>"
//   PROBESHOT <file> saves a picture of the main window
#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <map>
#include <new>
#include <sstream>
#include <string>

#include "debugger/base/component.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/windowcomponent.h"

namespace {

// Collects the texts painted on each row (by y), left to right.
class RowPainter : public TextPainter {
public:
  void Fill(int, int, int, int, COLORREF) override {}
  void Text(int x, int y, const std::string &text, COLORREF, COLORREF) override {
    if (!text.empty())
      rows[y][x] = text;
  }
  void Frame(int, int, int, int, COLORREF) override {}
  void Line(int, int, int, int, COLORREF) override {}
  void Caret(int, int, int, int) override {}
  std::map<int, std::map<int, std::string>> rows;
};

class Probe : public Component {
public:
  Probe() : Component("Dataprobe") {}
  int Type() override { return COMP_NOWINDOW; }
  int Execute(int request, Argument *arg) override { return Component::Execute(request, arg); }
  int Execute(const char *command) override {
    std::istringstream words(command ? command : "");
    std::string word, argument;
    words >> word >> argument;
    for (char &c : word)
      c = char(std::toupper(static_cast<unsigned char>(c)));
    if (word == "PROBEROWS")
      return Rows(argument.empty() ? "Data" : argument);
    if (word == "PROBESHOT")
      return Shot(argument);
    return -1;
  }

private:
  int Rows(const std::string &name) {
    Context *context = GetTheContext();
    for (Component *c = context ? context->First() : nullptr; c; c = c->next) {
      if (std::string(c->PlainName()) != name || c->Execute(WC_REQ_IS_WINDOW, nullptr) != WC_REQ_IS_WINDOW)
        continue;
      CTervalaView *view = static_cast<WindowComponent *>(c)->GetView();
      if (!view)
        continue;
      RowPainter painter;
      view->OnDraw(painter, 0, std::max(view->height(), 2000));
      for (auto &[y, texts] : painter.rows) {
        std::string line = std::string(c->Name()) + "|";
        for (auto &[x, text] : texts)
          line += " " + text;
        DisplayString((line + "\n").c_str(), DISP_RESPONSE);
      }
    }
    return 1;
  }
  int Shot(const std::string &path) {
    QWidget *main = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && (!main || w->width() * w->height() > main->width() * main->height()))
        main = w;
    return main && !path.empty() && main->grab().save(QString::fromStdString(path)) ? 1 : 0;
  }
};

} // namespace

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = 0x01000000;
  return WC_INTERFACE_VERSION;
}
COMPONENT_EXPORT Component *GetComponent() { return new (std::nothrow) Probe; }
