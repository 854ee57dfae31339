#!/usr/bin/env bash
# Debugs the linked examples without a window: the Corla example on the simulated emulator station through
# the emulator server (client library, launcher, protocol module), the Pindar example on the same station,
# then the Corla example on the simulated ROM monitor board on a pseudo-terminal. The simulated station and
# board execute the programs on their MCU's processor. Plays station.cmd, pindar/station.cmd and
# monitor.cmd with `tervala -C` and prints the transcripts.
#
#   examples/debug-session.sh BUILD_DIR WORK_DIR
#
# WORK_DIR holds demo.abs and demo.map of the Corla example; the Pindar example is assembled and linked
# into WORK_DIR/pindar. Every process started here is stopped on the way out, also when a step fails; the
# exit status is 0 only when every session ran its program as the checks below expect and every process
# is gone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(cd "$2" && pwd)
bin="$build/bin"
tests="$build/tests"

failed=0
fail() { echo "demo: $*" >&2; failed=1; }

started=()
all_started=()
stop_all() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null; done
  started=()
}
trap stop_all EXIT

# An address of the linker's map file ($1), in hexadecimal without a prefix.
map_address() { awk -v name="$2" '$1 == name && NF >= 5 {print $2; exit}' "$1"; }
hex() { printf '%X' "$1"; }

