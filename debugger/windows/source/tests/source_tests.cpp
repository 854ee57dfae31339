// The source window: colours and tabs, the file search, the command table through dbgrun, and the window
// in-process over the linked Corla example loaded into the fake target by the real loader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

#include <filesystem>
#include <regex>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/source/source.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const std::string kFixtures = FIXTURES_DIR;
const std::string kDemo = kFixtures + "/work/demo";

const TextAttributes kPlain{nullptr, 0, 0xFFFFFF};
const SourceAttributes kColours{
    {nullptr, 0x7F00, 0xFFFFFF}, {nullptr, 0xFF0000, 0xFFFFFF}, {nullptr, 0x7F, 0xFFFFFF}};

// The runs of a store as "text@colour" pieces, runs of one colour joined, rows ended by "|".
std::string Runs(CTextStore &store) {
  store.Flush(true);
  std::string out;
  COLORREF last = ~0u;
  for (auto &element : store.Elements()) {
    if (element->Kind() != 0)
      continue;
    auto *segment = static_cast<TextSegment *>(element.get());
    if (segment->Length()) {
      if (segment->Attributes().text != last) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "@%X ", last);
        if (last != ~0u)
          out += colour;
        out += "[";
        last = segment->Attributes().text;
      }
      out += segment->Chars();
    }
    if (segment->LineEnd())
      out += "|";
  }
  char colour[16];
  std::snprintf(colour, sizeof colour, "@%X", last);
  return out + (last == ~0u ? "" : colour);
}

std::string Coloured(const std::vector<std::string> &lines, std::vector<std::vector<int>> *tabs = nullptr,
                     bool assembler = false) {
  CTextStore store;
  store.SetDefaultAttributes(kPlain);
  store.ResetAttributes();
  ColourState state;
  state.assembler = assembler;
  for (const std::string &line : lines) {
    std::vector<int> lineTabs;
    SRC_AppendColouredLine(store, line, kColours, state, &lineTabs);
    if (tabs)
      tabs->push_back(lineTabs);
  }
  return Runs(store);
}

} // namespace

TEST(SourceColours, LinesBecomeColouredRuns) {
  struct Case {
    std::vector<std::string> lines;
    std::string runs;
  } cases[] = {
      {{"/* a */ int x; // b"}, "[/* a */@7F00 [ @0 [int@FF0000 [ x; @0 [// b|@7F00"},
      {{"s = \"a\\\"b\";"}, "[s = @0 [\"a\\\"b\"@7F [;|@0"},
      {{"c = '\"'; // \"no literal\""}, "[c = @0 ['\"'@7F [; @0 [// \"no literal\"|@7F00"},
      {{"x /* one", "two */ y"}, "[x @0 [/* one|two */@7F00 [ y|@0"},
      {{"#ifdef A", "#include <b>", "Int int"},
       "[#@0 [ifdef@FF0000 [ A|#@0 [include@FF0000 [ <b>|Int @0 [int|@FF0000"},
      {{"abcdefghijint intx _int @int"}, "[abcdefghijint intx _int @int|@0"},
      {{"a\tb"}, "[a    b|@0"},
      {{"p = a / b;"}, "[p = a / b;|@0"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Coloured(c.lines), c.runs) << c.lines[0];
}

// An assembler source's comments, after ';' and on lines that begin with '*', take the comment colour whole:
// no keyword, literal or C comment opener inside them. In C, ';' and a leading '*' are code.
TEST(SourceColours, AssemblerCommentsAreCommentsWhole) {
  struct Case {
    bool assembler;
    std::vector<std::string> lines;
    std::string runs;
  } cases[] = {
      {true,
       {"        LDAA #'x' ; if don't /* while"},
       "[        LDAA #@0 ['x'@7F [ @0 [; if don't /* while|@7F00"},
      {true, {"* for int", " * if", "x"}, "[* for int|@7F00 [ * @0 [if|@FF0000 [x|@0"},
      {true, {"s DC.B \"a;b\" ; c"}, "[s DC.B @0 [\"a;b\"@7F [ @0 [; c|@7F00"},
      {false,
       {"*p = 1; if (x) // while", "* q;"},
       "[*p = 1; @0 [if@FF0000 [ (x) @0 [// while|@7F00 [* q;|@0"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Coloured(c.lines, nullptr, c.assembler), c.runs) << c.lines[0];
  // Without a module that names the file, its extension tells.
  for (const char *name : {"main.DBG", "/src/start.asm", "util.S", "regs.inc"})
    EXPECT_TRUE(SRC_IsAssemblerSource(name)) << name;
  for (const char *name : {"main.c", "util.h", "/src.asm/readme", "noextension"})
    EXPECT_FALSE(SRC_IsAssemblerSource(name)) << name;
}

TEST(SourceColours, TabColumnsMapBothWays) {
  std::vector<std::vector<int>> tabs;
  Coloured({"\tLDAB\t#1", "x"}, &tabs);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0], (std::vector<int>{0, 5}));
  EXPECT_TRUE(tabs[1].empty());
  // Source column 1 ("L") shows at 4, column 6 ("#") at 4 + 4 + 4 = 12.
  EXPECT_EQ(SRC_DisplayColumn(tabs[0], 1), 4);
  EXPECT_EQ(SRC_DisplayColumn(tabs[0], 6), 12);
  EXPECT_EQ(SRC_SourceColumn(tabs[0], 12), 6);
  for (int d : {0, 1, 3})
    EXPECT_EQ(SRC_SourceColumn(tabs[0], d), 0);
  EXPECT_EQ(SRC_SourceColumn(tabs[0], 8), 5);
}

// ---- The file search ----

