// The server functions that work on the emulated target: each one station command on the common road
// (admission, command, transaction, reply, notification), with the reply turned into the function's
// outputs. Numbers travel big-endian on the link and little-endian in the records.
#include "server/hallet.h"

#include <algorithm>
#include <cstring>

namespace server {

namespace {
// Result of a transaction on the common road: 0 becomes SERVER_COMPLETE.
int Done(int t) { return t ? t : SERVER_COMPLETE; }

// Values per set mask bit of a register group; kind 34 takes two.
int GroupValues(uint8_t kind, uint32_t mask) { return BitCount(mask) * (kind == 34 ? 2 : 1); }
} // namespace

// ---- Memory ----

int16_t HalletServer::SetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                      uint16_t countMinus1, const uint8_t *data, uint16_t dataLength,
                                      uint32_t *failAddress, uint8_t client) {
  // The 8 bytes are the fixed parameters sent ahead of the data: flags 1, space 1, address 4,
  // count 2. Longer data would not fit in one command.
  if (dataLength > MAX_COMMAND_PARAMS - 8)
    return Notify(10, client, SERVER_BADPARM);
  return Command(
      client, 10, 3, mode,
      [&] {
        link_.Put8(flags);
        link_.Put8(space);
        link_.Put32(address);
        link_.Put16(countMinus1);
        link_.PutBytes(data, dataLength);
      },
      [&](int t) -> int {
        // failAddress is written for a failed transaction and for a verify error; for a locked
        // EEPROM result or a success it keeps the caller's value.
        if (t != 0) {
          *failAddress = link_.D32(0);
          return t;
        }
        if (link_.SecondStatus() == 2) {
          *failAddress = link_.D32(0);
          return static_cast<int>(SERVER_VERIFYERROR);
        }
        return link_.SecondStatus() == 22 ? SERVER_EELOCKED : SERVER_COMPLETE;
      });
}

int16_t HalletServer::GetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                      uint16_t countMinus1, uint8_t *buffer, uint32_t *failAddress,
                                      uint8_t client) {
  return Command(
      client, 11, 4, mode,
      [&] {
        link_.Put8(flags);
        link_.Put8(space);
        link_.Put32(address);
        link_.Put16(countMinus1);
      },
      [&](int t) -> int {
        if (t != 0) {
          *failAddress = link_.D32(0);
          return t;
        }
        // Counts travel as count minus 1, so they are widened before the 1 is added: 0xFFFF means
        // 65536 bytes, not 0.
        size_t answered = static_cast<size_t>(link_.D16(4)) + 1;
        // The data follow a 6-byte head. The test keeps the unsigned difference from wrapping when
        // the reply is shorter than that.
        size_t available = link_.DataLength() > 6 ? link_.DataLength() - 6 : 0;
        // The smallest of the three counts is copied, so neither the buffer nor the reply is
        // overrun: 256 bytes asked for and announced in a reply of 134 bytes give 128.
        link_.CopyData(6, buffer, std::min({answered, static_cast<size_t>(countMinus1) + 1, available}));
        return static_cast<int>(SERVER_COMPLETE);
      });
}

int16_t HalletServer::MoveTargetMemory(uint8_t mode, uint8_t access, uint32_t source, uint32_t destination,
                                       uint32_t length, uint32_t *failAddress, uint8_t client) {
  return Command(
      client, 23, 5, 0,
      [&] {
        // The station takes source, length, destination; the function's own parameters have the
        // length last.
        link_.Put32(source);
        link_.Put32(length);
        link_.Put32(destination);
        link_.Put8(mode);
        link_.Put8(access);
      },
      [&](int t) -> int {
        if (t != 0)
          *failAddress = link_.D32(0);
        return Done(t);
      });
}

int16_t HalletServer::SearchTargetMemory(uint8_t mode, uint32_t start, uint32_t *foundAddress, uint32_t end,
                                         uint16_t patternLength, const uint8_t *pattern, uint8_t client) {
  // Does by hand what the other functions leave to Command, because here a refusal must return
  // before Notify is reached.
  int result = Admit(client);
  if (result != SERVER_READY)
    return static_cast<int16_t>(result); // only a search that was carried out is notified
  // 9 bytes go ahead of the pattern: two addresses of 4 and the mode.
  if (patternLength > MAX_COMMAND_PARAMS - 9) {
    // This way out skips both Transact and Notify, so the channel state is set back here.
    channelState_ = CH_IDLE;
    return SERVER_BADPARM;
  }
  link_.Begin(6, 0);
  link_.Put32(start);
  link_.Put32(end);
  link_.Put8(mode);
  link_.PutBytes(pattern, patternLength);
  int t = Transact();
  if (t != 0) {
    *foundAddress = link_.D32(0);
    result = t;
  } else if (link_.SecondStatus() == 2) {
    *foundAddress = link_.D32(0);
    result = SERVER_MATCHFOUND;
  } else {
    result = SERVER_COMPLETE;
  }
  return Notify(24, client, result);
}

