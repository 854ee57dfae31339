#!/usr/bin/env bash
# The build's `tools` target (run in the build folder, the build done): every program and library in bin/ is
# one of its inputs, and nothing that it needs, however deep, is made for the tests (tests/), the benchmarks
# (bench/) or the fuzz targets (fuzz/).
#
#   cmake/tests/tools_target.sh NINJA
set -u
ninja=$1
direct=$("$ninja" -t query tools) || { echo "the build has no target tools"; exit 1; }
status=0
checked=0
for file in bin/*; do
  [ "$(head -c 4 "$file" | tail -c 3)" = ELF ] || continue # the settings files are copied at configuration
  checked=$((checked + 1))
  grep -qx "    $file" <<<"$direct" || { echo "tools does not build $file"; status=1; }
done
[ $checked -gt 0 ] || { echo "no program in bin/"; status=1; }
extra=$("$ninja" -t inputs tools | grep -E '^(tests|bench|fuzz)/')
[ -z "$extra" ] || { echo "tools builds what only the tests, benchmarks or fuzz targets need:"; echo "$extra"; status=1; }
[ $status = 0 ] && echo "tools builds the $checked programs and libraries of bin/ and nothing else"
exit $status
