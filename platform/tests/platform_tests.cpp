// The INI library, fixed-name lookup, string tables and directory listing.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/safefile.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"
#include "platform/testsupport/users.h"

namespace {

class Profile : public ::testing::Test {
protected:
  testsupport::TempDir dir{"prf"};
  std::string file = dir / "x.ini";
};

// The same answers from a file read at every call and from one read once (its lines split once).
TEST_F(Profile, ReadsCaseBlindWithQuotesStrippedAndBothLineEnds) {
  testsupport::WriteFile(file, "; comment\r\n[Options]\r\nName = \"quoted value\" \r\nSingle='x'\nNum=42abc\n"
                               "\t[ Empty ]\t\nName=empty\n\nName=second\n[Other]\nName=other\nkey only\n"
                               "[options]\nLater=1\n");
  for (bool once : {false, true}) {
    SCOPED_TRACE(once ? "read once" : "read at every call");
    std::optional<PRF_ReadOnce> keep;
    if (once)
      keep.emplace();
    EXPECT_EQ(PRF_GetString(file, "OPTIONS", "name", "d"), "quoted value");
    EXPECT_EQ(PRF_GetString(file, "options", "SINGLE", "d"), "x");
    // A blank line ends no section; the first of two equal keys counts.
    EXPECT_EQ(PRF_GetString(file, "empty", "name", "d"), "empty");
    EXPECT_EQ(PRF_GetString(file, "Other", "Name", "d"), "other");
    EXPECT_EQ(PRF_GetString(file, "Other", "key only", "d"), "d");
    EXPECT_EQ(PRF_GetString(file, "Options", "Missing", "d"), "d");
    // Only the first section of a name is read.
    EXPECT_EQ(PRF_GetString(file, "Options", "Later", "d"), "d");
    EXPECT_EQ(PRF_GetString(file, "None", "Name", "d"), "d");
    EXPECT_EQ(PRF_GetString(dir / "none.ini", "Options", "Name", "d"), "d");
    EXPECT_EQ(PRF_GetInt(file, "Options", "Num", 7), 42);
    EXPECT_EQ(PRF_GetInt(file, "Options", "Name", 7), 7);
    EXPECT_EQ(PRF_GetSections(file), (std::vector<std::string>{"Options", "Empty", "Other", "options"}));
    EXPECT_EQ(PRF_GetKeys(file, "options"), (std::vector<std::string>{"Name", "Single", "Num"}));
  }
}

TEST_F(Profile, OnePairOfEnclosingQuotesGoes) {
  testsupport::WriteFile(file, "[A]\nInner=\"a\" and \"b\"\nOne='\nMixed=\"x'\n");
  for (bool once : {false, true}) {
    std::optional<PRF_ReadOnce> keep;
    if (once)
      keep.emplace();
    EXPECT_EQ(PRF_GetString(file, "A", "Inner", "d"), "a\" and \"b");
    EXPECT_EQ(PRF_GetString(file, "A", "One", "d"), "'");
    EXPECT_EQ(PRF_GetString(file, "A", "Mixed", "d"), "\"x'");
  }
}

TEST_F(Profile, WritesReplacesAndDeletes) {
  EXPECT_TRUE(PRF_WriteString(file, "A", "k1", "v1"));
  EXPECT_TRUE(PRF_WriteString(file, "B", "k", "b"));
  EXPECT_TRUE(PRF_WriteString(file, "a", "K2", "v2"));
  EXPECT_TRUE(PRF_WriteString(file, "A", "K1", "new"));
  EXPECT_TRUE(PRF_WriteInt(file, "B", "n", -3));
  EXPECT_EQ(testsupport::ReadFile(file), "[A]\nk1=new\nK2=v2\n[B]\nk=b\nn=-3\n");
  EXPECT_TRUE(PRF_WriteString(file, "A", "k2", nullptr));
  EXPECT_EQ(PRF_GetString(file, "A", "K2", "gone"), "gone");
  EXPECT_TRUE(PRF_WriteString(file, "b", nullptr, nullptr));
  EXPECT_EQ(testsupport::ReadFile(file), "[A]\nk1=new\n");
}

// Programs that end at the same time each write the profile: every reader and the file at the end find whole
// texts, never one cut short or two mixed; a linked profile stays linked, and a file keeps its mode.
TEST_F(Profile, WritersAtTheSameTimeLeaveWholeTexts) {
  constexpr int kWriters = 4, kRounds = 150;
  std::string real = dir / "real.ini";
  testsupport::WriteFile(real, "[Start]\nk=v\n");
  chmod(real.c_str(), 0640);
  ASSERT_EQ(symlink(real.c_str(), file.c_str()), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each writer rewrites its own section with a long value, so that an interleaving shows.
      std::string section = "Writer" + std::to_string(w);
      for (int i = 0; i < kRounds; ++i)
        PRF_WriteString(file, section.c_str(), "Value", std::string(500 + i, static_cast<char>('a' + w)).c_str());
      _exit(0);
    }
    writers.push_back(pid);
  }
  auto wellFormed = [](const std::string &text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line == "[Start]" || line == "k=v" || (line.size() == 9 && line.rfind("[Writer", 0) == 0))
        continue;
      if (line.rfind("Value=", 0) != 0 || line.size() < 506)
        return false;
      std::string value = line.substr(6);
      if (value.find_first_not_of(value[0]) != std::string::npos)
        return false;
    }
    return !text.empty() && text.back() == '\n';
  };
  int reads = 0;
  bool allWhole = true;
  for (;;) {
    bool running = false;
    for (pid_t pid : writers)
      running = running || waitpid(pid, nullptr, WNOHANG) == 0;
    std::string text = testsupport::ReadFile(file);
    allWhole = allWhole && wellFormed(text);
    ++reads;
    if (!running)
      break;
  }
  for (pid_t pid : writers)
    waitpid(pid, nullptr, 0);
  EXPECT_TRUE(allWhole) << "after " << reads << " reads";
  EXPECT_TRUE(wellFormed(testsupport::ReadFile(file))) << testsupport::ReadFile(file);
  EXPECT_EQ(PRF_GetString(file, "Start", "k", "d"), "v");
  struct stat st {};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing is left beside it.
  EXPECT_EQ(PLAT_ListDirectory(dir.path()).size(), 2u);
}

