// Files that the debugger reads and writes by itself in a folder that others may write to (sticky and open to
// all, as /tmp): another user's link planted at the name of the breakpoint file, of the station's settings or
// of a hook file leads nowhere. Nothing is read or written through it, nothing of what it names runs, and the
// session says which file and why. A hook is played only from a file on a disk, and only as the file that was
// judged when it was opened.
#include "tervalachain.h"

#include "platform/testsupport/users.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

using harness::WaitUntil;

class PlantedChain : public stationtest::TervalaChain {
protected:
  void SetUp() override {
    TervalaChain::SetUp();
    if (geteuid() != 0)
      GTEST_SKIP() << "another user's files are planted as uid 65534 with setpriv, which needs root";
    ASSERT_EQ(chmod(dir_.path().c_str(), 01777), 0);
    if (!AsStranger({"touch", dir_ / "probe"}))
      GTEST_SKIP() << "uid 65534 cannot write to " << dir_.path();
    fs::remove(dir_ / "probe");
  }

  // A command run by the other user.
  bool AsStranger(const std::vector<std::string> &command) {
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    args.insert(args.end(), command.begin(), command.end());
    return testsupport::RunProgram("/usr/bin/setpriv", args).status == 0;
  }
  // The other user's link at `name` in the folder, to `target`.
  void Plant(const std::string &target, const std::string &name) {
    fs::remove(dir_ / name);
    ASSERT_TRUE(AsStranger({"ln", "-s", target, dir_ / name})) << name;
  }
  // Why the session passes over a file of the other user's.
  static std::string TheirsWhy() {
    const passwd *nobody = getpwuid(65534);
    return std::string("it belongs to the user ") + (nobody ? nobody->pw_name : "?") +
           " (uid 65534), not to you";
  }
  // The folder open to all (sticky) or shared with the other user's group.
  void ShareFolder(bool sticky) {
    ASSERT_EQ(chmod(dir_.path().c_str(), sticky ? 01777 : 0775), 0);
    ASSERT_EQ(chown(dir_.path().c_str(), geteuid(), 65534), 0);
  }
  // What the session says of a link of the other user's at `path`.
  static std::string Refused(const std::string &path) {
    const passwd *nobody = getpwuid(65534);
    return path + ": it is a symbolic link of the user " + (nobody ? nobody->pw_name : "?") +
           " (uid 65534), not of you or root, and such a link is not followed\n";
  }

  std::string All(const testsupport::RunResult &run) { return run.out + run.err; }
  void ExpectIn(const testsupport::RunResult &run, const std::string &text) {
    EXPECT_NE(All(run).find(text), std::string::npos) << "missing: " << text << "\n--- in:\n" << All(run);
  }
  // Each of the user's files as it was, and each planted link still a link.
  void ExpectUntouched(const std::map<std::string, std::string> &files,
                       const std::vector<std::string> &links) {
    for (const auto &[path, text] : files)
      EXPECT_EQ(testsupport::ReadFile(path), text) << path;
    for (const std::string &name : links)
      EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
  }

  testsupport::TempDir home_{"home"}; // the user's own files, which the links name
};

