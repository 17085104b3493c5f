#!/usr/bin/env bash
# install-deps.sh [PACKAGE...]: installs the Debian packages the build and the tests need, only
# those that are missing, with apt-get (so on Debian, as root); with arguments, those packages
# instead. The test command, the demo and the benchmarks run it first. What it installs: the
# compilers and build tools, GoogleTest, Python, iproute2 and util-linux (the DOSBox runs' private
# network namespace), DOSBox and ImageMagick (the DOS suite and its screen pictures), clang's
# fuzzing run time, libslirp (the simulator's IP side), and QEMU with a Debian kernel, busybox,
# net-tools and cpio (the Linux guest's short case).
set -euo pipefail
packages=(cmake g++ binutils make libgtest-dev libgmock-dev python3 iproute2 util-linux dosbox imagemagick
          clang libclang-rt-14-dev libslirp-dev
          qemu-system-x86 linux-image-amd64 busybox-static net-tools cpio)   # the Linux guest's short case
script_help_more() { echo "The packages: ${packages[*]}"; }
. "$(dirname "$0")/help.sh"
script_arguments "" "$@"
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
