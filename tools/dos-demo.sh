#!/usr/bin/env bash
# dos-demo.sh [--headless] BUILD_DIR DEMO_DIR: the real ZARNDIAL.COM and CUELGA.COM in DOSBox.
# Lays DEMO_DIR out as a DOS folder (the two programs, our packet drivers SLIPPER.EXE and
# CSLIPPER.EXE, TERMIN.COM, PKTPING.COM, PKTGET.COM, PKTSTAT.COM, ONLINE.BAT, a ZARNDIAL.CNF with DOS
# line ends that is kept once there) and runs DOSBox on it with COM1 wired to the standalone
# simulator, its IP side reaching this machine only, and a small server on 127.0.0.1:8080 (10.0.2.2
# for the PC) that hands out served.dat, 32 KB (both stop when DOSBox ends).
# With a display DOSBox opens its window at C:\> and the user runs the programs; headless (with
# --headless, or without a display) it runs ONLINE.BAT with the demo password typed in: it dials,
# pings the gateway through the packet driver, fetches served.dat into FETCHED.DAT, shows the
# driver's counters and hangs up. Each program's last screen is left as zarndial.txt/.png,
# pktping.txt/.png, pktget.txt/.png, pktstat.txt/.png and cuelga.txt/.png, its exit record in
# ZARNDIAL.RC and so on ("exit N type T"), and the file's size and CRC-32 are shown against the
# server's. Exit status: 0 when all five ended with 0 and the file came whole.
# DEMO_DIR is cleared before a headless run (its settings kept), so it must be a folder this script
# laid out (it leaves the marker file .zarn-dos-demo there), or a new or empty one; any other is
# refused. A run in the window clears nothing: the pictures of an earlier headless run stay.
set -euo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "--headless" "$@"
headless=
if [ "${1:-}" = --headless ]; then headless=1; shift; fi
[ $# = 2 ] || { echo "usage: dos-demo.sh [--headless] BUILD_DIR DEMO_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
marker=.zarn-dos-demo
if [ -e "$2" ] && [ ! -e "$2/$marker" ] && [ -n "$(ls -A "$2" 2>/dev/null)" ]; then
  echo "dos-demo.sh: $2 is not a folder this script laid out (no $marker in it), and the demo clears" \
       "its folder: give a new or empty folder, or delete this one" >&2
  exit 2
fi
mkdir -p "$2"
dir=$(cd "$2" && pwd)
: > "$dir/$marker"
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures=$build/tests/dos/fixtures
# SDL 1.2, as DOSBox uses it, draws on X only.
if [ -z "${DISPLAY:-}" ] || [ "${SDL_VIDEODRIVER:-}" = dummy ]; then
  [ -n "$headless" ] || echo "No display: running the headless demo."
  headless=1
fi

# Headless, the folder starts afresh: what a previous run left goes, the settings stay.
[ -z "$headless" ] || find "$dir" -mindepth 1 -maxdepth 1 ! -iname zarndial.cnf ! -name "$marker" -exec rm -rf {} +
for p in ZARNDIAL.COM CUELGA.COM SLIPPER.EXE CSLIPPER.EXE TERMIN.COM PKTPING.COM PKTGET.COM PKTSTAT.COM ONLINE.BAT; do
  cp "$build/dos/$p" "$dir"/
done
[ -f "$dir/served.dat" ] || head -c 32768 /dev/urandom > "$dir/served.dat"
if ! ls "$dir" | grep -qix zarndial.cnf; then
  printf 'baudios=2400\r\nnumero=555-1234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\n' > "$dir/ZARNDIAL.CNF"
fi
# The simulator's arguments go through a shell: the log's path quoted for it (a folder with blanks).
# The demo account opens the IP side (loopback only: 10.0.2.2 is this machine). The line to the PC
# is paced at the 38400 bit/s the modem reports (DOSBox's null modem would take bytes faster).
printf 'account=demo:zarn\nconnect= 38400\ntrickle_us=260\n' > "$dir/zarnsim.scn"
run=("$root/tests/dos/dosbox-run.sh" -z "$build/sim/zarnsim"
     -m "--log $(printf %q "$dir/zarnsim.log") --ip loopback --scenario $(printf %q "$dir/zarnsim.scn")"
     -x "python3 $(printf %q "$root/tools/file-server.py") 8080=$(printf %q "$dir/served.dat")")

if [ -z "$headless" ]; then
  printf '@echo off\r\ncls\r\necho ONLINE dials (the demo password is zarn), pings, fetches a file and hangs up;\r\necho or ZARNDIAL, PKTPING 10.0.2.15 10.0.2.2, PKTGET 10.0.2.15 10.0.2.2 10.0.2.2:8080 FILE,\r\necho PKTSTAT and CUELGA one by one. EXIT ends.\r\n' \
    > "$dir/DEMO.BAT"
  echo "DOSBox opens its window on C:\\ = $dir."
  echo "Type ONLINE there (the demo account's password is: zarn), or ZARNDIAL, PKTPING 10.0.2.15 10.0.2.2, PKTGET ..., CUELGA; then EXIT."
  "${run[@]}" -w -t 0 "$dir" DEMO.BAT || echo "DOSBox or the demo's server did not start (is 127.0.0.1:8080 taken?)" >&2
  echo "DOSBox ended. What went over the line: $dir/zarnsim.log"
  exit 0
fi

# Headless: the user's own ONLINE.BAT under the key feeder, which types the password when the
# dialer asks for it and keeps each program's exit code and last screen as it ends (/S); the
# screen dumps are turned into text and pictures.
cp "$fixtures/KEYFEED.COM" "$dir"/
printf 'zarn\\r' > "$dir/PASSWORD.TXT"
printf '%s\r\n' '@echo off' cls 'C:\KEYFEED.COM /S C:\PASSWORD.TXT C:\ONLINE.RC Z:\COMMAND.COM /C C:\ONLINE.BAT' exit \
  > "$dir/DEMO.BAT"
status=0
"${run[@]}" -t 150 -s "$build/tests/dos/dosscreen" "$dir" DEMO.BAT || status=$?
if [ "$status" != 0 ]; then
  echo "DOSBox did not run the demo to its end (status $status); see $dir/dosbox.log" >&2
  exit 1
fi
for p in zarndial pktping pktget pktstat cuelga; do
  rc=$(sed -n 's/^exit \([0-9]*\).*/\1/p' "$dir/${p^^}.RC" 2>/dev/null)
  echo "== ${p^^}.COM ended with exit code ${rc:-?}; its last screen ($dir/$p.png):"
  head -n 25 "$dir/$p.txt" 2>/dev/null | sed 's/ *$//'
  [ "${rc:-}" = 0 ] || status=1
done
# The file as the PC wrote it, against what the server sent.
sent=$(sed -n 's/^8080: sent \([0-9]*\) bytes, CRC-32 \([0-9A-F]*\).*/\1 bytes, CRC-32 \2/p' "$dir/server.out" | tail -1)
got=$(python3 -c 'import sys, zlib; d = open(sys.argv[1], "rb").read(); print("%d bytes, CRC-32 %08X" % (len(d), zlib.crc32(d)))' \
  "$dir/FETCHED.DAT" 2>/dev/null)
echo "== The server sent ${sent:-nothing}; FETCHED.DAT on the PC: ${got:-missing}"
if [ -z "$sent" ] || [ "$sent" != "$got" ]; then
  echo "dos-demo.sh: the fetched file is not what the server sent" >&2
  status=1
fi
exit $status