# The Pindar example, assembled and linked as the Corla one was.
mkdir -p "$work/pindar"
cp "$here"/pindar/*.asm "$here"/pindar/demo.prm "$here"/pindar/station.cmd "$work/pindar/"
(cd "$work/pindar" && "$bin/apindar" -F2 start.asm main.asm util.asm && "$bin/linker" demo.prm) \
  >"$work/pindar/build.log" 2>&1 || { echo "demo: the Pindar example was not built:" >&2; cat "$work/pindar/build.log" >&2; exit 1; }

main=$(map_address "$work/demo.map" main)
[ -n "$main" ] || { echo "demo: no main in $work/demo.map" >&2; exit 1; }
echo "main is at 0x$main (demo.map); the Pindar example's main at 0x$(map_address "$work/pindar/demo.map" main)"

# free_ports: the first of eight TCP ports that nothing listens on.
. "$here/free-ports.sh"

# Checks a transcript ($2) of the session $1 on the example whose map file is $3: main reached by executing
# the start-up code (SP set by it), each T one whole instruction ($4 and $5 bytes long), P over the call of
# Delay stopping at main+15, main returned with the greeting $6 copied and Counter 1, and the breakpoint in
# Delay reached under its condition (Counter 2) with the two return addresses on the stack, which WHERE
# prints as the call chain Delay, main, Loop.
check_session() {
  local name=$1 transcript=$2 map=$3 first=$4 second=$5 greeting=$6
  local m loop delay counter
  m=$((16#$(map_address "$map" main)))
  loop=$((16#$(map_address "$map" Loop)))
  delay=$((16#$(map_address "$map" Delay)))
  grep -q "^Breakpoint" "$transcript" || fail "$name: no breakpoint was reached"
  grep -q "PC=0x$(hex $m) " "$transcript" || fail "$name: the program did not stop at main"
  grep -q "PC=0x$(hex $((m + first))) " "$transcript" || fail "$name: the first step was not one instruction"
  grep -q "PC=0x$(hex $((m + first + second))) " "$transcript" || fail "$name: the second step was not one instruction"
  grep -q "^STOPPED" "$transcript" || fail "$name: P did not stop after the call"
  grep -q "PC=0x$(hex $((m + 15))) " "$transcript" || fail "$name: P did not stop after the call of Delay"
  grep -q "^[0-9A-F]*: 01 $greeting" "$transcript" || fail "$name: main did not leave the greeting and Counter 1"
  grep -q "PC=0x$(hex $delay) " "$transcript" || fail "$name: the breakpoint in Delay was not reached"
  grep -q "^[0-9A-F]*: 02 " "$transcript" || fail "$name: the breakpoint in Delay did not wait for Counter 2"
  grep -qi "$(printf '%04X %04X' $((m + 15)) $((loop + 3)))" "$transcript" ||
    fail "$name: the return addresses into main and Loop are not on the stack"
  grep -A3 -x '!WHERE' "$transcript" | tr '\n' '|' |
    grep -q "|Delay () at 0x$(hex $delay), [^|]*|main () at 0x$(hex $((m + 15))), [^|]*|Loop () at 0x$(hex $((loop + 3))), " ||
    fail "$name: WHERE did not print the call chain Delay, main, Loop at the return addresses"
}

# Waits up to $2 tenths of a second for the processes of program path $1 to end.
gone() {
  local i
  for ((i = 0; i < $2; i++)); do
    pgrep -f "^$1" >/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# --- The emulator station ---------------------------------------------------------------------------------
station="$work/station"
rm -rf "$station"
mkdir -p "$station/run" "$station/config"
chmod 700 "$station/run"
# The debugger and the server programs in one program folder, with the settings of these sessions.
for program in tervala libwendril.so kobrin.tgt ostrin32.so launcher hallet corla.cpu pindar.cpu objread.so \
  recread.so; do
  cp "$bin/$program" "$station/"
done
cp "$bin"/*.wnd "$station/"
# The description of the Pindar example's MCU (Id C20): its RAM and ROM.
mkdir -p "$station/MEM"
cp "$here/pindar/00C20V00.MEM" "$station/MEM/"
# The launcher and the client library on ports of their own, on loopback.
port=$(free_ports)
cat >"$station/launcher.cfg" <<CFG
[PROTOCOLS]
0=hallet
1=hallet
2=hallet
3=hallet
4=hallet
5=hallet
6=hallet
7=hallet
8=hallet
[PORTS]
LAUNCHERLISTENINGPORT=$port
LAUHCHERHANDSHAKINGPORT=$((port + 1))
MODULEMINPORT=$((port + 3))
[TARGET]
LAUNCHERAUTORUNPORT=$((port + 2))
[HALLET]
DC1WAIT=10
CFG
cat >"$station/proxydll.cfg" <<CFG
[TARGET]
LAUNCHERIP=127.0.0.1
LAUNCHERLISTENINGPORT=$port
LAUNCHERAUTORUNPORT=$((port + 2))
CFG

# One session on a simulated SOLVO: the MCU-Id $1, the command file $2 played in folder $3, transcript $4.
# The station takes the MCU's processor from the MCU-Id and swaps breakpoints in as the opcode 0x00.
station_session() {
  local mcu=$1 commands=$2 folder=$3 log=$4
  "$tests/stationsim" --tcp --modifier 2 --probe "$mcu" --versions 0100,0200,0300 --bp-opcode 0 \
    >"$station/sim.out" 2>"$station/sim.err" &
  started+=($!)
  all_started+=($!)
  for _ in $(seq 300); do grep -q '^PORT ' "$station/sim.out" && break; sleep 0.1; done
  local simport
  simport=$(sed -n 's/^PORT //p' "$station/sim.out")
  if [ -z "$simport" ]; then
    fail "the simulated station did not start: $(cat "$station/sim.err")"
    return
  fi
  echo "station: 127.0.0.1:$simport"
  (cd "$folder" && env COMDEV="127.0.0.1:$simport" MCUID="$mcu" QT_QPA_PLATFORM=offscreen \
     XDG_CONFIG_HOME="$station/config" XDG_RUNTIME_DIR="$station/run" \
     timeout 120 "$station/tervala" -C "$commands") >"$log" 2>&1
  local status=$?
  cat "$log"
  [ $status -eq 0 ] || fail "$commands ended with status $status"
  stop_all
  gone "$station/hallet" 50 || fail "the protocol module is still running"
  gone "$station/launcher" 50 || fail "the launcher is still running"
  pkill -f "^$station/" 2>/dev/null
}

echo
echo "== debugging session 1: the Corla example on the emulator station through the emulator server (the"
echo "   station is simulated: it executes the program on its MCU's processor)"
cp "$here/station.cmd" "$work/"
station_session 0x3C4 station.cmd "$work" "$work/station.log"
check_session "session 1" "$work/station.log" "$work/demo.map" 3 3 "48 65 6C 6C 6F 2C 20-43 6F 72 6C 61 00"

echo
echo "== debugging session 2: the Pindar example on the emulator station"
station_session 0xC20 station.cmd "$work/pindar" "$work/pindar.log"
check_session "session 2" "$work/pindar.log" "$work/pindar/demo.map" 1 1 "48 65 6C 6C 6F 2C 20-50 69 6E 64 61 72 00"

# --- The ROM monitor board --------------------------------------------------------------------------------
echo
echo "== debugging session 3: the Corla example on the ROM monitor board (simulated, on a pseudo-terminal; it"
echo "   executes the program on its MCU's processor)"
monitor="$work/monitor"
rm -rf "$monitor"
mkdir -p "$monitor/config"
mkfifo "$monitor/control"
# The monitor runs while its control input is open; closing it ends the monitor.
exec 7<>"$monitor/control"
"$tests/monsim" -l "$monitor/monsim.log" -o "$monitor/image.bin" -t 100 \
  7>&- <"$monitor/control" >"$monitor/monsim.out" 2>"$monitor/monsim.err" &
monsim=$!
started+=($monsim)
all_started+=($monsim)
for _ in $(seq 300); do [ -s "$monitor/monsim.out" ] && break; sleep 0.1; done
line=$(head -n 1 "$monitor/monsim.out")
if [ -z "$line" ]; then
  fail "the simulated monitor did not start: $(cat "$monitor/monsim.err")"
else
  echo "monitor: $line"
  cp "$here/monitor.cmd" "$work/"
  (cd "$work" && env COM1="$line" MCUID=0x3C1 QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$monitor/config" \
     timeout 120 "$bin/tervala" -C monitor.cmd) >"$work/monitor.log" 2>&1
  status=$?
  cat "$work/monitor.log"
  [ $status -eq 0 ] || fail "session 3 ended with status $status"
  check_session "session 3" "$work/monitor.log" "$work/demo.map" 3 3 "48 65 6C 6C 6F 2C 20-43 6F 72 6C 61 00"
fi
exec 7>&-
for _ in $(seq 50); do kill -0 $monsim 2>/dev/null || break; sleep 0.1; done
stop_all

echo
for pid in $(pgrep -f "^$station/" 2>/dev/null); do
  fail "process $pid ($(ps -o comm= -p "$pid")) is still running"
done
for pid in "${all_started[@]}"; do
  kill -0 "$pid" 2>/dev/null && fail "process $pid is still running"
done
if [ $failed -eq 0 ]; then
  echo "== every session ran its program to the breakpoints; every process started is gone"
fi
exit $failed
