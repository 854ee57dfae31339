// The Configuration dialog's logic with recorded dialogs: New, Open, Change, OK, and the Project
// Directory dialog.
#include <gmock/gmock.h>

#include <functional>

#include "platform/profile.h"
#include "shell/configdialog.h"
#include "shelltest.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Lets a test body play the user: each call hands the model to a std::function that the test sets.
// An unset callback returns false, which is how a cancelled dialog looks to the controller, so a
// test sets only the dialogs it wants confirmed.
class FakeDialogs : public ConfigDialogs {
public:
  bool RunProjectDir(ProjectDirModel &model) override {
    if (!projectDir)
      return false;
    return projectDir(model);
  }
  // The caption is recorded and onSheet runs before sheet_ gets the model, so onSheet sees the
  // files as they are when the sheet opens, before any edit made through it.
  bool RunSheet(CurrentConf &sheet) override {
    captions.push_back(sheet.caption);
    if (onSheet)
      onSheet();
    return sheet_ ? sheet_(sheet) : false;
  }
  std::function<bool(ProjectDirModel &)> projectDir;
  std::function<bool(CurrentConf &)> sheet_;
  std::function<void()> onSheet;
  std::vector<std::string> captions;
};

class ShellController : public ShellTest {
protected:
  FakeUi ui;
  FakeDialogs dialogs;
};

TEST_F(ShellController, NewEmptyProjectWritesItsFilesBeforeTheSheetOpens) {
  std::string dir = Path("new");
  // The test fills in the model as the user would and then ends with the model's own Ok, so its
  // checks and file writing run for real and its result becomes the dialog's result.
  dialogs.projectDir = [&](ProjectDirModel &m) {
    m.directory = dir;
    m.fromCurrent = false;
    return m.Ok(ui);
  };
  std::string envAtSheet, iniAtSheet;
  // Reading the files here, not after New returns, is what proves the order: a file written only
  // after the sheet closed would leave these strings without the expected text.
  dialogs.onSheet = [&] {
    envAtSheet = ReadFile(dir + "/default.env");
    iniAtSheet = ReadFile(dir + "/project.ini");
  };
  ConfigurationController c(ShellConfig(), ui, dialogs);
  EXPECT_EQ(c.summary.directory, "no project directory has been selected");
  EXPECT_FALSE(c.summary.changeEnabled);
  c.New();
  // The newline in front requires GENPATH to start a line of its own; a longer variable name that
  // merely ends in GENPATH would not match.
  EXPECT_THAT(envAtSheet, ::testing::HasSubstr("\nGENPATH=" + dir + "\n"));
  EXPECT_EQ(PRF_GetString(dir + "/project.ini", "Project", "ProjectName", "?"), "New Project");
  EXPECT_EQ(PRF_GetString(dir + "/project.ini", "EDITOR", "EDITOR_NAME", "?"), "None");
  EXPECT_THAT(iniAtSheet, ::testing::HasSubstr("ProjectName=New Project"));
  EXPECT_EQ(dialogs.captions, std::vector<std::string>{"New Configuration"});
  // sheet_ is unset, so the sheet counts as cancelled, yet the new project stays selected: Change
  // is enabled and the process has moved into the new directory.
  EXPECT_EQ(c.summary.environment, "Clicking 'OK' will generate the file");
  EXPECT_TRUE(c.summary.changeEnabled);
  EXPECT_EQ(PLAT_GetCurrentDir(), dir);
}

TEST_F(ShellController, ADirectoryTwoLevelsDownIsCreated) {
  ProjectDirModel model{Path("a/b/c")};
  // Puts a file into "a" so that this level exists already and Ok has to make both b and c beneath
  // it.
  WriteFile(Path("a/.keep"), "");
  EXPECT_TRUE(model.Ok(ui));
  EXPECT_TRUE(PLAT_IsDirectory(Path("a/b/c")));
  // CreateDirectoryPath returns 1 when it made the directory and 0 when it was there already; a
  // trailing slash makes no difference.
  EXPECT_EQ(CreateDirectoryPath(Path("t/u/")), 1);
  EXPECT_TRUE(PLAT_IsDirectory(Path("t/u")));
  EXPECT_EQ(CreateDirectoryPath(Path("x/y")), 1);
  EXPECT_EQ(CreateDirectoryPath(Path("x/y")), 0); // exists already
  // A regular file stands where a parent directory would have to be, so creation must fail.
  // Exactly two messages at the end also show that the successful Ok above said nothing.
  WriteFile(Path("file"), "");
  ProjectDirModel blocked{Path("file/sub")};
  EXPECT_FALSE(blocked.Ok(ui));
  ProjectDirModel empty{""};
  EXPECT_FALSE(empty.Ok(ui));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Cannot create this directory.");
  EXPECT_EQ(ui.messages[1].text, "Please, set a Project Directory.");
}

