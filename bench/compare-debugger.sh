#!/usr/bin/env bash
# The debugger against independent tools on the same work, whole processes: a command-file loop against the
# same loop in gdb's command language, DASM against GNU objdump over the same code, and a command file on the
# simulated emulator station through the emulator server (no peer: lines a second). A benchmark, never a test.
#
#   bench/compare-debugger.sh [build folder]      # default: build/ beside this folder
#
# Installs hyperfine, gdb-multiarch and GNU binutils for m68hc1x when they are missing (as root). Works in a
# temporary folder that it removes afterwards, and stops every process it started.
#
# 1. WHILE loop: 100,000 rounds of two DEFINE lines, `tervala -C` without a window (the default windows
#    open, unseen) against `gdb-multiarch -batch -nx -x`; both print the sum at the end, which must agree.
#    Measured with the echo of the played lines off (gdb echoes nothing) and on (the default).
# 2. DASM: a program of 100,000 Corla instructions assembled by acorla; `tervala -C` loads its S-records into
#    the test kit's fake target and disassembles all of it with DASM, against `m68hc11-objdump -d -m m68hc12`
#    on the absolute file. Both must find the same instructions (at the same addresses). The row gives the
#    whole processes; the rate line the instructions a second of DASM alone (the run less the same run
#    without it) beside objdump's whole run.
# 3. Station: `tervala -C` with `SET kobrin` on the simulated station (stationsim, a SOLVO with a Corla MCU)
#    through the client library, the launcher and the protocol module, on loopback, while the program is
#    halted: 500 rounds of `WB` and `DB` (1,000 lines), and twenty `DB`s of 2 KiB. Both are counted net of
#    the same session without them (connecting takes most of a short session).
#
# Each comparison runs in ROUNDS rounds of hyperfine, the commands of a round alternating; a row shows the
# medians of the middle round by ratio (peer / ours; above 1: ours is faster), so that a drift of the
# machine's speed moves both sides alike. Environment: RUNS (timed runs of each command in a round, default
# 10), WARMUP (default 2), ROUNDS (default 3), ROUNDS_OF_LOOP (default 100000), INSTRUCTIONS (default 100000).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
bin="$build/bin"
tests="$build/tests"
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-2}
ROUNDS=${ROUNDS:-3}
ROUNDS_OF_LOOP=${ROUNDS_OF_LOOP:-100000}
INSTRUCTIONS=${INSTRUCTIONS:-100000}
STATION_ROUNDS=500

for file in "$bin/tervala" "$bin/libwendril.so" "$bin/kobrin.tgt" "$bin/corla.cpu" "$bin/acorla" \
  "$tests/dbgbin/faketarget.tgt" "$tests/stationsim"; do
  [ -e "$file" ] || { echo "compare-debugger: $file is missing; build first" >&2; exit 1; }
done

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v gdb-multiarch >/dev/null || missing+=(gdb-multiarch)
command -v m68hc11-objdump >/dev/null || missing+=(binutils-m68hc1x)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "compare-debugger: missing ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-debugger.XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The launcher and the protocol module of the last station session go with it; wait for them.
  for _ in $(seq 50); do pgrep -f "^$work/" >/dev/null || break; sleep 0.1; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "compare-debugger: $*" >&2
  exit 1
}

# The debugger runs without a window: no display, Qt's offscreen platform, settings in the work folder.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$work/config" "$work/run"
chmod 700 "$work/run"

# ---- Timing ----