// Inside a read-once scope a file is read at its first use; the module's own writes are seen at once, a
// change made behind its back only after the scope.
TEST_F(Profile, ReadOnceKeepsTheFileAndSeesItsOwnWrites) {
  testsupport::WriteFile(file, "[A]\nk=1\n");
  {
    PRF_ReadOnce once;
    EXPECT_EQ(PRF_GetString(file, "A", "k", "d"), "1");
    testsupport::WriteFile(file, "[A]\nk=2\n");
    EXPECT_EQ(PRF_GetString(file, "A", "k", "d"), "1");
    EXPECT_TRUE(PRF_WriteString(file, "A", "j", "3"));
    EXPECT_EQ(PRF_GetString(file, "A", "j", "d"), "3");
    EXPECT_EQ(testsupport::ReadFile(file), "[A]\nk=1\nj=3\n");
    EXPECT_EQ(PRF_GetString(dir / "none.ini", "A", "k", "d"), "d");
    testsupport::WriteFile(dir / "none.ini", "[A]\nk=4\n");
    EXPECT_EQ(PRF_GetString(dir / "none.ini", "A", "k", "d"), "d");
  }
  testsupport::WriteFile(file, "[A]\nk=5\n");
  EXPECT_EQ(PRF_GetString(file, "A", "k", "d"), "5");
  EXPECT_EQ(PRF_GetString(dir / "none.ini", "A", "k", "d"), "4");
}

// Readers take plain files only, without blocking on a FIFO or reading a device without end.
TEST(SafeFiles, ReadersTakeOnlyPlainFilesOfASaneSize) {
  testsupport::TempDir dir{"safe"};
  testsupport::WriteFile(dir / "plain", "text");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string path;
    int64_t limit;
    bool ok;
    const char *reason;
  } cases[] = {
      {dir / "plain", kPlatMaxReadSize, true, ""},
      {dir / "plain", 3, false, "too large (4 bytes)"},
      {dir / "fifo", kPlatMaxReadSize, false, "not a regular file (a FIFO)"},
      {dir / "zero", kPlatMaxReadSize, false, "not a regular file (a character device)"},
      {dir / "folder", kPlatMaxReadSize, false, "Is a directory"},
      {dir / "missing", kPlatMaxReadSize, false, "No such file or directory"},
  };
  for (const Case &c : cases) {
    std::string text, reason;
    EXPECT_EQ(PLAT_ReadWholeFile(c.path, text, &reason, c.limit), c.ok) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
    EXPECT_EQ(text, c.ok ? "text" : "") << c.path;
  }
  // A profile that is a FIFO reads as missing, and is never replaced by a write.
  EXPECT_EQ(PRF_GetString(dir / "fifo", "S", "k", "none"), "none");
  std::string reason;
  EXPECT_FALSE(PRF_WriteString(dir / "fifo", "S", "k", "v", &reason));
  EXPECT_EQ(reason, "not a regular file (a FIFO)");
}

