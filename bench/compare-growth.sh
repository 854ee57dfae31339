#!/usr/bin/env bash
# How the cost of the build tools grows with the work, beside the independent tools for the same processors,
# at n, 4n, 16n, 64n (and 256n): the linker leaving out the debug information of many dropped sections (against
# the same link with -S, and GNU ld --gc-sections on GNU as's object), macro calls past 99,999 (acorla against
# GNU as, apindar against sdas6808), parameter files of many segments (against GNU ld with as many MEMORY
# regions), up to more names than the parameter file holds, where the link ends at its fatal L1051; the
# linker placing up to 256,000 sections of one instruction (with and without the debug information, against
# GNU ld on GNU as's object), acorla reading up to 256,000 INCLUDE lines (against GNU as's .include), and the
# linker taking up to 4,000 objects from an archive (against GNU ld on the same archive of GNU as's objects).
# A benchmark, never a test.
#
#   bench/compare-growth.sh [build folder]      # default: build/ beside this folder
#
# Installs the peers (Debian binutils-m68hc1x, sdcc) when they are missing (as root). Each figure is the
# median processor time (user and system) of RUNS runs of the whole process, which the load of a shared
# machine moves less than the elapsed time; "growth" is the time over the time of the row before it (4 where
# the cost grows as the work, 16 where it grows with its square).
#
# Environment: RUNS (default 5), WORKS (the works to run, default "dropped macros segments sections includes
# libraries"), DROPPED (default "1000 4000 16000 64000"), CALLS (default "25000 100000 400000"), SEGMENTS
# (default "2000 8000 32000"), TOO_MANY (default "100000 200000"), SECTIONS (default
# "1000 4000 16000 64000 256000"), INCLUDES (default "1000 4000 16000 64000 256000"), MEMBERS (default
# "250 1000 4000": at 10 bytes a member, 4,000 members fill most of the 48 KB a 16-bit JSR reaches); MAPS=1 adds
# to the sections and archives the links that write a map on both sides (ours MAPFILE ALL, GNU ld -Map), with
# and without debug information, and links the archive without debug information too (ours -S, GNU ld on an
# archive of objects without --gdwarf2 beside one with it); COUNT=1 adds to those rows the instructions of both
# sides (valgrind, millions), which the load of a shared machine does not move.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bin=$(cd "$build/bin" && pwd)
RUNS=${RUNS:-5}
DROPPED=${DROPPED:-1000 4000 16000 64000}
CALLS=${CALLS:-25000 100000 400000}
SEGMENTS=${SEGMENTS:-2000 8000 32000}
TOO_MANY=${TOO_MANY:-100000 200000}
WORKS=${WORKS:-dropped macros segments sections includes libraries}
SECTIONS=${SECTIONS:-1000 4000 16000 64000 256000}
INCLUDES=${INCLUDES:-1000 4000 16000 64000 256000}
MEMBERS=${MEMBERS:-250 1000 4000}
MAPS=${MAPS:-0}
COUNT=${COUNT:-0}

for tool in acorla apindar linker; do
  [ -x "$bin/$tool" ] || { echo "compare-growth: $bin/$tool is missing; build first" >&2; exit 1; }
done

missing=()
command -v python3 >/dev/null || missing+=(python3)
command -v m68hc11-as >/dev/null && command -v m68hc11-ld >/dev/null || missing+=(binutils-m68hc1x)
command -v sdas6808 >/dev/null || missing+=(sdcc)
[ "$COUNT" != 1 ] || command -v valgrind >/dev/null || missing+=(valgrind)
# shellcheck source=bench/peers.sh
. "$here/bench/peers.sh"
install_missing compare-growth "${missing[@]}"

start_work compare-growth

