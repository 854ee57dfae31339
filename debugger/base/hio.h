// Program data in the two published hexadecimal record formats: S-records and Intel HEX. The
// HEX/S-record loader, the S-record download command and the emulator-station target read records with
// these; the writer is exported for whoever needs one.
#pragma once

#include <cstdint>
#include <string>

// Answers of HIO_ReadBlock.
enum {
  HIO_END = 0,           // an end record (S7, S8, S9, HEX type 1); the address is the entry address
  HIO_SRECORD = 1,       // an S-record
  HIO_INTELHEX = 2,      // an Intel HEX record of data or of an extended address (type 00, 02 or 04)
  HIO_START = 3,         // an Intel HEX start address record (type 03 or 05); the address is the entry
  HIO_BAD = -1,          // a bad hex digit, no record start, or a record of a kind this reader does not take
  HIO_CHECKSUM = -2,     // a checksum error
  HIO_TOO_LONG = -3,     // more data bytes than the buffer takes
  HIO_END_OF_FILE = -4,  // end of file before a record start
  HIO_PAST_END = -5,     // a data record whose bytes run past the end of the 32-bit address space
  HIO_NO_SUCH_TYPE = -6, // a record of a type that does not exist (S4, Intel HEX 06 and above)
  HIO_COUNT = -7,        // an S5 or S6 record whose count is not that of the data records before it
  HIO_LENGTH = -8,       // an Intel HEX end, address or start record whose length is not its type's
};

// `file` is a handle of the file layer (files.h). Reads the next record from the file's current position; a
// read from the start of the file starts with the Intel HEX segment base at 0. At most `max` data bytes are
// stored; a record with `max` or more data bytes answers HIO_TOO_LONG. `address` and `count` are 0 when
// nothing was read.
int HIO_ReadBlock(int file, int max, char *buffer, uint32_t *address, int *count);
// The buffer for records of up to 64 data bytes (the longest the record writers make): a record that fills
// the buffer is refused, so it has room for one byte more.
inline constexpr int HIO_RECORD_BUFFER = 65;
// Reads the first record and sets the file position back: 1 S-records, 2 or 3 Intel HEX, 0 an end record,
// negative neither; -1 when the handle is not open. Resets the Intel HEX segment base.
int HIO_CheckFormat(int file);
// What is wrong with the record that the last HIO_ReadBlock of `file` refused with `answer` (a negative
// answer other than HIO_END_OF_FILE), naming its line: "Checksum error in line 2 of <path>". The reader
// stopped inside that record, at the latest after its line end; the file position is moved.
std::string HIO_BadRecordText(int file, int answer, const std::string &path);
// "the record in line 3 of <path> holds bytes at 12000..12001, beyond the target's last address FFFF",
// for the record that the last HIO_ReadBlock of `file` read, and for bytes in pages beyond 0xFFFF what to
// do: to name the page window, or, when the target takes no banked program, its reason `noPages` in place
// of the last address; the file position is moved.
std::string HIO_BeyondReachText(int file, const std::string &path, uint32_t first, uint32_t last,
                                uint32_t highest, const std::string &noPages = std::string());
// Whether an entry address (of an end record or an Intel HEX start record) lies where the target has no
// address for it, as HIO_BeyondReachText judges bytes: `reach` tells whether `highest` is known.
bool HIO_EntryBeyondReach(uint32_t entry, bool reach, uint32_t highest, const std::string &noPages);
// "the record in line 9 of <path> names the entry 1C000, beyond the target's last address FFFF, ...", for
// the record that the last HIO_ReadBlock of `file` read; the file position is moved.
std::string HIO_EntryBeyondReachText(int file, const std::string &path, uint32_t entry, uint32_t highest,
                                     const std::string &noPages = std::string());
// Mode 1: writes one S-record of the data (S1, S2 or S3 by the address) and closes the file; answers 0
// when written and closed, -1 when the write or the close failed or the record cannot hold `length`
// bytes (nothing is written then, and the file is closed all the same). Any other mode writes nothing and
// answers the mode; a length of 0 or less answers 0.
int HIO_WriteBlock(int file, int length, const char *data, uint32_t address, int mode);
