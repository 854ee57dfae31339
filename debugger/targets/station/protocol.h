// The protocol display: the conversation with the emulator server, the station information text and a
// few messages of the station target, written to the command window as response output.
#pragma once

namespace kobrin {

// Formats the text (at most 2047 characters, a longer one is cut) and writes it with DisplayString in
// pieces of at most 511 characters. Always writes; callers test the protocol display flag first. 0.
int ProtocolPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The piecewise writer itself, for a text that is already formatted.
void ProtocolWrite(const char *text);

} // namespace kobrin