# cpu STATUS COMMAND...: the median processor time in ms of RUNS runs of the command (its output dropped),
# as the system accounts it to the process (in microseconds: the clock ticks of the shell's `times` are too
# coarse for the shorter runs); each run must end with STATUS (any: whatever it ends with).
cat >"$work/cpu.py" <<'PYTHON'
import os, sys
runs, status, argv = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
times = []
for _ in range(runs):
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, code, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(code)
    if status != "any" and code != int(status):
        sys.exit(" ".join(argv) + ": status " + str(code))
    times.append(1000 * (usage.ru_utime + usage.ru_stime))
times.sort()
print("%.1f" % times[len(times) // 2])
PYTHON
cpu() { python3 "$work/cpu.py" "$RUNS" "$@" || fail "a timed command failed: ${*:2}"; }

rows=()
# row WORK N OURS PEER [PREVIOUS]: a line of the table; PREVIOUS is our time of the row before (for growth).
row() {
  rows+=("$(awk -v w="$1" -v n="$2" -v o="$3" -v p="$4" -v b="${5:-}" 'BEGIN {
    ratio = (p == "" || o == 0) ? "" : sprintf("%.2f", p / o)
    growth = (b == "" || b == 0) ? "" : sprintf("%.1f", o / b)
    printf "%-50s %8s %9s %9s %7s %7s", w, n, o, (p == "" ? "-" : p), (ratio == "" ? "-" : ratio), (growth == "" ? "-" : growth)
  }')")
}

# want WORK: whether WORKS names the work.
want() { [[ " $WORKS " == *" $1 "* ]]; }

# label N: the number with thousands separated ("64,000").
label() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

# timed_link PRM PEER...: sets ours and stripped, the processor times of the link of PRM with its debug
# information and without (-S), and peer, that of the peer's command.
timed_link() {
  local prm=$1
  shift
  ours=$(cpu 0 "$bin/linker" "$prm")
  stripped=$(cpu 0 "$bin/linker" -S "$prm")
  peer=$(cpu 0 "$@")
}

# ways N NOMAP_PRM OBJECTS DEBUG_OBJECTS GNU_ARGS...: with MAPS=1, the rows of the four ways of one link (no
# map or a map on both sides, with or without debug information), the map's parameter file made from NOMAP_PRM.
ways() {
  [ "$MAPS" = 1 ] || return 0
  local n=$1 prm=$2 objects=$3 debugObjects=$4
  shift 4
  sed 's/^MAPFILE NONE$/MAPFILE ALL/' "$prm" >map.prm
  local way ours peer
  for way in "nomap:no map, debug information:$prm::$debugObjects" "nomap:no map, neither with debug information:$prm:-S:$objects" \
    "map:both with a map, debug information:map.prm::$debugObjects" "map:both with a map, no debug information:map.prm:-S:$objects"; do
    IFS=: read -r kind label wayPrm strip wayObjects <<<"$way"
    local stripArgs objectList mapArgs=()
    read -ra stripArgs <<<"$strip"
    read -ra objectList <<<"$wayObjects"
    [ "$kind" = map ] && mapArgs=(-Map gnu.map)
    local ourCommand=("$bin/linker" "${stripArgs[@]}" "$wayPrm")
    local peerCommand=(m68hc11-ld "$@" "${mapArgs[@]}" -o gnu.elf "${objectList[@]}")
    ours=$(cpu 0 "${ourCommand[@]}")
    peer=$(cpu 0 "${peerCommand[@]}")
    row "  $label" "$n" "$ours" "$peer"
    if [ "$COUNT" = 1 ]; then
      ours=$(instructions "${ourCommand[@]}")
      peer=$(instructions "${peerCommand[@]}")
      row "    the same, instructions (millions)" "$n" "$ours" "$peer"
    fi
  done
}

# instructions COMMAND...: the instructions of one run of the command in millions (valgrind).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { printf "%.2f", $4 / 1e6 }'
}

run_ok() {
  local what=$1
  shift
  "$@" >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "$what: $* failed"; }
}

