// The main program's logic without windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "debugger/host/hostlogic.h"
#include "debugger/host/tervalabase.h"

// Letters of options count in either case, after '-' or '/', and a bare word is the application.
// In the first line the two blanks after -c are skipped, so start.cmd is still taken as its
// argument.
TEST(HostCommandLine, OptionsAndWords) {
  HostCommandLine line = ParseHostCommandLine("-c  start.cmd app.abs -w");
  EXPECT_EQ(line.commandFile, "start.cmd");
  EXPECT_EQ(line.application, "app.abs");
  EXPECT_TRUE(line.noStart);
  EXPECT_FALSE(line.autoClose);

  // The first bare word wins; app2 neither replaces it nor raises an error.
  line = ParseHostCommandLine("app1 app2");
  EXPECT_EQ(line.application, "app1");
  EXPECT_TRUE(line.commandFile.empty());

  // A repeated -C still takes the word after it. If second.cmd were left over, it would become the
  // application, which the empty check below rules out.
  line = ParseHostCommandLine("/T -C first.cmd -C second.cmd -X");
  EXPECT_TRUE(line.autoClose);
  EXPECT_EQ(line.commandFile, "first.cmd"); // only the first -C counts
  EXPECT_TRUE(line.application.empty());
  EXPECT_EQ(line.unknown, "-X"); // named, for the program to refuse
  EXPECT_FALSE(line.help);

  // Help in the forms users type; an unknown word of '-' is kept whole, a word of '/' may be a path.
  for (const char *text : {"--help", "-H", "-h", "-?", "-C x.cmd --help"})
    EXPECT_TRUE(ParseHostCommandLine(text).help) << text;
  EXPECT_EQ(ParseHostCommandLine("-C x.cmd -Xyz foo").unknown, "-Xyz");
  EXPECT_EQ(ParseHostCommandLine("--verbose").unknown, "--verbose");
  EXPECT_TRUE(ParseHostCommandLine("-C x.cmd -W -T /Q").unknown.empty());

  // Quotes keep a name with blanks together and are not part of the result.
  line = ParseHostCommandLine("-C \"my files/start.cmd\" \"my app.abs\"");
  EXPECT_EQ(line.commandFile, "my files/start.cmd");
  EXPECT_EQ(line.application, "my app.abs");

  // Damaged lines: a lone sign, an open quote, an overlong name.
  EXPECT_TRUE(ParseHostCommandLine("-").application.empty());
  // A quote that is not closed runs to the end of the line.
  EXPECT_EQ(ParseHostCommandLine("-C \"open").commandFile, "open");
  // Names are cut at 255 characters, so the 300 given here lose 45.
  EXPECT_EQ(ParseHostCommandLine(std::string(300, 'a')).application.size(), 255u);

  // The parser splits at blanks, so JoinArguments has to quote an argument that holds one;
  // unquoted, the command file would come back as "a".
  char arg0[] = "tervala", arg1[] = "-C", arg2[] = "a b.cmd";
  char *argv[] = {arg0, arg1, arg2};
  EXPECT_EQ(ParseHostCommandLine(JoinArguments(3, argv)).commandFile, "a b.cmd");
}

// An AutoClose that is not armed is not due. Armed at 1000 it is due from 1000 + 300000 = 301000
// on and answers true once, so a later poll cannot close a second time.
TEST(HostAutoClose, ClosesOnceFiveMinutesAfterStart) {
  AutoClose close;
  EXPECT_FALSE(close.Due(0));
  close.Arm(1000);
  EXPECT_FALSE(close.Due(300999));
  EXPECT_TRUE(close.Due(301000));
  EXPECT_FALSE(close.Due(400000));
  // Arming again makes it ready again. At 0x100 the unsigned difference is 0x200, that is 512 ms
  // elapsed; the due time itself wraps to 0x492E0.
  close.Arm(0xFFFFFF00u); // the clock wraps
  EXPECT_FALSE(close.Due(0x100));
  EXPECT_TRUE(close.Due(0xFFFFFF00u + kAutoCloseMs));
}

