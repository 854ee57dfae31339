// The support families: environment, file layer, element records, layout lines, status bar, help ids,
// command forwarding and the character helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "debugger/base/charhelpers.h"
#include "debugger/base/cmdforward.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/elements.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/helpids.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/statusbar.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"
#include "platform/testsupport/users.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Runs each test in a fresh folder with the process environment it needs, and puts back the folder, the
// variables, the environment blocks and the file table afterwards.
class SupportTest : public ::testing::Test {
protected:
  // The order matters. The folder is changed and the variables are saved and unset before PE_Init,
  // because PE_Init reads default.env from the working folder and the process environment.
  // Settings of the machine running the tests would otherwise leak into the results.
  void SetUp() override {
    savedCwd_ = PLAT_GetCurrentDir();
    ASSERT_TRUE(PLAT_ChangeDir(dir_.path()));
    for (const char *v : {"ENVIRONMENT", "PXENVIRONMENT", "DEFAULTDIR", "PXDEFAULTDIR", "XDG_CONFIG_HOME",
                          "GENPATH", "PXPATH", "LIBPATH", "LIBRARYPATH", "OBJPATH", "ABSPATH", "SYMPATH",
                          "TEXTPATH", "USELIBPATH", "USERNAME", "COPYRIGHT", "TMPDIR"}) {
      const char *value = std::getenv(v);
      // An unset variable is kept as nullopt, apart from one set to empty text, so TearDown can
      // unset it again instead of setting it to "".
      saved_.push_back({v, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(v);
    }
    // Set after the loop, which has just unset it. It makes the base configuration file come from
    // config/ in the test folder instead of the user's own.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    PE_Init();
    FE_Init();
  }
  // FE_Init resets the file table first. The variables and the folder go back before PE_Init, so
  // the blocks it builds describe the real environment again and not that of the test.
  void TearDown() override {
    FE_Init();
    for (const auto &[name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    PLAT_ChangeDir(savedCwd_);
    PE_Init();
  }

  // The result of PE_GetString is dropped, so the text alone cannot tell an empty value from a
  // missing key. Tests that need the difference ask PE_FindKey.
  std::string Value(const char *key) {
    std::string v;
    PE_GetString(key, v);
    return v;
  }

  TempDir dir_{"support"};
  std::string savedCwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- Environment ----

using Environment = SupportTest;

TEST_F(Environment, DefaultEnvLinesAndContinuations) {
  // A backslash at the end of a line joins the next one, also before CR LF, so GENPATH becomes
  // "ab". In GAP the joining runs on over the empty lines to "y". A backslash inside a line, as in
  // WINPATH, is plain text. Of two lines with the same key the first counts.
  WriteFile("Default.Env", "GENPATH=a\\\r\nb\r\n"
                           "WINPATH=C:\\x\n"
                           "SPACED = 1\n"
                           "#HIDDEN=1\n"
                           "TWICE=first\nTWICE=second\n"
                           "GAP=x\\\n\n\n\ny\n"
                           "EMPTY=\n");
  PE_Init();
  EXPECT_EQ(Value("GENPATH"), "ab");
  EXPECT_EQ(Value("WINPATH"), "C:\\x");
  EXPECT_EQ(Value("TWICE"), "first");
  EXPECT_EQ(Value("GAP"), "xy");
  // A blank before the equals sign keeps the line from being found under the bare key.
  EXPECT_EQ(PE_FindKey("SPACED"), 0);
  EXPECT_EQ(PE_FindKey("HIDDEN"), 0);
  // A key with nothing after the equals sign exists and has an empty value, while an empty or null
  // key name is not found.
  EXPECT_EQ(PE_FindKey("EMPTY"), 1);
  EXPECT_EQ(Value("EMPTY"), "");
  EXPECT_EQ(PE_FindKey(""), 0);
  EXPECT_EQ(PE_FindKey(nullptr), 0);
  EXPECT_EQ(PE_BlockOrder(), "SysVars Default");
}

// The settings files of the working folder are judged on the descriptor that is then read. Another user who
// trades the user's file for one of theirs again and again, in a folder that both may write, gets no setting
// of theirs taken, whether the file is read at start-up (default.env) or at each look-up (the project file);
// nor does one whose own file is there and gone in turn, in a folder open to all (sticky, as /tmp).
TEST_F(Environment, ASettingsFileSwappedWhileItIsReadLendsNothing) {
  // Both giving a file to another user with chown and running the swapper under another uid need
  // root, so the test is skipped without it.
  if (geteuid() != 0)
    GTEST_SKIP() << "another user swaps the files as uid 65534, which needs root";
  // The folder is opened to all, so the other user is able to rename files in it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  auto plant = [&](const std::string &name, const std::string &text, bool theirs) {
    WriteFile(dir_ / name, text);
    if (theirs) {
      ASSERT_EQ(chown((dir_ / name).c_str(), testsupport::kStranger, testsupport::kStranger), 0);
    }
  };
  plant("default.env", "RACE=mine\n", false);
  plant("theirs.env", "RACE=theirs\n", true);
  plant("project.ini", "[S]\nRACE=mine\n", false);
  plant("theirs.ini", "[S]\nRACE=theirs\n", true);
  auto project = [] {
    char value[16] = "";
    WN_ReadProjectString("S", "RACE", sizeof value, value);
    return std::string(value);
  };
  // default.env is read by PE_Init and not at look-up, so each round has to start the environment
  // again. The project look-up above reads its file by itself.
  auto environment = [&] {
    PE_Init();
    return Value("RACE");
  };
  // Each look-up a few thousand times, while the other user swaps; what was taken, by value.
  auto race = [](const std::function<std::string()> &lookUp) {
    std::map<std::string, int> taken;
    for (int i = 0; i < 3000; ++i)
      ++taken[lookUp()];
    return taken;
  };
  {
    testsupport::NameSwapper swapper(dir_.path(), "default.env", "theirs.env");
    ASSERT_TRUE(swapper.Started());
    auto taken = race(environment);
    EXPECT_EQ(taken.count("theirs"), 0u) << taken["theirs"] << " of 3000";
    // The user's own value must turn up at least once. Otherwise a reader that refused the file
    // every time would pass as well.
    EXPECT_GT(taken["mine"], 0);
  }
  {
    testsupport::NameSwapper swapper(dir_.path(), "project.ini", "theirs.ini");
    ASSERT_TRUE(swapper.Started());
    auto taken = race(project);
    EXPECT_EQ(taken.count("theirs"), 0u) << taken["theirs"] << " of 3000";
    EXPECT_GT(taken["mine"], 0);
  }
  // In this last race project.ini belongs to the other user and changes places with away.ini, a
  // name that is not created here. There is no "mine" to count, so just the absence of "theirs" is
  // checked.
  ASSERT_EQ(chmod(dir_.path().c_str(), 01777), 0);
  std::filesystem::remove(dir_ / "project.ini");
  std::filesystem::remove(dir_ / "theirs.ini");
  plant("project.ini", "[S]\nRACE=theirs\n", true);
  {
    testsupport::NameSwapper swapper(dir_.path(), "project.ini", "away.ini", true);
    ASSERT_TRUE(swapper.Started());
    auto taken = race(project);
    EXPECT_EQ(taken.count("theirs"), 0u) << taken["theirs"] << " of 3000";
  }
}

TEST_F(Environment, StartUpOrderAndWorkingDirectory) {
  // ENVIRONMENT file < Default.Env of the chosen directory < process environment < blocks added later.
  WriteFile(dir_ / "sys.env", "A=sys\nB=sys\nC=sys\n");
  WriteFile(dir_ / "work/default.env", "A=default\nB=default\n"); // found whatever its letter case
  // The paths are given with a backslash before the last part, so this also checks that the
  // start-up takes it as a separator.
  setenv("PXENVIRONMENT", (dir_.path() + "\\sys.env").c_str(), 1);
  setenv("DEFAULTDIR", (dir_.path() + "\\work").c_str(), 1);
  setenv("A", "process", 1);
  PE_Init();
  // A is removed and set again after the start-up, and look-ups follow it both times. Process
  // variables are therefore read at look-up and not copied by PE_Init, which is why the later
  // unsetenv uncovers the value from default.env.
  unsetenv("A");
  // The start-up does not just read default.env from the chosen directory, it also makes that
  // directory the current one.
  EXPECT_EQ(PLAT_GetCurrentDir(), dir_ / "work");
  EXPECT_EQ(PE_BlockOrder(), "SysVars Default SysDefault");
  setenv("A", "process", 1);
  EXPECT_EQ(Value("A"), "process");
  EXPECT_EQ(Value("B"), "default");
  EXPECT_EQ(Value("C"), "sys");
  PE_ChangeEnvironment("Project Environment", "A=project\n");
  EXPECT_EQ(Value("A"), "project");
  // A null text removes the block of that name, so the process variable it hid shows through
  // again.
  PE_ChangeEnvironment("Project Environment", nullptr);
  EXPECT_EQ(Value("A"), "process");
  unsetenv("A");
  EXPECT_EQ(Value("A"), "default");

  // The base configuration file's DefaultDir wins over DEFAULTDIR.
  WriteFile(dir_ / "other/Default.Env", "B=other\n");
  // Section and key are in small letters and the value is quoted: the letter case does not matter
  // and the quotes are not part of the path.
  WriteFile(dir_ / "config/zuvodudi.ini", "[options]\ndefaultdir=\"" + dir_.path() + "/other\"\n");
  PE_Init();
  EXPECT_EQ(PLAT_GetCurrentDir(), dir_ / "other");
  EXPECT_EQ(Value("B"), "other");
  EXPECT_EQ(Value("C"), "sys");

  // A damaged configuration file, or one naming a missing directory, leaves DEFAULTDIR in force.
  const char damaged[] = "\x00\xff[OPTIONS\nDefaultDir\n\x01";
  // The damaged text starts with a zero byte, so it is built with an explicit length; as a plain C
  // string it would be empty. The length leaves out the terminator of the literal.
  for (std::string ini :
       {std::string(damaged, sizeof damaged - 1), "[OPTIONS]\nDefaultDir=" + dir_.path() + "/missing\n"}) {
    WriteFile(dir_ / "config/zuvodudi.ini", ini);
    PE_Init();
    EXPECT_EQ(PLAT_GetCurrentDir(), dir_ / "work");
    EXPECT_EQ(Value("B"), "default");
  }
}

TEST_F(Environment, BlocksReplaceInPlaceAndTheNewestWins) {
  WriteFile("one.env", "K=one\n");
  WriteFile("two.env", "K=two\n");
  EXPECT_EQ(PE_LoadEnvironmentFromFile("one.env", "First"), 1);
  EXPECT_EQ(PE_LoadEnvironmentFromFile("two.env", "Second"), 1);
  EXPECT_EQ(Value("K"), "two");
  // Loading under a name already in use swaps the contents and keeps the block's place. "Second"
  // stays in front, so K now comes from one.env by way of that block.
  EXPECT_EQ(PE_LoadEnvironmentFromFile("one.env", "Second"), 1);
  EXPECT_EQ(PE_BlockOrder(), "Second First SysVars");
  EXPECT_EQ(Value("K"), "one");
  EXPECT_EQ(PE_LoadEnvironmentFromFile("missing.env", "Third"), 0);
  EXPECT_EQ(PE_LoadEnvironmentFromFile(nullptr, "Third"), 0);
  EXPECT_EQ(PE_LoadEnvironmentFromFile("", "Third"), 0);
  EXPECT_EQ(PE_LoadEnvironmentFromFile(".", "Third"), 0); // a directory is no environment file
  // The four failed loads left no empty "Third" block behind.
  EXPECT_EQ(PE_BlockOrder(), "Second First SysVars");
  // Closing drops the block of process variables too, so nothing is left to search.
  PE_Close();
  EXPECT_EQ(PE_BlockOrder(), "");
  EXPECT_EQ(PE_FindKey("K"), 0);
}

TEST_F(Environment, ValuesAndChoices) {
  PE_ChangeEnvironment("T", "HEX=0x10\nOCT=010\nNEG=-5\nWORD=abc\nLEAD= 7\nBPTFILE=off\nLONG=abcdefgh\n"
                            "WRAP=0x1FFFFFFFF\n");
  struct {
    const char *key;
    int32_t want;
  } values[] = {{"HEX", 16},    {"OCT", 8},  {"NEG", -5}, {"WORD", 99},
                {"ABSENT", 99}, {"LEAD", 7}, {"WRAP", -1}};
  // The prefix selects the base: 0x10 is 16 and 010 is 8. Leading blanks are skipped, and text
  // that is no number or a missing key gives the default 99. 0x1FFFFFFFF keeps its low 32 bits,
  // 0xFFFFFFFF, which is -1.
  for (const auto &v : values)
    EXPECT_EQ(PE_GetValue(v.key, 99), v.want) << v.key;
  // The value is "off" and the alternative is "OFF". The comparison minds the letter case, so the
  // default 7 comes back and not index 0.
  EXPECT_EQ(PE_WhichByKey("BPTFILE", "OFF|ON", 7), 7);
  EXPECT_EQ(PE_Which("ON", "OFF|ON", 7), 1);
  EXPECT_EQ(PE_Which("", "OFF|ON", 7), 7);
  // Empty text matches an empty alternative. In "OFF||ON" that is index 1; in "OFF|ON" there is
  // none and the default is used. A missing key counts as empty text in the same way, so "A|"
  // below gives 1.
  EXPECT_EQ(PE_Which("", "OFF||ON", 7), 1);
  EXPECT_EQ(PE_WhichByKey("ABSENT", "A|", 7), 1);
  // The length passed is the number of characters without the closing zero, so 4 needs a buffer of
  // 5. "abcdefgh" is cut to "abcd".
  char buffer[5];
  EXPECT_EQ(PE_GetString("LONG", buffer, 4), 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(PE_GetString("ABSENT", buffer, 4), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(Environment, DamagedFilesLoadWithoutHarm) {
  // Binary bytes, zero bytes, a backslash at the very end, a line of 200,000 characters, a file far over
  // 64 KiB with its key at the end: all read whole, nothing but the keys' lines counts.
  std::string big(70000, '#');
  big += "\nLAST=found\n";
  const char binaryBytes[] = "\x01\x02\xff\xfe\nK1=v1\x00K2=v2\x7f\n";
  // The explicit length keeps the zero byte inside the text. That byte ends a line like a newline
  // does, so K1 is "v1" and K2 is a key of its own.
  std::string binary(binaryBytes, sizeof binaryBytes - 1);
  // The last backslash has no line after it to join, so it stays part of the value.
  std::string longLine = "LONG=" + std::string(200000, 'x') + "\nAFTER=yes\\";
  const std::pair<std::string, std::vector<std::pair<const char *, const char *>>> files[] = {
      {big, {{"LAST", "found"}}},
      {binary, {{"K1", "v1"}, {"K2", "v2\x7f"}}},
      {longLine, {{"AFTER", "yes\\"}}},
      {"\\", {}},
      {"=\n==\n", {}},
  };
  for (const auto &[content, keys] : files) {
    WriteFile("damaged.env", content);
    // The files share one block name, so each load replaces the one before and no key of an
    // earlier file can satisfy a later check.
    ASSERT_EQ(PE_LoadEnvironmentFromFile("damaged.env", "Damaged"), 1);
    for (const auto &[key, value] : keys)
      EXPECT_EQ(Value(key), value) << key;
  }
  // Bytes above 0x7F, here letters in UTF-8, come back unchanged.
  WriteFile("accents.env", "P=/home/h\xc3\xa9l\xc3\xa8ne/src\n");
  PE_LoadEnvironmentFromFile("accents.env", "Accents");
  EXPECT_EQ(Value("P"), "/home/h\xc3\xa9l\xc3\xa8ne/src");
}

TEST_F(Environment, LoadingTheLibraryStartsTheEnvironment) {
  // A program linked with the library finds the start-up done before its main runs.
  WriteFile(dir_ / "sys.env", "FROMSYS=1\nBOTH=sys\n");
  // The continued line holds two blanks and nothing else. They are kept, so GENPATH ends as "src"
  // with two blanks after it, which the expected output shows.
  WriteFile(dir_ / "work/Default.Env", "BOTH=default\nGENPATH=src\\\n  \n");
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  options.env = {{"ENVIRONMENT", "sys.env"},
                 {"DEFAULTDIR", "work"},
                 {"PXENVIRONMENT", std::nullopt},
                 {"PXDEFAULTDIR", std::nullopt},
                 {"XDG_CONFIG_HOME", dir_ / "config"}};
  // The start-up before main cannot be watched from this process, where SetUp has long called
  // PE_Init, so a separate program prints its folder and the keys named as arguments.
  auto r = testsupport::RunProgram(SUPPORT_PROBE, {"FROMSYS", "BOTH", "GENPATH"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cwd=" + dir_ / "work" + "\nFROMSYS=1\nBOTH=default\nGENPATH=src  \n");
}

// ---- File layer ----

using Files = SupportTest;

// The longest piece is a blank and two digits, which with the closing zero fills the 4 bytes of b.
// The first byte gets no blank in front.
std::string Hex(const std::string &bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
    out += b;
  }
  return out;
}

// Writes with fn into a fresh file and answers its bytes.
template <typename Fn> std::string Written(Fn fn) {
  int h = FE_freopen("bytes.bin", "wb");
  EXPECT_GE(h, 0);
  fn(h);
  FE_Close(h);
  return ReadFile("bytes.bin");
}

TEST_F(Files, NumberEncodings) {
  // The low seven bits come first and bit 0x80 marks the last byte. As 16 bits, -1 is 0xFFFF: 7F,
  // 7F and the remaining two bits, 3, as 83. Longs keep their sign as 0x40 in the last byte, so -5
  // is 80 + 40 + 5 = C5. That leaves six bits for the value there, and 64 needs a second byte.
  EXPECT_EQ(Hex(Written([](int h) { FE_PutSNum(-1, h); })), "7F 7F 83");
  EXPECT_EQ(Hex(Written([](int h) { FE_PutLNum(-5, h); })), "C5");
  EXPECT_EQ(Hex(Written([](int h) { FE_PutLNum(64, h); })), "40 80");
  EXPECT_EQ(Hex(Written([](int h) { FE_Put1LNum(-64, h); })), "40 C1");
  // Words and longs are written with the high byte first, whatever the machine's own order.
  EXPECT_EQ(Hex(Written([](int h) { FE_PutWord(0x1234, h), FE_PutLong(int32_t(0x89ABCDEF), h); })),
            "12 34 89 AB CD EF");

  // The values sit on the edges of the encoding: 63 is the largest that fits the six bits of a
  // single long byte, and 8191 the largest for two bytes with 7 + 6 bits. INT32_MIN matters
  // because it has no positive counterpart.
  const int32_t longs[] = {0, 1, -1, 63, 64, -64, 127, 128, 8191, 8192, -100000, INT32_MAX, INT32_MIN};
  const int16_t shorts[] = {0, 1, -1, 63, 64, 200, -200, INT16_MAX, INT16_MIN};
  // Both long forms are written one after the other for each value, and the loops below must read
  // in the same order, each form with its own reader.
  Written([&](int h) {
    for (int32_t v : longs)
      FE_PutLNum(v, h), FE_Put1LNum(v, h);
    for (int16_t v : shorts)
      FE_PutSNum(v, h);
  });
  int h = FE_freopen("bytes.bin", "rb");
  for (int32_t v : longs) {
    EXPECT_EQ(FE_GetLNum(h), v);
    EXPECT_EQ(FE_Get1LNum(h), v);
  }
  for (int16_t v : shorts)
    EXPECT_EQ(FE_GetSNum(h), v);
  // Being exactly at the end shows that the readers took as many bytes as the writers wrote.
  EXPECT_EQ(FE_getc(h), -1);
  FE_Close(h);
}

TEST_F(Files, DamagedNumbersEndAtTheEndOfTheFile) {
  // No closing byte (a long run of continuation bytes), then nothing at all.
  WriteFile("cut.bin", std::string(1000, '\x7f'));
  int h = FE_freopen("cut.bin", "rb");
  // The value means nothing here. What counts is that the read ends with the file although no byte
  // carries the closing bit.
  FE_GetLNum(h);
  EXPECT_EQ(FE_eof(h), 1);
  EXPECT_EQ(FE_GetSNum(h), 0);
  // At the end of an open file a word reads as -1, while a handle that is not open gives 0, as the
  // next test checks. FE_GetName likewise empties the buffer here but leaves it alone for a bad
  // handle.
  EXPECT_EQ(FE_GetWord(h), -1);
  EXPECT_EQ(FE_SkipNum(h), 1);
  char name[4];
  EXPECT_EQ(FE_GetName(name, 3, h), -1);
  EXPECT_STREQ(name, "");
  FE_Close(h);
  WriteFile("cut.bin", "\x12");
  h = FE_freopen("cut.bin", "rb");
  EXPECT_EQ(FE_GetLong(h), -1);
  FE_Close(h);
}

TEST_F(Files, HandleTableAndBadHandles) {
  WriteFile("f.txt", "x");
  std::vector<int> handles;
  // Handles are given out from the lowest free number up, so the table fills in order from 0. Once
  // it is full, all three ways of opening answer -1.
  for (int i = 0; i < FE_MAX_HANDLES; ++i) {
    handles.push_back(FE_freopen("f.txt", "rb"));
    ASSERT_EQ(handles.back(), i);
  }
  EXPECT_EQ(FE_freopen("f.txt", "rb"), -1);
  EXPECT_EQ(FE_OpenTemp(), -1);
  EXPECT_EQ(FE_FopenPath("f.txt", nullptr, FE_KIND_SOURCE), -1);
  // Closing one handle in the middle frees just that number, and the next open gets it back.
  EXPECT_EQ(FE_Close(17), 0);
  EXPECT_EQ(FE_freopen("f.txt", "rb"), 17);
  FE_CloseAll();
  // Handle 0 is an ordinary number that FE_CloseAll has just closed, while -1 and INT_MIN lie
  // below the table. Both sorts must be refused by each call.
  for (int bad : {-1, 0, 63, 64, 1000, INT_MIN}) {
    // The text is a marker: it must still read "keep" after the failed reads, so a bad handle does
    // not touch the caller's buffer.
    char buffer[8] = "keep";
    EXPECT_EQ(FE_isOpened(bad), 0);
    EXPECT_EQ(FE_getc(bad), -1);
    EXPECT_EQ(FE_putc('a', bad), -1);
    EXPECT_EQ(FE_GetBytes(buffer, 4, bad), -1);
    EXPECT_EQ(FE_PutBytes(buffer, 4, bad), 0);
    EXPECT_EQ(FE_GetWord(bad), 0);
    EXPECT_EQ(FE_PutWord(1, bad), 0);
    EXPECT_EQ(FE_GetLong(bad), 0);
    EXPECT_EQ(FE_PutLong(1, bad), 0);
    EXPECT_EQ(FE_GetSNum(bad), 0);
    EXPECT_EQ(FE_PutLNum(1, bad), 0);
    EXPECT_EQ(FE_GetName(buffer, 4, bad), -1);
    EXPECT_EQ(FE_GetLine(buffer, 8, bad), nullptr);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(FE_GetPos(bad), 0);
    EXPECT_EQ(FE_SetPos(bad, 0), 0);
    EXPECT_EQ(FE_fsize(bad), -1);
    EXPECT_EQ(FE_FileModTimeV(bad), 0);
    EXPECT_EQ(FE_Close(bad), 0);
    EXPECT_EQ(FE_PutHeader(bad, 1, 0, 0, 0, 0, "", ""), 0);
    // The codes tell the causes apart: for a known kind, 3 is a bad handle, 2 another kind and 1 a
    // damaged header. FE_GetAnyHeader expects no kind and uses 2 for the bad handle.
    EXPECT_EQ(FE_GetHeader(bad, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(FE_GetAnyHeader(bad, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  }
}

TEST_F(Files, SearchPathsAndTrees) {
  WriteFile("a/other.c", "");
  WriteFile("b/sub/deep.c", "deep");
  WriteFile("lib/lib.c", "");
  WriteFile("libs2/lib2.c", "");
  WriteFile("c/x.c/inner", ""); // a directory called like the file does not count
  WriteFile("d/x.c", "x");
  // A star in front of an entry searches the folders below it too, which is how b/sub/deep.c is
  // found. The empty entry between the two semicolons does no harm.
  PE_ChangeEnvironment("T", "GENPATH=a;;*b\nPXPATH= c ;d\nLIBPATH=lib\nLIBRARYPATH=libs2\n");
  std::string path, found;
  int h = FE_FopenPath("deep.c", &path, FE_KIND_SOURCE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(path, "b/sub/deep.c");
  EXPECT_EQ(FE_OutputDir(), "b/sub"); // the first source remembers its directory
  FE_Close(h);
  // A source name is taken as given, so "x" does not find x.c. FE_fopen below is told the
  // extension "c" and does find it, skipping the directory c/x.c on the way to d.
  h = FE_FopenPath("x", &path, FE_KIND_SOURCE);
  EXPECT_EQ(h, -1);
  h = FE_fopen("x", "c", "PXPATH", &found, &path, "rb");
  ASSERT_GE(h, 0);
  EXPECT_EQ(path, "d/x.c");
  EXPECT_EQ(found, "d");
  FE_Close(h);
  // A name in the current directory is found first and given with the directory in front.
  WriteFile("here.c", "");
  h = FE_FopenPath("here.c", &path, FE_KIND_SOURCE);
  EXPECT_EQ(path, dir_ / "here.c");
  FE_Close(h);
  EXPECT_EQ(FE_OutputDir(), "b/sub"); // once only
  // FE_KIND_REMEMBER replaces a directory that is already remembered, which a plain source open
  // does not.
  h = FE_FopenPath("here.c", &path, FE_KIND_SOURCE | FE_KIND_REMEMBER);
  FE_Close(h);
  EXPECT_EQ(FE_OutputDir(), dir_.path());

  // Library kinds, with and without USELIBPATH.
  struct {
    const char *uselib;
    const char *name;
    int kind;
    bool found;
  } libs[] = {{nullptr, "lib.c", 1, true},   {"OFF", "lib.c", 1, false},     {"no", "lib.c", 2, true},
              {"0", "lib.c", 2, false},      {"0", "lib2.c", 2, true},       {nullptr, "other.c", 2, false},
              {nullptr, "other.c", 1, true}, {nullptr, "deep.c", 11, false}, {nullptr, "deep.c", 14, false},
              {nullptr, "deep.c", -1, false}};
  // "OFF" and "0" switch LIBPATH off, but "no" does not. With "0", kind 2 still finds lib2.c
  // through LIBRARYPATH. Kind 1 also looks along GENPATH and so finds a/other.c, which kind 2 does
  // not.
  for (const auto &l : libs) {
    // The block "U" is replaced in each round, and a null text removes it, so a row without a
    // setting does not inherit that of the row before.
    PE_ChangeEnvironment("U", l.uselib ? (std::string("USELIBPATH=") + l.uselib).c_str() : nullptr);
    h = FE_FopenPath(l.name, nullptr, l.kind);
    EXPECT_EQ(h >= 0, l.found) << l.name << " kind " << l.kind << " " << (l.uselib ? l.uselib : "-");
    // Rows that find nothing close handle -1, which FE_Close answers with 0 and ignores.
    FE_Close(h);
  }
}

TEST_F(Files, OutputKindsUseTheirKeyOrTheRememberedDirectory) {
  WriteFile("src/main.c", "");
  // The file is there just to create the folder obj.
  WriteFile("obj/.keep", "");
  PE_ChangeEnvironment("T", "GENPATH=src\nOBJPATH=*obj;elsewhere\n");
  std::string path;
  int h = FE_FopenPath("main.o", &path, FE_KIND_OBJECT_OUT);
  ASSERT_GE(h, 0);
  // An output goes to the first entry of its key, and the star is no part of the directory name.
  EXPECT_EQ(path, "obj/main.o");
  FE_Close(h);
  // Without ABSPATH: the current directory until a source remembered its directory.
  h = FE_FopenPath("app.abs", &path, FE_KIND_ABSOLUTE_OUT);
  EXPECT_EQ(path, dir_ / "app.abs");
  FE_Close(h);
  // Opened and closed for its side effect alone: as the first source it makes src the remembered
  // directory, so app.abs now lands there and not in the current folder.
  FE_Close(FE_FopenPath("main.c", nullptr, FE_KIND_SOURCE));
  h = FE_FopenPath("app.abs", &path, FE_KIND_ABSOLUTE_OUT);
  EXPECT_EQ(path, "src/app.abs");
  FE_Close(h);
  EXPECT_TRUE(testsupport::FileExists(dir_ / "src/app.abs"));
  // A key that is set but empty, and a name given with backslashes.
  PE_ChangeEnvironment("T", "SYMPATH=\n");
  // A key that exists without a value makes the open fail; it does not fall back to the current
  // directory. Giving block "T" a new text also dropped GENPATH and OBJPATH.
  EXPECT_EQ(FE_fopen("x.sym", "", "SYMPATH", nullptr, &path, "wb"), -1);
  h = FE_fopen("src\\sub.txt", "", nullptr, nullptr, &path, "w");
  ASSERT_GE(h, 0);
  EXPECT_EQ(path, "src/sub.txt"); // a name with a directory is taken as it is
  FE_Close(h);
}

TEST_F(Files, PathNames) {
  struct {
    const char *path, *dir, *name, *ext;
  } splits[] = {{"a.b.c", "", "a.b", "c"},
                {"dir.x\\file", "dir.x", "file", ""},
                {"/usr/src/m.c", "/usr/src", "m", "c"},
                {"noext", "", "noext", ""},
                {"d/.hidden", "d", "", "hidden"},
                {"", "", "", ""}};
  // The extension starts at the last dot of the last path part, so the dot in "dir.x" does not
  // count. ".hidden" is all extension with an empty name.
  for (const auto &s : splits) {
    std::string dir, name, ext;
    FE_SplitFileName(s.path, &dir, &name, &ext);
    EXPECT_EQ(dir, s.dir) << s.path;
    EXPECT_EQ(name, s.name) << s.path;
    EXPECT_EQ(ext, s.ext) << s.path;
  }
  // The path has 1500 + 1 + 501 characters and is cut to 1023 before it is split. The slash and
  // the dot lie beyond the cut, so what remains is a name of 1023 letters without directory or
  // extension.
  std::string longPath = std::string(1500, 'd') + "/" + std::string(499, 'n') + ".e";
  std::string dir, name, ext;
  FE_SplitFileName(longPath.c_str(), &dir, &name, &ext);
  EXPECT_EQ(dir, "");
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(ext, "");
  std::string longExt = "n." + std::string(600, 'e');
  FE_SplitFileName(longExt.c_str(), &dir, &name, &ext);
  // The extension has a limit of its own: 600 letters are cut to 255.
  EXPECT_EQ(ext.size(), 255u);

  struct {
    const char *dir, *name, *ext, *want;
  } builds[] = {{"x/", "a", "", "x/a"},
                {"x", "a", "c", "x/a.c"},
                {"", "a", "", "a"},
                {nullptr, "a", "o", "a.o"},
                {"x\\y\\", "a", "", "x/y/a"}};
  // A separator is added only where the directory lacks one, backslashes become slashes, and no
  // directory or no extension adds no separator or dot.
  for (const auto &b : builds) {
    std::string out;
    FE_BuildFileName(out, b.dir, b.name, b.ext);
    EXPECT_EQ(out, b.want);
  }
  EXPECT_EQ(FE_AddDefaultExt("dir.d/name", "c"), "dir.d/name.c");
  EXPECT_EQ(FE_AddDefaultExt("name.h", "c"), "name.h");
  EXPECT_EQ(FE_AddDefaultExt("name", ""), "name");
}

TEST_F(Files, HeaderRoundTripAndDamagedHeaders) {
  PE_ChangeEnvironment("T", "USERNAME=tester\nCOPYRIGHT=(c) us\n");
  int h = FE_freopen("h.bin", "w+b");
  // The text arguments go in as text2 and then text1: "second" stands before "first" here, and the
  // reader gives them back under their own fields.
  ASSERT_EQ(FE_PutHeader(h, 7, 1, 2, 3, 0xFFFF, "second", "first"), 1);
  // This long stands right behind the header as a marker. Reading it back after the long and the
  // short reader shows that both stop exactly at the end of the header.
  FE_PutLong(0x11223344, h);
  FE_SetPos(h, 0);
  int kind = 0;
  uint16_t version = 9, v[4] = {};
  FE_HeaderTexts texts;
  ASSERT_EQ(FE_GetLongHeader(h, &kind, &version, &v[0], &v[1], &v[2], &v[3], &texts), 0);
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[3], 0xFFFF);
  EXPECT_EQ(texts.text1, "first");
  EXPECT_EQ(texts.user, "tester");
  EXPECT_EQ(texts.text2, "second");
  EXPECT_EQ(texts.notice, "(c) us");
  // The date has the fixed 25 characters of the C library's asctime form, with its newline.
  ASSERT_EQ(texts.date.size(), 25u); // "Wed Jun 30 21:49:08 1993\n"
  EXPECT_EQ(texts.date.back(), '\n');
  EXPECT_EQ(FE_GetLong(h), 0x11223344);
  FE_SetPos(h, 0);
  EXPECT_EQ(FE_GetHeader(h, 8, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  FE_SetPos(h, 0);
  uint16_t first = 0;
  EXPECT_EQ(FE_GetShortHeader(h, 7, &first), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(FE_GetLong(h), 0x11223344);
  int32_t size = FE_fsize(h);
  FE_Close(h);

  // Every cut of the header, and a wrong mark.
  std::string whole = ReadFile("h.bin");
  // The last four bytes of the file are the marker long, so size - 4 is the length of the header
  // and each cut below it lies inside.
  for (int32_t cut = 0; cut < size - 4; ++cut) {
    WriteFile("cut.bin", whole.substr(0, size_t(cut)));
    h = FE_freopen("cut.bin", "rb");
    EXPECT_EQ(FE_GetHeader(h, 7, nullptr, nullptr, nullptr, nullptr, nullptr), 1) << cut;
    FE_Close(h);
  }
  WriteFile("cut.bin", "\xFD\x07");
  h = FE_freopen("cut.bin", "rb");
  EXPECT_EQ(FE_GetAnyHeader(h, &kind, nullptr, nullptr, nullptr, nullptr), 1);
  FE_Close(h);
}

TEST_F(Files, TemporaryFiles) {
  // TMPDIR is set after SetUp and still takes effect, so the folder is looked up when the file is
  // opened.
  setenv("TMPDIR", dir_.path().c_str(), 1);
  int a = FE_OpenTemp();
  int b = FE_OpenTemp();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  std::string pa = FE_TempPath(a), pb = FE_TempPath(b);
  EXPECT_EQ(pa.rfind(dir_ / "~TMP", 0), 0u) << pa;
  EXPECT_NE(pa, pb);
  FE_PutLong(42, a);
  FE_SetPos(a, 0);
  EXPECT_EQ(FE_GetLong(a), 42);
  // Closing a temporary file through FE_CloseTemp deletes it. FE_CloseAll below does the same for
  // those still open, after which the handle has no path any more.
  EXPECT_EQ(FE_CloseTemp(a), 0);
  EXPECT_FALSE(testsupport::FileExists(pa));
  EXPECT_TRUE(testsupport::FileExists(pb));
  FE_CloseAll();
  EXPECT_FALSE(testsupport::FileExists(pb));
  EXPECT_EQ(FE_TempPath(b), "");
}

TEST_F(Files, LinesNamesEnumerationAndTheDirectoryPosition) {
  std::string longLine(5000, 'L');
  WriteFile("lines.txt", "one\r\n" + longLine + "\nlast");
  int h = FE_freopen("lines.txt", "rt");
  std::string line;
  std::vector<std::string> lines;
  // The string form drops the line end, CR LF included, has no length limit, and also gives a last
  // line without a newline.
  while (FE_GetLine(line, h))
    lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", longLine, "last"}));
  FE_SetPos(h, 0);
  char small[8];
  // The buffer form keeps the newline. With a size of 4 there is room for "one" and the closing
  // zero, so the rest of the line, "\n", comes with the next call.
  EXPECT_STREQ(FE_GetLine(small, 4, h), "one");
  EXPECT_STREQ(FE_GetLine(small, sizeof small, h), "\n");
  FE_SetPos(h, 0);
  EXPECT_STREQ(FE_GetLine(small, sizeof small, h), "one\n");
  FE_Close(h);

  h = FE_freopen("names.bin", "w+b");
  FE_PutName("abcdef", h);
  FE_PutName("", h);
  FE_Writefstring("text", h);
  FE_SetPos(h, 0);
  char name[4];
  // The name is cut to three characters for the caller, but the file position moves past all of
  // "abcdef". The calls after it depend on that: they skip the empty name and find "text".
  EXPECT_EQ(FE_GetName(name, 3, h), 0);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(FE_SkipName(h), 0);
  EXPECT_EQ(FE_GetLine(line, h), true);
  EXPECT_EQ(line, "text");
  FE_Close(h);

  WriteFile("regs/a.reg", "");
  WriteFile("regs/b.reg", "");
  WriteFile("regs/c.txt", "");
  // Makes d.reg a directory. It matches the pattern by name but must not be listed.
  WriteFile("regs/d.reg/inner", "");
  std::vector<std::string> seen;
  // Without captures the lambda converts to a plain function pointer, so the vector travels
  // through the user pointer.
  auto collect = [](const char *path, void *user) {
    static_cast<std::vector<std::string> *>(user)->push_back(path);
  };
  EXPECT_EQ(FE_EnumFile("regs", "*.reg", collect, &seen), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"regs/a.reg", "regs/b.reg"}));
  seen.clear();
  // No pattern means all files, which are three here, as the directory d.reg does not count.
  EXPECT_EQ(FE_EnumFile("regs", nullptr, collect, &seen), 1);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(FE_EnumFile("regs", "*.none", collect, &seen), 0);
  EXPECT_EQ(FE_EnumFile("missing", "*", collect, &seen), 0);

  // The directory position: a distance in the last long, cut to 16 bits when too large, refused when the
  // file is too short or the distance leads outside it.
  struct {
    std::string content;
    int ok;
    int32_t pos;
  } dirs[] = {{std::string(10, 'x') + std::string("\0\0\0\x06", 4), 1, 8},
              {std::string(10, 'x') + std::string("\x01\0\0\x06", 4), 1, 8},
              {std::string(10, 'x') + std::string("\0\0\0\x0F", 4), 0, 0},
              {"\0\0", 0, 0}};
  // The first two files have 14 bytes and a distance of 6, so the position is 14 - 6 = 8.
  // 0x01000006 is cut to its low 16 bits, again 6. A distance of 15 would lead in front of the
  // file and is refused.
  for (const auto &d : dirs) {
    WriteFile("dir.bin", d.content);
    h = FE_freopen("dir.bin", "rb");
    EXPECT_EQ(FE_SetDirPos(h), d.ok);
    if (d.ok) {
      EXPECT_EQ(FE_GetPos(h), d.pos);
    }
    FE_Close(h);
  }
}

// ---- Element records ----

class Elements : public SupportTest {
protected:
  void TearDown() override {
    // All elements and tiles of a test lie in this arena, so no test frees them one by one, and no
    // pointer to them may be used after this call.
    HEAP_Release(arena_);
    SupportTest::TearDown();
  }

  // An element of the kind holding tiles (start, type, value, number, name).
  struct TileSpec {
    int16_t start;
    uint16_t type;
    int32_t value;
    int16_t number;
    const char *name;
  };
  // The room for tiles is fixed when an element is made, so it is added up over all tiles first.
  // Too small a sum would make GOI_Elem_AddTile answer null for a later tile.
  GOI_Elem *Make(int kind, std::vector<TileSpec> tiles) {
    int32_t room = 0;
    for (const auto &t : tiles)
      room += GOI_TileRoom(kind, t.type, t.value, t.name);
    GOI_Elem *e = GOI_Elem_NEW(arena_, kind, room);
    for (const auto &t : tiles)
      EXPECT_NE(GOI_Elem_AddTile(e, t.start, t.type, t.value, t.number, t.name), nullptr);
    return e;
  }

  // Stores the list into a fresh file and answers its bytes.
  std::string Stored(GOI_Elem *list, int *error) {
    int h = FE_freopen("elements.bin", "w+b");
    EXPECT_EQ(GOI_Elem_Store(list, h, error), 1);
    // Closed before the file is read back, so that bytes still held in a buffer are in it.
    FE_Close(h);
    return ReadFile("elements.bin");
  }

  GOI_Elem *Loaded(const std::string &bytes, int *error) {
    WriteFile("load.bin", bytes);
    int h = FE_freopen("load.bin", "rb");
    GOI_Elem *list = GOI_Elem_Load(arena_, h, error);
    FE_Close(h);
    return list;
  }

  mem_desc *arena_ = HEAP_Create(nullptr, 0, 0);
};

TEST_F(Elements, BitmapTiles) {
  // The tile starts at 100 with the value 10, which for a bitmap is its length, so it covers the
  // offsets 100 to 109.
  GOI_Elem *e = Make(GOI_KIND_BITMAP, {{100, 1, 10, 0, nullptr}});
  GOI_Tile *t = GOI_Elem_GetTile(e, GOI_KIND_BITMAP, 105);
  ASSERT_NE(t, nullptr);
  // Mode 2 stands both for an offset that is not set and for one outside the tile; 1 means set. 0
  // is left for a null tile, as the last check shows.
  for (int32_t offset : {99, 105, 109, 110})
    EXPECT_EQ(GOI_VAL_GetMode(t, offset), 2) << offset;
  GOI_VAL_Set(t, 105);
  GOI_VAL_Set(t, 110); // outside: ignored
  GOI_VAL_Set(t, 99);
  EXPECT_EQ(GOI_VAL_GetMode(t, 105), 1);
  EXPECT_EQ(GOI_VAL_GetMode(t, 110), 2);
  EXPECT_EQ(GOI_VAL_GetMode(t, 99), 2);
  EXPECT_EQ(GOI_VAL_GetMode(t, 104), 2);
  GOI_VAL_Clr(t, 105);
  EXPECT_EQ(GOI_VAL_GetMode(t, 105), 2);
  EXPECT_EQ(GOI_VAL_GetMode(nullptr, 105), 0);
}

TEST_F(Elements, TilesFoundByOffset) {
  // A tile holds from its start to the start of the next one. The type 0 tile at 20 carries no
  // value and so ends the stretch of the tile at 10.
  GOI_Elem *numbers = Make(
      GOI_KIND_NUMBER,
      {{-5, 1, 11, 0, nullptr}, {10, 1, 22, 0, nullptr}, {20, 0, 0, 0, nullptr}, {30, 1, 44, 0, nullptr}});
  GOI_Elem *data = Make(GOI_KIND_DATA, {{0, 2, 4, 0, nullptr}});
  numbers->next = data;
  struct {
    int kind;
    int32_t offset;
    int32_t value; // -1: none
  } cases[] = {{1, -6, -1},     {1, -1, 11}, {1, 9, 11},  {1, 10, 22}, {1, 25, -1}, {1, 30, 44},
               {1, 0x7FFF, 44}, {3, 3, 4},   {3, -1, -1}, {2, 5, -1},  {4, 5, -1}};
  // Offset 9 still belongs to the tile at -5, -6 lies before the first tile, and 25 falls into the
  // gap that starts at 20. Kind 3 is found although the search starts at the number element, since
  // it follows the next links.
  for (const auto &c : cases) {
    GOI_Tile *t = GOI_Elem_GetTile(numbers, c.kind, c.offset);
    EXPECT_EQ(t ? t->value : -1, c.value) << c.kind << " at " << c.offset;
  }
  EXPECT_EQ(GOI_Elem_GetTile(nullptr, 1, 0), nullptr);
  // What an element cannot hold is refused: a kind-0 tile with a type, room that is not there, bad kinds.
  GOI_Elem *marks = Make(GOI_KIND_MARK, {{0, 0, 0, 0, nullptr}});
  EXPECT_EQ(GOI_Elem_AddTile(marks, 1, 1, 5), nullptr);
  EXPECT_EQ(GOI_Elem_AddTile(marks, 1, 0, 0), nullptr); // full
  EXPECT_EQ(GOI_Elem_NEW(arena_, 5, 16), nullptr);
  EXPECT_EQ(GOI_Elem_NEW(arena_, 1, -1), nullptr);
  EXPECT_EQ(GOI_Elem_NEW(arena_, 1, 1 << 20), nullptr);
  EXPECT_EQ(GOI_CheckElemId(-1) + GOI_CheckElemId(5), 0);
}

TEST_F(Elements, StoredListsLoadBackReversedWithTheRoomUsed) {
  EXPECT_EQ(Hex(Stored(nullptr, nullptr)), "80");
  // Starts at a value that is not an answer, so the 0 checked below must have been stored by the
  // load.
  int error = 5;
  EXPECT_EQ(Loaded("\x80", &error), nullptr);
  EXPECT_EQ(error, 0);

  GOI_Elem *a = Make(GOI_KIND_NUMBER, {{0, 1, 7, 0, nullptr}, {8, 0, 0, 0, nullptr}});
  GOI_Elem *b =
      Make(GOI_KIND_NAMED, {{0, 2, -3, -300, nullptr}, {4, 3, 9, 0, "loop_start"}, {9, 5, 1, 0, nullptr}});
  GOI_Elem *c = Make(GOI_KIND_BITMAP, {{-2, 1, 20, 0, nullptr}});
  GOI_VAL_Set(c->first, 17);
  a->next = b;
  b->next = c;
  std::string bytes = Stored(a, &error);
  EXPECT_EQ(error, 0);
  // The first element: kind 1, its length, 2 tiles, room 16 + 12, the tiles, then the next element.
  EXPECT_EQ(Hex(bytes.substr(0, 12)), "81 00 00 00 07 82 9C 80 81 87 88 80");

  GOI_Elem *list = Loaded(bytes, &error);
  EXPECT_EQ(error, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  ASSERT_NE(list->next->next, nullptr);
  EXPECT_EQ(list->next->next->next, nullptr);
  EXPECT_EQ(list->kind, GOI_KIND_BITMAP);
  EXPECT_EQ(list->next->kind, GOI_KIND_NAMED);
  EXPECT_EQ(list->next->next->kind, GOI_KIND_NUMBER);
  // The bitmap starts at -2 and is 20 long, so 17 is its last offset. The check covers the final
  // bit and its neighbour.
  EXPECT_EQ(GOI_VAL_GetMode(GOI_Elem_GetTile(list, 4, 17), 17), 1);
  EXPECT_EQ(GOI_VAL_GetMode(GOI_Elem_GetTile(list, 4, 16), 16), 2);
  GOI_Tile *t = list->next->first;
  ASSERT_EQ(list->next->tileCount, 3);
  EXPECT_EQ(GOI_TileNumber(t), -300);
  EXPECT_EQ(t->value, -3);
  EXPECT_STREQ(GOI_TileName(t->next), "loop_start");
  EXPECT_EQ(t->next->next->start, 9);
  EXPECT_EQ(t->next->next->next, nullptr);
  // Storing what was loaded (in its original order) gives the same bytes: the room does not grow.
  GOI_Elem *x = list, *y = list->next, *z = list->next->next;
  z->next = y, y->next = x, x->next = nullptr;
  EXPECT_EQ(Stored(z, &error), bytes);

  // Storing stops at a bad kind, with the end mark.
  b->kind = 9;
  // The element before the bad one is already written in full and the end mark still follows, so
  // the file remains readable. GOI_Elem_Store answers 1 all the same; the failure shows in the
  // error flag alone.
  EXPECT_EQ(Hex(Stored(a, &error)), Hex(bytes.substr(0, 12)) + " 80");
  EXPECT_EQ(error, 1);
}

TEST_F(Elements, KindZeroEndsTheStreamAndEmptyElementsRoundTrip) {
  GOI_Elem *a = Make(GOI_KIND_DATA, {{0, 3, 8, 0, nullptr}});
  GOI_Elem *b = Make(GOI_KIND_MARK, {{0, 0, 0, 0, nullptr}});
  GOI_Elem *c = Make(GOI_KIND_NUMBER, {});
  // The kind of b is 0, which is written as 80, the same byte as the end mark. A reader therefore
  // stops there without an error and returns a alone, so elements behind a kind 0 element would be
  // lost.
  a->next = b;
  int error = 5;
  GOI_Elem *list = Loaded(Stored(a, &error), &error);
  EXPECT_EQ(error, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kind, GOI_KIND_DATA);
  EXPECT_EQ(list->next, nullptr);
  list = Loaded(Stored(c, &error), &error);
  EXPECT_EQ(error, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->tileCount, 0);
}

TEST_F(Elements, DamagedStreams) {
  GOI_Elem *a = Make(GOI_KIND_NUMBER, {{0, 1, 7, 0, nullptr}});
  GOI_Elem *b = Make(GOI_KIND_NAMED, {{4, 3, 9, 0, "name"}});
  GOI_Elem *c = Make(GOI_KIND_BITMAP, {{0, 1, 40, 0, nullptr}});
  a->next = b;
  b->next = c;
  int error;
  std::string bytes = Stored(a, &error);
  // Every cut answers the elements complete before it, with the error flag.
  for (size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
    GOI_Elem *list = Loaded(bytes.substr(0, cut), &error);
    EXPECT_EQ(error, 1) << cut;
    int n = 0;
    for (GOI_Elem *e = list; e; e = e->next)
      ++n;
    EXPECT_LE(n, 2) << cut;
  }
  // Every byte changed in turn: no crash, and an element whose length does not match is refused.
  for (size_t i = 0; i < bytes.size(); ++i) {
    // 00 and 7F lack the closing bit 0x80 and run a number into the next byte, while 80 and FF end
    // it early.
    for (unsigned char v : {0x00, 0x7F, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = char(v);
      Loaded(damaged, &error);
    }
  }
  // A wrong length, a huge tile count, a bitmap larger than its element, a bad kind.
  const std::string streams[] = {std::string("\x81\0\0\0\x04\x81\x90\x80\x81\x85\x80", 11),
                                 std::string("\x81\0\0\0\x06\x7F\x7F\x7F\x83\x90\x80\x81\x80", 13),
                                 std::string("\x84\0\0\0\x05\x81\x90\x80\x81\x7F\x7F\x83\x80", 13),
                                 std::string("\x87\0\0\0\x00\x80", 6)};
  // In the first stream the bytes 81 90 80 81 85 after the length are five, but the length says 4.
  // The streams carry an explicit size because they contain zero bytes.
  for (const std::string &s : streams) {
    EXPECT_EQ(Loaded(s, &error), nullptr);
    EXPECT_EQ(error, 1);
  }
  // The end mark is replaced by an element of kind 7. What was read before the damage is kept,
  // with the last good element, the bitmap, at the head because loading reverses the order.
  GOI_Elem *kept = Loaded(bytes.substr(0, bytes.size() - 1) + std::string("\x87\0\0\0\0\x80", 6), &error);
  EXPECT_EQ(error, 1);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->kind, GOI_KIND_BITMAP);
}

TEST_F(Elements, CurrentListExchanges) {
  GOI_Elem *mine = Make(GOI_KIND_NUMBER, {});
  uint16_t base = 0x8000;
  GOI_Elem *list = mine;
  // The call trades values with the globals: the caller's list and base become current, and its
  // variables receive the former ones, here null and 0.
  GOI_CURRENT_Set(&list, &base);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(base, 0);
  EXPECT_EQ(GOI_curr_elem, mine);
  EXPECT_EQ(GOI_curr_addr, 0x8000);
  GOI_Elem *got = nullptr;
  uint16_t gotBase = 0;
  GOI_CURRENT_Get(&got, &gotBase);
  EXPECT_EQ(got, mine);
  EXPECT_EQ(gotBase, 0x8000);
  // Trading the null list back in shows that GOI_CURRENT_Get only looked. It also leaves the
  // global list empty before the arena that holds mine is released.
  GOI_CURRENT_Set(&list, &base);
  EXPECT_EQ(list, mine);
  EXPECT_EQ(GOI_curr_elem, nullptr);
}

// ---- Layout lines ----

// A window component under a display name of its own.
class WindowDouble : public Component {
public:
  explicit WindowDouble(const char *name) : Component("Window"), name_(name) {}
  const char *Name() override { return name_.c_str(); }

private:
  std::string name_;
};

// The frames of the windows in a client area.
struct GeometryDouble : WNCMD_Geometry {
  struct FrameData {
    WNCMD_Rect rect;
    bool iconic, zoomed;
  };
  void ClientSize(int32_t &w, int32_t &h) override { w = width, h = height; }
  bool Frame(Component *c, WNCMD_Rect &r, bool &iconic, bool &zoomed) override {
    auto it = frames.find(c);
    if (it == frames.end())
      return false;
    r = it->second.rect, iconic = it->second.iconic, zoomed = it->second.zoomed;
    return true;
  }
  // With these sizes one percent is 6 units across and 3 down, which the expected lines of
  // OpenLines rest on.
  int32_t width = 600, height = 300;
  std::map<Component *, FrameData> frames;
};

class LayoutLines : public SupportTest {
protected:
  void SetUp() override {
    // The base comes first: it enters the test folder and resets the file table, which would lose
    // a handle opened before it.
    SupportTest::SetUp();
    WNCMD_SetGeometry(&geometry_);
    h_ = FE_freopen("layout.tvl", "w+b");
    ASSERT_GE(h_, 0);
  }
  void TearDown() override {
    // geometry_ is a member of the fixture, so the global pointer to it must be cleared before the
    // fixture is destroyed.
    WNCMD_SetGeometry(nullptr);
    SupportTest::TearDown();
  }
  // What was written since the last call.
  std::string Written() {
    // ReadFile reads the file by its name and not through the handle, so buffered output must be
    // written out first.
    FE_Flush(h_);
    std::string all = ReadFile(dir_ / "layout.tvl");
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }
  GeometryDouble geometry_;
  int h_ = -1;
  size_t seen_ = 0;
};

TEST_F(LayoutLines, OpenLines) {
  WindowDouble data("Data"), proc("Procedure"), cmd("Command:2"), src("Source:2"), up("Memory"),
      gone("Assembly");
  // The position and size are rounded percentages: 300 of 600 is 50 and 100 of 300 is 33. For cmd,
  // 3 of 600 is 0.5 and rounds up to 1. Negative positions become 0, but the size of up is still
  // taken from its full frame: 230 of 600 is 38.
  geometry_.frames[&data] = {{0, 0, 300, 100}, false, false};
  geometry_.frames[&proc] = {{60, 30, 120, 45}, true, false};
  geometry_.frames[&cmd] = {{3, 2, 9, 4}, false, true};
  geometry_.frames[&src] = {{599, 299, 600, 300}, false, false};
  geometry_.frames[&up] = {{-30, -60, 200, 10}, false, false};
  struct {
    Component *c;
    const char *line;
  } cases[] = {{&data, "OPEN Data 0 0 50 33\n"},
               {&proc, "OPEN Procedur 10 10 10 5 ;i\n"},
               {&cmd, "OPEN Command 1 1 1 1 ;max\n"},
               {&src, "OPEN Source:2 100 100 0 0\n"},
               {&up, "OPEN Memory 0 0 38 23\n"}};
  for (const auto &c : cases) {
    EXPECT_EQ(SaveWindow(h_, c.c), 1);
    EXPECT_EQ(Written(), c.line);
  }
  EXPECT_EQ(SaveWindow(h_, &gone), 0); // no view or no frame
  EXPECT_EQ(SaveWindow(h_, nullptr), 0);
  // A client area of no size gives 0 percent.
  geometry_.width = 0;
  geometry_.height = 0;
  EXPECT_EQ(SaveWindow(h_, &data), 1);
  EXPECT_EQ(Written(), "OPEN Data 0 0 0 0\n");
  WNCMD_SetGeometry(nullptr);
  EXPECT_EQ(SaveWindow(h_, &data), 0);
  EXPECT_EQ(Written(), "");
}

TEST_F(LayoutLines, AttributeLines) {
  WindowDouble mem("Memory:2");
  Argument range{0x1000, 0x10FF}, addr{int32_t(0xFFFF0000), 0}, number{-1, 0};
  // The call opens the line, and the calls below append to it. Their flag of 1 puts a comma behind
  // the entry, and the 0 of the last one ends the line.
  EXPECT_EQ(WNCMD_WriteAttributes(h_, &mem), 1);
  EXPECT_EQ(WNCMD_SaveOptions(h_, "FORMAT", 1, "BYTE|WORD|LONG", 1), 1);
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(h_, "RANGE", WNCMD_RANGE, &range, 1), 1);
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(h_, "ADDRESS", WNCMD_ADDRESS, &addr, 1), 1);
  // Numbers are written without a sign, so -1 appears as 4294967295.
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(h_, "COUNT", WNCMD_NUMBER, &number, 1), 1);
  // The text holds "%s" to show that it is written as it stands and not used as a format.
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(h_, "EXPR", WNCMD_TEXT, &number, 1, "%s a\\b"), 1);
  // A missing text writes nothing, not even the key, but the comma still follows, hence the two
  // commas in a row. An unknown format such as 99 writes the key alone.
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(h_, "NOTEXT", WNCMD_TEXT, &number, 1), 1);
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(h_, "FREEZE", 99, nullptr, 0), 1);
  EXPECT_EQ(Written(), "Memory:2 < attributes FORMAT WORD,RANGE 0x1000..0x10FF,ADDRESS 0xFFFF0000,"
                       "COUNT 4294967295,EXPR %s a\\b,,FREEZE\n");
  // What does not exist writes nothing.
  EXPECT_EQ(WNCMD_SaveOptions(h_, "FORMAT", 3, "BYTE|WORD|LONG", 0), 0);
  EXPECT_EQ(WNCMD_SaveOptions(h_, "FORMAT", -1, "BYTE|WORD|LONG", 0), 0);
  EXPECT_EQ(WNCMD_SaveOptions(h_, "FORMAT", 0, nullptr, 0), 0);
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(h_, "X", 2, &range, 0), 0);
  EXPECT_EQ(WNCMD_WriteAttributes(h_, nullptr), 0);
  EXPECT_EQ(SaveOption(h_, &mem, "X", 2, "OFF|ON"), 0);
  EXPECT_EQ(Written(), "");
  // An alternative past the 67th character of the list does not exist.
  std::string longList = std::string(66, 'a') + "|bbbb";
  EXPECT_EQ(WNCMD_SaveOptions(h_, "L", 1, longList.c_str(), 0), 1);
  EXPECT_EQ(Written(), "L \n");
  EXPECT_EQ(SaveOption(h_, &mem, "BPT", 1, "OFF|ON"), 1);
  EXPECT_EQ(Written(), "Memory:2 < BPT ON\n");
  // Without a handle the separators are left out and nothing is written.
  EXPECT_EQ(WNCMD_SaveOptions(-1, "FORMAT", 0, "BYTE", 0), 1);
  EXPECT_EQ(WNCMD_SavePC_MEM_STR_VALUE(-1, "RANGE", WNCMD_RANGE, &range, 0), 1);
  EXPECT_EQ(Written(), "");
}

// ---- Status bar ----

// The main window's bar as the model drives it, recording every pane.
class FakeBar : public SB_StatusBar {
public:
  // Pane widths are given in characters and multiplied by this, so a width of 4 arrives at the bar
  // as 28.
  int AverageCharWidth() override { return 7; }
  void SetPaneInfo(int pane, int32_t id, uint32_t style, int width) override {
    shown[pane].id = id, shown[pane].style = style, shown[pane].width = width;
  }
  void SetPaneText(int pane, const std::string &text, bool redraw) override {
    shown[pane].text = text;
    redraws += redraw;
  }
  SB_Pane shown[SB_PANES] = {};
  int redraws = 0;
};

// Collects what the session displays.
std::string displayed;
void Collect(void *, const char *text, int) { displayed += text; }

class StatusBar : public ::testing::Test {
protected:
  void SetUp() override {
    SB_SetStatusBar(&bar_);
    // Cleared after the bar is set, so text shown while setting it does not count as output of the
    // test.
    displayed.clear();
    display_ = RegisterDisplayString(Collect, nullptr);
  }
  void TearDown() override {
    RemoveDisplayString(display_);
    SB_SetStatusBar(nullptr);
  }
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (int p = 1; p < SB_PANES; ++p)
      ids.push_back(SB_GetPane(p).id);
    return ids;
  }
  FakeBar bar_;
  int display_ = 0;
};

TEST_F(StatusBar, ItemsComeFromTheRight) {
  EXPECT_EQ(SB_MainStatusId(), 59149);
  EXPECT_EQ(bar_.shown[7].text, "Undefined");
  EXPECT_EQ(bar_.shown[7].width, 30 * 7);
  EXPECT_EQ(bar_.shown[1].style, SB_STYLE_NOBORDERS | SB_STYLE_DISABLED);
  std::vector<int32_t> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(SB_AppendStatusItem(4, SB_STYLE_POPOUT));
  // The ids count down from the main one, 59149, as the items fill the panes to its left. Five
  // items fit; the sixth gets -1.
  EXPECT_EQ(ids, (std::vector<int32_t>{59148, 59147, 59146, 59145, 59144, -1}));
  EXPECT_EQ(bar_.shown[6].width, 28);
  EXPECT_EQ(bar_.shown[6].style, SB_STYLE_POPOUT);
  // The count covers two panes besides the five items.
  EXPECT_EQ(SB_PanesInUse(), 7);
}

TEST_F(StatusBar, DeletingMovesTheItemsToItsLeft) {
  int32_t a = SB_AppendStatusItem(4, 0), b = SB_AppendStatusItem(5, 0), c = SB_AppendStatusItem(6, 0);
  SB_SetStatusText(b, "five");
  SB_SetStatusText(c, "four");
  // The item a sits in pane 6, b in 5 and c in 4. Without a, the others move one pane to the right
  // and take id, text and width along, so ids held by callers stay valid. The id of a moves to the
  // freed pane 4 with width 0, ready for the next append.
  EXPECT_EQ(SB_DeleteStatusItem(a), 1);
  EXPECT_EQ(SB_GetPane(6).id, b);
  EXPECT_EQ(SB_GetPane(6).text, "five");
  EXPECT_EQ(SB_GetPane(6).width, 35);
  EXPECT_EQ(SB_GetPane(5).id, c);
  EXPECT_EQ(SB_GetPane(4).id, a);
  EXPECT_EQ(SB_GetPane(4).width, 0);
  EXPECT_EQ(bar_.shown[6].text, "five");
  EXPECT_EQ(SB_PanesInUse(), 4);
  EXPECT_EQ(SB_AppendStatusItem(1, 0), a); // the freed pane comes back with its id
  for (int32_t bad : {0, -3, 59143, 12345})
    EXPECT_EQ(SB_DeleteStatusItem(bad), 0) << bad;
  EXPECT_EQ(SB_PanesInUse(), 5);
}

TEST_F(StatusBar, StatusTextAndShutDown) {
  int redraws = bar_.redraws;
  SB_SetStatus("STEPPED OVER");
  EXPECT_EQ(bar_.shown[7].text, "STEPPED OVER");
  EXPECT_GT(bar_.redraws, redraws);
  EXPECT_EQ(displayed, "STEPPED OVER\n");
  SB_SetStatusText(0, "ignored");
  SB_SetStatus("%s%n");
  // The text arrives unchanged, so it is not run through a formatter, where "%n" would be harmful.
  EXPECT_EQ(bar_.shown[7].text, "%s%n");
  SB_Shutdown();
  std::vector<int32_t> before = Ids();
  // After the shutdown the calls answer with their failure values and change nothing. The ids are
  // compared to show that no pane moved, and pane 7 keeps its last text.
  EXPECT_EQ(SB_AppendStatusItem(3, 0), -1);
  EXPECT_EQ(SB_DeleteStatusItem(59149), 0);
  SB_SetStatusText(59149, "late");
  EXPECT_EQ(bar_.shown[7].text, "%s%n");
  EXPECT_EQ(Ids(), before);
  SB_SetStatusBar(nullptr);
  EXPECT_EQ(SB_AppendStatusItem(3, 0), -1);
}

// ---- Help ids, command forwarding, character helpers ----

class HelpIds : public ::testing::Test {
protected:
  // The mappings are kept outside the fixture, so they are reset before and after each test; the
  // exact ids below depend on an empty table.
  void SetUp() override { PHELP_Init(); }
  void TearDown() override { PHELP_Init(); }
};

TEST_F(HelpIds, ReservedRangesAndFixedTables) {
  uint32_t first = 0;
  // Reserves 100 ids for the help ids from 200 on. The fifth id past the first therefore maps to
  // 205, and the one at +100 lies just outside.
  ASSERT_EQ(PHELP_GetHelpIndexArea("data.hlp", 100, 200, &first), 1);
  EXPECT_EQ(first, 0x3FFFFFFFu);
  uint32_t id = 0;
  std::string file;
  ASSERT_EQ(PHELP_MapHelpID(0x3FFFFFFFu + 5, &id, &file), 1);
  EXPECT_EQ(id, 205u);
  EXPECT_EQ(file, "data.hlp");
  EXPECT_EQ(PHELP_MapHelpID(0x3FFFFFFFu + 100, &id, &file), 0);
  ASSERT_EQ(PHELP_GetHelpIndexArea("mem.hlp", 10, 0, &first), 1);
  EXPECT_EQ(first, 0x3FFFFFFFu + 100);

  const uint32_t table[] = {10003, 10004, 10005, 32782};
  EXPECT_EQ(PHELP_AddHelpMappings("main.hlp", 4, table), 1);
  // Adding the same table for the same file again is accepted. The same ids for another file are
  // refused, and so are ids that fall into a reserved range.
  EXPECT_EQ(PHELP_AddHelpMappings("main.hlp", 4, table), 1);
  EXPECT_EQ(PHELP_AddHelpMappings("other.hlp", 4, table), 0);
  const uint32_t clash[] = {0x3FFFFFFFu + 1};
  EXPECT_EQ(PHELP_AddHelpMappings("main.hlp", 1, clash), 0);
  ASSERT_EQ(PHELP_MapHelpID(10004, &id, &file), 1);
  EXPECT_EQ(id, 10004u);
  EXPECT_EQ(file, "main.hlp");

  // Single ids: found in a mapping of the same help file, else newly reserved.
  uint32_t single = 0;
  EXPECT_EQ(PHELP_GetSingleHelpId("data.hlp", 250, &single), 1);
  // 250 lies in the range reserved for data.hlp from 200 on, so the answer is 250 - 200 = 50 above
  // its first id.
  EXPECT_EQ(single, 0x3FFFFFFFu + 50);
  EXPECT_EQ(PHELP_GetSingleHelpId("main.hlp", 10005, &single), 1);
  EXPECT_EQ(single, 10005u);
  EXPECT_EQ(PHELP_GetSingleHelpId("Main.hlp", 10005, &single), 1);
  // File names are compared with their letter case, so "Main.hlp" is a new file. Its id comes
  // after the 100 and 10 reserved before, and asking again returns the same id.
  EXPECT_EQ(single, 0x3FFFFFFFu + 110);
  EXPECT_EQ(PHELP_GetSingleHelpId("Main.hlp", 10005, &single), 1);
  EXPECT_EQ(single, 0x3FFFFFFFu + 110);

  // The reserved ids end at the largest 32-bit value.
  EXPECT_EQ(PHELP_GetHelpIndexArea("big.hlp", 0x7FFFFFFF, 0, &first), 1);
  EXPECT_EQ(PHELP_GetHelpIndexArea("big.hlp", 0x40000000, 0, &first), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(PHELP_GetHelpIndexArea("big.hlp", 0, 0, &first), 0);
  EXPECT_EQ(PHELP_GetHelpIndexArea("big.hlp", -1, 0, &first), 0);
}

// A menu tree for the help lookup.
struct MenuDouble : PHELP_Menu {
  uint32_t help = 0;
  std::vector<std::pair<bool, const PHELP_Menu *>> items;
  uint32_t ContextHelpId() const override { return help; }
  int ItemCount() const override { return int(items.size()); }
  bool IsHighlighted(int i) const override { return items[size_t(i)].first; }
  const PHELP_Menu *Popup(int i) const override { return items[size_t(i)].second; }
};

TEST_F(HelpIds, MenuContextFollowsTheHighlightedPopups) {
  MenuDouble inner, middle, top;
  inner.help = 0;
  inner.items = {{false, nullptr}, {true, nullptr}};
  middle.help = 300;
  middle.items = {{true, &inner}};
  top.help = 100;
  top.items = {{false, nullptr}, {true, &middle}};
  // The highlighted items lead from top through middle to inner. inner has no help id of its own,
  // so the nearest one on the way, 300, is used.
  EXPECT_EQ(PHELP_GetMenuContext(&top), 300u);
  inner.help = 400;
  EXPECT_EQ(PHELP_GetMenuContext(&top), 400u);
  top.items[1].first = false;
  // With nothing highlighted the answer is 0, although top itself has the help id 100.
  EXPECT_EQ(PHELP_GetMenuContext(&top), 0u);
  EXPECT_EQ(PHELP_GetMenuContext(nullptr), 0u);
  MenuDouble loop; // a faulty wrapper that answers itself as its popup
  loop.help = 9;
  loop.items = {{true, &loop}};
  // The walk has to end by itself in a menu that contains itself, and still answers with the id it
  // met.
  EXPECT_EQ(PHELP_GetMenuContext(&loop), 9u);
}

struct RouteDouble : PXROUTE_CmdTarget {
  int OnCmdMsg(uint32_t id, int code, void *, void *) override {
    calls.push_back(id);
    // A target that routes the command back: the forwarding under way refuses it.
    return PXROUTE_Forward(id, code, nullptr, nullptr) == 0 ? 7 : 99;
  }
  std::vector<uint32_t> calls;
};

TEST(CommandForwarding, OneRangeToOneTarget) {
  EXPECT_EQ(PXROUTE_Forward(821, 0, nullptr, nullptr), 0);
  RouteDouble target;
  EXPECT_EQ(PXROUTE_AddMsgForward(821, 850, &target), nullptr);
  // 820 and 851 lie just outside and 821 and 850 just inside, so both ends of the range belong to
  // it. The calls vector has one entry for each forwarded command, which also shows there was no
  // second round.
  EXPECT_EQ(PXROUTE_Forward(820, 0, nullptr, nullptr), 0);
  EXPECT_EQ(PXROUTE_Forward(821, 0, nullptr, nullptr), 7);
  EXPECT_EQ(PXROUTE_Forward(850, 0, nullptr, nullptr), 7);
  EXPECT_EQ(PXROUTE_Forward(851, 0, nullptr, nullptr), 0);
  EXPECT_EQ(target.calls, (std::vector<uint32_t>{821, 850}));
  // Must come before target goes out of scope, since the forwarding refers to it.
  EXPECT_EQ(PXROUTE_RemoveMsgForward(nullptr), 1);
  EXPECT_EQ(PXROUTE_Forward(821, 0, nullptr, nullptr), 0);
}

TEST(CharacterHelpers, TextsCharactersAndNumbers) {
  EXPECT_EQ(PU_same("Abc", "Abc"), 1);
  EXPECT_EQ(PU_same("Abc", "abc"), 0);
  EXPECT_EQ(PU_same(nullptr, "a"), 0);
  EXPECT_EQ(PU_SameChar('a', 'A'), 1);
  EXPECT_EQ(PU_SameChar('a', 'b'), 0);
  EXPECT_EQ(PU_Upper('q'), 'Q');
  EXPECT_EQ(PU_Lower('Q'), 'q');
  // -1, the usual end-of-file value, passes through unchanged instead of being treated as a
  // character.
  EXPECT_EQ(PU_Upper(-1), -1);

  struct {
    std::vector<uint8_t> bytes;
    int32_t value;
    size_t used;
  } numbers[] = {{{0x05, 0xC1}, -69, 2},
                 {{0x85}, 5, 1},
                 {{0xC0}, 0, 1},
                 {{0x3F, 0x3F, 0x81}, 8191, 3},
                 {{0x85, 0x99}, 5, 1},
                 {{0x05, 0x01}, 69, 2}, // no last byte
                 {{}, 0, 0}};
  // Each byte carries six bits, the lowest first; 0x80 marks the last byte and 0x40 in it the
  // minus sign. 05 C1 is 5 + 1 * 64 = 69, negative. 3F 3F 81 is 63 + 63 * 64 + 4096 = 8191.
  // Without a last byte the value read so far stands.
  for (const auto &n : numbers) {
    const uint8_t *b = n.bytes.data(), *end = b + n.bytes.size();
    // Starts at 1 so that the empty input, which reads no byte, is seen to store 0.
    int32_t l = 1;
    EXPECT_EQ(PU_GetLNum(&l, b, end), b + n.used);
    EXPECT_EQ(l, n.value);
    int16_t s = 1;
    EXPECT_EQ(PU_GetSNum(&s, b, end), b + n.used);
    EXPECT_EQ(s, int16_t(n.value));
  }
  std::vector<uint8_t> run(40, 0x3F); // more groups than 32 bits hold
  run.push_back(0x80);
  int32_t l = 0;
  // The value is not checked, only that the whole run is consumed: groups past the 32nd bit must
  // still be stepped over up to the closing byte.
  EXPECT_EQ(PU_GetLNum(&l, run.data(), run.data() + run.size()), run.data() + run.size());
}

} // namespace
