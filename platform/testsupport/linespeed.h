// The speed a terminal line runs at, for tests and simulators on pseudo-terminals: also a speed that was set
// as a number of its own (the kernel's second terminal record), which the classic speed codes of
// <termios.h> cannot tell. The record is declared here because <asm/termbits.h> clashes with <termios.h>.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

namespace testsupport {

struct LineRecord2 {
  uint32_t iflag, oflag, cflag, lflag;
  uint8_t line;
  uint8_t cc[19];
  uint32_t ispeed, ospeed;
};
static_assert(sizeof(LineRecord2) == 44, "the kernel's termios2");

// Bits per second of the line's output speed; 0 when the descriptor is no terminal.
inline int LineSpeedOf(int fd) {
  LineRecord2 record{};
  if (ioctl(fd, _IOR('T', 0x2A, LineRecord2), &record) != 0)
    return 0;
  return static_cast<int>(record.ospeed);
}

} // namespace testsupport
