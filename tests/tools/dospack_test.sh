#!/usr/bin/env bash
# dospack_test.sh PACKER STUB: the packer on images that are hard for it (one byte, all zeros, a
# long run of zeros amid other bytes, bytes that do not compress, repeats at the distances where a
# distance's high part changes): each must pack, and the packer checks each by unpacking it.
set -euo pipefail
packer=$1 stub=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '                0x0000000000008000                __memory_end = .\n' >"$dir/map"
python3 - "$dir" <<'PY'
import random, sys
d = sys.argv[1]
r = random.Random(27)
noise = lambda n: bytes(r.randrange(256) for _ in range(n))
x = noise(300)
cases = {
    'one': b'\x90',
    'zeros': bytes(30000),
    'zerorun': x + bytes(8000) + x + noise(5),
    'noise': noise(20000),
}
for dist in (255, 256, 257, 4096):
    b = noise(dist)
    cases[f'dist{dist}'] = b + b[:300] + noise(3)
for name, image in cases.items():
    open(f'{d}/{name}.img', 'wb').write(image)
PY
for image in "$dir"/*.img; do
  if ! "$packer" "$stub" "$image" "$dir/map" "$dir/out"; then
    echo "FAIL: $(basename "$image") did not pack"
    exit 1
  fi
done
echo "all packed"