// Positions in the bar shift: the Component popup goes in at 4, where Window stood, and Window
// moves to 5. Code that keeps a position over an insertion has to look it up again.
TEST(HostMenus, MainMenuComponentPopupAndLayoutMenu) {
  MenuModel menu;
  BuildMainMenu(menu);
  ASSERT_EQ(FindPopup(menu, "&Window"), 4);
  EXPECT_EQ(InsertComponentMenu(menu), 4);
  EXPECT_EQ(FindPopup(menu, "&Component"), 4);
  EXPECT_EQ(FindPopup(menu, "&Window"), 5);
  ASSERT_NE(menu.Find(ID_AUTOSIZE), nullptr);
  EXPECT_TRUE(menu.Find(ID_AUTOSIZE)->checked);
  EXPECT_EQ(menu.Find(ID_RUN_ASMSTEPOUT)->text, "Assembly Ste&p Out\tCtrl+Shift+F11");
  EXPECT_NE(menu.Find(ID_BKCOLOR), nullptr);

  MenuModel *layout = LayoutPopup(menu);
  ASSERT_NE(layout, nullptr);
  RecentLayouts recent;
  // Two entries are fixed. The separator comes with the first recent layout, so two layouts make 2
  // + 1 + 2 = 5 entries.
  RebuildLayoutMenu(*layout, recent, "/work");
  EXPECT_EQ(layout->Count(), 2);
  recent.Add("/work/a.tvl");
  recent.Add("/other/B.tvl");
  // The directory is given here with a closing slash and in capitals; both still match /work, so
  // a.tvl is shown without its path. The newest layout takes the first id, 7035.
  RebuildLayoutMenu(*layout, recent, "/WORK/");
  ASSERT_EQ(layout->Count(), 5);
  EXPECT_TRUE(layout->At(2)->separator);
  EXPECT_EQ(layout->At(3)->id, 7035u);
  EXPECT_EQ(layout->At(3)->text, "/other/B.tvl");
  EXPECT_EQ(layout->At(4)->text, "a.tvl"); // the current directory, compared ignoring case
  // Entries move up after a removal, so removing index 0 twice empties the list, and the rebuild
  // then drops the separator too.
  recent.Remove(0);
  recent.Remove(0);
  RebuildLayoutMenu(*layout, recent, "/work");
  EXPECT_EQ(layout->Count(), 2);
}

// The list holds four paths, newest first. It goes from d c b a to b d c a, then e b d c, and
// after Remove(1) to e d c; an index past the end gives an empty string.
TEST(HostMenus, RecentLayoutOrder) {
  RecentLayouts recent;
  for (const char *path : {"a", "b", "c", "d"})
    recent.Add(path);
  EXPECT_EQ(recent.At(0), "d");
  recent.Add("d"); // equal to entry 1: nothing
  recent.Add("b"); // entry 3 moves to the front
  EXPECT_EQ(recent.At(0), "b");
  EXPECT_EQ(recent.At(1), "d");
  EXPECT_EQ(recent.At(2), "c");
  EXPECT_EQ(recent.At(3), "a");
  recent.Add("e"); // entry 4 drops off
  EXPECT_EQ(recent.At(0), "e");
  EXPECT_EQ(recent.At(3), "c");
  recent.Remove(1);
  EXPECT_EQ(recent.At(1), "d");
  EXPECT_EQ(recent.At(3), "");
}

TEST(HostMenus, EnablingRules) {
  const uint32_t stepping[] = {32777, 32776, 32782, 32780, 32781, 32808, 32809};
  // The states are positional flags: noCpu differs from stopped in the first alone, running from
  // stopped in the third alone, so each group of checks isolates one condition.
  RunState noCpu{false, true, false, false};
  for (uint32_t id : stepping)
    EXPECT_FALSE(CommandEnabled(id, noCpu)) << id;
  RunState stopped{true, true, false, false};
  for (uint32_t id : stepping)
    EXPECT_TRUE(CommandEnabled(id, stopped)) << id;
  EXPECT_FALSE(CommandEnabled(ID_RUN_HALT, stopped));
  RunState running{true, true, true, false};
  EXPECT_TRUE(CommandEnabled(32778, running));
  EXPECT_FALSE(CommandEnabled(7022, running));
  for (uint32_t id : stepping)
    EXPECT_FALSE(CommandEnabled(id, running)) << id;
  RunState none;
  EXPECT_TRUE(CommandEnabled(7022, none));
  EXPECT_FALSE(CommandEnabled(32806, none));
  EXPECT_FALSE(CommandEnabled(ID_SAVE_PROJECT, stopped)); // nothing handles it
  EXPECT_FALSE(CommandEnabled(ID_FILE_NEW, stopped));
  // The fourth flag alone turns off loading and storing of layouts; 7035 and 7038 are the first
  // and last of the four recent layout ids.
  RunState busy{false, false, false, true};
  for (uint32_t id : {32789u, 32790u, 7035u, 7038u})
    EXPECT_FALSE(CommandEnabled(id, busy)) << id;
  EXPECT_TRUE(CommandEnabled(7036, none));

  // Every toolbar button and accelerator has a status text or a rule; the Reset button ends the toolbar.
  EXPECT_EQ(ToolbarButtons().back(), ID_TARGET_RESET);
  // The size is pinned, so adding or removing an accelerator means changing this number as well.
  EXPECT_EQ(AcceleratorTable().size(), 25u);
}

