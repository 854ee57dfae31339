#include "debugger/base/hio.h"

#include <cstdio>
#include <iterator>

#include "debugger/base/files.h"

namespace {

// Records are read from and written to the file layer's handles.
FILE *Stream(int file) { return FE_Stream(file); }

// ---- Reader state ----

uint32_t segmentBase = 0; // the base of the Intel HEX data records: the last extended segment address
                          // times 16, or the last extended linear address
uint32_t dataRecords = 0; // the S1, S2 and S3 records read so far
char badType = 0;         // the type of the last record refused as HIO_NO_SUCH_TYPE or HIO_LENGTH
uint32_t badCount = 0;    // the count of the last S5 or S6 record refused as HIO_COUNT, or the length
                          // of the last record refused as HIO_LENGTH
bool badIntelHex = false; // whether the last record read was an Intel HEX record

// Value of a hex digit, -1 for any other character (and for end of file).
constexpr signed char kDigit[256] = {
#define X16 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
    X16, X16, X16, 0,  1,  2,  3,  4,  5,  6,  7,   8,   9,   -1,  -1,  -1,  -1,  -1,  -1,  -1, 10,
    11,  12,  13,  14, 15, -1, -1, -1, -1, -1, -1,  -1,  -1,  -1,  X16, -1,  10,  11,  12,  13, 14,
    15,  -1,  -1,  -1, -1, -1, -1, -1, -1, -1, X16, X16, X16, X16, X16, X16, X16, X16, X16,
#undef X16
};

// Reads bytes of two hex digits, keeping the running sum and the bad-digit flag of one record.
struct ByteReader {
  FILE *stream;
  unsigned sum = 0;
  bool bad = false;

  unsigned Byte() {
    int high = Digit();
    int low = high < 0 ? -1 : Digit();
    if (high < 0 || low < 0) {
      bad = true;
      return 0;
    }
    unsigned byte = unsigned(high << 4 | low);
    sum += byte;
    return byte;
  }
  uint32_t Bytes(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
      value = value << 8 | Byte();
    return value;
  }
  int Digit() {
    // After the first bad character the record is lost; stop reading so a damaged record cannot run on.
    if (bad)
      return -1;
    int c = getc_unlocked(stream);
    return c == EOF ? -1 : kDigit[c];
  }
};

// Data bytes of a record: stored while fewer than `max` are stored, the rest read and dropped.
int ReadData(ByteReader &in, int n, int max, char *buffer) {
  int stored = 0;
  for (int i = 0; i < n && !in.bad; ++i) {
    unsigned byte = in.Byte();
    if (stored < max && buffer)
      buffer[stored++] = static_cast<char>(byte);
  }
  return stored;
}

int ReadSRecord(ByteReader &in, int max, char *buffer, uint32_t *address, int *count) {
  int type = getc_unlocked(in.stream);
  int addressLength = 2;
  switch (type) {
  case '0':
  case '1':
  case '9':
  case '5':
    addressLength = 2;
    break;
  case '2':
  case '8':
  case '6':
    addressLength = 3;
    break;
  case '3':
  case '7':
    addressLength = 4;
    break;
  case '4':
    badType = char(type);
    return HIO_NO_SUCH_TYPE;
  default:
    return HIO_BAD;
  }
  unsigned length = in.Byte();
  // A count that does not even cover the address and the checksum is no record.
  if (in.bad || length < unsigned(addressLength) + 1)
    return HIO_BAD;
  uint32_t at = in.Bytes(addressLength);
  int dataLength = int(length) - addressLength - 1;
  bool programData = type != '5' && type != '6';
  int stored = ReadData(in, dataLength, programData ? max : 0, buffer);
  in.Byte(); // checksum
  if (in.bad)
    return HIO_BAD;
  if ((in.sum & 0xFF) != 0xFF)
    return HIO_CHECKSUM;
  // A count record counts the data records before it; another count says that records are lost or
  // doubled.
  if (!programData) {
    if (at != (dataRecords & (type == '5' ? 0xFFFF : 0xFFFFFF))) {
      badType = char(type);
      badCount = at;
      return HIO_COUNT;
    }
    return HIO_SRECORD;
  }
  if (type >= '1' && type <= '3')
    ++dataRecords;
  *address = at;
  if (type == '0')
    return HIO_SRECORD;
  *count = stored;
  if (dataLength >= max)
    return HIO_TOO_LONG;
  // Bytes past 0xFFFFFFFF would wrap round to address 0.
  if (dataLength > 0 && at + uint32_t(dataLength - 1) < at)
    return HIO_PAST_END;
  return type >= '7' ? HIO_END : HIO_SRECORD;
}

// The record types of Intel HEX and the data length each has (-1: any).
struct IntelType {
  const char *name;
  int length;
};
constexpr IntelType kIntelTypes[] = {
    {"data", -1},
    {"end of file", 0},
    {"extended segment address", 2},
    {"start segment address", 4},
    {"extended linear address", 2},
    {"start linear address", 4},
};

int ReadIntelHex(ByteReader &in, int max, char *buffer, uint32_t *address, int *count) {
  int length = int(in.Byte());
  uint32_t at = in.Bytes(2);
  unsigned type = in.Byte();
  // The address and start records' fields are read into `field`; a longer one is told below, not stored.
  char field[4] = {};
  int stored = ReadData(in, length, type == 0 ? max : int(sizeof field), type == 0 ? buffer : field);
  in.Byte(); // checksum
  if (in.bad)
    return HIO_BAD;
  if ((in.sum & 0xFF) != 0)
    return HIO_CHECKSUM;
  if (type >= std::size(kIntelTypes)) {
    badType = char(type);
    return HIO_NO_SUCH_TYPE;
  }
  if (kIntelTypes[type].length >= 0 && length != kIntelTypes[type].length) {
    badType = char(type);
    badCount = uint32_t(length);
    return HIO_LENGTH;
  }
  uint32_t value = 0;
  for (int i = 0; i < stored && type != 0; ++i)
    value = value << 8 | uint8_t(field[i]);
  switch (type) {
  case 0:
    *address = segmentBase + at;
    *count = stored;
    return length >= max ? HIO_TOO_LONG : HIO_INTELHEX;
  case 1:
    *address = segmentBase + at;
    return HIO_END;
  case 2:
  case 4:
    // Both give the base of the data records that follow: a segment (times 16) or the upper 16 bits.
    segmentBase = type == 2 ? value * 16 : value << 16;
    *address = segmentBase + at;
    return HIO_INTELHEX;
  default:
    // A segment and an offset (CS:IP), or a linear address.
    *address = type == 3 ? (value >> 16) * 16 + (value & 0xFFFF) : value;
    return HIO_START;
  }
}

void PutHex(FILE *stream, unsigned byte, unsigned &sum) {
  static const char kHex[] = "0123456789ABCDEF";
  putc_unlocked(kHex[byte >> 4 & 0xF], stream);
  putc_unlocked(kHex[byte & 0xF], stream);
  sum += byte;
}

} // namespace

