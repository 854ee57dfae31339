// termios2 is used for the line settings so that every baud rate (28800 among them) can be set; this file
// therefore uses the kernel's terminal definitions and not <termios.h>.
#include "server/byteport.h"

#include "platform/system.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace server {

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string &path) {
  Close();
  openError_ = 0;
  // Only a character device is opened at all (opening some files acts: a FIFO, a device that starts on its
  // open), and it is taken only when the file opened is that device and a terminal, before anything is set
  // or written.
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    openError_ = errno;
    return false;
  }
  if (!S_ISCHR(named.st_mode)) {
    openError_ = ENOTTY;
    return false;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = errno;
    return false;
  }
  struct stat opened {};
  termios2 t{};
  if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != named.st_rdev ||
      ioctl(fd, TCGETS2, &t) != 0) { // not a terminal
    openError_ = ENOTTY;
    close(fd);
    return false;
  }
  // What the device was set to goes back when the link lets go of it: a device that turns out to be no
  // station (a user's terminal) is left as it was found.
  saved_ = std::make_unique<termios2>(t);
  haveModemLines_ = ioctl(fd, TIOCMGET, &savedModemLines_) == 0;
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    openError_ = errno;
    close(fd);
    return false;
  }
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
  t.c_ispeed = t.c_ospeed = 9600;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &t) != 0) {
    openError_ = errno;
    ioctl(fd, TIOCNXCL);
    close(fd);
    return false;
  }
  fd_ = fd;
  DiscardAll();
  return true;
}

void SerialPort::Close() {
  position_ = filled_ = 0;
  if (fd_ < 0)
    return;
  if (saved_)
    ioctl(fd_, TCSETS2, saved_.get());
  if (haveModemLines_) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIC, &lines);
    lines &= savedModemLines_;
    if (lines)
      ioctl(fd_, TIOCMBIS, &lines);
  }
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  fd_ = -1;
}

bool SerialPort::Write(const uint8_t *data, size_t length) {
  if (fd_ < 0)
    return false;
  uint32_t start = PLAT_TickCount();
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd_, data + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    int left = writeTimeoutMs_ - static_cast<int>(PLAT_TickCount() - start);
    if (left <= 0)
      return false;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, left < 50 ? left : 50);
  }
  return true;
}

int SerialPort::ReadByte(int timeoutMs) {
  if (position_ < filled_)
    return buffer_[position_++];
  if (fd_ < 0)
    return -1;
  uint32_t start = PLAT_TickCount();
  for (;;) {
    ssize_t n = read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      position_ = 1;
      filled_ = static_cast<size_t>(n);
      return buffer_[0];
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return -1; // a line error ends the wait
    int left = timeoutMs - static_cast<int>(PLAT_TickCount() - start);
    if (left <= 0)
      return -1;
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL)))
      return -1;
    if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
      // The other end of a pseudo-terminal is gone; wait out the time as a silent line would.
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 20 ? left : 20));
    }
  }
}

void SerialPort::DiscardInput() {
  position_ = filled_ = 0;
  if (fd_ >= 0)
    ioctl(fd_, TCFLSH, TCIFLUSH);
}

// Written bytes are let out rather than thrown away: a discarded output queue could swallow the ACK that
// ended the last frame (on a pseudo-terminal it even empties what the other side has not read yet).
void SerialPort::DiscardAll() {
  if (fd_ < 0)
    return;
  ioctl(fd_, TCSBRK, 1);
  ioctl(fd_, TCFLSH, TCIFLUSH);
  position_ = filled_ = 0;
}

void SerialPort::DrainOutput() {
  if (fd_ >= 0)
    ioctl(fd_, TCSBRK, 1); // tcdrain
}

bool SerialPort::SetSpeed(uint32_t rate) {
  termios2 t{};
  if (fd_ < 0 || ioctl(fd_, TCGETS2, &t) != 0)
    return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
  t.c_cflag |= BOTHER;
  t.c_ispeed = t.c_ospeed = rate;
  return ioctl(fd_, TCSETS2, &t) == 0;
}

uint32_t SerialPort::GetSpeed() const {
  termios2 t{};
  if (fd_ < 0 || ioctl(fd_, TCGETS2, &t) != 0)
    return 0;
  return t.c_ospeed;
}

namespace {
bool ModemBit(int fd, int bit, bool on) {
  if (fd < 0)
    return false;
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}
} // namespace

bool SerialPort::SetDtr(bool on) { return ModemBit(fd_, TIOCM_DTR, on); }
bool SerialPort::SetRts(bool on) { return ModemBit(fd_, TIOCM_RTS, on); }

bool SerialPort::SetHandshake(bool on) {
  termios2 t{};
  if (fd_ < 0 || ioctl(fd_, TCGETS2, &t) != 0)
    return false;
  if (on)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  return ioctl(fd_, TCSETS2, &t) == 0;
}

bool SerialPort::DsrPresent() const {
  if (fd_ < 0)
    return false;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0)
    return true; // no modem lines (a pseudo-terminal): nothing holds the transmission
  return (bits & TIOCM_DSR) != 0;
}

void SerialPort::SendBreak(int ms) {
  if (fd_ < 0)
    return;
  if (ioctl(fd_, TIOCSBRK) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ioctl(fd_, TIOCCBRK);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

} // namespace server
