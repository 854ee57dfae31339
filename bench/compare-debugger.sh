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
# 4. Name lookups: programs of 1,000 to 100,000 code labels (one NOP each, assembled by acorla in its absolute
#    mode, in pieces from 0x10000 on); `tervala -C` reads the symbols with LOADSYMBOLS into the fake target and
#    evaluates 5,000 labels with `E`, against gdb's `info address` of the same labels on the same file (both
#    must find every label at the same address), whole runs; then the time of one lookup at each size, net of
#    the same session without the lookups (50,000 of ours, whose lookups are too quick to tell 5,000 from
#    the start's noise).
# 5. DEFINE: command files of 5,000 to 50,000 `DEFINE s_i = i` lines, and a chain of 100,000 in which each
#    symbol is the one before plus one, against gdb's convenience variables (`set $s_i = ...`; its time grows
#    with their number squared, so it runs the smaller files only), whole runs. Both print the last symbol,
#    which must agree.
# 6. Breakpoint hits on the simulated station, a SOLVO (opcodes swapped into the code) and a FENNICKA (the
#    station's breakpoint table), with the Corla example loaded: a breakpoint in Delay's loop that the
#    target counts (100 hits to a stop) and one whose condition the debugger judges (101 hits to a stop),
#    alone and beside 39 breakpoints on code that is never executed. The server calls a hit costs are
#    counted from the protocol display (PROTOCOL ON) and its time measured without it, both net of the same
#    session stopping at the first hit. No peer.
#
# Each comparison runs in ROUNDS rounds of hyperfine, the commands of a round alternating; a row shows the
# medians of the middle round by ratio (peer / ours; above 1: ours is faster), so that a drift of the
# machine's speed moves both sides alike. Environment: RUNS (timed runs of each command in a round, default
# 10), WARMUP (default 2), ROUNDS (default 3), ROUNDS_OF_LOOP (default 100000), INSTRUCTIONS (default 100000),
# WORKS (the works to run, default "loop dasm station lookups defines hits"), LABELS (the program sizes of 4,
# default "1000 4000 16000 64000 100000"), LOOKUPS (default 5000), LOOKUPS_OURS (default 50000), DEFINES
# (the sizes of 5, default "5000 20000 50000"), DEFINES_PEER (those that gdb runs too, default "5000 20000"),
# CHAIN (default 100000), HITS (the counted hits of 6, default 100).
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
WORKS=${WORKS:-loop dasm station lookups defines hits}
LABELS=${LABELS:-1000 4000 16000 64000 100000}
LOOKUPS=${LOOKUPS:-5000}
LOOKUPS_OURS=${LOOKUPS_OURS:-50000}
DEFINES=${DEFINES:-5000 20000 50000}
DEFINES_PEER=${DEFINES_PEER:-5000 20000}
CHAIN=${CHAIN:-100000}
HITS=${HITS:-100}
want() { [[ " $WORKS " == *" $1 "* ]]; }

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

if want loop; then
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
fi

# ---- 2. DASM ----

if want dasm; then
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
fi

# ---- 3. The station ----

if want station || want hits; then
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
fi
if want station; then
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
fi

# ---- 4. Name lookups ----

