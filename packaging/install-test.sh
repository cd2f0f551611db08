#!/usr/bin/env bash
# install-test.sh BUILD_DIR: installs the build into a temporary prefix and
# checks what a desktop expects of it, then starts the installed program the
# way a user of a system-wide install does: its bin/ folder cannot be written,
# and the settings file with its alias must appear under
# $XDG_CONFIG_HOME/querbit, the demo database under $XDG_DATA_HOME/querbit
# (here unset: ~/.local/share/querbit) and nothing beside the executable.
#
# Root is not stopped by folder modes, so when run as root the program runs as
# the user `nobody` (runuser), for whom the root-owned prefix is read-only;
# any other user gets a prefix whose bin/ lost its write bits. With Xvfb and
# xdotool the login dialog is confirmed and the main window must open on the
# demo database (its relative Data Source taken from the settings folder);
# without them the program starts on the offscreen platform and only the
# first-start files are checked. A last start with bin/ writable (a prefix of
# the user's own, such as ~/.local) must do the same: an installed program
# keeps nothing but programs in bin/.
set -euo pipefail

build="${1:?usage: install-test.sh BUILD_DIR}"
work="$(mktemp -d /tmp/querbit-install-test.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- Install
prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
fi

for file in bin/querbit bin/querbit-dbf \
  share/applications/querbit.desktop \
  share/metainfo/org.querbit.querbit.metainfo.xml \
  share/icons/hicolor/scalable/apps/querbit.svg \
  share/man/man1/querbit-dbf.1 \
  share/querbit/querbit.ini share/querbit/demo.db share/querbit/demo.sql; do
  [ -s "$prefix/$file" ] || fail "$file was not installed"
done
for program in querbit querbit-dbf; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done

# Each PNG icon is a real PNG of its folder's size (width and height are the
# big-endian words at bytes 16 and 20 of the IHDR chunk).
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/querbit.png"
  [ -s "$png" ] || fail "the ${size}x${size} icon was not installed"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  dims="$(od -An -j16 -N8 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims, not ${size}x${size}"
done

# ---- Validators
desktop="$prefix/share/applications/querbit.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
grep -qx "Exec=$prefix/bin/querbit" "$desktop" || fail "Exec does not name the installed program: $(grep '^Exec=' "$desktop")"
appstreamcli validate --no-net "$prefix/share/metainfo/org.querbit.querbit.metainfo.xml" ||
  fail "appstreamcli refused the metainfo file"
appstreamcli validate-tree --no-net "$prefix" >"$work/tree.log" 2>&1 ||
  fail "appstreamcli refused the installed tree: $(cat "$work/tree.log")"
if command -v groff >/dev/null; then
  warnings="$(groff -man -ww -z "$prefix/share/man/man1/querbit-dbf.1" 2>&1)"
  [ -z "$warnings" ] || fail "the man page has mistakes: $warnings"
fi

# ---- The installed dBase tool works from the prefix
printf 'NAME,QTY\r\nbolt,12\r\n' | "$prefix/bin/querbit-dbf" create "$work/parts.dbf" --schema NAME:String:20,QTY:Integer
[ "$("$prefix/bin/querbit-dbf" dump "$work/parts.dbf")" = "$(printf 'NAME,QTY\r\nbolt,12\r')" ] ||
  fail "querbit-dbf did not give back the rows it wrote"

# ---- First start where bin/ cannot be written
home="$work/home"
config="$home/.config"
mkdir -p "$home"
if [ "$(id -u)" -eq 0 ]; then
  runner=(runuser -u nobody --)
  chown nobody "$home"
else
  runner=()
  chmod a-w "$prefix/bin"
fi
as_user() {
  "${runner[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$config" \
    XDG_RUNTIME_DIR="$home/run" LANG=C.UTF-8 "$@"
}
as_user mkdir -m 700 "$home/run"
as_user test -w "$prefix/bin" && fail "the prefix's bin/ is writable for the test user"

use_x=0
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  use_x=1
fi
if [ "$use_x" -eq 1 ]; then
  # Xvfb picks a free display itself and writes its number.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=":$(cat "$work/display")"
  as_user DISPLAY="$display" QT_QPA_PLATFORM=xcb "$prefix/bin/querbit" >"$work/querbit.log" 2>&1 &
