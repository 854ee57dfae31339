// The device behind serial port n of the communication driver: the one the environment key COMn names,
// else the system's n-th serial device. The driver opens it; the targets name it in their messages.
#pragma once

#include <cstdlib>
#include <string>

inline std::string CI_PortVariable(int port) { return "COM" + std::to_string(port); }

inline std::string CI_PortDevice(int port) {
  const char *named = std::getenv(CI_PortVariable(port).c_str());
  return named && *named ? named : "/dev/ttyS" + std::to_string(port - 1);
}
