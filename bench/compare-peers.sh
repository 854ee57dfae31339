#!/usr/bin/env bash
# The build tools against independent tools for the same processors, on the same work, in one run: acorla
# against GNU as for the Corla family (m68hc11-as -m68hc12), apindar and asabik against sdas6808, the linker
# against GNU ld (m68hc11-ld). A benchmark, never a test.
#
#   bench/compare-peers.sh [build folder]      # default: build/ beside this folder
#
# Installs hyperfine and the peers (Debian hyperfine, binutils-m68hc1x, sdcc) when they are missing (as
# root), generates the same programs in both syntaxes in a temporary folder (plain instructions of common
# addressing modes; a program of every Corla addressing mode: the index forms with 5-, 9- and 16-bit offsets,
# increments and decrements, accumulator offsets, [n,r] and [D,r], moves, bit instructions, CALL, loop
# primitives, short and long branches, the second opcode page; labels and branches, macros; 200 and 1,000
# objects with 20,000 symbols for the linker), checks that both sides assemble or link without errors to
# the same code bytes, and prints for each work the medians and the ratio peer time / our time (above 1:
# ours is faster), then the peak memory of acorla and GNU as on the plain program (by GNU time, when
# /usr/bin/time is installed).
#
# The large Corla works and the start-ups are also timed in alternating pairs (ours, then the peer, the
# order swapped every pair): each of ROUNDS runs of PAIRS pairs gives the median of the pairs' ratios, so
# that a machine whose speed changes from second to second slows both sides of a pair alike. With COUNT=1
# the instructions of each side are counted as well (valgrind), a figure the machine's load does not move.
#
# The Corla programs are checked whole (the code sections of both objects; the absolute file's S-records
# against the same sections). sdas6808 writes its own object format, so each Pindar program is checked by
# assembling a smaller one of the same generator (it must fit the 64 KB address space) absolutely on both
# sides, through sdld6808 to Intel hex against the S-record twin.
#
# Many sections of one instruction each (SECTIONS, default "20000 60000"): acorla against GNU as, apindar
# against sdas6808 (its areas), the linker on acorla's object against GNU ld on GNU as's; each side must place
# every section. sdas6808 takes time that grows with the square of its areas: those rows take MANY_RUNS runs
# (default 3) of one round.
#
# Environment: LINES (source lines of the large programs, default 200000), RUNS (timed runs of each
# command in a round, default 10), WARMUP (default 2), ROUNDS (default 3), PAIRS (alternating pairs of a run,
# default 21), COUNT (1: count instructions too), SECTIONS, MANY_RUNS.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bin=$(cd "$build/bin" && pwd)
LINES=${LINES:-200000}
RUNS=${RUNS:-10}
WARMUP=${WARMUP:-2}
ROUNDS=${ROUNDS:-3}
PAIRS=${PAIRS:-21}
COUNT=${COUNT:-0}
SECTIONS=${SECTIONS:-20000 60000}
MANY_RUNS=${MANY_RUNS:-3}
CHECK_LINES=12000 # a Pindar program of this size fits one absolute section
MODES_CHECK_LINES=10000 # a program of every Corla addressing mode this long ends below $8000 from $1000

for tool in acorla apindar asabik linker; do
  [ -x "$bin/$tool" ] || { echo "compare-peers: $bin/$tool is missing; build first" >&2; exit 1; }
done

# ---- The peers ----

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
perl -MTime::HiRes -e 1 2>/dev/null || missing+=(perl)
command -v m68hc11-as >/dev/null && command -v m68hc11-ld >/dev/null || missing+=(binutils-m68hc1x)
command -v sdas6808 >/dev/null && command -v sdld6808 >/dev/null || missing+=(sdcc)
# shellcheck source=bench/peers.sh
. "$here/bench/peers.sh"
install_missing compare-peers "${missing[@]}"

start_work compare-peers

# ---- Program generators ----

# gen STYLE BLOCK LINES PER OUT: copies of one block of lines (BLOCK, "|" between lines, "%" the block's
# number, "@" the number modulo 16 plus 1, "&" the number modulo 256) until OUT holds LINES lines; a new
# section every PER blocks. STYLE is ours (SECTION), gas (.section) or sdas (.area).
gen() {
  awk -v style="$1" -v block="$2" -v lines="$3" -v per="$4" '
    function head(k) {
      if (style == "ours") print "CODE" k ": SECTION"
      else if (style == "gas") print "\t.section CODE" k ",\"ax\""
      else print "\t.area CODE" k " (REL,CON)"
    }
    BEGIN {
      n = split(block, row, "|")
      written = 0
      for (b = 0; written < lines; ++b) {
        if (b % per == 0) { head(int(b / per)); ++written }
        for (i = 1; i <= n; ++i) {
          line = row[i]
          gsub(/%/, b, line); gsub(/@/, b % 16 + 1, line); gsub(/&/, b % 256, line)
          print line
        }
        written += n
      }
    }' >"$5"
}

# Prepended to a generated program (macro definitions).
prepend() {
  local file=$1 text=$2
  { printf '%s' "$text"; cat "$file"; } >"$file.tmp" && mv "$file.tmp" "$file"
}

