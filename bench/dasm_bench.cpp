// The Corla disassembler as the assembly window and a listing use it: a 1 MiB image of generated Corla
// code (instructions drawn from every table, operand bytes at random) disassembled instruction by
// instruction into listing lines with the bytes column, 16-bit addresses and the absolute targets of
// relative branches; once from the image in memory and once through the caller's byte callback of
// DisassembleBytes. Reports instructions per second (the disassembler must reach at least 2,000,000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "debugger/cpu/corladasm.h"

namespace {

constexpr size_t kImageSize = 1 << 20;
constexpr int kFormat = DASM_BYTES | DASM_ADDR16 | DASM_ABS;

// Legal instructions one after the other: an opcode (with its page or postbyte) from the tables, then
// random operand bytes, cut to the length the disassembler gives the instruction.
const std::vector<unsigned char> &Image() {
  static const std::vector<unsigned char> image = [] {
    std::mt19937 random(2024);
    std::vector<int> firsts;
    for (int op = 0; op < 256; ++op)
      if (op == 0x04 || op == 0x18 || op == 0xB7 || corla::Page1(op).mnemonic)
        firsts.push_back(op);
    std::vector<unsigned char> out;
    out.reserve(kImageSize + 8);
    while (out.size() < kImageSize) {
      unsigned char bytes[8];
      bytes[0] = static_cast<unsigned char>(firsts[random() % firsts.size()]);
      for (int i = 1; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(random());
      if (bytes[0] == 0x18 || bytes[0] == 0x04 || bytes[0] == 0xB7) {
        const corla::Record &(*table)(int) = bytes[0] == 0x18   ? corla::Page2
                                             : bytes[0] == 0x04 ? corla::LoopPrimitive
                                                                : corla::Transfer;
        while (!table(bytes[1]).mnemonic)
          bytes[1] = static_cast<unsigned char>(random());
      }
      auto source = cpuplugin::ByteSource::FromMemory(bytes, sizeof bytes, 0);
      corla::Disassemble(0, source, nullptr, 0, nullptr);
      out.insert(out.end(), bytes, bytes + source.Count());
    }
    out.resize(kImageSize);
    return out;
  }();
  return image;
}

void BM_CorlaListingFromMemory(benchmark::State &state) {
  const std::vector<unsigned char> &image = Image();
  char text[128];
  int64_t instructions = 0, illegal = 0;
  for (auto _ : state) {
    size_t offset = 0;
    while (offset < image.size()) {
      auto source = cpuplugin::ByteSource::FromMemory(image.data(), image.size(), offset);
      illegal +=
          corla::Disassemble(0x10000 + static_cast<uint32_t>(offset), source, text, kFormat, nullptr) == 0;
      benchmark::DoNotOptimize(text);
      offset = source.Offset();
      ++instructions;
    }
  }
  state.counters["instructions"] =
      static_cast<double>(instructions) / static_cast<double>(state.iterations());
  state.counters["illegal"] = static_cast<double>(illegal);
  state.SetItemsProcessed(instructions);
}
BENCHMARK(BM_CorlaListingFromMemory)->Unit(benchmark::kMillisecond);

const unsigned char *cursor = nullptr;
int NextByte() { return *cursor++; }

void BM_CorlaListingThroughByteFetch(benchmark::State &state) {
  std::vector<unsigned char> image = Image();
  image.resize(image.size() + 8, 0xA7); // room for the last instruction's fetches
  char text[128];
  int64_t instructions = 0;
  for (auto _ : state) {
    size_t offset = 0;
    while (offset < kImageSize) {
      cursor = image.data() + offset;
      auto source = cpuplugin::ByteSource::FromCallback(NextByte);
      corla::Disassemble(static_cast<uint32_t>(offset), source, text, kFormat, nullptr);
      benchmark::DoNotOptimize(text);
      offset += static_cast<size_t>(source.Count());
      ++instructions;
    }
  }
  state.SetItemsProcessed(instructions);
}
BENCHMARK(BM_CorlaListingThroughByteFetch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