// The breakpoint file and the station's settings store (tarsk.cfg) are read at LOAD and SET and written at
// the end: a link of another user's at either name, to a file of the user's, is neither read (its lines would
// be printed as errors) nor written (the file would be replaced by breakpoint lines).
TEST_F(PlantedChain, FilesTheDebuggerWritesByItselfAreReachedThroughNoLinkOfAnotherUser) {
  const std::string bashrc = home_ / "bashrc", settings = home_ / "settings";
  const std::string shell = "export PS1='mine'\n";
  testsupport::WriteFile(bashrc, shell);
  testsupport::WriteFile(settings, "the user's own\n");
  Plant(bashrc, "demo.bpt");
  Plant(settings, "tarsk.cfg");
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS main\nG\nWAIT 50 ;s\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  ExpectIn(run, "Breakpoint");
  // Both are passed over, and so not written either.
  std::string bptWhy = Refused(dir_ / "demo.bpt");
  bptWhy.pop_back();
  ExpectIn(run, "Breakpoints not taken from " + bptWhy + ". The debugger takes");
  ExpectIn(run, "Breakpoints not saved in " + bptWhy + "; the file stays as it is.");
  std::string linkWhy = Refused(dir_ / "tarsk.cfg");
  linkWhy.pop_back();
  ExpectIn(run, "Settings not taken from " + linkWhy + ". The debugger takes");
  ExpectIn(run, "Settings not saved in " + linkWhy + "; the file stays as it is.");
  EXPECT_EQ(All(run).find("PS1"), std::string::npos) << All(run);
  ExpectUntouched({{bashrc, shell}, {settings, "the user's own\n"}}, {"demo.bpt", "tarsk.cfg"});
  struct stat st {};
  ASSERT_EQ(stat(bashrc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A link of the other user's to a file of the user's put at the name of the breakpoint file after LOAD, where
// the other user's own file was (passed over at LOAD), or where there was none (judged as it is written): the
// file the link names stays as it was, and the session says that its breakpoints were not saved there.
TEST_F(PlantedChain, ABreakpointFileSwappedForALinkAfterLoadIsNotWrittenThrough) {
  const std::string bashrc = home_ / "bashrc", shell = "export PS1='mine'\n", bpt = dir_ / "demo.bpt";
  testsupport::WriteFile(bashrc, shell);
  const std::string theirs = TheirsWhy();
  std::string link = Refused(bpt);
  link.pop_back();
  for (bool theirsAtLoad : {true, false}) {
    SCOPED_TRACE(theirsAtLoad ? "their file at LOAD" : "no file at LOAD");
    for (const char *name : {"demo.bpt", "loaded.txt", "go.cmd"})
      fs::remove(dir_ / name);
    if (theirsAtLoad) {
      ASSERT_TRUE(AsStranger({"sh", "-c", "printf 'savebp on\\nBS &gone:x+0 P E;\\n' > " + bpt}));
    }
    // The session says when it has loaded, and waits until go.cmd (written after the swap) ends its loop.
    std::thread swapper([&] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!fs::exists(dir_ / "loaded.txt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(AsStranger({"rm", "-f", bpt}));
      EXPECT_TRUE(AsStranger({"ln", "-s", bashrc, bpt}));
      testsupport::WriteFile(dir_ / "go.cmd", "DEFINE go = 1\n");
    });
    auto run =
        Tervala("SET kobrin\nLOAD demo.abs\nBS main\nLF loaded.txt\nNOLF\nLOG ERRORS OFF\nDEFINE go = 0\n"
                "WHILE go == 0\nCF go.cmd\nWAIT 1\nENDWHILE\nLOG ERRORS ON\nEXIT\n");
    swapper.join();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(All(run).find("gone"), std::string::npos) << All(run);
    ExpectIn(run, "Breakpoints not saved in " + (theirsAtLoad ? bpt + ": " + theirs : link) +
                      "; the file stays as it is.");
    ExpectUntouched({{bashrc, shell}}, {"demo.bpt"});
  }
}

// A hook file runs only when its name and every link on the way are the user's or root's, and it lies on a
// disk: another user's link to a command file of the user's (which would run as it is the user's), or to
// /proc/<pid>/cmdline of a process of root's that the other user gave the arguments (root's, mode 0444),
// runs nothing; nor does the user's own link to such a file. A hook replaced while a file it plays runs
// stops there. The user's own hook file runs.
TEST_F(PlantedChain, HookFilesThroughAnotherUsersLinkOrOfProcRunNothing) {
  for (const char *name : {"startup", "startSOLVO", "start3C4"})
    fs::remove(dir_ / (std::string(name) + ".cmd"));
  auto slay = [&](const std::string &name) { return "SLAY " + (dir_ / (name + ".tvl")) + "\n"; };
  // Every hook is named with its folder, whether SET or LOAD plays it.
  auto shown = [&](const std::string &hook) { return dir_ / hook; };
  const char *hooks[] = {"startup.cmd", "reset.cmd", "preload.cmd", "postload.cmd"};
  for (const char *hook : hooks) {
    testsupport::WriteFile(home_ / hook, slay(std::string("pwned-") + hook));
    Plant(home_ / hook, hook);
  }
  testsupport::WriteFile(dir_ / "start3C4.cmd", slay("own"));
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  for (const char *hook : hooks) {
    ExpectIn(run, "Commands not run from " + Refused(shown(hook)));
    EXPECT_FALSE(fs::exists(dir_ / (std::string("pwned-") + hook + ".tvl"))) << hook;
  }
  EXPECT_TRUE(fs::exists(dir_ / "own.tvl")) << All(run);

  // The process's argument list is its cmdline file: lines of commands, for a link to pass as a command file.
  std::string command = "\n" + slay("pwned-proc");
  char *argv[] = {command.data(), const_cast<char *>("600"), nullptr};
  pid_t sleeper = 0;
  ASSERT_EQ(posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  const std::string cmdline = "/proc/" + std::to_string(sleeper) + "/cmdline";
  // The kernel lets the spawner go on before it has set out the new program's arguments.
  ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(cmdline).rfind(command, 0) == 0; }, 20000));
  for (const char *hook : hooks)
    fs::remove(dir_ / hook);
  Plant(cmdline, "startup.cmd");
  fs::create_symlink(cmdline, dir_ / "preload.cmd"); // the user's own
  // postload.cmd plays inner.cmd, which puts another file in its place (as a writer of the folder could).
  testsupport::WriteFile(dir_ / "postload.cmd", "CF inner.cmd\n" + slay("after"));
  testsupport::WriteFile(dir_ / "inner.cmd", "SLAY postload.cmd\n");
  run = Tervala("SET kobrin\nLOAD demo.abs\nEXIT\n");
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  EXPECT_FALSE(run.timedOut);
  ExpectIn(run, "Commands not run from " + Refused(shown("startup.cmd")));
  ExpectIn(run,
           "Commands not run from " + shown("preload.cmd") +
               ": not a stored file: it lies on the proc file system, whose files the kernel makes up as "
               "they are read\n");
  ExpectIn(run, "Commands not run from " + shown("postload.cmd") +
                    ": it was replaced while inner.cmd played; the rest of it does not run\n");
  for (const char *name : {"pwned-proc.tvl", "after.tvl"})
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

// The settings files of the working folder steer the session: a COMDEV in default.env or in the project file
// sends the program to the station it names. Another user's files are passed over, each said once with why,
// and the session goes to no station of theirs (here none is left: COMDEV is not set); the user's own files
// of the same text send it there; the user's own file that its group may write is passed over too.
TEST_F(PlantedChain, AnotherUsersSettingsFilesSteerNoSession) {
  harness::TcpSim theirs({"--modifier", "16", "--probe", "0x3C4", "--bp-opcode", "0"}); // a FENNICK
  const std::string comdev = "COMDEV=" + theirs.address + "\n";
  const std::string env = dir_ / "default.env", project = dir_ / "project.ini";
  auto write = [&](bool stranger, const std::string &path, const std::string &text) {
    fs::remove(path);
    if (stranger)
      ASSERT_TRUE(AsStranger({"sh", "-c", "printf '" + text + "' > " + path})) << path;
    else
      testsupport::WriteFile(path, text);
  };
  auto session = [&] { return Tervala("SET kobrin\nLOAD demo.abs\nEXIT\n", "", {{"COMDEV", std::nullopt}}); };
  auto notTaken = [](const std::string &path, const std::string &why) {
    return "Settings not taken from " + path + ": " + why +
           ". The debugger takes the settings of a file that it "
           "finds by itself only when the file is yours (or root's) and nobody else may write it (chmod "
           "go-w)\n";
  };
  const std::string theirsWhy = TheirsWhy();

  write(true, env, comdev);
  write(true, project, "[DEFAULTS]\nWindow0=command 0 0 100 30\n[Norvane Tarsk]\n" + comdev);
  auto run = session();
  EXPECT_FALSE(run.timedOut);
  for (const std::string &path : {env, project}) {
    const std::string line = notTaken(path, theirsWhy);
    ExpectIn(run, line);
    EXPECT_EQ(All(run).find(line), All(run).rfind(line)) << "said more than once: " << line;
  }
  ExpectIn(run, "COMDEV is not set");
  EXPECT_EQ(All(run).find("FENNICK ready"), std::string::npos) << All(run);

  // The same text in the user's own files.
  write(false, env, comdev);
  write(false, project, "[DEFAULTS]\nWindow0=command 0 0 100 30\n[Norvane Tarsk]\n" + comdev);
  for (const std::string &path : {env, project})
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  run = session();
  EXPECT_FALSE(run.timedOut);
  ExpectIn(run, "FENNICK ready");
  EXPECT_EQ(All(run).find("Settings not taken"), std::string::npos) << All(run);

  // The user's own, which a group that is not the user's own may write; the project file with no COMDEV of
  // its own.
  testsupport::WriteFile(project, "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  ASSERT_EQ(chmod(env.c_str(), 0664), 0);
  ASSERT_TRUE(testsupport::GiveSharedGroup(env));
  run = session();
  ExpectIn(run, notTaken(env, "its group may write it (mode 0664)"));
  ExpectIn(run, "COMDEV is not set");
  EXPECT_EQ(All(run).find("FENNICK ready"), std::string::npos) << All(run);
}

// A project file passed over is passed over for writing too: the user's own that such a group may write keeps
// what it holds, and the session says where its settings were not saved and why; so does another user's.
TEST_F(PlantedChain, ASettingsFilePassedOverIsNotWrittenOver) {
  const std::string project = dir_ / "project.ini";
  const std::string text = "[DEFAULTS]\nWindow0=command 0 0 100 30\n[Norvane Tarsk]\nBAUDRATE=9600\n";
  const std::string theirs = TheirsWhy();
  for (bool stranger : {false, true}) {
    SCOPED_TRACE(stranger ? "another user's" : "the user's own");
    fs::remove(project);
    testsupport::WriteFile(project, text);
    ASSERT_EQ(chmod(project.c_str(), stranger ? 0644 : 0664), 0);
    ASSERT_TRUE(stranger ? chown(project.c_str(), 65534, 65534) == 0 : testsupport::GiveSharedGroup(project));
    auto run = Tervala("SET kobrin\nLOAD demo.abs\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    const std::string why = stranger ? theirs : "its group may write it (mode 0664)";
    ExpectIn(run, "Settings not taken from " + project + ": " + why + ". ");
    ExpectIn(run,
             "Settings not saved in " + project + ": " + why +
                 "; the file stays as it is. The debugger writes no settings file whose settings it does "
                 "not take\n");
    EXPECT_EQ(testsupport::ReadFile(project), text);
    struct stat st {};
    ASSERT_EQ(stat(project.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, stranger ? 65534u : geteuid());
  }
}

// The station's settings store (tarsk.cfg) follows the rule of the settings files: another user's is passed
// over whole, said once, and never written back with its records as the user's own, in a folder open to all
// (sticky, where the user could not replace it anyway) or in a folder shared with a group, where its owner
// could then give it the name of a file that the next session plays (startup.cmd): it stays theirs, and plays
// not at all.
TEST_F(PlantedChain, AnotherUsersStationSettingsAreNeitherTakenNorWrittenBack) {
  // A store of the user's own, as a session writes it, with a record whose name holds a line of commands.
  auto run = Tervala("SET kobrin\nEXIT\n");
  ASSERT_TRUE(fs::is_regular_file(dir_ / "tarsk.cfg")) << All(run);
  const std::string store = testsupport::ReadFile(dir_ / "tarsk.cfg") + "\nSLAY " + (dir_ / "pwned.tvl") +
                            "\n" + std::string(1, '\0') + "\x80";
  const std::string cfg = dir_ / "tarsk.cfg";
  const std::string why = TheirsWhy();
  for (bool sticky : {true, false}) {
    SCOPED_TRACE(sticky ? "a folder open to all" : "a folder shared with a group");
    ShareFolder(sticky);
    if (HasFatalFailure())
      return;
    fs::remove(cfg);
    testsupport::WriteFile(dir_ / "theirs.cfg", store);
    ASSERT_TRUE(AsStranger({"cp", dir_ / "theirs.cfg", cfg}));
    run = Tervala("SET kobrin\nLOAD demo.abs\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    for (const std::string &line :
         {"Settings not taken from " + cfg + ": " + why + ". The debugger takes",
          "Settings not saved in " + cfg + ": " + why + "; the file stays as it is."}) {
      ExpectIn(run, line);
      EXPECT_EQ(All(run).find(line), All(run).rfind(line)) << "said more than once: " << line;
    }
    EXPECT_EQ(testsupport::ReadFile(cfg), store);
    struct stat st {};
    ASSERT_EQ(stat(cfg.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
  }
  // Its owner gives it the name of the start-up hook.
  fs::remove(dir_ / "startup.cmd");
  ASSERT_TRUE(AsStranger({"mv", cfg, dir_ / "startup.cmd"}));
  run = Tervala("SET kobrin\nEXIT\n");
  ExpectIn(run, "Commands not run from " + (dir_ / "startup.cmd") + ": " + why + "; nothing of it runs.");
  EXPECT_FALSE(fs::exists(dir_ / "pwned.tvl"));
}

// Another user's breakpoint file, with points, a command and `savebp off`, with set-id bits and write for
// all, in a folder open to all (sticky) and in a folder shared with a group: none of its lines reaches the
// session, which says once which file and why, as it says so of a settings file passed over; the session's
// own points are not saved there, which is said once too, and the file stays byte for byte as it was, its
// owner and mode too. Once it is gone, the user's saving is on as it was; the user's own file with set-id
// bits is written back without them.
TEST_F(PlantedChain, AnotherUsersBreakpointFileIsPassedOverWhole) {
  const std::string bpt = dir_ / "demo.bpt";
  const std::string planted =
      "savebp off\nBS main P E;cmd=\"SLAY " + (dir_ / "pwned.tvl") + "\" E;\nBS 0xC000 P E;\n";
  const std::string why = TheirsWhy();
  for (bool sticky : {true, false}) {
    SCOPED_TRACE(sticky ? "a folder open to all" : "a folder shared with a group");
    ShareFolder(sticky);
    if (HasFatalFailure())
      return;
    fs::remove(bpt);
    testsupport::WriteFile(dir_ / "theirs.bpt", planted);
    ASSERT_TRUE(AsStranger({"cp", dir_ / "theirs.bpt", bpt}));
    ASSERT_TRUE(AsStranger({"chmod", "6777", bpt}));
    auto run = Tervala("SET kobrin\nLOAD demo.abs\nBD\nBS Wait\nG\nWAIT 50 ;s\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << All(run);
    EXPECT_EQ(All(run).find("Warning: Breakpoints"), std::string::npos) << All(run);
    for (const std::string &line :
         {"Breakpoints not taken from " + bpt + ": " + why +
              ". The debugger takes the breakpoints of a file that it finds by itself only when the file is "
              "yours (or root's) and nobody else may write it (chmod go-w)\n",
          "Breakpoints not saved in " + bpt + ": " + why +
              "; the file stays as it is. The debugger writes no breakpoint file whose breakpoints it does "
              "not take\n"}) {
      ExpectIn(run, line);
      EXPECT_EQ(All(run).find(line), All(run).rfind(line)) << "said more than once: " << line;
    }
    // BD lists none of its points: the program stops at the user's own.
    ExpectIn(run, "!BD\n!BS Wait\n");
    ExpectIn(run, "Breakpoint");
    EXPECT_FALSE(fs::exists(dir_ / "pwned.tvl"));
    EXPECT_EQ(testsupport::ReadFile(bpt), planted);
    struct stat st {};
    ASSERT_EQ(stat(bpt.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 06777u);
  }
  ASSERT_TRUE(AsStranger({"rm", bpt}));
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS Wait\nEXIT\n");
  EXPECT_EQ(run.status, 0) << All(run);
  const std::string written = testsupport::ReadFile(bpt);
  EXPECT_EQ(written.rfind("savebp on\nBS &", 0), 0u) << written;
  EXPECT_NE(written.find(":Wait+0 P E;"), std::string::npos) << written;
  struct stat st {};
  ASSERT_EQ(stat(bpt.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(chmod(bpt.c_str(), 06755), 0);
  run = Tervala("SET kobrin\nLOAD demo.abs\nBS main\nEXIT\n");
  EXPECT_EQ(run.status, 0) << All(run);
  EXPECT_NE(testsupport::ReadFile(bpt).find(":main+0 P E;"), std::string::npos);
  ASSERT_EQ(stat(bpt.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A user who makes files with umask 002 and has a group of their own name (uid and gid made for the test), in
// a fresh folder of theirs: what the debugger makes there is theirs by every rule it applies later (made
// without write for the group), so that a second session takes all of it again; and their files that their
// own group may write are theirs too. Nothing is passed over, and every session ends well.
class PrivateGroupChain : public stationtest::TervalaChain {
protected:
  void SetUp() override {
    TervalaChain::SetUp();
    if (geteuid() != 0)
      GTEST_SKIP() << "a user of the test's own is made with useradd, which needs root";
    user_ = std::make_unique<testsupport::TestUser>("tvug" + std::to_string(getpid()));
    if (!user_->Made())
      GTEST_SKIP() << user_->Why();
    // A fresh folder: nothing of the debugger's own files yet (with the windows of the layout that a session
    // without a project opens), and all of it the user's.
    fs::remove(dir_ / "project.ini");
    for (const char *name :
         {"source.wnd", "assembly.wnd", "procedur.wnd", "register.wnd", "memory.wnd", "data.wnd"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    ASSERT_EQ(chmod((dir_ / "run").c_str(), 0700), 0);
    ASSERT_EQ(chown(dir_.path().c_str(), user_->Uid(), user_->Gid()), 0);
    for (const auto &entry : fs::recursive_directory_iterator(dir_.path()))
      ASSERT_EQ(lchown(entry.path().c_str(), user_->Uid(), user_->Gid()), 0) << entry.path();
  }

  // The script played by the user, with umask 002.
  testsupport::RunResult AsTheUser(const std::string &script) {
    harness::TcpSim sim({"--modifier", modifier_, "--probe", probe_, "--bp-opcode", "0"});
    testsupport::WriteFile(dir_ / "session.cmd", script);
    testsupport::RunOptions options = StationOptions(sim.address);
    options.env["HOME"] = dir_.path();
    // The debugger's library from the folder: the build's own may lie where only its owner may go.
    options.env["LD_LIBRARY_PATH"] = dir_.path();
    return testsupport::RunProgram("/usr/bin/setpriv",
                                   {"--reuid=" + std::to_string(user_->Uid()),
                                    "--regid=" + std::to_string(user_->Gid()), "--init-groups", "/bin/sh",
                                    "-c", "umask 002 && exec \"$0\" \"$@\"", dir_ / "tervala", "-C",
                                    dir_ / "session.cmd"},
                                   options);
  }

  std::unique_ptr<testsupport::TestUser> user_;
};

TEST_F(PrivateGroupChain, AUserWithUmask002RunsCleanInAFreshFolder) {
  const std::string script = "SET kobrin\nLOAD demo.abs\nBS main\nG\nWAIT 50 ;s\nEXIT\n";
  const char *made[] = {"project.ini", "tarsk.cfg", "demo.bpt"};
  auto clean = [](const testsupport::RunResult &run) {
    const std::string all = run.out + run.err;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << all;
    EXPECT_NE(all.find("Breakpoint"), std::string::npos) << all;
    for (const char *passedOver : {"Settings not", "Commands not run", "Could not read", "Could not write"})
      EXPECT_EQ(all.find(passedOver), std::string::npos) << all;
  };
  for (int session = 1; session <= 2; ++session) {
    SCOPED_TRACE(session);
    clean(AsTheUser(script));
    for (const char *name : made) {
      struct stat st {};
      ASSERT_EQ(stat((dir_ / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_uid, user_->Uid()) << name;
      EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
    }
  }
  // Their own files that their own group may write, a default.env too, are theirs as well: the breakpoint's
  // command runs.
  testsupport::WriteFile(dir_ / "default.env", "BPTFILE=ON\n");
  ASSERT_EQ(chown((dir_ / "default.env").c_str(), user_->Uid(), user_->Gid()), 0);
  const std::string bpt = testsupport::ReadFile(dir_ / "demo.bpt");
  testsupport::WriteFile(dir_ / "demo.bpt", bpt.substr(0, bpt.find(";cdSz")) + ";cmd=\"LF ran.txt ;A\" E;\n");
  for (const char *name : {"project.ini", "tarsk.cfg", "demo.bpt", "default.env"})
    ASSERT_EQ(chmod((dir_ / name).c_str(), 0664), 0) << name;
  clean(AsTheUser("SET kobrin\nLOAD demo.abs\nG\nWAIT 50 ;s\nEXIT\n"));
  EXPECT_TRUE(fs::exists(dir_ / "ran.txt"));
}

} // namespace
