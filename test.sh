#!/usr/bin/env bash
# ./test.sh: builds everything and runs every test: the host build's tests (the host PC model,
# the simulator, the DOS suite in DOSBox, the end-to-end runs and the Linux guest's short case),
# then the host code again under AddressSanitizer and UndefinedBehaviorSanitizer. About 10
# minutes on 2 cores. Installs the Debian packages it needs when missing (tools/install-deps.sh,
# with apt-get: as root). Takes no arguments. Exit status 0 when every test passed.
set -euo pipefail
cd "$(dirname "$0")"
. tools/help.sh
script_arguments "" "$@"
[ $# = 0 ] || { echo "test.sh: takes no arguments, not \"$1\" (./test.sh --help says what it does)" >&2; exit 2; }
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# Most tests spend their time waiting on the wall clock (modem time-outs, DOSBox's emulated timer),
# not computing: a few more of them at once than there are cores keeps a small machine busy.
jobs=$(( $(nproc) + 4 ))
ctest --test-dir build --output-on-failure -j"$jobs"
# The host code again under AddressSanitizer and UndefinedBehaviorSanitizer (any finding fails),
# with short runs of the fuzz targets; the DOS suite and the wall-clock end-to-end runs are left out.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '^e2e_tcp[.]'