# The code sections CODE0, CODE1, ... of an ELF object as one hexadecimal text, in section order.
code_hex() {
  m68hc11-objdump -s "$1" | awk '
    /^Contents of section / { inside = ($4 ~ /^CODE[0-9]+:$/); next }
    inside && /^ [0-9a-f]+ / { sub(/^ [0-9a-f]+ /, ""); hex = substr($0, 1, 35); gsub(/ /, "", hex); printf "%s", hex }'
}

# The bytes of a hex or S-record file from its lowest address, as hexadecimal text.
image_hex() {
  m68hc11-objcopy -I "$1" -O binary "$2" "$2.bin"
  od -An -v -tx1 "$2.bin" | tr -d ' \n'
}

# Ours made absolute: every "CODEk: SECTION" of an assembled -F2 program becomes an ORG at the address
# where the sections before it end (their sizes from the object), from $1000 on. A block of code may not run
# across the end of a 64 KB page: a section that would starts on the next page, and OUT.gaps lists each such
# gap as "<bytes of code before it> <its size>" (for the comparison of the image with the peer's code).
absolute_from() {
  local source=$1 object=$2 out=$3
  m68hc11-objdump -h "$object" | awk '$2 ~ /^CODE[0-9]+$/ { print substr($2, 5), $3 }' >"$out.sizes"
  awk -v sizes="$out.sizes" '
    function hex(text,   i, n) {
      n = 0
      for (i = 1; i <= length(text); ++i) n = n * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
      return n
    }
    BEGIN {
      address = 4096; code = 0
      while ((getline line < sizes) > 0) { split(line, f, " "); size[f[1]] = hex(f[2]) }
    }
    /^CODE[0-9]+: SECTION$/ {
      k = substr($1, 5) + 0
      page = (int(address / 65536) + 1) * 65536
      if (address + size[k] > page) { print code, page - address > gaps; address = page }
      printf " ORG $%X\n", address; address += size[k]; code += size[k]; next
    }
    { print }' gaps="$out.gaps" "$source" >"$out"
  touch "$out.gaps"
}

# The hexadecimal text of code on the standard input with the zero bytes of the gaps that absolute_from
# left (its .gaps file).
with_gaps() {
  awk -v gaps="$1" '
    { hex = hex $0 }
    END {
      while ((getline line < gaps) > 0) {
        split(line, g, " ")
        printf "%s", substr(hex, done * 2 + 1, (g[1] - done) * 2)
        for (i = 0; i < g[2]; ++i) printf "00"
        done = g[1]
      }
      printf "%s", substr(hex, done * 2 + 1)
    }'
}

# ---- Timing ----

