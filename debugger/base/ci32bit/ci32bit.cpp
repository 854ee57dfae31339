// The serial-line driver behind the communication front: port n (1 to 4) is the device named by the
// environment key COMn, else the system's n-th serial device; the line runs raw, 8 data bits, no parity,
// one stop bit, at one of the speeds of the table. Reads never block; writes wait a bounded time for the
// line. The line is set through the kernel's second terminal record, so that a speed without a classic speed
// code (28800) is set as its number; this file therefore uses <asm/termbits.h> and not <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "portdevice.h"

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kWriteWaitMs = 2000;

// The speeds a line may run at; 0 as the code means that the speed is set as its number.
struct Speed {
  int32_t baud;
  unsigned code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {14400, 0},        {19200, B19200},
    {28800, 0},        {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

const Speed *FindSpeed(int32_t baud) {
  for (const Speed &s : kSpeeds)
    if (s.baud == baud)
      return &s;
  return nullptr;
}

// Handles are the descriptor plus one, so that 0 stays "no line".
int Fd(int32_t handle) { return handle > 0 ? handle - 1 : -1; }

bool SetLine(int fd, int32_t baud) {
  const Speed *speed = FindSpeed(baud);
  termios2 t{};
  if (!speed || ioctl(fd, TCGETS2, &t) != 0)
    return false;
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  // A classic code where the speed has one keeps the line readable by every tool; the others by number.
  t.c_cflag = CS8 | CREAD | CLOCAL | (speed->code ? speed->code : BOTHER);
  t.c_ispeed = t.c_ospeed = static_cast<unsigned>(baud);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &t) == 0;
}

// Writes everything or fails; a line that takes nothing for a while fails instead of hanging.
bool WriteAll(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN)
      return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kWriteWaitMs) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
      return false;
  }
  return true;
}

// 0 when the port cannot be opened, with errno saying why.
int32_t Open(int32_t port, int32_t baud, int32_t) {
  if (port < 1 || port > 4 || !FindSpeed(baud)) {
    errno = EINVAL;
    return 0;
  }
  std::string device = CI_PortDevice(port);
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return 0;
  if (!isatty(fd) || !SetLine(fd, baud)) {
    int error = isatty(fd) ? errno : ENOTTY;
    close(fd);
    errno = error;
    return 0;
  }
  ioctl(fd, TCFLSH, TCIOFLUSH);
  return fd + 1;
}

} // namespace

DRIVER_EXPORT int32_t CI_Open(int32_t port, int32_t baud, int32_t param) { return Open(port, baud, param); }

DRIVER_EXPORT int32_t CI_Close(int32_t handle) { return Fd(handle) >= 0 && close(Fd(handle)) == 0 ? 1 : 0; }

DRIVER_EXPORT int32_t CI_ChangeParam(int32_t handle, int32_t baud, int32_t) {
  return Fd(handle) >= 0 && SetLine(Fd(handle), baud) ? 1 : 0;
}

// 1 with a character, 0 when none waits, -1 when the line was hung up or cannot be read (the board was
// switched off, its end of the line closed): a caller that polls learns at once that nothing will come.
DRIVER_EXPORT int32_t CI_Get(int32_t handle, char *c) {
  int fd = Fd(handle);
  if (fd < 0 || !c)
    return 0;
  ssize_t n = read(fd, c, 1);
  if (n == 1)
    return 1;
  if (n < 0 && errno != EAGAIN && errno != EINTR)
    return -1;
  // A raw line without waiting reads nothing also when it was hung up; the hang-up shows in its state.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
    return -1;
  return 0;
}

DRIVER_EXPORT int32_t CI_Put(int32_t handle, char c) {
  return Fd(handle) >= 0 && WriteAll(Fd(handle), &c, 1) ? 1 : 0;
}

DRIVER_EXPORT int32_t CI_Write(int32_t handle, const char *buffer, int32_t length) {
  if (Fd(handle) < 0 || !buffer || length < 0)
    return 0;
  return WriteAll(Fd(handle), buffer, static_cast<size_t>(length)) ? length : 0;
}

DRIVER_EXPORT int32_t CI_Read(int32_t handle, char *buffer, int32_t length, uint16_t timeoutMs) {
  int fd = Fd(handle);
  if (fd < 0 || !buffer || length <= 0)
    return 0;
  int32_t got = 0;
  while (got < length) {
    ssize_t n = read(fd, buffer + got, static_cast<size_t>(length - got));
    if (n > 0) {
      got += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 || errno != EAGAIN)
      break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
      break;
  }
  return got;
}

DRIVER_EXPORT int32_t CI_Flush(int32_t handle) {
  return Fd(handle) >= 0 && ioctl(Fd(handle), TCFLSH, TCIOFLUSH) == 0;
}

DRIVER_EXPORT int32_t CI_SendBreak(int32_t handle, int32_t) {
  return Fd(handle) >= 0 && ioctl(Fd(handle), TCSBRK, 0) == 0 ? 1 : 0;
}

DRIVER_EXPORT int32_t CI_SetControlSignals(int32_t handle, int32_t dtr, int32_t rts) {
  int fd = Fd(handle);
  if (fd < 0)
    return 0;
  int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  return ioctl(fd, TIOCMBIS, &set) == 0 && ioctl(fd, TIOCMBIC, &clear) == 0 ? 1 : 0;
}