int16_t HalletServer::TargetMemoryTest(uint8_t test, uint32_t first, uint32_t second, uint32_t third,
                                       uint8_t byte1, uint8_t byte2, uint8_t *results, uint8_t client) {
  // The results record starts with a 16-bit flag, 1 for a failure and 0 for none, and its details
  // follow from byte 2. After a failed transaction the details are just one address.
  return Command(
      client, 25, 8, test,
      [&] {
        link_.Put32(first);
        link_.Put32(second);
        link_.Put32(third);
        link_.Put8(byte1);
        link_.Put8(byte2);
      },
      [&](int t) -> int {
        if (t != 0) {
          PutLE16(results, 1);
          PutLE32(results + 2, link_.D32(0));
          return t;
        }
        // Only tests 0 and 4 report through the record on success; for other tests it is left
        // untouched. A failure found by the test fills 20 bytes (4+4+4+2+2+4) after the flag,
        // while the function still returns SERVER_COMPLETE.
        if (test == 0 || test == 4) {
          if (link_.SecondStatus() != 0) {
            PutLE16(results, 1);
            link_.DataFromLink(0, results + 2, {4, 4, 4, 2, 2, 4});
          } else {
            PutLE16(results, 0);
          }
        }
        return static_cast<int>(SERVER_COMPLETE);
      });
}

int16_t HalletServer::GetMemoryMap(uint8_t *map, uint8_t client) {
  return Command(client, 5, 7, 0, {}, [&](int t) -> int {
    // The record is filled whatever t is, so its contents count only when the result is
    // SERVER_COMPLETE. Byte 0 is the second status, bytes 1 to 6 are copied as they come, and the
    // entries begin at byte 7.
    map[0] = link_.SecondStatus();
    link_.CopyData(0, map + 1, 6);
    link_.DataFromLink(6, map + 7, MAPENTRY_FIELDS, MEMORYMAP_ENTRIES);
    return Done(t);
  });
}

int16_t HalletServer::SetMemoryMap(const uint8_t *map, uint8_t client) {
  // map[2] holds the index of the last entry, not their number: 0 sends one entry. An index of
  // MEMORYMAP_ENTRIES or more would overrun the local array below.
  size_t n = map[2];
  if (n >= MEMORYMAP_ENTRIES)
    return Notify(6, client, SERVER_BADPARM);
  // Whether map[0] is set travels as the top bit of the subcommand, not among the parameters;
  // GetMemoryMap reads byte 0 back from the second status.
  return Command(client, 6, 7, map[0] ? 0x81 : 0x01, [&] {
    link_.PutBytes(map + 1, 6);
    uint8_t entries[MEMORYMAP_ENTRIES * MEMORYMAP_ENTRY];
    ToLink(map + 7, entries, MAPENTRY_FIELDS, n + 1);
    link_.PutBytes(entries, (n + 1) * MEMORYMAP_ENTRY);
  });
}

int16_t HalletServer::SetMemoryType(uint8_t type, uint32_t address, uint32_t extent, uint8_t client) {
  // Shares command 49 with GetMemoryType; the subcommand tells them apart, 1 to set and 0 to read.
  return Command(client, 0, 49, 1, [&] {
    link_.Put8(type);
    link_.Put32(address);
    link_.Put32(extent);
  });
}

int16_t HalletServer::GetMemoryType(uint32_t address, uint8_t *type, uint32_t *first, uint32_t *last,
                                    uint8_t client) {
  // The reply is packed without padding: the type at byte 0, the two addresses at bytes 1 and 5.
  // The outputs change only on success.
  return Command(
      client, 0, 49, 0, [&] { link_.Put32(address); },
      [&](int t) -> int {
        if (t == 0) {
          *type = link_.D8(0);
          *first = link_.D32(1);
          *last = link_.D32(5);
        }
        return Done(t);
      });
}

int16_t HalletServer::RTMemoryWindow(uint8_t mode, uint32_t *address, uint8_t client) {
  // `address` serves both ways: its value is sent in every mode, but is replaced only after a
  // successful call with mode 2.
  return Command(
      client, 5, 51, mode, [&] { link_.Put32(*address); },
      [&](int t) -> int {
        if (t == 0 && mode == 2)
          *address = link_.D32(0);
        return Done(t);
      });
}

