// The line store, folding and Find.
#include <gtest/gtest.h>

#include <vector>

#include "debugger/base/cmdlog.h"
#include "debugger/windows/common/textstore.h"
#include "debugger/windows/common/textview.h"
#include "platform/testsupport/testsupport.h"

namespace {

struct Seg {
  int length;
  bool lineEnd;
};

std::vector<Seg> Segments(CTextStore &store) {
  std::vector<Seg> segments;
  for (ElementIt it = store.Begin(); it != store.End(); ++it)
    if ((*it)->Kind() == 0)
      segments.push_back({(*it)->Length(), (*it)->LineEnd()});
  return segments;
}

std::vector<int> Lengths(CTextStore &store) {
  std::vector<int> lengths;
  for (const Seg &s : Segments(store))
    lengths.push_back(s.length);
  return lengths;
}

} // namespace

TEST(TextStore, AppendingCutsSegmentsAt64AndLoadingAt63) {
  CTextStore store;
  std::string line(150, 'a');
  store.AppendText((line + "\n").c_str());
  store.Flush(true);
  auto segments = Segments(store);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(Lengths(store), (std::vector<int>{64, 64, 22}));
  EXPECT_FALSE(segments[0].lineEnd);
  EXPECT_FALSE(segments[1].lineEnd);
  EXPECT_TRUE(segments[2].lineEnd);
  EXPECT_EQ(store.RowText(0), line);

  // Character by character gives the same.
  CTextStore byChar;
  for (char c : line + "\n")
    byChar.AppendChar(c);
  byChar.Flush(true);
  EXPECT_EQ(Lengths(byChar), (std::vector<int>{64, 64, 22}));

  // Loading reads pieces of 63 and never merges them; a last line without a newline still shows.
  testsupport::TempDir dir("textstore");
  std::string path = dir / "f.txt";
  testsupport::WriteFile(path, line + "\nlast");
  CTextDoc doc;
  ASSERT_EQ(doc.LoadFile(path.c_str()), 1);
  EXPECT_EQ(Lengths(doc.Store()), (std::vector<int>{63, 63, 24, 4}));
  EXPECT_EQ(doc.Store().RowText(1), "last");
  EXPECT_EQ(doc.LoadFile(nullptr), 0);
  // Damaged text: zero bytes, CR LF line ends and bytes above 127 are kept as characters.
  testsupport::WriteFile(path, std::string("a\0b\r\n\xff\xfe", 7));
  ASSERT_EQ(doc.LoadFile(path.c_str()), 1);
  EXPECT_EQ(doc.Store().RowText(0), std::string("a\0b", 3));
  EXPECT_EQ(doc.Store().RowText(1), "\xff\xfe");
  EXPECT_EQ(doc.LoadFile((path + ".missing").c_str()), 0);
}

TEST(TextStore, AttributesMergeOnlyWhenEqual) {
  CTextStore store;
  store.AppendText("red ");
  store.Flush(true);
  store.AppendText("more");
  store.Flush(true);
  EXPECT_EQ(Lengths(store), (std::vector<int>{8}));
  TextAttributes green = store.CurrentAttributes();
  green.text = 0x008000;
  store.SetCurrentAttributes(green);
  store.AppendText("green");
  store.Flush(true);
  EXPECT_EQ(Lengths(store), (std::vector<int>{8, 5}));
  EXPECT_EQ(store.RowCount(), 1);
  // A merge fills a segment up to 64 and carries the rest into a new one.
  store.AppendText(std::string(70, 'x').c_str());
  store.Flush(true);
  EXPECT_EQ(Lengths(store), (std::vector<int>{8, 64, 11}));
  // Without merging every flush is a segment of its own.
  store.AppendText("a");
  store.Flush(false);
  store.AppendText("b");
  store.Flush(false);
  EXPECT_EQ(Lengths(store), (std::vector<int>{8, 64, 11, 1, 1}));
}

TEST(TextStore, FoldUnfoldAndRecount) {
  CTextStore store;
  store.AppendText("head\n");
  auto *start =
      static_cast<FoldMarker *>(store.AppendElement(std::make_unique<FoldMarker>(FoldMarker::OPEN)));
  store.AppendText("one\ntwo\nthr");
  auto *end = static_cast<FoldMarker *>(store.AppendElement(std::make_unique<FoldMarker>(FoldMarker::END)));
  store.AppendText("ee\ntail\n");
  store.Flush(true);
  FoldMarker::Pair(start, end);
  EXPECT_EQ(store.RowCount(), 6);
  EXPECT_EQ(store.RowText(3), "three");

  ASSERT_EQ(end->Toggle(store), 1); // the end marker folds its start marker
  EXPECT_EQ(start->GetState(), FoldMarker::FOLDED);
  EXPECT_EQ(start->HiddenLines(), 2);
  EXPECT_EQ(start->HiddenChars(), 9);
  EXPECT_EQ(start->CharsAfterLastLineEnd(), 3);
  EXPECT_EQ(store.RowCount(), 4);
  EXPECT_EQ(store.RowText(1), "ee");
  EXPECT_EQ(store.FlatText(), "headeetail");

  ASSERT_EQ(start->Toggle(store), 1);
  EXPECT_EQ(start->GetState(), FoldMarker::OPEN);
  EXPECT_TRUE(start->Hidden().empty());
  EXPECT_EQ(store.RowCount(), 6);
  EXPECT_EQ(store.FlatText(), "headonetwothreetail");
}

