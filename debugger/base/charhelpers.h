// Character and number helpers shared by the components.
#pragma once

#include <cstdint>

// 1 when the texts are equal, case included (null equals only null).
int PU_same(const char *a, const char *b);
int PU_Upper(int c);
int PU_Lower(int c);
// 1 when the characters are equal after upper-case mapping.
int PU_SameChar(int a, int b);
// A variable-length signed number in `bytes` up to `end`: 6 bits per byte, least significant group
// first; a byte with bit 7 clear is followed by more; the byte with bit 7 set is the last and its bit 6
// makes the number negative. Answers the position after the last byte read (`end` at most).
const uint8_t *PU_GetSNum(int16_t *out, const uint8_t *bytes, const uint8_t *end);
const uint8_t *PU_GetLNum(int32_t *out, const uint8_t *bytes, const uint8_t *end);