int16_t HalletServer::SetMCUInformation(const uint8_t *info, uint8_t slotCount, uint8_t extraCount,
                                        uint8_t client) {
  // The record has room for 8 slots and 1 extra part; larger counts would make the clearing below
  // run outside it.
  if (slotCount > 8 || extraCount > 1)
    return Notify(71, client, SERVER_BADPARM);
  int result = Admit(client);
  // The MCU description goes ahead while events are queued: it leaves the queued state as it is.
  if (result != SERVER_READY && result != SERVER_ASYNC && result != SERVER_ASYNCPEND)
    return Notify(71, client, result);
  uint8_t copy[MCUINFO_SIZE];
  std::memcpy(copy, info, MCUINFO_SIZE);
  // Unused slots are cleared so that no leftover bytes of the caller reach the station. Slots take
  // 8 bytes each from byte 10: with slotCount 3, the 40 bytes from 34 to 73 are zeroed. The work
  // is done on a copy, so the caller's record stays as it is.
  std::memset(copy + 10 + 8 * slotCount, 0, 8 * (8 - slotCount));
  if (extraCount < 1)
    std::memset(copy + 74, 0, 4);
  uint8_t wire[MCUINFO_SIZE];
  ToLink(copy, wire, MCUINFO_FIELDS);
  link_.Begin(0, 1);
  link_.PutBytes(wire, MCUINFO_SIZE);
  int t = result == SERVER_READY ? Transact() : link_.Transaction();
  return Notify(71, client, Done(t));
}

// out1 and out2 are set to 0 before the command, so they are 0 even when it fails; info is written
// only on success.
int16_t HalletServer::GetMCUInformation(uint8_t *info, uint8_t *out1, uint8_t *out2, uint8_t client) {
  *out1 = 0;
  *out2 = 0;
  return Command(client, 70, 0, 2, {}, [&](int t) -> int {
    if (t == 0)
      link_.DataFromLink(0, info, MCUINFO_FIELDS);
    return Done(t);
  });
}

// ---- Run control and signals ----

int16_t HalletServer::TargetReset(const uint8_t *resetValues, uint8_t client) {
  return Command(client, 26, 9, 0, [&] {
    uint8_t wire[RESETVALUES_SIZE];
    // GetResetValues converts with the same field table, so a change to the record's layout must
    // be made in that table and in its size together.
    ToLink(resetValues, wire, RESETVALUES_FIELDS);
    link_.PutBytes(wire, RESETVALUES_SIZE);
  });
}

int16_t HalletServer::GetResetValues(uint8_t *resetValues, uint8_t client) {
  return Command(client, 27, 9, 0x80, {}, [&](int t) -> int {
    link_.DataFromLink(0, resetValues, RESETVALUES_FIELDS);
    return Done(t);
  });
}

int16_t HalletServer::StartTargetProgram(uint8_t mode, uint32_t start, uint8_t client) {
  return Command(client, 12, 11, mode, [&] {
    // Bit 0 of the mode decides whether a start address follows: mode 0 sends 4 bytes, mode 1
    // sends none.
    if (!(mode & 1))
      link_.Put32(start);
  });
}

int16_t HalletServer::StopTargetProgram(uint32_t flag, uint8_t client) {
  // The station gets 0 or 1; a flag such as 0x100 is reduced first, as a plain cut to 8 bits would
  // turn it into 0.
  return Command(client, 28, 12, flag ? 1 : 0);
}

int16_t HalletServer::StepTargetProgram(uint8_t mode, uint32_t *address, uint8_t client) {
  // The address sent is replaced by the first long of the reply, and this does not depend on t.
  // Callers that need the old address must keep their own copy.
  return Command(
      client, 29, 13, mode, [&] { link_.Put32(*address); },
      [&](int t) -> int {
        *address = link_.D32(0);
        return Done(t);
      });
}

int16_t HalletServer::SetEmuSignals(uint16_t signals, uint16_t csMask, uint32_t xGateOverride,
                                    uint8_t client) {
  return Command(client, 13, 10, 1, [&] {
    link_.Put16(signals);
    link_.Put16(csMask);
    link_.Put32(xGateOverride);
  });
}

