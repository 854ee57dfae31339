// The monitor target's memory: reads with "upload" through a read cache, writes with S1-record downloads
// ("load") and, inside the EEPROM range, with the interactive memory-modify command ("mm").
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/targets/monitor/mondialogs.h"
#include "debugger/targets/monitor/montarget.h"

// One remembered read, good or failed, for the addresses from start up to but not including start
// + length. The entries form a singly linked list with the newest at its head; CacheInsert
// allocates them and CacheFlush deletes them.
struct MonitorCacheEntry {
  MonitorCacheEntry *next;
  uint32_t start;
  int32_t length;
  int result;
  std::vector<unsigned char> bytes;
};

namespace {

constexpr uint32_t kTop = 0x10000;
// The most bytes moved by one "load" or "upload" exchange; a full download piece makes eight
// records of 32 bytes. SetCacheLine uses it as its limit too.
constexpr uint32_t kPiece = 256;

bool Connected() { return MON_Link().connected; }

// Takes two characters but never steps over the terminating zero, so a cut record cannot run past
// the text: "4" at the end gives 0x40. A character that is no hex digit counts as 0.
int ParseHexByte(const char *&p) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return 0;
  };
  int high = *p ? digit(*p++) : 0;
  int low = *p ? digit(*p++) : 0;
  return high << 4 | low;
}

} // namespace

// Answers the number of data bytes, -1 when a line does not begin with S, or -2 for a wrong
// checksum. The record addresses only enter the checksum; the data is packed in the order it
// comes. Bytes beyond the capacity are counted but not stored.
int ParseS1Text(const char *text, unsigned char *buffer, int capacity) {
  if (!text || !*text)
    return 0;
  int total = 0;
  const char *p = text;
  while (*p) {
    if (*p == '\r' || *p == '\n') {
      ++p;
      continue;
    }
    if (*p != 'S')
      return -1;
    ++p;
    char type = *p ? *p++ : 0;
    int count = ParseHexByte(p);
    if (type == '9')
      return total;
    if (type != '1')
      continue;
    unsigned sum = static_cast<unsigned>(count);
    for (int i = 0; i < 2; ++i)
      sum += static_cast<unsigned>(ParseHexByte(p));
    // The count covers two address bytes, the data and the checksum, so the data starts at 3. In
    // S1050100AABB94 the count 5 leaves two data bytes.
    for (int i = 3; i < count; ++i) {
      int byte = ParseHexByte(p);
      sum += static_cast<unsigned>(byte);
      if (total + i - 3 < capacity)
        buffer[total + i - 3] = static_cast<unsigned char>(byte);
    }
    sum += static_cast<unsigned>(ParseHexByte(p));
    // The checksum is the ones' complement of the other bytes' sum, so a good record adds up to FF
    // in its low byte: 05+01+00+AA+BB+94 is 1FF.
    if ((sum & 0xFF) != 0xFF)
      return -2;
    if (count > 3)
      total += count - 3;
  }
  return total;
}

// The command carries the load address and the records count from 0, so each download is relative
// to its own start. The bytes 12 34 for 0x1000 give "load 01000", then S10500001234B4 and the
// closing S9 record.
std::string BuildDownload(uint32_t address, const unsigned char *data, uint32_t length) {
  char text[96];
  std::snprintf(text, sizeof text, "load 0%X \r", address);
  std::string command = text;
  for (uint32_t offset = 0; offset < length; offset += 32) {
    uint32_t n = std::min<uint32_t>(32, length - offset);
    unsigned sum = n + 3 + (offset >> 8 & 0xFF) + (offset & 0xFF);
    std::snprintf(text, sizeof text, "S1%02X%04X", n + 3, offset);
    command += text;
    for (uint32_t i = 0; i < n; ++i) {
      std::snprintf(text, sizeof text, "%02X", data[offset + i]);
      command += text;
      sum += data[offset + i];
    }
    std::snprintf(text, sizeof text, "%02X\r", ~sum & 0xFF);
    command += text;
  }
  return command + "S9030000FC";
}

