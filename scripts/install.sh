#!/usr/bin/env bash
# Installs Querbit like a desktop program: bash scripts/install.sh [PREFIX]
# (default ~/.local). Installs the Debian packages it needs, builds a Release
# build in build-install/ (BUILD_DIR overrides) and installs the programs to
# PREFIX/bin, the menu entry, the icons, the AppStream metainfo, the man page
# of querbit-dbf and the demo files to PREFIX/share. JOBS limits the parallel
# build jobs (default: one per processor).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:-$HOME/.local}"
build="${BUILD_DIR:-$root/build-install}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUERBIT_BUILD_TESTS=OFF -DQUERBIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"

# A prefix this user cannot write (/usr/local) is installed to with sudo.
mkdir -p "$prefix" 2>/dev/null || true
SUDO=""
if [ ! -w "$prefix" ] && [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO cmake --install "$build" --prefix "$prefix"

# Let the desktop see the new menu entry and icons at once, when its tools are
# there; a stale cache only delays them until the next login.
if command -v update-desktop-database >/dev/null; then
  $SUDO update-desktop-database -q "$prefix/share/applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
  $SUDO gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
fi

echo "Installed Querbit to $prefix; start it with: $prefix/bin/querbit"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "($prefix/bin is not on your PATH yet; the menu entry works without it)" ;;
esac
