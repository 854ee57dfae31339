// The module protocol's request and reply layouts: one table row per request code, read by the client
// side to pack requests and by the protocol module to check and dispatch them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace server {

// Request codes (the wire codes of the server functions).
enum RequestCode : uint32_t {
  RQ_ServerConnect = 0x00,
  RQ_ServerDisconnect = 0x01,
  RQ_SetTargetMemory = 0x02,
  RQ_GetTargetMemory = 0x03,
  RQ_ResetEmulator = 0x04,
  RQ_LoadFirmware = 0x05,
  RQ_LoadPersonalityFile = 0x06,
  RQ_QueryServer = 0x07,
  RQ_GetAsync = 0x08,
  RQ_GetStationID = 0x09,
  RQ_SetMCUInformation = 0x0A,
  RQ_GetMCUInformation = 0x0B,
  RQ_LockCommunicationChannel = 0x0C,
  RQ_UnlockCommunicationChannel = 0x0D,
  RQ_InitProgramStationEEPROM = 0x0E,
  RQ_ProgramStationEEPROM = 0x0F,
  RQ_EndProgramStationEEPROM = 0x10,
  RQ_GetCommPort = 0x11,
  RQ_SetBaudRate = 0x12,
  RQ_GetBaudRate = 0x13,
  RQ_ReSyncWithStation = 0x14,
  RQ_SetProgrammingVoltage = 0x15,
  RQ_GetProgrammingVoltage = 0x16,
  RQ_PassThrough = 0x18,
  RQ_BinaryPassThrough = 0x19,
  RQ_MoveTargetMemory = 0x1A,
  RQ_SearchTargetMemory = 0x1B,
  RQ_GetMemoryMap = 0x1C,
  RQ_SetMemoryMap = 0x1D,
  RQ_SetMemoryType = 0x1E,
  RQ_GetMemoryType = 0x1F,
  RQ_RTMemoryWindow = 0x20,
  RQ_TargetMemoryTest = 0x21,
  RQ_TargetReset = 0x22,
  RQ_GetResetValues = 0x23,
  RQ_SetEmuSignals = 0x24,
  RQ_GetEmuSignals = 0x25,
  RQ_StartTargetProgram = 0x26,
  RQ_StopTargetProgram = 0x27,
  RQ_StepTargetProgram = 0x28,
  RQ_SetHWBreakpoints = 0x29,
  RQ_GetHWBreakpoints = 0x2A,
  RQ_SetBreakpointTable = 0x2B,
  RQ_GetBreakpointTable = 0x2C,
  RQ_SetBATriggers = 0x2D,
  RQ_GetBATriggers = 0x2E,
  RQ_SetBASequence = 0x2F,
  RQ_GetBASequence = 0x30,
  RQ_SetBAClock = 0x31,
  RQ_GetBAClock = 0x32,
  RQ_ArmBusAnalyzer = 0x33,
  RQ_DisarmBusAnalyzer = 0x34,
  RQ_GetBAInformation = 0x35,
  RQ_GetBALIRCount = 0x36,
  RQ_GetBAFrames = 0x37,
  RQ_SetAnalyzerSearch = 0x38,
  RQ_GetAnalyzerSearch = 0x39,
  RQ_FindAnalyzerPattern = 0x3A,
  RQ_FindAnalyzerEvent = 0x3B,
  RQ_GetCPURegisters = 0x3C,
  RQ_SetCPURegisters = 0x3D,
  RQ_GetTAVORegGroup = 0x3E,
  RQ_SetTAVORegGroup = 0x3F,
  RQ_GetEmulatorState = 0x40,
  RQ_Find32Regs = 0x41,
  RQ_GetGRIMClockSource = 0x42,
  RQ_GetPRUMemorySize = 0x43,
  RQ_GetSelftestRegisters = 0x44,
  RQ_SetSelftestRegisters = 0x45,
  RQ_DumpTPUControlStore = 0x46,
  RQ_GetTPURegisters = 0x47,
  RQ_SetTPURegisters = 0x48,
  RQ_GetPRUMemory = 0x49,
  RQ_SetPRUMemory = 0x4A,
  RQ_GetPRUMemoryMap = 0x4B,
  RQ_SetPRUMemoryMap = 0x4C,
  RQ_GetPRUBreakpoints = 0x4D,
  RQ_SetPRUBreakpoints = 0x4E,
  RQ_GetPRUCount = 0x4F,
  RQ_GetDualPortValues = 0x50,
  RQ_GetDualPortHits = 0x51,
  RQ_IPRUMessage = 0x52,
  RQ_TAVODevelopmentPort = 0x53,
  RQ_LAST = 0x53,
  RQ_RESERVED_E0 = 0xE0, // accepted, answered with four bytes
};

// Frame bounds of the module protocol.
constexpr size_t FRAME_MIN = 6;
constexpr size_t FRAME_MAX = 5000;
constexpr size_t REQUEST_HEADER = 6;
constexpr size_t REPLY_HEADER = 8;

// How a request's length grows beyond its fixed part.
enum class Tail : uint8_t {
  None, // fixed length
  Text, // a NUL-terminated text follows the fixed part
  Data, // a u16 at `countAt` gives the number of bytes that follow the fixed part
  Room, // the client library may send `maxTail` unfilled bytes of room after the fixed part
};

// How a reply's length grows beyond its fixed part.
enum class ReplyTail : uint8_t {
  None,
  CountPlusOne, // the request's u16 at 13 (count-1) + 1 bytes
  Length16,     // the u16 at reply offset 8 gives the bytes that follow offset `replyFixed`
};

struct RequestLayout {
  uint32_t code;
  const char *name;
  uint16_t requestFixed; // length without the tail
  Tail tail;
  uint16_t countAt;  // Tail::Data: offset of the u16 byte count
  uint16_t maxTail;  // largest tail the module takes
  uint16_t clientAt; // offset of the client slot byte; 0 when the request has none
  uint16_t replyFixed;
  ReplyTail replyTail;
};

// The row of a request code; nullptr for an unknown code (0x17, 0x54 and up, 0xE0 included).
const RequestLayout *FindLayout(uint32_t code);
// The row of a function name; nullptr when there is none.
const RequestLayout *FindLayout(const std::string &name);
// All rows in code order.
const RequestLayout *LayoutTable(size_t *count);

// Largest count one GetTargetMemory reply of the station carries (its reply payload of 1035 bytes holds
// two status bytes, the fail address and the count before the data).
constexpr uint32_t MAX_READ_COUNT = 1027;
// Largest data block of SetTargetMemory and ProgramStationEEPROM.
constexpr uint32_t MAX_WRITE_DATA = 1028;

// Checks a whole request frame against its layout: the frame length field equals the number of bytes,
// the length matches the fixed part and tail, the tail is within bounds. Returns true when it holds.
// An unknown code is not checked here (the dispatcher answers it).
bool CheckRequest(const uint8_t *frame, size_t length, const RequestLayout &layout);

} // namespace server
