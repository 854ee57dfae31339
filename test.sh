#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds everything and runs every test.
#
#   ./test.sh          everything
#   ./test.sh tools    the same up to the build, of the delivered programs (build/bin) and the simulated
#                      station and board that stand in for hardware (build/tests): no test
set -euo pipefail
cd "$(dirname "$0")"
case ${1:-} in
  "") only_tools=false ;;
  tools) only_tools=true ;;
  *) echo "usage: ./test.sh [tools]" >&2; exit 2 ;;
esac

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libxkbcommon-dev ccache binutils xvfb x11-utils xdotool valgrind strace binutils-m68hc1x sdcc sdcc-ucsim make)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  fi
fi

build=${BUILD_DIR:-build}

# In a checkout the run must leave it as it found it: every test works in a temporary folder. Ignored files
# count too (a stray EDOUT is ignored, not wanted), all but the build folder.
checkout=false
state() {
  local skip
  skip=$(realpath -m --relative-to=. "$build")/
  git status --porcelain --ignored | grep -v -x -F "!! $skip" || true
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  checkout=true
  before=$(state)
fi
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if $only_tools; then
  cmake --build "$build" -j "$jobs" --target tools
  exit 0
fi
cmake --build "$build" -j "$jobs"
# The debugger plays the hook files that the tests write (startup.cmd ...) only when nobody else may write
# them: the files are made without write leave for the group, whatever umask the caller has.
(cd "$build" && umask 022 && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 300)

if $checkout; then
  after=$(state)
  if [ "$before" != "$after" ]; then
    echo "the test run changed the checkout:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    exit 1
  fi
fi