class SourceSearch : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *key : {"GENPATH", "PXPATH", "OBJPATH"})
      unsetenv(key);
    SetAbsFileDir("");
  }
  void TearDown() override {
    for (const char *key : {"GENPATH", "PXPATH", "OBJPATH"})
      unsetenv(key);
    FE_CloseAll();
  }
  std::string Found(const std::string &name) {
    std::string found;
    int h = SRC_OpenSource(name, found);
    if (h < 0)
      return "-";
    FE_Close(h);
    return found;
  }
  testsupport::TempDir dir{"srcsearch"};
};

TEST_F(SourceSearch, PathsOrderAndCase) {
  fs::create_directories(dir / "px");
  fs::create_directories(dir / "gen");
  fs::create_directories(dir / "obj");
  WriteFile(dir / "px/only.c", "int x;\n");
  WriteFile(dir / "gen/x.DBG", "gen\n");
  WriteFile(dir / "obj/x.DBG", "obj\n");
  WriteFile(dir / "obj/lower.dbg", "lower\n");
  setenv("PXPATH", (dir / "px").c_str(), 1);
  setenv("GENPATH", (dir / "gen").c_str(), 1);
  setenv("OBJPATH", (dir / "obj").c_str(), 1);
  EXPECT_EQ(Found("/nowhere/only.c"), dir / "px/only.c");
  EXPECT_EQ(Found("x.DBG"), dir / "obj/x.DBG");
  // A Windows path from the debug information, and a listing named in another case.
  EXPECT_EQ(Found("C:\\build\\x.DBG"), dir / "obj/x.DBG");
  EXPECT_EQ(Found("LOWER.DBG"), dir / "obj/lower.dbg");
  // A C source is not looked for under OBJPATH.
  WriteFile(dir / "obj/objonly.c", "\n");
  EXPECT_EQ(Found("objonly.c"), "-");
  // The application's folder comes last.
  fs::create_directories(dir / "app");
  WriteFile(dir / "app/beside.asm", "\n");
  SetAbsFileDir((dir / "app").c_str());
  EXPECT_EQ(Found("beside.asm"), dir / "app/beside.asm");
  EXPECT_EQ(Found(""), "-");
}

TEST_F(SourceSearch, DocumentHeadingTells) {
  wintest::PrepareWindowTests();
  WriteFile(dir / "a.c", "int a;\n\tb();\n");
  CSrcDoc doc;
  doc.SetAttributes(kPlain, kColours);
  EXPECT_EQ(doc.LoadFile((dir / "a.c").c_str()), 1);
  EXPECT_EQ(doc.headText, dir / "a.c");
  EXPECT_EQ(doc.sourceLines, 2);
  EXPECT_EQ(doc.Store().RowText(1), "    b();");
  EXPECT_TRUE(doc.loaded);
  EXPECT_EQ(doc.LoadFile("missing.c"), 0);
  EXPECT_EQ(doc.headText, "missing.c not found");
  EXPECT_FALSE(doc.loaded);
  EXPECT_EQ(doc.Store().RowCount(), 1);
  EXPECT_EQ(doc.LoadFile(""), 0);
  EXPECT_EQ(doc.headText, "no source reference found");
  // A directory and a binary file do not crash the reader.
  EXPECT_EQ(doc.LoadFile(dir.path().c_str()), 0);
  std::string binary(300, '\0');
  for (size_t i = 0; i < binary.size(); ++i)
    binary[i] = char(i * 37);
  WriteFile(dir / "b.c", binary);
  EXPECT_EQ(doc.LoadFile((dir / "b.c").c_str()), 1);
}

// ---- The command table through dbgrun ----

namespace {

struct Program {
  testsupport::TempDir bin{"srcbin"}, work{"srcwork"};
  Program() {
    std::string tests = DEBUGGER_TEST_BIN, tools = TOOLSET_BIN_DIR;
    for (const char *name : {"dbgrun", "faketarget.tgt"})
      fs::create_symlink(tests + "/" + name, bin / name);
    for (const char *name : {"source.wnd", "data.wnd", "objread.so", "recread.so", "corla.cpu"})
      fs::create_symlink(tools + "/" + name, bin / name);
    fs::copy_file(kFixtures + "/demo.abs", work / "demo.abs");
    for (const char *name : {"start.DBG", "main.DBG", "util.DBG"})
      fs::copy_file(kDemo + "/" + name, work / name);
  }
  testsupport::RunResult Run(const std::string &script, bool withData = false) {
    WriteFile(work / "s.cmd", script);
    testsupport::RunOptions options;
    options.cwd = work.path();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.timeLimitSeconds = 60;
    std::vector<std::string> args = {"-i", "wnd:source", "-C", "s.cmd"};
    if (withData)
      args.insert(args.begin() + 2, {"-i", "wnd:data"});
    return testsupport::RunProgram(bin / "dbgrun", args, options);
  }
};

} // namespace

