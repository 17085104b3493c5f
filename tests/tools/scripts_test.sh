#!/usr/bin/env bash
# scripts_test.sh SOURCE_DIR BUILD_DIR: the scripts' answers to arguments they must not run with,
# each given before anything is built or touched.
set -u
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# expect WHAT STATUS TEXT COMMAND...: the command ends with STATUS and its output holds TEXT.
expect() {
  local what=$1 status=$2 text=$3
  shift 3
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  if [ "$rc" != "$status" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: $what: status $rc (expected $status), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

# The DOS demo clears its folder: only one it laid out itself (its marker), or a new or empty one.
mkdir -p "$work/mine"
echo keep > "$work/mine/notes.txt"
expect "dos-demo.sh refuses a folder it did not lay out" 2 "is not a folder this script laid out" \
  "$src/tools/dos-demo.sh" --headless "$build" "$work/mine"
[ -f "$work/mine/notes.txt" ] && [ ! -e "$work/mine/.zarn-dos-demo" ] ||
  { echo "FAIL: dos-demo.sh touched the folder it refused"; failures=$((failures + 1)); }

expect "demo.sh --help" 0 "./demo.sh cuelga" "$src/demo.sh" --help
expect "demo.sh with an unknown argument" 2 'unknown argument "dail"' "$src/demo.sh" dail
expect "demo.sh dos --help: the user's commands" 0 "type"$'\n'"                             ONLINE (password zarn), then EXIT" \
  "$src/demo.sh" dos --help
expect "demo.sh dos with an unknown argument" 2 'unknown argument "--headles"' "$src/demo.sh" dos --headles

expect "fuzz-bench.sh with a misspelt target" 2 'no target "zarndail"' "$src/tools/fuzz-bench.sh" "" zarndail
expect "fuzz-bench.sh with FUZZ_JOBS=0" 2 'FUZZ_JOBS="0" is not a number of jobs' env FUZZ_JOBS=0 "$src/tools/fuzz-bench.sh"
expect "fuzz-bench.sh with a count that is no number" 2 '"1e6" is not a number of executions' "$src/tools/fuzz-bench.sh" 1e6

# --help: what the script does and its options on standard output, exit status 0, and nothing
# started (the tools a run would start first are stand-ins here that note being called). An option
# a script does not take is refused by name.
mkdir -p "$work/bin"
for tool in cmake ctest apt-get dpkg-query dosbox python3 gcc qemu-system-x86_64 unshare; do
  printf '#!/bin/sh\necho %s >> "%s/started"\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
while read -r script says; do
  expect "$script --help" 0 "$says" env PATH="$work/bin:$PATH" "$src/$script" --help
  expect "$script --frob" 2 "unknown option \"--frob\"" env PATH="$work/bin:$PATH" "$src/$script" --frob
done <<'ROWS'
test.sh ./test.sh: builds everything and runs every test
tools/install-deps.sh The packages: cmake g++
tools/bench-dos.sh bench-dos.sh [BUILD_DIR]: figures of the MS-DOS build
tools/bench-pktdrv.sh bench-pktdrv.sh [BUILD_DIR] [COUNT]: figures of our packet drivers
tools/ip-bench.sh ip-bench.sh [--no-guest] [BUILD_DIR]: the IP throughput
tools/lines-bench.sh lines-bench.sh [BUILD_DIR] [LINES [flood|attacks]]: the standalone simulator's bank of lines
tools/linux-guest.sh linux-guest.sh [--short | --bench] [BUILD_DIR]: the Linux kernel's own SLIP
tools/fuzz-bench.sh The fuzzing benchmark: builds the libFuzzer targets
tools/dos-demo.sh dos-demo.sh [--headless] BUILD_DIR DEMO_DIR: the real ZARNDIAL.COM
ROWS
if [ -e "$work/started" ]; then
  echo "FAIL: --help or a refused option started: $(sort -u "$work/started" | tr '\n' ' ')"
  failures=$((failures + 1))
fi

# zarnsim --help on standard output, and the copy in sim/README.md (its first fenced block) the same.
help=$("$build/sim/zarnsim" --help 2>/dev/null)
rc=$?
copy=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$src/sim/README.md")
if [ "$rc" != 0 ] || [[ "$help" != usage:*--listen*--help* ]]; then
  echo "FAIL: zarnsim --help: status $rc, standard output:"
  echo "$help"
  failures=$((failures + 1))
elif [ "$help" != "$copy" ]; then
  echo "FAIL: sim/README.md's copy of zarnsim --help differs:"
  diff <(echo "$copy") <(echo "$help")
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo passed
exit $((failures > 0))
