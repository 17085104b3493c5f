#!/usr/bin/env bash
# dosbox-run.sh [-w] [-c CYCLES] [-t SECONDS] [-m 'ZARNSIM ARGS'] [-z ZARNSIM] [-p 'PEER'] [-n COM] [-x 'SERVER'] [-s SCREENTOOL] DIR BATCH
#
# Runs the batch file DIR/BATCH in DOSBox with DIR mounted as C:, headless (SDL dummy drivers, no
# sound) at a fixed cycles setting, inside a private network namespace with only loopback.
# With -w, DOSBox opens its own window on the display instead, outside any namespace; the peer
# then listens on a free loopback port.
# With -m, COM1 is a null modem wired to the standalone simulator (ZARNSIM, started first with
# these arguments plus --encoding dosbox and a loopback listening port). With -p, COM1's peer is
# the shell command PEER instead, given the port as $PORT (0: any free one); it prints
# "listening on N" when ready. The peer is stopped when DOSBox ends.
# With -n 2 the peer is wired to COM2 instead, COM1 having nothing.
# With -x, the shell command SERVER runs beside them (in the same network namespace) until DOSBox
# ends, its output in DIR/server.out; DOSBox starts once it printed "listening on N".
# BATCH must end with "exit", or DOSBox waits for ever (for the user, with -w); -t 0: no time limit.
# With -s, each DIR/NAME.BIN (left by SCRDUMP.COM) is turned into DIR/name.txt and DIR/name.png.
# Leaves DIR/dosbox.conf, DIR/dosbox.log (DOSBox's own log) and DIR/peer.out (the peer's output).
# Exit status (DOSBox's own is always 0): 0 ran, 124 timed out, 3 DOSBox aborted, 4 no peer. At the
# time limit DOSBox is asked to stop (SIGTERM), and killed 5 s later if it is still there: it takes
# SIGTERM as a request, which a DOS program that never gives the processor back never lets it serve.
set -uo pipefail
cycles=30000 seconds=60 sim_args= zarnsim=zarnsim screentool= peer= com=1 window= server=
while getopts wc:t:m:z:s:p:n:x: o; do
  case $o in
    w) window=1 ;;
    c) cycles=$OPTARG ;;
    t) seconds=$OPTARG ;;
    m) sim_args=$OPTARG ;;
    z) zarnsim=$OPTARG ;;
    s) screentool=$OPTARG ;;
    p) peer=$OPTARG ;;
    n) com=$OPTARG ;;
    x) server=$OPTARG ;;
    *) exit 2 ;;
  esac
done
# Headless runs go on in a private network namespace: this script again, inside it. Without root,
# a user namespace gives the rights for the network one.
if [ -z "$window" ] && [ -z "${DOSBOX_RUN_NAMESPACE:-}" ]; then
  ns=(unshare -n)
  [ "$(id -u)" = 0 ] || ns=(unshare -rn)
  DOSBOX_RUN_NAMESPACE=1 exec "${ns[@]}" "$0" "$@"
fi
shift $((OPTIND - 1))
dir=$(cd "$1" && pwd) || exit 2
batch=$2
if [ -z "$window" ]; then
  ip link set lo up || exit 2
  port=5555
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
else
  port=0
fi

# The peer listening before DOSBox connects to it.
if [ -n "$sim_args" ]; then peer="\"$zarnsim\" $sim_args --encoding dosbox --listen 127.0.0.1:\$PORT"; fi
sim= dosbox= serverpid=
trap 'kill $dosbox $sim $serverpid 2>/dev/null' EXIT
trap 'exit 130' INT TERM
if [ -n "$server" ]; then
  sh -c "exec $server" > "$dir/server.out" 2>&1 & serverpid=$!
  for _ in $(seq 200); do
    grep -q "^listening on" "$dir/server.out" 2>/dev/null && break
    kill -0 $serverpid 2>/dev/null || exit 4
    sleep 0.05
  done
fi
serial1=disabled serial2=disabled
if [ -n "$peer" ]; then
  PORT=$port sh -c "exec $peer" > "$dir/peer.out" 2>&1 & sim=$!
  for _ in $(seq 200); do
    port=$(sed -n 's/^listening on \([0-9]*\).*/\1/p' "$dir/peer.out" 2>/dev/null | head -1)
    [ -n "$port" ] && break
    kill -0 $sim 2>/dev/null || exit 4
    sleep 0.05
  done
  [ -n "$port" ] || exit 4
  wired="nullmodem server:127.0.0.1 port:$port transparent:0"
  if [ "$com" = 2 ]; then serial2=$wired; else serial1=$wired; fi
fi

conf="$dir/dosbox.conf"
cat > "$conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=fixed $cycles
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[speaker]
pcspeaker=false
[serial]
serial1=$serial1
serial2=$serial2
[autoexec]
mount c "$dir"
c:
$batch
CONF

# DOSBox in the background, so that a signal to this script ends the wait (and, by the trap, DOSBox).
limit=()
[ "$seconds" = 0 ] || limit=(timeout -k 5 "$seconds")
"${limit[@]}" dosbox -conf "$conf" > "$dir/dosbox.log" 2>&1 & dosbox=$!
wait $dosbox
rc=$? dosbox=
[ "$rc" = 137 ] && [ "$seconds" != 0 ] && rc=124  # killed after the grace: timed out all the same
if [ -n "$sim" ]; then kill $sim 2>/dev/null; wait $sim 2>/dev/null; sim=; fi
if [ -n "$serverpid" ]; then kill $serverpid 2>/dev/null; wait $serverpid 2>/dev/null; serverpid=; fi
if [ -n "$screentool" ]; then
  for bin in "$dir"/*.BIN; do
    [ -f "$bin" ] || continue
    base=$(basename "$bin" .BIN | tr A-Z a-z)
    "$screentool" "$bin" "$dir/$base.txt" "$dir/$base.png" || true
  done
fi
grep -q "Exit to error" "$dir/dosbox.log" && exit 3
exit $rc
