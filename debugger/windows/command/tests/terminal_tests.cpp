// The terminal model and the command window's rules, without windows.
#include <gtest/gtest.h>

#include "debugger/windows/command/cmdlogic.h"
#include "debugger/windows/command/terminal.h"

namespace {

std::vector<std::string> Rows(CTextStore &store) {
  std::vector<std::string> rows;
  for (int r = 0; r < store.RowCount(); ++r)
    rows.push_back(store.RowText(r));
  return rows;
}

// A model on its own store, with each line handed over by Enter or by a line end collected in
// handed. The store is declared first because the model keeps a reference to it. The handler
// captures this, so a Terminal must stay where it was built.
struct Terminal {
  CTextStore store;
  TermModel model{store};
  std::vector<std::string> handed;
  Terminal() {
    model.SetLineHandler([this](const std::string &line) { handed.push_back(line); });
  }
  // The prompt has to be written before the input opens: input begins at the end of the store,
  // here column 3, which keeps "in>" out of InputText().
  void Prompt() {
    model.Write("in>");
    model.OpenInput();
  }
};

} // namespace

TEST(Terminal, TheLineCacheKeepsNineRowsAndTheInputLine) {
  Terminal t;
  t.model.cacheSize = 10;
  for (int i = 1; i <= 20; ++i)
    t.model.Write("line " + std::to_string(i) + "\n");
  t.Prompt();
  auto rows = Rows(t.store);
  ASSERT_EQ(rows.size(), 10u);
  // A cache of 10 keeps nine line ends. Of the 20 lines written, 12 to 20 remain above the prompt,
  // and the other 11 are reported as removed.
  EXPECT_EQ(rows.front(), "line 12");
  EXPECT_EQ(rows[8], "line 20");
  EXPECT_EQ(rows.back(), "in>");
  EXPECT_EQ(t.model.TakeRemovedRows(), 11);
  // Unlimited, every row stays.
  Terminal all;
  all.model.limited = false;
  all.model.cacheSize = 10;
  for (int i = 0; i < 20; ++i)
    all.model.Write("x\n");
  EXPECT_EQ(all.store.LineEndCount(), 20);
}