int16_t HalletServer::GetEmuSignals(uint16_t *signals, uint16_t *csMask, uint32_t *xGateOverride,
                                    uint8_t client) {
  // Each output may be null and is then skipped. The offsets 0, 2 and 4 mirror the order in which
  // SetEmuSignals sends its values.
  return Command(client, 14, 10, 0, {}, [&](int t) -> int {
    if (signals)
      *signals = link_.D16(0);
    if (csMask)
      *csMask = link_.D16(2);
    if (xGateOverride)
      *xGateOverride = link_.D32(4);
    return Done(t);
  });
}

int16_t HalletServer::SetProgrammingVoltage(uint16_t voltage, uint8_t client) {
  return Command(client, 21, 35, 1, [&] { link_.Put16(voltage); });
}

int16_t HalletServer::GetProgrammingVoltage(uint32_t *voltage, uint8_t client) {
  // The station answers with 16 bits, but the output is 32 bits wide and is set in full.
  return Command(client, 22, 35, 0, {}, [&](int t) -> int {
    if (t == 0)
      *voltage = link_.D16(0);
    return Done(t);
  });
}

// ---- Breakpoints ----

int16_t HalletServer::SetHWBreakpoints(const uint8_t *breakpoints, uint8_t client) {
  return Command(client, 30, 15, 0, [&] {
    uint8_t wire[HWBREAKPOINTS_SIZE];
    // Exactly four breakpoints are converted, so the caller's record must hold four, and
    // HWBREAKPOINTS_SIZE must equal their size on the link.
    ToLink(breakpoints, wire, HWBREAKPOINT_FIELDS, 4);
    link_.PutBytes(wire, HWBREAKPOINTS_SIZE);
  });
}

int16_t HalletServer::GetHWBreakpoints(uint8_t *breakpoints, uint8_t client) {
  return Command(client, 31, 14, 0, {}, [&](int t) -> int {
    link_.DataFromLink(0, breakpoints, HWBREAKPOINT_FIELDS, 4);
    return Done(t);
  });
}

int16_t HalletServer::SetBreakpointTable(uint32_t address, uint8_t value, uint8_t client) {
  // Clearing an entry for a real client goes through ClearOfSharedEntry first; a result other than
  // 0 ends the call there, and no command is sent to the station.
  if (value == 0 && client < MAX_CLIENTS)
    if (int16_t shared = ClearOfSharedEntry(address, client, "SetBreakpointTable"); shared != 0)
      return shared;
  int16_t result = Command(client, 0, 50, 1, [&] {
    link_.Put8(value);
    link_.Put32(address);
  });
  // Noted only once the station has carried out the change, so that a failed command leaves no
  // trace in the server's notes.
  if (result == SERVER_COMPLETE)
    NoteTableEntry(address, value, client);
  return result;
}

int16_t HalletServer::GetBreakpointTable(uint32_t address, uint32_t *value, uint8_t client) {
  return Command(
      client, 0, 50, 0, [&] { link_.Put32(address); },
      [&](int t) -> int {
        *value = link_.D32(0);
        // Second status 1 is reported as SERVER_MATCHFOUND instead of SERVER_COMPLETE, so callers
        // must accept both as good answers. The value is written in either case.
        if (link_.SecondStatus() == 1)
          return static_cast<int>(SERVER_MATCHFOUND);
        return Done(t);
      });
}

// ---- Bus analyzer ----

int16_t HalletServer::SetBATriggers(const uint8_t *triggers, uint8_t client) {
  return Command(client, 32, 17, 0, [&] {
    // A trigger takes 29 bytes in the record but 28 on the link: six longs, then byte 24, byte 28
    // and the word at 26. Byte 25 of the record is not sent.
    for (int i = 0; i < 4; ++i) {
      const uint8_t *t = triggers + 29 * i;
      uint8_t wire[24];
      ToLink(t, wire, {4, 4, 4, 4, 4, 4});
      link_.PutBytes(wire, 24);
      link_.Put8(t[24]);
      link_.Put8(t[28]);
      link_.Put16(GetLE16(t + 26));
    }
  });
}

int16_t HalletServer::GetBATriggers(uint8_t *triggers, uint8_t client) {
  return Command(client, 33, 16, 0, {}, [&](int t) -> int {
    for (int i = 0; i < 4; ++i) {
      uint8_t *r = triggers + 29 * i;
      // The two sides step differently: trigger 2 lies at byte 56 of the reply and at byte 58 of
      // the record.
      size_t at = 28 * static_cast<size_t>(i);
      link_.DataFromLink(at, r, {4, 4, 4, 4, 4, 4});
      r[24] = link_.D8(at + 24);
      r[25] = link_.D8(at + 25);
      // Link byte 25 goes to both bytes 25 and 28 of the record. SetBATriggers sends byte 28, so a
      // record read here can be sent back unchanged.
      r[28] = link_.D8(at + 25);
      PutLE16(r + 26, link_.D16(at + 26));
    }
    return Done(t);
  });
}