int MonitorTarget::WriteMemory(uint32_t address, const unsigned char *data, uint32_t length) {
  // Bytes past 0xFFFF do not exist: a write that would reach them is refused whole, never done in part.
  if (address >= kTop || length > kTop - address)
    return 0;
  MonitorLink &link = MON_Link();
  // Without a valid EEPROM range the write cannot be divided, so it is refused wherever it goes.
  if (link.eepromEnd < link.eepromStart) {
    MonitorMessageBox("EEPROM Start-Address is bigger than End-Address");
    return 0;
  }
  if (length == 0)
    return 0;
  int ok = 1;
  uint32_t rest = length;
  // The range is cut at the EEPROM limits, since those bytes need the other command. With EEPROM
  // at 0x0D00 to 0x0FFF, 0x320 bytes at 0x0CF0 become 0x10 bytes by download, 0x300 by "mm" and
  // 0x10 by download. A failed piece does not stop the next, so a write that answers 0 may be done
  // in part.
  if (rest && address < link.eepromStart) {
    uint32_t piece = address + rest <= link.eepromStart ? rest : link.eepromStart - address;
    ok &= DownloadS1(address, data, piece);
    address += piece, data += piece, rest -= piece;
  }
  if (rest && address <= link.eepromEnd) {
    uint32_t piece = address + rest - 1 <= link.eepromEnd ? rest : link.eepromEnd - address + 1;
    ok &= WriteEepromBytes(address, data, piece);
    address += piece, data += piece, rest -= piece;
  }
  if (rest && address > link.eepromEnd)
    ok &= DownloadS1(address, data, rest);
  return ok;
}

int MonitorTarget::DownloadS1(uint32_t address, const unsigned char *data, uint32_t length) {
  MonitorLink &link = MON_Link();
  if (length == 0)
    return 0;
  int ok = 1;
  for (uint32_t done = 0; done < length; done += kPiece) {
    uint32_t n = std::min(kPiece, length - done);
    std::string command = BuildDownload(address + done, data + done, n);
    // Cleared before each piece, or a flag left by an earlier exchange would count as a refusal of
    // this one.
    link.errorFlag = false;
    // A piece without an answer fails the whole result, but the later pieces are still sent; a
    // refusal below ends the download at once.
    if (!link.Exchange(command.c_str(), link.reply)) {
      ok = 0;
      continue;
    }
    if (link.errorFlag) {
      // The monitor refused the records: back to its prompt.
      link.FlushLine();
      link.SendChar('\r');
      link.ReadReply(link.reply);
      link.errorFlag = false;
      return 0;
    }
  }
  return ok;
}

int MonitorTarget::WriteEepromBytes(uint32_t address, const unsigned char *data, uint32_t length) {
  MonitorLink &link = MON_Link();
  // Bytes that the EEPROM already holds are not written again. UploadMemory goes past the read
  // cache, so the comparison is with the board itself; a failed read falls through to the write.
  if (length <= 1024) {
    std::vector<unsigned char> held(length);
    if (UploadMemory(address, held.data(), length) && std::memcmp(held.data(), data, length) == 0)
      return 1;
  }
  char command[16];
  std::snprintf(command, sizeof command, "mm %04X", address & 0xFFFF);
  int result = link.SendCommand(command);
  if (result) {
    std::string line;
    // The time for one line of the dialogue, started anew for each byte. With the link's default
    // settings it is 20 + 20 + 56 + 300 = 396 ms, or 476 ms while the protocol is shown.
    uint32_t perByte =
        link.slaveDelay + (link.showProtocol ? 10u : 2u) * link.charTime + link.timerResolution + 300;
    for (uint32_t i = 0; i < length; ++i) {
      link.StartTimeout(perByte);
      // The monitor must show its line before a value is typed. Without a well-formed line the
      // command is left with "."; the bytes typed before stay written.
      if (!link.ReadModifyLine(line)) {
        link.SendText(".\r");
        return 0;
      }
      char value[8];
      std::snprintf(value, sizeof value, "%02X\r", data[i]);
      if (!link.SendText(value))
        break;
    }
    link.StartTimeout(perByte);
    // One more line is read after the last value, before "." closes the command.
    int last = link.ReadModifyLine(line);
    link.SendText(".\r");
    if (!last)
      return 0;
    link.ReadModifyLine(line);
  }
  // A program waiting to be resumed is sent on here. The state is set before "g" is typed, because
  // the echo may already bring the message of a new halt, which setting it afterwards would
  // overwrite.
  if (link.evb && link.resume) {
    link.running = true;
    link.haltCode = 0;
    result = link.SendCommand("g");
    link.resume = false;
  }
  link.connected = result != 0;
  if (!result) {
    link.replyEvent = true;
    link.haltCode = -20;
  }
  return result;
}

