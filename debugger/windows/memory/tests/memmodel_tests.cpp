// The memory dump model on the fake target: texts, parsing, the cache, writes, fills, navigation.
#include <gtest/gtest.h>

#include "debugger/base/context.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/memory/memmodel.h"
#include "debugger/windows/memory/tests/memfixture.h"

// Drives MemoryDumpModel directly, without a window, and compares its texts, return values and
// addresses with worked-out results. Tests that touch memory attach the fixture's target, set the
// word size and fill the cache before they refresh or write. Calling Calls() just before the step
// under test empties the log, so the next Calls() holds that step's target calls alone. The
// recorder's events show what the model announced to other components. Tests of formatting,
// parsing, layout and selection need no target.
TEST_F(MemoryTarget, CellTextsByFormatWordSizeAndStatus) {
  // Decimal texts are padded on the left to the widest value of the cell size, so a signed word
  // takes six characters and -2 gets four blanks. A status other than 1 replaces the digits with a
  // mark, in hex two characters a byte: a word of status 3 gives "----".
  struct Case {
    int word, format;
    uint32_t value;
    int status;
    const char *text;
  } cases[] = {
      {2, MF_SIGNED, 0xFFFE, 1, "    -2"},
      {4, MF_SIGNED, 0x08000000, 1, "  134217728"},
      {4, MF_SIGNED, 0x80000000, 1, "-2147483648"},
      {1, MF_SIGNED, 0x80, 1, "-128"},
      {1, MF_HEX, 0x3C, 7, "pp"},
      {2, MF_HEX, 0, 3, "----"},
      {1, MF_HEX, 0, 9, "??"},
      {1, MF_BIN, 0x05, 1, "00000101"},
      {2, MF_OCT, 0xFFFF, 1, "177777"},
      {2, MF_UNSIGNED, 65535, 1, "65535"},
      {1, MF_UNSIGNED, 7, 1, "  7"},
      {4, MF_HEX, 0xDEADBEEF, 1, "DEADBEEF"},
  };
  for (const Case &c : cases) {
    MemoryDumpModel model;
    model.SetWordSize(c.word);
    model.SetFormat(c.format);
    MemoryCell cell;
    cell.value = c.value;
    cell.status = static_cast<uint16_t>(c.status);
    EXPECT_EQ(model.CellText(cell), c.text) << c.word << " " << c.format << " " << c.value;
  }
}

TEST_F(MemoryTarget, AsciiColumnShowsPrintableBytesOnly) {
  MemoryDumpModel model;
  MemoryCell cell;
  cell.status = 1;
  // Printable means 0x20 to 0x7E here: the blank at the lower edge is kept, while 0x7F and 0x80
  // turn into dots.
  for (auto [value, text] : {std::pair{0x41u, "A"}, {0x80u, "."}, {0x0Au, "."}, {0x7Fu, "."}, {0x20u, " "}}) {
    cell.value = value;
    EXPECT_EQ(model.AsciiText(cell), text);
  }
  model.SetWordSize(2);
  // The high byte comes first, so 0x4142 reads "AB". A status mark likewise takes one character a
  // byte.
  cell.value = 0x4142;
  EXPECT_EQ(model.AsciiText(cell), "AB");
  cell.status = 7;
  EXPECT_EQ(model.AsciiText(cell), "pp");
}

TEST_F(MemoryTarget, ParsingTakesDigitsUpToTheFirstOther) {
  // Parsing stops at the first character that is no digit of the format: binary "1012" gives 101,
  // that is 5, and octal "789" gives 7. The digits flag tells a real zero from a text without
  // digits, such as "-".
  struct Case {
    const char *text;
    int format;
    uint32_t value;
    bool digits;
  } cases[] = {
      {"1G", MF_HEX, 1, true},   {"ab", MF_HEX, 0xAB, true},   {"xyz", MF_HEX, 0, false},
      {"", MF_HEX, 0, false},    {"1012", MF_BIN, 5, true},    {"789", MF_OCT, 7, true},
      {"-2", MF_SIGNED, 0xFFFFFFFE, true}, {"+12x", MF_UNSIGNED, 12, true}, {"-", MF_SIGNED, 0, false},
  };
  for (const Case &c : cases) {
    // Preset to the opposite of the expected answer, so the check fails if Parse leaves the flag
    // untouched.
    bool digits = !c.digits;
    EXPECT_EQ(MemoryDumpModel::Parse(c.text, c.format, &digits), c.value) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
  }
}

