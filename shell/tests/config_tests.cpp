// The configuration record and its three files, the recent-project list, the directory replacement and
// the editor project files.
#include <gmock/gmock.h>

#include "platform/profile.h"
#include "shell/editorproject.h"
#include "shell/shellconfig.h"
#include "shelltest.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Both helpers use the same two files under p, so saving a loaded record overwrites what it was
// loaded from.
class ShellFiles : public ShellTest {
protected:
  // Writes project.ini on every call, empty by default, so that nothing of an earlier case in the
  // same test carries over.
  ShellConfig LoadEnv(const std::string &env, const std::string &ini = "") {
    WriteFile(Path("p/default.env"), env);
    WriteFile(Path("p/project.ini"), ini);
    ShellConfig config;
    config.Load(Path("p/default.env"), Path("p/project.ini"));
    return config;
  }
  std::string SavedEnv(const ShellConfig &config) {
    // EXPECT_TRUE and not ASSERT_TRUE, because the ASSERT macros return without a value and cannot
    // stand in a function that returns a string.
    EXPECT_TRUE(config.Save(Path("p/default.env"), Path("p/project.ini")));
    return ReadFile(Path("p/default.env"));
  }
};

// What Save writes for a record without paths: two line feeds, then each name with an empty value
// and a blank line. Additional text follows directly.
const std::string kEmptyPaths = "\n\nLIBPATH=\n\nGENPATH=\n\nOBJPATH=\n\nABSPATH=\n\nTEXTPATH=\n\n";

// The ';' and the line feed both turn into CR LF, so the last entry is ended too. On saving, the
// ';' made from that last CR LF is removed again, which brings back the original list.
TEST_F(ShellFiles, GenpathOfTwoDirectoriesLoadsTwoEntriesAndSavesTheFixedLayout) {
  ShellConfig config = LoadEnv("GENPATH=/p/a;/p/b\n");
  EXPECT_EQ(config.paths[PATH_GEN], "/p/a\r\n/p/b\r\n");
  EXPECT_FALSE(config.paths[PATH_LIB]);
  EXPECT_EQ(config.additional, "");
  EXPECT_EQ(SavedEnv(config), "\n\nLIBPATH=\n\nGENPATH=/p/a;/p/b\n\nOBJPATH=\n\nABSPATH=\n\nTEXTPATH=\n\n");
}

// One line of the table below: the text of default.env, what Load makes of it and what Save writes
// afterwards.
struct EnvCase {
  const char *what;
  const char *file;
  int path;                  // index checked
  const char *entries;       // expected path text, nullptr: absent
  const char *additional;    // expected additional text
  const char *savedPathLine; // the path's line on saving
};

