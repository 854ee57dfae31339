#!/usr/bin/env bash
# Builds the tool set, then assembles and links the bundled Corla example (examples/corla) in a fresh folder
# and shows what the link wrote: a summary of the map file, the files, and the S-record twin. Then debugs the
# linked program without a window, on the simulated emulator station through the emulator server and on the
# simulated ROM monitor board, and the Pindar example (examples/pindar) on the station
# (examples/debug-session.sh); the simulated station and board execute the programs. It stops every process
# it started.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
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
