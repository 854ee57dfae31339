#!/usr/bin/env bash
# Debugs the linked Corla example twice without a window: on the simulated emulator station through the
# emulator server (client library, launcher, protocol module), then on the simulated ROM monitor board on a
# pseudo-terminal. Plays station.cmd and monitor.cmd with `tervala -C` and prints both transcripts.
#
#   examples/debug-session.sh BUILD_DIR WORK_DIR
#
# WORK_DIR holds demo.abs and demo.map. Every process started here is stopped on the way out, also when a
# step fails; the exit status is 0 only when both sessions reached main and every process is gone.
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

# main's address, as the linker's map file gives it.
main=$(awk '$1 == "main" && NF >= 5 {print $2; exit}' "$work/demo.map")
[ -n "$main" ] || { echo "demo: no main in $work/demo.map" >&2; exit 1; }
echo "main is at 0x$main (demo.map)"

# The first of eight TCP ports that nothing listens on, below the range the system hands out by itself.
free_ports() {
  local port i
  while :; do
    port=$((10000 + RANDOM % 10000))
    for ((i = 0; i < 8; i++)); do
      (exec 3<>"/dev/tcp/127.0.0.1/$((port + i))") 2>/dev/null && continue 2
    done
    echo "$port"
    return
  done
}

# Checks a session's transcript: the breakpoint at main reached, registers, memory and disassembly shown.
check_session() {
  local name=$1 transcript=$2
  grep -q "Breakpoint" "$transcript" || fail "$name: the breakpoint at main was not reached"
  grep -q "PC=0x$main " "$transcript" || fail "$name: the program did not stop at main (0x$main)"
  grep -q "^1000: " "$transcript" || fail "$name: no memory dump of the variables"
  grep -q "^0*$main " "$transcript" || fail "$name: no disassembly at the PC"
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

# --- 1. The emulator station ----------------------------------------------------------------------------
echo
echo "== debugging session 1: emulator station through the emulator server (the station is simulated: it is the"
echo "   only one here; it executes no instructions, so a step moves the PC on by one byte)"
station="$work/station"
rm -rf "$station"
mkdir -p "$station/run" "$station/config"
chmod 700 "$station/run"
# The debugger and the server programs in one program folder, with the settings of this session.
for program in tervala libwendril.so kobrin.tgt ostrin32.so launcher hallet corla.cpu objread.so recread.so; do
  cp "$bin/$program" "$station/"
done
cp "$bin"/*.wnd "$station/"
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
cp "$here/station.cmd" "$work/"

# The simulated station: a SOLVO with a Corla MCU (0x3C4). It keeps the target's memory and registers and
# stops at breakpoints, but executes no instructions: a step moves the PC on by one byte.
"$tests/stationsim" --tcp --modifier 2 --probe 0x3C4 --versions 0100,0200,0300 --bp-opcode 0 --pc-reg 6 \
  >"$station/sim.out" 2>"$station/sim.err" &
started+=($!)
all_started+=($!)
for _ in $(seq 300); do grep -q '^PORT ' "$station/sim.out" && break; sleep 0.1; done
simport=$(sed -n 's/^PORT //p' "$station/sim.out")
if [ -z "$simport" ]; then
  fail "the simulated station did not start: $(cat "$station/sim.err")"
else
  echo "station: 127.0.0.1:$simport"
  (cd "$work" && env COMDEV="127.0.0.1:$simport" MCUID=0x3C4 QT_QPA_PLATFORM=offscreen \
     XDG_CONFIG_HOME="$station/config" XDG_RUNTIME_DIR="$station/run" \
     timeout 120 "$station/tervala" -C station.cmd) >"$work/station.log" 2>&1
  status=$?
  cat "$work/station.log"
  [ $status -eq 0 ] || fail "session 1 ended with status $status"
  check_session "session 1" "$work/station.log"
fi
stop_all
gone "$station/hallet" 50 || fail "the protocol module is still running"
gone "$station/launcher" 50 || fail "the launcher is still running"
pkill -f "^$station/" 2>/dev/null

# --- 2. The ROM monitor board ---------------------------------------------------------------------------
echo
echo "== debugging session 2: ROM monitor board (simulated, on a pseudo-terminal; like the station, it executes no"
echo "   instructions: a step moves the PC on by one byte)"
monitor="$work/monitor"
rm -rf "$monitor"
mkdir -p "$monitor/config"
mkfifo "$monitor/control"
# The monitor runs while its control input is open; closing it ends the monitor.
exec 7<>"$monitor/control"
"$tests/monsim" -l "$monitor/monsim.log" -o "$monitor/image.bin" -t 100 \
  <"$monitor/control" >"$monitor/monsim.out" 2>"$monitor/monsim.err" &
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
  [ $status -eq 0 ] || fail "session 2 ended with status $status"
  check_session "session 2" "$work/monitor.log"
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
  echo "== both sessions reached main; every process started is gone"
fi
exit $failed