else
  as_user QT_QPA_PLATFORM=offscreen "$prefix/bin/querbit" >"$work/querbit.log" 2>&1 &
fi
pids+=($!)
querbit_pid=$!

settings="$config/querbit/querbit.ini"
for _ in $(seq 200); do
  [ -s "$settings" ] && break
  kill -0 "$querbit_pid" 2>/dev/null || fail "querbit ended at its first start: $(cat "$work/querbit.log")"
  sleep 0.1
done
[ -s "$settings" ] || fail "no settings file at $settings after 20 s"
data="$home/.local/share/querbit"
cmp -s "$data/demo.db" "$prefix/share/querbit/demo.db" || fail "the demo database was not copied whole to $data"
[ ! -e "$config/querbit/demo.db" ] || fail "the demo database belongs in the data folder, not beside the settings"
grep -qx 'Connection=Provider=SQLite;Data Source=demo.db' "$settings" || fail "the Demo alias is missing: $(cat "$settings")"
[ "$(stat -c %a "$config/querbit")" = 700 ] || fail "the settings folder is not private: $(stat -c %a "$config/querbit")"
[ "$(stat -c %U "$settings")" = "$(as_user id -un)" ] || fail "the settings file does not belong to the user"
for file in "$prefix/bin"/* "$prefix/bin"/.[!.]*; do
  [ -e "$file" ] || continue
  case "${file##*/}" in
    querbit | querbit-dbf) ;;
    *) fail "the start wrote beside the executable: $file" ;;
  esac
done

if [ "$use_x" -eq 1 ]; then
  # The login dialog comes up with the alias Demo chosen; OK opens the demo
  # database, and the main window's caption names the alias.
  login="$(as_user DISPLAY="$display" xdotool search --sync --onlyvisible --name '^Login\.\.\.$' | head -n1)"
  as_user DISPLAY="$display" xdotool windowfocus --sync "$login" key --clearmodifiers Return
  main=""
  for _ in $(seq 200); do
    main="$(as_user DISPLAY="$display" xdotool search --onlyvisible --name '^Querbit v2\.1 ADO - Demo$' 2>/dev/null || true)"
    [ -n "$main" ] && break
    kill -0 "$querbit_pid" 2>/dev/null || fail "querbit ended after the login: $(cat "$work/querbit.log")"
    sleep 0.1
  done
  [ -n "$main" ] || fail "the main window did not open on the demo database: $(cat "$work/querbit.log")"
  echo "the installed program opened the demo database from $data with its settings in $config/querbit"
else
  echo "the installed program placed its settings in $config/querbit (no X server to log in)"
fi

# ---- First start where bin/ can be written (a prefix of the user's own,
# such as ~/.local): still the settings in the configuration folder, the demo
# database in the data folder, and nothing new beside the executable.
kill "$querbit_pid" 2>/dev/null || true
wait "$querbit_pid" 2>/dev/null || true
chmod u+w "$prefix/bin"
own="$work/own-home"
mkdir -p "$own"
mkdir -m 700 "$work/run-own"
env -i PATH=/usr/bin:/bin HOME="$own" XDG_CONFIG_HOME="$own/cfg" XDG_DATA_HOME="$own/data" \
  XDG_RUNTIME_DIR="$work/run-own" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$prefix/bin/querbit" \
  >"$work/querbit-own.log" 2>&1 &
pids+=($!)
own_pid=$!
for _ in $(seq 200); do
  [ -s "$own/cfg/querbit/querbit.ini" ] && break
  kill -0 "$own_pid" 2>/dev/null || fail "querbit ended at its first start: $(cat "$work/querbit-own.log")"
  sleep 0.1
done
[ -s "$own/cfg/querbit/querbit.ini" ] || fail "no settings file in XDG_CONFIG_HOME after 20 s with a writable bin/"
cmp -s "$own/data/querbit/demo.db" "$prefix/share/querbit/demo.db" ||
  fail "the demo database was not copied to XDG_DATA_HOME with a writable bin/"
for file in "$prefix/bin"/* "$prefix/bin"/.[!.]*; do
  [ -e "$file" ] || continue
  case "${file##*/}" in
    querbit | querbit-dbf) ;;
    *) fail "a start with a writable bin/ wrote beside the executable: $file" ;;
  esac
done
echo "with a writable bin/ the settings and the demo database went to the XDG folders too"