# ---- The linker leaving out the debug information of dropped sections ----
if want dropped; then
  # N sections of one word each with a label, none of them reached from _Startup: smart linking drops them all,
  # and with them their debug entries.
  mkdir -p "$work/dropped"
  cd "$work/dropped"
  cat >drop.prm <<'EOF'
LINK drop.abs
NAMES drop.o END
SEGMENTS
  ROM = READ_ONLY 0x4000 TO 0xFFEF;
  RAM = READ_WRITE 0x0100 TO 0x3FFF;
END
PLACEMENT
  DEFAULT_ROM INTO ROM;
  DEFAULT_RAM INTO RAM;
END
STACKSIZE 0x100
VECTOR 0 _Startup
MAPFILE NONE
EOF
  printf 'MEMORY { rom (rx) : ORIGIN = 0x4000, LENGTH = 0xBFF0 }\nSECTIONS { .text : { *(.text) *(S*) } > rom }\nENTRY(_Startup)\n' >gnu.ld
  previous="" previousStripped=""
  for n in $DROPPED; do
    awk -v n="$n" -v style=ours 'BEGIN {
      print "  XDEF _Startup"; print "Code: SECTION"; print "_Startup: BRA _Startup"
      for (i = 0; i < n; i++) { print "S" i ": SECTION"; print "W" i ": DC.W " i } }' >drop.asm
    awk -v n="$n" 'BEGIN {
      print "\t.globl _Startup"; print "\t.text"; print "_Startup:\tbra _Startup"
      for (i = 0; i < n; i++) { print "\t.section S" i ",\"a\""; print "W" i ":\t.word " i } }' >drop.s
    run_ok "acorla, $n sections" "$bin/acorla" -F2 drop.asm
    run_ok "GNU as, $n sections" m68hc11-as -m68hc12 --gdwarf2 -o drop.gas.o drop.s
    run_ok "linker, $n dropped sections" "$bin/linker" drop.prm
    run_ok "GNU ld, $n dropped sections" m68hc11-ld -m m68hc12elf --gc-sections -T gnu.ld -o gnu.elf drop.gas.o
    # Both keep the two bytes of _Startup alone (ours also the reset vector's two).
    [ "$(awk '/^S1/ { n += index("0123456789ABCDEF", substr($0, 3, 1)) * 16 + index("0123456789ABCDEF", substr($0, 4, 1)) - 17 - 3 }
              END { print n }' drop.SX)" = 4 ] ||
      fail "the linker kept more than _Startup of $n sections"
    m68hc11-objcopy -O binary -j .text gnu.elf gnu.bin
    [ "$(stat -c %s gnu.bin)" = 2 ] || fail "GNU ld kept more than _Startup of $n sections"
    label=$(label "$n")
    timed_link drop.prm m68hc11-ld -m m68hc12elf --gc-sections -T gnu.ld -o gnu.elf drop.gas.o
    row "linker, $label dropped sections, debug information" "$n" "$ours" "$peer" "$previous"
    row "  the same with -S (ratio: with debug / -S)" "$n" "$stripped" "$ours" "$previousStripped"
    previous=$ours previousStripped=$stripped
  done
fi

# ---- Macro calls ----
if want macros; then
  mkdir -p "$work/macros"
  cd "$work/macros"
  # calls STYLE N OUT: N calls of a macro of three instructions (no \@ label) of 7 bytes (the Pindar's: 6), a new
  # section every 4,000 calls (a section holds at most 32 KB); STYLE ours or gas (the Corla's instructions for
  # acorla and GNU as), pours or sdas (the Pindar's for apindar and sdas6808).
  calls() {
    awk -v style="$1" -v n="$2" 'BEGIN {
      if (style == "ours") print "M1 MACRO\n LDAA #\\1\n STAA \\2,X\n ADDD #\\1\n ENDM"
      else if (style == "gas") print "\t.macro M1 a,b\n\tldaa #\\a\n\tstaa \\b,x\n\taddd #\\a\n\t.endm"
      else if (style == "pours") print "M1 MACRO\n LDA #\\1\n STA \\2,X\n ADD #\\1\n ENDM"
      else print "\t.macro M1 a,b\n\tlda #a\n\tsta b,x\n\tadd #a\n\t.endm"
      for (i = 0; i < n; i++) {
        if (i % 4000 == 0) {
          if (style == "ours" || style == "pours") print "CODE" i / 4000 ": SECTION"
          else if (style == "gas") print "\t.section CODE" i / 4000 ",\"ax\""
          else print "\t.area CODE" i / 4000 " (REL,CON)"
        }
        print (style ~ /ours/ ? " " : "\t") "M1 " i % 256 "," (i % 15 + 1)
      }
    }' >"$3"
  }
  previous="" previousPindar=""
  for n in $CALLS; do
    calls ours "$n" m.asm
    calls gas "$n" m.s
    calls pours "$n" p.asm
    calls sdas "$n" p.s
    run_ok "acorla, $n macro calls" "$bin/acorla" -F2 m.asm
    grep -q "Code Size: $((7 * n))\$" "$work/run.log" || fail "acorla made other than $((7 * n)) bytes of $n calls"
    run_ok "GNU as, $n macro calls" m68hc11-as -m68hc12 -o m.gas.o m.s
    run_ok "apindar, $n macro calls" "$bin/apindar" -F2 p.asm
    grep -q "Code Size: $((6 * n))\$" "$work/run.log" || fail "apindar made other than $((6 * n)) bytes of $n calls"
    run_ok "sdas6808, $n macro calls" sdas6808 -o p.s
    label=$(label "$n")
    ours=$(cpu 0 "$bin/acorla" -F2 m.asm)
    peer=$(cpu 0 m68hc11-as -m68hc12 -o m.gas.o m.s)
    row "acorla -F2, $label macro calls, against GNU as" "$n" "$ours" "$peer" "$previous"
    previous=$ours
    ours=$(cpu 0 "$bin/apindar" -F2 p.asm)
    peer=$(cpu 0 sdas6808 -o p.s)
    row "apindar -F2, $label macro calls, against sdas6808" "$n" "$ours" "$peer" "$previousPindar"
    previousPindar=$ours
  done
