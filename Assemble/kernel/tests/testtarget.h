// A small target layer for the kernel's tests: three instructions, two registers and the page operator,
// bound through the same TargetLayer record as the real targets.
//
//   NOP        01
//   LDI #e     10 ee          (e: one byte)
//   JMP e      20 hh ll       (e: a 16-bit address)
//   BRA e      30 dd          (e: a branch target, dd the distance from the next instruction)
//
// Its code generation writes the bytes of every section into an image (absolute sections at their address,
// relocatable ones from address 0 on) and into "<base>.hex", one line per section: "AAAA: XX XX ...".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Assemble/kernel/target.h"

const TargetLayer &TestTarget();

// The image of the last code generation: address -> byte.
const std::map<uint32_t, uint8_t> &TestImage();
// The image as the text of "<base>.hex".
const std::string &TestImageText();
// Number of code generations run (a file with errors gets none).
int TestCodeGenerations();
// Whether the image and "<base>.hex" are made (on by default; benchmarks switch it off).
void SetTestImageEnabled(bool on);
