// The communication front (binding once, missing functions, missing driver) and the serial driver over a
// pseudo-terminal pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/comdriver.h"
#include "debugger/base/context.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/linespeed.h"

namespace {

int gOpens = 0, gLookups = 0;
bool gDriverThere = true;
std::vector<std::string> gBoxes;

int32_t FakeOpen(int32_t port, int32_t baud, int32_t) { return port * 100000 + baud; }
int32_t FakeGet(int32_t, char *c) {
  *c = 'z';
  return 1;
}
void *FakeLibrary(const char *) {
  ++gOpens;
  return gDriverThere ? reinterpret_cast<void *>(&gOpens) : nullptr;
}
void *FakeSymbol(void *, const char *name) {
  ++gLookups;
  if (std::strcmp(name, "CI_Open") == 0)
    return reinterpret_cast<void *>(FakeOpen);
  if (std::strcmp(name, "CI_Get") == 0)
    return reinterpret_cast<void *>(FakeGet);
  return nullptr; // the rest is missing
}
int RecordBox(const char *text, const char *title, unsigned) {
  gBoxes.push_back(std::string(title) + ": " + text);
  errno = ENOENT; // as a window's own file lookups can leave it
  return IDOK;
}

class FrontTest : public ::testing::Test {
protected:
  void SetUp() override {
    static const CI_DriverLoader loader{FakeLibrary, FakeSymbol};
    CI_SetDriverLoader(&loader);
    CI_Unbind();
    gOpens = gLookups = 0;
    gBoxes.clear();
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = RecordBox;
    WN_InstallUiHooks(hooks);
  }
  void TearDown() override {
    CI_SetDriverLoader(nullptr);
    CI_Unbind();
    WN_InstallUiHooks(WN_UiHooks{});
    WN_SetHeadless(-1);
    gDriverThere = true;
  }
};

TEST_F(FrontTest, FirstOpenBindsOnce) {
  EXPECT_EQ(CI_Open(1, 9600, 0), 109600);
  EXPECT_EQ(CI_Open(2, 19200, 0), 219200);
  EXPECT_EQ(gOpens, 1);
  EXPECT_EQ(gLookups, 10);
  char c = 0;
  EXPECT_EQ(CI_Get(5, &c), 1);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(CI_Put(5, 'a'), 0); // missing in the driver
  EXPECT_EQ(CI_Flush(5), 0);
}

TEST_F(FrontTest, MissingDriverAsksAgainNextTime) {
  gDriverThere = false;
  EXPECT_EQ(CI_Open(1, 9600, 0), 0);
  EXPECT_EQ(gBoxes, std::vector<std::string>{"Error: Communication driver not found (ci32bit.so)"});
  // The reason left for the caller is the missing driver, not the "no such file" of the box's window.
  EXPECT_EQ(errno, ELIBACC);
  gDriverThere = true;
  EXPECT_EQ(CI_Open(1, 9600, 0), 109600);
  EXPECT_EQ(gOpens, 2);
}

// A pseudo-terminal pair: the test holds the master, the driver opens the slave as COM1.
class LineTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetApplicationDir(TOOLSET_BIN_DIR);
    CI_SetDriverLoader(nullptr);
    CI_Unbind();
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    setenv("COM1", ptsname(master), 1);
  }
  void TearDown() override {
    if (master >= 0)
      close(master);
    unsetenv("COM1");
    CI_Unbind();
  }
  std::string ReadMaster(size_t count) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
          got.append(buffer, static_cast<size_t>(n));
      }
    }
    return got;
  }
  int master = -1;
};

TEST_F(LineTest, BytesGoBothWays) {
  int32_t handle = CI_Open(1, 9600, 0);
  ASSERT_NE(handle, 0);
  char c = 0;
  EXPECT_EQ(CI_Get(handle, &c), 0); // nothing waits: no blocking
  for (char out : std::string("hello"))
    EXPECT_EQ(CI_Put(handle, out), 1);
  EXPECT_EQ(ReadMaster(5), "hello");
  ASSERT_EQ(write(master, "ok", 2), 2);
  std::string in;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (in.size() < 2 && std::chrono::steady_clock::now() < deadline)
    if (CI_Get(handle, &c))
      in += c;
  EXPECT_EQ(in, "ok");

  EXPECT_EQ(CI_ChangeParam(handle, 19200, 0), 1);
  termios tio{};
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  tcgetattr(slave, &tio);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  // Speeds without a classic speed code are set as their number.
  for (int32_t baud : {28800, 14400}) {
    EXPECT_EQ(CI_ChangeParam(handle, baud, 0), 1) << baud;
    EXPECT_EQ(testsupport::LineSpeedOf(slave), baud);
  }
  EXPECT_EQ(CI_ChangeParam(handle, 12345, 0), 0);
  EXPECT_EQ(testsupport::LineSpeedOf(slave), 14400);

  // Input that has arrived (the second descriptor of the line sees it) is discarded by a flush.
  ASSERT_EQ(write(master, "junk", 4), 4);
  pollfd arrived{slave, POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 10000), 1);
  EXPECT_EQ(CI_Flush(handle), 1);
  EXPECT_EQ(CI_Get(handle, &c), 0);
  close(slave);
  EXPECT_EQ(CI_Close(handle), 1);
}

TEST_F(LineTest, RefusedSpeedsAndPortsOpenNothing) {
  EXPECT_EQ(CI_Open(1, 12345, 0), 0);
  EXPECT_EQ(CI_Open(5, 9600, 0), 0);
  setenv("COM2", "/nonexistent/tty", 1);
  EXPECT_EQ(CI_Open(2, 9600, 0), 0);
  unsetenv("COM2");
}

// A line whose other end closed: reads tell so, writes fail, nothing hangs.
TEST_F(LineTest, AGonePeerNeverHangs) {
  int32_t handle = CI_Open(1, 9600, 0);
  ASSERT_NE(handle, 0);
  close(master);
  master = -1;
  auto start = std::chrono::steady_clock::now();
  char c = 0;
  // A caller polling for input learns that none will come.
  EXPECT_EQ(CI_Get(handle, &c), -1);
  std::string block(4096, 'x');
  int32_t written = 1;
  for (int i = 0; i < 8 && written; ++i)
    written = CI_Write(handle, block.data(), static_cast<int32_t>(block.size()));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(CI_Put(handle, 'x'), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  CI_Close(handle);
}

} // namespace
