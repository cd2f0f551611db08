#!/usr/bin/env bash
# Installs what Querbit needs, builds it and starts it on the demo database.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/bin/querbit"
