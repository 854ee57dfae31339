// A debugging session on the emulator station, played by the debugger without a window:
//   tervala -C station.cmd
// The station is reached through the emulator server; COMDEV names it (host:port or a serial device).

// Connect to the station and load the linked example with its symbols.
SET kobrin
LOAD demo.abs

// Run the start-up code to main: it points the stack pointer at the top of the stack (SP is 0x10FD after
// the call of main) and clears Counter on the way.
BS main
G
WAIT 50 ;s
BC main
RD
DB &Counter..&Counter+0x10

// The code of main.
DASM

// Single instructions: each T executes one whole instruction, LDX and then LDY.
T
T

// Run on to the call of Delay (main+12): the copy loop has put the greeting into Buffer. P steps over the
// call: Delay runs (it counts B down to 0) and the program stops after it, at the INC of Counter.
BS main+12
G
WAIT 50 ;s
BC main+12
DB &Counter..&Counter+0x10
P
WAIT 50 ;s

// Run until main returns to Loop (Loop+3): Counter is 1.
BS Loop+3
G
WAIT 50 ;s
BC Loop+3
DB &Counter..&Counter+0x10

// A breakpoint in Delay with a condition on Counter: main's next run (Counter 1) passes it, the run after
// (Counter 2) stops there. The stack holds the return addresses into main and into Loop: WHERE prints the
// call chain Delay, main, Loop that the procedure window shows, each caller at its return address. No
// command sets a watchpoint (Run > Watchpoints... of the main window does; demo.sh shows it).
BS Delay P E;cond="Counter == 2" E;
G
WAIT 50 ;s
BC Delay
WHERE
RD
DB &Counter
DW 0x10FB..0x10FE

// Leave the station as it was found.
EXIT