// A write replaces the file only when the whole text is written: on a full disk the old text stays and no
// file is left beside it; through a link the file it names is replaced and the link stays.
TEST(SafeFiles, AWriteReplacesWholeOrNotAtAll) {
  testsupport::TempDir dir{"safe"};
  testsupport::WriteFile(dir / "real.ini", "[S]\nk=old\n");
  std::filesystem::create_symlink("real.ini", dir / "link.ini");
  EXPECT_TRUE(PRF_WriteString(dir / "link.ini", "S", "k", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(testsupport::ReadFile(dir / "real.ini"), "[S]\nk=new\n");

  std::string small = dir / "small";
  testsupport::SmallDisk disk(small);
  if (!disk.Mounted())
    GTEST_SKIP() << "no small file system can be mounted here: " << disk.Why();
  const std::string old = "[S]\nk=old\n[Tail]\nkept=whole\n";
  testsupport::WriteFile(small + "/x.ini", old);
  disk.Fill();
  std::string reason;
  EXPECT_FALSE(PRF_WriteString(small + "/x.ini", "S", "k", std::string(5000, 'n').c_str(), &reason));
  EXPECT_EQ(reason, "No space left on device");
  EXPECT_EQ(testsupport::ReadFile(small + "/x.ini"), old);
  PLAT_FileReplacer writer;
  ASSERT_TRUE(writer.Open(small + "/x.ini", &reason)) << reason;
  std::string big(100000, 'b');
  std::fwrite(big.data(), 1, big.size(), writer.Stream());
  EXPECT_FALSE(writer.Commit(&reason));
  EXPECT_EQ(reason, "No space left on device");
  EXPECT_EQ(testsupport::ReadFile(small + "/x.ini"), old);
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(small))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "x.ini"}));
}

