#!/usr/bin/env bash
# Runs the test command (.ci/run) on a fresh minimal Debian 12 in a chroot, the
# way a new machine meets it: a `debootstrap --variant=minbase bookworm` root
# with nothing else installed, holding a clean clone of the committed HEAD.
# Needs root, debootstrap and the Debian mirror.
#
#   scripts/fresh-debian.sh [root folder]     (default /var/tmp/querbit-bookworm)
#   FRESH=1   make the root anew even when the folder holds one
#   CORES     the cores the run is pinned to (default 0,1: as CI)
#
# The root's sources name bookworm, bookworm-updates and bookworm-security,
# as an installed Debian's do. The root is kept for the next run (its
# packages and build folders then make the run quicker); the clone in it is
# made anew from HEAD every time.
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-/var/tmp/querbit-bookworm}"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian.sh: run as root (chroot and mounts)" >&2
  exit 2
fi
command -v debootstrap >/dev/null || apt-get install -y -q debootstrap >/dev/null

if [ "${FRESH:-0}" = 1 ] || [ ! -x "$target/bin/bash" ]; then
  rm -rf "$target"
  echo "== debootstrap --variant=minbase bookworm $target"
  debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.debootstrap.log" 2>&1 || {
    tail -20 "$target.debootstrap.log"
    exit 1
  }
fi
cat >"$target/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
cp /etc/resolv.conf "$target/etc/resolv.conf"

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[$i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
for fs in proc sys dev dev/pts; do
  mkdir -p "$target/$fs"
  case "$fs" in
  proc) mount -t proc proc "$target/proc" ;;
  sys) mount -t sysfs sys "$target/sys" ;;
  *) mount --bind "/$fs" "$target/$fs" ;;
  esac
  mounted+=("$target/$fs")
done
mkdir -p "$target/dev/shm"
mount -t tmpfs shm "$target/dev/shm"
mounted+=("$target/dev/shm")

# A clean clone of the committed HEAD; the build folders of an earlier run
# are kept beside it.
work="$target/work"
mkdir -p "$work"
rm -rf "$work/querbit.new"
git -C "$project" clone -q --no-hardlinks "$project" "$work/querbit.new"
if [ -d "$work/querbit" ]; then
  for build in "$work"/querbit/build-*; do
    [ -d "$build" ] && mv "$build" "$work/querbit.new/"
  done
  rm -rf "$work/querbit"
fi
mv "$work/querbit.new" "$work/querbit"
echo "== CI=true bash .ci/run in the root, at $(git -C "$project" rev-parse --short HEAD)"
start=$(date +%s)
status=0
chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin CI=true \
  taskset -c "${CORES:-0,1}" bash -c 'cd /work/querbit && bash .ci/run' || status=$?
echo "== .ci/run in the fresh root: exit $status after $((($(date +%s) - start) / 60)) min"
exit "$status"