if want lookups; then
  for n in $LABELS; do
    mkdir -p "$work/lookups/$n"
    cd "$work/lookups/$n"
    # One NOP a label, in pieces of 16,000 bytes 32 KiB apart from 0x10000 on.
    awk -v n="$n" 'BEGIN {
        for (i = 0; i < n; ++i) {
          if (i % 16000 == 0) printf " ORG $%X\n", 65536 + int(i / 16000) * 32768
          printf "L%d: NOP\n", i
        }
      }' >prog.asm
    "$bin/acorla" prog.asm >acorla.out 2>&1 || fail "acorla of $n labels failed: $(tail -3 acorla.out)"
    # names COUNT: labels spread over the program, in an order of their own.
    names() { awk -v n="$n" -v k="$1" 'BEGIN { for (i = 0; i < k; ++i) print "L" (i * 7919) % n }'; }
    printf 'LOG CMDFILE=OFF\nSET faketarget\nFTCPU corla\nLOADSYMBOLS prog.abs\n' >head.cmd
    { cat head.cmd; echo EXIT; } >base.cmd
    { cat head.cmd; names "$LOOKUPS" | sed 's/^/E /'; echo EXIT; } >look.cmd
    { cat head.cmd; names "$LOOKUPS_OURS" | sed 's/^/E /'; echo EXIT; } >many.cmd
    names "$LOOKUPS" | sed 's/^/info address /' >look.gdb
    : >base.gdb
    "$fake/tervala" -C look.cmd >look.out 2>&1 || fail "tervala -C look.cmd failed: $(tail -3 look.out)"
    gdb-multiarch -batch -nx prog.abs -x look.gdb >gdb.out 2>&1 || fail "gdb failed: $(tail -3 gdb.out)"
    sed -n 's/^ =\([0-9]*\)$/\1/p' look.out >ours.txt
    sed -n 's/^Symbol "L[0-9]*" is at 0x\([0-9a-f]*\) .*/\1/p' gdb.out | while read -r hex; do echo $((16#$hex)); done >peer.txt
    [ "$(wc -l <ours.txt)" -eq "$LOOKUPS" ] || fail "E found $(wc -l <ours.txt) of $LOOKUPS labels in $n"
    cmp -s ours.txt peer.txt || fail "E and gdb find the labels of $n at different addresses"
    # The same work whole, then the time of a lookup on each side (net of the same session without them).
    line=$(rounds "lookups" "$fake/tervala -C look.cmd" "gdb-multiarch -batch -nx prog.abs -x look.gdb" | middle)
    row "$LOOKUPS lookups in $n labels, whole runs, against gdb" "$line"
    line=$(rounds "lookups" "$fake/tervala -C many.cmd" "$fake/tervala -C base.cmd" \
      "gdb-multiarch -batch -nx prog.abs -x look.gdb" "gdb-multiarch -batch -nx prog.abs -x base.gdb" |
      awk -v k="$LOOKUPS_OURS" -v g="$LOOKUPS" '{ print ($1 - $2) / k, ($3 - $4) / g }' | middle)
    read -r ours peer <<<"$line"
    notes+=("$(awk -v o="$ours" -v p="$peer" -v n="$n" -v k="$LOOKUPS_OURS" -v g="$LOOKUPS" 'BEGIN {
      printf "a lookup in %d labels: %.1f us (%d lookups), gdb %.1f us (%d)", n, o * 1e6, k, p * 1e6, g }')")
  done
fi

# ---- 5. DEFINE ----

if want defines; then
  mkdir -p "$work/defines"
  cd "$work/defines"
  # define NAME COUNT CHAINED: the command file and the gdb script.
  define() {
    awk -v n="$2" -v chained="$3" 'BEGIN {
        print "LOG CMDFILE=OFF"
        for (i = 0; i < n; ++i) print "DEFINE s_" i " = " (chained && i ? "s_" (i - 1) " + 1" : i)
        print "E s_" (n - 1)
        print "EXIT"
      }' >"$1.cmd"
    # shellcheck disable=SC2016 # gdb's own variables
    awk -v n="$2" -v chained="$3" 'BEGIN {
        for (i = 0; i < n; ++i) print "set $s_" i " = " (chained && i ? "$s_" (i - 1) " + 1" : i)
        print "print $s_" (n - 1)
      }' >"$1.gdb"
  }
  works=()
  for n in $DEFINES; do works+=("plain$n $n 0"); done
  works+=("chain$CHAIN $CHAIN 1")
  first=""
  for w in "${works[@]}"; do
    read -r name n chained <<<"$w"
    define "$name" "$n" "$chained"
    "$fake/tervala" -C "$name.cmd" >"$name.out" 2>&1 || fail "tervala -C $name.cmd failed: $(tail -3 "$name.out")"
    grep -qx " =$((n - 1))" "$name.out" || fail "$name.cmd does not end with s_$((n - 1)) = $((n - 1))"
    if [[ " $DEFINES_PEER " == *" $n "* ]] && [ "$chained" = 0 ]; then
      gdb-multiarch -batch -nx -x "$name.gdb" >"$name.gdb.out" 2>&1 || fail "gdb failed: $(tail -3 "$name.gdb.out")"
      # shellcheck disable=SC2016 # gdb's first value, $1
      grep -qx "\$1 = $((n - 1))" "$name.gdb.out" || fail "gdb's $name ends elsewhere"
      line=$(rounds "defines" "$fake/tervala -C $name.cmd" "gdb-multiarch -batch -nx -x $name.gdb" | middle)
      row "$n DEFINE lines, whole runs, against gdb's set \$s_i" "$line"
    else
      line=$(rounds "defines" "$fake/tervala -C $name.cmd" | sort -n | sed -n "$(((ROUNDS + 1) / 2))p")
    fi
    read -r whole _ <<<"$line"
    first=${first:-$whole}
    notes+=("$(awk -v t="$whole" -v f="$first" -v n="$n" -v c="$chained" 'BEGIN {
      printf "%d DEFINE lines%s: %.0f ms, whole run (%.1f times the first size)", n, c ? ", each the one before plus one" : "", t * 1000, t / f }')")
  done
fi

# ---- 6. Breakpoint hits ----