TEST_F(ShellFiles, EnvironmentLinesAreReadAsThePartsSay) {
  // In the ABSPATH case the last value ends with a backslash but no line follows, so nothing is
  // joined and the backslash is a plain separator that drops on saving. In the FOO case the value
  // with its line end is just three characters, too short to continue; the three lines reach the
  // additional text one by one, with the same result.
  const EnvCase cases[] = {
      {"the first of two LIBPATH lines wins", "LIBPATH=/l/one\nLIBPATH=/l/two\n", PATH_LIB, "/l/one\r\n", "",
       "LIBPATH=/l/one"},
      {"a lower-case name with a blank before '=' stays text", "genpath =x\n", PATH_GEN, nullptr,
       "genpath =x\r\n", "GENPATH="},
      {"an empty value leaves the path absent", "GENPATH=\n", PATH_GEN, nullptr, "", "GENPATH="},
      {"a value beginning with ';' leaves the path absent", "OBJPATH=;/o\n", PATH_OBJ, nullptr, "",
       "OBJPATH="},
      {"a continued line gives three entries", "LIBPATH=/a;\\\n/b\n", PATH_LIB, "/a\r\n\\\r\n/b\r\n", "",
       "LIBPATH=/a;;/b"},
      {"a trailing separator goes before ';', the root keeps its slash", "ABSPATH=/p/a/;/;/q\\\n", PATH_ABS,
       "/p/a/\r\n/\r\n/q\\\r\n", "", "ABSPATH=/p/a;/;/q"},
      {"CR LF line ends and names in any case", "textpath=/t\r\nLIBPATH=/l\r\n", PATH_TEXT, "/t\r\n", "",
       "TEXTPATH=/t"},
      {"names of project.ini and section lines are dropped, blank lines vanish",
       "[TOOLS]\nASSEMBLER=acorla\n\n[Other]\nFOO=1\nplain words\n", PATH_GEN, nullptr,
       "[Other]\r\nFOO=1\r\nplain words\r\n", "GENPATH="},
      {"a continued unknown line keeps its continuation as text", "FOO=a\\\nb\\\nc\nGENPATH=/g\n", PATH_GEN,
       "/g\r\n", "FOO=a\\\r\nb\\\r\nc\r\n", "GENPATH=/g"},
      {"a line with '=' ends a continuation and is read on its own", "GENPATH=/a;\\\nLIBPATH=/l\n", PATH_LIB,
       "/l\r\n", "", "LIBPATH=/l"},
  };
  for (const EnvCase &c : cases) {
    // Puts the description of the case into the message of a failure inside the loop.
    SCOPED_TRACE(c.what);
    ShellConfig config = LoadEnv(c.file);
    if (c.entries)
      EXPECT_EQ(config.paths[c.path], c.entries);
    else
      EXPECT_FALSE(config.paths[c.path]);
    EXPECT_EQ(config.additional, c.additional);
    std::string saved = SavedEnv(config);
    // The line feed in front and the blank line behind pin the whole line, so "GENPATH=" does not
    // match a GENPATH line that has a value.
    EXPECT_NE(saved.find('\n' + std::string(c.savedPathLine) + "\n\n"), std::string::npos) << saved;
    std::string additionalLf = c.additional;
    additionalLf.erase(std::remove(additionalLf.begin(), additionalLf.end(), '\r'), additionalLf.end());
    // TEXTPATH is the last path written, so everything after the blank line behind it is the
    // additional text. It must equal the expected text with its CRs removed, to the end of the
    // file.
    EXPECT_EQ(
        saved.substr(saved.find("TEXTPATH=")).substr(saved.substr(saved.find("TEXTPATH=")).find("\n\n") + 2),
        additionalLf);
  }
}

TEST_F(ShellFiles, AdditionalTextGetsAFinalLineEndAndLosesItsCarriageReturns) {
  // LoadEnv is not used here, so this file makes sure that the directory p exists before Save
  // creates default.env in it.
  WriteFile(Path("p/.keep"), "");
  ShellConfig config;
  // The second line has no end on purpose: Save must add one line feed and turn the CR LF of the
  // first line into LF.
  config.additional = "A=1\r\nB=2";
  EXPECT_EQ(SavedEnv(config), kEmptyPaths + "A=1\nB=2\n");
}

// The TOOLS section holds one case per rule of the item loop: blanks around '=', a repeated LINKER
// whose second command is refused, a comment line, and BROKEN, which has no '=' and so ends the
// list before MAKER is reached.
TEST_F(ShellFiles, ProjectIniGivesNameEditorAndToolsInNameOrder) {
  ShellConfig config =
      LoadEnv("", "[Project]\nProjectName=Blink\n[EDITOR]\nEDITOR_NAME=WinEdit\n"
                  "EDITOR_EXE=/usr/bin/we\n[TOOLS]\nLINKER=linker demo.prm\n"
                  "ASSEMBLER = acorla -F2 start.asm\nLINKER=second\n; a comment\nDEBUGGER=dbg\n"
                  "BROKEN\nMAKER=never read\n");
  EXPECT_EQ(config.projectName, "Blink");
  EXPECT_EQ(config.editorName, "WinEdit");
  EXPECT_EQ(config.editorExe, "/usr/bin/we");
  // A key that is missing gives an empty text, not an absent one.
  EXPECT_EQ(config.editorFile, "");
  ASSERT_EQ(config.ToolCount(), 3);
  std::string name, command;
  // LINKER comes first in the file, but the list is in name order, so entry 0 is ASSEMBLER. ToolAt
  // changes the letter case of the name and leaves the command alone.
  config.ToolAt(0, name, command);
  EXPECT_EQ(name, "Assembler");
  EXPECT_EQ(command, "acorla -F2 start.asm");
  EXPECT_EQ(config.ToolCommand("LINKER"), "linker demo.prm");
  EXPECT_EQ(config.ToolCommand("DEBUGGER"), "dbg");
  EXPECT_FALSE(config.HasTool("MAKER"));
  // The variables still hold the texts of entry 0, so this also shows that an index out of range
  // clears them.
  config.ToolAt(7, name, command);
  EXPECT_EQ(name + command, "");
}

