#!/usr/bin/env bash
# bench-pktdrv.sh [BUILD_DIR] [COUNT]: figures of our packet drivers (not tests): the files' sizes, the
# free block each program needs to start, the memory each keeps resident (its block in the MCB chain
# after ZARNDIAL started it), and a flood of COUNT (40) 1006-byte ICMP echoes at 38400 bit/s through
# it to the simulator's IP side (loopback only), two under way at a time, at DOSBox cycles=fixed 3000
# and 2000: the bytes each way per second, the share of the line that is, and the echoes lost; then
# PKTGET.COM fetching a 64 KB file by TCP from a server on 127.0.0.1 through each driver on the line
# paced at 38400 bit/s (a byte every 260 us), at the same two cycles settings: its throughput, the
# share of the line, and whether the file came whole. Builds what it needs first.
set -uo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-40}
"$root/tools/install-deps.sh" > /dev/null
cmake -S "$root" -B "$build" > /dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target zarndial_com cuelga_com pktdrv_slipper pktdrv_cslipper pktdrv_termin \
  pktdrv_ping pktdrv_get pktdrv_stat dosfx_keyfeed dosfx_pcstate zarnsim_server > /dev/null || exit 1
work=$build/bench-pktdrv
rm -rf "$work"; mkdir -p "$work"

echo "== Files"
for f in SLIPPER.EXE CSLIPPER.EXE TERMIN.COM PKTPING.COM PKTGET.COM PKTSTAT.COM; do
  printf '  %-13s %6d bytes\n' "$f" "$(stat -c %s "$build/dos/$f")"
done

echo "== The free block each needs to start (its memory, from the link map)"
for f in SLIPPER.EXE CSLIPPER.EXE TERMIN.COM PKTPING.COM PKTGET.COM PKTSTAT.COM; do
  need=$(sed -n 's/^ *0x\([0-9a-f]*\) *__memory_end = .*/\1/p' "$build/dos/$f.map" | head -1)
  printf '  %-13s %6d bytes (%d paragraphs)\n' "$f" "$((16#$need))" "$((16#$need / 16))"
done

echo "== Resident and a flood of $count echoes of 1006 bytes at 38400 bit/s (goals: resident <= 6144 bytes"
echo "   for SLIP, <= 8192 with compression; nothing lost; >= 0.9 of the line each way)"
printf '  %-9s %6s %9s %9s %6s %10s %6s\n' driver cycles resident answered lost "each way" line
for cslip in no si; do
  driver=SLIPPER; [ $cslip = si ] && driver=CSLIPPER
  for cycles in 3000 2000; do
    dir=$work/$driver-$cycles
    mkdir -p "$dir"
    for p in ZARNDIAL.COM CUELGA.COM SLIPPER.EXE CSLIPPER.EXE TERMIN.COM PKTPING.COM; do cp "$build/dos/$p" "$dir"/; done
    cp "$build/tests/dos/fixtures/KEYFEED.COM" "$build/tests/dos/fixtures/PCSTATE.COM" "$dir"/
    printf 'baudios=38400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\ncslip=%s\r\n' $cslip \
      > "$dir/ZARNDIAL.CNF"
    printf 'account=demo:zarn\nconnect= 38400\n' > "$dir/scenario.txt"
    printf 'zarn\\r' > "$dir/PASSWORD.TXT"
    : > "$dir/NOKEYS.TXT"
    printf '%s\r\n' '@echo off' 'C:\KEYFEED.COM C:\PASSWORD.TXT C:\DIAL.RC C:\ZARNDIAL.COM > C:\DIAL.OUT' \
      'C:\PCSTATE.COM C:\STATE.TXT' \
      "C:\\KEYFEED.COM C:\\NOKEYS.TXT C:\\FLOOD.RC C:\\PKTPING.COM 10.0.2.15 10.0.2.2 $count size=1006 flood > C:\\FLOOD.OUT" \
      'C:\KEYFEED.COM C:\NOKEYS.TXT C:\CUELGA.RC C:\CUELGA.COM > C:\CUELGA.OUT' exit > "$dir/RUN.BAT"
    "$root/tests/dos/dosbox-run.sh" -c $cycles -t 600 -z "$build/sim/zarnsim" \
      -m "--log $dir/sim.log --ip loopback --scenario $dir/scenario.txt" "$dir" RUN.BAT > "$dir/runner.out" 2>&1
    paragraphs=$(sed -n "s/^mcb [0-9A-F]* size \([0-9]*\) owner $driver\r*$/\1/p" "$dir/STATE.TXT" | head -1)
    read -r sent received < <(sed -n 's/^PKTPING: \([0-9]*\) sent, \([0-9]*\) received.*/\1 \2/p' "$dir/FLOOD.OUT")
    rate=$(sed -n 's/.* ms, \([0-9]*\) bytes\/s.*/\1/p' "$dir/FLOOD.OUT")
    printf '  %-9s %6s %9s %9s %6s %10s %6s\n' $driver $cycles "${paragraphs:+$((paragraphs * 16)) B}" \
      "${received:-?}/$count" "$(( ${sent:-0} - ${received:-0} ))" "${rate:-?} B/s" \
      "$(awk -v r="${rate:-0}" 'BEGIN { printf "%.2f", r / 3840 }')"
  done