// Reads from the board without the cache. Each piece is decoded aside and copied only when
// complete, so after a failure the buffer may hold the earlier pieces but no half one.
int MonitorTarget::UploadMemory(uint32_t address, unsigned char *buffer, uint32_t length) {
  MonitorLink &link = MON_Link();
  if (!link.connected)
    return 0;
  std::vector<unsigned char> decoded(MON_REPLY_SIZE);
  while (length > 0) {
    uint32_t n = std::min(length, kPiece);
    // The last piece is cut at the end of the address space: at 0xFFF0 a piece of 0x100 becomes
    // 0x10.
    uint32_t count = address + n > kTop ? kTop - address : n;
    if (count == 0)
      return 0;
    char command[40];
    // The second number is the last address, not a length: 256 bytes at 0x1000 are "upload 01000
    // 010FF".
    std::snprintf(command, sizeof command, "upload 0%X 0%X", address, address + count - 1);
    if (!link.Exchange(command, link.reply))
      return 0;
    int got = ParseS1Text(link.reply, decoded.data(), static_cast<int>(decoded.size()));
    if (got != static_cast<int>(count))
      return 0;
    std::memcpy(buffer, decoded.data(), count);
    // A cut piece leaves length above 0, so the loop must end here. The answer is still 1, and the
    // buffer beyond the cut stays untouched.
    if (address + n >= kTop)
      break;
    address += count, buffer += count, length -= count;
  }
  return 1;
}

int MonitorTarget::ReadMemory(uint32_t address, uint32_t length, unsigned char *buffer) {
  if (address >= kTop)
    return 0;
  length = std::min(length, kTop - address);
  int result = 0;
  // The cache answers for the leading bytes, and only what follows them is read from the board. A
  // remembered failure is answered as such without asking the board again until the cache is
  // flushed.
  uint32_t found = static_cast<uint32_t>(CacheLookup(address, length, buffer, &result));
  if (found >= length)
    return result;
  uint32_t rest = length - found;
  uint32_t at = address + found;
  // A short read fetches a whole unit, so that its neighbours come from the cache next: with a
  // unit of 16, one byte at 0x2000 brings in 0x2000 to 0x200F.
  if (fetchUnit_ > 0 && rest < static_cast<uint32_t>(fetchUnit_)) {
    unsigned char local[512];
    uint32_t unit = std::min<uint32_t>(static_cast<uint32_t>(fetchUnit_), kTop - at);
    result = UploadMemory(at, local, unit);
    CacheInsert(at, unit, local, result);
    if (result)
      std::memcpy(buffer + found, local, rest);
  } else {
    result = UploadMemory(at, buffer + found, rest);
    CacheInsert(at, rest, buffer + found, result);
  }
  return result;
}

// Copies bytes from the start of the range up to the first one not held, and answers their number.
// Where entries overlap, the newest wins. With no byte found, the result is left as it was.
int MonitorTarget::CacheLookup(uint32_t address, uint32_t n, unsigned char *buffer, int *result) {
  int copied = 0;
  bool have = false;
  for (MonitorCacheEntry *e = cache_; e && n > 0;) {
    if (address < e->start || address >= e->start + static_cast<uint32_t>(e->length)) {
      e = e->next;
      continue;
    }
    // One result must answer for all bytes copied, so the copy ends where a good entry meets a
    // failed one.
    if (have && e->result != *result)
      break;
    *result = e->result;
    have = true;
    while (n > 0 && address < e->start + static_cast<uint32_t>(e->length)) {
      buffer[copied++] = e->bytes[address - e->start];
      ++address, --n;
    }
    // The next address may lie in an entry already passed, so the search starts again at the head.
    // It ends because each restart follows at least one copied byte.
    e = cache_;
  }
  return copied;
}

void MonitorTarget::CacheInsert(uint32_t address, uint32_t length, const unsigned char *bytes, int result) {
  if (length == 0)
    return;
  cache_ = new MonitorCacheEntry{cache_, address, static_cast<int32_t>(length), result,
                                 std::vector<unsigned char>(bytes, bytes + length)};
}