results=()
# bench NAME OURS PEER: ROUNDS rounds of hyperfine on both commands; each round's ratio is the peer's median
# over ours, and the row shows the medians and the ratio of the middle round (by ratio), so that a drift of
# the machine's speed during the run moves both sides alike.
bench() {
  local name=$1 ours=$2 peer=$3 rows=()
  for ((round = 0; round < ROUNDS; round++)); do
    hyperfine -N --warmup "$WARMUP" --runs "$RUNS" --export-json "$work/t.json" "$ours" "$peer" >/dev/null 2>&1 ||
      fail "$name: a timed command failed"
    rows+=("$(grep -o '"median": *[0-9.e+-]*' "$work/t.json" | awk '{ print $2 }' | paste -sd ' ')")
  done
  results+=("$(printf '%s\n' "${rows[@]}" | awk -v n="$name" '
    { ours[NR] = $1; peer[NR] = $2; ratio[NR] = $2 / $1; order[NR] = NR }
    END {
      for (i = 1; i <= NR; ++i) for (j = i + 1; j <= NR; ++j)
        if (ratio[order[j]] < ratio[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
      m = order[int((NR + 1) / 2)]
      printf "%-52s %9.1f %9.1f %7.2f", n, ours[m] * 1000, peer[m] * 1000, ratio[m]
    }')")
}

# The alternating timer: PAIRS single runs of each command in turn (the order swapped every pair), after one
# run of each; prints the median wall times (ms) and the median, lowest and highest ratio B / A of the pairs.
cat >"$work/pairs.pl" <<'PERL'
use strict; use warnings; use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);
my ($pairs, $first, $second) = @ARGV;
sub once {
  my @argv = split ' ', shift;
  my $t0 = clock_gettime(CLOCK_MONOTONIC);
  my $pid = fork() // die "fork: $!\n";
  if ($pid == 0) { open(STDOUT, '>', '/dev/null'); open(STDERR, '>', '/dev/null'); exec @argv; exit 127; }
  waitpid($pid, 0);
  die "failed: @argv\n" if $? != 0;
  return clock_gettime(CLOCK_MONOTONIC) - $t0;
}
sub median { my @s = sort { $a <=> $b } @_; my $n = @s; return $n % 2 ? $s[($n - 1) / 2] : ($s[$n / 2 - 1] + $s[$n / 2]) / 2; }
once($first); once($second);
my (@ta, @tb, @r);
for my $i (1 .. $pairs) {
  my ($x, $y);
  if ($i % 2) { $x = once($first); $y = once($second); } else { $y = once($second); $x = once($first); }
  push @ta, $x; push @tb, $y; push @r, $y / $x;
}
my @sorted = sort { $a <=> $b } @r;
printf "%.2f %.2f %.2f %.2f %.2f\n", 1000 * median(@ta), 1000 * median(@tb), median(@r), $sorted[0], $sorted[-1];
PERL

# count COMMAND...: the instructions the command executes (valgrind), or nothing without valgrind.
count() {
  command -v valgrind >/dev/null || return 0
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/I *refs:/ { gsub(",", "", $NF); printf "%.1f", $NF / 1e6 }'
}

paired=()
# pairs NAME OURS PEER: ROUNDS runs of PAIRS alternating pairs; the row shows the medians of the middle run
# and every run's median ratio, then the instructions of both sides with COUNT=1.
pairs() {
  local name=$1 ours=$2 peer=$3 lines=() i
  for ((i = 0; i < ROUNDS; i++)); do
    lines+=("$(perl "$work/pairs.pl" "$PAIRS" "$ours" "$peer")") || fail "$name: a timed command failed"
  done
  local row
  row=$(printf '%s\n' "${lines[@]}" | awk -v n="$name" '
    { ours[NR] = $1; peer[NR] = $2; ratio[NR] = $3; low[NR] = $4; high[NR] = $5; order[NR] = NR }
    END {
      for (i = 1; i <= NR; ++i) for (j = i + 1; j <= NR; ++j)
        if (ratio[order[j]] < ratio[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
      m = order[int((NR + 1) / 2)]
      runs = ""
      for (i = 1; i <= NR; ++i) runs = runs sprintf("%s%.2f", i > 1 ? " " : "", ratio[i])
      printf "%-44s %8.1f %8.1f  %-16s %.2f-%.2f", n, ours[m], peer[m], runs, low[m], high[m]
    }')
  if [ "$COUNT" = 1 ]; then
    # shellcheck disable=SC2086
    row+="  $(count $ours) / $(count $peer)"
  fi
  paired+=("$row")
}

run_ok() {
  local what=$1
  shift
  "$@" >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "$what: $* failed"; }
}

# ---- Corla against GNU as ----

corla_plain_ours=' LDAA #$12| LDAB $40| LDD $1234| STAA 5,X| LDX 100,Y| STD 1000,SP| LDAA 1,+X| LDAA 2,Y-| LDAA A,SP| LDAA [D,Y]| LDAA [10,X]| BSET $40,#$80| MOVB #1,$1000| MOVW 2,X,4,Y| TFR A,B| EXG D,X| NOP| ANDCC #$FE| ADDD #$1234| STX $2000'
corla_plain_gas=$'\tldaa #0x12|\tldab *0x40|\tldd 0x1234|\tstaa 5,x|\tldx 100,y|\tstd 1000,sp|\tldaa 1,+x|\tldaa 2,y-|\tldaa a,sp|\tldaa [d,y]|\tldaa [10,x]|\tbset *0x40,#0x80|\tmovb #1,0x1000|\tmovw 2,x,4,y|\ttfr a,b|\texg d,x|\tnop|\tandcc #0xFE|\taddd #0x1234|\tstx 0x2000'
corla_branch_ours='L%: BNE L%| LBEQ L%| DBNE X,L%| JMP L%'
corla_branch_gas=$'L%:\tbne L%|\tlbeq L%|\tdbne x,L%|\tjmp L%'
corla_macro_ours=' M1 &,@'
corla_macro_gas=$'\tM1 &,@'
# Every addressing mode of the Corla, one instruction a form, with two labels a block and short, long, loop
# and bit branches back and forth (all PC-relative, so that the same program may also be absolute).
corla_modes_ours=' LDAA #$12| LDAB $40| LDD $1234| STAA 5,X| LDAB -16,Y| LDAA 15,SP| LDAB 3,PC| LDX 100,Y| STD -200,X|'\
' LDY 255,SP| STD 1000,SP| LDAA -5000,X| LDAA 1,+X| LDAB 8,X+| STAA 2,-Y| LDAA 2,Y-| STD 2,SP+|'\
' LDAA A,SP| LDAB B,X| LDX D,Y| LDAA [D,Y]| LDAA [10,X]| JMP [1000,SP]| LEAX 5,Y| LEAS -2,SP|'\
' BSET $40,#$80| BCLR 5,X,#$01| BSET $1234,#$0F| MOVB #1,$1000| MOVW $1000,$2000| MOVW 2,X,4,Y|'\
' MOVB 1,X+,2,Y-| MOVW #$1234,0,SP| TFR A,B| EXG D,X| SEX A,D| NOP| ANDCC #$FE| ADDD #$1234| STX $2000|'\
' CALL $1234,5| CALL 100,Y,2| CALL [2,X]| EMUL| IDIV| MINA 2,X| EMAXD 0,Y| EMACS $20| TBL 2,X| ABA| CBA|'\
' TAB| REV| INC $1000| CLR 5,X| PSHD| PULX|L%: BNE L%| LBEQ F%| DBNE X,L%| IBEQ A,F%| TBNE D,L%|'\
' BRSET $40,#$01,L%| BRCLR 5,X,#$0F,F%| BRA F%| BSR L%|F%: RTS'
corla_modes_gas=$'\tldaa #0x12|\tldab *0x40|\tldd 0x1234|\tstaa 5,x|\tldab -16,y|\tldaa 15,sp|\tldab 3,pc|\tldx 100,y|'\
$'\tstd -200,x|\tldy 255,sp|\tstd 1000,sp|\tldaa -5000,x|\tldaa 1,+x|\tldab 8,x+|\tstaa 2,-y|\tldaa 2,y-|'\
$'\tstd 2,sp+|\tldaa a,sp|\tldab b,x|\tldx d,y|\tldaa [d,y]|\tldaa [10,x]|\tjmp [1000,sp]|\tleax 5,y|'\
$'\tleas -2,sp|\tbset *0x40,#0x80|\tbclr 5,x,#0x01|\tbset 0x1234,#0x0F|\tmovb #1,0x1000|'\
$'\tmovw 0x1000,0x2000|\tmovw 2,x,4,y|\tmovb 1,x+,2,y-|\tmovw #0x1234,0,sp|\ttfr a,b|\texg d,x|\tsex a,d|'\
$'\tnop|\tandcc #0xFE|\taddd #0x1234|\tstx 0x2000|\tcall 0x1234,5|\tcall 100,y,2|\tcall [2,x]|\temul|'\
$'\tidiv|\tmina 2,x|\temaxd 0,y|\temacs 0x20|\ttbl 2,x|\taba|\tcba|\ttab|\trev|\tinc 0x1000|\tclr 5,x|'\
$'\tpshd|\tpulx|L%:\tbne L%|\tlbeq F%|\tdbne x,L%|\tibeq a,F%|\ttbne d,L%|\tbrset *0x40,#0x01,L%|'\
$'\tbrclr 5,x,#0x0F,F%|\tbra F%|\tbsr L%|F%:\trts'

gen ours "$corla_plain_ours" "$LINES" 600 plain.asm
gen gas "$corla_plain_gas" "$LINES" 600 plain.s
gen ours "$corla_branch_ours" "$LINES" 2000 branch.asm
gen gas "$corla_branch_gas" "$LINES" 2000 branch.s
# A macro call makes three instructions: a quarter of the lines are calls.
# 150 blocks of every mode make about 22 KB: a section holds at most 32,760 bytes.
gen ours "$corla_modes_ours" "$LINES" 150 modes.asm
gen gas "$corla_modes_gas" "$LINES" 150 modes.s
gen ours "$corla_macro_ours" "$((LINES / 4))" 4000 macro.asm
gen gas "$corla_macro_gas" "$((LINES / 4))" 4000 macro.s
prepend macro.asm $'M1 MACRO\n LDAA #\\1\n STAA \\2,X\n ADDD #\\1\n ENDM\n'
prepend macro.s $'\t.macro M1 a,b\n\tldaa #\\a\n\tstaa \\b,x\n\taddd #\\a\n\t.endm\n'
printf 'CODE0: SECTION\n NOP\n' >one.asm
printf '\t.section CODE0,"ax"\n\tnop\n' >one.s

for p in plain modes branch macro one; do
  run_ok "acorla $p" "$bin/acorla" -F2 "$p.asm"
  run_ok "GNU as $p" m68hc11-as -m68hc12 -o "$p.gas.o" "$p.s"
  [ "$(code_hex "$p.o")" = "$(code_hex "$p.gas.o")" ] || fail "acorla and GNU as differ on $p"
done
absolute_from plain.asm plain.o plainabs.asm
run_ok "acorla absolute" "$bin/acorla" plainabs.asm
[ "$(image_hex srec plainabs.SX)" = "$(code_hex plain.gas.o | with_gaps plainabs.asm.gaps)" ] ||
  fail "acorla's absolute file differs from GNU as"
absolute_from modes.asm modes.o modesabs.asm
run_ok "acorla absolute, every mode" "$bin/acorla" modesabs.asm
grep -q WARNING "$work/run.log" && fail "acorla warns on the absolute program of every mode"
# The branches of the large program are placed by acorla alone: a smaller one, absolute at $1000 on our
# side and linked there by GNU ld on the other, checks them.
gen ours "$corla_modes_ours" "$MODES_CHECK_LINES" 1000000 modes_check.asm
gen gas "$corla_modes_gas" "$MODES_CHECK_LINES" 1000000 modes_check.s
sed -i 's/^CODE0: SECTION$/ ORG $1000/' modes_check.asm
run_ok "acorla absolute check" "$bin/acorla" modes_check.asm
run_ok "GNU as absolute check" m68hc11-as -m68hc12 -o modes_check.gas.o modes_check.s
printf 'SECTIONS { . = 0x1000; .text : { *(CODE0) } }\n' >modes_check.ld
run_ok "GNU ld absolute check" m68hc11-ld -m m68hc12elf -T modes_check.ld -o modes_check.elf modes_check.gas.o
m68hc11-objcopy -O binary -j .text modes_check.elf modes_check.gas.bin
[ "$(image_hex srec modes_check.SX)" = "$(od -An -v -tx1 modes_check.gas.bin | tr -d ' \n')" ] ||
  fail "acorla's absolute file of every mode differs from GNU as and ld"
echo "Corla: the code of acorla and GNU as is the same (plain, every mode, branches, macros, absolute)"

bench "acorla -F2, $LINES plain lines" "$bin/acorla -F2 plain.asm" "m68hc11-as -m68hc12 -o plain.gas.o plain.s"
bench "acorla absolute (.abs, .SX), same program" "$bin/acorla plainabs.asm" \
  "m68hc11-as -m68hc12 -o plain.gas.o plain.s"
bench "acorla -F2, $LINES lines of every mode" "$bin/acorla -F2 modes.asm" "m68hc11-as -m68hc12 -o modes.gas.o modes.s"
bench "acorla absolute (.abs, .SX), same program" "$bin/acorla modesabs.asm" \
  "m68hc11-as -m68hc12 -o modes.gas.o modes.s"
bench "acorla -F2, $((LINES / 4)) labels and branches" "$bin/acorla -F2 branch.asm" \
  "m68hc11-as -m68hc12 -o branch.gas.o branch.s"
bench "acorla -F2, $((LINES / 4)) macro calls" "$bin/acorla -F2 macro.asm" "m68hc11-as -m68hc12 -o macro.gas.o macro.s"
bench "acorla start-up, one line" "$bin/acorla -F2 one.asm" "m68hc11-as -m68hc12 -o one.gas.o one.s"
pairs "acorla -F2, $LINES plain lines" "$bin/acorla -F2 plain.asm" "m68hc11-as -m68hc12 -o plain.gas.o plain.s"
pairs "acorla absolute, same program" "$bin/acorla plainabs.asm" "m68hc11-as -m68hc12 -o plain.gas.o plain.s"
pairs "acorla -F2, $LINES lines of every mode" "$bin/acorla -F2 modes.asm" "m68hc11-as -m68hc12 -o modes.gas.o modes.s"
pairs "acorla absolute, same program" "$bin/acorla modesabs.asm" "m68hc11-as -m68hc12 -o modes.gas.o modes.s"
pairs "acorla start-up, one line" "$bin/acorla -F2 one.asm" "m68hc11-as -m68hc12 -o one.gas.o one.s"

# ---- Pindar and Sabik against sdas6808 ----

pindar_plain_ours=' LDA #$12| LDA $40| LDA $1234| STA 5,X| LDX 300,X| LDA ,X| STA 5,SP| LDA 1000,SP| BSET 3,$40| MOV #1,$80| CPHX #$1234| AIS #-2| NEG 5,X| INCA| NOP| STHX $50| ADD #$10| AND $1234| ORA 7,X| TSX'
pindar_plain_sdas=$'\tlda #0x12|\tlda *0x40|\tlda 0x1234|\tsta 5,x|\tldx 300,x|\tlda ,x|\tsta 5,s|\tlda 1000,s|\tbset #3,*0x40|\tmov #1,*0x80|\tcphx #0x1234|\tais #-2|\tneg 5,x|\tinca|\tnop|\tsthx *0x50|\tadd #0x10|\tand 0x1234|\tora 7,x|\ttsx'
pindar_branch_ours='L%: BNE L%| DBNZX L%| CBEQA #3,L%| BRSET 5,$40,L%'
pindar_branch_sdas=$'L%:\tbne L%|\tdbnzx L%|\tcbeqa #3,L%|\tbrset #5,*0x40,L%'
pindar_macro_ours=' M1 &,@'
pindar_macro_sdas=$'\tM1 &,@'
pindar_macro_def_ours=$'M1 MACRO\n LDA #\\1\n STA \\2,X\n ADD #\\1\n ENDM\n'
pindar_macro_def_sdas=$'\t.macro M1 a,b\n\tlda #a\n\tsta b,x\n\tadd #a\n\t.endm\n'

# The Sabik form knows the older part of the instruction set (no stack-pointer offsets, moves or 16-bit
# index instructions): its own plain and branch blocks.
sabik_plain_ours=' LDA #$12| LDA $40| LDA $1234| STA 5,X| LDX 300,X| LDA ,X| BSET 3,$40| BCLR 2,$41| NEG 5,X| INCA| NOP| ADD #$10| AND $1234| ORA 7,X| TAX| CLRA| COM $40| EOR 500,X| STX $50| LSR ,X'
sabik_plain_sdas=$'\tlda #0x12|\tlda *0x40|\tlda 0x1234|\tsta 5,x|\tldx 300,x|\tlda ,x|\tbset #3,*0x40|\tbclr #2,*0x41|\tneg 5,x|\tinca|\tnop|\tadd #0x10|\tand 0x1234|\tora 7,x|\ttax|\tclra|\tcom *0x40|\teor 500,x|\tstx *0x50|\tlsr ,x'
sabik_branch_ours='L%: BNE L%| BEQ L%| BRSET 5,$40,L%| BRCLR 1,$41,L%'
sabik_branch_sdas=$'L%:\tbne L%|\tbeq L%|\tbrset #5,*0x40,L%|\tbrclr #1,*0x41,L%'

# pindar_programs FAMILY LINES SUFFIX PER: the plain, branch and macro programs of the Pindar (p) or Sabik
# (s) form, named FAMILY{plain,branch,macro}SUFFIX (the suffix _check makes the check's programs).
pindar_programs() {
  local f=$1 plainOurs=$pindar_plain_ours plainSdas=$pindar_plain_sdas
  local branchOurs=$pindar_branch_ours branchSdas=$pindar_branch_sdas
  if [ "$f" = s ]; then
    plainOurs=$sabik_plain_ours plainSdas=$sabik_plain_sdas
    branchOurs=$sabik_branch_ours branchSdas=$sabik_branch_sdas
  fi
  gen ours "$plainOurs" "$2" "$4" "${f}plain$3.asm"
  gen sdas "$plainSdas" "$2" "$4" "${f}plain$3.s"
  gen ours "$branchOurs" "$2" "$4" "${f}branch$3.asm"
  gen sdas "$branchSdas" "$2" "$4" "${f}branch$3.s"
  # A macro call makes three instructions: a quarter of the lines are calls.
  local macroLines=$(($2 / 4))
  gen ours "$pindar_macro_ours" "$macroLines" "$4" "${f}macro$3.asm"
  gen sdas "$pindar_macro_sdas" "$macroLines" "$4" "${f}macro$3.s"
  prepend "${f}macro$3.asm" "$pindar_macro_def_ours"
  prepend "${f}macro$3.s" "$pindar_macro_def_sdas"
}

# The check: one absolute section at $0100 on both sides.
for f in p s; do
  tool=apindar
  [ $f = s ] && tool=asabik
  pindar_programs $f "$CHECK_LINES" _check 1000000
  for p in ${f}plain ${f}branch ${f}macro; do
    sed -i 's/^CODE0: SECTION$/ ORG $0100/' "${p}_check.asm"
    sed -i 's/^\t\.area CODE0 (REL,CON)$/\t.area CODE (ABS)\n\t.org 0x0100/' "${p}_check.s"
    run_ok "$tool $p" "$bin/$tool" "${p}_check.asm"
    run_ok "sdas6808 $p" sdas6808 -o "${p}_check.s"
    run_ok "sdld6808 $p" sdld6808 -i "${p}_check.ihx" "${p}_check.rel"
    [ "$(image_hex srec "${p}_check.SX")" = "$(image_hex ihex "${p}_check.ihx")" ] ||
      fail "$tool and sdas6808 differ on $p"
  done
done
echo "Pindar, Sabik: the code of apindar, asabik and sdas6808 is the same (plain, branches, macros)"

pindar_programs p "$LINES" "" 600
pindar_programs s "$LINES" "" 600
printf 'CODE0: SECTION\n NOP\n' >pone.asm
printf '\t.area CODE0 (REL,CON)\n\tnop\n' >pone.s
for p in pplain pbranch pmacro pone; do
  run_ok "apindar $p" "$bin/apindar" -F2 "$p.asm"
  run_ok "sdas6808 $p" sdas6808 -o "$p.s"
done
for p in splain sbranch smacro; do
  run_ok "asabik $p" "$bin/asabik" -F2 "$p.asm"
  run_ok "sdas6808 $p" sdas6808 -o "$p.s"
done
bench "apindar -F2, $LINES plain lines" "$bin/apindar -F2 pplain.asm" "sdas6808 -o pplain.s"
bench "apindar -F2, $((LINES / 4)) labels and branches" "$bin/apindar -F2 pbranch.asm" "sdas6808 -o pbranch.s"
bench "apindar -F2, $((LINES / 4)) macro calls" "$bin/apindar -F2 pmacro.asm" "sdas6808 -o pmacro.s"
bench "asabik -F2, $LINES plain lines" "$bin/asabik -F2 splain.asm" "sdas6808 -o splain.s"
bench "asabik -F2, $((LINES / 4)) labels and branches" "$bin/asabik -F2 sbranch.asm" "sdas6808 -o sbranch.s"
bench "asabik -F2, $((LINES / 4)) macro calls" "$bin/asabik -F2 smacro.asm" "sdas6808 -o smacro.s"
bench "apindar start-up, one line" "$bin/apindar -F2 pone.asm" "sdas6808 -o pone.s"
pairs "apindar start-up, one line" "$bin/apindar -F2 pone.asm" "sdas6808 -o pone.s"

# ---- The linker against GNU ld ----

# link_set DIR OBJECTS FUNCTIONS VARIABLES: every function calls the function of the same number in the
# next object (the last calls back into the first), so that everything is reached from _Startup.
link_set() {
  mkdir -p "$1"
  (
    cd "$1"
    awk -v N="$2" -v F="$3" -v V="$4" 'BEGIN {
      for (s = 0; s < N; s++) {
        nx = (s + 1) % N; f = "m" s ".asm"; g = "m" s ".s"
        for (j = 0; j < F; j++) printf "  XDEF f%d_%d\n  XREF f%d_%d\n", s, j, nx, j > f
        for (j = 0; j < V; j++) printf "  XDEF v%d_%d\n", s, j > f
        if (s == 0) print "  XDEF _Startup" > f
        print "Code" s ": SECTION" > f
        print "\t.sect .text" > g
        if (s == 0) { print "_Startup:" > f; print "\t.globl _Startup\n_Startup:" > g }
        for (j = 0; j < F; j++) {
          printf "f%d_%d:", s, j > f; printf "\t.globl f%d_%d\nf%d_%d:", s, j, s, j > g
          if (j == 0) { printf " CLR v%d_0\n", s > f; printf "\tclr v%d_0\n", s > g }
          printf " JSR f%d_%d\n RTS\n", nx, j > f; printf "\tjsr f%d_%d\n\trts\n", nx, j > g
        }
        print "Vars" s ": SECTION" > f; print "\t.sect .bss" > g
        for (j = 0; j < V; j++) {
          printf "v%d_%d: DS.B 1\n", s, j > f; printf "\t.globl v%d_%d\nv%d_%d:\t.skip 1\n", s, j, s, j > g
        }
        close(f); close(g)
      }
    }'
    {
      printf 'LINK bench.abs\nNAMES\n'
      for ((i = 0; i < $2; i++)); do echo "  m$i.o"; done
      printf 'END\nSEGMENTS\n  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n  RAM = READ_WRITE 0x0100 TO 0x3FFF;\nEND\n'
      printf 'PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n'
      printf 'STACKSIZE 0x100\nVECTOR 0 _Startup\nMAPFILE ALL\n'
    } >bench.prm
    # The same link without a map file, for the comparison with GNU ld writing none either.
    sed 's/^MAPFILE ALL$/MAPFILE NONE/' bench.prm >nomap.prm
    cat >gnu.ld <<'EOF'
MEMORY { rom (rx) : ORIGIN = 0x4000, LENGTH = 0xBFF0
         ram (rw) : ORIGIN = 0x0100, LENGTH = 0x3F00 }
SECTIONS { .text : { *(.text) } > rom
           .bss : { *(.bss) } > ram }
ENTRY(_Startup)
EOF
    sources=()
    for ((i = 0; i < $2; i++)); do sources+=("m$i.asm"); done
    run_ok "acorla objects" "$bin/acorla" -F2 "${sources[@]}"
    for ((i = 0; i < $2; i++)); do run_ok "GNU as objects" m68hc11-as -m68hc12 -o "g$i.o" "m$i.s"; done
    for ((i = 0; i < $2; i++)); do echo "g$i.o"; done >gnu.list
    run_ok "linker" "$bin/linker" bench.prm
    # shellcheck disable=SC2046
    run_ok "GNU ld" m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf $(cat gnu.list)
    m68hc11-objcopy -O binary -j .text gnu.elf gnu.bin
    m68hc11-objcopy -I srec -O binary bench.SX ours.bin
    cmp -s -n "$(stat -c %s gnu.bin)" ours.bin gnu.bin || fail "the linker and GNU ld differ in $1"
  )
}

link_set link200 200 50 50
link_set link1000 1000 10 10
echo "Linker: the code of the linker and GNU ld is the same (200 and 1,000 objects)"
# Our link writes a map file of about 2 MB (MAPFILE ALL), GNU ld none unless asked: the first row of each set
# compares the two as they are, the others like with like (both with a map, GNU ld's by -Map; neither).
for set in 200 1000; do
  cd "$work/link$set"
  inputs=$(tr '\n' ' ' <gnu.list)
  label=${set/1000/1,000}
  bench "linker, $label objects, 20,000 symbols" "$bin/linker bench.prm" \
    "m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf $inputs"
  bench "  the same, both with a map" "$bin/linker bench.prm" \
    "m68hc11-ld -m m68hc12elf -T gnu.ld -Map gnu.map -o gnu.elf $inputs"
  bench "  the same, neither with a map" "$bin/linker nomap.prm" \
    "m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf $inputs"
done
cd "$work"

# ---- Many sections ----

# many_sections STYLE COUNT OUT: COUNT sections of one NOP each, _Startup at the start of the first; STYLE is
# ours (SECTION), gas (.section) or sdas (.area).
many_sections() {
  awk -v style="$1" -v n="$2" 'BEGIN {
    if (style == "ours") print "  XDEF _Startup"
    else if (style == "gas") print "\t.globl _Startup"
    for (i = 0; i < n; i++) {
      if (style == "ours") print "CODE" i ": SECTION"
      else if (style == "gas") print "\t.section CODE" i ",\"ax\""
      else print "\t.area CODE" i " (REL,CON)"
      if (i == 0 && style != "sdas") print "_Startup:"
      print (style == "ours" ? " NOP" : "\tnop")
    }
  }' >"$3"
}

# The NOP bytes (0xA7) of a binary image.
nop_bytes() {
  od -An -v -tx1 "$1" | tr -s ' ' '\n' | grep -c '^a7$' || true
}

for count in $SECTIONS; do
  mkdir -p "$work/sections$count"
  cd "$work/sections$count"
  label=$(echo "$count" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
  many_sections ours "$count" many.asm
  many_sections gas "$count" many.s
  many_sections sdas "$count" pmany.s
  cp many.asm pmany.asm
  run_ok "acorla, $count sections" "$bin/acorla" -F2 many.asm
  run_ok "GNU as, $count sections" m68hc11-as -m68hc12 -o many.gas.o many.s
  [ "$(code_hex many.o)" = "$(code_hex many.gas.o)" ] || fail "acorla and GNU as differ on $count sections"
  run_ok "apindar, $count sections" "$bin/apindar" -F2 pmany.asm
  run_ok "sdas6808, $count sections" sdas6808 -o pmany.s

  # The link: every section in ROM, then from 0x10000 (the banked model), the reset vector at 0xFFFE.
  cp many.asm link.asm
  run_ok "acorla -Mb, $count sections" "$bin/acorla" -F2 -Mb link.asm
  {
    printf 'LINK link.abs\nNAMES link.o END\nSEGMENTS\n  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n'
    printf '  ROM2 = READ_ONLY 0x10000 TO 0x3FFFF;\n  RAM = READ_WRITE 0x0100 TO 0x3FFF;\nEND\n'
    printf 'PLACEMENT\n  DEFAULT_ROM INTO ROM, ROM2;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x100\n'
    printf 'VECTOR 0 _Startup\nENTRIES * END\nMAPFILE ALL\n'
  } >link.prm
  sed 's/^MAPFILE ALL$/MAPFILE NONE/' link.prm >nomap.prm
  printf 'MEMORY { rom (rx) : ORIGIN = 0x4000, LENGTH = 0x3C000 }\n%s\nENTRY(_Startup)\n' \
    'SECTIONS { .text : { *(CODE*) } > rom }' >gnu.ld
  run_ok "linker, $count sections" "$bin/linker" link.prm
  run_ok "GNU ld, $count sections" m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf many.gas.o
  m68hc11-objcopy -O binary -j .text gnu.elf gnu.bin
  m68hc11-objcopy -I srec -O binary link.SX ours.bin
  [ "$(nop_bytes ours.bin)" = "$count" ] && [ "$(nop_bytes gnu.bin)" = "$count" ] ||
    fail "the linker or GNU ld left sections out of $count"

  bench "acorla -F2, $label one-instruction sections" "$bin/acorla -F2 many.asm" \
    "m68hc11-as -m68hc12 -o many.gas.o many.s"
  RUNS=$MANY_RUNS WARMUP=1 ROUNDS=1 bench "apindar -F2, $label one-instruction sections" \
    "$bin/apindar -F2 pmany.asm" "sdas6808 -o pmany.s"
  bench "linker, $label sections, both writing a map" "$bin/linker link.prm" \
    "m68hc11-ld -m m68hc12elf -T gnu.ld -Map gnu.map -o gnu.elf many.gas.o"
  bench "  the same, neither with a map" "$bin/linker nomap.prm" \
    "m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf many.gas.o"
done
cd "$work"

# ---- Memory ----

# peak KB: the peak resident memory of a command in kilobytes, by GNU time when it is installed.
peak() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o "$work/peak.txt" "$@" >/dev/null 2>&1 || fail "$*: failed"
    cat "$work/peak.txt"
  else
    echo 0
  fi
}
memory=()
if [ -x /usr/bin/time ]; then
  cd "$work"
  ours=$(peak "$bin/acorla" -F2 plain.asm)
  peer=$(peak m68hc11-as -m68hc12 -o plain.gas.o plain.s)
  memory+=("$(awk -v o="$ours" -v p="$peer" -v l="$LINES" 'BEGIN {
    printf "peak memory, acorla -F2 on %d plain lines: %.1f MB (%.0f bytes a line); GNU as %.1f MB", l, o / 1024, o * 1024 / l, p / 1024 }')")
fi

# ---- Report ----

echo
echo "$(nproc) processors; hyperfine medians of $RUNS runs after $WARMUP warm-up runs, the middle of $ROUNDS rounds;"
echo "ratio = peer / ours (above 1: ours is faster)"
printf '%-52s %9s %9s %7s\n' "work" "ours ms" "peer ms" "ratio"
for r in "${results[@]}"; do echo "$r"; done
for m in "${memory[@]}"; do echo "$m"; done
echo
echo "alternating pairs: $ROUNDS runs of $PAIRS pairs; ms the medians of the middle run, ratio = peer / ours the"
echo "median of each run, then the range of the pairs of the middle run$([ "$COUNT" = 1 ] && echo "; instructions in millions, ours / peer")"
printf '%-44s %8s %8s  %-16s %s\n' "work" "ours ms" "peer ms" "runs" "pairs"
for r in "${paired[@]}"; do echo "$r"; done