int16_t HalletServer::SetBASequence(const uint8_t *sequence, uint8_t client) {
  // Byte 0 of the record travels as the subcommand, and the word at 2 goes ahead of byte 1.
  // GetBASequence undoes the same rearrangement.
  return Command(client, 34, 19, sequence[0], [&] {
    link_.Put16(GetLE16(sequence + 2));
    link_.Put8(sequence[1]);
  });
}

int16_t HalletServer::GetBASequence(uint8_t *sequence, uint8_t client) {
  return Command(client, 35, 18, 0, {}, [&](int t) -> int {
    sequence[0] = link_.SecondStatus();
    PutLE16(sequence + 2, link_.D16(0));
    sequence[1] = link_.D8(2);
    return Done(t);
  });
}

int16_t HalletServer::SetBAClock(uint8_t source, uint16_t value, uint8_t client) {
  return Command(client, 36, 21, 0, [&] {
    // A filler byte that keeps the source at byte 1 and the value at byte 2, the places where
    // GetBAClock reads them.
    link_.Put8(0);
    link_.Put8(source);
    link_.Put16(value);
  });
}

int16_t HalletServer::GetBAClock(uint8_t *source, uint16_t *value, uint8_t client) {
  return Command(client, 37, 20, 0, {}, [&](int t) -> int {
    if (t == 0) {
      *source = link_.D8(1);
      *value = link_.D16(2);
    }
    return Done(t);
  });
}

int16_t HalletServer::ArmBusAnalyzer(uint8_t client) { return Command(client, 53, 22, 0); }
int16_t HalletServer::DisarmBusAnalyzer(uint8_t client) { return Command(client, 54, 23, 0); }

int16_t HalletServer::GetBAInformation(uint8_t *information, uint8_t client) {
  return Command(client, 38, 24, 0, {}, [&](int t) -> int {
    if (t == 0) {
      information[0] = link_.SecondStatus();
      PutLE16(information + 2, link_.D16(0));
      PutLE16(information + 4, link_.D16(2));
      // The last two bytes cross over: link byte 5 goes to record byte 1, and link byte 4 to
      // record byte 6.
      information[1] = link_.D8(5);
      information[6] = link_.D8(4);
    }
    return Done(t);
  });
}

int16_t HalletServer::GetBALIRCount(uint16_t value, uint16_t *count, uint8_t client) {
  return Command(
      client, 39, 25, 0, [&] { link_.Put16(value); },
      [&](int t) -> int {
        if (t == 0)
          *count = link_.D16(0);
        return Done(t);
      });
}

int16_t HalletServer::GetBAFrames(uint8_t frameMode, uint16_t wStartFrame, uint16_t wNumFrames,
                                  uint8_t *frames, uint8_t client) {
  // Mode 0 has frames of 8 bytes, other modes 16. The product is computed as size_t, so even 65535
  // frames cannot wrap it, and the check keeps the reply within the caller's buffer.
  size_t frameSize = frameMode == 0 ? 8 : 16;
  if (wNumFrames * frameSize > BAFRAMES_SIZE)
    return Notify(40, client, SERVER_BADPARM);
  return Command(
      client, 40, 26, frameMode,
      [&] {
        link_.Put16(wStartFrame);
        link_.Put16(wNumFrames);
      },
      [&](int t) -> int {
        if (t == 0)
          link_.DataFromLink(0, frames, frameMode == 0 ? FRAME8_FIELDS : FRAME16_FIELDS, wNumFrames);
        return Done(t);
      });
}

int16_t HalletServer::SetAnalyzerSearch(const uint8_t *search, uint8_t client) {
  // Command 28 serves four functions, told apart by the low bits: 1 reads the search, 2 sets it, 4
  // finds a pattern, 8 finds an event. Here bit 7 also carries whether the first word of the
  // record is nonzero.
  return Command(client, 41, 28, GetLE16(search) ? 0x82 : 0x02, [&] {
    uint8_t wire[24];
    ToLink(search + 2, wire, {4, 4, 4, 4, 4, 4});
    link_.PutBytes(wire, 24);
  });
}

int16_t HalletServer::GetAnalyzerSearch(uint8_t *search, uint8_t client) {
  return Command(client, 42, 28, 1, {}, [&](int t) -> int {
    if (t == 0) {
      link_.DataFromLink(0, search + 2, {4, 4, 4, 4, 4, 4});
      // Bit 7 of the second status becomes 0 or 1, the counterpart of the 0x80 that
      // SetAnalyzerSearch sends.
      PutLE16(search, static_cast<uint16_t>(link_.SecondStatus() >> 7));
    }
    return Done(t);
  });
}

