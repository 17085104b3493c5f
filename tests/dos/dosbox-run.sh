#!/usr/bin/env bash
# dosbox-run.sh [-c CYCLES] [-t SECONDS] [-m 'ZARNSIM ARGS'] [-z ZARNSIM] [-p 'PEER'] [-n COM] [-s SCREENTOOL] DIR BATCH
#
# Runs the batch file DIR/BATCH in DOSBox with DIR mounted as C:, headless (SDL dummy drivers, no
# sound) at a fixed cycles setting, inside a private network namespace with only loopback.
# With -m, COM1 is a null modem wired to the standalone simulator (ZARNSIM, started first with
# these arguments plus --encoding dosbox and a loopback listening port). With -p, COM1's peer is
# the shell command PEER instead, given the port as $PORT; it prints "listening on" when ready.
# With -n 2 the peer is wired to COM2 instead, COM1 having nothing.
# BATCH must end with "exit".
# With -s, each DIR/NAME.BIN (left by SCRDUMP.COM) is turned into DIR/name.txt and DIR/name.png.
# Leaves DIR/dosbox.log (DOSBox's own log) and DIR/peer.out (the peer's output).
# Exit status (DOSBox's own is always 0): 0 ran, 124 timed out, 3 DOSBox aborted, 4 no peer.
set -uo pipefail
cycles=30000 seconds=60 sim_args= zarnsim=zarnsim screentool= peer= com=1
while getopts c:t:m:z:s:p:n: o; do
  case $o in
    c) cycles=$OPTARG ;;
    t) seconds=$OPTARG ;;
    m) sim_args=$OPTARG ;;
    z) zarnsim=$OPTARG ;;
    s) screentool=$OPTARG ;;
    p) peer=$OPTARG ;;
    n) com=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
dir=$(cd "$1" && pwd) || exit 2
batch=$2
port=5555

serial1=disabled serial2=disabled
if [ -n "$sim_args" ]; then peer="\"$zarnsim\" $sim_args --encoding dosbox --listen 127.0.0.1:\$PORT"; fi
if [ -n "$peer" ]; then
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

# Inside the namespace: loopback up, the peer listening before DOSBox connects to it. Without root,
# a user namespace gives the rights for the network one.
ns=(unshare -n)
[ "$(id -u)" = 0 ] || ns=(unshare -rn)
"${ns[@]}" bash -c '
  ip link set lo up || exit 2
  sim=
  if [ -n "$3" ]; then
    PORT='"$port"' sh -c "exec $3" > "$1/peer.out" 2>&1 & sim=$!
    for _ in $(seq 100); do
      grep -q "listening on" "$1/peer.out" 2>/dev/null && break
      kill -0 $sim 2>/dev/null || exit 4
      sleep 0.05
    done
  fi
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$4" dosbox -conf "$5" > "$1/dosbox.log" 2>&1
  rc=$?
  if [ -n "$sim" ]; then kill $sim 2>/dev/null; wait $sim 2>/dev/null; fi
  exit $rc' bash "$dir" unused "$peer" "$seconds" "$conf"
rc=$?
if [ -n "$screentool" ]; then
  for bin in "$dir"/*.BIN; do
    [ -f "$bin" ] || continue
    base=$(basename "$bin" .BIN | tr A-Z a-z)
    "$screentool" "$bin" "$dir/$base.txt" "$dir/$base.png" || true
  done
fi
grep -q "Exit to error" "$dir/dosbox.log" && exit 3
exit $rc