TEST(SourceCommands, VersionHelpAndErrors) {
  Program program;
  auto run = program.Run("Source<VER\nSource<HELP\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Source           2.0.19\n"), std::string::npos) << run.out;
  std::regex help("Source:\n  SPC +Highlights the statement corresponding to the code address\n"
                  "  SMEM +Highlights the statements corresponding to the code address range\n"
                  "  SMOD +Loads the corresponding module's source text\n"
                  "  SPROC +Highlights the statement of the procedure that is in the procedure chain\n"
                  "  FIND +Searches an arbitrary pattern in the currently loaded source file\n"
                  "  ATTRIBUTES +Sets up the display\n");
  EXPECT_TRUE(std::regex_search(run.out, help)) << run.out;
  for (const char *hidden : {"SLINE", "FOLD", "VER "})
    EXPECT_EQ(run.out.find(std::string("  ") + hidden), std::string::npos) << hidden;

  struct Case {
    std::string lines, error;
  } cases[] = {
      {"Source<SMEM 0x20..0x10", "Error: low address is greater than high address"},
      {"Source<SMEM", "Error: incorrect range"},
      {"Source<SMOD main", "Error: No target is set"},
      {"SET faketarget\nSource<SMOD main", "Error: No application is loaded"},
      {"SET faketarget\nLOAD demo.abs\nSource<SMOD 5", "Error: bad module name"},
      {"SET faketarget\nLOAD demo.abs\nSource<SMOD main.", "Error: bad extension"},
      {"SET faketarget\nLOAD demo.abs\nSource<SMOD nosuch", "Error: this is not a module of the application "
                                                            "currently loaded"},
      {"Source<ATTRIBUTES MARKS maybe", "Error: ON or OFF expected for MARKS."},
      {"Source<ATTRIBUTES 5", "Error: unknown command in the list of available commands for ATTRIBUTES."},
      {"Source<ATTRIBUTES MARKS ON, FOO",
       "Error: unknown command; SPC or SMEM or SMOD or SPROC or MARKS expected."},
      {"Source<ATTRIBUTES MARKS ON SPC 3",
       "Error: missing comma or unknown command after SPC or SMEM or SMOD or "
       "SPROC or MARKS."},
      {"Source<FIND \"x\" ;MC ;B", "Syntax error"},
      {"Source<FIND", "Syntax: FIND '\"'<string>'\"' [;B] [;MC] [;WW]"},
      {"Source<FIND x", "string expected"},
      {"Source<FIND \"abc", "Error: not allowed end of line"},
      {"Source<SPC", "Error: number or constant expression expected"},
      {"Source<SPC 1 2", "Syntax error"}, // the handler's own message after it goes unseen
      {"Source<SPROC 1", "Error: SPROC cannot be executed because no Target is set"},
      {"SET faketarget\nLOAD demo.abs\nSource<SPROC 99", "Error: procedure stack level does not exist"},
      {"Source<HELP me", "Syntax error"},
  };
  for (const Case &c : cases) {
    run = program.Run(c.lines + "\n");
    EXPECT_EQ(run.status, 1) << c.lines << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.lines << "\n" << run.err;
  }
  // Lines that pass: the options in their order, the question mark, a module by its listing, an empty list.
  run =
      program.Run("SET faketarget\nLOAD demo.abs\nSource<FIND \"x\" ;B ;MC ;WW\nSource<FIND ?\n"
                  "Source<SMOD main.DBG\nSource<ATTRIBUTES\nSource<ATTRIBUTES MARKS ON, SPC 0xC00B, SPROC 0\n"
                  "Source<SPROC 0\nSource<SMEM 0xC000,4\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("FIND '\"'<string>'\"' [;B] [;MC] [;WW]\n"), std::string::npos) << run.out;
}

// One bad line shows one error: the end-of-line check's "Syntax error" (or the evaluator's message), not
// the handler's own message after it, in the source and the data window alike.
TEST(SourceCommands, OneBadLineReportsOneError) {
  Program program;
  struct Case {
    const char *line, *shown, *unseen;
  } cases[] = {
      {"Source<SPC 1 2", "Syntax error", "not allowed end of line"},
      {"Source<SMEM 1..2 3", "Syntax error", "not allowed end of line"},
      {"Source<SMOD main.DBG x", "Syntax error", "not allowed end of line"},
      {"Source<SPROC 0 1", "Syntax error", "not allowed end of line"},
      {"Data<SMOD main.DBG x", "Syntax error", "not allowed end of line"},
      {"Data<UPDATERATE 5 6", "Syntax error", "not allowed end of line"},
      {"Data<UPDATERATE nosuch", "unknown identifier", "rate is expected"},
      {"Data<ATTRIBUTES FORMAT hex MODE frozen", "Syntax error", "missing comma"},
      {"Data<ATTRIBUTES 5", "Syntax error", "unknown command in the list"},
  };
  for (const Case &c : cases) {
    auto run = program.Run(std::string("SET faketarget\nLOAD demo.abs\n") + c.line + "\n", true);
    size_t boxes = 0;
    for (size_t at = run.err.find("Error in command file!"); at != std::string::npos;
         at = run.err.find("Error in command file!", at + 1))
      ++boxes;
    EXPECT_EQ(boxes, 1u) << c.line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << c.line << "\n" << run.err;
    EXPECT_EQ(run.err.find(c.unseen), std::string::npos) << c.line << "\n" << run.err;
  }
}

// ---- The window over the linked example ----

namespace {

uint32_t MapAddress(const std::string &name) {
  static const std::string map = ReadFile(kFixtures + "/demo.map");
  std::smatch m;
  std::regex row("\n\\s+" + name + "\\s+([0-9A-F]+)\\s");
  return std::regex_search(map, m, row) ? uint32_t(std::stoul(m[1], nullptr, 16)) : 0xFFFFFFFF;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

class SourceWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    std::string tests = DEBUGGER_TEST_BIN, tools = TOOLSET_BIN_DIR;
    fs::create_symlink(tests + "/faketarget.tgt", bin / "faketarget.tgt");
    for (const char *name : {"objread.so", "recread.so", "corla.cpu"})
      fs::create_symlink(tools + "/" + name, bin / name);
    fs::copy_file(kFixtures + "/demo.abs", work / "demo.abs");
    for (const char *name : {"start.DBG", "main.DBG", "util.DBG"})
      fs::copy_file(kDemo + "/" + name, work / name);
    for (const char *key : {"GENPATH", "PXPATH", "OBJPATH", "BPTFILE"})
      unsetenv(key);
    SetApplicationDir(bin.path().c_str());
    TC_Reset();
    WN_ClearErrorShown();
    list = new CTRLPT_ControlPointList;
    table = new SymbolTable;
    context = new Context(table, list);
    SetTheContext(context);
    source = new SourceComponent;
    context->Include(source);
    frame.Open(source);
    View()->resize(600, 400);
  }
  void TearDown() override {
    StopCmd();
    delete list;
    delete table;
    delete context;
    SetTheContext(nullptr);
    TC_Reset();
    SetAbsFileDir("");
  }
  void Load() {
    ASSERT_EQ(SetTarget(context, "faketarget", 1), 1);
    ASSERT_EQ(LoadTarget(context, (work / "demo.abs").c_str(), 3), 1);
  }
  CSrcView *View() { return source->View(); }
  CSrcDoc *Doc() { return source->Doc(); }
  std::string FileShown() { return fs::path(Doc()->headText).filename(); }
  std::string Between(const TextRange &range) { return Doc()->Store().TextBetween(range.start, range.end); }
  // The row of the first line that begins with the text.
  int RowOf(const std::string &start) {
    CTextStore &store = Doc()->Store();
    for (int row = 0; row < store.RowCount(); ++row)
      if (store.RowText(row).rfind(start, 0) == 0)
        return row;
    return -1;
  }
  QPoint PointOf(int row, int column = 2) {
    return {View()->LeftMargin() + column * 8 + 3, View()->TopMargin() + (row - View()->TopRow()) * 16 + 4};
  }
  // A key pressed while the left button is held on the row.
  void KeyClick(int row, char key) {
    QPoint at = PointOf(row);
    wintest::Press(View(), at);
    wintest::Type(View(), std::string(1, key));
    wintest::Release(View(), at);
  }

