// The window of the linker (the test kernel in the linker's form) driven under the offscreen platform: the
// "&Messages" command, message moves from the log and the message sheet, and the -View window modes.
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "ccpp/viewmode.h"
#include "shellfixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class LinkerWindow : public ShellTest {
protected:
  // Selects the line of a message on a page of the message sheet.
  static void SelectMessage(MessagePageWidget &page, const std::string &text) {
    for (int i = 0; i < page.list()->count(); ++i)
      page.list()->item(i)->setSelected(page.list()->item(i)->text().toStdString() == text);
  }
  static std::vector<std::string> Lines(MessagePageWidget &page) {
    std::vector<std::string> lines;
    for (int i = 0; i < page.list()->count(); ++i)
      lines.push_back(page.list()->item(i)->text().toStdString());
    return lines;
  }
};

TEST_F(LinkerWindow, MenusKeepMessages) {
  Start();
  EXPECT_THAT(Texts(MenuBarMenu("&Linker")), ElementsAre("&Options", "&Messages"));
  EXPECT_EQ(Texts(MenuBarMenu("&File")).front(), "&Link");
  EXPECT_TRUE(frame()->toolBar()->actions().contains(frame()->action(CMD_MESSAGES)));
}

TEST_F(LinkerWindow, MovingAMessageFromTheLogChangesTheOptionsAndMarksTheConfiguration) {
  Write("t.prm", "error 1 1003\nwarning 2 1006 sym\n");
  Start();
  TypeAndRun("t.prm");
  EXPECT_THAT(frame()->windowTitle().toStdString(), Not(EndsWith(" *")));
  auto menu = frame()->CreateContextMenu(PointOf(LineWith("ERROR L1003: Movable error")));
  std::vector<std::string> texts = Texts(menu.get());
  std::string line = "ERROR L1003: Movable error";
  EXPECT_THAT(texts,
              ElementsAre("&Main Help", "&Help on \"L1003: Movable error\"",
                          "&Open file \"" + PLAT_GetCurrentDir() + "/t.prm\"", "&Copy \"" + line + "\"",
                          "&Move Msg \"L1003: Movable error\"", "  To &Disabled", "  To &Information",
                          "  To &Warning", "  -", "  Default (Error)"));
  QMenu *moves = menu->actions().back()->menu();
  ASSERT_NE(moves, nullptr);
  moves->actions()[2]->trigger(); // To &Warning
  EXPECT_EQ(app->configurationOptions(), "-WmsgSw1003");
  EXPECT_THAT(frame()->windowTitle().toStdString(), EndsWith(" *"));
  // Now a warning, with its check mark in the menu; back to its default kind, which is not among its moves.
  auto again = frame()->CreateContextMenu(PointOf(LineWith("ERROR L1003: Movable error")));
  QMenu *moves2 = again->actions().back()->menu();
  EXPECT_TRUE(moves2->actions()[2]->isChecked());
  moves2->actions().back()->trigger(); // Default (Error)
  EXPECT_EQ(app->configurationOptions(), "");
  EXPECT_THAT(boxes, ::testing::IsEmpty());
  // A message that may move only to its own kind gets no move popup.
  auto single = frame()->CreateContextMenu(PointOf(LineWith("WARNING L1006")));
  EXPECT_THAT(Texts(single.get()), Not(Contains(HasSubstr("&Move Msg"))));
}

TEST_F(LinkerWindow, MessageSheetMovesMessagesAndResetAllLeavesNoKindOption) {
  Start();
  WithDialog<MessageSheet>(
      [&](MessageSheet &sheet) {
        EXPECT_EQ(sheet.tabs()->currentIndex(), 0);
        EXPECT_EQ(sheet.tabs()->tabText(0).toStdString(), "Disabled");
        MessagePageWidget &warnings = *sheet.page(2);
        EXPECT_THAT(Lines(warnings), Contains("L1001: Test warning"));
        SelectMessage(warnings, "L1001: Test warning");
        EXPECT_TRUE(warnings.button('E')->isEnabled());
        EXPECT_FALSE(warnings.button('W')->isEnabled());
        warnings.button('E')->click();
        EXPECT_THAT(Lines(warnings), Not(Contains("L1001: Test warning")));
        EXPECT_THAT(Lines(*sheet.page(3)), Contains("L1001: Test warning"));
        sheet.accept();
      },
      [&] { frame()->Command(CMD_MESSAGES); });
  EXPECT_THAT(boxes, ElementsAre("Move selected messages ?"));
  EXPECT_EQ(app->configurationOptions(), "-WmsgSe1001");
  EXPECT_THAT(frame()->windowTitle().toStdString(), EndsWith(" *"));

  WithDialog<MessageSheet>(
      [&](MessageSheet &sheet) {
        EXPECT_THAT(Lines(*sheet.page(3)), Contains("L1001: Test warning"));
        sheet.page(0)->button('R')->click();
        EXPECT_THAT(Lines(*sheet.page(2)), Contains("L1001: Test warning"));
        sheet.accept();
      },
      [&] { frame()->Command(CMD_MESSAGES); });
  EXPECT_EQ(boxes.back(), "Reset all messages to Default ?");
  EXPECT_THAT(app->configurationOptions(), Not(HasSubstr("-WmsgS")));
}

TEST_F(LinkerWindow, CancellingTheMessageSheetKeepsEveryKind) {
  Start();
  app->setConfigurationOptions("-WmsgSd1001");
  WithDialog<MessageSheet>(
      [&](MessageSheet &sheet) {
        EXPECT_THAT(Lines(*sheet.page(0)), Contains("L1001: Test warning"));
        sheet.page(0)->button('R')->click();
        sheet.reject();
      },
      [&] { frame()->Command(CMD_MESSAGES); });
  EXPECT_EQ(app->configurationOptions(), "-WmsgSd1001");
}

TEST_F(LinkerWindow, ViewMaxInTheConfigurationOpensTheWindowMaximized) {
  Write("project.ini", "[LINKER]\nOptions=-ViewMax\n");
  Start();
  EXPECT_EQ(app->windowMode(), 3);
  EXPECT_TRUE(frame()->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(app->configurationOptions(), "-ViewMax");
}

TEST_F(LinkerWindow, ViewHiddenWithoutACommandLineOpensANormalWindow) {
  Write("project.ini", "[LINKER]\nOptions=-ViewHidden\n");
  Start();
  EXPECT_EQ(app->windowMode(), 0);
  EXPECT_TRUE(frame()->isVisible());
  EXPECT_FALSE(frame()->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
}

// The word that does not scan is deleted with the linker's message; the options around it stay and count.
TEST_F(LinkerWindow, ABadConfigurationOptionIsDeletedWithTheLinkersMessage) {
  Write("project.ini", "[LINKER]\nOptions=-ViewMax -Bogus\n");
  Start();
  EXPECT_THAT(
      boxes,
      Contains("Error during scanning of option \"-Bogus\" from Current Options. Deleting this option."));
  EXPECT_EQ(app->configurationOptions(), "-ViewMax");
  EXPECT_EQ(app->windowMode(), VIEW_MAX);
}

} // namespace