// The values of project.ini come back as their defaults, while the paths stay absent, because only
// a line of default.env can set them.
TEST_F(ShellFiles, MissingFilesReadAsEmptyWithTheDefaultProjectName) {
  ShellConfig config;
  config.Load(Path("none/default.env"), Path("none/project.ini"));
  EXPECT_EQ(config.projectName, "Default Project");
  EXPECT_EQ(config.editorName, "");
  EXPECT_EQ(config.ToolCount(), 0);
  for (auto &p : config.paths)
    EXPECT_FALSE(p);
}

TEST_F(ShellFiles, SaveRewritesProjectIniAndToolsAndReadsBack) {
  // OLD must disappear, since Save rebuilds the TOOLS section from the list. ShellPos is not a key
  // that Save writes, so it must survive.
  WriteFile(Path("p/project.ini"), "[TOOLS]\nOLD=gone\n[PROJECT]\nShellPos=1 2\n");
  ShellConfig config;
  config.projectName = "Name\r\nwith CR";
  config.editorName = "Codewright";
  config.AddTool("MAKER", std::string("make\r -j"));
  // A tool without a command is written with an empty value, and it is still a tool when it is
  // read back.
  config.AddTool("ASSEMBLER", std::nullopt);
  EXPECT_FALSE(config.AddTool("MAKER", std::string("again")));
  config.SetPath(PATH_GEN, std::string("/g"));
  ASSERT_TRUE(config.Save(Path("p/default.env"), Path("p/project.ini")));
  std::string ini = Path("p/project.ini");
  // A line break inside a value would start a line of its own in the file: both line-end bytes go.
  EXPECT_EQ(PRF_GetString(ini, "Project", "ProjectName", "?"), "Namewith CR");
  // MAKER was added first; the keys stand in the order of the sorted list, not in the order of
  // adding.
  EXPECT_EQ(PRF_GetKeys(ini, "TOOLS"), (std::vector<std::string>{"ASSEMBLER", "MAKER"}));
  EXPECT_EQ(PRF_GetString(ini, "TOOLS", "MAKER", "?"), "make -j");
  EXPECT_EQ(PRF_GetString(ini, "PROJECT", "ShellPos", "?"), "1 2");

  ShellConfig back;
  back.Load(Path("p/default.env"), ini);
  EXPECT_EQ(back.ToolCommand("MAKER"), "make -j");
  EXPECT_TRUE(back.HasTool("ASSEMBLER"));
  EXPECT_EQ(back.editorName, "Codewright");
  // "/g" was set without a line end. The load adds CR LF for the line feed of the file, so the
  // text read back is not the same as the one set.
  EXPECT_EQ(back.paths[PATH_GEN], "/g\r\n");
}

// The directory "missing" does not exist, so opening default.env fails and Save returns before its
// first write to project.ini.
TEST_F(ShellFiles, NothingIsWrittenWhenDefaultEnvCannotBeCreated) {
  ShellConfig config;
  config.projectName = "X";
  EXPECT_FALSE(config.Save(Path("missing/default.env"), Path("project.ini")));
  EXPECT_FALSE(testsupport::FileExists(Path("project.ini")));
}

