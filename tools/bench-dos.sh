#!/usr/bin/env bash
# bench-dos.sh [BUILD_DIR]: figures of the MS-DOS build (not tests): the .COM sizes, the
# conventional memory that the dialer leaves to the packet driver it starts, how deep the programs'
# stacks went over the DOS suite's runs, and the receive path at 38400 bit/s under a burst at
# several DOSBox cycles settings. Builds what it needs first. Ends with status 1 when a run it
# measures failed (a DOSBox run, or a test of the DOS suite), after printing what it could.
set -uo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "" "$@"
failed=0
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/tools/install-deps.sh" > /dev/null
cmake -S "$root" -B "$build" > /dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target zarndial_com cuelga_com dosbenchrx_com dosfx_pktdrv dosfx_termin \
  dosfx_keyfeed zarnsim_server dos_tests > /dev/null || exit 1
fx=$build/tests/dos/fixtures
run=$root/tests/dos/dosbox-run.sh
work=$build/bench-dos
rm -rf "$work"; mkdir -p "$work"

echo "== Sizes (goals: ZARNDIAL.COM <= 12288 bytes, CUELGA.COM <= 9216 bytes)"
for f in ZARNDIAL.COM CUELGA.COM; do
  printf '  %-13s %6d bytes\n' "$f" "$(stat -c %s "$build/dos/$f")"
done
# The unpacked image, static data and stacks that make up the program's block, from its link map.
for f in ZARNDIAL.COM CUELGA.COM; do
  awk -v f="$f" 'function hex(t,  n, i) { n = 0; t = tolower(substr(t, 3))
                                        for (i = 1; i <= length(t); ++i) n = n * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1
                                        return n }
    $3 == "=" && $1 ~ /^0x/ { v[$2] = hex($1) }
    END { printf "  %-13s image %d, static data %d, main stack %d, interrupt stack %d, code run before the first\n", f,
            v["__image_end"] - 256, v["__bss_end"] - v["__bss_start"], v["__stack_top"] - v["__stack_bottom"],
            v["__interrupt_stack_top"] - v["__interrupt_stack_bottom"]
          printf "  %-13s program start %d: block of %d bytes with the PSP,\n", "", v["__once_end"] - v["__once_start"], v["__memory_end"]
          printf "  %-13s %d while it starts a program (the interrupt stack and that code lent to DOS)\n", "",
            int((v["__lent_start"] + 15) / 16) * 16 }' "$build/dos/$f.map"
done

echo "== Memory while the dialer starts the driver (goal: zarndial holds <= 20480 bytes, stacks included)"
dir=$work/memory; mkdir -p "$dir"
cp "$build/dos/ZARNDIAL.COM" "$fx/TERMIN.COM" "$fx/KEYFEED.COM" "$dir"/
cp "$fx/PKTDRV.COM" "$dir/SLIPPER.EXE"
printf 'baudios=2400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\ncslip=no\r\n' > "$dir/ZARNDIAL.CNF"
printf 'zarn\\r' > "$dir/K.TXT"
printf '@echo off\r\nC:\\KEYFEED.COM C:\\K.TXT C:\\R.TXT C:\\ZARNDIAL.COM\r\nexit\r\n' > "$dir/RUN.BAT"
# The simulator's arguments go through a shell: the log's path quoted for it (a folder with blanks).
"$run" -t 90 -z "$build/sim/zarnsim" -m "--log $(printf %q "$dir/sim.log")" "$dir" RUN.BAT || failed=1
log=$dir/slipper.log
tr -d '\r' < "$dir/SLIPPER.LOG" > "$log" 2>/dev/null
if [ -s "$log" ]; then
  # The arena as the driver found it: the dialer's program block and its environment copy.
  awk '/^mcb/ { print "  block " $2 " owner " $4 " " $6 " paragraphs (" $6*16 " bytes) " $8 }' "$log"
  awk '/^block=/ { sub("block=",""); p=$1; printf "  left to the driver: %d paragraphs = %d bytes of 655360 (%.1f%%)\n", p, p*16, p*16*100/655360 }' "$log"
  awk '/^mcb/ && $8 == "ZARNDIAL" { z += $6 + 1 } END { printf "  held by ZARNDIAL (its blocks with their headers): %d bytes\n", z*16 }' "$log"
  echo "  (the key feeder that types the password is the dialer's parent and holds its own blocks)"
else
  echo "  no SLIPPER.LOG: the dialer did not start the driver (see $dir)"
  failed=1
fi

echo "== Stacks: the deepest use over the DOS suite's runs of each program (the suite fails when"
echo "   either stack keeps less than 2048 bytes untouched)"
rm -rf "$build/tests/dos/runs" && mkdir -p "$build/tests/dos/runs"
ctest --test-dir "$build" -L dos -j"$(nproc)" > "$work/dos-suite.log" 2>&1 || failed=1
grep -E "tests passed|tests failed" "$work/dos-suite.log" | sed 's/^/  DOS suite: /'
for f in ZARNDIAL.COM CUELGA.COM; do
  for s in main interrupt; do
    cat "$build"/tests/dos/runs/*/stacks.txt 2>/dev/null | awk -v f="$f" -v s="$s" '$1 == f {
        for (i = 2; i < NF; ++i) if ($i == s) { n++; if ($(i+1) > d) d = $(i+1); size = $(i+3) } }
      END { if (n) printf "  %-13s %-9s stack: deepest %4d of %4d bytes over %d runs, %d never touched\n", f, s, d, size, n, size - d
            else printf "  %-13s %-9s stack: no runs recorded\n", f, s }'
  done
done

echo "== Receive path: 38400 bit/s, a burst of 4096 bytes (64 lines) and FIN while esperacom waits,"
echo "   echo in the modem pane on (nothing lost: echoed 4099, whole lines 64, end seen)"
echo "   (DOSBox holds bytes back while the receive register is full, so a loss is the program's own)"
for cycles in 30000 6000 3000 2500 2000 1500; do
  dir=$work/rx-$cycles; mkdir -p "$dir"
  cp "$fx/BENCHRX.COM" "$dir"/
  printf '@echo off\r\nC:\\BENCHRX.COM\r\nexit\r\n' > "$dir/RUN.BAT"
  "$run" -c "$cycles" -t 120 -p "python3 $(printf %q "$root/tests/dos/bench/burstpeer.py") \$PORT 64" "$dir" RUN.BAT ||
    failed=1
  [ -s "$dir/BENCHRX.TXT" ] || failed=1
  printf '  cycles=fixed %-6s %s\n' "$cycles" "$(tr -d '\r' < "$dir/BENCHRX.TXT" 2>/dev/null || echo 'no result')"
done
[ "$failed" = 0 ] || echo "bench-dos.sh: some runs failed (see $work)" >&2
exit $failed
