#include "debugger/base/cmdforward.h"

namespace {

uint32_t firstId = 0;
uint32_t lastId = 0;
PXROUTE_CmdTarget *target = nullptr;
bool forwarding = false;

} // namespace

void *PXROUTE_AddMsgForward(uint32_t first, uint32_t last, PXROUTE_CmdTarget *t) {
  firstId = first;
  lastId = last;
  target = t;
  return nullptr;
}

int PXROUTE_RemoveMsgForward(void *) {
  firstId = lastId = 0;
  target = nullptr;
  return 1;
}

int PXROUTE_Forward(uint32_t id, int code, void *extra, void *handlerInfo) {
  if (forwarding || !target || id < firstId || id > lastId)
    return 0;
  // The target may route the command back through the main program, which offers it here again.
  forwarding = true;
  int answer = target->OnCmdMsg(id, code, extra, handlerInfo);
  forwarding = false;
  return answer;
}
