#!/usr/bin/env bash
# The shell's window on a real X display: zantros starts under Xvfb on a project with two tools, its window
# must map within 20 seconds, then the program is ended. Skipped (77) without xvfb-run or xwininfo (Debian:
# xvfb, x11-utils).
set -u
bin=${1:?usage: xvfb_window.sh <folder of the programs>}
for tool in xvfb-run xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
bin=$(cd "$bin" && pwd)
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
if [ "${2:-}" != --inside ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/xvfbshell.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  mkdir -p config project
  printf '[WorkingDirectory]\nWorkDir=%s\n' "$work/project" >config/zuvodudi.ini
  printf '[Project]\nProjectName=Xvfb\n[TOOLS]\nASSEMBLER=acorla\nLINKER=linker\n' >project/project.ini
fi
export XDG_CONFIG_HOME="$PWD/config" BIN="$bin"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

check() {
  local pid id state=
  "$BIN/zantros" >zantros.out 2>&1 &
  pid=$!
  for _ in $(seq 1 200); do
    # The top-level window of the program's class, larger than Qt's 1x1 helper windows.
    id=$(xwininfo -root -children 2>/dev/null |
      awk 'index($0, "(\"zantros\" \"zantros\")") && $NF !~ /^1x1/ {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      state=mapped
      xwininfo -id "$id" | grep -E 'Width|Height' >geometry.txt
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ "$state" != mapped ]; then
    echo "zantros: no window mapped"
    cat zantros.out
    return 1
  fi
  echo "zantros: window $id mapped"
  cat geometry.txt
  # The window was ended from outside, so it wrote no position; nothing else may reach the terminal.
  if [ -s zantros.out ]; then
    echo "zantros wrote:"
    cat zantros.out
    return 1
  fi
}
if [ "${2:-}" = --inside ]; then
  check
  exit
fi
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash "$script" "$bin" --inside