done
echo "  (each way: the IP bytes of the echoes answered per second; line: that over 38400 bit/s, 3840 bytes/s)"

echo "== A 64 KB file by TCP (PKTGET.COM) at 38400 bit/s, the line paced (goals: >= 0.9 of the line"
echo "   on SLIP, compressed SLIP above SLIP; the file whole)"
printf '  %-9s %6s %10s %6s %6s\n' driver cycles throughput line whole
head -c 65536 /dev/urandom > "$work/file.dat"
for cslip in no si; do
  driver=SLIPPER; [ $cslip = si ] && driver=CSLIPPER
  for cycles in 3000 2000; do
    dir=$work/tcp-$driver-$cycles
    mkdir -p "$dir"
    for p in ZARNDIAL.COM SLIPPER.EXE CSLIPPER.EXE TERMIN.COM PKTGET.COM; do cp "$build/dos/$p" "$dir"/; done
    cp "$build/tests/dos/fixtures/KEYFEED.COM" "$dir"/
    printf 'baudios=38400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\ncslip=%s\r\n' $cslip \
      > "$dir/ZARNDIAL.CNF"
    printf 'account=demo:zarn\nconnect= 38400\ntrickle_us=260\n' > "$dir/scenario.txt"
    printf 'zarn\\r' > "$dir/PASSWORD.TXT"
    : > "$dir/NOKEYS.TXT"
    printf '%s\r\n' '@echo off' 'C:\KEYFEED.COM C:\PASSWORD.TXT C:\DIAL.RC C:\ZARNDIAL.COM > C:\DIAL.OUT' \
      'C:\KEYFEED.COM C:\NOKEYS.TXT C:\GET.RC C:\PKTGET.COM 10.0.2.15 10.0.2.2 10.0.2.2:8080 GOT.DAT > C:\GET.OUT' \
      exit > "$dir/RUN.BAT"
    "$root/tests/dos/dosbox-run.sh" -c $cycles -t 300 -z "$build/sim/zarnsim" \
      -m "--log $dir/sim.log --ip loopback --scenario $dir/scenario.txt" \
      -x "python3 $root/tools/file-server.py 8080=$work/file.dat" "$dir" RUN.BAT > "$dir/runner.out" 2>&1
    rate=$(sed -n 's/^PKTGET: [0-9]* bytes in .* s, \([0-9]*\) bytes\/s.*/\1/p' "$dir/GET.OUT")
    whole=no; cmp -s "$work/file.dat" "$dir/GOT.DAT" && whole=yes
    printf '  %-9s %6s %10s %6s %6s\n' $driver $cycles "${rate:-?} B/s" \
      "$(awk -v r="${rate:-0}" 'BEGIN { printf "%.3f", r / 3840 }')" $whole
  done
done
echo "  (throughput: the file's bytes over the time from the connection's set-up to the server's close;"
echo "   line: that over 38400 bit/s, 3840 bytes/s; SLIP's framing allows 0.951 of it with 1006-byte packets)"