void MonitorTarget::CacheFlush() {
  while (cache_) {
    MonitorCacheEntry *next = cache_->next;
    delete cache_;
    cache_ = next;
  }
}

// Unlike CacheFlush this drops the register copy too, so the next register read of a stopped
// program asks the board.
int MonitorTarget::FlushCache() {
  CacheFlush();
  MON_Link().regs.valid = false;
  return 1;
}

int MonitorTarget::WriteBlock(uint32_t address, int, const unsigned char *data, uint32_t length, int) {
  if (!Connected() || !data)
    return 0;
  int result = WriteMemory(address, data, length);
  // Flushed after a failed write as well, since part of it may have reached the board.
  CacheFlush();
  return result;
}

namespace {
// The highest byte goes to the lowest address: 0x1234 as a word is written as 12, then 34. The
// size may be at most 4.
int WriteValue(MonitorTarget &target, uint32_t address, uint32_t value, int size) {
  unsigned char bytes[4];
  for (int i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * (size - 1 - i)));
  return target.WriteBlock(address, 0, bytes, static_cast<uint32_t>(size), 0);
}
// Puts the bytes together highest first. Without a link, or past the end, the value is 0 and so is
// the answer. The end is computed in 64 bits, so an address near 0xFFFFFFFF cannot wrap round to a
// low one.
int ReadValue(MonitorTarget &target, uint32_t address, uint32_t *value, int size) {
  unsigned char bytes[4] = {};
  // A value that would reach past 0xFFFF does not exist: the memory read would cut it at the end of the
  // address space and answer for the bytes below it alone.
  int result = Connected() && address + static_cast<uint64_t>(size) <= kTop
                   ? target.ReadMemory(address, static_cast<uint32_t>(size), bytes)
                   : 0;
  uint32_t v = 0;
  for (int i = 0; i < size; ++i)
    v = v << 8 | bytes[i];
  if (value)
    *value = v;
  return result;
}
} // namespace

int MonitorTarget::WriteByte(uint32_t address, int, uint32_t value, int) {
  return WriteValue(*this, address, value, 1);
}
int MonitorTarget::WriteWord(uint32_t address, int, uint32_t value, int) {
  return WriteValue(*this, address, value, 2);
}
int MonitorTarget::WriteLong(uint32_t address, int, uint32_t value, int) {
  return WriteValue(*this, address, value, 4);
}
int MonitorTarget::ReadByte(uint32_t address, int, uint32_t *value, int) {
  return ReadValue(*this, address, value, 1);
}
int MonitorTarget::ReadWord(uint32_t address, int, uint32_t *value, int) {
  return ReadValue(*this, address, value, 2);
}
int MonitorTarget::ReadLong(uint32_t address, int, uint32_t *value, int) {
  return ReadValue(*this, address, value, 4);
}

// Judges the range and writes nothing itself: at 0xFFF0 a length of 16 gives 0 and 17 gives 3. A
// length of 0 is accepted at any address.
int MonitorTarget::FillMemory(uint32_t address, int, uint32_t length, int, const void *, int) {
  // Written element by element, a range past the end would change the bytes below 0x10000 before its
  // first element past 0xFFFF failed: it is refused whole, as a value that does not fit is.
  return length > 0 && (address >= kTop || length > kTop - address) ? 3 : 0;
}

int MonitorTarget::ReadBlock(uint32_t address, int, unsigned char *buffer, uint32_t length, int) {
  if (!Connected())
    return 0;
  // A length of 0, or one of 0x80000000 and more, counts as done with the buffer untouched.
  if (static_cast<int32_t>(length) <= 0)
    return 1;
  return ReadMemory(address, length, buffer);
}

// The limit keeps a unit within the local buffer of ReadMemory. A length of 0 turns fetching by
// units off.
int MonitorTarget::SetCacheLine(uint32_t, int, uint32_t length, int) {
  fetchUnit_ = static_cast<int32_t>(std::min<uint32_t>(length, kPiece));
  return 1;
}

int MonitorTarget::GetMemoryStatus(uint32_t, int, unsigned char *flags) {
  if (flags)
    *flags = 0;
  return 0;
}
