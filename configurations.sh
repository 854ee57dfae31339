#!/usr/bin/env bash
# Builds every CMake configuration (Debug, Release, RelWithDebInfo, MinSizeRel) with GCC, and with clang when
# it is installed, each in a folder of its own (build-gcc-release, build-clang-debug, ...), and the checking
# builds of sanitize.sh (with each compiler) and of fuzz.sh (with clang), and fails when a build prints a
# warning (the compiler's or the linker's) or does not finish. Not part of CI (a dozen whole builds); run it
# before closing a change that another optimisation level or compiler may see otherwise. A folder of an
# earlier run is built on, so only what changed is compiled again: remove it for a whole check.
#
#   ./configurations.sh                  every configuration with each compiler, and the checking builds
#   CONFIGURATIONS="Release" COMPILERS="gcc" ./configurations.sh
#   CHECKING=no ./configurations.sh      without the sanitizer and fuzzing builds
#   TESTS=1 ./configurations.sh          runs the suite in each configuration's folder as well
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
# One build: its name, its folder, and the command that configures and builds it there; its output goes to
# the folder's build.log. Sets `built` when it finished.
check() {
  local name=$1 build=$2
  shift 2
  local log=$build/build.log
  mkdir -p "$build"
  echo "== $name in $build/ (the build's output in $log)"
  "$@" >"$log" 2>&1
  local status=$? warnings
  warnings=$(grep -c 'warning:' "$log")
  built=false
  if [ "$status" != 0 ]; then
    grep -E -m 20 'error|FAILED' "$log"
    failed+=("$name: the build failed")
    return
  fi
  built=true
  if [ "$warnings" != 0 ]; then
    grep 'warning:' "$log" | sort -u
    failed+=("$name: $warnings warning(s)")
  fi
}

configure_and_build() {
  local build=$1 configuration=$2
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$configuration" && cmake --build "$build" -j "$jobs"
}

for compiler in "${compilers[@]}"; do
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    *) echo "unknown compiler $compiler (gcc or clang)" >&2; exit 2 ;;
  esac
  for configuration in "${configurations[@]}"; do
    build=build-$compiler-${configuration,,}
    CC=$cc CXX=$cxx check "$compiler $configuration" "$build" configure_and_build "$build" "$configuration"
    if $built && [ -n "${TESTS:-}" ] &&
      ! (cd "$build" && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --timeout 300 --output-on-failure >tests.log 2>&1); then
      grep -E '^[0-9]+% tests passed|\(Failed\)|\(Timeout\)' "$build/tests.log"
      failed+=("$compiler $configuration: tests failed (see $build/tests.log)")
    fi
  done
  if [ "${CHECKING:-yes}" != no ]; then
    CC=$cc CXX=$cxx SANITIZE_BUILD_DIR=build-$compiler-sanitize JOBS=$jobs \
      check "$compiler sanitize.sh" "build-$compiler-sanitize" ./sanitize.sh build
    [ "$compiler" = clang ] &&
      FUZZ_BUILD_DIR=build-clang-fuzz JOBS=$jobs check "clang fuzz.sh" build-clang-fuzz ./fuzz.sh build
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  printf '%s\n' "${failed[@]}" >&2
  exit 1
fi
echo "every build finished without a warning${TESTS:+ and the configurations passed the tests}"
