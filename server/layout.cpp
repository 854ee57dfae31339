/*
 * Holds the constant table that gives, for each request code with a row, the shape of its request
 * and reply frames, and the one routine that tests a received frame against such a row. A caller
 * first gets a row by code or by function name, or walks the whole table, and then hands that row
 * to the check together with the raw bytes. The check tests lengths, the count field and the
 * text's end; it looks neither at the code inside the frame nor at the client slot, so choosing
 * the matching row is up to the caller. Nothing here changes after start-up, so lookups share no
 * mutable state and need no order among themselves.
 */
#include "server/layout.h"

#include "server/serverdefs.h"

#include <cstring>

namespace server {

namespace {

using T = Tail;
using R = ReplyTail;

// code, name, request fixed length, tail, count offset, largest tail, client offset, reply fixed length,
// reply tail.
constexpr RequestLayout LAYOUTS[] = {
    {0x00, "ServerConnect", 12, T::Text, 0, 4987, 0, 9, R::None},
    {0x01, "ServerDisconnect", 7, T::None, 0, 0, 6, 8, R::None},
    {0x02, "SetTargetMemory", 18, T::Data, 15, MAX_WRITE_DATA, 17, 12, R::None},
    {0x03, "GetTargetMemory", 16, T::None, 0, 0, 15, 12, R::CountPlusOne},
    {0x04, "ResetEmulator", 7, T::None, 0, 0, 6, 8, R::None},
    {0x05, "LoadFirmware", 211, T::None, 0, 0, 6, 8, R::None},
    {0x06, "LoadPersonalityFile", 207, T::None, 0, 0, 6, 8, R::None},
    {0x07, "QueryServer", 6, T::None, 0, 0, 0, 202, R::None},
    {0x08, "GetAsync", 7, T::Room, 0, EVENT_SIZE, 6, 24, R::None},
    {0x09, "GetStationID", 7, T::Room, 0, STATIONID_SIZE, 6, 27, R::None},
    {0x0A, "SetMCUInformation", 91, T::None, 0, 0, 6, 8, R::None},
    {0x0B, "GetMCUInformation", 7, T::None, 0, 0, 6, 92, R::None},
    {0x0C, "LockCommunicationChannel", 7, T::None, 0, 0, 6, 8, R::None},
    {0x0D, "UnlockCommunicationChannel", 7, T::None, 0, 0, 6, 8, R::None},
    {0x0E, "InitProgramStationEEPROM", 7, T::None, 0, 0, 6, 8, R::None},
    {0x0F, "ProgramStationEEPROM", 13, T::Data, 6, MAX_WRITE_DATA, 12, 8, R::None},
    {0x10, "EndProgramStationEEPROM", 7, T::None, 0, 0, 6, 8, R::None},
    {0x11, "GetCommPort", 8, T::None, 0, 0, 7, 520, R::None},
    {0x12, "SetBaudRate", 11, T::None, 0, 0, 10, 8, R::None},
    {0x13, "GetBaudRate", 7, T::None, 0, 0, 6, 12, R::None},
    {0x14, "ReSyncWithStation", 7, T::None, 0, 0, 6, 8, R::None},
    {0x15, "SetProgrammingVoltage", 11, T::None, 0, 0, 10, 8, R::None},
    {0x16, "GetProgrammingVoltage", 7, T::None, 0, 0, 6, 12, R::None},
    {0x18, "PassThrough", 11, T::Data, 6, 1036, 8, 12, R::Length16},
    {0x19, "BinaryPassThrough", 13, T::Data, 6, FRAME_MAX - 13, 12, 10, R::Length16},
    {0x1A, "MoveTargetMemory", 21, T::None, 0, 0, 20, 12, R::None},
    {0x1B, "SearchTargetMemory", 18, T::Data, 15, 1027, 17, 12, R::None},
    {0x1C, "GetMemoryMap", 218, T::None, 0, 0, 217, 219, R::None},
    {0x1D, "SetMemoryMap", 218, T::None, 0, 0, 6, 8, R::None},
    {0x1E, "SetMemoryType", 16, T::None, 0, 0, 15, 8, R::None},
    {0x1F, "GetMemoryType", 11, T::None, 0, 0, 10, 17, R::None},
    {0x20, "RTMemoryWindow", 12, T::None, 0, 0, 11, 12, R::None},
    {0x21, "TargetMemoryTest", 44, T::None, 0, 0, 43, 30, R::None},
    {0x22, "TargetReset", 19, T::None, 0, 0, 6, 8, R::None},
    {0x23, "GetResetValues", 7, T::None, 0, 0, 6, 20, R::None},
    {0x24, "SetEmuSignals", 15, T::None, 0, 0, 14, 8, R::None},
    {0x25, "GetEmuSignals", 7, T::None, 0, 0, 6, 16, R::None},
    {0x26, "StartTargetProgram", 12, T::None, 0, 0, 11, 8, R::None},
    {0x27, "StopTargetProgram", 11, T::None, 0, 0, 10, 8, R::None},
    {0x28, "StepTargetProgram", 12, T::None, 0, 0, 11, 12, R::None},
    {0x29, "SetHWBreakpoints", 71, T::None, 0, 0, 6, 8, R::None},
    {0x2A, "GetHWBreakpoints", 7, T::None, 0, 0, 6, 72, R::None},
    {0x2B, "SetBreakpointTable", 12, T::None, 0, 0, 11, 8, R::None},
    {0x2C, "GetBreakpointTable", 11, T::None, 0, 0, 10, 12, R::None},
    {0x2D, "SetBATriggers", 123, T::None, 0, 0, 6, 8, R::None},
    {0x2E, "GetBATriggers", 7, T::None, 0, 0, 6, 124, R::None},
    {0x2F, "SetBASequence", 11, T::None, 0, 0, 6, 8, R::None},
    {0x30, "GetBASequence", 7, T::None, 0, 0, 6, 12, R::None},
    {0x31, "SetBAClock", 10, T::None, 0, 0, 9, 8, R::None},
    {0x32, "GetBAClock", 7, T::None, 0, 0, 6, 11, R::None},
    {0x33, "ArmBusAnalyzer", 7, T::None, 0, 0, 6, 8, R::None},
    {0x34, "DisarmBusAnalyzer", 7, T::None, 0, 0, 6, 8, R::None},
    {0x35, "GetBAInformation", 7, T::None, 0, 0, 6, 15, R::None},
    {0x36, "GetBALIRCount", 9, T::None, 0, 0, 8, 10, R::None},
    {0x37, "GetBAFrames", 12, T::None, 0, 0, 11, 520, R::None},
    {0x38, "SetAnalyzerSearch", 33, T::None, 0, 0, 6, 8, R::None},
    {0x39, "GetAnalyzerSearch", 7, T::None, 0, 0, 6, 34, R::None},
    {0x3A, "FindAnalyzerPattern", 10, T::None, 0, 0, 9, 12, R::None},
    {0x3B, "FindAnalyzerEvent", 12, T::None, 0, 0, 11, 12, R::None},
    {0x3C, "GetCPURegisters", 11, T::None, 0, 0, 10, 520, R::None},
    {0x3D, "SetCPURegisters", 139, T::None, 0, 0, 138, 8, R::None},
    {0x3E, "GetTAVORegGroup", 600, T::None, 0, 0, 599, 601, R::None},
    {0x3F, "SetTAVORegGroup", 600, T::None, 0, 0, 599, 8, R::None},
    {0x40, "GetEmulatorState", 7, T::None, 0, 0, 6, 8, R::None},
    {0x41, "Find32Regs", 7, T::None, 0, 0, 6, 9, R::None},
    {0x42, "GetGRIMClockSource", 7, T::None, 0, 0, 6, 9, R::None},
    {0x43, "GetPRUMemorySize", 7, T::None, 0, 0, 6, 12, R::None},
    {0x44, "GetSelftestRegisters", 11, T::None, 0, 0, 10, 73, R::None},
    {0x45, "SetSelftestRegisters", 75, T::None, 0, 0, 74, 9, R::None},
    {0x46, "DumpTPUControlStore", 8, T::None, 0, 0, 7, 520, R::None},
    {0x47, "GetTPURegisters", 10, T::None, 0, 0, 9, 42, R::None},
    {0x48, "SetTPURegisters", 42, T::None, 0, 0, 9, 8, R::None},
    {0x49, "GetPRUMemory", 9, T::None, 0, 0, 8, 10, R::None},
    {0x4A, "SetPRUMemory", 12, T::None, 0, 0, 11, 8, R::None},
    {0x4B, "GetPRUMemoryMap", 8, T::None, 0, 0, 7, 394, R::None},
    {0x4C, "SetPRUMemoryMap", 394, T::None, 0, 0, 7, 12, R::None},
    {0x4D, "GetPRUBreakpoints", 8, T::None, 0, 0, 7, 392, R::None},
    {0x4E, "SetPRUBreakpoints", 392, T::None, 0, 0, 7, 8, R::None},
    {0x4F, "GetPRUCount", 7, T::None, 0, 0, 6, 40, R::None},
    {0x50, "GetDualPortValues", 11, T::None, 0, 0, 10, 72, R::None},
    {0x51, "GetDualPortHits", 7, T::None, 0, 0, 6, 12, R::None},
    {0x52, "IPRUMessage", 521, T::None, 0, 0, 8, 520, R::None},
    {0x53, "TAVODevelopmentPort", 88, T::None, 0, 0, 7, 88, R::None},
};

// Derived from the array, so a row added above is counted without further edits.
constexpr size_t LAYOUT_COUNT = sizeof LAYOUTS / sizeof LAYOUTS[0];

} // namespace

// Compares the code field row by row instead of indexing, because the gap at 0x17 shifts what
// follows: code 0x18 sits at index 23. The pointer refers to the static table, so it stays valid
// for the life of the program and must not be freed.
const RequestLayout *FindLayout(uint32_t code) {
  for (const auto &row : LAYOUTS)
    if (row.code == code)
      return &row;
  return nullptr;
}

// Compares the whole name, case included, with the table's spelling, which lacks the enum's RQ_
// prefix: "GetAsync" finds code 0x08, "RQ_GetAsync" finds nothing.
const RequestLayout *FindLayout(const std::string &name) {
  for (const auto &row : LAYOUTS)
    if (name == row.name)
      return &row;
  return nullptr;
}

// Writes through `count` unconditionally, so it must not be null. Valid indexes run from 0 to
// *count - 1 and are not request codes.
const RequestLayout *LayoutTable(size_t *count) {
  *count = LAYOUT_COUNT;
  return LAYOUTS;
}

// `frame` must have `length` readable bytes.
bool CheckRequest(const uint8_t *frame, size_t length, const RequestLayout &layout) {
  // The minimum is tested first, so the length field at offset 0 is read only when the header is
  // there. A 7-byte frame must carry 7 in that field.
  if (length < REQUEST_HEADER || length > FRAME_MAX || GetLE16(frame) != length)
    return false;
  switch (layout.tail) {
  case Tail::None:
    return length == layout.requestFixed;
  case Tail::Text: {
    // At least one byte must follow the fixed part, for the NUL; this also keeps the subtraction
    // below from wrapping. ServerConnect with an empty text is 12 + 1 = 13 bytes.
    if (length <= layout.requestFixed)
      return false;
    // The search is bounded by the received length, so a text without its NUL is refused and not
    // read past the frame.
    const void *nul = std::memchr(frame + layout.requestFixed, 0, length - layout.requestFixed);
    if (!nul)
      return false;
    size_t text = static_cast<size_t>(static_cast<const uint8_t *>(nul) - (frame + layout.requestFixed));
    // The first NUL must be the frame's last byte: a two-character text gives 12 + 2 + 1 = 15, and
    // bytes after the NUL are refused. `maxTail` is not consulted, as FRAME_MAX already limits the
    // text to 5000 - 12 - 1 = 4987.
    return length == layout.requestFixed + text + 1u;
  }
  case Tail::Room:
    // The room is sent whole or not at all; a length in between is refused.
    return length == layout.requestFixed ||
           length == static_cast<size_t>(layout.requestFixed) + layout.maxTail;
  case Tail::Data: {
    // Must precede the count's read: in the Data rows the u16 at `countAt` lies inside the fixed
    // part, so this length guarantees that it is present.
    if (length < layout.requestFixed)
      return false;
    uint16_t n = GetLE16(frame + layout.countAt);
    // Both tests are needed: one caps the count, the other ties it to the bytes received.
    // SetTargetMemory with n = 4 must be 18 + 4 = 22 bytes; n = 0 passes at 18, and n = 1029 fails
    // even if all its bytes came.
    return n <= layout.maxTail && length == static_cast<size_t>(layout.requestFixed) + n;
  }
  }
  // Reached only if `tail` holds a value outside the enumerators, since each case above returns;
  // such a row matches no frame.
  return false;
}

} // namespace server
