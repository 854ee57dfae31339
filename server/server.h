// The abstract server: one virtual operation per server function that has a request (83 in all), each
// answering SERVER_NOTIMPLEMENTED until a concrete server overrides it. The module's dispatcher calls
// these operations. Records are byte arrays in their little-endian record layout; arrays of values are
// in host order.
#pragma once

#include "server/serverdefs.h"

#include <cstdint>

// X(name, parameter list) for every operation, in the order of the server class.
#define SERVER_OPERATIONS(X)                                                                                 \
  X(ServerConnect, (uint32_t window, const char *port, uint16_t flags, uint8_t *client))                     \
  X(ServerDisconnect, (uint8_t client))                                                                      \
  X(GetAsync, (uint8_t * event, uint8_t client))                                                             \
  X(GetStationID, (uint8_t * stationId, uint8_t client))                                                     \
  X(InitProgramStationEEPROM, (uint8_t client))                                                              \
  X(ProgramStationEEPROM, (uint16_t length, uint32_t address, const uint8_t *data, uint8_t client))          \
  X(EndProgramStationEEPROM, (uint8_t client))                                                               \
  X(GetCommPort, (char *buffer, uint8_t length, uint8_t client))                                             \
  X(SetBaudRate, (uint32_t rate, uint8_t client))                                                            \
  X(GetBaudRate, (uint32_t * rate, uint8_t client))                                                          \
  X(SetProgrammingVoltage, (uint16_t voltage, uint8_t client))                                               \
  X(GetProgrammingVoltage, (uint32_t * voltage, uint8_t client))                                             \
  X(SetTargetMemory, (uint8_t mode, uint8_t flags, uint8_t space, uint32_t address, uint16_t countMinus1,    \
                      const uint8_t *data, uint16_t dataLength, uint32_t *failAddress, uint8_t client))      \
  X(GetTargetMemory, (uint8_t mode, uint8_t flags, uint8_t space, uint32_t address, uint16_t countMinus1,    \
                      uint8_t * buffer, uint32_t * failAddress, uint8_t client))                             \
  X(MoveTargetMemory, (uint8_t mode, uint8_t access, uint32_t source, uint32_t destination, uint32_t length, \
                       uint32_t * failAddress, uint8_t client))                                              \
  X(SearchTargetMemory, (uint8_t mode, uint32_t start, uint32_t * foundAddress, uint32_t end,                \
                         uint16_t patternLength, const uint8_t *pattern, uint8_t client))                    \
  X(GetMemoryMap, (uint8_t * map, uint8_t client))                                                           \
  X(SetMemoryMap, (const uint8_t *map, uint8_t client))                                                      \
  X(SetMemoryType, (uint8_t type, uint32_t address, uint32_t extent, uint8_t client))                        \
  X(GetMemoryType, (uint32_t address, uint8_t * type, uint32_t * first, uint32_t * last, uint8_t client))    \
  X(RTMemoryWindow, (uint8_t mode, uint32_t * address, uint8_t client))                                      \
  X(TargetMemoryTest, (uint8_t test, uint32_t first, uint32_t second, uint32_t third, uint8_t byte1,         \
                       uint8_t byte2, uint8_t * results, uint8_t client))                                    \
  X(TargetReset, (const uint8_t *resetValues, uint8_t client))                                               \
  X(GetResetValues, (uint8_t * resetValues, uint8_t client))                                                 \
  X(SetEmuSignals, (uint16_t signals, uint16_t csMask, uint32_t xGateOverride, uint8_t client))              \
  X(GetEmuSignals, (uint16_t * signals, uint16_t * csMask, uint32_t * xGateOverride, uint8_t client))        \
  X(StartTargetProgram, (uint8_t mode, uint32_t start, uint8_t client))                                      \
  X(StopTargetProgram, (uint32_t flag, uint8_t client))                                                      \
  X(StepTargetProgram, (uint8_t mode, uint32_t * address, uint8_t client))                                   \
  X(SetHWBreakpoints, (const uint8_t *breakpoints, uint8_t client))                                          \
  X(GetHWBreakpoints, (uint8_t * breakpoints, uint8_t client))                                               \
  X(SetBreakpointTable, (uint32_t address, uint8_t value, uint8_t client))                                   \
  X(GetBreakpointTable, (uint32_t address, uint32_t * value, uint8_t client))                                \
  X(SetBATriggers, (const uint8_t *triggers, uint8_t client))                                                \
  X(GetBATriggers, (uint8_t * triggers, uint8_t client))                                                     \
  X(SetBASequence, (const uint8_t *sequence, uint8_t client))                                                \
  X(GetBASequence, (uint8_t * sequence, uint8_t client))                                                     \
  X(SetBAClock, (uint8_t source, uint16_t value, uint8_t client))                                            \
  X(GetBAClock, (uint8_t * source, uint16_t * value, uint8_t client))                                        \
  X(ArmBusAnalyzer, (uint8_t client))                                                                        \
  X(DisarmBusAnalyzer, (uint8_t client))                                                                     \
  X(GetBAInformation, (uint8_t * information, uint8_t client))                                               \
  X(GetBALIRCount, (uint16_t value, uint16_t * count, uint8_t client))                                       \
  X(GetBAFrames,                                                                                             \
    (uint8_t frameMode, uint16_t wStartFrame, uint16_t wNumFrames, uint8_t * frames, uint8_t client))        \
  X(SetAnalyzerSearch, (const uint8_t *search, uint8_t client))                                              \
  X(GetAnalyzerSearch, (uint8_t * search, uint8_t client))                                                   \
  X(FindAnalyzerPattern,                                                                                     \
    (uint8_t mode, uint16_t startFrame, uint16_t * found, uint16_t * second, uint8_t client))                \
  X(FindAnalyzerEvent, (uint8_t mode, uint16_t firstValue, uint16_t secondValue, uint16_t * found,           \
                        uint16_t * second, uint8_t client))                                                  \
  X(GetCPURegisters, (uint32_t mask, uint32_t * values, uint8_t client))                                     \
  X(SetCPURegisters, (uint32_t mask, const uint32_t *values, uint8_t client))                                \
  X(Find32Regs, (uint8_t * out, uint8_t client))                                                             \
  X(GetSelftestRegisters, (uint8_t * status, uint32_t mask, uint16_t * values, uint8_t client))              \
  X(SetSelftestRegisters, (uint8_t * status, uint32_t mask, const uint16_t *values, uint8_t client))         \
  X(LockCommunicationChannel, (uint8_t client))                                                              \
  X(UnlockCommunicationChannel, (uint8_t client))                                                            \
  X(PassThrough, (uint16_t * length, const uint8_t *command, uint8_t *reply, uint8_t client))                \
  X(GetGRIMClockSource, (uint8_t * source, uint8_t client))                                                  \
  X(QueryServer, (uint32_t * windows, uint16_t * states, uint16_t * version))                                \
  X(ReSyncWithStation, (uint8_t client))                                                                     \
  X(GetEmulatorState, (uint8_t client))                                                                      \
  X(DumpTPUControlStore, (uint8_t bank, uint32_t * store, uint8_t client))                                   \
  X(GetTPURegisters, (uint8_t channel, uint16_t mask, uint16_t * values, uint8_t client))                    \
  X(SetTPURegisters, (uint8_t channel, uint16_t mask, const uint16_t *values, uint8_t client))               \
  X(GetPRUMemory, (uint16_t address, uint16_t * value, uint8_t client))                                      \
  X(SetPRUMemory, (uint8_t mode, uint16_t address, uint16_t value, uint8_t client))                          \
  X(GetPRUMemoryMap, (uint8_t bModifier, uint8_t * map, uint8_t client))                                     \
  X(SetPRUMemoryMap, (uint8_t bModifier, const uint8_t *map, uint32_t *value, uint8_t client))               \
  X(GetPRUBreakpoints, (uint8_t mask, uint8_t * breakpoints, uint8_t client))                                \
  X(SetPRUBreakpoints, (uint8_t mask, const uint8_t *breakpoints, uint8_t client))                           \
  X(GetPRUCount, (uint32_t * counts, uint8_t client))                                                        \
  X(GetDualPortValues, (uint32_t mask, uint16_t * values, uint8_t client))                                   \
  X(GetDualPortHits, (uint32_t * hits, uint8_t client))                                                      \
  X(IPRUMessage, (uint16_t count, uint32_t * values, uint8_t client))                                        \
  X(GetMCUInformation, (uint8_t * info, uint8_t * out1, uint8_t * out2, uint8_t client))                     \
  X(SetMCUInformation, (const uint8_t *info, uint8_t slotCount, uint8_t extraCount, uint8_t client))         \
  X(ResetEmulator, (uint8_t client))                                                                         \
  X(LoadFirmware, (uint32_t rate, const char *file, uint8_t client))                                         \
  X(LoadPersonalityFile, (const char *directory, uint8_t client))                                            \
  X(BinaryPassThrough, (uint16_t sendLength, const uint8_t *data, uint16_t *receiveLength, uint8_t *buffer,  \
                        uint16_t timeout, uint8_t client))                                                   \
  X(GetPRUMemorySize, (uint32_t * size, uint8_t client))                                                     \
  X(SetTAVORegGroup, (const uint8_t *group, uint8_t client))                                                 \
  X(GetTAVORegGroup, (uint8_t * group, uint8_t client))                                                      \
  X(TAVODevelopmentPort, (uint8_t count, uint8_t * entries, uint8_t client))

