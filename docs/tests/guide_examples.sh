#!/usr/bin/env bash
# Runs the examples of the user guide, so that the guide stays true: every fenced block of the pages named
# below whose info string carries one of these words is played, page by page, in a temporary folder of the
# page's own (its blocks share it):
#
#   ```asm file=sum.asm [dir=pindar]    the block is written to that file (dir: a folder below the page's)
#   ```sh run [dir=D] [status=N|any]    the block runs in bash there; its exit status must be N (0 unless
#                                       given); S is the checkout, B the build folder
#   ```sh background as=TEXT            the block starts a simulator in the background; the port or
#                                       pseudo-terminal it prints stands for TEXT in the blocks after it
#   ```text output [whole]              each line is a whole line of what the run before printed, and they
#                                       come in this order; `...` in a line stands for any text; with whole,
#                                       the block is every line the run printed (blank lines aside)
#
# A block with needs=PROGRAM (an independent tool the page uses, such as sdcc) ends the page's play there,
# said and not failed, when PROGRAM is not installed; needs=tmpfs does the same where no small file system of
# the page's own can be mounted (a full disk is made so), needs=user where the script runs as root and
# cannot become an unprivileged user who reaches /tmp (a read-only folder is made so), and needs=root where
# it cannot plant that user's files as root (another user's links are made so).
#
# docs/tests/NAME.cases.md, when there is one, is played after the page docs/NAME.md, in its folders: cases
# that make happen what the page only names. A table of the page whose first column is headed "Message"
# lists messages as the tools print them: each of its rows has its texts (the first column's `quoted` parts
# that hold a blank, outside parentheses; `...` stands for the parts that depend on the case) printed by one
# run of the page or of its cases, each a line of its own or the end of one (a file name or a title may
# come before it).
#
# HOME and XDG_RUNTIME_DIR are folders of the page's own, so that ~/debugger is private; a debugger folder
# made there (~/NAME with a launcher.cfg) is given free ports at once, never the server's defaults: 128 in a
# row, the launcher's own and those of every module slot (MODULEMINPORT is the fifth). What a page starts is
# stopped by its process id when the page ends.
#
# A table headed "Box" lists the shell's boxes, which its window test holds to the page
# (shell/tests/window_tests.cpp).
#
#   docs/tests/guide_examples.sh BUILD_DIR [page.md ...]    (every page, README.md and docs/*.md, unless named)
#   GUIDE_KEEP=1 keeps the folders, and in PAGE.runs what each run printed, for a look afterwards
set -u
build=$(cd "${1:?usage: guide_examples.sh <build folder> [page.md ...]}" && pwd)
shift
checkout=$(cd "$(dirname "$0")/../.." && pwd)
pages=("$@")
if [ ${#pages[@]} = 0 ]; then
  pages=(README.md)
  for page in "$checkout"/docs/*.md; do pages+=("docs/$(basename "$page")"); done
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/guide.XXXXXX")
started=()
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null; done
  started=()
}
cleanup() {
  [ -n "${GUIDE_KEEP:-}" ] && { stop_started; echo "kept $top"; return; }
  stop_started
  rm -rf "$top"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
  # The emulator server says in its log why a session could not start.
  if [ -s "${runtime:-}/tarsk-launcher.log" ]; then
    echo "    the server log ($runtime/tarsk-launcher.log) ends:"
    tail -15 "$runtime/tarsk-launcher.log" | sed 's/^/    : /'
  fi
}

# reserve_ports BLOCKS: sets `reserved` to the first of BLOCKS blocks of 32 ports in a row below the system's
# ephemeral range, taken the way the suite's test programs take theirs: a lock file per block, held until this
# script ends, so that a test program running beside it never picks the same ports (and no outgoing
# connection does).
reserve_ports() {
  local blocks=$1 folder=${TMPDIR:-/tmp}/toolset-test-ports base fd fds ok i attempt
  mkdir -p "$folder"
  for ((attempt = 0; attempt < 1000; attempt++)); do
    base=$((20000 + 32 * (RANDOM % (375 - blocks + 1))))
    fds=()
    ok=1
    for ((i = 0; i < blocks && ok; i++)); do
      exec {fd}<>"$folder/$((base + 32 * i)).lock" 2>/dev/null || { ok=0; break; }
      fds+=("$fd")
      flock -n "$fd" || ok=0
    done
    for ((i = 0; i < 32 * blocks && ok; i++)); do
      (exec 3<>"/dev/tcp/127.0.0.1/$((base + i))") 2>/dev/null && ok=0
    done
    [ $ok = 1 ] && { reserved=$base; return 0; }
    for fd in "${fds[@]}"; do exec {fd}>&-; done
  done
  echo "no free block of ports" >&2
  return 1
}

# Every debugger folder of one's own under the page's HOME gets ports of its own once: the launcher's three
# and, from the fifth on, the 100 of its 25 module slots (4 each).
private_ports() {
  local cfg folder
  for cfg in "$home"/*/launcher.cfg; do
    [ -f "$cfg" ] && private_ports_of "$(dirname "$cfg")"
  done
}
private_ports_of() {
  local folder=$1 port reserved
  [ -f "$folder/.guide-ports" ] && return 0
  reserve_ports 4 || return 1
  port=$reserved
  sed -i -e "s/^LAUNCHERLISTENINGPORT=.*/LAUNCHERLISTENINGPORT=$port/" \
    -e "s/^LAUHCHERHANDSHAKINGPORT=.*/LAUHCHERHANDSHAKINGPORT=$((port + 1))/" \
    -e "s/^LAUNCHERAUTORUNPORT=.*/LAUNCHERAUTORUNPORT=$((port + 2))/" \
    -e "s/^MODULEMINPORT=.*/MODULEMINPORT=$((port + 4))/" "$folder/launcher.cfg" "$folder/proxydll.cfg"
  touch "$folder/.guide-ports"
}

# The text of a block with the stand-ins of the simulators started so far replaced.
substitute() {
  local text=$1 i
  for ((i = ${#stand_in[@]} - 1; i >= 0; i--)); do
    text=${text//"${stand_in[$i]}"/"${real[$i]}"}
  done
  printf '%s' "$text"
}

attribute() { # the value of key=value in the info string $1
  local word
  for word in $1; do
    case $word in "$2"=*) echo "${word#*=}" ; return ;; esac
  done
}
has_word() {
  local word
  for word in $1; do [ "$word" = "$2" ] && return 0; done
  return 1
}

# is_line PATTERN LINE: the line is the pattern, where `...` stands for any text (trailing blanks aside).
is_line() {
  local pattern=$1 line=$2 first last piece rest
  pattern=${pattern%"${pattern##*[![:space:]]}"}
  line=${line%"${line##*[![:space:]]}"}
  [[ $pattern == *...* ]] || { [ "$line" = "$pattern" ]; return; }
  first=${pattern%%...*}
  rest=${pattern#*...}
  [[ $line == "$first"* ]] || return 1
  line=${line:${#first}}
  while [[ $rest == *...* ]]; do
    piece=${rest%%...*}
    rest=${rest#*...}
    [[ $line == *"$piece"* ]] || return 1
    line=${line#*"$piece"}
  done
  [[ $line == *"$rest" ]]
}

# The longest stretch of a pattern without `...`: what a line that is the pattern holds for sure.
longest_piece() {
  local rest=$1 piece best=""
  while :; do
    piece=${rest%%...*}
    [ ${#piece} -gt ${#best} ] && best=$piece
    [[ $rest == *...* ]] || break
    rest=${rest#*...}
  done
  printf '%s' "$best"
}

# check_output PAGE LINE BODY WHOLE: the lines of an output block against what the run before printed.
check_output() {
  local page=$1 line=$2 body=$3 whole=$4 wanted printed=() i=0 n
  mapfile -t printed <<<"$last_output"
  n=${#printed[@]}
  while IFS= read -r wanted; do
    [ -n "$wanted" ] || continue
    wanted=$(substitute "$wanted")
    while ((i < n)); do
      if is_line "$wanted" "${printed[$i]}"; then
        break
      elif [ -n "$whole" ] && [ -n "${printed[$i]//[[:space:]]/}" ]; then
        fail "$page:$line: the output has a line the page does not show, before \"$wanted\": ${printed[$i]}"
        return
      fi
      i=$((i + 1))
    done
    if ((i == n)); then
      fail "$page:$line: the output lacks, in its order, the line: $wanted"
      printf '%s\n' "$last_output" | tail -30 | sed 's/^/    > /'
      return
    fi
    i=$((i + 1))
  done <<<"$body"
  if [ -n "$whole" ]; then
    for ((; i < n; i++)); do
      [ -z "${printed[$i]//[[:space:]]/}" ] && continue
      fail "$page:$line: the output goes on after the page's last line: ${printed[$i]}"
      return
    done
  fi
}

play_block() {
  local page=$1 line=$2 info=$3 body=$4
  local dir folder name expected status output needs
  needs=$(attribute "$info" needs)
  if [ "$needs" = tmpfs ]; then
    if ! unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs "$1"' sh "$pagework" >/dev/null 2>&1; then
      echo "$page:$line: no small file system can be mounted here: the rest of the page is not played"
      skipping=1
      return
    fi
  elif [ "$needs" = user ]; then
    if [ "$(id -u)" = 0 ] && ! setpriv --reuid=65534 --regid=65534 --clear-groups -- test -w /tmp >/dev/null 2>&1; then
      echo "$page:$line: root cannot run as an unprivileged user who reaches /tmp here: the rest of the page is not played"
      skipping=1
      return
    fi
  elif [ "$needs" = root ]; then
    if [ "$(id -u)" != 0 ] || ! setpriv --reuid=65534 --regid=65534 --clear-groups -- test -w /tmp >/dev/null 2>&1; then
      echo "$page:$line: another user's files are planted by root as the user nobody, who reaches /tmp: the rest of the page is not played"
      skipping=1
      return
    fi
  elif [ -n "$needs" ] && ! command -v "$needs" >/dev/null; then
    echo "$page:$line: $needs is not installed: the rest of the page is not played"
    skipping=1
    return
  fi
  dir=$(attribute "$info" dir)
  folder=$pagework${dir:+/$dir}
  mkdir -p "$folder"
  if name=$(attribute "$info" file) && [ -n "$name" ]; then
    printf '%s\n' "$body" >"$folder/$name"
    return
  fi
  if has_word "$info" run; then
    expected=$(attribute "$info" status)
    output=$(cd "$folder" && S=$checkout B=$build HOME=$home XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen \
      timeout 300 bash -c "$(substitute "$body")" 2>&1)
    status=$?
    last_output=$output
    runs=$((runs + 1))
    printf '%s\n' "$output" >"$runsdir/$runs.$(basename "$page").$line"
    if [ "${expected:-0}" != any ] && [ "$status" != "${expected:-0}" ]; then
      fail "$page:$line: status $status, not ${expected:-0}:"
      printf '%s\n' "$body" | sed 's/^/    | /'
      printf '%s\n' "$output" | tail -20 | sed 's/^/    > /'
    fi
    private_ports
    return
  fi
  if has_word "$info" background; then
    local out=$folder/background.$line.out shown pid i
    # A simulator may read its standard input until it ends (the board's does): it gets a pipe that
    # stays open, opened for reading and writing so that it has a writer without another process.
    : >"$out"
    mkfifo "$folder/background.$line.in"
    (cd "$folder" && S=$checkout B=$build HOME=$home XDG_RUNTIME_DIR=$runtime exec bash -c "exec $(substitute "$body")" \
      >"$out" 2>&1 <>"$folder/background.$line.in") &
    pid=$!
    started+=("$pid")
    shown=""
    for ((i = 0; i < 600; i++)); do
      shown=$(sed -n -e 's/^PORT \([0-9]*\).*/\1/p' -e 's|^\(/dev/pts/[0-9]*\).*|\1|p' "$out" | head -1)
      [ -z "$shown" ] || break
      sleep 0.1
    done
    if [ -z "$shown" ]; then
      fail "$page:$line: the simulator printed no port or terminal:"
      sed 's/^/    > /' "$out"
      return
    fi
    stand_in+=("$(attribute "$info" as)")
    real+=("$shown")
    return
  fi
  if has_word "$info" output; then
    check_output "$page" "$line" "$body" "$(has_word "$info" whole && echo whole)"
  fi
}

# play_file PAGE PATH: plays the blocks of a page (or of its cases) in the page's folders.
play_file() {
  local page=$1 path=$2 text number=0 in_block=0 start info body first
  while IFS= read -r text || [ -n "$text" ]; do
    number=$((number + 1))
    if [ $in_block = 0 ] && [[ "$text" =~ ^\`\`\`([a-z]+)(.*)$ ]]; then
      info="${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
      if has_word "$info" run || has_word "$info" background || has_word "$info" output ||
        [ -n "$(attribute "$info" file)" ]; then
        in_block=1
        start=$number
        body=""
        first=1
      else
        in_block=2 # a block shown only
      fi
      continue
    fi
    if [ $in_block != 0 ] && [[ "$text" == '```' ]]; then
      if [ $in_block = 1 ] && [ $skipping = 0 ]; then
        play_block "$page" "$start" "$info" "$body"
        blocks=$((blocks + 1))
      fi
      in_block=0
      continue
    fi
    if [ $in_block = 1 ]; then
      if [ $first = 1 ]; then body=$text; first=0; else body+=$'\n'$text; fi
    fi
  done <"$path"
}

# The rows of the page's message tables: "line<TAB>text<TAB>text..." for each row, its texts the `quoted`
# parts of its first cell that hold a blank and stand outside parentheses.
message_rows() {
  awk '
    /^\|/ {
      cell = $0
      sub(/^\| */, "", cell)
      if (!inside) {
        if (cell ~ /^Message *\|/) { inside = 1; header = 1 }
        next
      }
      if (header) { header = 0; next }
      row = NR; texts = ""; depth = 0; quoted = 0; text = ""
      for (i = 1; i <= length(cell); i++) {
        c = substr(cell, i, 1)
        if (quoted) {
          if (c == "`") {
            quoted = 0
            if (depth == 0 && text ~ / /) texts = texts "\t" text
          } else text = text c
          continue
        }
        if (c == "`") { quoted = 1; text = ""; continue }
        if (c == "(") depth++
        else if (c == ")" && depth > 0) depth--
        else if (c == "|") break
      }
      if (texts != "") print row texts
      next
    }
    { inside = 0 }
  ' "$1"
}

# check_messages PAGE: every row of the page's message tables printed by one of its runs.
check_messages() {
  local page=$1 row number text piece file candidate found all line runtime="" # no server log to show
  local -a texts
  while IFS= read -r row; do
    number=${row%%$'\t'*}
    IFS=$'\t' read -r -a texts <<<"$(substitute "${row#*$'\t'}")"
    found=""
    # The runs that print the first text's surest part, then each of them whole.
    piece=$(longest_piece "${texts[0]}")
    for file in $(grep -lF -- "$piece" "$runsdir"/* 2>/dev/null); do
      all=1
      for text in "${texts[@]}"; do
        candidate=0
        while IFS= read -r line; do
          is_line "...$text" "$line" && { candidate=1; break; }
        done < <(grep -F -- "$(longest_piece "$text")" "$file")
        [ $candidate = 1 ] || { all=0; break; }
      done
      [ $all = 1 ] && { found=$file; break; }
    done
    if [ -z "$found" ]; then
      fail "$page:$number: no run of the page or of its cases printed this message as the page gives it:"
      for text in "${texts[@]}"; do echo "    | $text"; done
      piece=$(longest_piece "${texts[0]}")
      grep -hF -- "${piece:0:24}" "$runsdir"/* 2>/dev/null | sort -u | head -5 | sed 's/^/    > /'
    fi
  done < <(message_rows "$checkout/$page")
}

for page in "${pages[@]}"; do
  path=$checkout/$page
  [ -f "$path" ] || { fail "$page: no such page"; continue; }
  pagework=$top/$(basename "$page" .md)
  home=$pagework.home
  runtime=$pagework.run
  runsdir=$pagework.runs
  mkdir -p "$pagework" "$home" "$runtime" "$runsdir"
  chmod 700 "$runtime"
  stand_in=()
  real=()
  last_output=""
  blocks=0
  runs=0
  skipping=0
  play_file "$page" "$path"
  cases=$checkout/docs/tests/$(basename "$page" .md).cases.md
  [ -f "$cases" ] && play_file "docs/tests/$(basename "$cases")" "$cases"
  stop_started
  [ $skipping = 0 ] && check_messages "$page"
  echo "$page: $blocks blocks played"
done

# Nothing a page started may outlive it.
[ $failures = 0 ] && echo "every example of the guide ran as it says" && exit 0
echo "$failures example(s) of the guide did not run as the guide says"
exit 1
