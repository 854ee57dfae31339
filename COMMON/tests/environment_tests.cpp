// Environment blocks, the project file and opening files by kind, in a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "COMMON/tests/capture.h"
#include "COMMON/topcom.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

using ::testing::HasSubstr;

namespace {

std::map<std::string, std::string> processVars;

const char *FakeLookup(const char *name) {
  auto it = processVars.find(name);
  return it == processVars.end() ? nullptr : it->second.c_str();
}

class Environment : public ::testing::Test {
protected:
  testsupport::TempDir dir{"env"};
  std::string oldCwd = PLAT_GetCurrentDir();
  CaptureScope capture;

  void SetUp() override {
    processVars.clear();
    setenv("XDG_CONFIG_HOME", (dir.path() + "/config").c_str(), 1);
    RES_ResetToolsIniPath();
    ASSERT_TRUE(PLAT_ChangeDir(dir.path()));
    MSG_Exit();
    MSG_Init(nullptr, "A");
    MSG_InitOutput();
    FILE_Init();
  }
  void TearDown() override {
    ENV_Exit();
    MSG_Exit();
    PLAT_ChangeDir(oldCwd);
  }
  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(dir / name, text); }
  std::string Var(const char *name) {
    std::string v;
    ENV_GetVar(name, v);
    return v;
  }
};

TEST_F(Environment, BlocksAreSearchedInOrder) {
  Write("sys.env", "A=sysdefault\nB=sysdefault\nC=sysdefault\nD=sysdefault\n");
  Write("Default.Env", "A=default\nB=default\nC=default\n");
  processVars = {{"ENVIRONMENT", dir / "sys.env"}, {"A", "process"}, {"B", "process"}};
  ENV_Init(FakeLookup);
  ENV_SetBlockCopy("MyEnv", "A=mine");
  EXPECT_EQ(ENV_BlockOrder(), "MyEnv SysVars Default SysDefault");
  EXPECT_EQ(Var("A"), "mine");
  EXPECT_EQ(Var("B"), "process");
  EXPECT_EQ(Var("C"), "default");
  EXPECT_EQ(Var("D"), "sysdefault");
  EXPECT_EQ(Var("E"), "");
  EXPECT_FALSE(ENV_IsDefined("E"));
}

TEST_F(Environment, EmptyValueHidesALaterBlockAndNamesAreExact) {
  Write("sys.env", "OBJPATH=objs\n");
  Write("default.env", "OBJPATH=\nlower=1\n");
  processVars = {{"PXENVIRONMENT", dir / "sys.env"}};
  ENV_Init(FakeLookup);
  EXPECT_TRUE(ENV_IsDefined("OBJPATH"));
  EXPECT_EQ(Var("OBJPATH"), "");
  EXPECT_EQ(Var("LOWER"), "");
  EXPECT_EQ(Var("lower"), "1");
}

TEST_F(Environment, DosvarsNoKeepsTheProcessOut) {
  Write("default.env", "DOSVARS=NO\n");
  processVars = {{"GENPATH", "p"}};
  ENV_Init(FakeLookup);
  EXPECT_EQ(ENV_BlockOrder(), "Default");
  EXPECT_EQ(Var("GENPATH"), "");
}

TEST_F(Environment, ContinuationJoinsLinesAndReportsOnce) {
  Write("default.env", "GENPATH=a;\\\r\n  b;\\\nc\nNEXT=x\\y\n");
  ENV_Init(nullptr);
  EXPECT_EQ(Var("GENPATH"), "a;b;c");
  EXPECT_EQ(Var("NEXT"), "x\\y");
  EXPECT_EQ(capture.sink.text, "default.env: INFORMATION A64: Line Continuation occured in default.env\n");
}

TEST_F(Environment, LargeFileIsReadWhole) {
  std::string text = "FILLER=" + std::string(70000, 'f') + "\nLAST=here\n";
  Write("default.env", text);
  ENV_Init(nullptr);
  EXPECT_EQ(Var("LAST"), "here");
  EXPECT_EQ(Var("FILLER").size(), 70000u);
}

TEST_F(Environment, ChoiceList) {
  ENV_SetBlock("MyEnv", "USELIBPATH=YES\nX=maybe");
  EXPECT_EQ(ENV_GetChoice("USELIBPATH", "ON|YES|1", 9), 1);
  EXPECT_EQ(ENV_GetChoice("X", "ON|YES|1", 9), 9);
  EXPECT_EQ(ENV_GetChoice("NONE", "ON|YES|1", 9), 9);
}

TEST_F(Environment, DefaultDirFromTheToolsProfile) {
  Write("config/zuvodudi.ini", "[OPTIONS]\nDefaultDir=\"" + dir.path() + "/work\"\n");
  Write("work/Default.Env", "HERE=work\n");
  ENV_Init(nullptr);
  EXPECT_EQ(PLAT_GetCurrentDir(), dir.path() + "/work");
  EXPECT_EQ(Var("HERE"), "work");
}

