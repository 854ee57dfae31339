// The window-component base and the heading-line model.
#include <gtest/gtest.h>

#include <QApplication>

#include <new>

#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/windows/common/tervalaview.h"
#include "platform/testsupport/testsupport.h"

#include "debugger/windows/common/headline.h"
#include "debugger/windows/common/windowcomponent.h"

namespace {

// A window component with one attribute to save. Its Give methods open the protected view and menu
// to the tests, which can so do without OpenView and a frame.
class TestWindow : public WindowComponent {
public:
  TestWindow() : WindowComponent("Probe") {}
  // Shows whether saving a layout got as far as the attributes; it must not when the OPEN line
  // fails.
  int attributeCalls = 0;

  void GiveView(CTervalaView *view) { view_ = view; }
  void GiveMenu(HMENU menu) { TakeMenu(menu); }

protected:
  bool HasAttributes() override { return true; }
  void SaveAttributes(int handle) override {
    ++attributeCalls;
    // The value 1 picks from the list counted from 0, so OFF|ON gives ON in the saved line.
    WNCMD_SaveOptions(handle, "MODE", 1, "OFF|ON", 0);
  }
};

// Replaces the real window measurements with fixed ones, so that the saved percentages can be
// checked.
class FakeGeometry : public WNCMD_Geometry {
public:
  // While false, Frame reports failure and no layout line may be written.
  bool answer = false;
  void ClientSize(int32_t &width, int32_t &height) override {
    width = 1000;
    height = 600;
  }
  bool Frame(Component *, WNCMD_Rect &normal, bool &iconic, bool &zoomed) override {
    // In a client area of 1000 by 600 this rectangle is saved as 0 0 50 33: 500 of 1000 is 50
    // percent and 200 of 600 is 33 without the fraction.
    normal = WNCMD_Rect{0, 0, 500, 200};
    iconic = zoomed = false;
    return answer;
  }
};

} // namespace

WINDOW_COMPONENT_ENTRY(TestWindow, 0x02000001)

TEST(WindowComponent, AnswersItsTypeVersionAndNoViewBeforeOpenView) {
  int32_t own = 0;
  EXPECT_EQ(GetCompVersions(&own), 0x00050000);
  EXPECT_EQ(own, 0x02000001);
  // The own version is optional: a null pointer is accepted and the base version is returned all
  // the same.
  EXPECT_EQ(GetCompVersions(nullptr), 0x00050000);
  Component *component = GetComponent();
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->Type(), COMP_WINDOW);
  EXPECT_EQ(component->Execute(WC_REQ_IS_WINDOW, nullptr), WC_REQ_IS_WINDOW);
  auto *window = static_cast<WindowComponent *>(component);
  EXPECT_EQ(window->GetView(), nullptr);
  EXPECT_EQ(window->Menu(), nullptr); // destroyed without touching a menu
  delete component;

  // A menu handed over gets the help id of topic 200 and goes with the window.
  TestWindow withMenu;
  withMenu.GiveMenu(new MenuModel);
  EXPECT_NE(withMenu.Menu(), nullptr);
  EXPECT_NE(withMenu.MenuHelpId(), 0u);
}

TEST(WindowComponent, OwnerRequestWithAnotherViewLeavesTheArgument) {
  TestWindow window;
  // Only the address counts: the window has no view yet, so this cannot match.
  int otherView = 0;
  Argument arg;
  arg.object = &otherView;
  // The request returns 1 even without a match, so a caller has to look at the answer and not at
  // the return value.
  EXPECT_EQ(window.Execute(REQ_OWNER, &arg), 1);
  EXPECT_EQ(arg.answer, nullptr);
}

