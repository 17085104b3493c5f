#!/usr/bin/env bash
# docs-pictures.sh [BUILD_DIR]: makes the README's pictures, docs/zarndial-dosbox.png and
# docs/cuelga-dosbox.png, from a headless run of the DOS demo (./demo.sh dos --headless: the real
# programs in DOSBox against the simulator), so that they show what a user sees with these
# sources. Builds what it needs first; the demo runs in a folder of its own, removed at the end.
# Exit status 1 when the demo did not end with 0 (the pictures are then left as they were).
set -euo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/tools/install-deps.sh" > /dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target zarndial_com cuelga_com pktdrv_slipper pktdrv_cslipper pktdrv_termin \
  pktdrv_ping dosfx_keyfeed dosfx_scrdump dosscreen zarnsim_server > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! SDL_VIDEODRIVER=dummy "$root/tools/dos-demo.sh" --headless "$build" "$work/demo" > "$work/demo.out" 2>&1; then
  cat "$work/demo.out" >&2
  echo "docs-pictures.sh: the demo failed; the pictures are left as they were" >&2
  exit 1
fi
cp "$work/demo/zarndial.png" "$root/docs/zarndial-dosbox.png"
cp "$work/demo/cuelga.png" "$root/docs/cuelga-dosbox.png"
echo "docs-pictures.sh: docs/zarndial-dosbox.png and docs/cuelga-dosbox.png made from the headless demo"
