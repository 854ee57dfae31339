#include "Assemble/writers/srecord.h"

#include "Assemble/writers/pending_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::uint32_t kRunCapacity = 32;
constexpr std::size_t kMaxExtension = 12;
// Count byte = address bytes + data bytes + 1: an S0 record carries at most 252 bytes.
constexpr std::size_t kMaxHeaderData = 255 - 2 - 1;

struct SRecordState {
  writers::PendingFile file;
  bool writeFailed = false;
  int choice = 0; // 0 automatic, 1-3 fixed S1-S3
  std::array<std::uint8_t, kRunCapacity> run{};
  std::uint32_t runCount = 0;
  std::uint32_t runLastAddress = 0;
  std::uint32_t checksumSum = 0;
  bool bigEndian = true;
  std::string error;
  // Records formatted and not yet handed to the file: they go to it in large pieces.
  std::string pending;
};

// The pending text goes to the file once it is this long.
constexpr std::size_t kPendingLimit = 64 * 1024;
// Two hexadecimal digits of every byte value.
constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (int value = 0; value < 256; ++value) {
    pairs[2 * value] = kHexDigits[value >> 4];
    pairs[2 * value + 1] = kHexDigits[value & 0xF];
  }
  return pairs;
}();

SRecordState g_twin;

// Directory (with its separator) and base name of a path; '/' and '\' both end the
// directory part.
void SplitBase(std::string_view path, std::string &directoryWithSeparator, std::string &base) {
  auto slash = path.find_last_of("/\\");
  std::string_view name = path;
  directoryWithSeparator.clear();
  if (slash != std::string_view::npos) {
    directoryWithSeparator = std::string(path.substr(0, slash)) + "/";
    std::replace(directoryWithSeparator.begin(), directoryWithSeparator.end(), '\\', '/');
    name = path.substr(slash + 1);
  }
  auto dot = name.find_last_of('.');
  base = std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string WithExtension(std::string_view path, std::string_view extension) {
  std::string directory, base;
  SplitBase(path, directory, base);
  return directory + base + "." + std::string(extension);
}

// The SRECORD value serves as an extension only when it is one: not empty and without
// a path separator.
std::string TwinExtension(const std::optional<std::string> &value) {
  if (!value || value->empty())
    return "SX";
  std::string extension = value->substr(0, kMaxExtension);
  if (extension.find_first_of("/\\") != std::string::npos)
    return "SX";
  return extension;
}

int RecordChoice(const std::optional<std::string> &value) {
  if (!value)
    return 0;
  static constexpr std::string_view kChoices[] = {"Sx", "S1", "S2", "S3"};
  for (int i = 0; i < 4; ++i)
    if (*value == kChoices[i])
      return i;
  return 0;
}

// Hands the pending text to the file.
void WritePending() {
  if (!g_twin.pending.empty() && !g_twin.file.Write(g_twin.pending.data(), g_twin.pending.size()))
    g_twin.writeFailed = true;
  g_twin.pending.clear();
}

void WriteText(std::string_view text) {
  g_twin.pending.append(text);
  if (g_twin.pending.size() >= kPendingLimit)
    WritePending();
}

// Address bytes of a record type.
unsigned AddressWidth(int type) {
  switch (type) {
  case 2:
  case 8:
    return 3;
  case 3:
  case 7:
    return 4;
  default:
    return 2;
  }
}

// The narrowest data record type for an address.
int DataTypeFor(std::uint32_t address) {
  if (address >= 0x1000000)
    return 3;
  if (address >= 0x10000)
    return 2;
  return 1;
}

// A fixed choice sets the smallest record type; an address too wide for it takes the
// wider type rather than being cut.
int DataRecordType(std::uint32_t lastAddress) { return std::max(g_twin.choice, DataTypeFor(lastAddress)); }

void FlushRun() {
  if (g_twin.runCount == 0)
    return;
  std::uint32_t first = g_twin.runLastAddress - (g_twin.runCount - 1);
  SREC_PutRecord(DataRecordType(g_twin.runLastAddress), first, g_twin.run.data(), g_twin.runCount);
  g_twin.runCount = 0;
}

// Bytes at address, address + 1, ... into the run; a byte that does not follow the run, or a full run, writes
// the run first.
void PutRunBytes(const std::uint8_t *bytes, std::uint32_t length, std::uint32_t address) {
  while (length > 0) {
    if (g_twin.runCount > 0 && (address != g_twin.runLastAddress + 1 || g_twin.runCount == kRunCapacity))
      FlushRun();
    std::uint32_t part = std::min(length, kRunCapacity - g_twin.runCount);
    std::copy(bytes, bytes + part, g_twin.run.data() + g_twin.runCount);
    g_twin.runCount += part;
    g_twin.runLastAddress = address + (part - 1);
    bytes += part;
    address += part;
    length -= part;
  }
}

} // namespace

std::string SREC_TwinName(std::string_view absolutePath, const std::optional<std::string> &srecordValue) {
  return WithExtension(absolutePath, TwinExtension(srecordValue));
}

