#!/usr/bin/env bash
# Makes the README's pictures from the real program under Xvfb, at 1280x800,
# into docs/images/: the login dialog, the main window with the tree and the
# Info page, the Data page, and a query tab with a result. Builds what it
# needs in build/ (BUILD_DIR overrides) first. The program runs on a fresh
# copy of the default settings and of the demo database, with its own
# configuration folder, so the pictures show what a first start shows and
# nothing of the user's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="$root/docs/images"
width=1280
height=800

bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERBIT_BUILD_TESTS=ON >/dev/null
fi
if ! grep -q '^QUERBIT_BUILD_TESTS:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "screenshots.sh: $build was configured without tests, which hold the screenshot tool;" >&2
  echo "use another BUILD_DIR or reconfigure it with -DQUERBIT_BUILD_TESTS=ON" >&2
  exit 1
fi
cmake --build "$build" --parallel "$(nproc)" --target querbit_app_screenshots querbit_packaging

work="$(mktemp -d /tmp/querbit-shots.XXXXXX)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The installable copies: the build's own demo.db may hold a developer's edits.
cp "$root/demo/querbit.ini" "$work/querbit.ini"
cp "$build/packaging/share/demo.db" "$work/demo.db"
mkdir -p "$work/config" "$work/state" "$work/shots"

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  cat "$work/xvfb.log" >&2
  echo "screenshots.sh: Xvfb did not start" >&2
  exit 1
fi

DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" \
  XDG_STATE_HOME="$work/state" LANG=C.UTF-8 \
  "$build/bin/querbit_app_screenshots" "$work/querbit.ini" "$work/shots" "$width" "$height" >"$work/tool.log" 2>&1 || {
  cat "$work/tool.log" >&2
  echo "screenshots.sh: the screenshot tool failed" >&2
  exit 1
}

mkdir -p "$out"
shot="$work/shots/main-${width}x${height}"
while read -r from to; do
  if [ ! -s "$shot-$from.png" ]; then
    cat "$work/tool.log" >&2
    echo "screenshots.sh: no picture $shot-$from.png" >&2
    exit 1
  fi
  cp "$shot-$from.png" "$out/$to.png"
  echo "$out/$to.png"
done <<'LIST'
0-login login
1-info main-window
2-data data-page
6-query query-tab
LIST
