// stubwin.wnd: a window component for tests. Copied under the names of the real windows (source.wnd,
// data.wnd ...) it takes its name from its own file ("Source", "Data"). It shows a plain view with two
// heading fields, writes every request, event and command it receives as a line to the file named by
// STUBWIN_LOG (when set), and answers:
//   STUBBUSY <n>    sets its busy count
//   STUBHEAD <text> writes the text into its second heading field
// With STUBWIN_SIZEKIND set (1 or 2) its view asks for a frame of fixed size around 300 x 200 pixels.
//   STUBWHERE       prints "<name> <left> <top> <width> <height>" in whole percent of the client area,
//                   and "max" or "min" when the frame is maximised or minimised
#include <dlfcn.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "debugger/base/argreaders.h"
#include "debugger/base/dispatch.h"
#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/windowcomponent.h"

namespace {

std::string OwnName() {
  Dl_info info{};
  std::string name = "Stubwin";
  if (dladdr(reinterpret_cast<void *>(&OwnName), &info) && info.dli_fname) {
    name = info.dli_fname;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
      name.erase(0, slash + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos)
      name.erase(dot);
    if (!name.empty())
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return name;
}

void Record(const std::string &line) {
  const char *path = std::getenv("STUBWIN_LOG");
  if (!path || !*path)
    return;
  if (FILE *file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

class StubView : public CTervalaView {
public:
  StubView(QWidget *parent, const std::string &name) : CTervalaView(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdString(name + " window")));
  }
  QSize sizeHint() const override { return wanted.isValid() ? wanted : CTervalaView::sizeHint(); }
  QSize wanted;
};

class StubWindow : public WindowComponent {
public:
  StubWindow() : WindowComponent(OwnName().c_str()) {
    auto *menu = new MenuModel;
    MenuModel *popup = menu->AppendPopup('&' + std::string(PlainName()));
    popup->Append(MENU_STRING, 40001, "&Refresh");
    TakeMenu(menu);
  }
  ~StubWindow() override { Record("delete " + std::string(Name())); }

  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override {
    frame_ = frame;
    auto *view = new StubView(frame->ViewParent(), PlainName());
    view_ = view;
    view->SetComponent(this);
    view->SetHeadLine(headLine);
    view->SetHostSplitter(splitterSlot);
    ApplyFontAndColours();
    view->show();
    if (const char *kind = std::getenv("STUBWIN_SIZEKIND"); kind && sizeKind) {
      *sizeKind = std::atoi(kind);
      view->wanted = QSize(300, 200);
    }
    if (headLine) {
      headLine->InsertField(0, 10, 1);
      headLine->InsertField(1, 5, 0);
      headLine->SetFieldText(0, PlainName(), 0);
    }
    frame->InitialUpdateFrame();
    Record("OpenView " + std::string(PlainName()) + " sizeKind " + std::to_string(sizeKind ? *sizeKind : -1));
  }

  int Execute(int request, Argument *arg) override {
    Record(std::string(Name()) + " request " + std::to_string(request));
    return WindowComponent::Execute(request, arg);
  }

  int Execute(const char *command) override {
    static constexpr Disp_CmdTable kCommands[] = {{"STUBBUSY", Busy}, {"STUBHEAD", Head}, {"STUBWHERE", Where}, {"VER", Ver}, {"", nullptr}};
    int answer = ExecCommandTable(this, command, kCommands);
    if (answer >= 0)
      Record(std::string(Name()) + " command " + command);
    return answer;
  }

  void Update(int event, Argument *arg) override {
    if (event != EV_TICK && event != EV_SLOW_TICK)
      Record(std::string(Name()) + " event " + std::to_string(event));
    else if (event == EV_SLOW_TICK)
      Record(std::string(Name()) + " slowtick");
    WindowComponent::Update(event, arg);
  }

private:
  static int Ver(Component *component, tagSC_Reader *) {
    DisplayVersionInfo(component->Name(), 0x02000001);
    return -1;
  }
  static int Where(Component *component, tagSC_Reader *r) {
    auto *self = static_cast<StubWindow *>(component);
    QWidget *w = self->view_;
    while (w && !qobject_cast<QMdiSubWindow *>(w))
      w = w->parentWidget();
    auto *frame = qobject_cast<QMdiSubWindow *>(w);
    if (!frame || !frame->mdiArea())
      return 0;
    QSize client = frame->mdiArea()->viewport()->size();
    QRect rect = frame->isMaximized() || frame->isMinimized() ? frame->normalGeometry() : frame->geometry();
    auto percent = [](int value, int size) { return size > 0 ? std::max(0, (value * 1000 / size + 5) / 10) : 0; };
    CL_Printf("%s %d %d %d %d%s\n", component->Name(), percent(rect.left(), client.width()),
              percent(rect.top(), client.height()), percent(rect.width(), client.width()),
              percent(rect.height(), client.height()),
              frame->isMaximized() ? " max" : frame->isMinimized() ? " min" : "");
    return 1;
  }
  static int Busy(Component *component, tagSC_Reader *r) {
    if (!DSC_ReadNumber(r))
      return 0;
    component->busyCount = static_cast<int>(r->number);
    return 1;
  }
  static int Head(Component *component, tagSC_Reader *r) {
    r->token = DSC_Scan(r);
    auto *self = static_cast<StubWindow *>(component);
    if (self->view_ && self->view_->HeadLine())
      self->view_->HeadLine()->SetFieldText(1, r->text, 1);
    return 1;
  }
};

} // namespace

WINDOW_COMPONENT_ENTRY(StubWindow, 0x02000001)