int16_t HalletServer::FindAnalyzerPattern(uint8_t mode, uint16_t startFrame, uint16_t *found,
                                          uint16_t *second, uint8_t client) {
  return Command(
      client, 43, 28, mode | 4, [&] { link_.Put16(startFrame); },
      [&](int t) -> int {
        if (t == 0) {
          *found = link_.D16(0);
          *second = link_.D16(2);
        }
        return Done(t);
      });
}

int16_t HalletServer::FindAnalyzerEvent(uint8_t mode, uint16_t firstValue, uint16_t secondValue,
                                        uint16_t *found, uint16_t *second, uint8_t client) {
  return Command(
      client, 44, 28, mode | 8,
      [&] {
        // The second value goes first on the link, against the order of the parameters.
        link_.Put16(secondValue);
        link_.Put16(firstValue);
      },
      [&](int t) -> int {
        if (t == 0) {
          *found = link_.D16(0);
          *second = link_.D16(2);
        }
        return Done(t);
      });
}

// ---- Registers ----

int16_t HalletServer::GetCPURegisters(uint32_t mask, uint32_t *values, uint8_t client) {
  return Command(
      client, 45, 31, 1, [&] { link_.Put32(mask); },
      [&](int t) -> int {
        if (t == 0)
          for (int i = 0; i < BitCount(mask); ++i)
            values[i] = link_.D32(4 + 4 * static_cast<size_t>(i));
        return Done(t);
      });
}

int16_t HalletServer::SetCPURegisters(uint32_t mask, const uint32_t *values, uint8_t client) {
  return Command(client, 46, 31, 2, [&] {
    link_.Put32(mask);
    // `values` is packed like the output of GetCPURegisters, so it is indexed by position among
    // the set bits and not by register number.
    for (int i = 0; i < BitCount(mask); ++i)
      link_.Put32(values[i]);
  });
}

int16_t HalletServer::GetTAVORegGroup(uint8_t *group, uint8_t client) {
  uint8_t groups = group[0];
  int total = 0;
  // Each group takes 5 bytes, a kind and a little-endian mask. The second bound stops the count
  // from reading group heads past the record when group[0] is too large; such a request is then
  // refused below.
  for (int i = 0; i < groups && i < static_cast<int>(TAVO_GROUPS); ++i)
    total += GroupValues(group[1 + 5 * i], GetLE32(group + 2 + 5 * i));
  // The total is checked before sending because the reply is written back into the same record.
  // For example, kind 34 with mask 0x3 and another kind with mask 0x7 make 4 + 3 = 7 values. The
  // refusal returns without Notify.
  if (groups > TAVO_GROUPS || total > static_cast<int>(TAVO_VALUES))
    return SERVER_BADPARM;
  return Command(
      client, 0, 31, 3,
      [&] {
        link_.Put8(groups);
        for (int i = 0; i < groups; ++i) {
          link_.Put8(group[1 + 5 * i]);
          link_.Put32(GetLE32(group + 2 + 5 * i));
        }
      },
      [&](int t) -> int {
        if (t == 0)
          for (int i = 0; i < total; ++i)
            PutLE32(group + TAVO_VALUES_AT + 4 * i, link_.D32(4 * static_cast<size_t>(i)));
        return Done(t);
      });
}

int16_t HalletServer::SetTAVORegGroup(const uint8_t *group, uint8_t client) {
  // Sets a single group, the first in the record; group[0] is not looked at. The values come from
  // TAVO_VALUES_AT, where GetTAVORegGroup puts them.
  uint8_t kind = group[1];
  uint32_t mask = GetLE32(group + 2);
  int count = GroupValues(kind, mask);
  if (count > static_cast<int>(TAVO_VALUES))
    return SERVER_BADPARM;
  return Command(client, 0, 31, 4, [&] {
    link_.Put8(kind);
    // An extra byte between kind and mask, which the command for reading does not have.
    link_.Put8(0);
    link_.Put32(mask);
    for (int i = 0; i < count; ++i)
      link_.Put32(GetLE32(group + TAVO_VALUES_AT + 4 * i));
  });
}

