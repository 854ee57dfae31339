// Forwarding of one range of menu command ids to a command target: the main program offers every command
// its own routing does not handle.
#pragma once

#include <cstdint>

class PXROUTE_CmdTarget {
public:
  virtual ~PXROUTE_CmdTarget() = default;
  // The target's own command routing; non-zero when it handled the command.
  virtual int OnCmdMsg(uint32_t id, int code, void *extra, void *handlerInfo) = 0;
};

// Registers the range and the target, replacing an earlier registration; the handle is always null.
void *PXROUTE_AddMsgForward(uint32_t first, uint32_t last, PXROUTE_CmdTarget *target);
// Clears the registration; 1.
int PXROUTE_RemoveMsgForward(void *handle);
// The target's answer for an id in the range; 0 outside it, without a target, or while a forwarding is
// already under way.
int PXROUTE_Forward(uint32_t id, int code, void *extra, void *handlerInfo);
