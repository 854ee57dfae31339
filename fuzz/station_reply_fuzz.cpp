// The station target's reply reader: the client library that the station target loads, on a connection to
// the protocol module whose replies are the input. The client is built into this program so that its
// connection can be put in place without a launcher; a run makes one call of each reading server function
// in a fixed order, each taking the next reply frame from the stream (the stream ends at the input's end).
//
// With FUZZ_SEEDS set to a folder, the program writes a seed there instead: one well-formed reply for each
// call, and ends.
#include "server/ostrin32.cpp"

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct StationCall {
  uint32_t code;
  size_t replyLength; // of a well-formed reply (the seed's); 0 for the layout's fixed length
  void (*run)();
};

constexpr uint8_t kClient = 0;

// The outputs are exactly sized and on the heap, so that a write past one shows.
using Bytes = std::vector<uint8_t>;

const StationCall kCalls[] = {
    {RQ_GetStationID, 0, [] { GetStationID(Bytes(STATIONID_SIZE).data(), kClient); }},
    {RQ_QueryServer, 0,
     [] {
       uint16_t version = 0;
       QueryServer(std::vector<uint32_t>(32).data(), std::vector<uint16_t>(32).data(), &version);
     }},
    {RQ_GetAsync, 0, [] { GetAsync(Bytes(EVENT_SIZE).data(), kClient); }},
    {RQ_GetCommPort, 0, [] { GetCommPort(std::vector<char>(80).data(), 80, kClient); }},
    {RQ_GetTargetMemory, 12 + 32,
     [] {
       uint32_t failAt = 0;
       GetTargetMemory(0, 0, 0, 0x1000, 31, Bytes(32).data(), &failAt, kClient);
     }},
    {RQ_PassThrough, 12 + 2,
     [] {
       uint16_t length = 2;
       const uint8_t command[4] = {1, 2, 3, 4};
       PassThrough(&length, command, Bytes(2 + 1033).data(), kClient);
     }},
    {RQ_BinaryPassThrough, 10 + 16,
     [] {
       uint16_t room = 16;
       const uint8_t data[4] = {1, 2, 3, 4};
       BinaryPassThrough(4, data, &room, Bytes(16).data(), 100, kClient);
     }},
    {RQ_GetMCUInformation, 0,
     [] {
       uint8_t a = 0, b = 0;
       GetMCUInformation(Bytes(MCUINFO_SIZE).data(), &a, &b, kClient);
     }},
    {RQ_GetMemoryMap, 0, [] { GetMemoryMap(Bytes(MEMORYMAP_SIZE).data(), kClient); }},
    {RQ_TargetMemoryTest, 0,
     [] { TargetMemoryTest(1, 0x1000, 0x10FF, 0, 0x55, 0xAA, Bytes(TESTRESULTS_SIZE).data(), kClient); }},
    {RQ_GetEmuSignals, 0,
     [] {
       uint16_t signals = 0, mask = 0;
       uint32_t gate = 0;
       GetEmuSignals(&signals, &mask, &gate, kClient);
     }},
    {RQ_GetBATriggers, 0, [] { GetBATriggers(Bytes(BATRIGGERS_SIZE).data(), kClient); }},
    {RQ_GetBAInformation, 0, [] { GetBAInformation(Bytes(BAINFO_SIZE).data(), kClient); }},
    {RQ_GetBAFrames, 0, [] { GetBAFrames(0, 0, 32, Bytes(BAFRAMES_SIZE).data(), kClient); }},
    {RQ_FindAnalyzerEvent, 0,
     [] {
       uint16_t found = 0, second = 0;
       FindAnalyzerEvent(0, 5, 0, &found, &second, kClient);
     }},
    {RQ_GetCPURegisters, 0, [] { GetCPURegisters(0x7F, std::vector<uint32_t>(7).data(), kClient); }},
    {RQ_GetSelftestRegisters, 0,
     [] {
       uint8_t status = 0;
       GetSelftestRegisters(&status, 0x7, std::vector<uint16_t>(3).data(), kClient);
     }},
    {RQ_GetPRUMemoryMap, 0, [] { GetPRUMemoryMap(0, Bytes(PRUMEMORYMAP_SIZE).data(), kClient); }},
    {RQ_GetPRUBreakpoints, 0, [] { GetPRUBreakpoints(0xFF, Bytes(PRUBREAKPOINTS_SIZE).data(), kClient); }},
    {RQ_GetPRUCount, 0, [] { GetPRUCount(std::vector<uint32_t>(8).data(), kClient); }},
    {RQ_GetTAVORegGroup, 0, [] { GetTAVORegGroup(Bytes(TAVOREGGROUP_SIZE).data(), kClient); }},
    {RQ_DumpTPUControlStore, 0, [] { DumpTPUControlStore(0, std::vector<uint32_t>(128).data(), kClient); }},
    {RQ_GetMemoryType, 0,
     [] {
       uint8_t type = 0;
       uint32_t first = 0, last = 0;
       GetMemoryType(0x1000, &type, &first, &last, kClient);
     }},
};

// One well-formed reply of each call: its length, the answer code, SERVER_COMPLETE, then counting bytes,
// with the length fields of the replies that have them in place.
void WriteSeed(const std::string &folder) {
  std::string seed;
  for (const StationCall &call : kCalls) {
    std::vector<uint8_t> reply(call.replyLength ? call.replyLength : FindLayout(call.code)->replyFixed);
    for (size_t i = REPLY_HEADER; i < reply.size(); ++i)
      reply[i] = static_cast<uint8_t>(i);
    PutLE16(reply.data(), static_cast<uint16_t>(reply.size()));
    PutLE32(reply.data() + 2, 0x80 + call.code);
    PutLE16(reply.data() + 6, SERVER_COMPLETE);
    if (call.code == RQ_PassThrough)
      PutLE16(reply.data() + 8, 2);
    if (call.code == RQ_BinaryPassThrough)
      PutLE16(reply.data() + 8, 16);
    seed.append(reply.begin(), reply.end());
  }
  std::ofstream(folder + "/replies", std::ios::binary) << seed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *folder = std::getenv("FUZZ_SEEDS")) {
    WriteSeed(folder);
    std::exit(0);
  }
  lib.replyTimeoutMs = 1000;
  lib.connected = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // What fits the socket's buffer at once: the stream is written whole before the calls read it.
  if (size > 65536)
    return -1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
    std::abort();
  int buffer = 1 << 18;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  if (size && !SendAll(pair[1], data, size, 1000))
    std::abort();
  // The module goes away after its last reply: a call beyond the stream reads its end at once.
  shutdown(pair[1], SHUT_WR);
  lib.moduleFd = pair[0];
  for (const StationCall &call : kCalls)
    call.run();
  CloseFd(lib.moduleFd);
  close(pair[1]);
  return 0;
}
