#!/usr/bin/env bash
# Builds the tool set, then runs the main job on a bundled example in a fresh folder and shows the result.
# Until the assemblers exist, the job is the common services' test kernel on a sample input file.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/toolset-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/ccpp/demo/sample.src" "$work/"
cd "$work"
export XDG_CONFIG_HOME="$work/config"

echo "== input file sample.src"
cat sample.src
echo
echo "== run: testtool -WmsgSd1001 sample.src"
status=0
"$root/$build/tests/testtool" -WmsgSd1001 sample.src || status=$?
echo
echo "== exit status: $status"
echo "== error list file EDOUT"
cat EDOUT
echo "== summary file err.log"
cat err.log
