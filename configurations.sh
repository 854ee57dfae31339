#!/usr/bin/env bash
# Builds every CMake configuration (Debug, Release, RelWithDebInfo, MinSizeRel) with GCC, and with clang when
# it is installed, each in a folder of its own (build-gcc-release, build-clang-debug, ...), and fails when a
# build prints a warning (the compiler's or the linker's) or does not finish. Not part of CI (eight whole
# builds); run it before closing a change that another optimisation level or compiler may see otherwise. A
# folder of an earlier run is built on, so only what changed is compiled again: remove it for a whole check.
#
#   ./configurations.sh                  every configuration with each compiler
#   CONFIGURATIONS="Release" COMPILERS="gcc" ./configurations.sh
#   TESTS=1 ./configurations.sh          runs the suite in each folder as well
#   JOBS=n                               build and test jobs (the processors unless given)
set -uo pipefail
cd "$(dirname "$0")"

jobs=${JOBS:-$(nproc)}
read -r -a configurations <<<"${CONFIGURATIONS:-Debug Release RelWithDebInfo MinSizeRel}"
if [ -n "${COMPILERS:-}" ]; then
  read -r -a compilers <<<"$COMPILERS"
else
  compilers=(gcc)
  command -v clang++ >/dev/null && compilers+=(clang)
fi

failed=()
for compiler in "${compilers[@]}"; do
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    *) echo "unknown compiler $compiler (gcc or clang)" >&2; exit 2 ;;
  esac
  for configuration in "${configurations[@]}"; do
    build=build-$compiler-${configuration,,}
    log=$build/build.log
    mkdir -p "$build"
    echo "== $compiler $configuration in $build/ (the build's output in $log)"
    CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$configuration" >"$log" 2>&1 &&
      cmake --build "$build" -j "$jobs" >>"$log" 2>&1
    status=$?
    warnings=$(grep -c 'warning:' "$log")
    if [ "$status" != 0 ]; then
      grep -E -m 20 'error|FAILED' "$log"
      failed+=("$compiler $configuration: the build failed")
      continue
    fi
    if [ "$warnings" != 0 ]; then
      grep 'warning:' "$log" | sort -u
      failed+=("$compiler $configuration: $warnings warning(s)")
    fi
    if [ -n "${TESTS:-}" ] &&
      ! (cd "$build" && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --timeout 300 --output-on-failure >tests.log 2>&1); then
      grep -E '^[0-9]+% tests passed|\(Failed\)|\(Timeout\)' "$build/tests.log"
      failed+=("$compiler $configuration: tests failed (see $build/tests.log)")
    fi
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  printf '%s\n' "${failed[@]}" >&2
  exit 1
fi
echo "every configuration built without a warning${TESTS:+ and passed the tests}"
