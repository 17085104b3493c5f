#!/usr/bin/env bash
# ip-bench.sh [--no-guest] [BUILD_DIR]: the IP throughput through the standalone simulator's SLIP
# line at 38400 bit/s, plain and compressed, as a fraction of the line's capacity, and the ping
# round trip, with a PC of our own (a benchmark, not a test; everything stays on this machine's
# loopback). Then, unless --no-guest, the Linux kernel's own SLIP and compressed SLIP in a QEMU
# guest against the simulator and against Debian's slirp side by side (tools/linux-guest.sh
# --bench: throughput each way, checksum errors, packets lost, ping, the server's CPU time and
# memory; about 10 minutes). Builds what it needs first. Exit status 1 when a run of ours failed;
# the classic slirp's own failures (its compressed upload stalls) are shown and not counted.
set -uo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "--no-guest" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
guest=yes
if [ "${1:-}" = --no-guest ]; then guest=no; shift; fi
build=${1:-$root/build}
"$root/tools/install-deps.sh" > /dev/null
cmake -S "$root" -B "$build" > /dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target ip_bench zarnsim_server > /dev/null || exit 1
"$build/tests/sim/ip_bench" || exit 1
if [ $guest = yes ]; then
  echo
  echo "== The Linux kernel's SLIP at 38400 bit/s: zarnsim against Debian's slirp"
  "$root/tools/linux-guest.sh" --bench "$build"
fi
