#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, seeds their corpora from the bundled example and the
# test fixtures' builders, and runs each for a bounded time (FUZZ_SECONDS, default 180; the three assemblers'
# FUZZ_ASM_SECONDS, default 900: the shapes that hang an assembler, a macro that calls itself around a line in
# error, take a while to grow), FUZZ_JOBS of them at a time (default 2). FUZZ_TARGETS chooses some of them
# (default all). Not part of CI. A finding is left as crash-*, timeout-* or oom-* in
# build-fuzz/findings/<target>/. `./fuzz.sh build` only builds the targets (configurations.sh checks that).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-180}
asm_seconds=${FUZZ_ASM_SECONDS:-900}
jobs=${FUZZ_JOBS:-2}
asm_targets=(asm_fuzz apindar_fuzz asabik_fuzz)
build_targets=("${asm_targets[@]}" prm_fuzz object_fuzz archive_fuzz)
debug_targets=(elf_fuzz srec_fuzz cmd_fuzz readers_fuzz station_reply_fuzz monitor_reply_fuzz)
read -r -a targets <<<"${FUZZ_TARGETS:-${build_targets[*]} ${debug_targets[*]}}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLSET_FUZZ=ON \
  -DTOOLSET_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" fuzz_seeds acorla debugger_fixtures
[ "${1:-}" = build ] && exit 0

fuzz="$root/$build/fuzz"
corpus="$root/$build/corpus"
for target in "${build_targets[@]}" "${debug_targets[@]}"; do
  mkdir -p "$corpus/$target"
done

# Seeds of the build side: the example's sources and parameter file, a few sources that reach the
# directives, macros, conditionals and includes, the example's objects, and the builders' archive, library
# and startup object.
cp examples/corla/*.asm "$corpus/asm_fuzz/"
printf 'M MACRO\n DC.B \\1,\\2\n ENDM\n ORG $1000\n M 1,<2>\n IF 1\n DC.W $,*\n ELSE\n NOP\n ENDIF\n' \
  >"$corpus/asm_fuzz/macro.asm"
printf ' XDEF e\n XREF x\nC: SECTION\nloc:\n DC.B 3\ne: LDAA x.B+1\n BRA e\n INCLUDE "f.asm"\n END\n' \
  >"$corpus/asm_fuzz/sections.asm"
# A macro that calls itself twice (stopped by the nesting limit), and masks and byte functions of labels.
printf 'M MACRO\n DC.B 1\n M\n M\n ENDM\n M\n' >"$corpus/asm_fuzz/recursive.asm"
cp examples/pindar/*.asm "$corpus/apindar_fuzz/"
printf ' XREF x\nC: SECTION\nE: LDHX #E&$FF00\n DC.W E&$FF00, x&$FF, HIGH(E+1)\n DC.B E&$FF00, LOW(x)\n' \
  >"$corpus/apindar_fuzz/masks.asm"
for file in macro.asm recursive.asm; do
  cp "$corpus/asm_fuzz/$file" "$corpus/apindar_fuzz/"
done
cp "$corpus/apindar_fuzz/"*.asm "$corpus/asabik_fuzz/"
cp examples/corla/demo.prm "$corpus/prm_fuzz/"
printf 'LINK a.abs\nNAMES a.o b.a END\nSEGMENTS\n R = READ_ONLY 0x8000 TO 0x80FF FILL 0xFF;\nEND\nPLACEMENT\n .text, .init INTO R;\nEND\nOBJECT_ALLOCATION x AT 0x9000;\nVECTOR 0 _Startup\nENTRIES * END\nMAPFILE ALL\n' \
  >"$corpus/prm_fuzz/more.prm"
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzzseed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp examples/corla/*.asm "$work/"
(cd "$work" && "$root/$build/bin/acorla" -F2 ./*.asm >/dev/null)
cp "$work"/*.o "$corpus/object_fuzz/"
"$fuzz/fuzz_seeds" "$corpus/object_fuzz" "$corpus/archive_fuzz" "$work"/*.o

# Seeds of the debugger's side: the linked examples of the test fixtures (absolute files and their
# S-record twins), an Intel HEX file, the example's command files without their target and exit lines and
# a script of the control-flow words and address ranges; the other targets write their own. The command
# files hold no '/' or '\' (their comments go): the target leaves out inputs that could name a path.
fixtures="$root/$build/tests/fixtures"
cp "$fixtures"/*.abs "$corpus/elf_fuzz/" 2>/dev/null || true
cp "$fixtures"/*.SX "$corpus/srec_fuzz/" 2>/dev/null || true
printf ':0400000001020304F2\n:02C0000001023B\n:00000001FF\n' >"$corpus/srec_fuzz/small.hex"
for name in station monitor; do
  grep -v -E '^(SET|EXIT)' "examples/$name.cmd" | sed 's|//.*||' >"$corpus/cmd_fuzz/$name.cmd"
done
printf 'DEFINE n = 3\nWHILE n\nDEFINE n = n - 1\nE n;X\nENDWHILE\nFOR i = 1 TO 2\nPRINTF("%%d %%s", i, "x")\nENDFOR\nIF n == 0\nWB 0x100..0x10F 1 2\nDB 0x100,16\nELSE\nGOTO end\nENDIF\nBS 0x100\nG\nWAIT 1 ;s\nRD\nT ,2\nDASM 0\nSAVE 0x100..0x13F s.sx\nSREC s.sx\nWB 0xFFF0..0x1000F 2\nDB 0..0xFFFFFFFF\nLF l.txt\nLS\nNOLF\nend:\nBD\n' \
  >"$corpus/cmd_fuzz/flow.cmd"
for target in readers_fuzz station_reply_fuzz monitor_reply_fuzz; do
  if [ -x "$fuzz/$target" ]; then
    FUZZ_SEEDS="$corpus/$target" "$fuzz/$target"
  fi
done

run() {
  local target=$1 mask=1 time=$seconds
  [[ " ${debug_targets[*]} " == *" $target "* ]] && mask=3
  [[ " ${asm_targets[*]} " == *" $target "* ]] && time=$asm_seconds
  mkdir -p "$build/findings/$target"
  (cd "$build/findings/$target" &&
    "$fuzz/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -max_len=65536 -artifact_prefix="$root/$build/findings/$target/" -print_final_stats=1 \
      -close_fd_mask=$mask "$corpus/$target" >"../$target.log" 2>&1)
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/findings/$target.log" | awk '{print $2}')
  found=""
  if [ -n "$(ls -A "$build/findings/$target")" ]; then
    found=", findings in $build/findings/$target"
    status=1
  fi
  echo "$target: ${runs:-?} executions$found"
done
exit $status