TEST_F(ShellController, NewFromTheCurrentProjectCopiesItsFilesAndMovesGenpath) {
  std::string oldDir = Path("old"), newDir = Path("new");
  WriteFile(oldDir + "/project.ini", "[Project]\nProjectName=Old\n[TOOLS]\nLINKER=linker x.prm\n");
  WriteFile(oldDir + "/startup.cmd", "startup\n");
  // The first entry differs from the old directory only in the case of its last part. It must
  // still be recognised and replaced by the new directory, while the entry below the old
  // directory, "/lib", stays as it is.
  WriteFile(oldDir + "/default.env", "GENPATH=" + Path("OLD") + ";" + oldDir + "/lib\n");
  // WorkDir has to be set before ForCurrentProject is called, because that call finds the current
  // project through it.
  PRF_WriteString(Ini(), "WorkingDirectory", "WorkDir", oldDir.c_str());
  ShellConfig current = ShellConfig::ForCurrentProject();
  // fromCurrent is left alone here, so the model's default applies, which is to copy the current
  // project.
  dialogs.projectDir = [&](ProjectDirModel &m) {
    m.directory = newDir;
    return m.Ok(ui);
  };
  dialogs.sheet_ = [](CurrentConf &) { return false; };
  ConfigurationController c(current, ui, dialogs);
  c.New();
  EXPECT_EQ(ReadFile(newDir + "/startup.cmd"), "startup\n");
  // The old project has no reset.cmd, and copying must not invent one.
  EXPECT_FALSE(FileExists(newDir + "/reset.cmd"));
  EXPECT_EQ(c.config.projectDir, newDir);
  EXPECT_EQ(c.config.projectName, "Old");
  EXPECT_EQ(c.config.ToolCommand("LINKER"), "linker x.prm");
  // In memory each path entry ends with a carriage return and line feed; in default.env the same
  // list is joined by semicolons.
  EXPECT_EQ(c.config.paths[PATH_GEN], newDir + "\r\n" + oldDir + "/lib\r\n");
  EXPECT_THAT(ReadFile(newDir + "/default.env"),
              ::testing::HasSubstr("GENPATH=" + newDir + ";" + oldDir + "/lib\n"));
}

TEST_F(ShellController, ANewProjectInTheCurrentDirectoryKeepsItsFiles) {
  std::string dir = Path("same");
  WriteFile(dir + "/project.ini", "[Project]\nProjectName=Same\n");
  WriteFile(dir + "/reset.cmd", "reset\n");
  PRF_WriteString(Ini(), "WorkingDirectory", "WorkDir", dir.c_str());
  ShellConfig current = ShellConfig::ForCurrentProject();
  dialogs.projectDir = [&](ProjectDirModel &m) {
    // Source and target are the same directory, so a plain copy could empty the files it reads
    // from. The contents of reset.cmd and the project name must survive.
    m.directory = dir;
    return m.Ok(ui);
  };
  ConfigurationController c(current, ui, dialogs);
  c.New();
  EXPECT_EQ(ReadFile(dir + "/reset.cmd"), "reset\n");
  EXPECT_EQ(c.config.projectName, "Same");
  EXPECT_EQ(PRF_GetString(dir + "/project.ini", "Project", "ProjectName", "?"), "Same");
}