fi

# ---- Segments ----
if want segments; then
  mkdir -p "$work/segments"
  cd "$work/segments"
  printf '  XDEF _Startup\nCode: SECTION\n_Startup: BRA _Startup\n' >a.asm
  printf '\t.globl _Startup\n\t.text\n_Startup:\tbra _Startup\n' >a.s
  run_ok "acorla" "$bin/acorla" -F2 a.asm
  run_ok "GNU as" m68hc11-as -m68hc12 -o a.gas.o a.s
  # segments N: N segments of one byte besides ROM and RAM (in the parameter file and in GNU ld's MEMORY).
  segments() {
    awk -v n="$1" 'BEGIN {
      print "LINK s.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;"
      for (i = 0; i < n; i++) printf "  S%d = READ_ONLY %d SIZE 1;\n", i, 16384 + i % 32768
      print "END\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nVECTOR 0 _Startup\nMAPFILE NONE"
    }' >s.prm
    awk -v n="$1" 'BEGIN {
      printf "MEMORY {\n  rom (rx) : ORIGIN = 0xC000, LENGTH = 0x1000\n"
      for (i = 0; i < n; i++) printf "  s%d (r) : ORIGIN = %d, LENGTH = 1\n", i, 16384 + i % 32768
      print "}\nSECTIONS { .text : { *(.text) } > rom }\nENTRY(_Startup)"
    }' >s.ld
  }
  previous=""
  for n in $SEGMENTS; do
    segments "$n"
    run_ok "linker, $n segments" "$bin/linker" s.prm
    run_ok "GNU ld, $n regions" m68hc11-ld -m m68hc12elf -T s.ld -o s.elf a.gas.o
    label=$(label "$n")
    ours=$(cpu 0 "$bin/linker" s.prm)
    peer=$(cpu 0 m68hc11-ld -m m68hc12elf -T s.ld -o s.elf a.gas.o)
    row "linker, $label segments, against GNU ld's regions" "$n" "$ours" "$peer" "$previous"
    previous=$ours
  done
  # More names than the parameter file holds: the link ends at L1051, whatever follows.
  previous=""
  for n in $TOO_MANY; do
    segments "$n"
    "$bin/linker" s.prm >"$work/run.log" 2>&1 && fail "the linker took $n segments"
    grep -q "FATAL L1051" "$work/run.log" || fail "the linker did not end $n segments with L1051"
    label=$(label "$n")
    ours=$(cpu 1 "$bin/linker" s.prm)
    row "linker, $label segments: FATAL L1051" "$n" "$ours" "" "$previous"
    previous=$ours
  done
