// Throughput of the symbol table and the record reader: address-to-procedure and address-to-line lookups
// in a table of 500 modules of 20 procedures each (four line rows per procedure), and S-record reading
// from a generated file of S3 records with 32 data bytes. Reports lookups and bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

#include "debugger/base/files.h"
#include "debugger/base/hio.h"
#include "debugger/base/symbols.h"

namespace {

constexpr int kModules = 500;
constexpr int kProcedures = 20;
constexpr int kRows = 4;
constexpr uint32_t kProcedureSize = 0x40;
constexpr uint32_t kBase = 0x10000;

// The records of the table, kept for the whole run.
struct Program {
  std::deque<DescModule> modules;
  std::deque<DescProcedure> procedures;
  std::deque<DescLineTable> lines;
  std::deque<std::vector<uint32_t>> addresses;
  std::deque<std::vector<int32_t>> lineNumbers;
  std::deque<std::string> names;
  SymbolTable table;

  Program() {
    DescModule *previous = nullptr;
    for (int m = 0; m < kModules; ++m) {
      uint32_t low = kBase + uint32_t(m) * kProcedures * kProcedureSize;
      modules.push_back(DescModule{});
      DescModule &module = modules.back();
      names.push_back("module" + std::to_string(m) + ".c");
      module.name = names.back().c_str();
      module.low = low;
      module.high = low + kProcedures * kProcedureSize;
      module.rangeKnown = 1;
      module.flags = MOD_READ;
      addresses.emplace_back();
      lineNumbers.emplace_back();
      DescProcedure *previousProcedure = nullptr;
      for (int p = 0; p < kProcedures; ++p) {
        procedures.push_back(DescProcedure{});
        DescProcedure &procedure = procedures.back();
        names.push_back("proc" + std::to_string(m) + "_" + std::to_string(p));
        procedure.name = names.back().c_str();
        procedure.low = low + uint32_t(p) * kProcedureSize;
        procedure.high = procedure.low + kProcedureSize;
        (previousProcedure ? previousProcedure->next : module.procedures) = &procedure;
        previousProcedure = &procedure;
        for (int r = 0; r < kRows; ++r) {
          addresses.back().push_back(procedure.low + uint32_t(r) * (kProcedureSize / kRows));
          lineNumbers.back().push_back(p * 10 + r + 1);
        }
      }
      lines.push_back(DescLineTable{nullptr, module.name, int32_t(addresses.back().size()),
                                    addresses.back().data(), lineNumbers.back().data(), nullptr});
      module.lines = &lines.back();
      (previous ? previous->next : table.modules) = &module;
      previous = &module;
    }
    table.ModulesChanged();
  }
};

// Addresses spread over the whole program, in a fixed scattered order.
std::vector<uint32_t> Addresses(int count) {
  std::vector<uint32_t> out;
  uint32_t span = kModules * kProcedures * kProcedureSize;
  uint32_t x = 12345;
  for (int i = 0; i < count; ++i) {
    x = x * 1103515245 + 12345;
    out.push_back(kBase + (x >> 8) % span);
  }
  return out;
}

// Runs one lookup over scattered addresses; every address lies in a procedure and on a line row.
template <typename Lookup> void RunLookups(benchmark::State &state, Lookup lookup) {
  Program program;
  std::vector<uint32_t> addresses = Addresses(4096);
  int64_t found = 0;
  for (auto _ : state)
    for (uint32_t address : addresses)
      found += lookup(program.table, address);
  if (found != int64_t(state.iterations()) * int64_t(addresses.size()))
    state.SkipWithError("an address was not found");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(addresses.size()));
}

void BM_AddressToProcedure(benchmark::State &state) {
  RunLookups(state, [](SymbolTable &table, uint32_t address) {
    ItemInfo item;
    return table.GetProcedure(address, &item);
  });
}
BENCHMARK(BM_AddressToProcedure);

void BM_AddressToLine(benchmark::State &state) {
  RunLookups(state, [](SymbolTable &table, uint32_t address) {
    char file[64];
    int32_t line = 0, column = 0;
    return table.GetSourcePos(address, file, sizeof file, &line, &column);
  });
}
BENCHMARK(BM_AddressToLine);

void BM_ReadSRecords(benchmark::State &state) {
  char path[] = "/tmp/srecbench.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  // About 16 MB of S3 records of 32 data bytes.
  FILE *out = std::fopen(path, "wb");
  int64_t fileBytes = 0;
  for (uint32_t address = 0; address < 6 * 1024 * 1024; address += 32) {
    char line[96];
    unsigned sum =
        37 + (address >> 24 & 0xFF) + (address >> 16 & 0xFF) + (address >> 8 & 0xFF) + (address & 0xFF);
    int n = std::snprintf(line, sizeof line, "S325%08X", address);
    for (int i = 0; i < 32; ++i) {
      unsigned byte = (address + uint32_t(i)) * 7 & 0xFF;
      sum += byte;
      n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", byte);
    }
    n += std::snprintf(line + n, sizeof line - size_t(n), "%02X\n", 0xFF - (sum & 0xFF));
    std::fputs(line, out);
    fileBytes += n;
  }
  std::fclose(out);
  int64_t bad = 0;
  for (auto _ : state) {
    int file = FE_freopen(path, "rb");
    char buffer[256];
    uint32_t address;
    int count, answer;
    while ((answer = HIO_ReadBlock(file, sizeof buffer, buffer, &address, &count)) != HIO_END_OF_FILE)
      bad += answer != HIO_SRECORD;
    FE_Close(file);
  }
  std::remove(path);
  if (bad)
    state.SkipWithError("a record was refused");
  state.SetBytesProcessed(int64_t(state.iterations()) * fileBytes);
}
BENCHMARK(BM_ReadSRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