  testsupport::TempDir bin{"srcbin"}, work{"srcwork"};
  CTRLPT_ControlPointList *list = nullptr;
  SymbolTable *table = nullptr;
  Context *context = nullptr;
  SourceComponent *source = nullptr;
  wintest::TestFrame frame;
};

} // namespace

TEST_F(SourceWindow, FollowsTheProgramCounterAndMarksStatements) {
  EXPECT_EQ(frame.headLine.fields, 1);
  Load();
  ASSERT_EQ(FileShown(), "start.DBG") << Doc()->headText;
  // The label stands on a line of its own; the entry's code is the statement below it.
  EXPECT_EQ(View()->SelectedText(), "        LDS   #$10FF");
  int selectedRow = 0, selectedColumn = 0;
  Doc()->Store().RowOfChar(View()->Selection().start + 1, selectedRow, selectedColumn);
  EXPECT_EQ(RowOf("_Startup:") + 1, selectedRow);

  EXPECT_EQ(source->Execute("SMOD main.DBG"), 1);
  EXPECT_EQ(FileShown(), "main.DBG");
  uint32_t main = MapAddress("main");
  ASSERT_NE(main, 0xFFFFFFFFu);
  EXPECT_EQ(source->Execute(("SPC " + Hex(main)).c_str()), 1);
  EXPECT_EQ(Between(View()->Marked()).rfind("main:", 0), 0u) << Between(View()->Marked());
  // An address range over two statements marks both; an empty one clears the mark.
  Argument range;
  range.first = int32_t(main);
  range.second = int32_t(main + 3);
  source->Execute(REQ_SMEM, &range);
  EXPECT_NE(Between(View()->Marked()).find('\n'), std::string::npos) << Between(View()->Marked());
  range.second = range.first;
  source->Execute(REQ_SMEM, &range);
  EXPECT_FALSE(View()->Marked().set);
  // An address outside every module empties the window.
  range.first = range.second = 0x10;
  source->Execute(REQ_SMEM, &range);
  EXPECT_EQ(Doc()->headText, "no source reference found");
  EXPECT_FALSE(Doc()->loaded);
  EXPECT_EQ(source->Execute("SMOD main.DBG"), 1);

  // P on the statement sets a breakpoint, whose icon the paint draws left of the statement.
  ASSERT_TRUE(StartRecord((work / "rec.cmd").c_str(), 0, 0));
  int row = RowOf("main:");
  ASSERT_GE(row, 0);
  KeyClick(row, 'p');
  ASSERT_NE(list->FindBP(main), nullptr);
  int y = View()->TopMargin() + (row - View()->TopRow()) * 16;
  auto painted = wintest::PaintView(*View());
  auto icon = std::find_if(painted.ops.begin(), painted.ops.end(), [&](const wintest::PaintOp &op) {
    return op.kind == wintest::PaintOp::FILL && op.width == 12 && op.colour == 0x0000FF;
  });
  ASSERT_NE(icon, painted.ops.end());
  EXPECT_EQ(icon->x, View()->LeftMargin() - 20 + 2);
  EXPECT_EQ(icon->y, y + (16 - 15) / 2 - 8 + 10);
  ASSERT_EQ(View()->PaintedStatements().empty(), false);
  // A counting point has a colour of its own and a disabled point of any kind is grey, as in the assembly
  // window.
  auto iconColour = [&] {
    for (const auto &op : wintest::PaintView(*View()).ops)
      if (op.kind == wintest::PaintOp::FILL && op.width == 12 && op.y == icon->y)
        return uint32_t(op.colour);
    return 0xFFFFFFFFu;
  };
  list->FindBP(main)->SetInterval(2);
  EXPECT_EQ(iconColour(), 0x0000C0u);
  list->FindBP(main)->SetDisableControlPoint(1);
  EXPECT_EQ(iconColour(), 0x808080u);
  list->FindBP(main)->SetInterval(1);
  EXPECT_EQ(iconColour(), 0x808080u);
  list->FindBP(main)->SetDisableControlPoint(0);
  EXPECT_EQ(iconColour(), 0x0000FFu);

  // With marks on, the other statements get the mark (at its own height), the breakpoint keeps its icon.
  EXPECT_EQ(source->Execute("ATTRIBUTES MARKS ON"), 1);
  EXPECT_TRUE(View()->Marks());
  painted = wintest::PaintView(*View());
  int marks = 0, icons = 0;
  for (const auto &op : painted.ops)
    if (op.kind == wintest::PaintOp::FILL && op.width == 12) {
      (op.colour == 0x00A000 ? marks : icons) += 1;
      if (op.colour == 0x00A000) {
        EXPECT_EQ((op.y - View()->TopMargin() - (16 - 3 - 18) - 10) % 16, 0) << op.y;
      }
    }
  EXPECT_EQ(icons, 1);
  EXPECT_EQ(marks + icons, int(View()->PaintedStatements().size()));
  EXPECT_GE(marks, 1);

  // D deletes it again; a key on a comment line does nothing.
  KeyClick(row, 'd');
  EXPECT_EQ(list->FindBP(main), nullptr);
  int comment = RowOf(";");
  if (comment >= 0) {
    KeyClick(comment, 'p');
    EXPECT_TRUE(list->Breakpoints().empty());
  }
  KeyClick(row, 'p');
  View()->GoToLine(2);
  StopCmd();
  std::string record = ReadFile(work / "rec.cmd");
  for (std::string line : {"bs " + Hex(main) + " P", "bc " + Hex(main),
                           std::string("Source < attributes marks on"), std::string("Source < sline 2")})
    EXPECT_NE(record.find(line), std::string::npos) << line << "\n" << record;

  // Run: the target halts at Delay, whose line in util.DBG becomes the selection.
  uint32_t delay = MapAddress("Delay");
  ASSERT_NE(delay, 0xFFFFFFFFu);
  Target *target = GetTheTarget();
  target->Execute(("FTHALT -9 " + Hex(delay) + " ;after 2").c_str());
  StartTarget(context, 0, 0);
  for (int turn = 0; turn < 20 && target->IsRunning(); ++turn)
    RunTarget(context);
  ASSERT_FALSE(target->IsRunning());
  EXPECT_EQ(FileShown(), "util.DBG");
  EXPECT_EQ(View()->SelectedText().rfind("Delay:", 0), 0u) << View()->SelectedText();
  // A breakpoint there and the marks, as a picture.
  int delayRow = RowOf("Delay:");
  KeyClick(delayRow, 'p');
  ASSERT_NE(list->FindBP(delay), nullptr);
  QDir().mkpath(QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots"));
  WV_SetFontMeasurer(nullptr);
  View()->OnUpdate(6);
  source->ShowPC();
  EXPECT_TRUE(View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/source_window.png")));
  wintest::InstallFixedMetrics();
  View()->OnUpdate(6);

  // Released symbols empty the window.
  context->Update(EV_SYMBOLS_RELEASE, nullptr);
  EXPECT_FALSE(Doc()->loaded);
  EXPECT_EQ(Doc()->Store().RowCount(), 1);
  EXPECT_EQ(Doc()->Store().RowText(0), "");
  EXPECT_EQ(Doc()->headText, "");
}

// A marked range (SPC, FIND, a drop) stays until an event that changes what the window shows: the main
// program's timer events, memory, register and value changes leave it.
TEST_F(SourceWindow, AMarkedRangeStaysUntilAnEventThatTakesItAway) {
  Load();
  uint32_t main = MapAddress("main");
  ASSERT_NE(main, 0xFFFFFFFFu);
  struct Case {
    int event;
    bool clears;
  } cases[] = {
      {EV_TICK, false},           {EV_SLOW_TICK, false},
      {EV_MEMORY_CHANGED, false}, {EV_REGISTERS_CHANGED, false},
      {EV_VALUES_CHANGED, false}, {EV_TARGET_RESET, false},
      {EV_TRACE_FRAME, false},    {EV_CONTROLPOINTS_CHANGED, true},
      {EV_TARGET_STOPPED, true},  {EV_RENAMED, true},
      {EV_FONT_CHANGED, true},    {EV_BKCOLOR_CHANGED, true},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(source->Execute(("SPC " + Hex(main)).c_str()), 1);
    ASSERT_TRUE(View()->Marked().set);
    context->Update(c.event, nullptr);
    EXPECT_EQ(View()->Marked().set, !c.clears) << c.event;
  }
  // A search's match stays over the ticks too.
  EXPECT_EQ(source->Execute("FIND \"main\""), 1);
  context->Update(EV_TICK, nullptr);
  EXPECT_EQ(Between(View()->Marked()), "main");
}

TEST_F(SourceWindow, RunToTheStatementAndLevels) {
  Load();
  source->Execute("SMOD main.DBG");
  uint32_t main = MapAddress("main");
  ASSERT_TRUE(StartRecord((work / "rec.cmd").c_str(), 0, 0));
  KeyClick(RowOf("main:"), 't');
  Target *target = GetTheTarget();
  EXPECT_TRUE(target->IsRunning());
  StopCmd();
  EXPECT_NE(ReadFile(work / "rec.cmd").find(Hex(main)), std::string::npos) << ReadFile(work / "rec.cmd");
  StopTarget(context);
  // Level 0 is the program counter's statement; a level past the chain is refused.
  EXPECT_TRUE(source->ShowLevel(0));
  EXPECT_FALSE(source->ShowLevel(99));
  EXPECT_EQ(source->Execute("SPROC 99"), 1);
}

TEST_F(SourceWindow, ContextMenuOffersTheBreakpointEntries) {
  Load();
  source->Execute("SMOD main.DBG");
  uint32_t main = MapAddress("main");
  auto entries = [&](int row) {
    QPoint at = PointOf(row);
    View()->RButtonDown(at.x(), at.y());
    std::vector<std::string> texts;
    if (MenuModel *menu = View()->ShownMenu())
      for (int i = 0; i < menu->Count(); ++i)
        texts.push_back(menu->At(i)->separator ? "-" : menu->At(i)->text);
    return texts;
  };
  int row = RowOf("main:");
  EXPECT_EQ(entries(row), (std::vector<std::string>{"Set Breakpoint", "Run To Cursor", "Show Breakpoints",
                                                    "-", "&Open Module...", "&Find...", "&Marks"}));
  View()->OnCommand(ID_SRC_BREAKPOINT);
  ASSERT_NE(list->FindBP(main), nullptr);
  EXPECT_EQ(entries(row),
            (std::vector<std::string>{"Delete Breakpoint", "Disable Breakpoint", "Run To Cursor",
                                      "Show Breakpoints", "-", "&Open Module...", "&Find...", "&Marks"}));
  View()->OnCommand(ID_SRC_ENABLE);
  EXPECT_EQ(list->FindBP(main)->GetDisableControlPoint(), 1);
  EXPECT_EQ(entries(row)[1], "Enable Breakpoint");
  View()->OnCommand(ID_SRC_BREAKPOINT);
  EXPECT_EQ(list->FindBP(main), nullptr);
  // A line without code: the breakpoint entries do nothing there.
  int empty = RowOf(";");
  if (empty < 0)
    empty = Doc()->Store().RowCount() - 1;
  EXPECT_EQ(entries(empty)[0], "Set Breakpoint");
  View()->OnCommand(ID_SRC_BREAKPOINT);
  EXPECT_TRUE(list->Breakpoints().empty());
  // The menu switches the marks and records it.
  View()->OnCommand(ID_SRC_MARKS);
  EXPECT_TRUE(View()->Marks());
  EXPECT_TRUE(source->Menu()->Find(ID_SRC_MARKS)->checked);
}

TEST_F(SourceWindow, ModulesAndProcedures) {
  wintest::UiCapture capture;
  Doc()->OpenModule();
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].text, "No module found");
  EXPECT_EQ(capture.boxes[0].title, "Open Modules");
  Load();
  EXPECT_EQ(Doc()->ModuleList(), (std::vector<std::string>{"start.DBG", "main.DBG", "util.DBG"}));
  std::vector<std::string> offered;
  wintest::OnNextDialog([&](QDialog *dialog) {
    auto *listBox = dialog->findChild<QListWidget *>();
    ASSERT_NE(listBox, nullptr);
    for (int i = 0; i < listBox->count(); ++i)
      offered.push_back(listBox->item(i)->text().toStdString());
    for (int i = 0; i < listBox->count(); ++i)
      if (listBox->item(i)->text() == "util.DBG")
        listBox->setCurrentRow(i);
    dialog->accept();
  });
  View()->OnCommand(ID_SRC_OPEN_MODULE);
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"main.DBG", "start.DBG", "util.DBG"}));
  EXPECT_EQ(FileShown(), "util.DBG");

  EXPECT_EQ(Doc()->ShowProcedure("Delay"), "");
  EXPECT_EQ(Between(View()->Marked()).rfind("Delay:", 0), 0u);
  EXPECT_EQ(Doc()->ShowProcedure("nosuch"), "Procedure nosuch does not exist");
  EXPECT_EQ(Doc()->ShowProcedure(""), "Please, enter a procedure name");
  // Through the dialog: a wrong name keeps it open with the message.
  capture.boxes.clear();
  wintest::OnNextDialog([&](QDialog *dialog) {
    auto *edit = dialog->findChild<QLineEdit *>();
    edit->setText("nosuch");
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    edit->setText("main");
    dialog->accept();
  });
  View()->OnCommand(ID_SRC_FIND_PROCEDURE);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].text, "Procedure nosuch does not exist");
  EXPECT_EQ(FileShown(), "main.DBG");
}

