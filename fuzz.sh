#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, seeds their corpora from the bundled example and the
# test fixtures' builders, and runs each for a bounded time (FUZZ_SECONDS, default 180), all at once.
# Not part of CI. A finding is left as crash-*, timeout-* or oom-* in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-180}
targets=(asm_fuzz prm_fuzz object_fuzz archive_fuzz)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLSET_FUZZ=ON \
  -DTOOLSET_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" fuzz_seeds acorla

fuzz="$root/$build/fuzz"
corpus="$root/$build/corpus"
mkdir -p "$corpus"/{asm_fuzz,prm_fuzz,object_fuzz,archive_fuzz}

# Seeds: the example's sources and parameter file, a few sources that reach the directives, macros,
# conditionals and includes, the example's objects, and the builders' archive, library and startup object.
cp examples/corla/*.asm "$corpus/asm_fuzz/"
printf 'M MACRO\n DC.B \\1,\\2\n ENDM\n ORG $1000\n M 1,<2>\n IF 1\n DC.W $,*\n ELSE\n NOP\n ENDIF\n' \
  >"$corpus/asm_fuzz/macro.asm"
printf ' XDEF e\n XREF x\nC: SECTION\nloc:\n DC.B 3\ne: LDAA x.B+1\n BRA e\n INCLUDE "f.asm"\n END\n' \
  >"$corpus/asm_fuzz/sections.asm"
cp examples/corla/demo.prm "$corpus/prm_fuzz/"
printf 'LINK a.abs\nNAMES a.o b.a END\nSEGMENTS\n R = READ_ONLY 0x8000 TO 0x80FF FILL 0xFF;\nEND\nPLACEMENT\n .text, .init INTO R;\nEND\nOBJECT_ALLOCATION x AT 0x9000;\nVECTOR 0 _Startup\nENTRIES * END\nMAPFILE ALL\n' \
  >"$corpus/prm_fuzz/more.prm"
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzzseed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp examples/corla/*.asm "$work/"
(cd "$work" && "$root/$build/bin/acorla" -F2 ./*.asm >/dev/null)
cp "$work"/*.o "$corpus/object_fuzz/"
"$fuzz/fuzz_seeds" "$corpus/object_fuzz" "$corpus/archive_fuzz" "$work"/*.o

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/findings/$target"
  (cd "$build/findings/$target" &&
    "$fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -max_len=65536 -artifact_prefix="$root/$build/findings/$target/" -print_final_stats=1 -close_fd_mask=1 \
      "$corpus/$target" >"../$target.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  target=${targets[$i]}
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/findings/$target.log" | awk '{print $2}')
  echo "$target: ${runs:-?} executions$( [ -n "$(ls -A "$build/findings/$target")" ] && echo ', findings in '"$build/findings/$target")"
done
exit $status
