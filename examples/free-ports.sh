# Sourced by the scripts that start the emulator server on ports of their own (examples/debug-session.sh,
# docs/tests/guide_examples.sh, bench/compare-debugger.sh).
#
# free_ports [FROM [SPAN]]: prints the first of eight TCP ports that nothing listens on, drawn at random
# from FROM .. FROM+SPAN-1 (by default 10000 .. 19999, below the range the system hands out by itself).
free_ports() {
  local from=${1:-10000} span=${2:-10000} port i
  while :; do
    port=$((from + RANDOM % span))
    for ((i = 0; i < 8; i++)); do
      (exec 3<>"/dev/tcp/127.0.0.1/$((port + i))") 2>/dev/null && continue 2
    done
    echo "$port"
    return
  done
}
