#!/usr/bin/env bash
# The windows of programs on a real X display (acorla and the linker unless others are named): each program
# starts without a command line under Xvfb, its window must map within 20 seconds, then the program is ended.
# acorla's command-line box and a failing button of zantros are also tried with real clicks and keys.
# Skipped (77) without xvfb-run or xwininfo (Debian: xvfb, x11-utils).
set -u
bin=${1:?usage: xvfb_windows.sh <folder of the programs> [program ...]}
shift
if [ "${1:-}" != --inside ]; then
  export PROGRAMS="${*:-acorla linker}"
fi
for tool in xvfb-run xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
bin=$(cd "$bin" && pwd)
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
if [ "${1:-}" != --inside ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/xvfbwin.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
fi
export XDG_CONFIG_HOME="$PWD/config" BIN="$bin"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Runs inside the X session (the script called again with --inside): 0 when every program's main window
# mapped.
check() {
  local program pid id state failed=0 try
  # The server answers before any program starts.
  for _ in $(seq 1 100); do
    xwininfo -root >/dev/null 2>&1 && break
    sleep 0.1
  done
  for program in $PROGRAMS; do
    for try in 1 2; do
      "$BIN/$program" >"$program.out" 2>&1 &
      pid=$!
      state=
      wait_for_window
      # A program that could not reach the server under load gets one more start.
      [ "$state" = mapped ] || kill -0 "$pid" 2>/dev/null || [ $try = 2 ] || continue
      break
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ "$state" = mapped ]; then
      echo "$program: window $id mapped"
    else
      echo "$program: no window mapped"
      cat "$program.out"
      failed=1
    fi
    # Nothing of Qt's platform chatter reaches the terminal.
    if [ -s "$program.out" ]; then
      echo "$program wrote:"
      cat "$program.out"
      failed=1
    fi
  done
  return $failed
}

# Sets state=mapped (and id) once the program's main window is viewable; gives up after 20 seconds or when
# the program ends.
wait_for_window() {
  for _ in $(seq 1 200); do
    # A top-level window of the program's class, larger than Qt's 1x1 helper windows.
    id=$(xwininfo -root -children 2>/dev/null |
      awk -v c="(\"$program\" \"$program\")" 'index($0, c) && $NF !~ /^1x1/ && !/Tip of the Day/ {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      state=mapped
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
}
# Starts a command (its output to the file named first) and waits for its main window (wait_for_window);
# a program that could not reach the server under load gets one more start.
start_mapped() {
  local out=$1 try
  shift
  for try in 1 2; do
    "$@" >"$out" 2>&1 &
    pid=$!
    state=
    wait_for_window
    [ "$state" = mapped ] || [ $try = 2 ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; continue; }
    break
  done
}

# acorla's command-line box with real key presses: a line typed into it and Return must run it (the object
# appears). Skipped without xdotool.
type_and_return() {
  local pid id tip try
  if ! command -v xdotool >/dev/null; then
    echo "xdotool is not installed: Return in the command-line box skipped"
    return 0
  fi
  mkdir -p typed && cd typed || return 1
  printf '\tXDEF main\ncode:\tSECTION\nmain:\tNOP\n\tRTS\n' >main.asm
  program=acorla
  start_mapped acorla.out "$BIN/acorla"
  if [ "$state" != mapped ]; then
    echo "typed: no window mapped"
    kill "$pid" 2>/dev/null
    return 1
  fi
  # The tip of the day, where it opens, is closed first.
  for _ in $(seq 1 20); do
    tip=$(xdotool search --name '^Tip of the Day$' 2>/dev/null | head -1)
    [ -n "$tip" ] && break
    sleep 0.1
  done
  if [ -n "$tip" ]; then
    xdotool windowfocus --sync "$tip" 2>/dev/null
    xdotool key Escape
    # Until the tip's window is gone, or 10 seconds.
    for _ in $(seq 1 100); do
      [ -z "$(xdotool search --onlyvisible --name '^Tip of the Day$' 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool type --delay 20 -- '-F2 main.asm'
  xdotool key Return
  for _ in $(seq 1 200); do
    [ -s main.o ] && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  cd ..
  if [ -s typed/main.o ]; then
    echo "typed: Return in the command-line box ran '-F2 main.asm'"
    return 0
  fi
  echo "typed: Return in the command-line box ran nothing"
  cat typed/acorla.out
  return 1
}

# zantros on a project whose Linker button fails (a parameter file without PLACEMENT): a click on that button
# must bring up the shell's report of the failure, a window titled ERROR, within 45 seconds, and the linker's
# messages still reach the shell's standard output. Skipped without xdotool.
failure_shown() {
  local pid box try end
  if ! command -v xdotool >/dev/null; then
    echo "xdotool is not installed: the failing Linker button skipped"
    return 0
  fi
  mkdir -p failing/config failing/project && cd failing || return 1
  printf 'LINK a.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\nEND\n' >project/noplace.prm
  printf '[Project]\nProjectName=Failing\n[TOOLS]\nLINKER=linker noplace.prm\n' >project/project.ini
  printf '[WorkingDirectory]\nWorkDir=%s\n' "$PWD/project" >config/zuvodudi.ini
  program=zantros
  start_mapped zantros.out env XDG_CONFIG_HOME="$PWD/config" PATH="$BIN:$PATH" "$BIN/zantros"
  if [ "$state" != mapped ]; then
    echo "failing: no window mapped"
    kill "$pid" 2>/dev/null
    cd ..
    return 1
  fi
  # The Linker button is the third of the row (after the Configuration and the editor), 39 pixels each.
  xdotool mousemove --window "$id" $((2 * 39 + 19)) 19 click 1
  end=$((SECONDS + 45))
  while [ $SECONDS -lt $end ]; do
    box=$(xdotool search --onlyvisible --name '^ERROR$' 2>/dev/null | head -1)
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  cd ..
  if [ -n "$box" ] && grep -q 'ERROR L1000: PLACEMENT not found' failing/zantros.out; then
    echo "failing: the Linker's failure is shown in window $box"
    return 0
  fi
  if [ -n "$box" ]; then
    echo "failing: the report shows, but the linker's messages did not reach the shell's output"
  else
    echo "failing: no report of the Linker's failure within 45 seconds"
  fi
  cat failing/zantros.out
  return 1
}

if [ "${1:-}" = --inside ]; then
  status=0
  check || status=1
  case " $PROGRAMS " in
  *" acorla "*) type_and_return || status=1 ;;
  esac
  case " $PROGRAMS " in
  *" zantros "*) failure_shown || status=1 ;;
  esac
  exit $status
fi
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash "$script" "$bin" --inside