namespace server {

// 127.0.0.1 in host order: the address of a client on this machine.
constexpr uint32_t LOOPBACK_PEER = 0x7F000001u;

// Holds no data itself: what a request needs beyond its arguments, such as the peer last given to
// RequestFrom, has to be kept by the derived server. Every operation returns an int16_t status and
// hands results back through its non-const pointers. The client number comes last and by value,
// except in ServerConnect, which takes a pointer to it because the connection has no number yet,
// and in QueryServer, which has none. Many record pointers come without a length (SetMemoryMap,
// GetBATriggers), so caller and override must agree on the record's size; nothing in the call lets
// an override check it.
class Server {
public:
  // Virtual so that deleting a concrete server through a Server pointer runs the derived
  // destructor too; without it that delete would be undefined behaviour, and whatever the derived
  // class holds might never be released. No operation is pure virtual, so a derived server can be
  // instantiated while it overrides only some of them. An operation it leaves out is therefore no
  // compile error: it shows only at run time, by the status the call returns.
  virtual ~Server() = default;
// Each list entry carries its parameters with their own parentheses, which keeps the commas inside
// them from splitting the macro's arguments and lets the text serve directly as the parameter
// list. The entry (GetStationID, (uint8_t * stationId, uint8_t client)) thus becomes virtual
// int16_t GetStationID(uint8_t * stationId, uint8_t client) with a body that only returns. That
// body writes nothing through the output pointers, so a caller must look at the status before it
// reads a result: after the default answer its buffers still hold what they held before the call.
#define SERVER_DEFAULT_OPERATION(name, params)                                                               \
  virtual int16_t name params { return SERVER_NOTIMPLEMENTED; }
  // Expands to one member function for each list entry, with no semicolons needed because each
  // ends in its own body. An operation is added or changed in the list, not here. When a parameter
  // list changes there, a derived function with the old parameters no longer overrides but hides
  // the new one, and calls through Server reach the default answer; marking derived functions
  // override turns that into a compile error. A change to the list also changes the class's
  // virtual functions, so all code that uses Server has to be rebuilt together. The helper macro
  // is needed only for this expansion, hence the #undef after it.
  SERVER_OPERATIONS(SERVER_DEFAULT_OPERATION)
#undef SERVER_DEFAULT_OPERATION
  // The address (host order) of the peer whose request the operations called next carry out, and on this
  // machine the user behind it (-1 when not known): what a client of another host or another user may do
  // can be less than what one of the server's own user may.
  virtual void RequestFrom(uint32_t, long) {}
  // A request of the connection that connected `client` has been served: that client is still there.
  virtual void ClientHeard(uint8_t) {}
};

} // namespace server
