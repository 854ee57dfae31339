#!/usr/bin/env bash
# The build's `tools` target (run in the build folder, the build done): every program and library in bin/ is
# one of its inputs, and nothing that it needs, however deep, is made for the tests (tests/), the benchmarks
# (bench/) or the fuzz targets (fuzz/). And `./test.sh tools`, the README's quick way to the programs, builds
# that target alone and runs no test (played on a copy of test.sh with cmake, ctest and dpkg-query standing
# in, which write down how they were called).
#
#   cmake/tests/tools_target.sh NINJA CHECKOUT
set -u
ninja=$1
checkout=$2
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

play=$(mktemp -d "${TMPDIR:-/tmp}/test_sh.XXXXXX")
trap 'rm -rf "$play"' EXIT
mkdir "$play/stubs" "$play/build"
cp "$checkout/test.sh" "$play/"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$play" >"$play/stubs/$tool"
done
printf '#!/bin/sh\necho "install ok installed"\n' >"$play/stubs/dpkg-query"
chmod +x "$play"/stubs/*
run() { (cd "$play" && rm -f calls && unset BUILD_DIR && PATH=$play/stubs:$PATH ./test.sh "$@" >out 2>&1); }
# mode, exit status, the build and test calls it must make, in order
while IFS='|' read -r mode want calls; do
  run $mode
  got=$?
  made=$(grep -E ' --build |^ctest' "$play/calls" 2>/dev/null | sed -E 's/ -j [0-9]+//; s/^cmake //; s/ --output-on-failure.*//' |
    paste -sd ';')
  if [ "$got" != "$want" ] || [ "$made" != "$calls" ]; then
    echo "./test.sh $mode: exit status $got, calls '$made'; wanted $want, '$calls'"
    sed 's/^/    : /' "$play/out"
    status=1
  fi
done <<'CASES'
tools|0|--build build --target tools
|0|--build build;ctest
all|2|
CASES
[ $status = 0 ] && echo "./test.sh tools builds the tools target and runs no test"
exit $status