TEST_F(SourceWindow, FindGoToLineAndAReplayedRecord) {
  Load();
  source->Execute("SMOD util.DBG");
  ASSERT_EQ(FileShown(), "util.DBG");
  ASSERT_TRUE(StartRecord((work / "rec.cmd").c_str(), 0, 0));
  wintest::UiCapture capture;
  EXPECT_EQ(source->Execute("FIND \"wait\""), 1);
  EXPECT_EQ(Between(View()->Marked()), "Wait");
  EXPECT_EQ(source->Execute("FIND \"wait\" ;MC"), 1);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].text, "'wait' not found");
  capture.boxes.clear();
  // The find dialog opens once.
  View()->OnCommand(ID_SRC_FIND);
  View()->OnCommand(ID_SRC_FIND);
  EXPECT_EQ(View()->findChildren<SourceFindDialog *>().size(), 1);
  View()->FindDialog()->edit->setText("Greeting");
  View()->FindDialog()->FindNext();
  EXPECT_EQ(Between(View()->Marked()), "Greeting");
  View()->FindDialog()->close();
  // Go To Line: out of range refused by the dialog, then line 3.
  wintest::OnNextDialog([&](QDialog *dialog) {
    auto *edit = dialog->findChild<QLineEdit *>();
    EXPECT_EQ(edit->text(), "1");
    edit->setText("0");
    dialog->accept();
    edit->setText(QString::number(Doc()->sourceLines + 1));
    dialog->accept();
    edit->setText("3");
    dialog->accept();
  });
  View()->OnCommand(ID_SRC_GOTO_LINE);
  EXPECT_EQ(capture.boxes.size(), 2u);
  View()->OnCommand(ID_SRC_FOLD);
  View()->OnCommand(ID_SRC_UNFOLD_ALL);
  StopCmd();
  std::string record = ReadFile(work / "rec.cmd");
  for (const char *line :
       {"Source < sline 3", "Source<fold\n", "Source<unfold *", "Source<find \"wait\" ;MC"})
    EXPECT_NE(record.find(line), std::string::npos) << line << "\n" << record;
  // The record plays back without an error.
  WN_ClearErrorShown();
  WriteFile(work / "play.cmd", record + "\nSource<fold *\nSource<unfold\n");
  EXPECT_TRUE(StartReplay((work / "play.cmd").c_str()));
  EXPECT_FALSE(WN_ErrorShown());
}