if want hits; then
  cd "$station/w"
  cp "$here"/examples/corla/*.asm "$here/examples/corla/demo.prm" .
  for source in *.asm; do
    "$bin/acorla" -F2 "$source" >acorla.out 2>&1 || fail "acorla $source failed: $(tail -3 acorla.out)"
  done
  "$bin/linker" demo.prm >linker.out 2>&1 || fail "the example does not link: $(tail -3 linker.out)"
  "$tests/stationsim" --tcp --modifier 16 --probe 0x3C4 --versions 0100,0200,0300 --pc-reg 6 \
    >"$station/simA.out" 2>"$station/simA.err" &
  started+=($!)
  for _ in $(seq 100); do grep -q '^PORT ' "$station/simA.out" && break; sleep 0.1; done
  simportA=$(sed -n 's/^PORT //p' "$station/simA.out")
  [ -n "$simportA" ] || fail "the simulated FENNICKA did not start: $(cat "$station/simA.err")"
  # hits FILE POINTS BREAKPOINT [PROTOCOL]: a session that runs the example to a stop at the breakpoint line's
  # point, with POINTS - 1 more breakpoints on code that it never executes.
  hits() {
    {
      printf 'SET kobrin\nLOAD demo.abs\n'
      for ((i = 1; i < $2; i++)); do printf 'BS 0x%X\n' $((0xC800 + 2 * i)); done
      echo "$3"
      [ -n "${4:-}" ] && echo "PROTOCOL ON"
      printf 'G\nWAIT 600 ;s\n'
      [ -n "${4:-}" ] && echo "PROTOCOL OFF"
      printf 'DB &Counter\nEXIT\n'
    } >"$1"
  }
  # calls FILE: the server calls of the session's protocol display (each ends with its result), and those of
  # memory and of the breakpoint table.
  calls() {
    "$station/prog/tervala" -C "$1" >"$1.out" 2>&1 || fail "tervala -C $1 failed: $(tail -5 "$1.out")"
    grep -q '^1000: ' "$1.out" || fail "$1 did not stop: $(tail -5 "$1.out")"
    sed -n '/^!PROTOCOL ON$/,/^!PROTOCOL OFF$/p' "$1.out" >"$1.protocol"
    echo "$(grep -o ' => ' "$1.protocol" | wc -l) $(grep -oE 'GetTargetMemory|SetTargetMemory|SetBreakpointTable' "$1.protocol" | wc -l)"
  }
  for kind in SOLVO FENNICKA; do
    port=$simport
    [ "$kind" = FENNICKA ] && port=$simportA
    for points in 1 40; do
      for judge in counted judged; do
        if [ "$judge" = counted ]; then
          many="BS Wait P E;cur=$HITS inter=$HITS;" one="BS Wait P E;cur=1 inter=1;" count=$HITS
        else
          many='BS Wait P E;cond="Counter == 1" E;' one='BS Wait P E;cond="Counter == 0" E;' count=101
        fi
        hits many.cmd "$points" "$many"
        hits one.cmd "$points" "$one"
        hits manyp.cmd "$points" "$many" protocol
        hits onep.cmd "$points" "$one" protocol
        read -r allMany memMany <<<"$(COMDEV=127.0.0.1:$port calls manyp.cmd)"
        read -r allOne memOne <<<"$(COMDEV=127.0.0.1:$port calls onep.cmd)"
        line=$(rounds "hits" "env COMDEV=127.0.0.1:$port $station/prog/tervala -C many.cmd" \
          "env COMDEV=127.0.0.1:$port $station/prog/tervala -C one.cmd" | awk '{ print $1 - $2, $1 }' |
          sort -n | sed -n "$(((ROUNDS + 1) / 2))p")
        read -r net _ <<<"$line"
        notes+=("$(awk -v k="$kind" -v p="$points" -v j="$judge" -v n="$count" -v t="$net" -v a="$((allMany - allOne))" -v m="$((memMany - memOne))" 'BEGIN {
          printf "%s, %d breakpoint%s, hits %s: %.1f server calls a hit (%.1f of memory and the breakpoint table), %.2f ms a hit", k, p, (p > 1 ? "s" : ""), (j == "counted" ? "counted by the target" : "judged by the debugger"), a / (n - 1), m / (n - 1), t * 1000 / (n - 1) }')")
      done
    done
  done
fi

# ---- Report ----

echo
echo "$(nproc) processors; hyperfine medians of $RUNS runs after $WARMUP warm-up runs, the middle of $ROUNDS rounds;"
echo "ratio = peer / ours (above 1: ours is faster)"
printf '%-52s %9s %9s %7s\n' "work" "ours ms" "peer ms" "ratio"
for r in "${results[@]}"; do echo "$r"; done
for n in "${notes[@]}"; do echo "$n"; done
