// ostrinclient: a second client process for the tests. Loads the client library given, connects to a
// station, reads memory, disconnects, and prints each result on a line of its own (a refused start-up with
// the library's reason, and nothing after it).
//   ostrinclient <library> <port text> <flags> <hex address> <count>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 6)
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
  int r = read(0, 0, 0, static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16)),
               static_cast<uint16_t>(count - 1), buffer, &fail, slot);
  std::printf("read %d ", r);
  for (unsigned i = 0; i < count && i < sizeof buffer; ++i)
    std::printf("%02X", buffer[i]);
  std::printf("\ndisconnect %d\n", disconnect(slot));
  std::fflush(stdout);
  dlclose(lib);
  return 0;
}