TEST_F(MemoryTarget, TheCacheIsReadAfterOneCacheLineAndUnreadableCellsShowTheirStatus) {
  Command("FTMEM 0x100 0x41 0x80 0x0A 0x12 0x34");
  Command("FTUNMAP 0x108..0x10B");
  Command("FTSTATUS 0x10C..0x10C 7");
  MemoryDumpModel model;
  model.SetTarget(target);
  model.ResizeCache(16);
  Calls();
  // The fill starts at 0x100 although 0x102 is asked for. One cache line of 16 bytes is announced,
  // then 16 single reads follow; the unmapped bytes are read too and do not end the fill.
  model.FillCache(0x102);
  std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 17u);
  EXPECT_EQ(calls[0], "SetCacheLine 0x100 0 16 2");
  EXPECT_EQ(calls[1], "ReadByte 0x100 0 2");
  EXPECT_EQ(calls[16], "ReadByte 0x10F 0 2");
  EXPECT_EQ(calls.size(), 17u);
  EXPECT_EQ(model.CellText(*model.Cached(0x100)), "41");
  EXPECT_EQ(model.CellText(*model.Cached(0x108)), "--");
  EXPECT_EQ(model.CellText(*model.Cached(0x10C)), "pp");
  EXPECT_EQ(model.Cached(0x110), nullptr);
  // A cached cell is not read again.
  EXPECT_EQ(model.ReadCell(0x104).value, 0x34u);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(MemoryTarget, AFillOfTheCacheStopsWhereTheAddressWraps) {
  MemoryDumpModel model;
  model.SetTarget(target);
  model.SetWordSize(4);
  Calls();
  model.FillCache(0xFFFFFFF8);
  std::vector<std::string> calls = Calls();
  // The last cached address is inclusive, as an end one past 0xFFFFFFFF would wrap to 0. From
  // 0xFFFFFFF8 only two cells of four bytes are left.
  EXPECT_EQ(model.CacheLast(), 0xFFFFFFFFu);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "ReadLong 0xFFFFFFF8 0 2");
  EXPECT_EQ(calls[2], "ReadLong 0xFFFFFFFC 0 2");
}

TEST_F(MemoryTarget, RefreshMarksChangedValuesStatusesAndFlaggedCells) {
  Command("FTMEM 0x200 1 2 3 4");
  MemoryDumpModel model;
  model.SetTarget(target);
  model.ResizeCache(8);
  model.FillCache(0x200);
  EXPECT_FALSE(model.Refresh(0x200, 0x208));
  // Three different reasons for a mark: 0x201 changes its value, 0x202 becomes unreadable, and
  // 0x203 keeps its value 4 but carries the flag set by the last argument.
  Command("FTMEM 0x201 9");
  Command("FTUNMAP 0x202..0x202");
  Command("FTSTATUS 0x203..0x203 1 1");
  EXPECT_TRUE(model.Refresh(0x200, 0x208));
  std::vector<uint32_t> marks = model.TakeMarks();
  EXPECT_EQ(marks, (std::vector<uint32_t>{0x201, 0x202, 0x203}));
  EXPECT_EQ(model.Cached(0x201)->value, 9u);
  // Outside the range nothing is read.
  Command("FTMEM 0x200 7");
  EXPECT_FALSE(model.Refresh(0x204, 0x206));
}

TEST_F(MemoryTarget, WritingATextWritesTheCellAndAnnouncesIt) {
  MemoryDumpModel model;
  model.SetTarget(target);
  model.SetWordSize(2);
  model.FillCache(0x300);
  Calls();
  EXPECT_EQ(model.WriteText(0x300, "12345"), 1); // cut to the word size
  EXPECT_EQ(Calls().front(), "WriteWord 0x300 0 0x2345 2");
  // The range is 0x300 to 0x302 in decimal, its end one past the word written; the second event
  // has no range.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"8 768 770", "14"}));
  EXPECT_EQ(model.Cached(0x300)->value, 0x2345u);
  recorder->events.clear();
  EXPECT_EQ(model.WriteText(0x300, "zz"), 0); // no digit: nothing written
  EXPECT_TRUE(recorder->events.empty());
  // The end, 0xFFFFFFFE + 2, wraps to 0, so the event goes out without a range.
  EXPECT_EQ(model.WriteText(0xFFFFFFFE, "1"), 1); // the end wraps: no range
  EXPECT_EQ(recorder->events.front(), "8");
  MemoryDumpModel without;
  EXPECT_EQ(without.WriteText(0x300, "12"), 0);
}

TEST_F(MemoryTarget, FillUsesTheTargetsFillOrWritesWordByWord) {
  MemoryDumpModel model;
  model.SetTarget(target);
  model.SetWordSize(2);
  // Makes the target's own fill fail, which forces the model to write cell by cell.
  Command("FTFAIL fill");
  Calls();
  // The last address belongs to the fill: 0x100 to 0x103 is four bytes, or two words. The event's
  // end is exclusive again, 260 being 0x104.
  EXPECT_EQ(model.Fill(0x100, 0x103, 0x1234), 1);
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "FillMemory 0x100 0 4 2 2 12 34");
  EXPECT_EQ(calls[1], "WriteWord 0x100 0 0x1234 2");
  EXPECT_EQ(calls[2], "WriteWord 0x102 0 0x1234 2");
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"8 256 260", "14"}));
  Command("FTFAIL off");
  Calls();
  EXPECT_EQ(model.Fill(0x200, 0x203, 0x1234), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"FillMemory 0x200 0 4 2 2 12 34"}));
  model.SetWordSize(1);
  Calls();
  // The model cuts the value to the cell width, 0x12AB to AB; refusing such a value is left to the
  // dialog's check.
  model.Fill(0x300, 0x301, 0x12AB);
  EXPECT_EQ(Calls().front(), "FillMemory 0x300 0 2 1 1 AB");
  // An empty range or no target: nothing.
  EXPECT_EQ(model.Fill(0x10, 0x0F, 1), 0);
  MemoryDumpModel without;
  EXPECT_EQ(without.Fill(0, 1, 1), 0);
}

