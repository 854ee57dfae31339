// Processor selection and the back-end questions that the linker's other modules ask.
//
// The first object read chooses the processor; until then every question gets the answer of "no back
// end". This module holds the selection state and those default answers; the back ends plug in here.
#pragma once

#include <cstdint>

// Segment qualifiers of the parameter language (also the section qualifiers of the section table).
enum : int32_t {
  QUAL_READ_WRITE = 0,
  QUAL_READ_ONLY = 1,
  QUAL_NO_INIT = 2,
  QUAL_PAGED = 3,
  QUAL_NOT_SET = 5,
};

// Segment kinds that a section's contents require.
enum : int32_t {
  KIND_NONE = 0,
  KIND_CODE = 1,
  KIND_DATA = 2,
  KIND_CONST = 4,
};

// "READ_WRITE", "READ_ONLY", "NO_INIT", "PAGED"; the empty text for any other number.
const char *QualifierName(int32_t qualifier);

// Forgets the selected processor (every link starts without one).
void ClearProcessor();
// Frees the chosen back end and forgets the processor.
void ReleaseBackEnd();
// The ELF machine number of the selected processor; 0 while none is chosen.
uint32_t SelectedProcessor();

// 0 when a section of this segment kind may live in a segment of this qualifier; nonzero otherwise.
// Without a back end the answer is 1.
int32_t KindFitsQualifier(int32_t kind, int32_t qualifier);
// 0 when objects may move from a section of kind `from` to one of kind `to`; without a back end 1.
int32_t KindsMovable(int32_t from, int32_t to);

// Store a value in the target's byte order; without a back end nothing is written.
void Write16(uint32_t value, uint8_t *place);
void Write32(uint32_t value, uint8_t *place);
