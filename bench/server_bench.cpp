// The emulator server's whole chain on the loopback address: the client library, the launcher, the
// protocol module and the simulated station. Reads of 4 bytes (requests per second and the median round
// trip), and a 32 KB image written in 512-byte pieces.
#include "platform/testsupport/testsupport.h"
#include "server/serverapi.h"
#include "server/tests/harness.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

// The chain, set up once: a folder with copies of the programs and their settings, a station, the library.
class ChainSetup {
public:
  ChainSetup() {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    for (const char *program : {"ostrin32.so", "launcher", "hallet"})
      std::filesystem::copy_file(testsupport::BinPath(program), dir / program);
    harness::WriteChainSettings(dir.path(), static_cast<uint16_t>(21000 + getpid() % 8000), {4});
    StartStation();
    handle = dlopen((dir / "ostrin32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle || reinterpret_cast<int (*)()>(dlsym(handle, SERVER_STARTUP_FUNCTION))() != 1)
      throw std::runtime_error("the client library did not start");
    connect = reinterpret_cast<decltype(&::ServerConnect)>(dlsym(handle, "ServerConnect"));
    read = reinterpret_cast<decltype(&::GetTargetMemory)>(dlsym(handle, "GetTargetMemory"));
    write = reinterpret_cast<decltype(&::SetTargetMemory)>(dlsym(handle, "SetTargetMemory"));
    disconnect = reinterpret_cast<decltype(&::ServerDisconnect)>(dlsym(handle, "ServerDisconnect"));
    if (connect(0, station.c_str(), 4, &slot) != 26)
      throw std::runtime_error("no connection to the station");
  }
  ~ChainSetup() {
    disconnect(slot);
    dlclose(handle);
    kill(simPid, SIGKILL);
    waitpid(simPid, nullptr, 0);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  testsupport::TempDir dir{"serverbench"};
  void *handle = nullptr;
  decltype(&::ServerConnect) connect = nullptr;
  decltype(&::GetTargetMemory) read = nullptr;
  decltype(&::SetTargetMemory) write = nullptr;
  decltype(&::ServerDisconnect) disconnect = nullptr;
  uint8_t slot = 0;
  std::string station;
  pid_t simPid = -1;

private:
  void StartStation() {
    int out[2];
    if (pipe(out) != 0)
      throw std::runtime_error("pipe");
    simPid = fork();
    if (simPid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(STATIONSIM_PATH, STATIONSIM_PATH, "--tcp", "--mem", "1000:DEADBEEF",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char line[64] = {};
    ssize_t n = ::read(out[0], line, sizeof line - 1);
    close(out[0]);
    if (n <= 5 || std::string(line, 5) != "PORT ")
      throw std::runtime_error("the station did not start");
    station = "127.0.0.1:" + std::to_string(std::atoi(line + 5));
  }
};

ChainSetup &Chain() {
  static ChainSetup chain;
  return chain;
}

void BM_GetTargetMemory4(benchmark::State &state) {
  ChainSetup &chain = Chain();
  std::vector<double> trips;
  uint8_t buffer[4];
  uint32_t fail = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (chain.read(0, 0, 0, 0x1000, 3, buffer, &fail, chain.slot) != 4)
      state.SkipWithError("read failed");
    trips.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(trips.begin(), trips.end());
  state.counters["median_us"] = trips.empty() ? 0 : trips[trips.size() / 2];
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetTargetMemory4)->UseRealTime();

void BM_WriteImage32K(benchmark::State &state) {
  ChainSetup &chain = Chain();
  std::vector<uint8_t> image(32 * 1024);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 7);
  uint32_t fail = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < image.size(); at += 512)
      if (chain.write(0, 0, 0, static_cast<uint32_t>(0x4000 + at), 511, image.data() + at, 512, &fail,
                      chain.slot) != 4)
        state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_WriteImage32K)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