TEST(HostPlacement, OpenRectangleAndProportionalPlacement) {
  HostRect rect;
  // The input is left, top, width and height in percent, the result holds edges: right is 10 + 50
  // = 60 percent of 1000, bottom 10 + 40 = 50 percent of 800.
  ASSERT_TRUE(OpenRectangle(10, 10, 50, 40, 1000, 800, rect));
  EXPECT_EQ(rect, (HostRect{100, 80, 600, 400}));
  EXPECT_FALSE(OpenRectangle(10, 10, -1, -1, 1000, 800, rect));
  // Results are cut, not rounded: 78 percent of 601 is 468.78 and gives 468. The percents are
  // added before scaling, so 78 + 22 reaches the full 601; scaled apart they would give 468 + 132
  // = 600.
  ASSERT_TRUE(OpenRectangle(0, 78, 60, 22, 999, 601, rect));
  EXPECT_EQ(rect, (HostRect{0, 468, 599, 601}));

  // Fractions hold position and size, not edges: the height is (400 - 80) / 800 = 0.4.
  Fractions f = RecordFractions(HostRect{100, 80, 600, 400}, 1000, 800, Fractions{});
  EXPECT_FLOAT_EQ(f.left, 0.1f);
  EXPECT_FLOAT_EQ(f.height, 0.4f);
  EXPECT_EQ(PlaceProportionally(f, 500, 400), (HostRect{50, 40, 300, 200}));
  // Left 100.5 rounds to 101 and width 502.5 to 503, so the right edge is 604, where rounding 60
  // percent of 1005 directly would give 603.
  EXPECT_EQ(PlaceProportionally(f, 1005, 805), (HostRect{101, 81, 604, 403})); // each rounded
  // A client of width 0 would mean a division by zero, so the fractions passed in last come back.
  Fractions kept = RecordFractions(HostRect{1, 2, 3, 4}, 0, 800, f);           // no client: unchanged
  EXPECT_FLOAT_EQ(kept.left, f.left);
}

TEST(HostColours, NamesAndLayoutLines) {
  COLORREF colour = 0;
  ASSERT_TRUE(ColourByName("blue", colour));
  EXPECT_EQ(colour, 0x800000u);
  EXPECT_FALSE(ColourByName("NOSUCH", colour));
  // The palette flag is ignored when a name is looked up, but stays in the number written for a
  // colour without a name, as the 0x2123456 below shows. COLORREF keeps red in the low byte, hence
  // 255 for LIGHTRED.
  EXPECT_STREQ(ColourName(255 | kPaletteRelative), "LIGHTRED");
  EXPECT_EQ(ColourName(0x123456), nullptr);
  EXPECT_EQ(BackgroundLine(255 | kPaletteRelative), "bckcolor LIGHTRED");
  EXPECT_EQ(BackgroundLine(0xFFFFFF), "bckcolor WHITE");
  EXPECT_EQ(BackgroundLine(0x123456 | kPaletteRelative), "bckcolor " + std::to_string(0x2123456));
  // A plain font's line is the one older layouts hold; a style follows the colour.
  const struct {
    SessionFont font;
    COLORREF colour;
    const char *line;
  } fonts[] = {
      {{"Courier New", 9, 400, SLANT_UPRIGHT}, 0, "font 'Courier New' 9 BLACK"},
      {{"Arial", 12, 400, SLANT_UPRIGHT}, 0x123456, "font 'Arial' 12 1193046"},
      {{"DejaVu Sans Mono", 12, 700, SLANT_OBLIQUE},
       0x800000,
       "font 'DejaVu Sans Mono' 12 BLUE BOLD OBLIQUE"},
      {{"Arial", 10, 300, SLANT_ITALIC}, 0, "font 'Arial' 10 BLACK WEIGHT 300 ITALIC"},
  };
  // Weight 400 and an upright slant add no words, 700 is written as BOLD and 300 as WEIGHT 300,
  // with the slant last. A colour without a name is written in decimal: 0x123456 is 1193046.
  for (const auto &f : fonts)
    EXPECT_EQ(FontLine(f.font, f.colour), f.line);
  EXPECT_EQ(AutosizeLine(true), "AUTOSIZE on");
  EXPECT_EQ(ActivateLine({}), "");
  EXPECT_EQ(ActivateLine({"Source:1", "Source:2", "Memory"}), "ACTIVATE Source:1 Source:2 Memory ");
  // At most 64 names are written, and the last ones are kept because the final name is the window
  // that ends on top. The 65 blanks are one after ACTIVATE and one after each name.
  std::vector<std::string> many(70, "W");
  many.back() = "Top";
  std::string line = ActivateLine(many);
  EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 65); // 64 names
  EXPECT_TRUE(line.ends_with("Top "));
}

