// ostrinclient: a second client process for the tests. Loads the client library given, connects to a
// station, reads memory, disconnects, and prints each result on a line of its own (a refused start-up with
// the library's reason, and nothing after it).
//   ostrinclient <library> <port text> <flags> <hex address> <count> [lock <ms> [<every ms>]]
// With lock, after the read it locks the channel ("lock <result>") and holds the lock for <ms>: silent, or
// reading the same bytes again every <every ms>; then it unlocks ("unlock <result>") and disconnects.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char **argv) {
  if (argc != 6 && argc != 8 && argc != 9)
    return 2;
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("load failed\n");
    return 1;
  }
  auto startup = reinterpret_cast<int (*)()>(dlsym(lib, "ServerLibraryStartup"));
  auto connect =
      reinterpret_cast<int16_t (*)(uint32_t, const char *, uint16_t, uint8_t *)>(dlsym(lib, "ServerConnect"));
  auto read = reinterpret_cast<int16_t (*)(uint8_t, uint8_t, uint8_t, uint32_t, uint16_t, uint8_t *,
                                           uint32_t *, uint8_t)>(dlsym(lib, "GetTargetMemory"));
  auto lock = reinterpret_cast<int16_t (*)(uint8_t)>(dlsym(lib, "LockCommunicationChannel"));
  auto unlock = reinterpret_cast<int16_t (*)(uint8_t)>(dlsym(lib, "UnlockCommunicationChannel"));
  auto disconnect = reinterpret_cast<int16_t (*)(uint8_t)>(dlsym(lib, "ServerDisconnect"));
  if (startup() != 1) {
    auto why = reinterpret_cast<const char *(*)()>(dlsym(lib, "ServerLibraryStartupError"));
    std::printf("startup 0: %s\n", why ? why() : "");
    return 1;
  }
  std::printf("startup 1\n");
  uint8_t slot = 0;
  int connected = connect(0, argv[2], static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0)), &slot);
  std::printf("connect %d %u\n", connected, slot);
  unsigned count = static_cast<unsigned>(std::atoi(argv[5]));
  uint8_t buffer[4096] = {};
  uint32_t fail = 0;
  const uint32_t address = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
  int r = read(0, 0, 0, address, static_cast<uint16_t>(count - 1), buffer, &fail, slot);
  std::printf("read %d ", r);
  for (unsigned i = 0; i < count && i < sizeof buffer; ++i)
    std::printf("%02X", buffer[i]);
  std::printf("\n");
  if (argc > 6 && std::string(argv[6]) == "lock") {
    std::printf("lock %d\n", lock(slot));
    std::fflush(stdout);
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::atoi(argv[7]));
    const auto every = std::chrono::milliseconds(argc > 8 ? std::atoi(argv[8]) : 0);
    while (Clock::now() < end) {
      std::this_thread::sleep_for(argc > 8 ? std::min<Clock::duration>(every, end - Clock::now())
                                           : end - Clock::now());
      if (argc > 8)
        read(0, 0, 0, address, static_cast<uint16_t>(count - 1), buffer, &fail, slot);
    }
    std::printf("unlock %d\n", unlock(slot));
  }
  std::printf("disconnect %d\n", disconnect(slot));
  std::fflush(stdout);
  dlclose(lib);
  return 0;
}