TEST_F(MemoryTarget, NavigationKeepsTheTopOnALineAndTheThumbInItsBand) {
  MemoryDumpModel model;
  model.SetTarget(target);
  model.SetAddressSpace(0, 0xFFFF);
  // 16 cells a line: a wide client area; 10 lines.
  model.Layout(wintest::FixedMetrics(), 800, 5 + 16 * 9 + 8);
  ASSERT_EQ(model.LineSize(), 16);
  ASSERT_EQ(model.Metrics().lines, 10);
  EXPECT_EQ(model.GoTo(0x1234), 1);
  EXPECT_EQ(model.Top(), 0x1230u);
  EXPECT_EQ(model.GoTo(0x10000), 0);
  // 30000 is the lower end of the scroll bar. Ten lines of 16 bytes take 0xA0, so the top stops at
  // 0x10000 - 0xA0 = 0xFF60 and the last line stays filled.
  EXPECT_EQ(model.Thumb(30000), 1);
  EXPECT_EQ(model.Bottom(), 0xFFFFu);
  EXPECT_EQ(model.Top(), 0xFF60u);
  EXPECT_EQ(model.PageDown(3), 0);
  EXPECT_EQ(model.Top_(), 1);
  EXPECT_EQ(model.ScrollPosition(), 0);
  // Positions between the two ends stay within 1500 to 28500, so the thumb does not seem to touch
  // an end while there is more to scroll.
  for (uint32_t a : {0x10u, 0x800u, 0x8000u, 0xF000u, 0xFF40u}) {
    model.GoTo(a);
    int position = model.ScrollPosition();
    EXPECT_GE(position, 1500) << a;
    EXPECT_LE(position, 28500) << a;
  }
  model.GoTo(0x100);
  int moved = 0;
  EXPECT_EQ(model.PageUp(9, &moved), 1);
  EXPECT_EQ(model.Top(), 0x70u);
  EXPECT_EQ(moved, 9);
  // From 0x70 only seven lines remain above, so moved reports 7 instead of the 9 asked for.
  EXPECT_EQ(model.PageUp(9, &moved), 1);
  EXPECT_EQ(moved, 7);
  EXPECT_EQ(model.Top(), 0u);
  EXPECT_EQ(model.LineUp(), 0);
  EXPECT_EQ(model.Thumb(15000), 1);
  // Half of 0xFFFF is 0x7FFF, which lies on the line that starts at 0x7FF0.
  EXPECT_EQ(model.Top(), 0x7FF0u);
}

TEST_F(MemoryTarget, LineLayoutFollowsTheFontWidthAndColumns) {
  MemoryDumpModel model;
  model.SetAddressSpace(0, 0xFFFF);
  FontMetricsInfo font = wintest::FixedMetrics();
  const MemoryLayout &m = model.Layout(font, 800, 200);
  EXPECT_EQ(m.addressWidth, 32);
  EXPECT_EQ(m.firstX, 32 + 8 + 1);
  EXPECT_EQ(m.pitch, 24);
  // 41 + 192 + 8 = 241: the extra gap after eight bytes has to be counted in positions to its
  // right.
  EXPECT_EQ(model.CellX(8), 41 + 8 * 24 + 8); // the right half one gap further
  EXPECT_EQ(m.asciiX, 41 + 16 * 24 + 8 + 8);
  EXPECT_EQ(model.CellAt(41 + 24 + 3, false), 1);
  EXPECT_EQ(model.CellAt(m.asciiX + 8 * 5, true), 5);
  // Narrow: fewer bytes a line; without the ASCII column more cells fit.
  model.Layout(font, 250, 200);
  EXPECT_EQ(model.LineSize(), 4);
  // With the ASCII column 250 pixels hold four bytes a line; dropping it makes room for eight, as
  // 41 + 8 * 24 is 233.
  model.showAscii = false;
  model.Layout(font, 250, 200);
  EXPECT_EQ(model.LineSize(), 8);
  model.SetWordSize(4);
  model.Layout(font, 250, 200);
  EXPECT_EQ(model.CellsPerLine(), 4 / 4 * (model.LineSize() / 4));
}

TEST_F(MemoryTarget, SelectionCoversWholeCells) {
  MemoryDumpModel model;
  model.SetWordSize(2);
  // The end is exclusive: 0x101 is rounded down to the word at 0x100, and the last selected byte
  // is 0x103.
  model.Select(0x101, 0x104);
  EXPECT_EQ(model.SelFirst(), 0x100u);
  EXPECT_EQ(model.SelLast(), 0x103u);
  EXPECT_TRUE(model.Selected(0x102));
  EXPECT_FALSE(model.Selected(0x104));
}
