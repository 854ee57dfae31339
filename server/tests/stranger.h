// Another user of this machine that attacks the server programs: the test peer peerattack (whose head says
// what it does) run as uid 65534 through setpriv, which only root may do.
#pragma once

#include "platform/testsupport/testsupport.h"

#include <unistd.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace harness {

// The command line for setpriv that runs peerattack with `args` as the other user.
inline std::vector<std::string> AsStranger(const std::vector<std::string> &args) {
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", PEERATTACK_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}
inline testsupport::RunResult StrangerRun(const std::vector<std::string> &args) {
  return testsupport::RunProgram("/usr/bin/setpriv", AsStranger(args));
}
// Bytes as peerattack takes them: two hexadecimal digits each, nothing between.
inline std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}
// The server log at `log` holds a refusal of a connection from 127.0.0.1 for `reason`: on a line of its own,
// or as the last of those that followed a line of the address within a second.
inline bool LogShowsRefusal(const std::string &log, const std::string &reason) {
  std::regex line(std::regex_replace("127.0.0.1:[0-9]+: " + reason, std::regex("[.()']"), "\\$&"));
  return std::regex_search(testsupport::ReadFile(log), line);
}
// Why another user cannot attack here (empty when it can): the tests then skip.
inline std::string NoStranger() {
  if (geteuid() != 0)
    return "another user's peer runs as uid 65534 with setpriv, which needs root";
  if (StrangerRun({}).status != 2) // its usage
    return "uid 65534 cannot run " PEERATTACK_PATH;
  return {};
}

} // namespace harness