TEST_F(ShellFiles, DamagedEnvironmentFilesLoadWithoutHarm) {
  std::string binary;
  // 37 is odd, so the products run through all 256 byte values, and 4096 steps go through them 16
  // times, with NUL, CR, LF, '=' and ']' among them.
  for (int i = 0; i < 4096; ++i)
    binary += static_cast<char>((i * 37) & 0xFF);
  std::string longLine = "GENPATH=" + std::string(5000, 'x') + "\n";
  std::string manyContinuations = "LIBPATH=";
  // Even the shortest line, "/d0\" with its line feed, has 5 characters, so each line continues
  // and all 2000 are joined into one value.
  for (int i = 0; i < 2000; ++i)
    manyContinuations += "/d" + std::to_string(i) + "\\\n";
  // The last text has an empty name, a lone ']' and a lone backslash, the shortest forms of the
  // three kinds of line.
  for (const std::string &file : {binary, longLine, manyContinuations, std::string("=\n]\n\\\n")}) {
    ShellConfig config = LoadEnv(file);
    std::string saved = SavedEnv(config);
    // A result of 0 from rfind with position 0 means that the text starts with the given one, so
    // the fixed layout must come first whatever was loaded.
    EXPECT_EQ(saved.rfind("\n\nLIBPATH=", 0), 0u);
  }
  // 5000 characters and the CR LF made from the line feed: a long line is neither cut nor split.
  EXPECT_EQ(LoadEnv(longLine).paths[PATH_GEN]->size(), 5002u);
}

// LIBPATH was never set in the source, so it is absent there and must be an empty text in the
// copy. The directory field shows that the copy takes more than Load would replace.
TEST_F(ShellFiles, CopyFromFillsAbsentPathsWithEmptyTexts) {
  ShellConfig source;
  source.SetPath(PATH_ABS, std::string("/a"));
  source.AddTool("LINKER", std::string("l"));
  source.projectDir = "/p";
  ShellConfig copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.paths[PATH_LIB], "");
  EXPECT_EQ(copy.paths[PATH_ABS], "/a");
  EXPECT_EQ(copy.ToolCommand("LINKER"), "l");
  EXPECT_EQ(copy.projectDir, "/p");
}

TEST_F(ShellFiles, TheRecordOfTheCurrentProjectFollowsWorkDirThenDefaultDir) {
  WriteFile(Path("work/project.ini"), "[Project]\nProjectName=Work\n");
  // The unusual letter case checks that an existing file is found by a case-blind match and that
  // projectIni keeps the spelling on disk.
  WriteFile(Path("enforced/Project.INI"), "[Project]\nProjectName=Enforced\n");
  PRF_WriteString(Ini(), "Options", "DefaultDir", Path("enforced").c_str());
  ShellConfig enforced = ShellConfig::ForCurrentProject();
  EXPECT_EQ(enforced.enforceProjectDir, 1);
  EXPECT_EQ(enforced.projectName, "Enforced");
  EXPECT_EQ(enforced.projectIni, Path("enforced/Project.INI"));
  EXPECT_EQ(PLAT_GetCurrentDir(), Path("enforced"));

  // DefaultDir is still set from above, so the second record shows that WorkDir goes first and
  // that the flag returns to 0.
  PRF_WriteString(Ini(), "WorkingDirectory", "WorkDir", Path("work").c_str());
  ShellConfig work = ShellConfig::ForCurrentProject();
  EXPECT_EQ(work.enforceProjectDir, 0);
  EXPECT_EQ(work.projectName, "Work");
  EXPECT_EQ(PLAT_GetCurrentDir(), Path("work"));
}

TEST_F(ShellFiles, ALongEnforcedDirectoryIsTakenWhole) {
  // The two names and the slash make 241 characters below the test's own directory. The profile
  // read, the record and the change of directory must each carry the path whole.
  std::string dir = Path(std::string(120, 'a') + "/" + std::string(120, 'b'));
  WriteFile(dir + "/project.ini", "[Project]\nProjectName=Deep\n");
  PRF_WriteString(Ini(), "Options", "DefaultDir", dir.c_str());
  ShellConfig config = ShellConfig::ForCurrentProject();
  EXPECT_EQ(config.projectDir, dir);
  EXPECT_EQ(config.projectName, "Deep");
  EXPECT_EQ(PLAT_GetCurrentDir(), dir);
}

// With neither directory key set Load is not called, so the project name is absent and not
// "Default Project".
TEST_F(ShellFiles, NoProjectDirectoryGivesAnEmptyRecord) {
  ShellConfig config = ShellConfig::ForCurrentProject();
  EXPECT_EQ(config.projectDir, "");
  EXPECT_FALSE(config.projectName);
}