int16_t HalletServer::TAVODevelopmentPort(uint8_t count, uint8_t *entries, uint8_t client) {
  // Bounds the local buffer as well as the caller's record.
  if (count > DEVPORT_ENTRIES)
    return SERVER_BADPARM;
  return Command(
      client, 0, 48, 0,
      [&] {
        link_.Put8(count);
        uint8_t wire[DEVPORT_ENTRIES * DEVPORT_ENTRY];
        ToLink(entries, wire, DEVPORT_FIELDS, count);
        link_.PutBytes(wire, count * DEVPORT_ENTRY);
      },
      [&](int t) -> int {
        if (t == 0)
          link_.DataFromLink(0, entries, DEVPORT_FIELDS, count);
        return Done(t);
      });
}

int16_t HalletServer::Find32Regs(uint8_t *out, uint8_t client) {
  return Command(client, 50, 32, 0, {}, [&](int t) -> int {
    if (t == 0)
      *out = link_.SecondStatus();
    return Done(t);
  });
}

int16_t HalletServer::GetGRIMClockSource(uint8_t *source, uint8_t client) {
  return Command(client, 55, 32, 1, {}, [&](int t) -> int {
    if (t == 0)
      *source = link_.SecondStatus();
    return Done(t);
  });
}

int16_t HalletServer::GetPRUMemorySize(uint32_t *size, uint8_t client) {
  return Command(client, 74, 32, 2, {}, [&](int t) -> int {
    if (t == 0)
      *size = link_.D32(0);
    return Done(t);
  });
}

int16_t HalletServer::GetSelftestRegisters(uint8_t *status, uint32_t mask, uint16_t *values, uint8_t client) {
  return Command(
      client, 51, 34, 1, [&] { link_.Put32(mask); },
      [&](int t) -> int {
        if (t == 0) {
          *status = link_.SecondStatus();
          // The values are copied only when the status is 0. The result can be SERVER_COMPLETE
          // with `values` untouched, so the caller must look at the status too.
          if (*status == 0)
            for (int i = 0; i < BitCount(mask); ++i)
              values[i] = link_.D16(4 + 2 * static_cast<size_t>(i));
        }
        return Done(t);
      });
}

int16_t HalletServer::SetSelftestRegisters(uint8_t *status, uint32_t mask, const uint16_t *values,
                                           uint8_t client) {
  return Command(
      client, 52, 34, 2,
      [&] {
        link_.Put32(mask);
        for (int i = 0; i < BitCount(mask); ++i)
          link_.Put16(values[i]);
      },
      [&](int t) -> int {
        if (t == 0)
          *status = link_.SecondStatus();
        return Done(t);
      });
}

int16_t HalletServer::DumpTPUControlStore(uint8_t bank, uint32_t *store, uint8_t client) {
  return Command(client, 49, 37, bank, {}, [&](int t) -> int {
    if (t == 0)
      for (size_t i = 0; i < 128; ++i)
        store[i] = link_.D32(4 * i);
    return Done(t);
  });
}

int16_t HalletServer::GetTPURegisters(uint8_t channel, uint16_t mask, uint16_t *values, uint8_t client) {
  return Command(
      client, 47, 39, channel & 0x7F, [&] { link_.Put16(mask); },
      [&](int t) -> int {
        if (t == 0)
          for (int i = 0; i < BitCount(mask); ++i)
            values[i] = link_.D16(2 + 2 * static_cast<size_t>(i));
        return Done(t);
      });
}

int16_t HalletServer::SetTPURegisters(uint8_t channel, uint16_t mask, const uint16_t *values,
                                      uint8_t client) {
  return Command(client, 48, 39, channel | 0x80, [&] {
    link_.Put16(mask);
    for (int i = 0; i < BitCount(mask); ++i)
      link_.Put16(values[i]);
  });
}

// ---- PRU and dual port ----

int16_t HalletServer::GetPRUMemory(uint16_t address, uint16_t *value, uint8_t client) {
  return Command(
      client, 60, 41, 0, [&] { link_.Put16(address); },
      [&](int t) -> int {
        if (t == 0)
          *value = link_.D16(0);
        return Done(t);
      });
}

int16_t HalletServer::SetPRUMemory(uint8_t mode, uint16_t address, uint16_t value, uint8_t client) {
  // Mode 0 under command 41 is what GetPRUMemory sends, so a write with that mode would reach the
  // station as a read.
  if (mode == 0)
    return Notify(61, client, SERVER_BADPARM);
  return Command(client, 61, 41, mode, [&] {
    link_.Put16(address);
    link_.Put16(value);
  });
}