fi

# ---- Many sections ----
# COUNT sections of one NOP each, _Startup at the start of the first, every one kept (ENTRIES *): the link
# of acorla's object (-Mb: the banked model, the sections past 64 KB from 0x10000) with and without the debug
# information (-S), against GNU ld on GNU as's object, without and with (--gdwarf2) its debug information;
# both must place every NOP.
if want sections; then
  mkdir -p "$work/sections"
  cd "$work/sections"
  {
    printf 'LINK many.abs\nNAMES many.o END\nSEGMENTS\n  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n'
    printf '  ROM2 = READ_ONLY 0x10000 TO 0x7FFFF;\n  RAM = READ_WRITE 0x0100 TO 0x3FFF;\nEND\n'
    printf 'PLACEMENT\n  DEFAULT_ROM INTO ROM, ROM2;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x100\n'
    printf 'VECTOR 0 _Startup\nENTRIES * END\nMAPFILE NONE\n'
  } >many.prm
  printf 'MEMORY { rom (rx) : ORIGIN = 0x4000, LENGTH = 0x7C000 }\n%s\nENTRY(_Startup)\n' \
    'SECTIONS { .text : { *(CODE*) } > rom }' >gnu.ld
  previous="" previousStripped=""
  for n in $SECTIONS; do
    awk -v n="$n" 'BEGIN { print "  XDEF _Startup"
      for (i = 0; i < n; i++) { print "CODE" i ": SECTION"; if (i == 0) print "_Startup:"; print " NOP" } }' >many.asm
    awk -v n="$n" 'BEGIN { print "\t.globl _Startup"
      for (i = 0; i < n; i++) { print "\t.section CODE" i ",\"ax\""; if (i == 0) print "_Startup:"; print "\tnop" } }' >many.s
    run_ok "acorla, $n sections" "$bin/acorla" -F2 -Mb many.asm
    run_ok "GNU as, $n sections" m68hc11-as -m68hc12 -o many.gas.o many.s
    run_ok "GNU as --gdwarf2, $n sections" m68hc11-as -m68hc12 --gdwarf2 -o many.gasg.o many.s
    run_ok "linker, $n sections" "$bin/linker" many.prm
    run_ok "GNU ld, $n sections" m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf many.gas.o
    m68hc11-objcopy -O binary -j .text gnu.elf gnu.bin
    m68hc11-objcopy -I srec -O binary many.SX ours.bin
    for image in ours.bin gnu.bin; do
      [ "$(od -An -v -tx1 "$image" | tr -s ' ' '\n' | grep -c '^a7$')" = "$n" ] || fail "$image lacks NOPs of $n sections"
    done
    timed_link many.prm m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf many.gas.o
    # GNU as writes debug information only when asked: the peer also links the object that carries it.
    peerDebug=$(cpu 0 m68hc11-ld -m m68hc12elf -T gnu.ld -o gnug.elf many.gasg.o)
    row "linker, $(label "$n") sections, debug information" "$n" "$ours" "$peer" "$previous"
    row "  the same with -S" "$n" "$stripped" "$peer" "$previousStripped"
    row "  with debug information, GNU as --gdwarf2" "$n" "$ours" "$peerDebug"
    ways "$n" many.prm many.gas.o many.gasg.o -m m68hc12elf -T gnu.ld
    previous=$ours previousStripped=$stripped
  done