class ShellRecentProjects : public ShellTest {
protected:
  // Writes only the slots it is given, so a list shorter than five leaves the later slots as they
  // were.
  void SetList(std::vector<std::string> list) {
    for (size_t i = 0; i < list.size(); ++i)
      PRF_WriteString(Ini(), "SHELL", ("RecentProject" + std::to_string(i)).c_str(), list[i].c_str());
  }
};

TEST_F(ShellRecentProjects, AChosenProjectMovesToTheTopAndANewOnePushesTheLastOut) {
  SetList({"A", "B", "C", "D", "E"});
  UpdateRecentProjects("C");
  EXPECT_EQ(ReadRecentProjects(), (std::vector<std::string>{"C", "A", "B", "D", "E"}));
  SetList({"A", "B", "C", "D", "E"});
  // F is not in the list, so it takes the default slot 4: E falls out and the others move down by
  // one.
  UpdateRecentProjects("F");
  EXPECT_EQ(ReadRecentProjects(), (std::vector<std::string>{"F", "A", "B", "C", "D"}));
  // D is now in the last slot, which the search does not look at; the default slot covers it, and
  // no entry is lost or doubled. The next step does the same with C.
  UpdateRecentProjects("D");
  EXPECT_EQ(ReadRecentProjects(), (std::vector<std::string>{"D", "F", "A", "B", "C"}));
  UpdateRecentProjects("C");
  EXPECT_EQ(ReadRecentProjects(), (std::vector<std::string>{"C", "D", "F", "A", "B"}));
}

// Starts from an empty list, so the unused slots are written as empty texts and reading stops at
// the first of them.
TEST_F(ShellRecentProjects, TheTopProjectWritesNothingAndAnEmptyListGrows) {
  UpdateRecentProjects("/one");
  UpdateRecentProjects("/two");
  EXPECT_EQ(ReadRecentProjects(), (std::vector<std::string>{"/two", "/one"}));
  std::string before = ReadFile(Ini());
  // The directory is already at the top, so the function returns before any write and the file
  // stays the same byte for byte.
  UpdateRecentProjects("/two");
  EXPECT_EQ(ReadFile(Ini()), before);
}