TEST_F(ShellController, OkRecordsTheDirectoryAndAsksBeforeWritingTheEnvironment) {
  std::string dir = Path("p");
  WriteFile(dir + "/project.ini",
            "[Project]\nProjectName=P\n[EDITOR]\nEDITOR_NAME=Codewright\nEDITOR_FILE=p.pjt\n");
  // Only the directory and the ini path are set, so the editor name expected in the summary has to
  // be read from project.ini.
  ShellConfig current;
  current.projectDir = dir;
  current.projectIni = dir + "/project.ini";
  ConfigurationController c(current, ui, dialogs);
  EXPECT_EQ(c.summary.environment, "doesn't exist");
  EXPECT_EQ(c.summary.editor, "Codewright");
  EXPECT_EQ(c.summary.enforce, "No");

  // The editor file is missing, so it is written without asking.
  dialogs.sheet_ = [](CurrentConf &sheet) {
    sheet.project.changed = true;
    sheet.project.name = "Renamed";
    return true;
  };
  c.Change();
  EXPECT_TRUE(c.environmentChanged);
  // The No refuses only the environment files and makes Ok return false. The editor file, WorkDir
  // and the recent projects are written all the same.
  ui.answers = {MSG_NO};
  EXPECT_FALSE(c.Ok());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "ENVIRONMENT");
  EXPECT_EQ(ui.messages[0].text,
            "Do you want to save the environment configuration ?\nFollowing files will be "
            "updated:\n" +
                dir + "/project.ini\n" + dir + "/default.env\n");
  EXPECT_TRUE(FileExists(dir + "/p.pjt"));
  EXPECT_EQ(PRF_GetString(Ini(), "WorkingDirectory", "WorkDir", "?"), dir);
  // The default "?" tells a missing key from an empty one: DefaultDir must be present and empty
  // while the directory is not enforced.
  EXPECT_EQ(PRF_GetString(Ini(), "Options", "DefaultDir", "?"), "");
  EXPECT_EQ(ReadRecentProjects(), std::vector<std::string>{dir});

  // A second sheet without changes keeps what the first one changed.
  dialogs.sheet_ = [](CurrentConf &) { return true; };
  c.Change();
  EXPECT_TRUE(c.environmentChanged);
  ui.answers = {MSG_YES};
  EXPECT_TRUE(c.Ok());
  EXPECT_EQ(PRF_GetString(dir + "/project.ini", "Project", "ProjectName", "?"), "Renamed");
  EXPECT_TRUE(FileExists(dir + "/default.env"));
  EXPECT_EQ(ui.messages.size(), 2u); // the existing editor file, unchanged, is not asked about
}

TEST_F(ShellController, AChangedToolOffersToRegenerateAnExistingEditorFile) {
  std::string dir = Path("p");
  WriteFile(dir + "/project.ini", "[EDITOR]\nEDITOR_NAME=Codewright\nEDITOR_FILE=p.pjt\n");
  WriteFile(dir + "/p.pjt", "kept\n");
  ShellConfig current;
  current.projectDir = dir;
  ConfigurationController c(current, ui, dialogs);
  dialogs.sheet_ = [this](CurrentConf &sheet) {
    sheet.tools.Add("LINKER", ui);
    return true;
  };
  c.Change();
  EXPECT_TRUE(c.editorFileChanged);
  // Answers are used in the order of the questions: No to the editor file, then Yes to the
  // environment. Refusing the editor file does not make Ok fail, and editorFileChanged stays set
  // because the file was not rewritten.
  ui.answers = {MSG_NO, MSG_YES};
  EXPECT_TRUE(c.Ok());
  EXPECT_EQ(ui.messages[0].caption, "EDITOR");
  EXPECT_EQ(ReadFile(dir + "/p.pjt"), "kept\n");
  EXPECT_TRUE(c.editorFileChanged);
}

TEST_F(ShellController, OpenLoadsTheChosenDirectoryAndEnforcedOkWritesDefaultDir) {
  std::string dir = Path("chosen");
  WriteFile(dir + "/project.ini",
            "[Project]\nProjectName=Chosen\n[EDITOR]\nEDITOR_NAME=WinEdit\nEDITOR_FILE=c.wpj\n");
  WriteFile(dir + "/default.env", "GENPATH=/g\n");
  ConfigurationController c(ShellConfig(), ui, dialogs);
  // No value means the directory choice was cancelled, which must leave the controller without a
  // project. The second choice ends in a slash, which must not reach projectDir.
  ui.directories = {std::nullopt};
  c.Open();
  EXPECT_EQ(c.config.projectDir, "");
  ui.directories = {dir + "/"};
  c.Open();
  EXPECT_EQ(c.config.projectDir, dir);
  EXPECT_EQ(c.summary.name, "Chosen");
  EXPECT_EQ(c.summary.environment, "DEFAULT.ENV");
  EXPECT_EQ(c.editorKind, EDITOR_WINEDIT);
  EXPECT_TRUE(FileExists(dir + "/c.wpj")); // WinEdit's files follow an opened project at once
  EXPECT_EQ(PLAT_GetCurrentDir(), dir);
  // Enforcing reverses the two keys: DefaultDir now holds the directory and WorkDir is empty.
  c.config.enforceProjectDir = 1;
  EXPECT_TRUE(c.Ok());
  EXPECT_EQ(PRF_GetString(Ini(), "Options", "DefaultDir", "?"), dir);
  EXPECT_EQ(PRF_GetString(Ini(), "WorkingDirectory", "WorkDir", "?"), "");
}

} // namespace