TEST(HostProjects, EntriesPlacementToolbarAndCommandProjects) {
  WindowEntry entry;
  ASSERT_TRUE(ParseWindowEntry("Source 0 0 60 30", entry));
  EXPECT_EQ(entry.name, "Source");
  EXPECT_EQ(entry.height, 30);
  // Numbers left out read as -1, and OpenRectangle refuses a width and height of -1; the name
  // cannot be left out.
  ASSERT_TRUE(ParseWindowEntry("Memory 5", entry));
  EXPECT_EQ(entry.left, 5);
  EXPECT_EQ(entry.top, -1);
  EXPECT_FALSE(ParseWindowEntry("", entry));

  Placement p;
  p.showCommand = 3;
  p.normal = HostRect{10, 20, 810, 620};
  std::string text = FormatPlacement(p);
  EXPECT_EQ(text, "0,3,-1,-1,-1,-1,10,20,810,620");
  Placement back;
  ASSERT_TRUE(ParsePlacement(text, back));
  EXPECT_EQ(back.normal, p.normal);
  // A placement is exactly ten numbers: three are too few and the eleven below too many.
  EXPECT_FALSE(ParsePlacement("1,2,3", back));
  EXPECT_FALSE(ParsePlacement("0,1,2,3,4,5,6,7,8,9,10", back));

  // An unknown id such as 99999 is dropped and the rest kept, but an empty text or a word that is
  // no number gives the whole default toolbar, not the part read so far.
  EXPECT_EQ(ParseToolbar("32777 0 99999 32806 "), (std::vector<uint32_t>{32777, 0, 32806}));
  EXPECT_EQ(ParseToolbar(""), ToolbarButtons());
  EXPECT_EQ(ParseToolbar("32777 x"), ToolbarButtons());
  EXPECT_EQ(FormatToolbar({32777, 0}), "32777 0 ");

  // The order matters on replay: the target has to be set before the load, and CLOSE * clears the
  // windows before the layout opens its own. With the flag false the layout path is not used.
  EXPECT_EQ(CommandProjectText("faketarget", "/w/app.abs", "/w/p.tvl", true),
            "set faketarget\nload /w/app.abs\nCLOSE *\ncall /w/p.tvl\n");
  EXPECT_EQ(CommandProjectText("", "", "/w/p.tvl", false), "");
  // The extension is looked for in the file name alone, so the dot in my.proj stays.
  EXPECT_EQ(ProjectLayoutPath("/w/my.proj/p.tvp"), "/w/my.proj/p.tvl");
  EXPECT_EQ(ProjectLayoutPath("/w/my.proj/p"), "/w/my.proj/p.tvl");
}

TEST(HostTimers, EveryFifthMessageIsASlowTick) {
  TimerCounter timers;
  int slow = 0;
  for (int i = 0; i < 5; ++i)
    slow += timers.OnTimer(TIMER_TICK);
  // TakeTick clears the pending tick as it reports it, so several ticks before an idle turn count
  // as one.
  EXPECT_EQ(slow, 1);
  EXPECT_TRUE(timers.TakeTick());
  EXPECT_FALSE(timers.TakeTick());
  // Both timers feed one counter, so ten more messages add two slow ticks to the one before; timer
  // 203 leaves no tick pending.
  for (int i = 0; i < 10; ++i) // timer 203 alone
    slow += timers.OnTimer(TIMER_SLOW);
  EXPECT_EQ(slow, 3);
  EXPECT_FALSE(timers.TakeTick());
}

