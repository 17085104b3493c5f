#!/usr/bin/env bash
# linux-guest.sh [--short | --bench] [BUILD_DIR]: the Linux kernel's own SLIP and compressed SLIP
# (its slip and slhc modules) against the simulator. Builds a small initramfs from the installed
# Debian packages (busybox, the two modules, net-tools' slattach with the libraries ldd names,
# our static guest tool), boots it under QEMU with its second serial port on zarnsim, dials and
# logs in, attaches the line, pings 10.0.2.2 and moves data both ways by TCP to servers on
# 127.0.0.1, the bytes compared and the guest's error counters read.
#   (no option)  plain and compressed SLIP on TCP, and compressed once through --device on
#                QEMU's pseudo-terminal, 200 KB down and 100 KB up each;
#   --short      a short compressed case (login, ping, a small paced transfer each way), which
#                fails unless everything is right: the test command's case;
#   --bench      the same transfers side by side with Debian's slirp, the classic user-level
#                SLIP emulator (only inside a network namespace with loopback alone).
# Nothing leaves this machine: the guest reaches only the simulator's loopback-only IP side.
set -euo pipefail
. "$(dirname "$0")/help.sh"
script_arguments "--short --bench" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
mode=full
case "${1:-}" in
  --short) mode=short; shift ;;
  --bench) mode=bench; shift ;;
esac
build=${1:-$root/build}
here=$root/tools/linux-guest

need=(qemu-system-x86 linux-image-amd64 busybox-static net-tools cpio gcc libc6-dev python3 util-linux iproute2)
[ "$mode" = bench ] && need+=(slirp)
"$root/tools/install-deps.sh" "${need[@]}"

# The kernel whose modules include slip and slhc.
kernel= modules=
for m in /lib/modules/*/kernel/drivers/net/slip/slip.ko; do
  [ -e "$m" ] || continue
  v=$(basename "$(dirname "$(dirname "$(dirname "$(dirname "$(dirname "$m")")")")")")
  if [ -e "/boot/vmlinuz-$v" ]; then kernel=/boot/vmlinuz-$v; modules=$(dirname "$m"); fi
done
[ -n "$kernel" ] || { echo "linux-guest: no kernel with the slip module in /boot" >&2; exit 1; }

if [ ! -x "$build/sim/zarnsim" ]; then
  cmake -S "$root" -B "$build" > /dev/null
  cmake --build "$build" -j"$(nproc)" --target zarnsim_server > /dev/null
fi

work=$build/linux-guest
rm -rf "$work/root"
mkdir -p "$work/root"/{bin,lib,proc,sys,dev,tmp}
cp /bin/busybox "$work/root/bin/busybox"
for applet in sh mount mkdir cat grep tail cut tr sha256sum dd ifconfig route ping sleep sync poweroff insmod echo; do
  ln -s busybox "$work/root/bin/$applet"
done
cp /usr/sbin/slattach "$work/root/bin/slattach"
for lib in $(ldd /usr/sbin/slattach | grep -o '/[^ ]*'); do
  mkdir -p "$work/root$(dirname "$lib")"
  cp -L "$lib" "$work/root$lib"
done
cp "$modules/slhc.ko" "$modules/slip.ko" "$work/root/lib/"
gcc -static -Os -Wall -Wextra -o "$work/root/bin/guest" "$here/guest.c"
cp "$here/init" "$work/root/init"
chmod +x "$work/root/init"
(cd "$work/root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.cpio.gz"
gcc -shared -fPIC -O2 -Wall -o "$work/selectshim.so" "$here/selectshim.c" -ldl

args=(--kernel "$kernel" --initrd "$work/initramfs.cpio.gz" --zarnsim "$build/sim/zarnsim" --shim "$work/selectshim.so")
case $mode in
  short) exec python3 "$here/run.py" "${args[@]}" --short ;;
  bench) exec python3 "$here/run.py" "${args[@]}" --cases sim-slip,classic-slip,sim-cslip,classic-cslip,simdev-cslip ;;
  *) exec python3 "$here/run.py" "${args[@]}" ;;
esac
