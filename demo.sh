#!/usr/bin/env bash
# Builds the host programs and the standalone simulator, and runs the dialer in the terminal against
# the built-in simulated modem and terminal server, in the folder demo-run/ (settings and stand-in
# packet driver there).
#   ./demo.sh                  dial (the demo account's password is: zarn)
#   ./demo.sh cuelga           hang up again
#   ./demo.sh reset            forget the simulated modem's state (call up or not)
#   ./demo.sh dos [--headless] ONLINE.BAT (ZARNDIAL, PKTPING, PKTGET, PKTSTAT, CUELGA) in DOSBox, in demo-dos/
set -euo pipefail
cd "$(dirname "$0")"
usage() {
  cat <<'USAGE'
usage: ./demo.sh [cuelga | reset | dos [--headless]]
  ./demo.sh                  build, then dial the built-in simulated modem and terminal server in this
                             terminal, in demo-run/ (the demo account's password is: zarn)
  ./demo.sh cuelga           hang up again (removes the stand-in packet driver first)
  ./demo.sh reset            forget the simulated modem's state (call up or not)
  ./demo.sh dos              the DOS programs in DOSBox's window, in demo-dos/: type
                             ONLINE (password zarn), then EXIT; or its steps one by one: ZARNDIAL,
                             PKTPING 10.0.2.15 10.0.2.2, PKTGET 10.0.2.15 10.0.2.2 10.0.2.2:8080 FILE,
                             PKTSTAT, CUELGA
  ./demo.sh dos --headless   the same without a window: runs ONLINE.BAT (dial, ping, fetch a file
                             and check it against the server's, the driver's counters, hang up), and
                             keeps the five programs' last screens in demo-dos/ as .txt and .png
  ./demo.sh --help           this text
USAGE
}
case "${1:-}" in
  ""|cuelga|reset) [ $# -le 1 ] || { usage >&2; exit 2; } ;;
  dos) case "${2:-}" in
         ""|--headless) [ $# -le 2 ] || { usage >&2; exit 2; } ;;
         -h|--help) usage; exit 0 ;;
         *) echo "demo.sh: unknown argument \"$2\"" >&2; usage >&2; exit 2 ;;
       esac ;;
  -h|--help) usage; exit 0 ;;
  *) echo "demo.sh: unknown argument \"$1\"" >&2; usage >&2; exit 2 ;;
esac
# The first run installs what is missing and builds everything quietly: say so, or it looks hung.
[ -d build ] || echo "demo.sh: first run: installing what is missing and building (a few minutes)..." >&2
./tools/install-deps.sh >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "${1:-}" = dos ]; then
  cmake --build build -j"$(nproc)" --target zarndial_com cuelga_com pktdrv_slipper pktdrv_cslipper pktdrv_termin \
    pktdrv_ping pktdrv_get pktdrv_stat pktdrv_online dosfx_keyfeed dosscreen zarnsim_server >/dev/null
  exec ./tools/dos-demo.sh ${2:+"$2"} build demo-dos
fi
cmake --build build -j"$(nproc)" --target zarndial cuelga zarnsim_server termin.com slipper.exe cslipper.exe >/dev/null
mkdir -p demo-run
for p in termin.com slipper.exe cslipper.exe; do cp -f "build/tests/standins/$p" demo-run/; done
[ -f demo-run/zarndial.cnf ] || printf 'baudios=2400\r\nnumero=555-1234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\n' > demo-run/zarndial.cnf
cd demo-run
case "${1:-}" in
  cuelga) exec ../build/cuelga/cuelga ;;
  reset) rm -f zarnsim.*.state standins.log pktdrv.res; echo "simulated modem reset" ;;
  *) exec ../build/dialer/zarndial ;;
esac
