// The monitor target's reply reader: the target connects to a monitor whose every character comes from the
// input, then reads registers and memory, writes, steps, runs, polls and stops as a session does. With the
// first byte odd the line echoes what the target types, as the monitor does, and the rest is the monitor's
// answers; with it even the input is all the line gives back. Time runs a second at each look at the clock,
// so that the end of the input is a time-out at once.
//
// With FUZZ_SEEDS set to a folder, the program writes a seed there instead (the answers of a monitor that
// connects in EVB mode and shows its registers and memory), and ends.
#include "debug_support.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <string>

#include "debugger/base/environment.h"
#include "debugger/targets/monitor/montarget.h"

namespace {

class StreamPort : public MonitorPort {
public:
  std::deque<char> input;
  bool echo = false;
  int32_t Open(int32_t, int32_t) override { return 1; }
  void Close(int32_t) override {}
  int Get(int32_t, char *c) override {
    if (input.empty())
      return 0;
    *c = input.front();
    input.pop_front();
    return 1;
  }
  int Put(int32_t, char c) override {
    if (echo && static_cast<unsigned char>(c) >= 32)
      input.push_front(c);
    return 1;
  }
  void Flush(int32_t) override {}
  int ChangeSpeed(int32_t, int32_t) override { return 1; }
};

uint32_t gTime = 0;
uint32_t FastClock() { return gTime += 1000; }

StreamPort gPort;
dbgfuzz::Session *gSession = nullptr;

// The answers of a monitor in EVB mode, the echo on: the line synchronised, no breakpoints, the registers,
// sixteen bytes of memory, a step.
const char kRegisters[] =
    "\r\nPC   SP   X    Y    D = A:B   CCR = SXHI NZVC\r\nC000 0041 0000 0000 00:00   1101 0000\r\n>";
const std::string kSeed = std::string("\x01") + "\r\n>" + "\r\n>" + kRegisters +
                          "\r\nS113100000000000000000000000000000000000DC\r\nS9030000FC\r\n>" + kRegisters;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *folder = std::getenv("FUZZ_SEEDS")) {
    std::ofstream(std::string(folder) + "/session", std::ios::binary) << kSeed;
    std::exit(0);
  }
  dbgfuzz::Start();
  setenv("MCUID", "0x3C4", 1);
  PE_Init();
  gSession = new dbgfuzz::Session;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  dbgfuzz::Tidy();
  MonitorTarget *target = new MonitorTarget;
  MonitorLink &link = MON_Link();
  link.port = &gPort;
  link.clock = FastClock;
  gPort.echo = data[0] & 1;
  gPort.input.assign(data + 1, data + size);
  gSession->context()->Include(target);
  // The operations of a session, each while the line still has something to say.
  uint32_t value = 0, pc = 0;
  uint8_t bytes[64] = {};
  int state = 0;
  const std::function<void()> operations[] = {
      [&] {
        for (int index = 0; index < 16; ++index)
          target->GetRegister(index, &value);
      },
      [&] { target->GetPC(&pc); },
      [&] { target->ReadBlock(0x1000, 0, bytes, sizeof bytes, 2); },
      [&] { target->ReadWord(0x0D00, 0, &value, 2); },
      [&] { target->WriteBlock(0x1000, 0, bytes, 16, 2); },
      [&] { target->SetRegister(7, 0x1234); },
      [&] { target->Step(&pc); },
      [&] { target->SetBreakpoint(0xC00B, 0, 1, 1); },
      [&] { target->Run(); },
      [&] { target->PollState(&state, &pc); },
      [&] { target->PollState(&state, &pc); },
      [&] { target->Stop(); },
      [&] { target->PollState(&state, &pc); },
      [&] { target->ClearAllBreakpoints(); },
  };
  if (target->ConnectMonitor())
    for (const auto &operation : operations)
      if (!gPort.input.empty())
        operation();
  gSession->context()->Remove(target);
  FreeComponent(target);
  link.port = &MON_CiPort();
  link.clock = nullptr;
  return 0;
}