TEST(Terminal, LineEnds) {
  struct Case {
    const char *text;
    std::vector<std::string> rows;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
  };
  for (const Case &c : cases) {
    Terminal t;
    t.model.Write(c.text);
    EXPECT_EQ(Rows(t.store), c.rows) << c.text;
  }
  // The document's character entry: CR LF is one line end, a lone LF one.
  Terminal t;
  // Characters arrive one at a time, so the model has to remember the CR from one call to the next
  // to swallow the LF after it.
  for (unsigned char c : std::string("a\r\nb\nc"))
    t.model.Entry(c);
  EXPECT_EQ(Rows(t.store), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Terminal, TypingBackspaceAndEnter) {
  Terminal t;
  t.Prompt();
  t.model.Type('\b'); // at the input start: nothing
  EXPECT_EQ(t.store.RowText(0), "in>");
  for (char c : std::string("helo"))
    t.model.Type(static_cast<unsigned char>(c));
  // Cuts "helo" back to "hel", so that l and o complete "hello". With the prompt, the caret is
  // then at column 3 + 5 = 8.
  t.model.Type('\b');
  t.model.Type('l');
  t.model.Type('o');
  t.model.Type(0x01); // ignored
  EXPECT_EQ(t.model.InputText(), "hello");
  EXPECT_EQ(t.model.CaretColumn(), 8);
  t.model.Type('\r');
  EXPECT_EQ(t.handed, (std::vector<std::string>{"hello"}));
  EXPECT_FALSE(t.model.InputOpen());
  // The empty last row belongs to the model; a new prompt is up to the line handler, and this one
  // writes none.
  EXPECT_EQ(Rows(t.store), (std::vector<std::string>{"in>hello", ""}));
}

TEST(Terminal, OutputAboveTheInputLineReadsAsOneStream) {
  Terminal t;
  t.Prompt();
  for (char c : std::string("half"))
    t.model.Type(static_cast<unsigned char>(c));
  // This block has no line end, yet the input keeps its own row. The next block must still
  // continue the row "one ", and does so again with "next" and " part".
  t.model.WriteAbove("one ");
  t.model.WriteAbove("stream\n");
  t.model.WriteAbove("next");
  t.model.WriteAbove(" part\nlast\n");
  EXPECT_EQ(Rows(t.store), (std::vector<std::string>{"one stream", "next part", "last", "in>half"}));
  EXPECT_EQ(t.model.InputText(), "half");
  t.model.Type('!');
  EXPECT_EQ(t.model.InputText(), "half!");
  // Typed and output colours stay apart.
  t.model.SetInputColour(0xFF0000);
  t.model.Type('x');
  // The x was appended last, so the store's last element is its text segment, which the cast below
  // relies on.
  ElementIt last = std::prev(t.store.End());
  EXPECT_EQ(static_cast<TextSegment *>(last->get())->Attributes().text, 0xFF0000u);
}

TEST(Terminal, ReplaceAndWriteIntoTheInputLine) {
  Terminal t;
  t.Prompt();
  t.model.ReplaceInput("first");
  t.model.ReplaceInput("second");
  EXPECT_EQ(t.model.InputText(), "second");
  t.model.ReplaceInput(nullptr);
  EXPECT_EQ(t.model.InputText(), "");
  t.model.Write("0x1234"); // a drop or a paste joins the line being typed
  EXPECT_EQ(t.model.InputText(), "0x1234");
  // Three columns of prompt and the six characters of 0x1234.
  EXPECT_EQ(t.model.InputPosition(), 9);
  // The 5 joins the open line and the line end hands over 0x12345; "rest" comes after the
  // hand-over and is not part of it.
  t.model.Write("5\nrest");
  EXPECT_EQ(t.handed, (std::vector<std::string>{"0x12345"}));
}

TEST(CommandRules, HistoryKeepsTenAndWalks) {
  CommandHistory history;
  EXPECT_EQ(history.Older(true), "");
  for (int i = 1; i <= 12; ++i)
    history.Add("cmd" + std::to_string(i));
  EXPECT_EQ(history.Lines().size(), 10u);
  EXPECT_EQ(history.Older(true), "cmd12"); // fresh: the line just run
  EXPECT_EQ(history.Older(false), "cmd11");
  for (int i = 0; i < 20; ++i)
    history.Older(false);
  // Twelve lines were added and ten are kept, so cmd3 is the oldest, and further steps stay on it.
  EXPECT_EQ(history.Older(false), "cmd3"); // the oldest kept
  EXPECT_EQ(history.Newer(), "cmd4");
  EXPECT_EQ(history.Newest(), "cmd12");
  // Already at the newest line, a step forward stays there and does not give an empty line.
  EXPECT_EQ(history.Newer(), "cmd12");
}

TEST(CommandRules, ColoursCaretsRequestsAndFiles) {
  COLORREF colour = 0;
  EXPECT_TRUE(WriteColourByName("green", colour));
  EXPECT_EQ(colour, 0x008000u);
  EXPECT_TRUE(WriteColourByName("LightBlue", colour));
  // Names match in any case. A COLORREF has blue in its highest colour byte, so 0xFF0000 is full
  // blue.
  EXPECT_EQ(colour, 0xFF0000u);
  EXPECT_FALSE(WriteColourByName("PINK", colour));

  // The blanks are the column plus three for the prompt: 5 gives eight, 1 gives four. Columns 0
  // and 120 give no caret line at all.
  EXPECT_EQ(CaretLine(5), "        ^\n");
  EXPECT_EQ(CaretLine(1), "    ^\n");
  EXPECT_EQ(CaretLine(0), "");
  EXPECT_EQ(CaretLine(120), "");

  Argument arg;
  arg.first = 0x1234;
  EXPECT_EQ(RequestDisplayText(REQ_SPC, arg), "0x1234");
  arg.first = 256;
  arg.second = 272;
  EXPECT_EQ(RequestDisplayText(REQ_SRANGE, arg), "256..271");
  EXPECT_EQ(RequestDisplayText(REQ_SMEM, arg), "0x100..0x10f");
  arg.first = 42;
  EXPECT_EQ(RequestDisplayText(REQ_WRITE, arg), "42");
  // A request the window does not accept has no text.
  EXPECT_EQ(RequestDisplayText(REQ_SMOD, arg), "");

  EXPECT_EQ(ExecuteFileLine("/w/run.cmd"), "call /w/run.cmd");
  EXPECT_EQ(ExecuteFileLine("/w/my run.cmd"), "call \"/w/my run.cmd\"");
  EXPECT_EQ(ExecuteFileLine("/w/a;b.cmd"), "call \"/w/a;b.cmd\"");
}

TEST(CommandRules, CacheSizeDialogCheck) {
  // With the limit on, the whole text must be a number from 10 to 1000000, both included. With it
  // off the text is not checked, so even junk passes.
  struct Case {
    bool limited;
    const char *text;
    bool accepted;
  } cases[] = {
      {true, "10", true},       {true, "1000000", true}, {true, "5", false},
      {true, "1000001", false}, {true, "", false},       {true, "12x", false},
      {true, "-10", false},     {false, "5", true},      {false, "junk", true},
  };
  for (const Case &c : cases) {
    int value = 0;
    EXPECT_EQ(CacheSizeAccepts(c.limited, c.text, value), c.accepted) << c.limited << " " << c.text;
  }
}