// The first case has two matches: only the entry that ends with the directory changes, and
// "/w/OLD/sub" keeps its letter case. The third has the inner match first and must go on to the
// next entry. The fourth has no CR LF at all, and the empty old directory must return the text as
// it is, because an empty text is found at position 0 of anything.
TEST(ShellReplaceDirectory, TheFirstEntryEndingWithTheOldDirectoryChanges) {
  struct Case {
    const char *text, *oldDir, *newDir, *expected;
  } cases[] = {
      {"/w/OLD\r\n/w/OLD/sub\r\n", "/w/old", "/n/new", "/n/new\r\n/w/OLD/sub\r\n"},
      {"/x\r\n/w/old\r\n/y\r\n", "/w/old", "/n", "/x\r\n/n\r\n/y\r\n"},
      {"/w/old/sub\r\n/w/old\r\n", "/w/old", "/n", "/w/old/sub\r\n/n\r\n"},
      {"/w/old", "/W/OLD", "/n", "/n"},
      {"/other\r\n", "/w/old", "/n", "/other\r\n"},
      {"/w/old/sub", "/w/old", "/n", "/w/old/sub"},
      {"/a\r\n", "", "/n", "/a\r\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReplaceDirectoryInPath(c.text, c.oldDir, c.newDir), c.expected) << c.text;
}

TEST(ShellDirectoryTexts, SeparatorsAreSlashesAndTheRootKeepsItsOwn) {
  EXPECT_EQ(JoinPath("/p", "project.ini"), "/p/project.ini");
  EXPECT_EQ(JoinPath("/p/", "x"), "/p/x");
  // An empty directory adds no slash, otherwise the name would move to the root.
  EXPECT_EQ(JoinPath("", "x"), "x");
  EXPECT_EQ(JoinPath("/", "x"), "/x");
  EXPECT_EQ(StripTrailingSeparator("/p/"), "/p");
  EXPECT_EQ(StripTrailingSeparator("/p\\"), "/p");
  EXPECT_EQ(StripTrailingSeparator("/"), "/");
  EXPECT_EQ(EnsureTrailingSeparator("/p"), "/p/");
  // The display form keeps the CR LF and the root, and removes the slash of "/a/" and the
  // backslash of "/b\".
  EXPECT_EQ(PathForDisplay("/a/\r\n/\r\n/b\\"), "/a\r\n/\r\n/b");
  // "C:\" keeps its backslash after the ':', the slash of "/x/" is overwritten by ';', and the
  // empty entry adds no second ';'.
  EXPECT_EQ(PathToFileForm(std::string("C:\\\r\n/x/\r\n\r\n/y")), "C:\\;/x;/y");
  EXPECT_EQ(PathToFileForm(std::string("\r\n/x")), "/x");
  EXPECT_EQ(PathToFileForm(std::nullopt), "");
  EXPECT_EQ(ToolDisplayName("COMPILER"), "Compiler");
  // The second argument counts only for an absent name, as in the nullopt line below; a present
  // one, even empty, decides alone.
  EXPECT_EQ(EditorKindFromName(std::string("Codewright"), 5), EDITOR_CODEWRIGHT);
  EXPECT_EQ(EditorKindFromName(std::string(""), 1), EDITOR_NONE);
  EXPECT_EQ(EditorKindFromName(std::string("winedit"), 1), EDITOR_OTHERS);
  EXPECT_EQ(EditorKindFromName(std::nullopt, 3), 3);
  EXPECT_STREQ(EditorNameFromKind(42), "Others");
}

class ShellEditorFiles : public ShellTest {
protected:
  // Each tool gets a different one-letter command, so that the expected files show which tool went
  // to which place. The names are added out of order, and AddTool sorts them.
  ShellConfig Blink(const char *editorFile) {
    ShellConfig config;
    config.projectName = "Blink";
    config.editorFile = editorFile;
    for (auto [name, command] :
         {std::pair{"ASSEMBLER", "a"}, {"MAKER", "m"}, {"LINKER", "l"}, {"DEBUGGER", "d"}, {"DECODER", "x"}})
      config.AddTool(name, std::string(command));
    return config;
  }
};

TEST_F(ShellEditorFiles, WinEditGetsTheToolKeysAndItsSettingsFilePointsAtTheProject) {
  std::string dir = Path("p");
  WriteFile(Path("p/.keep"), "");
  WriteEditorProject(Blink("p.wpj"), EDITOR_WINEDIT, dir);
  std::string file = Path("p/p.wpj");
  // Shows how the tools map to keys: ASSEMBLER goes to COMPILE with " %f" added, MAKER to MAKE,
  // LINKER to REBUILD, DEBUGGER to DEBUG and DECODER to RUN. The directory was given without a
  // slash and is written with one.
  const std::pair<const char *, std::string> keys[] = {
      {"NAME", "Blink"}, {"COMPILE", "a %f"}, {"MAKE", "m"},      {"REBUILD", "l"},
      {"DEBUG", "d"},    {"RUN", "x"},        {"DIR", dir + "/"}, {"CCAPT", "0"},
      {"MCAPT", "0"},    {"BCAPT", "0"},      {"DCAPT", "0"},     {"RCAPT", "0"}};
  for (const auto &[key, value] : keys)
    EXPECT_EQ(PRF_GetString(file, "PROJECT", key, "?"), value) << key;
  std::string settings = tmp / "config/winedit.ini";
  EXPECT_EQ(WinEditSettingsPath(), settings);
  // The same project file and output directory must stand in all three sections.
  for (const char *section : {"WinEdit", "WinEdit 16", "WinEdit 32"}) {
    EXPECT_EQ(PRF_GetString(settings, section, "PROJECT", "?"), dir + "/p.wpj");
    EXPECT_EQ(PRF_GetString(settings, section, "OUTPUTDIR", "?"), dir + "/");
  }
}

TEST_F(ShellEditorFiles, CodewrightGetsItsHeaderFourBuildLinesAndTheWorkingDirectory) {
  // The old text must be gone afterwards, since the comparison below is with the whole file.
  WriteFile(Path("p/p.pjt"), "old contents\n");
  WriteEditorProject(Blink("p.pjt"), EDITOR_CODEWRIGHT, Path("p"));
  std::string dir = Path("p") + "/";
  // Compared byte for byte, so the blanks before the line ends count too. The assembler command
  // goes into the build line of the project name with " %b%e" added, and the other four follow in
  // the second build line as maker, linker, debugger and decoder.
  std::string expected =
      ";Codewright Project File (do not remove or modify this line) \n"
      "[ProjInit] \n"
      "ProjSetConfigFlags=0x00010140 \n"
      "\n"
      "[Files] \n"
      "\n"
      "[State] \n"
      "SysSetCwd=" +
      dir +
      "\n"
      "\n"
      "[Editor] \n"
      "\n"
      "[Compiler] \n"
      "\n"
      "CompilerAddBuild='Blink',1073742088,'a %b%e','','','','','','','','','','','','',0\n"
      "CompilerAddBuild='$_cw_proj_hash_$',1073742064,'','m','l','d','x',"
      "'_ErrorInfoDefault','edout','" +
      dir +
      "'\n"
      "CompilerAssign='Blink','.c'\n"
      "CompilerAssign='Blink','.*'\n";
  EXPECT_EQ(ReadFile(Path("p/p.pjt")), expected);
}

// Calls the writers directly, without WriteEditorProject, so the directory is passed with its
// closing separator.
TEST_F(ShellEditorFiles, TheWritersTakeTheProjectDirectoryAsGiven) {
  WinEditProjectWriter winEdit;
  winEdit.compile = "a %f";
  winEdit.dir = "/p/";
  winEdit.WriteProject(Path("p.wpj"));
  winEdit.PointEditorAt("p.wpj", Path("winedit.ini"));
  EXPECT_EQ(PRF_GetString(Path("p.wpj"), "PROJECT", "DIR", "?"), "/p/");
  // No make command was set, and the key is still written with an empty value.
  EXPECT_EQ(PRF_GetString(Path("p.wpj"), "PROJECT", "MAKE", "?"), "");
  for (const char *section : {"WinEdit", "WinEdit 16", "WinEdit 32"})
    EXPECT_EQ(PRF_GetString(Path("winedit.ini"), section, "PROJECT", "?"), "/p/p.wpj");

  CodewrightProjectWriter codewright;
  codewright.dir = "/p/";
  ASSERT_TRUE(codewright.WriteProject(Path("p.pjt")));
  EXPECT_THAT(ReadFile(Path("p.pjt")), ::testing::HasSubstr("'_ErrorInfoDefault','edout','/p/'\n"));
  EXPECT_EQ(PRF_GetString(Path("p.pjt"), "State", "SysSetCwd", "?"), "/p/");
  // A backslash ending the directory is doubled inside the quotes.
  codewright.dir = "C:\\p\\";
  ASSERT_TRUE(codewright.WriteProject(Path("q.pjt")));
  EXPECT_THAT(ReadFile(Path("q.pjt")), ::testing::HasSubstr("'edout','C:\\p\\\\'\n"));
}

TEST_F(ShellEditorFiles, OtherKindsAndMissingNamesWriteNothing) {
  WriteFile(Path("p/.keep"), "");
  WriteEditorProject(Blink("n.txt"), EDITOR_NOTEPAD, Path("p"));
  EXPECT_FALSE(testsupport::FileExists(Path("p/n.txt")));
  // An empty editor file name stops the work before the editor's settings file is touched.
  WriteEditorProject(Blink(""), EDITOR_WINEDIT, Path("p"));
  EXPECT_FALSE(testsupport::FileExists(tmp / "config/winedit.ini"));
  ShellConfig unnamed = Blink("q.pjt");
  unnamed.projectName = "";
  // With no tools the command is empty, and the build line keeps only the " %b%e" part; the empty
  // project name is replaced by a fixed one.
  unnamed.tools.clear();
  WriteEditorProject(unnamed, EDITOR_CODEWRIGHT, Path("p"));
  EXPECT_THAT(ReadFile(Path("p/q.pjt")),
              ::testing::HasSubstr("CompilerAddBuild='QUASSET C',1073742088,' %b%e',"));
  // A project file that cannot be created is left alone, and so is the working-directory key.
  WriteEditorProject(Blink("p.pjt"), EDITOR_CODEWRIGHT, Path("nowhere"));
  // The directory is not created for the sake of the project file.
  EXPECT_FALSE(testsupport::FileExists(Path("nowhere")));
}

} // namespace