int HIO_ReadBlock(int file, int max, char *buffer, uint32_t *address, int *count) {
  uint32_t ignoredAddress;
  int ignoredCount;
  address = address ? address : &ignoredAddress;
  count = count ? count : &ignoredCount;
  *address = 0;
  *count = 0;
  FILE *stream = Stream(file);
  if (!stream)
    return HIO_END_OF_FILE;
  if (max < 0 || !buffer)
    max = 0;
  // Records before the file's first extended segment record lie in segment 0, also when the file is read
  // a second time.
  if (std::ftell(stream) == 0) {
    segmentBase = 0;
    dataRecords = 0;
  }
  int start = EOF;
  for (int read = 0; read < 200; ++read) {
    int c = getc_unlocked(stream);
    if (c == EOF)
      return HIO_END_OF_FILE;
    if (c == 'S' || c == ':') {
      start = c;
      break;
    }
  }
  if (start == EOF)
    return HIO_BAD;
  ByteReader in{stream};
  badIntelHex = start == ':';
  return start == 'S' ? ReadSRecord(in, max, buffer, address, count)
                      : ReadIntelHex(in, max, buffer, address, count);
}

int HIO_CheckFormat(int file) {
  FILE *stream = Stream(file);
  if (!stream)
    return -1;
  segmentBase = 0;
  long position = std::ftell(stream);
  char buffer[128];
  uint32_t address;
  int count;
  int answer = HIO_ReadBlock(file, sizeof buffer, buffer, &address, &count);
  std::clearerr(stream);
  std::fseek(stream, position, SEEK_SET);
  return answer;
}

