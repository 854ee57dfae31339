// Menus as plain data: building, changing by command id (also inside submenus), removing, enumerating,
// and the listener that a window menu mirrors the model through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/menumodel.h"

namespace {

// One line per item: depth, then the text, id and state (a separator is "-").
std::vector<std::string> Lines(const MenuModel &menu) {
  std::vector<std::string> lines;
  menu.Enumerate([&](const MenuItem &item, int depth) {
    // Two spaces per level: an item of the menu itself starts at the margin, one directly inside a
    // submenu (depth 1) after two spaces.
    std::string line(depth * 2, ' ');
    if (item.separator)
      line += "-";
    else
      line += item.text + (item.IsPopup() ? " >" : ' ' + std::to_string(item.id));
    if (!item.enabled)
      line += " grayed";
    if (item.checked)
      line += " checked";
    lines.push_back(line);
  });
  return lines;
}

TEST(MenuModelTest, BuildsItemsSeparatorsAndPopupsInOrder) {
  MenuModel menu;
  EXPECT_TRUE(menu.Append(MENU_STRING, 10, "&Open"));
  EXPECT_TRUE(menu.Append(MENU_SEPARATOR, 99, "ignored"));
  MenuModel *search = menu.AppendPopup("Search");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->Parent(), &menu);
  EXPECT_TRUE(search->Append(MENU_GRAYED, 20, "Next\tF"));
  EXPECT_TRUE(search->Append(MENU_CHECKED, 21, "Whole"));
  // Going in at 0 moves every earlier item down by one, so the submenu made at position 2 is asked
  // for at 3 below.
  EXPECT_TRUE(menu.Insert(0, MENU_STRING, 5, "First"));
  // The menu holds four items here, so position 100 lies past the end and the item goes last; -1
  // does the same.
  EXPECT_TRUE(menu.Insert(100, MENU_DISABLED, 6, "Last"));
  EXPECT_TRUE(menu.Insert(-1, MENU_STRING, 7, "After last"));
  EXPECT_FALSE(menu.Append(MENU_POPUP, 8, "No submenu"));
  // The refused popup leaves no line, and MENU_DISABLED shows as grayed just as MENU_GRAYED does,
  // since Lines looks only at the enabled state.
  EXPECT_EQ(Lines(menu),
            (std::vector<std::string>{"First 5", "&Open 10", "-", "Search >", "  Next\tF 20 grayed",
                                      "  Whole 21 checked", "Last 6 grayed", "After last 7"}));
  EXPECT_EQ(menu.SubMenu(3), search);
  EXPECT_EQ(menu.SubMenu(0), nullptr);
  EXPECT_EQ(menu.At(8), nullptr);
  EXPECT_EQ(menu.At(-1), nullptr);
  EXPECT_EQ(menu.At(2)->id, 0u); // a separator keeps no id
}

TEST(MenuModelTest, ChangesByCommandIdReachSubmenus) {
  MenuModel menu;
  menu.Append(MENU_STRING, 1, "One");
  MenuModel *sub = menu.AppendPopup("Sub");
  sub->Append(MENU_STRING, 2, "Two");
  sub->Append(MENU_STRING, 3, "Three");

  // Flags, id and text are replaced together, so afterwards the item answers to 12 and no longer
  // to 2.
  EXPECT_TRUE(menu.Modify(2, MENU_CHECKED, 12, "Twelve"));
  EXPECT_EQ(menu.Find(2), nullptr);
  ASSERT_NE(menu.Find(12), nullptr);
  EXPECT_TRUE(menu.Find(12)->checked);
  EXPECT_TRUE(menu.SetText(3, "Drei"));
  EXPECT_TRUE(menu.Enable(1, false));
  EXPECT_TRUE(menu.Check(3, true));
  EXPECT_FALSE(menu.SetText(77, "none"));
  // Id 1 exists, so it is the popup flag that is refused; the item keeps its text and its grayed
  // state.
  EXPECT_FALSE(menu.Modify(1, MENU_POPUP, 1, "popup"));
  EXPECT_FALSE(menu.Find(0)); // popups and separators are not found by id
  EXPECT_EQ(Lines(menu),
            (std::vector<std::string>{"One 1 grayed", "Sub >", "  Twelve 12 checked", "  Drei 3 checked"}));

  EXPECT_TRUE(menu.Remove(12));
  EXPECT_FALSE(menu.Remove(12));
  // Positions count this menu's own items only: once "One" is gone, "Sub" is at 0 and position 1
  // is past the end, though "Sub" still holds an item.
  EXPECT_TRUE(menu.RemoveAt(0));
  EXPECT_FALSE(menu.RemoveAt(1));
  EXPECT_EQ(Lines(menu), (std::vector<std::string>{"Sub >", "  Drei 3 checked"}));
  menu.Clear();
  EXPECT_EQ(menu.Count(), 0);
}

TEST(MenuModelTest, ListenersHearChangesOfTheirMenuAndItsSubmenus) {
  MenuModel menu;
  std::vector<MenuModel *> heard;
  menu.SetListener([&](MenuModel &changed) { heard.push_back(&changed); });
  menu.Append(MENU_STRING, 1, "One");
  MenuModel *sub = menu.AppendPopup("Sub");
  sub->Append(MENU_STRING, 2, "Two");
  menu.SetText(2, "Zwei");
  menu.SetText(9, "none");
  // One call for each change that succeeded, naming the menu that holds the changed item: "One"
  // and "Sub" went into the top menu, "Two" and its new text into the submenu. The failed SetText
  // on id 9 is not heard.
  EXPECT_EQ(heard, (std::vector<MenuModel *>{&menu, &menu, sub, sub}));
}

} // namespace
