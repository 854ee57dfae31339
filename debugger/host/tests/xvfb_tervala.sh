#!/usr/bin/env bash
# tervala's main window on a real X display: in a program folder of its own with the test window under the
# names of the real windows, it starts without a command line under Xvfb; its window must map within 20
# seconds; then a command file given with -C must leave the window open. Then, in a folder with the real
# source, memory and register windows, Window > Layout > Store and five times Window > Layout > Load are
# chosen with mouse clicks (xdotool), the file named in the file dialog: the program must stay up with its
# window; then the recent layout in the Layout menu, after which the window must be painted again. Skipped
# (77) without xvfb-run or xwininfo (Debian: xvfb, x11-utils); the menu part is skipped without xdotool.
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
  mkdir -p "$work/bin" "$work/run" "$work/real" "$work/layouts"
  cp "$bin/tervala" "$bin/libwendril.so" "$work/bin/"
  cp "$bin/tervala" "$bin/libwendril.so" "$bin/source.wnd" "$bin/memory.wnd" "$bin/register.wnd" "$work/real/"
  printf '[DEFAULTS]\nWindow0=source 0 0 60 50\nWindow1=memory 0 50 60 50\nWindow2=register 60 0 40 50\n' \
    >"$work/layouts/project.ini"
  for name in source assembly procedur register memory data command; do
    cp "$testbin/stubwin.wnd" "$work/bin/$name.wnd"
  done
  cd "$work/run"
  # A project with one window: no default-layout box waits for an answer.
  printf '[DEFAULTS]\nWindow0=memory 0 0 50 50\n' >project.ini
  export XDG_CONFIG_HOME="$work/config"
  unset AUTOTEST
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  mkdir -p "$work/fb"
  timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24 -fbdir $work/fb" bash "$script" "$work/bin" "$testbin" --inside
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

# The menus' open popups: the program's top-level windows named after it that are mapped, as "X Y W H".
popups() {
  local id ids
  ids=$(xwininfo -root -children 2>/dev/null | awk '/"tervala": \("tervala" "tervala"\)/ {print $1}')
  for id in $ids; do
    xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
      /Width:/ {w = $NF} /Height:/ {h = $NF} /Map State: IsViewable/ {shown = 1}
      END {if (shown) print x, y, w, h}'
  done
}
# Waits until `count` popups are open; prints the one furthest right.
popup_open() {
  local count=$1 lines
  for _ in $(seq 1 100); do
    lines=$(popups)
    if [ -n "$lines" ] && [ "$(printf '%s\n' "$lines" | wc -l)" -ge "$count" ]; then
      printf '%s\n' "$lines" | sort -n | tail -1
      return 0
    fi
    sleep 0.1
  done
  return 1
}
window_named() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Opens Window > Layout with mouse clicks and moves; prints the Layout popup as "X Y W H".
layout_popup() {
  local main x y h sx sy sw sh
  main=$(window_named Zantro) || return 1
  xdotool windowfocus --sync "$main" 2>/dev/null
  # Where the Window menu is: its popup, opened once from the keyboard, hangs below its title.
  xdotool key alt+w
  read -r x y _ _ < <(popup_open 1) || return 1
  xdotool key Escape
  sleep 0.5
  xdotool mousemove $((x + 15)) $((y - 8)) click 1
  read -r x y _ h < <(popup_open 1) || return 1
  # Layout, the last entry, opens its popup to the right.
  xdotool mousemove $((x + 30)) $((y + h - 12))
  read -r sx sy sw sh < <(popup_open 2) || return 1
  xdotool mousemove $((sx + 30)) $((y + h - 12))
  sleep 0.3
  echo "$sx $sy $sw $sh"
}
# Window > Layout > entry (1 Load, 2 Store), every step a mouse click or move; then the file name in the
# file dialog of that title.
layout_by_clicks() {
  local entry=$1 title=$2 sx sy dialog
  read -r sx sy _ _ < <(layout_popup) || return 1
  xdotool mousemove $((sx + 30)) $((sy + 22 * entry - 10))
  sleep 0.3
  xdotool click 1
  dialog=$(window_named "$title") || return 1
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool type --delay 20 one.tvl
  xdotool key Return
}

if ! command -v xdotool >/dev/null; then
  echo "xdotool is not installed: the layout menu part skipped"
  exit $failed
fi
real="$(dirname "$bin")/real"
cd "$(dirname "$bin")/layouts" || exit 1
# Freed memory is overwritten, so that a menu used after it was deleted fails at once.
MALLOC_PERTURB_=165 "$real/tervala" >layout.out 2>&1 &
pid=$!
if ! mapped $pid; then
  echo "layouts: no window mapped"
  cat layout.out
  kill $pid 2>/dev/null
  exit 1
fi
sleep 1
if layout_by_clicks 2 "Store Zantro Layout" && sleep 1 && grep -q "^OPEN Source" one.tvl 2>/dev/null; then
  echo "Window > Layout > Store by clicks: one.tvl written"
else
  echo "Window > Layout > Store by clicks: no layout written"
  failed=1
fi
for round in 1 2 3 4 5; do
  if ! layout_by_clicks 1 "Load Zantro Layout"; then
    echo "Window > Layout > Load by clicks ($round): the menu or the dialog did not open"
    failed=1
    break
  fi
  sleep 2
  if ! kill -0 $pid 2>/dev/null; then
    wait $pid
    echo "Window > Layout > Load by clicks ($round): tervala ended with status $?"
    failed=1
    break
  fi
  if [ -n "$(xdotool search --name '^Load Zantro Layout$' 2>/dev/null)" ]; then
    echo "Window > Layout > Load by clicks ($round): the file dialog stays open"
    failed=1
    break
  fi
  echo "Window > Layout > Load by clicks ($round): tervala stays up"
done
# Window > Layout > the recent layout (the popup's last entry): the main window is painted again at once, so
# the screen no longer shows the menus where they were. The screen's pixels are read from Xvfb's frame
# buffer file.
fb=$(dirname "$bin")/fb/Xvfb_screen0
if command -v python3 >/dev/null && [ -f "$fb" ]; then
  if read -r sx sy sw sh < <(layout_popup); then
    xdotool mousemove $((sx + 30)) $((sy + sh - 12))
    sleep 0.5
    cp "$fb" menus.xwd
    cat >painted.py <<'PY'
import struct, sys
def area(path, x, y, w, h):
    data = open(path, 'rb').read()
    head = struct.unpack('>25I', data[:100])
    start = head[0] + head[19] * 12  # the header, then the colour map
    line = head[12]
    return b''.join(data[start + row * line + x * 4:start + row * line + (x + w) * 4] for row in range(y, y + h))
x, y, w, h = map(int, sys.argv[1:])
sys.exit(0 if area('menus.xwd', x, y, w, h) != area('after.xwd', x, y, w, h) else 1)
PY
    xdotool click 1
    # Painted again without another event: the picture changes within the deadline, without a click.
    painted=1
    for _ in $(seq 100); do
      cp "$fb" after.xwd
      if python3 painted.py "$sx" "$sy" "$sw" "$sh"; then
        painted=0
        break
      fi
      sleep 0.2
    done
    if [ "$painted" = 0 ]; then
      echo "Window > Layout > one.tvl by clicks: the window is painted again"
    else
      echo "Window > Layout > one.tvl by clicks: the screen still shows the menus"
      failed=1
    fi
  else
    echo "Window > Layout > one.tvl by clicks: the menu did not open"
    failed=1
  fi
fi
kill $pid 2>/dev/null
wait $pid 2>/dev/null
cat layout.out
exit $failed