int HIO_WriteBlock(int file, int length, const char *data, uint32_t address, int mode) {
  if (mode != 1)
    return mode;
  if (length <= 0)
    return 0;
  FILE *stream = Stream(file);
  if (!stream)
    return -1;
  int addressLength = address >= 0x1000000 ? 4 : address >= 0x10000 ? 3 : 2;
  bool fits = data && length + addressLength + 1 <= 0xFF;
  if (fits) {
    unsigned sum = 0;
    putc_unlocked('S', stream);
    putc_unlocked(char('1' + addressLength - 2), stream);
    PutHex(stream, unsigned(length + addressLength + 1), sum);
    for (int i = addressLength - 1; i >= 0; --i)
      PutHex(stream, address >> (8 * i) & 0xFF, sum);
    for (int i = 0; i < length; ++i)
      PutHex(stream, uint8_t(data[i]), sum);
    PutHex(stream, 0xFF - (sum & 0xFF), sum);
    putc_unlocked('\n', stream);
  }
  bool written = fits && !std::ferror(stream);
  int closed = FE_Close(file);
  return written && closed == 0 ? 0 : -1;
}

namespace {

std::string Hex2(char value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", unsigned(uint8_t(value)));
  return text;
}

// The line of the record that the reader stopped in or just after.
int LineOfLastRecord(int file) {
  int32_t stop = FE_GetPos(file);
  int line = 1;
  FE_SetPos(file, 0);
  for (std::string read; FE_GetPos(file) < stop && FE_GetLine(read, file);)
    if (FE_GetPos(file) < stop)
      ++line;
  return line;
}

} // namespace

std::string HIO_BadRecordText(int file, int answer, const std::string &path) {
  // The counts as the reader left them, before the lines are counted.
  uint32_t records = dataRecords, count = badCount;
  char type = badType;
  bool intelHex = badIntelHex;
  int line = LineOfLastRecord(file);
  std::string where = " in line " + std::to_string(line) + " of " + path;
  if (intelHex && answer == HIO_NO_SUCH_TYPE)
    return "Record of the unknown type " + Hex2(type) + where + ": Intel HEX has the types 00 to 05";
  if (answer == HIO_NO_SUCH_TYPE)
    return std::string("Record of the unknown type S") + type + where;
  if (answer == HIO_LENGTH)
    return "Record of type " + Hex2(type) + " (" + kIntelTypes[uint8_t(type)].name + ") with " +
           std::to_string(count) + " data bytes" + where + ": it has " +
           std::to_string(kIntelTypes[uint8_t(type)].length);
  if (answer == HIO_COUNT)
    return std::string("Record count error") + where + ": its S" + type + " record counts " +
           std::to_string(count) + " data records, but the file has " + std::to_string(records) +
           " before it: it is cut or damaged";
  const char *what = answer == HIO_CHECKSUM   ? "Checksum error"
                     : answer == HIO_TOO_LONG ? "Record of more than 64 data bytes"
                     : answer == HIO_PAST_END ? "Record running past address 0xFFFFFFFF"
                                              : "Bad record";
  return std::string(what) + where;
}

std::string HIO_BeyondReachText(int file, const std::string &path, uint32_t first, uint32_t last,
                                uint32_t highest, const std::string &noPages) {
  char range[64];
  std::snprintf(range, sizeof range, "%X..%X", first, last);
  std::string text = "the record in line " + std::to_string(LineOfLastRecord(file)) + " of " + path +
                     " holds bytes at " + range;
  // Bytes in the pages of a banked program reach the target through its page window, where it has one.
  if (last > 0xFFFF && !noPages.empty())
    return text + ": " + noPages;
  std::snprintf(range, sizeof range, ", beyond the target's last address %X", highest);
  text += range;
  if (highest == 0xFFFF && last > 0xFFFF)
    text += ". A banked program needs its page window: name it before the load with BankWindow <first> "
            "<last> <page register> (a banked Corla program: BankWindow 0x8000 0xBFFF 0x30)";
  return text;
}

bool HIO_EntryBeyondReach(uint32_t entry, bool reach, uint32_t highest, const std::string &noPages) {
  return (entry > 0xFFFF && !noPages.empty()) || (reach && entry > highest);
}

std::string HIO_EntryBeyondReachText(int file, const std::string &path, uint32_t entry, uint32_t highest,
                                     const std::string &noPages) {
  char at[96];
  std::snprintf(at, sizeof at, " names the entry %X", entry);
  std::string text = "the record in line " + std::to_string(LineOfLastRecord(file)) + " of " + path + at;
  if (entry > 0xFFFF && !noPages.empty())
    return text + ": " + noPages;
  std::snprintf(at, sizeof at, ", beyond the target's last address %X, which the program counter cannot hold",
                highest);
  return text + at;
}
