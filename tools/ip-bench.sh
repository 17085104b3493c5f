#!/usr/bin/env bash
# ip-bench.sh [BUILD_DIR]: the IP throughput through the standalone simulator's SLIP line at
# 38400 bit/s, plain and compressed, as a fraction of the line's capacity (a benchmark, not a
# test; everything stays on this machine's loopback). Builds what it needs first.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/tools/install-deps.sh" > /dev/null
cmake -S "$root" -B "$build" > /dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target ip_bench zarnsim_server > /dev/null || exit 1
"$build/tests/sim/ip_bench"
