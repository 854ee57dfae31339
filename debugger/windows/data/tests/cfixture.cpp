#include "debugger/windows/data/tests/cfixture.h"

#include <fstream>
#include <vector>

#include "debugger/loaders/tests/elfbuilder.h"

namespace cfixture {

namespace {

using elfbuilder::Bytes;

enum { A_UNIT = 1, A_BASE, A_VARIABLE, A_PROCEDURE, A_STRUCT, A_MEMBER, A_PARAMETER, A_CALLED, A_LISTED };

Bytes Abbreviations() {
  Bytes b;
  auto entry = [&](uint32_t code, uint32_t tag, bool children, std::vector<std::pair<int, int>> pairs) {
    b.Abbreviation(code, tag, children, pairs);
  };
  // name string, comp_dir string, stmt_list data4, low_pc and high_pc addresses, language data1
  entry(A_UNIT, 17, true, {{3, 8}, {27, 8}, {16, 6}, {17, 1}, {18, 1}, {19, 11}});
  entry(A_BASE, 36, false, {{3, 8}, {11, 11}, {62, 11}});                  // byte_size, encoding
  entry(A_VARIABLE, 52, false, {{3, 8}, {73, 19}, {2, 10}});               // type ref4, location block1
  entry(A_PROCEDURE, 46, true, {{3, 8}, {17, 1}, {18, 1}, {73, 19}});      // low, high, result type
  entry(A_STRUCT, 19, true, {{3, 8}, {11, 11}});                           // byte_size
  entry(A_MEMBER, 13, false, {{3, 8}, {73, 19}, {56, 10}});                // data_member_location block1
  entry(A_PARAMETER, 5, false, {{3, 8}, {73, 19}, {2, 10}});
  entry(A_CALLED, 46, true, {{3, 8}, {17, 1}, {18, 1}, {73, 19}, {0x2a, 10}}); // return_addr block1
  entry(A_LISTED, 52, false, {{3, 8}, {73, 19}, {2, 6}});                      // location list (data4)
  b.U8(0);
  return b;
}

// The line program of main.c: each row (address, line) as set-address, advance-line and copy.
Bytes LineProgram() {
  Bytes b;
  b.U32(0).U16(2);
  size_t headerLength = b.Size();
  b.U32(0);
  b.U8(1).U8(1).U8(0).U8(4).U8(10); // minimum instruction length, is_stmt, line base, line range, opcode base
  for (uint8_t length : {0, 1, 1, 1, 1, 0, 0, 0, 1})
    b.U8(length);
  b.U8(0); // no include directories
  b.Text("main.c").ULeb(0).ULeb(0).ULeb(0).U8(0);
  b.Patch32(headerLength, uint32_t(b.Size() - headerLength - 4));
  int32_t line = 1;
  for (auto [address, row] : std::vector<std::pair<uint32_t, int32_t>>{{kMain, 3}, {kMain + 8, 4}, {kF, 8}, {kF + 8, 9}}) {
    b.U8(0).ULeb(5).U8(2).Address(address); // set address
    b.U8(3).SLeb(row - line);               // advance line
    b.U8(1);                                // copy
    line = row;
  }
  b.U8(0).ULeb(5).U8(2).Address(kEnd);
  b.U8(0).ULeb(1).U8(1); // end of sequence
  b.Patch32(0, uint32_t(b.Size() - 4));
  return b;
}

void Location(Bytes &b, uint32_t address) { b.U8(5).U8(3).Address(address); }

Bytes Info() {
  Bytes info;
  info.U32(0).U16(2).U32(0).U8(4);
  size_t start = 0;
  auto here = [&] { return uint32_t(info.Size() - start); };
  info.ULeb(A_UNIT).Text("main.c").Text("/src").U32(0).Address(kMain).Address(kEnd).U8(1);
  uint32_t intType = here();
  info.ULeb(A_BASE).Text("int").U8(4).U8(5);
  uint32_t ushortType = here();
  info.ULeb(A_BASE).Text("unsigned short").U8(2).U8(7);
  uint32_t doubleType = here();
  info.ULeb(A_BASE).Text("double").U8(8).U8(4);
  uint32_t pointType = here();
  info.ULeb(A_STRUCT).Text("point").U8(8);
  info.ULeb(A_MEMBER).Text("x").U32(intType).U8(2).U8(0x23).U8(0);
  info.ULeb(A_MEMBER).Text("y").U32(intType).U8(2).U8(0x23).U8(4);
  info.U8(0);
  info.ULeb(A_VARIABLE).Text("counter").U32(intType);
  Location(info, kCounter);
  info.ULeb(A_VARIABLE).Text("w").U32(ushortType);
  Location(info, kW);
  info.ULeb(A_VARIABLE).Text("pt").U32(pointType);
  Location(info, kPoint);
  info.ULeb(A_VARIABLE).Text("d").U32(doubleType);
  Location(info, kDouble);
  info.ULeb(A_PROCEDURE).Text("main").Address(kMain).Address(kF).U32(intType);
  info.U8(0);
  info.ULeb(A_CALLED).Text("f").Address(kF).Address(kEnd).U32(intType);
  Location(info, kReturn);
  info.ULeb(A_PARAMETER).Text("a").U32(intType);
  Location(info, kA);
  info.ULeb(A_PARAMETER).Text("b").U32(intType);
  Location(info, kB);
  info.U8(0);
  info.U8(0); // end of the unit's children
  info.Patch32(0, uint32_t(info.Size() - 4));
  // util.c: int tick(void), which calls f; ticks lives at 0x1024 only while tick runs.
  Bytes util;
  util.U32(0).U16(2).U32(0).U8(4);
  util.ULeb(A_UNIT).Text("util.c").Text("/src").U32(0).Address(kTick).Address(kUtilEnd).U8(1);
  uint32_t utilInt = uint32_t(util.Size());
  util.ULeb(A_BASE).Text("int").U8(4).U8(5);
  util.ULeb(A_LISTED).Text("ticks").U32(utilInt).U32(0);
  util.ULeb(A_PROCEDURE).Text("tick").Address(kTick).Address(kUtilEnd).U32(utilInt);
  util.U8(0);
  util.U8(0);
  util.Patch32(0, uint32_t(util.Size() - 4));
  info.Raw(util.Data());
  return info;
}

// The location list of ticks: at 0x1024 while the program counter lies in tick.
Bytes LocationLists() {
  Bytes b;
  b.Address(kTick).Address(kUtilEnd).U16(5).U8(3).Address(kTicks);
  b.Address(0).Address(0);
  return b;
}

} // namespace

std::string Build() {
  elfbuilder::ElfBuilder elf(false);
  elf.machine = 53;
  elf.entry = kMain;
  elfbuilder::Segment code;
  code.vaddr = code.paddr = kMain;
  code.data.assign(kUtilEnd - kMain, 0xA7); // no-operations
  elfbuilder::Segment data;
  data.vaddr = data.paddr = kCounter;
  data.data = {0, 0, 0, 0,                                 // counter
               0xFF, 0xFF, 0, 0,                           // w
               0, 0, 0, 1, 0, 0, 0, 2,                     // pt
               0x3F, 0xF0, 0, 0, 0, 0, 0, 0,               // d
               0, 0, 0, 3, 0, 0, 0, 4,                     // a, b
               0x01, 0x88, 0, 0,                           // f's return address, in tick
               0, 0, 0, 7};                                // ticks
  elf.AddSegment(code).AddSegment(data);
  Bytes abbrev = Abbreviations(), info = Info(), lines = LineProgram(), lists = LocationLists();
  elf.AddSection(".debug_info", info.Data())
      .AddSection(".debug_abbrev", abbrev.Data())
      .AddSection(".debug_line", lines.Data())
      .AddSection(".debug_loc", lists.Data());
  return elf.Build();
}

void Write(const std::string &path) {
  std::ofstream file(path, std::ios::binary);
  file << Build();
}

} // namespace cfixture