TEST(WindowComponent, LayoutLinesAndOwner) {
  // A view is a widget and needs an application object first. There can be only one per process,
  // so one made by another test is used again.
  if (!QApplication::instance()) {
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "windowcommon_tests";
    static char *argv[] = {name, nullptr};
    // Must be set before the application is built, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  testsupport::TempDir dir("wndcommon");
  FakeGeometry geometry;
  WNCMD_SetGeometry(&geometry);
  TestWindow window;
  CTervalaView view(nullptr);
  window.GiveView(&view);
  EXPECT_EQ(window.GetView(), &view);

  // The view's owner writes itself into the answer.
  Argument owner;
  owner.object = &view;
  window.Execute(REQ_OWNER, &owner);
  EXPECT_EQ(owner.answer, &window);

  // A failed OPEN line: nothing at all is written.
  std::string path = dir / "layout.tvl";
  int handle = FE_freopen(path.c_str(), "w");
  ASSERT_GE(handle, 0);
  Argument arg;
  arg.first = handle;
  // The result is 0 here and also for the successful save below, so only the file and
  // attributeCalls tell the two apart.
  EXPECT_EQ(window.Execute(REQ_SAVE_LAYOUT, &arg), 0);
  geometry.answer = true;
  EXPECT_EQ(window.Execute(REQ_SAVE_LAYOUT, &arg), 0);
  // Closed before the file is read back, so that all its text has been written.
  FE_Close(handle);
  // The geometry is a local object, so the global pointer to it is removed before it goes.
  WNCMD_SetGeometry(nullptr);
  EXPECT_EQ(window.attributeCalls, 1);
  EXPECT_EQ(testsupport::ReadFile(path), "OPEN Probe 0 0 50 33\nProbe < attributes MODE ON\n");
}

TEST(HeadLine, FieldLayoutSharesSpareRoomAmongFlexibleFields) {
  HeadLineFields strip;
  strip.Layout(400, 7);
  // The last argument 1 keeps the field at 10 characters of 7 pixels, 70. Spare room is 400 - 15 -
  // 140 - 5 = 240, so each flexible field grows from 35 by 120 to 155. Fields start at 4 with gaps
  // of 5: 4, 79, 239.
  ASSERT_EQ(strip.Insert(0, 10, 1), 0);
  ASSERT_EQ(strip.Insert(1, 5, 0), 0);
  ASSERT_EQ(strip.Insert(2, 5, 0), 0);
  const auto &f = strip.Fields();
  EXPECT_EQ(f[0].width, 70);
  EXPECT_EQ(f[1].width, 155);
  EXPECT_EQ(f[2].width, 155);
  EXPECT_EQ(f[0].x, 4);
  EXPECT_EQ(f[1].x, 79);
  EXPECT_EQ(f[2].x, 239);

  // The last flexible field takes what division leaves over; no spare room leaves the widths alone.
  HeadLineFields odd;
  odd.Layout(100, 10);
  odd.Insert(0, 1, 0);
  odd.Insert(1, 1, 0);
  odd.Insert(2, 1, 0);
  // spare = 100 - 15 - 30 - 5 = 50: 16, 16, 18
  EXPECT_EQ(odd.Fields()[0].width, 26);
  EXPECT_EQ(odd.Fields()[2].width, 28);
  // Here the spare room would be 20 - 15 - 30 - 5 = -30, so the fields keep their 10 pixels and
  // run past the strip.
  odd.Layout(20, 10);
  EXPECT_EQ(odd.Fields()[1].width, 10);
  EXPECT_EQ(odd.Fields()[2].x, 4 + 15 + 15);
}

TEST(HeadLine, InsertRemoveAndTextEdges) {
  HeadLineFields strip;
  strip.Layout(300, 6);
  strip.Insert(0, 2, 0);
  strip.SetText(0, "a", 0);
  strip.Insert(5, 3, 0); // past the end appends
  strip.SetText(1, "b", 0);
  strip.Insert(-4, 4, 1); // negative counts as 0: both move right
  EXPECT_EQ(strip.Fields()[1].text, "a");
  EXPECT_EQ(strip.Fields()[2].text, "b");
  for (int i = strip.Count(); i < 7; ++i)
    EXPECT_EQ(strip.Insert(0, 1, 0), 0);
  EXPECT_EQ(strip.Insert(0, 1, 0), -1); // an eighth field
  EXPECT_EQ(strip.Count(), 7);

  // The four inserts at 0 have pushed "b" to index 6, so this replaces it.
  EXPECT_TRUE(strip.SetText(6, "x", 1));
  EXPECT_FALSE(strip.SetText(6, "x", 0)); // same text: no redraw, flag stored
  EXPECT_FALSE(strip.Fields()[6].centred);
  EXPECT_FALSE(strip.SetText(7, "y", 0));
  EXPECT_FALSE(strip.SetText(-1, "y", 0));
  std::string longText(150, 'z');
  strip.SetText(0, longText.c_str(), 0);
  // Of the 150 characters 99 are kept.
  EXPECT_EQ(strip.Fields()[0].text.size(), 99u);

  EXPECT_TRUE(strip.Remove(99)); // past the end: the last
  EXPECT_EQ(strip.Count(), 6);
  EXPECT_EQ(strip.Fields().back().text, "a"); // "b" was the last
  HeadLineFields empty;
  EXPECT_FALSE(empty.Remove(0));
}
