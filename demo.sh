#!/usr/bin/env bash
# Builds the tool set's programs and the test programs it runs (the simulators, the window's session), not
# the whole suite, then assembles and links the bundled Corla example (examples/corla) in a fresh folder
# and shows what the link wrote: a summary of the map file, the files, and the S-record twin. Then debugs the
# linked program without a window, on the simulated emulator station through the emulator server and on the
# simulated ROM monitor board, and the Pindar example (examples/pindar) on the station
# (examples/debug-session.sh); the simulated station and board execute the programs. Last, the same as the
# main window does it (a watchpoint from its dialog, which no command sets, the Run menu's source steps, the
# call chain in the procedure window), offscreen on the simulated station. It stops every process it started.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tools kobrin_window_tests
case "$build" in
  /*) builddir="$build" ;;
  *) builddir="$root/$build" ;;
esac
bin="$builddir/bin"

work=$(mktemp -d "${TMPDIR:-/tmp}/toolset-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/corla/*.asm "$root"/examples/corla/demo.prm "$work/"
cd "$work"
export XDG_CONFIG_HOME="$work/config"
unset GENPATH PXPATH OBJPATH ABSPATH TEXTPATH ERRORFILE ASMOPTIONS LINKOPTIONS SRECORD || true

echo "== assemble: acorla -F2 start.asm main.asm util.asm"
"$bin/acorla" -F2 start.asm main.asm util.asm
echo
echo "== link parameter file demo.prm"
cat demo.prm
echo
echo "== link: linker demo.prm"
"$bin/linker" demo.prm
echo

# One section of the map file: from its heading to the empty line that ends it.
section() { awk -v heading="$1" '$0 == heading {on = 1} on && $0 == "" {exit} on' demo.map; }
echo "== map file demo.map (summary)"
for heading in "TARGET SECTION" "SECTION-ALLOCATION SECTION" "VECTOR-ALLOCATION SECTION"; do
  section "$heading"
  echo
done
sed -n '/^STATISTIC SECTION$/,$p' demo.map

echo "== files written"
ls -l *.o *.abs *.SX *.map
echo
echo "== S-record twin demo.SX"
cat demo.SX
if command -v readelf >/dev/null; then
  echo
  echo "== program headers of demo.abs (readelf -l)"
  readelf -l -W demo.abs
fi

# The debugging sessions (examples/station.cmd, examples/pindar/station.cmd and examples/monitor.cmd).
"$root/examples/debug-session.sh" "$builddir" "$work"

# The main window, as a user works it (offscreen, by two tests of a test program of the build, on the
# simulated FENNICKA): a write watchpoint on Counter made in Run > Watchpoints... (no command sets one),
# Single Step, Step Over and Step Out from the Run menu, and the call chain in the procedure window (which
# WHERE prints in the sessions above). The tests save pictures of the window and the dialog; the demo names
# those that this run wrote.
echo
echo "== the main window on the emulator station (offscreen): Run > Watchpoints..., the Run menu's source steps"
echo "   and the procedure window"
shots="$builddir/screenshots"
mkdir -p "$shots"
touch "$work/window.start"
if ! QT_QPA_PLATFORM=offscreen "$builddir/tests/kobrin_window_tests" \
  --gtest_filter='StationWindow.AWatchpointMadeInTheDialogStopsAtTheStore:StationWindow.SourceStepsAndTheCallChain' \
  >"$work/window.log" 2>&1; then
  cat "$work/window.log"
  echo "demo: the main window's session failed" >&2
  exit 1
fi
grep '^shown: ' "$work/window.log"
grep '^\[  PASSED  \]' "$work/window.log"
pictures=$(find "$shots" -maxdepth 1 -name '*.png' -newer "$work/window.start" | sort)
if [ -z "$pictures" ]; then
  echo "demo: the main window's session saved no picture" >&2
  exit 1
fi
echo "pictures:"
sed 's/^/  /' <<<"$pictures"
