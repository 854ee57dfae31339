// The S-record writer: the text twin of an absolute file that device programmers
// read (records S0, S1-S3, S7-S9).
//
// One twin can be open at a time (module state). Data go through a run buffer of up
// to 32 bytes: a record is written when the next byte's address does not follow the
// last one or 32 bytes are buffered. Routines answer 1 for success and 0 for failure;
// the failure's text is kept for SREC_GetError.
//
// The twin is written under a temporary name and appears only when SREC_Close has
// written it completely; SREC_Abort, or a failed close, leaves nothing on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kSRecordTwoTwins = "Illegal: Two Zuda Vurude output files opened at once.";
inline constexpr std::string_view kSRecordCannotOpen = "Could not open the Zuda Vurude output file.";
inline constexpr std::string_view kSRecordWriteFailed = "Could not write the Zuda Vurude output file.";

// The twin's path for an absolute file: its directory and base name with the
// extension given by the SRECORD value (up to 12 characters) when that is a plain
// extension, else "SX".
std::string SREC_TwinName(std::string_view absolutePath, const std::optional<std::string> &srecordValue);

// Opens the twin of absolutePath and writes its S0 record. srecordValue is the value of
// the SRECORD variable (nullopt when it is not set); it chooses the extension and the
// record type ("S1", "S2", "S3" fixed, anything else automatic).
int SREC_Open(std::string_view absolutePath, const std::optional<std::string> &srecordValue);
bool SREC_IsOpen();

// Bytes of the absolute image at address, address + 1, ...; always answers 1 (nothing
// happens without an open twin).
int SREC_PutData(const std::uint8_t *bytes, std::uint32_t length, std::uint32_t address);
// The linker's mirrors of 2- and 4-byte values at address, in the twin's byte order.
int SREC_Put2ByteMirror(std::uint16_t value, std::uint32_t address);
int SREC_Put4ByteMirror(std::uint32_t value, std::uint32_t address);

// One record: type 0-3 or 7-9, the address cut to the type's width.
void SREC_PutRecord(int type, std::uint32_t address, const std::uint8_t *bytes, std::uint32_t length);
// Two hexadecimal digits; the byte is added to the record's checksum sum.
void SREC_PutByte(std::uint8_t value);

// Writes the buffered run and the end record carrying the entry address, closes the
// twin and gives it its name. Answers 1 also when no twin is open; 0 when the file
// could not be written (the twin is then removed).
int SREC_Close(std::uint32_t entry);
// Closes an open twin without completing it and removes it.
void SREC_Abort();

// Byte order of the 2- and 4-byte mirrors (true: most significant byte first).
void SREC_SetBigEndian(bool bigEndian);
// The last error text, cleared by the call.
std::string SREC_GetError();
// Why the twin's file could not be made or written, as the system said it ("No space left on device");
// empty when the last failure was none of the file's.
std::string SREC_GetFileReason();
