// How a tool program starts: with a command line it runs without loading Qt or the window component; without
// one it opens its window; the linker's -ViewHidden run shows nothing at all.
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "e2e.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class WindowStart : public ToolRun {
protected:
  // The libraries the dynamic loader reported loading, from its trace on standard error.
  testsupport::RunResult Traced(const std::vector<std::string> &args) {
    auto o = Options();
    o.env["LD_DEBUG"] = "files";
    // A Qt start would fail on this platform name.
    o.env["QT_QPA_PLATFORM"] = "no-such-platform";
    return Run(args, o);
  }
};

TEST_F(WindowStart, ABatchRunLoadsNeitherQtNorTheWindowComponent) {
  Write("t.src", "error 1 1002\n");
  auto r = Traced({"t.src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR A1002: Test error"));
  ASSERT_THAT(r.err, HasSubstr("file=")); // the trace is there
  EXPECT_THAT(r.err, Not(HasSubstr("libQt6")));
  EXPECT_THAT(r.err, Not(HasSubstr("libccppwindow")));
}

class HiddenLinkerRun : public WindowStart {
protected:
  std::string Program() const override { return "testlinktool"; }
};

TEST_F(HiddenLinkerRun, ViewHiddenWithAFileRunsWithoutAWindowAndEndsWithTheResult) {
  Write("t.prm", "error 1 1002\n");
  auto r = Traced({"-ViewHidden", "t.prm"});
  EXPECT_EQ(r.status, 1);
  // Its output stays collected and is never shown; the messages go to the error file.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Read("EDOUT"), dir.path() + "/t.prm(1): ERROR L1002: Test error\n"
                                        "ERROR *** 1 error(s), 0 warning(s), 0 information message(s) ***\n"
                                        "ERROR *** Error occured while processing! ***\n");
  EXPECT_THAT(r.err, Not(HasSubstr("libQt6")));
  EXPECT_THAT(r.err, Not(HasSubstr("libccppwindow")));
  Write("ok.prm", "info 1 1000\n");
  EXPECT_EQ(Run({"-ViewHidden", "ok.prm"}).status, 0);
}

TEST_F(HiddenLinkerRun, ABatchRunWithoutViewShowsItsLog) {
  Write("t.prm", "info 1 1000\n");
  auto r = Run({"-ViewMax", "t.prm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Commmand Line '-ViewMax t.prm '"));
}

TEST_F(HiddenLinkerRun, ABadOptionIsNamedWithItsSource) {
  Write("t.prm", "info 1 1000\n");
  auto r = Run({"-Xyz", "t.prm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error during scanning of option \"-Xyz\" from Command Line Options"));
}

TEST_F(HiddenLinkerRun, TheVersionLinesComeOnce) {
  auto r = Run({"-V"});
  EXPECT_THAT(r.out, HasSubstr("User Interface Module, V-2.0.18, Date Nov 30 1998\n"));
  EXPECT_EQ(r.out.find("Common Module"), r.out.rfind("Common Module"));
}

// Without a display and a command line a tool does not wait in a window nobody sees: it says how to run it
// and ends with status 2, the real programs as the test kernels.
TEST_F(WindowStart, WithoutADisplayTheToolsSaySoAndExit) {
  auto o = Options();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    o.env[name] = std::nullopt;
  o.timeLimitSeconds = 30;
  for (std::string program :
       {std::string(TOOLSET_TEST_DIR) + "/testtool", std::string(TOOLSET_BIN_DIR) + "/acorla",
        std::string(TOOLSET_BIN_DIR) + "/linker"}) {
    if (!testsupport::FileExists(program))
      continue;
    auto r = testsupport::RunProgram(program, {}, o);
    ASSERT_FALSE(r.timedOut) << program;
    EXPECT_EQ(r.status, 2) << program;
    std::string name = program.substr(program.rfind('/') + 1);
    EXPECT_THAT(r.err, HasSubstr(name + ": no display to open the window on")) << r.err;
    EXPECT_THAT(r.err, HasSubstr(name + " [options] file ...")) << r.err;
    EXPECT_THAT(r.err, HasSubstr("'" + name + " -H' lists the options")) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Starts a program without waiting for it.
pid_t Spawn(const std::string &program, const testsupport::RunOptions &o) {
  std::vector<std::string> envStrings;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!o.env.count(name))
      envStrings.push_back(entry);
  }
  for (const auto &[name, value] : o.env)
    if (value)
      envStrings.push_back(name + "=" + *value);
  std::vector<char *> envp;
  for (auto &s : envStrings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = program;
  char *argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether the process maps every library named, within half a minute; false when it ended before.
bool Maps(pid_t pid, const std::vector<std::string> &names) {
  for (int i = 0; i < 1200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return false;
    std::string maps = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps");
    bool all = true;
    for (const std::string &name : names)
      all = all && maps.find(name) != std::string::npos;
    if (all)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// The test programs and the delivered ones load the component from their own folder.
TEST_F(WindowStart, WithoutACommandLineTheToolsOpenTheirWindow) {
  for (std::string program :
       {std::string(TOOLSET_TEST_DIR) + "/testtool", std::string(TOOLSET_TEST_DIR) + "/testlinktool",
        std::string(TOOLSET_BIN_DIR) + "/acorla", std::string(TOOLSET_BIN_DIR) + "/linker"}) {
    auto o = Options();
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    pid_t pid = Spawn(program, o);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(Maps(pid, {"libccppwindow.so", "libQt6Widgets"})) << program;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// A program copied away from its window component says what it misses when asked for its window, and still
// runs a command line.
TEST_F(WindowStart, AProgramWithoutItsWindowComponentSaysSo) {
  std::string alone = dir / "alone";
  testsupport::WriteFile(alone + "/acorla", testsupport::ReadFile(std::string(TOOLSET_BIN_DIR) + "/acorla"));
  chmod((alone + "/acorla").c_str(), 0755);
  auto o = Options();
  o.env["QT_QPA_PLATFORM"] = "offscreen";
  o.timeLimitSeconds = 30;
  auto r = testsupport::RunProgram(alone + "/acorla", {}, o);
  ASSERT_FALSE(r.timedOut);
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.out + r.err, HasSubstr("Can not load the window component '" + alone + "/libccppwindow.so'"));
  Write("alone/one.asm", " NOP\n");
  o.cwd = alone;
  auto batch = testsupport::RunProgram(alone + "/acorla", {"-F2", "one.asm"}, o);
  EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
  EXPECT_TRUE(testsupport::FileExists(alone + "/one.o"));
}

} // namespace
