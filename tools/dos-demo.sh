#!/usr/bin/env bash
# dos-demo.sh [--headless] BUILD_DIR DEMO_DIR: the real ZARNDIAL.COM and CUELGA.COM in DOSBox.
# Lays DEMO_DIR out as a DOS folder (the two programs, our packet drivers SLIPPER.EXE and
# CSLIPPER.EXE, TERMIN.COM, PKTPING.COM, a ZARNDIAL.CNF with DOS line ends that is kept once there)
# and runs DOSBox on it with COM1 wired to the standalone simulator, its IP side reaching this
# machine only (the simulator stops when DOSBox ends).
# With a display DOSBox opens its window at C:\> and the user runs the programs; headless (with
# --headless, or without a display) it dials with the demo password typed in, pings the gateway
# through the packet driver, then hangs up, and leaves each program's last screen as
# zarndial.txt/.png, pktping.txt/.png and cuelga.txt/.png, its exit record in ZARNDIAL.RC,
# PKTPING.RC and CUELGA.RC ("exit N type T"). Exit status: 0 when all three ended with 0.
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
for p in ZARNDIAL.COM CUELGA.COM SLIPPER.EXE CSLIPPER.EXE TERMIN.COM PKTPING.COM; do cp "$build/dos/$p" "$dir"/; done
if ! ls "$dir" | grep -qix zarndial.cnf; then
  printf 'baudios=2400\r\nnumero=555-1234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\n' > "$dir/ZARNDIAL.CNF"
fi
# The simulator's arguments go through a shell: the log's path quoted for it (a folder with blanks).
# The demo account opens the IP side (loopback only: 10.0.2.2 is this machine).
printf 'account=demo:zarn\nconnect= 38400\n' > "$dir/zarnsim.scn"
run=("$root/tests/dos/dosbox-run.sh" -z "$build/sim/zarnsim"
     -m "--log $(printf %q "$dir/zarnsim.log") --ip loopback --scenario $(printf %q "$dir/zarnsim.scn")")

if [ -z "$headless" ]; then
  printf '@echo off\r\ncls\r\necho ZARNDIAL dials (the demo password is zarn), PKTPING 10.0.2.15 10.0.2.2 pings\r\necho the gateway through the packet driver, CUELGA hangs up, EXIT ends.\r\n' \
    > "$dir/DEMO.BAT"
  echo "DOSBox opens its window on C:\\ = $dir."
  echo "Type ZARNDIAL there (the demo account's password is: zarn), then PKTPING 10.0.2.15 10.0.2.2, then CUELGA, then EXIT."
  "${run[@]}" -w -t 0 "$dir" DEMO.BAT
  echo "DOSBox ended. What went over the line: $dir/zarnsim.log"
  exit 0
fi

# Headless: the key feeder types the password when the dialer asks for it; the screen dumps are
# turned into text and pictures.
cp "$fixtures/KEYFEED.COM" "$fixtures/SCRDUMP.COM" "$dir"/
printf 'zarn\\r' > "$dir/PASSWORD.TXT"
: > "$dir/NOKEYS.TXT"
printf '%s\r\n' '@echo off' cls \
  'C:\KEYFEED.COM C:\PASSWORD.TXT C:\ZARNDIAL.RC C:\ZARNDIAL.COM' 'C:\SCRDUMP.COM C:\ZARNDIAL.BIN' cls \
  'C:\KEYFEED.COM C:\NOKEYS.TXT C:\PKTPING.RC C:\PKTPING.COM 10.0.2.15 10.0.2.2' 'C:\SCRDUMP.COM C:\PKTPING.BIN' \
  'C:\KEYFEED.COM C:\NOKEYS.TXT C:\CUELGA.RC C:\CUELGA.COM' 'C:\SCRDUMP.COM C:\CUELGA.BIN' exit > "$dir/DEMO.BAT"
status=0
"${run[@]}" -t 120 -s "$build/tests/dos/dosscreen" "$dir" DEMO.BAT || status=$?
if [ "$status" != 0 ]; then
  echo "DOSBox did not run the demo to its end (status $status); see $dir/dosbox.log" >&2
  exit 1
fi
for p in zarndial pktping cuelga; do
  rc=$(sed -n 's/^exit \([0-9]*\).*/\1/p' "$dir/${p^^}.RC" 2>/dev/null)
  echo "== ${p^^}.COM ended with exit code ${rc:-?}; its last screen ($dir/$p.png):"
  head -n 25 "$dir/$p.txt" 2>/dev/null | sed 's/ *$//'
  [ "${rc:-}" = 0 ] || status=1
done
exit $status
