#!/usr/bin/env bash
# The runner's time limit holds against a DOSBox that takes no notice of the request to stop (as a
# DOS program that never gives the processor back can make it): a stand-in dosbox that ignores
# SIGTERM is killed after the grace, and the run ends with the documented status 124.
set -u
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/c"
cat > "$work/bin/dosbox" <<'FAKE'
#!/usr/bin/env bash
trap '' TERM
echo $$ > "$(dirname "$0")/pid"
while :; do sleep 0.2; done
FAKE
chmod +x "$work/bin/dosbox"
printf 'exit\r\n' > "$work/c/RUN.BAT"
PATH=$work/bin:$PATH "$runner" -t 1 "$work/c" RUN.BAT
rc=$?
if [ "$rc" != 124 ]; then echo "FAIL: status $rc, expected 124"; exit 1; fi
# Killed: gone, or a zombie until init reaps it (the killer may have ended first).
pid=$(cat "$work/bin/pid")
running() { local state; state=$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1); [ -n "$state" ] && [ "$state" != Z ]; }
for _ in $(seq 50); do running || break; sleep 0.1; done
if running; then echo "FAIL: the stand-in dosbox still runs"; exit 1; fi
echo passed
