#!/usr/bin/env bash
# lines-bench.sh [BUILD_DIR] [LINES [flood|attacks]]: the standalone simulator's bank of lines
# under load: 1, 8 and 64 callers at once (or LINES), each logging in and taking a TCP transfer
# at 38400 bit/s through its own IP session, with the simulator's CPU time, memory and
# descriptors; then beside a hostile caller: a flood of junk (8 lines), and one attack at a time
# beside 64 (SYNs to the simulator's own port, a UDP port flood, a log flood, silent
# connections), with what the simulator counted of each (a benchmark, not a test; everything
# stays on this machine's loopback). Builds what it needs first.
set -uo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/tools/install-deps.sh" > /dev/null
cmake -S "$root" -B "$build" > /dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target lines_bench zarnsim_server > /dev/null || exit 1
"$build/tests/sim/lines_bench" ${2:+"$2"} ${3:+"$3"}
