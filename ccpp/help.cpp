#include "ccpp/help.h"

namespace {
std::vector<HelpRequest> requests;
}

void HELP_Request(int command, uint32_t context) { requests.push_back({command, context}); }
const std::vector<HelpRequest> &HELP_Requests() { return requests; }
void HELP_Reset() { requests.clear(); }
