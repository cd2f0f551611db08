#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Querbit need.
# Idempotent: when every package is already installed it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libqt6sql6-mysql
  libqscintilla2-qt6-dev libsodium-dev libsqlite3-dev libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 postgresql unixodbc unixodbc-dev odbcinst libsqliteodbc libmariadb-dev
  xvfb xauth xdotool imagemagick fonts-liberation fonts-dejavu-core adwaita-icon-theme locales-all
  python3 python3-dbfread python3-dbf gdal-bin shapelib libshp-dev
  clang libclang-rt-14-dev clang-format
  mariadb-server mariadb-client galera-4 rsync openssl
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
