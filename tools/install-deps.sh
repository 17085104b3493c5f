#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing; with
# arguments, those packages instead.
set -euo pipefail
packages=(cmake g++ binutils make libgtest-dev libgmock-dev python3 iproute2 util-linux dosbox imagemagick
          clang libclang-rt-14-dev libslirp-dev
          qemu-system-x86 linux-image-amd64 busybox-static net-tools cpio)   # the Linux guest's short case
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