// A file that the program names by itself is reached through no symbolic link of another user's, at its own
// name or on its way, and none is followed that stands at its name when the new text is put in place;
// links of the user's (or root's) lead on as the kernel's would. It is read only from a file on a disk, and
// its mode is set on the new file. What the user names goes where its links lead.
TEST(SafeFiles, AFileTheProgramNamesIsReachedThroughNoLinkOfAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "links of another user are made with lchown, which needs root";
  testsupport::TempDir dir{"named"}, home{"home"};
  const std::string victim = home / "bashrc";
  auto plant = [](const std::string &target, const std::string &link, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
  };
  plant(victim, dir / "stranger", 65534);
  plant(home.path(), dir / "shared", 65534);
  plant(victim, dir / "own", 0);
  plant("made", dir / "dangling", 0);
  plant("/proc/version", dir / "kernel", 0);
  std::filesystem::create_directory(dir / "sub");
  const passwd *nobody = getpwuid(65534);
  const std::string refused = std::string(" is a symbolic link of the user ") +
                              (nobody ? nobody->pw_name : "?") +
                              " (uid 65534), not of you or root, and such a link is not followed";
  struct Case {
    std::string path;
    const char *readReason;  // empty: the victim's text is read
    const char *writeReason; // empty: written
    std::string written;     // where the text then lands
  } cases[] = {
      {dir / "stranger", "it", "it", ""},
      {dir / "shared/bashrc", "shared", "shared", ""},
      {dir / "own", "", "", victim},
      {dir / "sub/../own", "", "", victim},
      {dir / "dangling", "No such file or directory", "", dir / "made"},
      {dir / "kernel",
       "not a stored file: it lies on the proc file system, whose files the kernel makes up as "
       "they are read",
       nullptr, ""},
  };
  auto reasonOf = [&](const char *expected) {
    std::string text = expected;
    return text == "it" ? "it" + refused : text == "shared" ? dir / "shared" + refused : text;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    testsupport::WriteFile(victim, "mine\n");
    std::string text, reason;
    bool read = PLAT_ReadWholeFile(c.path, text, &reason, kPlatMaxReadSize, nullptr, PLAT_NamedBy::kProgram);
    EXPECT_EQ(read, !*c.readReason);
    EXPECT_EQ(read ? text : reason, read ? "mine\n" : reasonOf(c.readReason));
    if (!c.writeReason)
      continue;
    reason.clear();
    bool written = PLAT_WriteWholeFile(c.path, "new\n", &reason, PLAT_NamedBy::kProgram);
    EXPECT_EQ(written, !*c.writeReason);
    EXPECT_EQ(reason, written ? "" : reasonOf(c.writeReason));
    EXPECT_EQ(testsupport::ReadFile(victim), c.written == victim ? "new\n" : "mine\n");
    if (!c.written.empty()) {
      EXPECT_EQ(testsupport::ReadFile(c.written), "new\n");
    }
  }
  for (const char *link : {"stranger", "shared", "own", "dangling"})
    EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link;
  // The user's own choice: a link is followed, a file of /proc read.
  std::string text;
  EXPECT_TRUE(PLAT_WriteWholeFile(dir / "stranger", "named\n"));
  EXPECT_EQ(testsupport::ReadFile(victim), "named\n");
  EXPECT_TRUE(PLAT_ReadWholeFile(dir / "kernel", text));
  EXPECT_EQ(text.rfind("Linux", 0), 0u) << text;

  // A plain file when the writer begins, a link of another user's when the text is put in place: the text
  // takes the name, and the file the link named stays as it was.
  const std::string bpt = dir / "demo.bpt";
  testsupport::WriteFile(bpt, "old\n");
  ASSERT_EQ(chmod(bpt.c_str(), 0666), 0);
  PLAT_FileReplacer writer;
  std::string reason;
  ASSERT_TRUE(writer.Open(bpt, &reason, PLAT_NamedBy::kProgram, S_IWGRP | S_IWOTH)) << reason;
  std::fputs("savebp on\n", writer.Stream());
  std::filesystem::remove(bpt);
  plant(victim, bpt, 65534);
  EXPECT_TRUE(writer.Commit(&reason)) << reason;
  EXPECT_EQ(testsupport::ReadFile(victim), "named\n");
  struct stat st {};
  ASSERT_EQ(lstat(bpt.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u); // the old file's mode, nobody else may write it
  EXPECT_EQ(testsupport::ReadFile(bpt), "savebp on\n");
  // A new file too, whatever the umask lets through.
  mode_t mask = umask(0);
  EXPECT_TRUE(
      PLAT_WriteWholeFile(dir / "fresh.bpt", "x", nullptr, PLAT_NamedBy::kProgram, S_IWGRP | S_IWOTH));
  umask(mask);
  ASSERT_EQ(stat((dir / "fresh.bpt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A name that the program walks by itself is walked as the kernel resolves it, a "/" at its end (or at the
// end of a link on the way) included: such a name is a folder's, and no file is made in its place. Each
// refusal is the kernel's own for the same name, for reading and for writing.
TEST(SafeFiles, ANameEndingInASlashIsAFoldersAsTheKernelHasIt) {
  testsupport::TempDir dir{"slash"};
  testsupport::WriteFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "folder");
  for (auto [target, link] : {std::pair{"made/", "toMissingFolder"},
                              {"file/", "toFileAsFolder"},
                              {"again", "toMissing"},
                              {"toMissing/", "throughALink"},
                              {"made/.", "toDot"}})
    ASSERT_EQ(symlink(target, (dir / link).c_str()), 0);
  const std::string names[] = {"toMissingFolder", "missing/",     "missing/.",  "toFileAsFolder", "file/",
                               "file/.",          "throughALink", "toMissing/", "toDot"};
  auto listing = [&] {
    std::vector<std::string> entries;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
      entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const std::vector<std::string> before = listing();
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    // The kernel's answers (each of these names fails, and makes nothing).
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_LT(fd, 0);
    const std::string kernelRead = strerror(errno);
    fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_LT(fd, 0);
    const std::string kernelWrite = strerror(errno);
    for (PLAT_NamedBy by : {PLAT_NamedBy::kProgram, PLAT_NamedBy::kSettings}) {
      std::string text, reason;
      EXPECT_FALSE(PLAT_ReadWholeFile(path, text, &reason, kPlatMaxReadSize, nullptr, by));
      EXPECT_EQ(reason, kernelRead);
      reason.clear();
      EXPECT_FALSE(PLAT_WriteWholeFile(path, "savebp on\n", &reason, by));
      EXPECT_EQ(reason, kernelWrite);
      EXPECT_EQ(PLAT_ReadSettingsFile(path).state,
                kernelRead == strerror(ENOENT) ? PLAT_SettingsFile::kAbsent : PLAT_SettingsFile::kUnreadable);
    }
  }
  EXPECT_EQ(listing(), before);
}

// A file that the program writes never takes set-id bits from the file it replaces, nor the write bits that
// another user gave its group and others; one that the program makes by itself is the user's alone to write,
// whatever the umask (the user's own names get what the umask leaves). A settings file whose settings are not
// taken is not replaced.
TEST(SafeFiles, AWrittenFileTakesNoSetIdBitsNorAnotherUsersWriteBits) {
  testsupport::TempDir dir{"modes"};
  struct Case {
    const char *what;
    bool exists, another;
    mode_t old;
    PLAT_NamedBy by;
    mode_t written;
  } cases[] = {
      {"the user's own, set-id", true, false, 06775, PLAT_NamedBy::kUser, 0775},
      {"the user's own, set-id, found by itself", true, false, 06775, PLAT_NamedBy::kProgram, 0775},
      {"another's, set-id, writable by all", true, true, 06777, PLAT_NamedBy::kProgram, 0755},
      {"another's, named by the user", true, true, 06777, PLAT_NamedBy::kUser, 0755},
      {"a new one the user names", false, false, 0, PLAT_NamedBy::kUser, 0664},
      {"a new one the program names", false, false, 0, PLAT_NamedBy::kProgram, 0644},
      {"a new settings file", false, false, 0, PLAT_NamedBy::kSettings, 0644},
  };
  const mode_t mask = umask(002);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.another && geteuid() != 0) {
      std::cout << "[ SKIPPED  ] a file of another user is made with chown, which needs root\n";
      continue;
    }
    const std::string path = dir / "file";
    std::filesystem::remove(path);
    if (c.exists) {
      testsupport::WriteFile(path, "old\n");
      if (c.another) {
        ASSERT_EQ(chown(path.c_str(), testsupport::kStranger, testsupport::kStranger), 0);
      }
      ASSERT_EQ(chmod(path.c_str(), c.old), 0);
    }
    std::string reason;
    EXPECT_TRUE(PLAT_WriteWholeFile(path, "new\n", &reason, c.by)) << reason;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.written);
    EXPECT_EQ(st.st_uid, geteuid());
  }
  umask(mask);

  // Another user's settings file, and the user's own that its group may write (a group not the user's own):
  // neither is replaced nor written over in place, and the reason says why.
  if (geteuid() != 0)
    GTEST_SKIP() << "files of another user and group are made with chown, which needs root";
  const passwd *nobody = getpwuid(testsupport::kStranger);
  const std::string theirs =
      std::string("it belongs to the user ") + (nobody ? nobody->pw_name : "?") + " (uid 65534), not to you";
  for (auto [another, why] :
       {std::pair{true, theirs}, {false, std::string("its group may write it (mode 0664)")}}) {
    SCOPED_TRACE(why);
    const std::string path = dir / "settings.ini";
    std::filesystem::remove(path);
    testsupport::WriteFile(path, "[S]\nk=old\n");
    ASSERT_EQ(chmod(path.c_str(), another ? 0644 : 0664), 0);
    ASSERT_TRUE(another ? chown(path.c_str(), testsupport::kStranger, testsupport::kStranger) == 0
                        : testsupport::GiveSharedGroup(path));
    PLAT_FileReplacer writer;
    std::string reason;
    EXPECT_FALSE(writer.Open(path, &reason, PLAT_NamedBy::kSettings));
    EXPECT_TRUE(writer.Refused());
    EXPECT_EQ(reason, why);
    std::FILE *inPlace = PLAT_OpenGrowingFile(path, false, &reason, PLAT_NamedBy::kSettings);
    EXPECT_EQ(inPlace, nullptr);
    if (inPlace)
      std::fclose(inPlace);
    EXPECT_EQ(reason, why);
    EXPECT_EQ(testsupport::ReadFile(path), "[S]\nk=old\n");
  }
}

// A settings file that the program finds by itself is taken only when it is the user's own: the user's or
// root's, and nobody else may write it, the user's private group being the user. It is judged on the very
// descriptor that is read; a file that is not there is simply absent.
TEST(SafeFiles, ASettingsFileIsTakenOnlyWhenItIsTheUsersOwn) {
  if (geteuid() != 0)
    GTEST_SKIP() << "files of other users and groups are made with chown, which needs root";
  testsupport::TempDir dir{"settings"};
  const passwd *nobody = getpwuid(testsupport::kStranger);
  const std::string name = nobody ? nobody->pw_name : "?";
  ASSERT_EQ(symlink("/proc/version", (dir / "kernel").c_str()), 0);
  ASSERT_EQ(symlink("own", (dir / "theirLink").c_str()), 0);
  ASSERT_EQ(lchown((dir / "theirLink").c_str(), testsupport::kStranger, testsupport::kStranger), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    const char *name;
    mode_t mode;
    int owner, group; // -1: root's
    PLAT_SettingsFile::State state;
    std::string reason;
  } cases[] = {
      {"missing", 0, -1, -1, PLAT_SettingsFile::kAbsent, ""},
      {"own", 0644, -1, -1, PLAT_SettingsFile::kTaken, ""},
      {"rootsGroup", 0664, -1, -1, PLAT_SettingsFile::kTaken, ""}, // root's private group
      {"sharedGroup", 0664, -1, 65534, PLAT_SettingsFile::kPassedOver, "its group may write it (mode 0664)"},
      {"others", 0646, -1, -1, PLAT_SettingsFile::kPassedOver, "others may write it (mode 0646)"},
      {"theirs", 0644, 65534, 65534, PLAT_SettingsFile::kPassedOver,
       "it belongs to the user " + name + " (uid 65534), not to you"},
      {"theirLink", 0, -1, -1, PLAT_SettingsFile::kPassedOver,
       "it is a symbolic link of the user " + name +
           " (uid 65534), not of you or root, and such a link is not "
           "followed"},
      {"kernel", 0, -1, -1, PLAT_SettingsFile::kPassedOver,
       "not a stored file: it lies on the proc file system, whose files the kernel makes up as they are "
       "read"},
      {"fifo", 0, -1, -1, PLAT_SettingsFile::kUnreadable, "not a regular file (a FIFO)"},
      {".", 0, -1, -1, PLAT_SettingsFile::kUnreadable, "Is a directory"},
  };
  for (const Case &c : cases) {
    if (c.mode == 0)
      continue;
    testsupport::WriteFile(dir / c.name, std::string("K=") + c.name + "\n");
    ASSERT_EQ(chown((dir / c.name).c_str(), c.owner < 0 ? 0 : c.owner, c.group < 0 ? 0 : c.group), 0);
    ASSERT_EQ(chmod((dir / c.name).c_str(), c.mode), 0);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PLAT_SettingsFile file = PLAT_ReadSettingsFile(dir / c.name);
    EXPECT_EQ(file.state, c.state);
    EXPECT_EQ(file.reason, c.reason);
    EXPECT_EQ(file.text, c.state == PLAT_SettingsFile::kTaken ? std::string("K=") + c.name + "\n" : "");
  }

  // A user of its own, with a group of its own name: a file of theirs that the group may write is theirs
  // alone, until another user has that group too. Another group of theirs is not theirs alone.
  testsupport::TestUser user("tvpg" + std::to_string(getpid()));
  if (!user.Made())
    GTEST_SKIP() << user.Why();
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (const char *file : {"private", "shared"}) {
    testsupport::WriteFile(dir / file, std::string("K=") + file + "\n");
    ASSERT_EQ(chown((dir / file).c_str(), user.Uid(), std::string(file) == "private" ? user.Gid() : 65534),
              0);
    ASSERT_EQ(chmod((dir / file).c_str(), 0664), 0);
  }
  auto judged = [&](const char *file) {
    return testsupport::AsUser(user.Uid(), user.Gid(), [&] {
      PLAT_SettingsFile settings = PLAT_ReadSettingsFile(dir / file);
      return settings.state == PLAT_SettingsFile::kTaken ? "taken: " + settings.text : settings.reason;
    });
  };
  EXPECT_EQ(judged("private"), "taken: K=private\n");
  EXPECT_EQ(judged("shared"), "its group may write it (mode 0664)");
  testsupport::TestUser partner("tvpp" + std::to_string(getpid()), user.Name());
  ASSERT_TRUE(partner.Made()) << partner.Why();
  EXPECT_EQ(judged("private"), "its group may write it (mode 0664)");
}

// A writer killed in the middle leaves its file beside the target; the next write of the same target removes
// it, but nothing that a living writer holds, nor anything else beside the target.
TEST(SafeFiles, AWriteRemovesWhatKilledWritersLeftBeside) {
  testsupport::TempDir dir{"stale"};
  const std::string target = dir / "mem.SX";
  testsupport::WriteFile(target, "old");
  PLAT_FileReplacer living;
  ASSERT_TRUE(living.Open(target));
  std::vector<std::string> before;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    before.push_back(entry.path().filename());
  ASSERT_EQ(before.size(), 2u);
  const std::string livingName = before[0] == "mem.SX" ? before[1] : before[0];
  ASSERT_EQ(livingName.rfind("mem.SX.~", 0), 0u);
  // What a killed writer leaves, and what only looks like it.
  const char *stale[] = {"mem.SX.~Ab12Cd", "mem.SX.~zz99ZZ"};
  const char *others[] = {"mem.SX.~Ab12C",  "mem.SX.~Ab12Cde", "mem.SX.backup",
                          "mem.SX.~Ab-2Cd", "my.SX.~Ab12Cd",   "xmem.SX.~Ab12Cd"};
  for (const char *name : stale)
    testsupport::WriteFile(dir / name, "half");
  for (const char *name : others)
    testsupport::WriteFile(dir / name, "kept");
  std::filesystem::create_directory(dir / "mem.SX.~Dir123");

  std::string reason;
  EXPECT_TRUE(PLAT_WriteWholeFile(target, "new", &reason)) << reason;
  std::vector<std::string> after;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    after.push_back(entry.path().filename());
  std::sort(after.begin(), after.end());
  std::vector<std::string> expected = {"mem.SX", "mem.SX.~Dir123", livingName};
  expected.insert(expected.end(), std::begin(others), std::end(others));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  EXPECT_EQ(testsupport::ReadFile(target), "new");
  // The living writer's file was left to it: it still puts its text in place.
  std::fputs("last", living.Stream());
  EXPECT_TRUE(living.Commit(&reason)) << reason;
  EXPECT_EQ(testsupport::ReadFile(target), "last");
}

TEST(FixedNames, ExactFirstThenCaseBlind) {
  testsupport::TempDir dir{"fix"};
  testsupport::WriteFile(dir / "DEFAULT.ENV", "");
  EXPECT_EQ(PLAT_FindFixedName(dir.path(), "default.env"), dir / "DEFAULT.ENV");
  testsupport::WriteFile(dir / "default.env", "");
  EXPECT_EQ(PLAT_FindFixedName(dir.path(), "default.env"), dir / "default.env");
  EXPECT_EQ(PLAT_FindFixedName(dir.path(), "project.ini"), "");
  std::filesystem::create_directories(dir / "project.ini");
  EXPECT_EQ(PLAT_FindFixedName(dir.path(), "project.ini"), "");
  EXPECT_EQ(PLAT_FindFixedName(dir.path(), "project.ini", false), dir / "project.ini");
}

// Inside a keep-lookups scope the working folder is asked once, and a change through PLAT_ChangeDir is seen
// at once (a batch run changes into its working folder and back).
TEST(FixedNames, KeptLookupsFollowTheWorkingFolderThroughChangeDir) {
  testsupport::TempDir a{"cwda"}, b{"cwdb"};
  std::string start = PLAT_GetCurrentDir();
  std::string realA = std::filesystem::canonical(a.path()).string();
  std::string realB = std::filesystem::canonical(b.path()).string();
  {
    PLAT_KeepLookups keep;
    ASSERT_TRUE(PLAT_ChangeDir(a.path()));
    EXPECT_EQ(PLAT_GetCurrentDir(), realA);
    EXPECT_EQ(PLAT_GetCurrentDir(), realA);
    ASSERT_TRUE(PLAT_ChangeDir(b.path()));
    EXPECT_EQ(PLAT_GetCurrentDir(), realB);
    EXPECT_FALSE(PLAT_ChangeDir(b / "none"));
    EXPECT_EQ(PLAT_GetCurrentDir(), realB);
  }
  ASSERT_TRUE(PLAT_ChangeDir(a.path()));
  EXPECT_EQ(PLAT_GetCurrentDir(), realA);
  ASSERT_TRUE(PLAT_ChangeDir(start));
}

// Inside a keep-lookups scope a repeated question gets its first answer and a folder's names are read once
// (a name matched without regard to case from them must still exist); after it the folder is read again.
TEST(FixedNames, KeptLookupsAnswerRepeatedQuestionsOnce) {
  testsupport::TempDir dir{"fixkeep"};
  testsupport::WriteFile(dir / "PROJECT.INI", "");
  {
    PLAT_KeepLookups keep;
    EXPECT_EQ(PLAT_FindFixedName(dir.path(), "default.env"), "");
    testsupport::WriteFile(dir / "DEFAULT.ENV", "");
    EXPECT_EQ(PLAT_FindFixedName(dir.path(), "default.env"), "");
    EXPECT_EQ(PLAT_FindFixedName(dir.path(), "default.env", false), "");
    EXPECT_EQ(PLAT_FindFixedName(dir.path(), "DEFAULT.ENV"), dir / "DEFAULT.ENV"); // the exact name
    std::filesystem::remove(dir / "PROJECT.INI");
    EXPECT_EQ(PLAT_FindFixedName(dir.path(), "project.ini"), "");
  }
  EXPECT_EQ(PLAT_FindFixedName(dir.path(), "default.env"), dir / "DEFAULT.ENV");
}

TEST(Directory, ParentPathAsTheFolderOfAFile) {
  const std::pair<const char *, const char *> cases[] = {{"/root/.config/zuvodudi.ini", "/root/.config"},
                                                         {"zuvodudi.ini", ""},
                                                         {"/zuvodudi.ini", "/"},
                                                         {"a//b", "a"},
                                                         {"a/b/", "a/b"},
                                                         {"//x", "/"},
                                                         {"", ""},
                                                         {"/", "/"}};
  for (const auto &[path, parent] : cases)
    EXPECT_EQ(PLAT_ParentPath(path), parent) << path;
}

// Missing folders are made down to the last; an existing folder is left as it is; a file in the way fails.
TEST(Directory, MakeDirectoriesMakesWhatIsMissing) {
  testsupport::TempDir dir{"mkd"};
  EXPECT_TRUE(PLAT_MakeDirectories(dir / "a/b/c"));
  EXPECT_TRUE(PLAT_IsDirectory(dir / "a/b/c"));
  testsupport::WriteFile(dir / "a/b/c/keep", "k");
  EXPECT_TRUE(PLAT_MakeDirectories(dir / "a/b/c"));
  EXPECT_EQ(testsupport::ReadFile(dir / "a/b/c/keep"), "k");
  testsupport::WriteFile(dir / "f", "");
  EXPECT_FALSE(PLAT_MakeDirectories(dir / "f"));
  EXPECT_FALSE(PLAT_MakeDirectories(dir / "f/g"));
  EXPECT_FALSE(PLAT_IsDirectory(dir / "f/g"));
}

TEST(Directory, ListsEntriesWithoutDotsAndKnowsLinks) {
  testsupport::TempDir dir{"lst"};
  testsupport::WriteFile(dir / "f", "");
  std::filesystem::create_directories(dir / "d");
  std::filesystem::create_directory_symlink(dir / "d", dir / "l");
  auto entries = PLAT_ListDirectory(dir.path());
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].isDirectory);  // d
  EXPECT_TRUE(entries[1].isRegular);    // f
  EXPECT_FALSE(entries[2].isDirectory); // l: a link to a directory
}

