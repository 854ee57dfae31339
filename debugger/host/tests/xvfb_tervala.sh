#!/usr/bin/env bash
# tervala's main window on a real X display: in a program folder of its own with the test window under the
# names of the real windows, it starts without a command line under Xvfb; its window must map within 20
# seconds; then a command file given with -C must leave the window open. Skipped (77) without xvfb-run or
# xwininfo (Debian: xvfb, x11-utils).
set -u
bin=${1:?usage: xvfb_tervala.sh <folder of tervala> <folder of the test components>}
testbin=${2:?usage: xvfb_tervala.sh <folder of tervala> <folder of the test components>}
for tool in xvfb-run xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
if [ "${3:-}" != --inside ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/xvfbtervala.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/bin" "$work/run"
  cp "$bin/tervala" "$bin/libwendril.so" "$work/bin/"
  for name in source assembly procedur register memory data command; do
    cp "$testbin/stubwin.wnd" "$work/bin/$name.wnd"
  done
  cd "$work/run"
  # A project with one window: no default-layout box waits for an answer.
  printf '[DEFAULTS]\nWindow0=memory 0 0 50 50\n' >project.ini
  export XDG_CONFIG_HOME="$work/config"
  unset AUTOTEST
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash "$script" "$work/bin" "$testbin" --inside
  exit
fi

# Inside the X session: 0 when the main window mapped both times and stayed up after -C.
mapped() {
  local pid=$1 id
  for _ in $(seq 1 200); do
    # The main window, titled with the product name.
    id=$(xwininfo -root -children 2>/dev/null | awk '/"Zantro": \("tervala"/ {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
failed=0
"$bin/tervala" >plain.out 2>&1 &
pid=$!
# Another X server starting at the same moment can take the display away once: one more try then.
if ! mapped $pid && grep -q "display cannot be opened" plain.out; then
  sleep 1
  "$bin/tervala" >plain.out 2>&1 &
  pid=$!
fi
if mapped $pid; then
  echo "tervala: window mapped"
else
  echo "tervala: no window mapped"
  kill -0 $pid 2>/dev/null && echo "(still running)" || echo "(ended)"
  xwininfo -root -children 2>/dev/null | grep -i tervala
  cat plain.out
  failed=1
fi
kill $pid 2>/dev/null
wait $pid 2>/dev/null

printf 'OPEN memory 10 10 40 40\n' >start.cmd
"$bin/tervala" -C start.cmd >cmd.out 2>&1 &
pid=$!
if mapped $pid; then
  sleep 1
  if kill -0 $pid 2>/dev/null; then echo "tervala -C: window stays open"; else echo "tervala -C: ended"; failed=1; fi
else
  echo "tervala -C: no window mapped"
  failed=1
fi
kill $pid 2>/dev/null
wait $pid 2>/dev/null
cat cmd.out
exit $failed
