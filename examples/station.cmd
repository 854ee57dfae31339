// A debugging session on the emulator station, played by the debugger without a window:
//   tervala -C station.cmd
// The station is reached through the emulator server; COMDEV names it (host:port or a serial device).

// Connect to the station and load the linked example with its symbols.
SET kobrin
LOAD demo.abs

// Run to main and show where the program stopped.
BS main
G
WAIT 20 ;s
RD

// The program's variables: Counter, then the 16-byte Buffer that main fills.
DB &Counter..&Counter+0x10

// The code at the program counter.
DASM

// Two single instructions, with the registers after each.
T
RD
T
RD

// Leave the station as it was found.
BC main
EXIT