TEST(TextStore, CopyWordsAndRows) {
  CTextStore store;
  store.AppendText("alpha beta\ngamma\ndelta epsilon\n");
  store.Flush(true);
  int from = store.RowCharStart(0) + 6, to = store.RowCharStart(2) + 5;
  EXPECT_EQ(store.TextBetween(from, to), "beta\ngamma\ndelta");
  // A range from a row's start takes no line end of the row before.
  EXPECT_EQ(store.TextBetween(store.RowCharStart(1), store.RowCharStart(2) + 5), "gamma\ndelta");

  struct Case {
    const char *row;
    int column, start, end;
  } cases[] = {
      {"a_b@c9 x", 2, 0, 6}, // letters, digits, '_' and '@' run together
      {"x + y", 1, 1, 1},    // a blank selects nothing
      {"x + y", 2, 2, 3},    // any other character alone
      {"abc", 5, 5, 5},
  };
  for (const Case &c : cases) {
    int start = -1, end = -1;
    CTextStore::WordAt(c.row, c.column, start, end);
    EXPECT_EQ(start, c.start) << c.row << " " << c.column;
    EXPECT_EQ(end, c.end) << c.row << " " << c.column;
  }
}

TEST(TextStore, TerminalOperations) {
  CTextStore store;
  store.AppendText("r0\nr1\nr2\nin>typed");
  store.Flush(true);
  store.RemoveFirstRows(2);
  EXPECT_EQ(store.RowCount(), 2);
  EXPECT_EQ(store.RowText(0), "r2");
  std::string removed;
  store.TruncateLastRow(3, &removed);
  EXPECT_EQ(removed, "typed");
  EXPECT_EQ(store.RowText(1), "in>");
  CTextStore block;
  block.AppendText("above\n");
  store.InsertStoreBeforeRow(block, 1);
  EXPECT_EQ(store.RowText(1), "above");
  EXPECT_EQ(store.RowText(2), "in>");
  EXPECT_EQ(store.TotalChars(), 10);
}

TEST(Find, Table) {
  CTextStore store;
  store.AppendText("Alpha beta\nalphabet gamma_x\nBETA alpha\n");
  store.Flush(true);
  struct Case {
    const char *text;
    bool forward, matchCase, wholeWord, wrap;
    int topRow;
    int expected;
  } cases[] = {
      {"alpha", true, false, false, false, 0, 0}, // case ignored
      {"alpha", true, true, false, false, 0, 10}, // case matched
      {"alpha", true, true, true, false, 0, 31},  // alphabet is no whole word
      {"gamma", true, false, true, false, 0, -1}, // '_' follows
      {"beta", false, false, false, false, 2, 6}, // backward from the top row's start
      {"Alpha", true, true, false, false, 1, -1}, // nothing below the top row without wrap
      {"Alpha", true, true, false, true, 1, 0},   // wrap finds it above
      {"beta", false, true, false, true, 0, 6},   // backward wraps from the end
  };
  for (const Case &c : cases) {
    FindState state;
    EXPECT_EQ(FindInStore(store, state, c.text, -1, c.forward, c.matchCase, c.wholeWord, c.wrap, c.topRow),
              c.expected)
        << c.text;
  }
  // A repeated search goes on after the last match; a miss forgets it.
  FindState state;
  EXPECT_EQ(FindInStore(store, state, "alpha", -1, true, false, false, false, 0), 0);
  EXPECT_EQ(FindInStore(store, state, "alpha", -1, true, false, false, false, 0), 10);
  EXPECT_EQ(state.direction, 1);
  EXPECT_EQ(FindInStore(store, state, "x", 0, true, false, false, false, 0), -1);
  EXPECT_FALSE(state.found);
  EXPECT_EQ(FindInStore(store, state, "alpha", 5, true, false, false, false, 0), 0);
}

TEST(Find, CommandText) {
  EXPECT_EQ(FindCommand("Command", "x", false, true, false), "Command<find \"x\" ;B ;MC");
  EXPECT_EQ(FindCommand("Source", "a\\b\"c", true, false, true), "Source<find \"a\\\\b\\\"c\" ;WW");
}