fi

# ---- INCLUDE ----
# COUNT lines that each include a file of one instruction, a new section every 16,000 (a section holds at most
# 32 KB), against GNU as's .include of the same; both must make COUNT bytes of code.
if want includes; then
  mkdir -p "$work/includes"
  cd "$work/includes"
  printf ' NOP\n' >one.inc
  printf '\tnop\n' >one.s.inc
  previous=""
  for n in $INCLUDES; do
    awk -v n="$n" 'BEGIN {
      for (i = 0; i < n; i++) { if (i % 16000 == 0) print "CODE" i / 16000 ": SECTION"; print " INCLUDE \"one.inc\"" } }' >inc.asm
    awk -v n="$n" 'BEGIN {
      for (i = 0; i < n; i++) {
        if (i % 16000 == 0) print "\t.section CODE" i / 16000 ",\"ax\""
        print "\t.include \"one.s.inc\""
      } }' >inc.s
    run_ok "acorla, $n includes" "$bin/acorla" -F2 inc.asm
    grep -q "Code Size: $n\$" "$work/run.log" || fail "acorla made other than $n bytes of $n includes"
    run_ok "GNU as, $n includes" m68hc11-as -m68hc12 -o inc.gas.o inc.s
    [ "$(m68hc11-objdump -h inc.gas.o | awk '$2 ~ /^CODE/ { print "16#" $3 }' | paste -sd+ | bash -c 'echo $(($(cat)))')" = "$n" ] ||
      fail "GNU as made other than $n bytes of $n includes"
    ours=$(cpu 0 "$bin/acorla" -F2 inc.asm)
    peer=$(cpu 0 m68hc11-as -m68hc12 -o inc.gas.o inc.s)
    row "acorla -F2, $(label "$n") INCLUDE lines, against GNU as" "$n" "$ours" "$peer" "$previous"
    previous=$ours
  done
fi

# ---- Libraries ----
# An archive of COUNT objects, each a function that clears a variable of its own and calls the functions of
# the objects 2i+1 and 2i+2 (a tree: a chain of calls deeper than 2,048 ends the marking at L1921; a call past
# the last object goes back to _Startup), all pulled into the link by _Startup's call of the first: our
# archive of acorla's objects against GNU ld on the same archive of GNU as's (both made by m68hc11-ar); both
# must make the same code.
if want libraries; then
  mkdir -p "$work/libraries"
  cd "$work/libraries"
  printf '  XDEF _Startup\n  XREF f0\nCode: SECTION\n_Startup: JSR f0\n BRA _Startup\n' >main.asm
  printf '\t.globl _Startup\n\t.sect .text\n_Startup:\tjsr f0\n\tbra _Startup\n' >main.s
  run_ok "acorla, main" "$bin/acorla" -F2 main.asm
  run_ok "GNU as, main" m68hc11-as -m68hc12 -o main.gas.o main.s
  printf 'MEMORY { rom (rx) : ORIGIN = 0x4000, LENGTH = 0xBFF0\n         ram (rw) : ORIGIN = 0x0100, LENGTH = 0x3F00 }\n%s\n%s\nENTRY(_Startup)\n' \
    'SECTIONS { .text : { *(.text) } > rom' '           .bss : { *(.bss) } > ram }' >gnu.ld
  printf 'LINK lib.abs\nNAMES main.o lib.a END\nSEGMENTS\n  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n%s\n' \
    '  RAM = READ_WRITE 0x0100 TO 0x3FFF;' >lib.prm
  printf 'END\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x100\n' >>lib.prm
  printf 'VECTOR 0 _Startup\nMAPFILE NONE\n' >>lib.prm
  previous=""
  for n in $MEMBERS; do
    rm -rf members && mkdir members
    awk -v n="$n" 'BEGIN {
      for (i = 0; i < n; i++) {
        a = 2 * i + 1 < n ? "f" (2 * i + 1) : "_Startup"; b = 2 * i + 2 < n ? "f" (2 * i + 2) : "_Startup"
        f = "members/m" i ".asm"; g = "members/m" i ".s"; xref = a == b ? a : a ", " b
        printf "  XDEF f%d, v%d\n  XREF %s\nCode: SECTION\nf%d: CLR v%d\n JSR %s\n JSR %s\n RTS\nVars: SECTION\nv%d: DS.B 1\n",
          i, i, xref, i, i, a, b, i > f
        printf "\t.globl f%d, v%d\n\t.sect .text\nf%d:\tclr v%d\n\tjsr %s\n\tjsr %s\n\trts\n\t.sect .bss\nv%d:\t.skip 1\n",
          i, i, i, i, a, b, i > g
        close(f); close(g)
      } }'
    seq 0 $((n - 1)) | sed 's/^/m/' >members/names
    (cd members && sed 's/$/.asm/' names | xargs "$bin/acorla" -F2 >"$work/run.log" 2>&1) || fail "acorla, $n members"
    (cd members && xargs -P 4 -I{} m68hc11-as -m68hc12 -o {}.gas.o {}.s <names) || fail "GNU as, $n members"
    rm -f lib.a gnu.a
    (cd members && sed 's/$/.o/' names | xargs m68hc11-ar q ../lib.a && sed 's/$/.gas.o/' names | xargs m68hc11-ar q ../gnu.a) ||
      fail "m68hc11-ar, $n members"
    run_ok "linker, $n members" "$bin/linker" lib.prm
    run_ok "GNU ld, $n members" m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf main.gas.o gnu.a
    m68hc11-objcopy -O binary -j .text gnu.elf gnu.bin
    m68hc11-objcopy -I srec -O binary lib.SX ours.bin
    [ "$(stat -c %s gnu.bin)" = $((5 + 10 * n)) ] || fail "GNU ld left members of $n out"
    cmp -s -n "$(stat -c %s gnu.bin)" ours.bin gnu.bin || fail "the linker and GNU ld differ on $n members"
    ours=$(cpu 0 "$bin/linker" lib.prm)
    peer=$(cpu 0 m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf main.gas.o gnu.a)
    row "linker, $(label "$n") archive members, against GNU ld" "$n" "$ours" "$peer" "$previous"
    if [ "$MAPS" = 1 ]; then
      (cd members && xargs -P 4 -I{} m68hc11-as -m68hc12 --gdwarf2 -o {}.gasg.o {}.s <names && rm -f ../gnug.a &&
        sed 's/$/.gasg.o/' names | xargs m68hc11-ar q ../gnug.a) >"$work/run.log" 2>&1 || fail "GNU as --gdwarf2, $n members"
      [ -f main.gasg.o ] || run_ok "GNU as --gdwarf2, main" m68hc11-as -m68hc12 --gdwarf2 -o main.gasg.o main.s
      ways "$n" lib.prm "main.gas.o gnu.a" "main.gasg.o gnug.a" -m m68hc12elf -T gnu.ld
    fi
    previous=$ours
  done
fi
echo
echo "$(nproc) processors; processor time (user + system) in ms, the median of $RUNS runs; ratio = peer / ours"
echo "(above 1: ours is faster); growth = ours / ours of the row before"
printf '%-50s %8s %9s %9s %7s %7s\n' "work" "n" "ours ms" "peer ms" "ratio" "growth"
for r in "${rows[@]}"; do echo "$r"; done