namespace {

// A window that takes code ranges and expressions and notes what it was given.
class CatcherView : public CTervalaView {
public:
  using CTervalaView::CTervalaView;
  int AcceptDrop(int, int, int *offers, int *chosen) override {
    for (int i = 0; i < DragTracker::kMaxOffers && offers[i]; ++i)
      if (offers[i] == wanted) {
        *chosen = wanted;
        return 1;
      }
    return 0;
  }
  int wanted = REQ_SRANGE;
};

class Catcher : public WindowComponent {
public:
  Catcher() : WindowComponent("Catcher") {}
  void OpenView(CFrameWnd *frame, CHeadLineView *, int *, QSplitter **) override {
    frame_ = frame;
    auto *view = new CatcherView(frame->ViewParent());
    view->SetComponent(this);
    view_ = view;
    frame->InitialUpdateFrame();
  }
  int Execute(int request, Argument *arg) override {
    if (request == REQ_SRANGE || request == REQ_ADD_EXPRESSION) {
      requests.push_back(request);
      first = arg->first;
      second = arg->second;
      text = arg->text ? arg->text : "";
      return 1;
    }
    return WindowComponent::Execute(request, arg);
  }
  using Component::Execute;
  std::vector<int> requests;
  int32_t first = 0, second = 0;
  std::string text;
};

} // namespace