int16_t HalletServer::GetPRUMemoryMap(uint8_t bModifier, uint8_t *map, uint8_t client) {
  // The modifier chooses both the number of entries and the subcommand, so other values are
  // refused before either is derived.
  if (bModifier != 1 && bModifier != 2)
    return Notify(62, client, SERVER_BADPARM);
  size_t entries = bModifier == 1 ? 16 : 32;
  return Command(client, 62, 40, bModifier == 1 ? 1 : 3, {}, [&](int t) -> int {
    if (t == 0) {
      // The leading word is taken from bit 7 of the second status for modifier 1 and is 0 for
      // modifier 2. The entries follow it from byte 2.
      PutLE16(map, bModifier == 1 ? static_cast<uint16_t>(link_.SecondStatus() >> 7) : 0);
      link_.DataFromLink(0, map + 2, PRUMAPENTRY_FIELDS, entries);
    }
    return Done(t);
  });
}

int16_t HalletServer::SetPRUMemoryMap(uint8_t bModifier, const uint8_t *map, uint32_t *value,
                                      uint8_t client) {
  if (bModifier != 1 && bModifier != 2)
    return Notify(63, client, SERVER_BADPARM);
  size_t entries = bModifier == 1 ? 16 : 32;
  // Modifier 2 has its own subcommand; for modifier 1 the leading word of the map is sent as bit
  // 7.
  uint8_t sub = bModifier == 2 ? 2 : (GetLE16(map) ? 0x80 : 0);
  return Command(
      client, 63, 40, sub,
      [&] {
        uint8_t wire[PRUMEMORYMAP_SIZE];
        ToLink(map + 2, wire, PRUMAPENTRY_FIELDS, entries);
        // Entries are 12 bytes on the link: 192 bytes for 16 entries, 384 for 32.
        // PRUMEMORYMAP_SIZE must cover the larger number.
        link_.PutBytes(wire, entries * 12);
      },
      [&](int t) -> int {
        *value = link_.D32(0);
        return Done(t);
      });
}

int16_t HalletServer::GetPRUBreakpoints(uint8_t mask, uint8_t *breakpoints, uint8_t client) {
  return Command(
      client, 64, 42, 0, [&] { link_.Put16(mask); },
      [&](int t) -> int {
        if (t == 0)
          link_.DataFromLink(2, breakpoints, PRUBREAKPOINT_FIELDS, static_cast<size_t>(BitCount(mask)));
        return Done(t);
      });
}

int16_t HalletServer::SetPRUBreakpoints(uint8_t mask, const uint8_t *breakpoints, uint8_t client) {
  return Command(client, 65, 43, 0, [&] {
    link_.Put16(mask);
    // At most 8 entries, as the mask has 8 bits; the local buffer must have room for that many.
    size_t n = static_cast<size_t>(BitCount(mask));
    uint8_t wire[PRUBREAKPOINTS_SIZE];
    ToLink(breakpoints, wire, PRUBREAKPOINT_FIELDS, n);
    link_.PutBytes(wire, n * PRUBREAKPOINT_ENTRY);
  });
}

int16_t HalletServer::GetPRUCount(uint32_t *counts, uint8_t client) {
  return Command(client, 66, 44, 0, {}, [&](int t) -> int {
    if (t == 0)
      for (size_t i = 0; i < 8; ++i)
        counts[i] = link_.D32(4 * i);
    return Done(t);
  });
}

int16_t HalletServer::GetDualPortValues(uint32_t mask, uint16_t *values, uint8_t client) {
  return Command(
      client, 67, 45, 0, [&] { link_.Put32(mask); },
      [&](int t) -> int {
        if (t == 0)
          for (int i = 0; i < BitCount(mask); ++i)
            values[i] = link_.D16(2 * static_cast<size_t>(i));
        return Done(t);
      });
}

int16_t HalletServer::GetDualPortHits(uint32_t *hits, uint8_t client) {
  return Command(client, 68, 46, 0, {}, [&](int t) -> int {
    if (t == 0)
      *hits = link_.D32(0);
    return Done(t);
  });
}

int16_t HalletServer::IPRUMessage(uint16_t count, uint32_t *values, uint8_t client) {
  // Checked before sending, since the count governs both how much is read from `values` and how
  // much of the reply is written back there.
  if (count > IPRU_VALUES)
    return Notify(69, client, SERVER_BADPARM);
  return Command(
      client, 69, 47, 0,
      [&] {
        link_.Put16(count);
        for (int i = 0; i < count; ++i)
          link_.Put32(values[i]);
      },
      [&](int t) -> int {
        if (t == 0)
          for (size_t i = 0; i < count; ++i)
            values[i] = link_.D32(2 + 4 * i);
        return Done(t);
      });
}

} // namespace server
