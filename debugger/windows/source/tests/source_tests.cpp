// The source window: colours and tabs, the file search, the command table through dbgrun, and the window
// in-process over the linked Corla example loaded into the fake target by the real loader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <filesystem>
#include <regex>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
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
const SourceAttributes kColours{{nullptr, 0x7F00, 0xFFFFFF}, {nullptr, 0xFF0000, 0xFFFFFF}, {nullptr, 0x7F, 0xFFFFFF}};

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

std::string Coloured(const std::vector<std::string> &lines, std::vector<std::vector<int>> *tabs = nullptr) {
  CTextStore store;
  store.SetDefaultAttributes(kPlain);
  store.ResetAttributes();
  ColourState state;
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
      {{"#ifdef A", "#include <b>", "Int int"}, "[#@0 [ifdef@FF0000 [ A|#@0 [include@FF0000 [ <b>|Int @0 [int|@FF0000"},
      {{"abcdefghijint intx _int @int"}, "[abcdefghijint intx _int @int|@0"},
      {{"a\tb"}, "[a    b|@0"},
      {{"p = a / b;"}, "[p = a / b;|@0"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Coloured(c.lines), c.runs) << c.lines[0];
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
    for (const char *name : {"source.wnd", "objread.so", "recread.so", "corla.cpu"})
      fs::create_symlink(tools + "/" + name, bin / name);
    fs::copy_file(kFixtures + "/demo.abs", work / "demo.abs");
    for (const char *name : {"start.DBG", "main.DBG", "util.DBG"})
      fs::copy_file(kDemo + "/" + name, work / name);
  }
  testsupport::RunResult Run(const std::string &script) {
    WriteFile(work / "s.cmd", script);
    testsupport::RunOptions options;
    options.cwd = work.path();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.timeLimitSeconds = 60;
    return testsupport::RunProgram(bin / "dbgrun", {"-i", "wnd:source", "-C", "s.cmd"}, options);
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
      {"Source<ATTRIBUTES MARKS ON, FOO", "Error: unknown command; SPC or SMEM or SMOD or SPROC or MARKS expected."},
      {"Source<ATTRIBUTES MARKS ON SPC 3", "Error: missing comma or unknown command after SPC or SMEM or SMOD or "
                                         "SPROC or MARKS."},
      {"Source<FIND \"x\" ;MC ;B", "Syntax error"},
      {"Source<FIND", "Syntax: FIND '\"'<string>'\"' [;B] [;MC] [;WW]"},
      {"Source<FIND x", "string expected"},
      {"Source<FIND \"abc", "Error: not allowed end of line"},
      {"Source<SPC", "Error: number or constant expression expected"},
      {"Source<SPC 1 2", "Error: not allowed end of line"},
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
  run = program.Run("SET faketarget\nLOAD demo.abs\nSource<FIND \"x\" ;B ;MC ;WW\nSource<FIND ?\n"
                    "Source<SMOD main.DBG\nSource<ATTRIBUTES\nSource<ATTRIBUTES MARKS ON, SPC 0xC00B, SPROC 0\n"
                    "Source<SPROC 0\nSource<SMEM 0xC000,4\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("FIND '\"'<string>'\"' [;B] [;MC] [;WW]\n"), std::string::npos) << run.out;
}