TEST_F(SourceWindow, DragsCodeRangesAndExpressionsAndGivesLineArguments) {
  Load();
  source->Execute("SMOD main.DBG");
  auto *catcher = new Catcher;
  context->Include(catcher);
  wintest::TestFrame other;
  other.Open(catcher);
  auto *target = static_cast<CatcherView *>(catcher->GetView());
  CTextStore &store = Doc()->Store();
  int row = RowOf("main:");
  uint32_t main = MapAddress("main");

  // Two statements' lines selected: the range of their code goes to the other window and is marked here.
  View()->Select(store.RowCharStart(row), store.RowCharStart(row + 1) + int(store.RowText(row + 1).size()));
  ASSERT_TRUE(StartRecord((work / "rec.cmd").c_str(), 0, 0));
  wintest::DragTo(View(), PointOf(row), target, {10, 10});
  ASSERT_EQ(catcher->requests, std::vector<int>{REQ_SRANGE});
  EXPECT_EQ(uint32_t(catcher->first), main);
  uint32_t first = 0, end = 0;
  ASSERT_TRUE(View()->StatementCode(main + 3, first, end));
  EXPECT_EQ(uint32_t(catcher->second), end);
  EXPECT_TRUE(View()->Marked().set);
  StopCmd();
  EXPECT_NE(ReadFile(work / "rec.cmd").find("Catcher"), std::string::npos) << ReadFile(work / "rec.cmd");

  // A selection of comment text offers the expression alone: its first line goes.
  target->wanted = REQ_ADD_EXPRESSION;
  View()->Select(0, 6);
  wintest::DragTo(View(), PointOf(0, 1), target, {10, 10});
  ASSERT_EQ(catcher->requests.back(), REQ_ADD_EXPRESSION);
  EXPECT_EQ(catcher->text, store.RowText(0).substr(0, 6));
  target->wanted = REQ_SRANGE;
  size_t before = catcher->requests.size();
  View()->Select(0, 6);
  wintest::DragTo(View(), PointOf(0, 1), target, {10, 10});
  EXPECT_EQ(catcher->requests.size(), before);

  // The statements of a row one by one for REQ_SPC; a row without code gives nothing.
  int32_t range[2] = {};
  View()->SetTopRow(0);
  EXPECT_EQ(View()->GetLineArgument(row, REQ_SPC, range), 1);
  EXPECT_EQ(uint32_t(range[0]), main);
  EXPECT_GT(uint32_t(range[1]), main);
  EXPECT_EQ(View()->GetLineArgument(0, REQ_SPC, range), 0);
  EXPECT_EQ(View()->GetLineArgument(row, REQ_SMEM, range), 0);

  // The view takes the display requests dropped onto it.
  int offers[DragTracker::kMaxOffers] = {REQ_ADD_EXPRESSION, REQ_SMEM, REQ_SPC, 0};
  int chosen = 0;
  EXPECT_EQ(View()->AcceptDrop(0, 0, offers, &chosen), 1);
  EXPECT_EQ(chosen, REQ_SMEM);
  int refused[DragTracker::kMaxOffers] = {REQ_ADD_EXPRESSION, REQ_WRITE, 0};
  EXPECT_EQ(View()->AcceptDrop(0, 0, refused, &chosen), 0);
  context->Remove(catcher);
  delete catcher;
}

TEST_F(SourceWindow, FoldedTextMapsSourceLinesAndOpensOnTheWay) {
  CTextStore &store = Doc()->Store();
  store.AppendText("l0\n");
  auto *start =
      static_cast<FoldMarker *>(store.AppendElement(std::make_unique<FoldMarker>(FoldMarker::OPEN)));
  store.AppendText("l1\nl2\n");
  auto *end = static_cast<FoldMarker *>(store.AppendElement(std::make_unique<FoldMarker>(FoldMarker::END)));
  store.AppendText("l3\nl4\n");
  store.Flush(true);
  FoldMarker::Pair(start, end);
  View()->OnCommand(ID_SRC_FOLD);
  ASSERT_EQ(start->GetState(), FoldMarker::FOLDED);
  EXPECT_EQ(store.RowText(1), "l3");
  EXPECT_EQ(View()->SourceLineOfRow(1), 3);
  EXPECT_EQ(View()->SourceLineOfRow(2), 4);
  int row = -1, column = -1, unfolded = 0;
  ASSERT_EQ(View()->MapSourcePosition(nullptr, 4, 0, &row, &column, 0, nullptr, 0), 1);
  EXPECT_EQ(row, 2);
  // A line inside the fold: refused unless the fold may open.
  EXPECT_EQ(View()->MapSourcePosition(nullptr, 2, 0, &row, &column, 0, nullptr, 0), 0);
  ASSERT_EQ(View()->MapSourcePosition(nullptr, 2, 0, &row, &column, 1, &unfolded, 0), 1);
  EXPECT_EQ(unfolded, 1);
  EXPECT_EQ(start->GetState(), FoldMarker::OPEN);
  EXPECT_EQ(store.RowText(row), "l2");
  View()->OnCommand(ID_SRC_FOLD_ALL);
  EXPECT_EQ(start->GetState(), FoldMarker::FOLDED);
  View()->OnCommand(ID_SRC_UNFOLD_ALL);
  EXPECT_EQ(start->GetState(), FoldMarker::OPEN);
  EXPECT_EQ(store.RowCount(), 6);
}