TEST(HostDialogs, LoadKindsFiltersAndChoices) {
  EXPECT_EQ(LoadKindOfButton(IDC_LOAD_SYMBOLS), 2);
  EXPECT_EQ(LoadKindOfButton(IDC_LOAD_CODE), 1);
  EXPECT_EQ(LoadKindOfButton(IDC_LOAD_BOTH), 3);
  // The executables are the linker's and sdcc's; the S-records; every file.
  EXPECT_EQ(QtFilterOf(kLoadFilter),
            "Executables (*.abs *.elf);;Norvane Srecord (*.s1 *.s19 *.sx);;All Files (*)");
  EXPECT_EQ(QtFilterOf(""), "");
  EXPECT_EQ(ChosenComponentName("Source"), "source");
  // Ids of the open commands map to library names, which are cut to eight letters here; an id
  // without a window gives null.
  EXPECT_STREQ(OpenCommandComponent(32817), "procedur");
  EXPECT_EQ(OpenCommandComponent(32820), nullptr);
}

TEST(HostHelp, FixedIdsAndTestModeTexts) {
  std::vector<uint32_t> ids = FixedHelpIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 32777u + 0x10000), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), 128u + 0x20000), ids.end());
  // The set drops duplicates, so equal sizes prove that no help id occurs twice although the list
  // joins several id ranges.
  EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_TRUE(HelpTestText(0x18001, true, 0x18001, "tervala.hlp")
                  .ends_with("Basic Help Id 0x18001 was called and mapped to topic id 0x18001 in helpfile tervala.hlp"));
  EXPECT_TRUE(HelpTestText(0x1234, false, 0, "").ends_with("Unknown Help Topic Id (1234) was called, add correct help "
                                                             "ids and help file name"));
}

// F1 in the open menu bar: a merged popup is the window's (its k-th popup, whatever stands between them in
// the window's menu), a command of the frame's own gives its id plus 0x10000, anything else nothing.
TEST(HostHelp, TheEntryHighlightedInTheMenuBar) {
  MenuModel main;
  BuildMainMenu(main);
  // Both positions are taken before the insertions below. Run stands left of Window and keeps its
  // place, while Window moves by two.
  int window = FindPopup(main, "&Window"), run = FindPopup(main, "&Run");
  MenuModel own;
  // The loose command makes positions in the two menus differ: the second merged popup is entry 2
  // here, so a plain offset from the first merged position would name First instead.
  own.Append(MENU_STRING, 401, "Loose");
  own.AppendPopup("&First")->Append(MENU_STRING, 402, "One");
  own.AppendPopup("&Second")->Append(MENU_STRING, 403, "Two");
  main.InsertPopup(window, "&First");
  main.InsertPopup(window + 1, "&Second");
  int merged = window, windowNow = window + 2;
  struct Case {
    std::vector<int> path;
    bool toWindow;
    std::vector<int> windowPath;
    uint32_t helpId;
  } cases[] = {
      {{}, false, {}, 0},
      {{merged + 1, 0}, true, {2, 0}, 0},
      {{merged}, true, {1}, 0},
      {{run, 0}, false, {}, 0x10000 + ID_RUN_START},
      {{run, 2}, false, {}, 0},  // a separator
      {{run}, false, {}, 0},     // the popup open, no entry highlighted
      {{run, 99}, false, {}, 0}, // no such entry
      {{windowNow, 0}, false, {}, 0x10000 + ID_WINDOW_CASCADE},
  };
  for (const Case &c : cases) {
    // The arguments after the menu are the position of the first merged popup and their number.
    // For {merged + 1, 0} the second popup is found in the window's own menu, giving {2, 0}.
    MenuBarHelp help = MenuBarHelpOf(main, merged, 2, &own, c.path);
    EXPECT_EQ(help.window, c.toWindow) << ::testing::PrintToString(c.path);
    EXPECT_EQ(help.windowPath, c.windowPath) << ::testing::PrintToString(c.path);
    EXPECT_EQ(help.helpId, c.helpId) << ::testing::PrintToString(c.path);
  }
}

// The first argument is true for a session without a display, the second is the AUTOTEST text;
// "on" counts in small letters too, while an empty text or OFF lets the splash show.
TEST(HostHelp, SplashOnlyWithADisplayAndWithoutAutotest) {
  EXPECT_TRUE(SplashWanted(false, ""));
  EXPECT_TRUE(SplashWanted(false, "OFF"));
  EXPECT_FALSE(SplashWanted(false, "on"));
  EXPECT_FALSE(SplashWanted(true, ""));
}
