#!/usr/bin/env bash
# The demo's debugging part against the programs of the build folder: both sessions on the linked example
# of the fixtures, in a temporary folder that is removed afterwards.
set -u
build=${1:?usage: debug_session.sh <build folder>}
work=$(mktemp -d "${TMPDIR:-/tmp}/demosession.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/tests/fixtures/demo.abs" "$build/tests/fixtures/demo.map" "$work/"
"$(dirname "$0")/../debug-session.sh" "$build" "$work" >"$work/out.txt" 2>&1
status=$?
cat "$work/out.txt"
[ $status -eq 0 ] || exit $status
# Both transcripts are there, with the breakpoint reached at main of the map file.
[ "$(grep -c "^PC=0xC00B " "$work/out.txt")" -ge 2 ] || { echo "main was not reached in both Corla sessions"; exit 1; }
grep -q "^== every session ran its program to the breakpoints; every process started is gone" "$work/out.txt"
