// A command file played by the real program on one of the simulated targets: the stations (SOLVO,
// FENNICKA, FENNICKC, each with a Corla or a Pindar MCU, and a FENNICKA with a Sabik MCU; the station's
// breakpoint opcode its default, the debugger's) and the monitor board in its POD mode, or in its EVB mode
// (which has no reset).
#pragma once

#include "debugger/targets/monitor/tests/monsim_process.h"
#include "server/tests/harness.h"

namespace stationtest {

enum class Board {
  Solvo,
  FennickA,
  FennickC,
  PindarSolvo,
  PindarFennickC,
  Monitor,
  MonitorEvb,
  SabikFennickA
};

inline const char *Name(Board board) {
  switch (board) {
  case Board::Solvo:
    return "SOLVO";
  case Board::FennickA:
    return "FENNICKA";
  case Board::FennickC:
    return "FENNICKC";
  case Board::PindarSolvo:
    return "SOLVO with a Pindar";
  case Board::PindarFennickC:
    return "FENNICKC with a Pindar";
  case Board::Monitor:
    return "monitor";
  case Board::MonitorEvb:
    return "monitor in EVB mode";
  case Board::SabikFennickA:
    return "FENNICKA with a Sabik";
  }
  return "";
}

inline bool IsPindar(Board board) { return board == Board::PindarSolvo || board == Board::PindarFennickC; }
inline bool IsMonitor(Board board) { return board == Board::Monitor || board == Board::MonitorEvb; }

// Plays `script` (after the line that sets the board's target) as t.cmd in `dir` with `tervala`, the copy in
// `dir` for a station; the transcript. `stationOptions` go to the simulated station.
inline testsupport::RunResult PlayOnBoard(const std::filesystem::path &dir, testsupport::RunOptions options,
                                          Board board, const std::string &script,
                                          const std::vector<std::string> &stationOptions = {}) {
  testsupport::WriteFile(dir / "t.cmd", (IsMonitor(board) ? "SET tellmon\n" : "SET kobrin\n") + script);
  if (IsMonitor(board)) {
    // The monitor in its POD mode, where it takes the reset command, unless EVB is asked for.
    Monsim sim({"-m", board == Board::Monitor ? "pod" : "evb"});
    options.env["COM1"] = sim.slave;
    options.env["MCUID"] = "0x3C1";
    // The simulated monitor may answer late on a busy machine (an echo once came after more than 256 ms
    // while the whole suite ran).
    options.env["SLAVEDELAY"] = "1000";
    return testsupport::RunProgram(testsupport::BinPath("tervala"), {"-C", "t.cmd"}, options);
  }
  const char *modifier = board == Board::Solvo || board == Board::PindarSolvo        ? "2"
                         : board == Board::FennickA || board == Board::SabikFennickA ? "16"
                                                                                     : "1";
  const char *mcu = IsPindar(board) ? "0xC20" : board == Board::SabikFennickA ? "0x801" : "0x3C4";
  std::vector<std::string> args = {"--modifier", modifier, "--probe", mcu};
  args.insert(args.end(), stationOptions.begin(), stationOptions.end());
  harness::TcpSim sim(args);
  options.env["COMDEV"] = sim.address;
  options.env["MCUID"] = mcu;
  return testsupport::RunProgram(dir / "tervala", {"-C", "t.cmd"}, options);
}

} // namespace stationtest