results=()
notes=()
# rounds NAME COMMAND...: ROUNDS rounds of hyperfine over the commands (alternating within a round); prints
# one line per round with each command's median in seconds.
rounds() {
  local name=$1
  shift
  local round
  for ((round = 0; round < ROUNDS; round++)); do
    hyperfine -N --warmup "$WARMUP" --runs "$RUNS" --export-json "$work/t.json" "$@" >/dev/null 2>&1 ||
      fail "$name: a timed command failed"
    grep -o '"median": *[0-9.e+-]*' "$work/t.json" | awk '{ print $2 }' | paste -sd ' '
  done
}
# middle: the line of the middle round by the ratio of column $2 over column $1.
middle() {
  awk '{ line[NR] = $0; ratio[NR] = $2 / $1; order[NR] = NR }
    END {
      for (i = 1; i <= NR; ++i) for (j = i + 1; j <= NR; ++j)
        if (ratio[order[j]] < ratio[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
      print line[order[int((NR + 1) / 2)]]
    }'
}
row() { # row NAME "OURS PEER ..." (seconds)
  local ours peer
  read -r ours peer _ <<<"$2"
  results+=("$(awk -v n="$1" -v o="$ours" -v p="$peer" 'BEGIN { printf "%-52s %9.1f %9.1f %7.2f", n, o * 1000, p * 1000, p / o }')")
}

# ---- The program folder of the fake target ----

fake="$work/fakebin"
mkdir -p "$fake"
cp "$bin/tervala" "$bin/libwendril.so" "$bin/corla.cpu" "$bin/objread.so" "$bin/recread.so" "$fake/"
cp "$bin"/*.wnd "$fake/"
[ -e "$bin/ci32bit.so" ] && cp "$bin/ci32bit.so" "$fake/"
cp "$tests/dbgbin/faketarget.tgt" "$fake/"

# ---- 1. The WHILE loop ----

mkdir -p "$work/loop"
cd "$work/loop"
loop_body() {
  printf 'DEFINE n = 0\nDEFINE s = 0\nWHILE n < %d\nDEFINE n = n + 1\nDEFINE s = s + n\nENDWHILE\nE s\n' "$ROUNDS_OF_LOOP"
}
{ echo "LOG CMDFILE=OFF"; loop_body; } >quiet.cmd
loop_body >echo.cmd
# shellcheck disable=SC2016 # gdb's own variables
printf 'set $n = 0\nset $s = 0\nwhile $n < %d\nset $n = $n + 1\nset $s = $s + $n\nend\nprint $s\n' "$ROUNDS_OF_LOOP" >loop.gdb
"$fake/tervala" -C quiet.cmd >quiet.out 2>&1 || fail "tervala -C quiet.cmd failed: $(tail -3 quiet.out)"
gdb-multiarch -batch -nx -x loop.gdb >gdb.out 2>&1 || fail "gdb failed: $(tail -3 gdb.out)"
ours=$(sed -n 's/^ =\(-*[0-9]*\)$/\1/p' quiet.out | tail -1)
# shellcheck disable=SC2016 # gdb's first value, $1
theirs=$(sed -n 's/^\$1 = \(-*[0-9]*\)$/\1/p' gdb.out)
if [ -z "$ours" ] || [ "$ours" != "$theirs" ]; then
  fail "the loops disagree: ours '$ours', gdb '$theirs'"
fi
echo "WHILE loop: both sums are $ours after $ROUNDS_OF_LOOP rounds"
line=$(rounds "loop" "$fake/tervala -C quiet.cmd" "gdb-multiarch -batch -nx -x loop.gdb" | middle)
row "WHILE loop, $ROUNDS_OF_LOOP rounds, echo off, against gdb" "$line"
line=$(rounds "loop" "$fake/tervala -C echo.cmd" "gdb-multiarch -batch -nx -x loop.gdb" | middle)
row "WHILE loop, $ROUNDS_OF_LOOP rounds, echo on, against gdb" "$line"

# ---- 2. DASM ----

mkdir -p "$work/dasm"
cd "$work/dasm"
# Sections of 8,000 instructions (21,200 bytes: a section holds at most 32 KiB), one after the other from
# 0x10000.
# shellcheck disable=SC2016 # the assembler's hexadecimal numbers
block=' LDAA #$12| LDAB $40| LDD $1234| STAA 5,X| LDX 100,Y| STD 1000,SP| LDAA 1,+X| LDAA 2,Y-| LDAA A,SP| LDAA [D,Y]| LDAA [10,X]| BSET $40,#$80| MOVB #1,$1000| MOVW 2,X,4,Y| TFR A,B| EXG D,X| NOP| ANDCC #$FE| ADDD #$1234| STX $2000'
awk -v block="$block" -v n="$INSTRUCTIONS" 'BEGIN {
    count = split(block, row, "|")
    for (i = 0; i < n; ++i) {
      if (i % 8000 == 0) printf " ORG $%X\n", 65536 + int(i / 8000) * 21200
      print row[i % count + 1]
    }
  }' >prog.asm
"$bin/acorla" prog.asm >acorla.out 2>&1 || fail "acorla prog.asm failed: $(tail -3 acorla.out)"
size=$(sed -n 's/^Code Size: *\([0-9]*\).*/\1/p' acorla.out)
[ -n "$size" ] || fail "acorla did not say its code size"
last=$(printf '0x%X' $((65536 + size - 1)))
printf 'SET faketarget\nFTCPU corla\nSREC prog.SX\n' >base.cmd
{ cat base.cmd; echo "DASM 0x10000..$last"; } >dasm.cmd
"$fake/tervala" -C dasm.cmd >dasm.out 2>&1 || fail "tervala -C dasm.cmd failed: $(tail -3 dasm.out)"
m68hc11-objdump -d -m m68hc12 prog.abs >objdump.out
# The addresses of the instructions shown (objdump continues a long instruction's bytes on a line of its own
# without a mnemonic, and names some instructions by other forms: the addresses are compared).
awk '/^[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F] [A-Z]/ { print tolower($1) }' dasm.out |
  sed 's/^0*//' >ours.txt
awk -F'\t' '/^ *[0-9a-f]+:\t/ && $3 != "" { sub(/^ */, "", $1); sub(/:$/, "", $1); print $1 }' objdump.out >peer.txt
[ "$(wc -l <ours.txt)" -eq "$INSTRUCTIONS" ] || fail "DASM showed $(wc -l <ours.txt) instructions, not $INSTRUCTIONS"
cmp -s ours.txt peer.txt || fail "DASM and objdump decode instructions at different addresses"
echo "DASM: DASM and objdump decode the same $INSTRUCTIONS instructions ($size bytes)"
line=$(rounds "dasm" "$fake/tervala -C dasm.cmd" "m68hc11-objdump -d -m m68hc12 prog.abs" "$fake/tervala -C base.cmd" |
  middle)
row "DASM, $INSTRUCTIONS instructions, against objdump" "$line"
read -r ours peer without <<<"$line"
notes+=("$(awk -v o="$ours" -v p="$peer" -v b="$without" -v n="$INSTRUCTIONS" 'BEGIN {
  printf "DASM alone: %.0f instructions a second (%.1f ms less %.1f ms without it); objdump %.0f a second, whole run", n / (o - b), o * 1000, b * 1000, n / p }')")

# ---- 3. The station ----

station="$work/station"
mkdir -p "$station/prog" "$station/w"
for program in tervala libwendril.so kobrin.tgt ostrin32.so launcher hallet corla.cpu objread.so recread.so; do
  cp "$bin/$program" "$station/prog/"
done
cp "$bin"/*.wnd "$station/prog/"
# free_ports: the first of eight TCP ports that nothing listens on.
. "$here/examples/free-ports.sh"
port=$(free_ports)
{
  echo "[PROTOCOLS]"
  for k in 0 1 2 3 4 5 6 7 8; do echo "$k=hallet"; done
  printf '[PORTS]\nLAUNCHERLISTENINGPORT=%d\nLAUHCHERHANDSHAKINGPORT=%d\nMODULEMINPORT=%d\n' "$port" $((port + 1)) $((port + 3))
  printf '[TARGET]\nLAUNCHERAUTORUNPORT=%d\n[HALLET]\nDC1WAIT=10\n' $((port + 2))
} >"$station/prog/launcher.cfg"
printf '[TARGET]\nLAUNCHERIP=127.0.0.1\nLAUNCHERLISTENINGPORT=%d\nLAUNCHERAUTORUNPORT=%d\n' "$port" $((port + 2)) \
  >"$station/prog/proxydll.cfg"
"$tests/stationsim" --tcp --modifier 2 --probe 0x3C4 --versions 0100,0200,0300 --bp-opcode 0 --pc-reg 6 \
  >"$station/sim.out" 2>"$station/sim.err" &
started+=($!)
for _ in $(seq 100); do grep -q '^PORT ' "$station/sim.out" && break; sleep 0.1; done
simport=$(sed -n 's/^PORT //p' "$station/sim.out")
[ -n "$simport" ] || fail "the simulated station did not start: $(cat "$station/sim.err")"
export COMDEV="127.0.0.1:$simport" MCUID=0x3C4
cd "$station/w"
printf 'SET kobrin\nEXIT\n' >base.cmd
{
  echo "SET kobrin"
  for ((i = 0; i < STATION_ROUNDS; i++)); do
    echo "WB 0x1000..0x100F $((i % 256))"
    echo "DB 0x1000..0x100F"
  done
  echo "EXIT"
} >lines.cmd
# Twenty dumps of 2 KiB, each of memory not read before.
{
  echo "SET kobrin"
  for ((i = 0; i < 20; i++)); do printf 'DB 0x%X..0x%X\n' $((0x1000 + i * 0x800)) $((0x17FF + i * 0x800)); done
  echo "EXIT"
} >db.cmd
"$station/prog/tervala" -C lines.cmd >lines.out 2>&1 || fail "the station session failed: $(tail -5 lines.out)"
[ "$(grep -c '^1000: ' lines.out)" -eq "$STATION_ROUNDS" ] || fail "the station session showed no memory: $(tail -5 lines.out)"
grep -q "^1000: $(printf '%02X' $(((STATION_ROUNDS - 1) % 256))) " lines.out || fail "the station kept no written byte"
line=$(rounds "station" "$station/prog/tervala -C lines.cmd" "$station/prog/tervala -C db.cmd" \
  "$station/prog/tervala -C base.cmd" | awk '{ print $3, $1, $2 }' | middle)
read -r without withlines db <<<"$line"
lines=$((2 * STATION_ROUNDS))
notes+=("$(awk -v b="$without" -v l="$withlines" -v d="$db" -v n="$lines" 'BEGIN {
  printf "station, program halted: %.0f lines a second (%d lines of WB and DB in %.0f ms beyond the %.0f ms of a session without them; a WB + DB round %.2f ms); DB of 2 KiB %.1f ms", n / (l - b), n, (l - b) * 1000, b * 1000, 2 * (l - b) * 1000 / n, (d - b) * 1000 / 20 }')")

# ---- Report ----

echo
echo "$(nproc) processors; hyperfine medians of $RUNS runs after $WARMUP warm-up runs, the middle of $ROUNDS rounds;"
echo "ratio = peer / ours (above 1: ours is faster)"
printf '%-52s %9s %9s %7s\n' "work" "ours ms" "peer ms" "ratio"
for r in "${results[@]}"; do echo "$r"; done
for n in "${notes[@]}"; do echo "$n"; done