struct ProdCase {
  const char *line;
  const char *rest;
  const char *project; // relative to the temporary folder, "" for none
  const char *error;
};

TEST_F(Environment, ParseProd) {
  Write("p/project.ini", "");
  Write("q.ini", "");
  Write("e/other.ini", "");
  const ProdCase cases[] = {
      {"  a.src -Prod=p b.src ", "a.src  b.src", "p/project.ini", ""},
      {"-prod q.ini a.src", "a.src", "q.ini", ""},
      {"-PROD=\"q.ini\"", "", "q.ini", ""},
      {"-Prod=missing.ini a", "a", "", "Failed to open project.ini: missing.ini does not exist"},
      {"-Prod=e", "", "", "Failed to open project.ini: the folder e holds none"},
      {"-Prod=q.ini -Prod=q.ini", "", "q.ini", "-Prod specified several times"},
      {"-Producer a", "-Producer a", "",
       "-Prod followed by unknown symbol. Use syntax -prod=\"path\\project.ini\""},
      {"x-Prod=q.ini", "x-Prod=q.ini", "", ""},
      {"a.src", "a.src", "", ""},
  };
  for (const ProdCase &c : cases) {
    std::string rest, project, error;
    CMD_ParseProd(c.line, rest, project, error);
    EXPECT_EQ(rest, c.rest) << c.line;
    EXPECT_EQ(project, *c.project ? std::string(c.project) : std::string()) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  // Without -Prod a project.ini of the current directory is taken.
  Write("project.ini", "");
  std::string rest, project, error;
  CMD_ParseProd("a.src", rest, project, error);
  EXPECT_EQ(project, dir.path() + "/project.ini");
}

TEST_F(Environment, SourcesAlongGenpathWithATree) {
  Write("one/a.src", "");
  Write("tree/x/y/b.src", "");
  Write("c.src", "");
  ENV_SetBlock("MyEnv", "GENPATH=one;*tree");
  std::string full;
  std::FILE *f = FILE_FindKind("c.src", full, FILE_KIND_SOURCE);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(full, dir.path() + "/c.src");
  EXPECT_EQ(FILE_DefaultOutputDir(), dir.path());
  f = FILE_FindKind("b.src", full, FILE_KIND_SOURCE);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(full, "tree/x/y/b.src");
  // Only the first source after FILE_Init sets the default output directory.
  EXPECT_EQ(FILE_DefaultOutputDir(), dir.path());
  f = FILE_FindKind("one\\a.src", full, FILE_KIND_SOURCE);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(FILE_FindKind("nothere.src", full, FILE_KIND_SOURCE), nullptr);
  EXPECT_EQ(FILE_OpenKind("nothere.src", full, FILE_KIND_SOURCE), nullptr);
  EXPECT_THAT(capture.sink.text, HasSubstr("Could not open the file '"));
}

TEST_F(Environment, UselibpathSwitchesLibpathOff) {
  Write("lib1/l.lib", "");
  Write("lib2/m.lib", "");
  ENV_SetBlock("MyEnv", "LIBPATH=lib1\nLIBRARYPATH=lib2\nUSELIBPATH=0");
  std::string full;
  EXPECT_EQ(FILE_FindKind("l.lib", full, FILE_KIND_LIBRARY), nullptr);
  std::FILE *f = FILE_FindKind("m.lib", full, FILE_KIND_LIBRARY);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ENV_SetBlock("MyEnv", "LIBPATH=lib1\nLIBRARYPATH=lib2");
  f = FILE_FindKind("l.lib", full, FILE_KIND_LIBSOURCE);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(full, "lib1/l.lib");
}

TEST_F(Environment, OutputKindsGoToTheirPathOrTheSourceDirectory) {
  Write("src/a.src", "");
  ENV_SetBlock("MyEnv", "GENPATH=src\nOBJPATH=\nABSPATH=*abs;other");
  testsupport::WriteFile(dir / "abs/.keep", "");
  std::string full;
  std::FILE *f = FILE_FindKind("a.src", full, FILE_KIND_SOURCE);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = FILE_FindKind("a.o", full, FILE_KIND_OBJECT_OUT);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(full, "src/a.o");
  f = FILE_FindKind("a.abs", full, FILE_KIND_ABSOLUTE_OUT);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(full, "abs/a.abs");
  EXPECT_EQ(FILE_FindKind("x", full, 12), nullptr);
}

TEST_F(Environment, TreeSearchDoesNotFollowLinksToDirectories) {
  Write("real/deep/z.src", "");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "tree/link").c_str()), -1); // tree/ missing: fails
  testsupport::WriteFile(dir / "tree/.keep", "");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "tree/link").c_str()), 0);
  std::string full;
  EXPECT_EQ(FILE_SearchTree("z.src", dir / "tree", full, "rb"), nullptr);
  std::FILE *f = FILE_SearchTree("z.src", dir / "real", full, "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(full, dir / "real/deep/z.src");
}

} // namespace