TEST(StringTable, LoadsByNumber) {
  static constexpr StringResource table[] = {{2, "Zantro"}, {2005, "Assemble"}};
  PLAT_SetStringTable(table, 2);
  EXPECT_STREQ(PLAT_LoadString(2005), "Assemble");
  EXPECT_EQ(PLAT_LoadString(3), nullptr);
  PLAT_SetStringTable(nullptr, 0);
  EXPECT_EQ(PLAT_LoadString(2), nullptr);
}

TEST(Clock, TickCountAdvancesAndBeepIsCounted) {
  uint32_t start = PLAT_TickCount();
  uint32_t beeps = PLAT_BeepCount();
  PLAT_Beep();
  EXPECT_EQ(PLAT_BeepCount(), beeps + 1);
  while (PLAT_TickCount() - start < 2) {
  }
  SUCCEED();
}

TEST(TestSupport, RunsAProgramWithArgumentsDirectoryAndEnvironment) {
  testsupport::TempDir dir{"run"};
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.env["TS_VALUE"] = "v 1";
  o.env["HOME"] = std::nullopt;
  auto r = testsupport::RunProgram(
      "/bin/sh", {"-c", "pwd; echo \"$TS_VALUE\"; echo \"${HOME-unset}\"; echo err >&2; exit 3"}, o);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, dir.path() + "\nv 1\nunset\n");
  EXPECT_EQ(r.err, "err\n");
}

} // namespace
