// A debugging session on the ROM monitor board, played by the debugger without a window:
//   tervala -C monitor.cmd
// COM1 names the serial line of the board (a device such as /dev/ttyUSB0).

// Connect to the board and load the linked example with its symbols.
SET tellmon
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

// Leave the board as it was found.
BC main
EXIT