// The delivered window in the main program, headless. The main program has no symbol table of its own
// yet, so the window sees a target but never a program there.
TEST(SourceProgram, HeadlessRunAnswersTheWindowsCommands) {
  testsupport::TempDir dir("srcprog");
  std::string bin = dir / "bin", work = dir / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  for (const char *name : {"tervala", "libwendril.so"})
    fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/" + name, bin + "/" + name);
  fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", bin + "/faketarget.tgt");
  fs::create_symlink(std::string(TOOLSET_BIN_DIR) + "/source.wnd", bin + "/source.wnd");
  WriteFile(work + "/project.ini", "[DEFAULTS]\nWindow0=source 0 0 100 100\n");
  WriteFile(work + "/t.cmd", "Source<VER\nSource<SMOD main\nSET faketarget\nSource<SMOD main\n"
                             "Source<ATTRIBUTES MARKS ON, SPC 0xC00B\nSource<SMEM 0xC000,4\n");
  testsupport::RunOptions options;
  options.cwd = work;
  options.env.emplace("QT_QPA_PLATFORM", "offscreen");
  options.env.emplace("AUTOTEST", "ON");
  options.timeLimitSeconds = 60;
  auto run = testsupport::RunProgram(bin + "/tervala", {"-C", "t.cmd"}, options);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Source           2.0.19"), std::string::npos) << run.out;
  std::regex errors("Error in command file");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), errors), std::sregex_iterator()), 2)
      << run.err;
  EXPECT_NE(run.err.find("Line 2 Column 6, file t.cmd: Error: No target is set"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Line 4 Column 6, file t.cmd: Error: No application is loaded"), std::string::npos)
      << run.err;
}

TEST_F(SourceWindow, RequestAnswersAndAFontChange) {
  Argument arg;
  for (int request : {REQ_SMOD, REQ_SPROC, REQ_SPC, REQ_SMEM, REQ_SHOW_CODE})
    EXPECT_EQ(source->Execute(request, &arg), 1) << request;
  for (int request : {REQ_SRANGE, REQ_ADD_EXPRESSION, REQ_WRITE, REQ_SAVE_LAYOUT, REQ_TARGET_RESET})
    EXPECT_EQ(source->Execute(request, &arg), 0) << request;
  arg.object = View();
  EXPECT_EQ(source->Execute(REQ_OWNER, &arg), 1);
  EXPECT_EQ(arg.answer, static_cast<void *>(source));
  Argument other;
  other.object = &other;
  EXPECT_EQ(source->Execute(REQ_OWNER, &other), 0);
  EXPECT_EQ(other.answer, nullptr);

  // A target without a program: the program counter has no source.
  ASSERT_EQ(SetTarget(context, "faketarget", 1), 1);
  EXPECT_EQ(Doc()->headText, "no source reference found");
  ASSERT_EQ(LoadTarget(context, (work / "demo.abs").c_str(), 3), 1);
  ASSERT_TRUE(Doc()->loaded);
  // A new text colour reloads the file with it.
  context->textColour = 0x123456;
  context->Update(EV_FONT_CHANGED, nullptr);
  EXPECT_TRUE(Doc()->loaded);
  EXPECT_EQ(Doc()->Store().DefaultAttributes().text, 0x123456u);
  auto painted = wintest::PaintView(*View());
  EXPECT_EQ(painted.ColourOfText("XDEF"), 0x123456u);
}

namespace {

class HalfGeometry : public WNCMD_Geometry {
public:
  void ClientSize(int32_t &width, int32_t &height) override { width = height = 1000; }
  bool Frame(Component *, WNCMD_Rect &normal, bool &iconic, bool &zoomed) override {
    normal = {0, 0, 500, 500};
    iconic = zoomed = false;
    return true;
  }
};

} // namespace

// The layout lines reopen the window with its marks.
TEST_F(SourceWindow, LayoutKeepsTheMarks) {
  HalfGeometry geometry;
  WNCMD_SetGeometry(&geometry);
  auto save = [&](const char *name) {
    int h = FE_freopen((work / name).c_str(), "w");
    EXPECT_GE(h, 0);
    Argument arg;
    arg.first = h;
    EXPECT_EQ(source->Execute(REQ_SAVE_LAYOUT, &arg), 0);
    FE_Close(h);
    return ReadFile(work / name);
  };
  EXPECT_EQ(save("off.lay"), "OPEN Source 0 0 50 50\nSource < attributes MARKS off\n");
  View()->SetMarks(true);
  EXPECT_EQ(save("on.lay"), "OPEN Source 0 0 50 50\nSource < attributes MARKS on\n");
  WNCMD_SetGeometry(nullptr);
  // Read back, the attribute line switches the marks.
  View()->SetMarks(false);
  EXPECT_EQ(source->Execute("ATTRIBUTES MARKS on"), 1);
  EXPECT_TRUE(View()->Marks());
}
