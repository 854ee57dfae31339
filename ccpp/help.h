// The help stand-in: there are no help files, so every help request is recorded with its command and
// context id (0x70000 + message number, 0x90000 + option id, 0x20000 + dialog template, 0 main help).
#pragma once

#include <cstdint>
#include <vector>

enum : int {
  HELP_COMMAND_CONTEXT = 1, // help on one context id
  HELP_COMMAND_FINDER = 11, // help topics
};

struct HelpRequest {
  int command;
  uint32_t context;
};

void HELP_Request(int command, uint32_t context);
const std::vector<HelpRequest> &HELP_Requests();
void HELP_Reset();