int SREC_Open(std::string_view absolutePath, const std::optional<std::string> &srecordValue) {
  if (g_twin.file.IsOpen()) {
    g_twin.error = kSRecordTwoTwins;
    return 0;
  }
  g_twin.choice = RecordChoice(srecordValue);
  if (!g_twin.file.Create(SREC_TwinName(absolutePath, srecordValue))) {
    g_twin.error = kSRecordCannotOpen;
    return 0;
  }
  g_twin.writeFailed = false;
  g_twin.runCount = 0;
  g_twin.pending.clear();
  std::string parameterFile = WithExtension(absolutePath, "prm");
  if (parameterFile.size() > kMaxHeaderData)
    parameterFile.resize(kMaxHeaderData);
  SREC_PutRecord(0, 0, reinterpret_cast<const std::uint8_t *>(parameterFile.data()),
                 static_cast<std::uint32_t>(parameterFile.size()));
  return 1;
}

bool SREC_IsOpen() { return g_twin.file.IsOpen(); }

int SREC_PutData(const std::uint8_t *bytes, std::uint32_t length, std::uint32_t address) {
  if (!g_twin.file.IsOpen())
    return 1;
  PutRunBytes(bytes, length, address);
  return 1;
}

int SREC_Put2ByteMirror(std::uint16_t value, std::uint32_t address) {
  std::uint8_t bytes[2];
  if (g_twin.bigEndian) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
  } else {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
  }
  return SREC_PutData(bytes, 2, address);
}

int SREC_Put4ByteMirror(std::uint32_t value, std::uint32_t address) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    int shift = g_twin.bigEndian ? 24 - 8 * i : 8 * i;
    bytes[i] = static_cast<std::uint8_t>(value >> shift);
  }
  return SREC_PutData(bytes, 4, address);
}

void SREC_PutByte(std::uint8_t value) {
  WriteText(std::string_view(&kHexPairs[2 * std::size_t{value}], 2));
  g_twin.checksumSum += value;
}

void SREC_PutRecord(int type, std::uint32_t address, const std::uint8_t *bytes, std::uint32_t length) {
  unsigned width = AddressWidth(type);
  if (type == 0)
    address = 0;
  // The record is formatted whole, straight into the pending text.
  std::string &text = g_twin.pending;
  std::size_t start = text.size();
  text.resize(start + 2 + 2 * (1 + width + std::size_t{length} + 1) + 1);
  char *out = text.data() + start;
  std::uint32_t sum = 0;
  auto put = [&](std::uint8_t value) {
    std::memcpy(out, &kHexPairs[2 * std::size_t{value}], 2);
    out += 2;
    sum += value;
  };
  *out++ = 'S';
  *out++ = static_cast<char>('0' + type);
  put(static_cast<std::uint8_t>(width + length + 1));
  for (unsigned i = width; i-- > 0;)
    put(static_cast<std::uint8_t>(address >> (8 * i)));
  // The data four bytes at a time: the digit pairs go out without a test between them.
  std::uint32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const std::uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2], b3 = bytes[i + 3];
    std::memcpy(out, &kHexPairs[2 * std::size_t{b0}], 2);
    std::memcpy(out + 2, &kHexPairs[2 * std::size_t{b1}], 2);
    std::memcpy(out + 4, &kHexPairs[2 * std::size_t{b2}], 2);
    std::memcpy(out + 6, &kHexPairs[2 * std::size_t{b3}], 2);
    out += 8;
    sum += std::uint32_t{b0} + b1 + b2 + b3;
  }
  for (; i < length; ++i)
    put(bytes[i]);
  g_twin.checksumSum = sum;
  put(static_cast<std::uint8_t>(~sum));
  *out++ = '\n';
  text.resize(static_cast<std::size_t>(out - text.data()));
  if (text.size() >= kPendingLimit)
    WritePending();
}

int SREC_Close(std::uint32_t entry) {
  if (!g_twin.file.IsOpen())
    return 1;
  FlushRun();
  // The end record is as wide as the data records of a fixed choice, and never narrower
  // than the entry address needs.
  int width = std::max(g_twin.choice, DataTypeFor(entry));
  SREC_PutRecord(10 - width, entry, nullptr, 0);
  WritePending();
  bool ok = !g_twin.writeFailed && g_twin.file.Commit();
  if (!ok) {
    g_twin.file.Discard();
    g_twin.error = kSRecordWriteFailed;
  }
  g_twin.writeFailed = false;
  g_twin.runCount = 0;
  return ok ? 1 : 0;
}

void SREC_Abort() {
  g_twin.pending.clear();
  g_twin.file.Discard();
  g_twin.writeFailed = false;
  g_twin.runCount = 0;
}

void SREC_SetBigEndian(bool bigEndian) { g_twin.bigEndian = bigEndian; }

std::string SREC_GetError() {
  std::string text = std::move(g_twin.error);
  g_twin.error.clear();
  return text;
}

std::string SREC_GetFileReason() { return g_twin.file.Reason(); }
