// A small C program as an absolute file with DWARF 2 debug information, made with the ELF builder:
//
//   main.c   int counter;            at 0x1000 (0)
//            unsigned short w;       at 0x1004 (0xFFFF)
//            struct point pt;        at 0x1008 ({1, 2}; members x and y, int)
//            double d;               at 0x1010 (1.0)
//            int main(void)          code [0x100, 0x140)
//            int f(int a, int b)     code [0x140, 0x180); a at 0x1018 (3), b at 0x101C (4), as a compiler
//                                    for small chips places parameters in static memory; its return
//                                    address is kept at 0x1020 (0x188, in tick)
//   util.c   int ticks;              at 0x1024 (7) while the program counter lies in tick, else nowhere
//            int tick(void)          code [0x180, 0x1C0), calls f
//
// with a line table of main.c (lines 3 and 4 in main, 8 and 9 in f). Machine: Corla, big-endian.
#pragma once

#include <cstdint>
#include <string>

namespace cfixture {

constexpr uint32_t kCounter = 0x1000, kW = 0x1004, kPoint = 0x1008, kDouble = 0x1010, kA = 0x1018, kB = 0x101C;
constexpr uint32_t kMain = 0x100, kF = 0x140, kEnd = 0x180, kTick = 0x180, kUtilEnd = 0x1C0;
constexpr uint32_t kReturn = 0x1020, kTicks = 0x1024;

// The file's bytes.
std::string Build();
void Write(const std::string &path);

} // namespace cfixture
