#!/usr/bin/env bash
# The build's `tools` target (run in the build folder, the build done): every program and library in bin/ is
# one of its inputs, and so is each simulator named (the simulated station and board, test programs of
# tests/ that the guide's first pages run in place of hardware); nothing else that it needs, however deep, is
# made for the tests (tests/), the benchmarks (bench/) or the fuzz targets (fuzz/). And every program of the
# build that the README and the guide run ($B/bin/..., $B/tests/...) is one that the target builds: the
# guide's test plays the pages with those alone. And `./test.sh tools`, the README's quick way to the
# programs, builds that target alone and runs no test (played on a copy of test.sh with cmake, ctest and
# dpkg-query standing in, which write down how they were called).
#
#   cmake/tests/tools_target.sh NINJA CHECKOUT [SIMULATOR ...]
set -u
ninja=$1
checkout=$2
shift 2
simulators=("$@")
direct=$("$ninja" -t query tools) || { echo "the build has no target tools"; exit 1; }
status=0
checked=0
for file in bin/*; do
  [ "$(head -c 4 "$file" | tail -c 3)" = ELF ] || continue # the settings files are copied at configuration
  checked=$((checked + 1))
  grep -qx "    $file" <<<"$direct" || { echo "tools does not build $file"; status=1; }
done
[ $checked -gt 0 ] || { echo "no program in bin/"; status=1; }
allowed=()
for simulator in "${simulators[@]}"; do
  grep -qx "    tests/$simulator" <<<"$direct" || { echo "tools does not build tests/$simulator"; status=1; }
  allowed+=(-e "tests/$simulator")
done
extra=$("$ninja" -t inputs tools | grep -E '^(tests|bench|fuzz)/' | grep -v -x -F "${allowed[@]:-^}")
[ -z "$extra" ] || { echo "tools builds what only the tests, benchmarks or fuzz targets need:"; echo "$extra"; status=1; }
# What the pages run from the build folder: each program must be one that tools builds. The guide test's own
# cases (docs/tests/) may also run the suite's test clients, which a reader of the pages never needs.
for used in $( (grep -ohE '\$B/(bin|tests)/[A-Za-z0-9_.-]+' "$checkout/README.md" "$checkout"/docs/*.md
  grep -ohE '\$B/bin/[A-Za-z0-9_.-]+' "$checkout"/docs/tests/*.md) | sed 's|^\$B/||' | sort -u); do
  [ "$used" = bin/. ] && continue
  case $used in
    bin/*) [ -e "$used" ] || { echo "the guide runs $used, which the build has not"; status=1; } ;;
    *) grep -qx "    $used" <<<"$direct" || { echo "the guide runs $used, which tools does not build"; status=1; } ;;
  esac
done
[ $status = 0 ] && echo "tools builds the $checked programs and libraries of bin/ and the ${#simulators[@]} simulators, and nothing else"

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
