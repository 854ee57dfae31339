#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own and runs the
# whole test suite there. Not part of CI (the checking build is slow); run it before closing a change to
# the readers of outside input. `./sanitize.sh build` only builds (configurations.sh checks that); CC and CXX
# choose the compiler as for any CMake build.
set -euo pipefail
cd "$(dirname "$0")"

build=${SANITIZE_BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLSET_SANITIZE=ON -DTOOLSET_BENCH=OFF
cmake --build "$build" -j "$jobs"
[ "${1:-}" = build ] && exit 0
# Any finding fails its test; the programs the tests start inherit the settings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/cmake/lsan.supp}
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 900
