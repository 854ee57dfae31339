/*
 * Turns one request frame into one call on the server, and what the call answers into one reply
 * frame. The request's code selects a layout, which gives the reply's fixed length and the place
 * of the client byte. The frame is checked against that layout before its fields are read, and a
 * slot that is not connected is answered without a call. After that a switch unpacks the arguments
 * by byte offset and lets the call fill the reply, directly or through locals. The result is
 * written last, so a failed call still gets a reply of its usual form.
 */
#include "server/dispatch.h"

#include "platform/system.h"
#include "server/layout.h"
#include "server/peerguard.h"

#include <cstdio>
#include <cstring>

namespace server {

namespace {

// A reply frame under construction: length, code and result in the header, data at frame offsets.
class Reply {
public:
  // The header is written without a length test, so `length` must cover at least the 8 bytes of
  // length, code and result. The data starts as zeros, so a field that no call fills goes out as
  // 0.
  Reply(uint32_t code, size_t length) : bytes_(length, 0) {
    PutLE16(bytes_.data(), static_cast<uint16_t>(length));
    PutLE32(bytes_.data() + 2, code);
  }
  // The result takes bytes 6 and 7, so reply data starts at offset 8. The cast keeps the bit
  // pattern of a negative result.
  void Result(int16_t result) { PutLE16(bytes_.data() + 6, static_cast<uint16_t>(result)); }
  // The pointer holds only until the next Resize, which may move the bytes. A case that needs a
  // longer reply must therefore resize before it hands this pointer to a call.
  uint8_t *At(size_t offset) { return bytes_.data() + offset; }
  // None of the three setters checks its offset. The layout's fixed reply length, or an earlier
  // Resize, must already cover the field.
  void U8(size_t offset, uint8_t v) { bytes_[offset] = v; }
  void U16(size_t offset, uint16_t v) { PutLE16(At(offset), v); }
  void U32(size_t offset, uint32_t v) { PutLE32(At(offset), v); }
  // Bytes already written stay, added ones are zero, and the length field is rewritten so that the
  // header agrees with the frame's real size.
  void Resize(size_t length) {
    bytes_.resize(length, 0);
    PutLE16(bytes_.data(), static_cast<uint16_t>(length));
  }
  // Moves the bytes out, so this must be the last call on the object.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
  std::vector<uint8_t> bytes_;
};

// Reads a host-order array of n little-endian values of a width from a field.
template <class T> void ReadValues(const uint8_t *field, T *values, size_t n) {
  // The width comes from T alone: two bytes for a 16-bit type, four for anything else, so T must
  // be a 16-bit or 32-bit type.
  for (size_t i = 0; i < n; ++i)
    values[i] =
        sizeof(T) == 2 ? static_cast<T>(GetLE16(field + 2 * i)) : static_cast<T>(GetLE32(field + 4 * i));
}
// The counterpart for replies, with the same rule for T. The field needs 2 * n or 4 * n bytes: 32
// values of 32 bits written at offset 8 fill bytes 8 to 135.
template <class T> void WriteValues(uint8_t *field, const T *values, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (sizeof(T) == 2)
      PutLE16(field + 2 * i, static_cast<uint16_t>(values[i]));
    else
      PutLE32(field + 4 * i, static_cast<uint32_t>(values[i]));
  }
}

// A name is handed on as a C string straight from the frame, so its end must lie inside its own
// field.
bool HasNul(const uint8_t *field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

} // namespace

std::vector<uint8_t> Dispatch(Server &server, const uint8_t *rq, size_t length,
                              const std::function<bool(uint8_t slot)> &opened) {
  // A frame too short to hold a code is not read at all. It gets the code 0xFFFFFFFF, which the
  // log line for unknown codes would show as -1.
  uint32_t code = length >= REQUEST_HEADER ? GetLE32(rq + 2) : 0xFFFFFFFFu;
  // This code gets a bare four-byte answer, its length 4 and two zero bytes, with neither code nor
  // result. It has to be caught before the look-up.
  if (code == RQ_RESERVED_E0)
    return {0x04, 0x00, 0x00, 0x00};
  const RequestLayout *layout = FindLayout(code);
  if (!layout) {
    // A client may send unknown codes without end: their line (in the server log, for a module that the
    // launcher started) is written at most once a second.
    ProgramSayEachSecond("hallet", "unknown code",
                         "Don't know this packet type!  Value = " + std::to_string(static_cast<int>(code)),
                         stdout);
    // An unknown code comes back unchanged, without the 0x80 that is added for known ones.
    Reply unknown(code, REPLY_HEADER);
    unknown.Result(SERVER_NOTIMPLEMENTED);
    return unknown.Take();
  }
  // A known code is answered with 0x80 added, for instance 0x10 with 0x90.
  Reply r(0x80 + code, layout->replyFixed);
  // Empties the reply, so its value must be returned at once. The cases refuse before they resize,
  // which gives a refusal the fixed length of its request type.
  auto refuse = [&] {
    r.Result(SERVER_BADPARM);
    return r.Take();
  };
  // The readers below index the frame without a length test, so nothing past the code may be read
  // before this check.
  if (!CheckRequest(rq, length, *layout))
    return refuse();

  auto u8 = [&](size_t o) { return rq[o]; };
  auto u16 = [&](size_t o) { return GetLE16(rq + o); };
  auto u32 = [&](size_t o) { return GetLE32(rq + o); };
  // Offset 0 belongs to the frame's length, so a `clientAt` of 0 can mean that the request names
  // no client.
  const uint8_t client = layout->clientAt ? rq[layout->clientAt] : 0;
  // An empty `opened` skips the question, and it is asked only for slots below MAX_CLIENTS.
  if (opened && layout->clientAt && client < MAX_CLIENTS && !opened(client)) {
    // The reply a slot that is not connected gets, of the same length.
    if (code == RQ_GetTargetMemory) {
      // The field holds the count less one: 0 asks for 1 byte, 255 for 256. A count that is too
      // large is refused even when the slot is not connected.
      size_t count = static_cast<size_t>(GetLE16(rq + 13)) + 1;
      if (count > MAX_READ_COUNT)
        return refuse();
      r.Resize(12 + count);
    }
    r.Result(SERVER_NOCONNECT);
    return r.Take();
  }
  // Stands for a code that has a layout but no case below.
  int16_t res = SERVER_NOTIMPLEMENTED;
  // Shared by the cases with one 32-bit output. It starts at 0, so that is what goes out when a
  // call leaves it alone.
  uint32_t a32 = 0;

  switch (code) {
  case RQ_ServerConnect: {
    uint8_t slot = 0;
    // The request carries no pace value: pacing is not offered over the protocol.
    uint16_t flags = static_cast<uint16_t>(u16(10) & ~CONNECT_PACE);
    res = server.ServerConnect(u32(6), reinterpret_cast<const char *>(rq + 12), flags, &slot);
    r.U8(8, slot);
    break;
  }
  case RQ_ServerDisconnect:
    res = server.ServerDisconnect(client);
    break;
  case RQ_SetTargetMemory:
    res = server.SetTargetMemory(u8(6), u8(7), u8(8), u32(9), u16(13), rq + 18, u16(15), &a32, client);
    r.U32(8, a32);
    break;
  case RQ_GetTargetMemory: {
    size_t count = static_cast<size_t>(u16(13)) + 1;
    if (count > MAX_READ_COUNT)
      return refuse();
    // Twelve bytes are the header and the 32-bit value at 8; a field of 255 gives 12 + 256 = 268.
    // The resize must come before r.At(12) is taken. The call itself gets the field as sent, still
    // one less than the count.
    r.Resize(12 + count);
    res = server.GetTargetMemory(u8(6), u8(7), u8(8), u32(9), u16(13), r.At(12), &a32, client);
    r.U32(8, a32);
    break;
  }
  case RQ_ResetEmulator:
    res = server.ResetEmulator(client);
    break;
  case RQ_LoadFirmware:
    if (!HasNul(rq + 7, FILENAME_FIELD))
      return refuse();
    res = server.LoadFirmware(u32(207), reinterpret_cast<const char *>(rq + 7), client);
    break;
  case RQ_LoadPersonalityFile:
    if (!HasNul(rq + 7, FILENAME_FIELD))
      return refuse();
    res = server.LoadPersonalityFile(reinterpret_cast<const char *>(rq + 7), client);
    break;
  case RQ_QueryServer: {
    uint32_t windows[MAX_CLIENTS] = {};
    uint16_t states[MAX_CLIENTS] = {};
    uint16_t version = 0;
    res = server.QueryServer(windows, states, &version);
    // The offsets fit 32 slots: 8 + 32 * 4 = 136 for the states, and 136 + 32 * 2 = 200 for the
    // version.
    WriteValues(r.At(8), windows, MAX_CLIENTS);
    WriteValues(r.At(136), states, MAX_CLIENTS);
    r.U16(200, version);
    break;
  }
  case RQ_GetAsync:
    res = server.GetAsync(r.At(8), client);
    break;
  case RQ_GetStationID:
    res = server.GetStationID(r.At(8), client);
    break;
  case RQ_SetMCUInformation:
    res = server.SetMCUInformation(rq + 7, u8(89), u8(90), client);
    break;
  case RQ_GetMCUInformation:
    // The block has 82 bytes of room, 8 to 89, before the two single bytes. In the request that
    // sets it, each stands one byte earlier.
    res = server.GetMCUInformation(r.At(8), r.At(90), r.At(91), client);
    break;
  case RQ_LockCommunicationChannel:
    res = server.LockCommunicationChannel(client);
    break;
  case RQ_UnlockCommunicationChannel:
    res = server.UnlockCommunicationChannel(client);
    break;
  case RQ_InitProgramStationEEPROM:
    res = server.InitProgramStationEEPROM(client);
    break;
  case RQ_ProgramStationEEPROM:
    res = server.ProgramStationEEPROM(u16(6), u32(8), rq + 13, client);
    break;
  case RQ_EndProgramStationEEPROM:
    res = server.EndProgramStationEEPROM(client);
    break;
  case RQ_GetCommPort:
    res = server.GetCommPort(reinterpret_cast<char *>(r.At(8)), u8(6), client);
    break;
  case RQ_SetBaudRate:
    res = server.SetBaudRate(u32(6), client);
    break;
  case RQ_GetBaudRate:
    res = server.GetBaudRate(&a32, client);
    r.U32(8, a32);
    break;
  case RQ_ReSyncWithStation:
    res = server.ReSyncWithStation(client);
    break;
  case RQ_SetProgrammingVoltage:
    res = server.SetProgrammingVoltage(static_cast<uint16_t>(u32(6)), client);
    break;
  case RQ_GetProgrammingVoltage:
    res = server.GetProgrammingVoltage(&a32, client);
    r.U32(8, a32);
    break;
  case RQ_PassThrough: {
    // Goes in as the length of the request's data and comes back as the length of the answer.
    uint16_t n = u16(6);
    uint8_t reply[2 + 1033] = {};
    res = server.PassThrough(&n, rq + 9, reply, client);
    // The cap keeps the copy inside `reply`. The two leading bytes of `reply` are not counted in
    // m: with m = 5 the frame has 17 bytes, the count at 8 and seven copied bytes at 10 to 16.
    size_t m = n > 1033 ? 1033 : n;
    r.Resize(12 + m);
    r.U16(8, static_cast<uint16_t>(m));
    std::memcpy(r.At(10), reply, 2 + m);
    break;
  }
  case RQ_BinaryPassThrough: {
    uint16_t receive = u16(8);
    // The reply needs 10 bytes before its data, so this bound keeps the whole frame within
    // FRAME_MAX.
    if (receive > FRAME_MAX - 10)
      return refuse();
    std::vector<uint8_t> buffer(receive);
    res = server.BinaryPassThrough(u16(6), rq + 13, &receive, buffer.data(), u16(10), client);
    // The call replaces the wanted count with the one it got. The clamp keeps the copy inside the
    // buffer: 100 wanted and 40 received give a reply of 50 bytes.
    if (receive > buffer.size())
      receive = static_cast<uint16_t>(buffer.size());
    r.Resize(10 + receive);
    r.U16(8, receive);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (receive)
      std::memcpy(r.At(10), buffer.data(), receive);
    break;
  }
  case RQ_MoveTargetMemory:
    res = server.MoveTargetMemory(u8(6), u8(7), u32(8), u32(12), u32(16), &a32, client);
    r.U32(8, a32);
    break;
  case RQ_SearchTargetMemory:
    res = server.SearchTargetMemory(u8(6), u32(7), &a32, u32(11), u16(15), rq + 18, client);
    r.U32(8, a32);
    break;
  case RQ_GetMemoryMap:
    // The call works in place on the reply, so the request's record is copied there first. It
    // moves from 6 to 8 because a request has no result field.
    std::memcpy(r.At(8), rq + 6, MEMORYMAP_SIZE);
    res = server.GetMemoryMap(r.At(8), client);
    break;
  case RQ_SetMemoryMap:
    res = server.SetMemoryMap(rq + 7, client);
    break;
  case RQ_SetMemoryType:
    res = server.SetMemoryType(u8(6), u32(7), u32(11), client);
    break;
  case RQ_GetMemoryType: {
    uint8_t type = 0;
    uint32_t first = 0, last = 0;
    res = server.GetMemoryType(u32(6), &type, &first, &last, client);
    r.U8(8, type);
    r.U32(9, first);
    r.U32(13, last);
    break;
  }
  case RQ_RTMemoryWindow:
    // Input and output at once: the request's value goes in, and what the call leaves there is
    // sent back.
    a32 = u32(7);
    res = server.RTMemoryWindow(u8(6), &a32, client);
    r.U32(8, a32);
    break;
  case RQ_TargetMemoryTest:
    res = server.TargetMemoryTest(u8(6), u32(7), u32(11), u32(15), u8(19), u8(20), r.At(8), client);
    break;
  case RQ_TargetReset:
    res = server.TargetReset(rq + 7, client);
    break;
  case RQ_GetResetValues:
    res = server.GetResetValues(r.At(8), client);
    break;
  case RQ_SetEmuSignals:
    res = server.SetEmuSignals(u16(6), u16(8), u32(10), client);
    break;
  case RQ_GetEmuSignals: {
    uint16_t signals = 0, cs = 0;
    res = server.GetEmuSignals(&signals, &cs, &a32, client);
    r.U16(8, signals);
    r.U16(10, cs);
    r.U32(12, a32);
    break;
  }
  case RQ_StartTargetProgram:
    res = server.StartTargetProgram(u8(6), u32(7), client);
    break;
  case RQ_StopTargetProgram:
    res = server.StopTargetProgram(u32(6), client);
    break;
  case RQ_StepTargetProgram:
    a32 = u32(7);
    res = server.StepTargetProgram(u8(6), &a32, client);
    r.U32(8, a32);
    break;
  case RQ_SetHWBreakpoints:
    res = server.SetHWBreakpoints(rq + 7, client);
    break;
  case RQ_GetHWBreakpoints:
    res = server.GetHWBreakpoints(r.At(8), client);
    break;
  case RQ_SetBreakpointTable:
    res = server.SetBreakpointTable(u32(6), u8(10), client);
    break;
  case RQ_GetBreakpointTable:
    res = server.GetBreakpointTable(u32(6), &a32, client);
    r.U32(8, a32);
    break;
  case RQ_SetBATriggers:
    res = server.SetBATriggers(rq + 7, client);
    break;
  case RQ_GetBATriggers:
    res = server.GetBATriggers(r.At(8), client);
    break;
  case RQ_SetBASequence:
    res = server.SetBASequence(rq + 7, client);
    break;
  case RQ_GetBASequence:
    res = server.GetBASequence(r.At(8), client);
    break;
  case RQ_SetBAClock:
    res = server.SetBAClock(u8(6), u16(7), client);
    break;
  case RQ_GetBAClock: {
    uint8_t source = 0;
    uint16_t value = 0;
    res = server.GetBAClock(&source, &value, client);
    r.U8(8, source);
    r.U16(9, value);
    break;
  }
  case RQ_ArmBusAnalyzer:
    res = server.ArmBusAnalyzer(client);
    break;
  case RQ_DisarmBusAnalyzer:
    res = server.DisarmBusAnalyzer(client);
    break;
  case RQ_GetBAInformation:
    res = server.GetBAInformation(r.At(8), client);
    break;
  case RQ_GetBALIRCount: {
    uint16_t count = 0;
    res = server.GetBALIRCount(u16(6), &count, client);
    r.U16(8, count);
    break;
  }
  case RQ_GetBAFrames:
    res = server.GetBAFrames(u8(6), u16(7), u16(9), r.At(8), client);
    break;
  case RQ_SetAnalyzerSearch:
    res = server.SetAnalyzerSearch(rq + 7, client);
    break;
  case RQ_GetAnalyzerSearch:
    res = server.GetAnalyzerSearch(r.At(8), client);
    break;
  case RQ_FindAnalyzerPattern:
  case RQ_FindAnalyzerEvent: {
    uint16_t found = 0, second = 0;
    // Both searches answer with the same two values and share the case; the event search takes one
    // more argument, at 9.
    if (code == RQ_FindAnalyzerPattern)
      res = server.FindAnalyzerPattern(u8(6), u16(7), &found, &second, client);
    else
      res = server.FindAnalyzerEvent(u8(6), u16(7), u16(9), &found, &second, client);
    r.U16(8, found);
    r.U16(10, second);
    break;
  }
  case RQ_GetCPURegisters: {
    uint32_t values[32] = {};
    res = server.GetCPURegisters(u32(6), values, client);
    WriteValues(r.At(8), values, 32);
    break;
  }
  case RQ_SetCPURegisters: {
    // Needs no initial values, since ReadValues fills all 32 from the frame.
    uint32_t values[32];
    ReadValues(rq + 10, values, 32);
    res = server.SetCPURegisters(u32(6), values, client);
    break;
  }
  case RQ_GetTAVORegGroup:
    std::memcpy(r.At(8), rq + 6, TAVOREGGROUP_SIZE);
    res = server.GetTAVORegGroup(r.At(8), client);
    break;
  case RQ_SetTAVORegGroup: {
    uint8_t kind = rq[7];
    // Each mask bit stands for one value, or for two when the kind is 34, so 10 set bits then
    // count as 20. A group with more values than TAVO_VALUES is refused before the call sees it.
    if (BitCount(GetLE32(rq + 8)) * (kind == 34 ? 2 : 1) > static_cast<int>(TAVO_VALUES))
      return refuse();
    res = server.SetTAVORegGroup(rq + 6, client);
    break;
  }
  case RQ_GetEmulatorState:
    res = server.GetEmulatorState(client);
    break;
  case RQ_Find32Regs:
    res = server.Find32Regs(r.At(8), client);
    break;
  case RQ_GetGRIMClockSource:
    res = server.GetGRIMClockSource(r.At(8), client);
    break;
  case RQ_GetPRUMemorySize:
    res = server.GetPRUMemorySize(&a32, client);
    r.U32(8, a32);
    break;
  case RQ_GetSelftestRegisters: {
    uint16_t values[32] = {};
    res = server.GetSelftestRegisters(r.At(8), u32(6), values, client);
    WriteValues(r.At(9), values, 32);
    break;
  }
  case RQ_SetSelftestRegisters: {
    uint16_t values[32];
    ReadValues(rq + 10, values, 32);
    res = server.SetSelftestRegisters(r.At(8), u32(6), values, client);
    break;
  }
  case RQ_DumpTPUControlStore: {
    uint32_t store[128] = {};
    res = server.DumpTPUControlStore(u8(6), store, client);
    WriteValues(r.At(8), store, 128);
    break;
  }
  case RQ_GetTPURegisters: {
    uint16_t values[16] = {};
    res = server.GetTPURegisters(u8(6), u16(7), values, client);
    // The values start at 10, as in the request that sets them; bytes 8 and 9 stay zero.
    WriteValues(r.At(10), values, 16);
    break;
  }
  case RQ_SetTPURegisters: {
    uint16_t values[16];
    ReadValues(rq + 10, values, 16);
    res = server.SetTPURegisters(u8(6), u16(7), values, client);
    break;
  }
  case RQ_GetPRUMemory: {
    uint16_t value = 0;
    res = server.GetPRUMemory(u16(6), &value, client);
    r.U16(8, value);
    break;
  }
  case RQ_SetPRUMemory:
    res = server.SetPRUMemory(u8(6), u16(7), u16(9), client);
    break;
  case RQ_GetPRUMemoryMap:
    res = server.GetPRUMemoryMap(u8(6), r.At(8), client);
    break;
  case RQ_SetPRUMemoryMap:
    res = server.SetPRUMemoryMap(u8(6), rq + 8, &a32, client);
    r.U32(8, a32);
    break;
  case RQ_GetPRUBreakpoints:
    res = server.GetPRUBreakpoints(u8(6), r.At(8), client);
    break;
  case RQ_SetPRUBreakpoints:
    res = server.SetPRUBreakpoints(u8(6), rq + 8, client);
    break;
  case RQ_GetPRUCount: {
    uint32_t counts[8] = {};
    res = server.GetPRUCount(counts, client);
    WriteValues(r.At(8), counts, 8);
    break;
  }
  case RQ_GetDualPortValues: {
    uint16_t values[32] = {};
    res = server.GetDualPortValues(u32(6), values, client);
    WriteValues(r.At(8), values, 32);
    break;
  }
  case RQ_GetDualPortHits:
    res = server.GetDualPortHits(&a32, client);
    r.U32(8, a32);
    break;
  case RQ_IPRUMessage: {
    uint16_t count = u16(6);
    // `count` later limits how much of `values` is written to the reply, so it must not exceed the
    // array.
    if (count > IPRU_VALUES)
      return refuse();
    uint32_t values[IPRU_VALUES];
    // The whole array is read whatever the count, so no entry is left unset. Only `count` entries
    // go back, and the rest of the reply stays zero.
    ReadValues(rq + 9, values, IPRU_VALUES);
    res = server.IPRUMessage(count, values, client);
    WriteValues(r.At(8), values, count);
    break;
  }
  case RQ_TAVODevelopmentPort: {
    uint8_t count = u8(6);
    if (count > DEVPORT_ENTRIES)
      return refuse();
    // The entries are changed in place in the reply. The check on `count` has to come first, as it
    // bounds this copy.
    std::memcpy(r.At(8), rq + 8, count * DEVPORT_ENTRY);
    res = server.TAVODevelopmentPort(count, r.At(8), client);
    break;
  }
  default:
    break;
  }
  // Each case that ends in a break arrives here; refusals have already returned with their own
  // result.
  r.Result(res);
  return r.Take();
}

} // namespace server
